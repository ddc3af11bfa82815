// The client API over the embedded database: results, parameters, field
// types, readers that share a connection, asynchronous fetch, threads, time-outs.
#include "common/interrupted_statement.h"
#include "embedded_db_fixture.h"
#include "platform/sqlengine/storage/sqlite_columns.h"

#include <QEventLoop>
#include <QTimer>

#include <string>
#include <thread>

using namespace kvx;

namespace {

// Writes down what a row sink is handed, a value a line: its form and the
// value as text.
class TRecordingSink final : public TDBRowSink {
public:
    void Null(int Field) override { Add(Field, "null", {}); }
    void Integer(int Field, qint64 Value) override { Add(Field, "integer", QString::number(Value)); }
    void Float(int Field, double Value) override { Add(Field, "float", QString::number(Value, 'g', 17)); }
    void Boolean(int Field, bool Value) override { Add(Field, "boolean", Value ? "1" : "0"); }
    void Text(int Field, std::string_view Utf8) override
    {
        Add(Field, "text", QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
        LastText.assign(Utf8);
    }
    void Variant(int Field, const QVariant& Value) override { Add(Field, Value.typeName(), Value.toString()); }

    QStringList Values;
    std::string LastText;

private:
    void Add(int Field, const char* Form, const QString& Text)
    {
        Values << QString::number(Field) + u' ' + QLatin1String(Form) + u' ' + Text;
    }
};

// The same line for a value as Value() gives it.
QString ValueLine(int Field, const QVariant& Value)
{
    if (!Value.isValid())
        return QStringLiteral("%1 null ").arg(Field);
    switch (Value.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong:
        return QStringLiteral("%1 integer %2").arg(Field).arg(Value.toLongLong());
    case QMetaType::Double: return QStringLiteral("%1 float %2").arg(Field).arg(QString::number(Value.toDouble(), 'g', 17));
    case QMetaType::Bool: return QStringLiteral("%1 boolean %2").arg(Field).arg(Value.toBool() ? 1 : 0);
    case QMetaType::QString: return QStringLiteral("%1 text %2").arg(Field).arg(Value.toString());
    default: return QStringLiteral("%1 %2 %3").arg(Field).arg(QLatin1String(Value.typeName()), Value.toString());
    }
}

} // namespace

class DbClient : public EmbeddedDbTest {
protected:
    void SetUp() override
    {
        EmbeddedDbTest::SetUp();
        Conn.Execute(QStringLiteral("CREATE TABLE T (ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(20) NULL, N NUMERIC(18,2) NULL)"));
        for (int i = 1; i <= 5; ++i)
            Conn.Execute(QStringLiteral("INSERT INTO T VALUES (%1, 'n%1', %1.5)").arg(i));
    }
};

TEST_F(DbClient, FieldTypesFollowTheDeclaredTypes)
{
    Conn.Execute(QStringLiteral(
        "CREATE TABLE TYPES (A VARCHAR(15), B CHAR(1), C NVARCHAR(40), D NVARCHAR(MAX), E INT IDENTITY(1,1), F SMALLINT, "
        "G TINYINT, H BIGINT, I BIT, J FLOAT, K MONEY, L DECIMAL(18,2), M DATETIME, O VARBINARY(MAX), P UNIQUEIDENTIFIER)"));
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT * FROM TYPES"));
    const TFieldType expected[] = {ftString, ftFixedChar, ftWideString, ftWideMemo, ftAutoInc, ftSmallint, ftWord,
                                   ftLargeint, ftBoolean, ftFloat, ftBCD, ftFMTBcd, ftDateTime, ftBlob, ftGuid};
    ASSERT_EQ(rs->FieldCount(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(rs->FieldDef(i).DataType, expected[i]) << rs->FieldDef(i).Name.toStdString();
    EXPECT_EQ(rs->FieldDef(0).Size, 15);
    EXPECT_EQ(rs->FieldDef(2).Size, 40);
    EXPECT_TRUE(rs->Eof() && rs->Bof());
}

TEST_F(DbClient, SeveralResultSetsAndRowCounts)
{
    auto rs = Conn.OpenRecordset(QStringLiteral(
        "SELECT ID FROM T WHERE ID < 3 ORDER BY ID; UPDATE T SET NAME = 'x' WHERE ID > 3\r\nSELECT COUNT(*) AS C FROM T WHERE NAME = 'x'"));
    ASSERT_TRUE(rs->Active());
    EXPECT_EQ(rs->RecordsAffected(), 2);   // the UPDATE ran before the last SELECT
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Value(0).toInt(), 1);
    rs->MoveLast();
    EXPECT_EQ(rs->Value(QStringLiteral("id")).toInt(), 2);
    ASSERT_TRUE(rs->NextRecordset());
    EXPECT_EQ(rs->FieldDef(0).Name, QStringLiteral("C"));
    EXPECT_EQ(rs->Value(0).toInt(), 2);
    EXPECT_FALSE(rs->NextRecordset());
    EXPECT_FALSE(rs->Active());
}

namespace {

// Every result of a batch walked as a tool walks it, a line a result: rows
// with the column name, counts, messages and errors with their line.
QStringList EveryResult(TDBConnection& conn, const QString& batch)
{
    TDBCommand cmd(&conn);
    cmd.SetCommandText(batch);
    cmd.SetParamCheck(false);
    cmd.SetEveryResult(true);
    auto rs = cmd.Execute();
    QStringList walk;
    do {
        for (const TDBError& e : rs->ResultErrors())
            walk << QStringLiteral("error %1 line %2").arg(e.NativeError).arg(e.Line);
        for (const TDBError& m : rs->ResultMessages())
            walk << QStringLiteral("message %1 level %2 line %3: %4").arg(m.NativeError).arg(m.Severity).arg(m.Line).arg(m.Description);
        if (rs->Active()) {
            QStringList values;
            for (; !rs->Eof(); rs->MoveNext())
                values << rs->Value(0).toString();
            walk << QStringLiteral("rows %1%2: %3").arg(rs->FieldDef(0).Name, rs->ResultRowsCounted() ? "" : " uncounted", values.join(u','));
        } else if (rs->ResultRowsAffected() >= 0) {
            walk << QStringLiteral("count %1").arg(rs->ResultRowsAffected());
        }
    } while (rs->NextRecordset());
    return walk;
}

// Statement errors the batch goes on after: a failed SELECT, a duplicate key
// and a row of a query that fails after the rows before it.
const char* const kBatchWithErrors = "SELECT ID FROM T WHERE ID < 3 ORDER BY ID\n"
                                     "UPDATE T SET NAME = 'y' WHERE ID > 3\n"
                                     "PRINT 'printed'\n"
                                     "SELECT 1 / 0 AS Z\n"
                                     "INSERT INTO T VALUES (1, 'dup', 0)\n"
                                     "SELECT COUNT(*) AS C FROM T WHERE NAME = 'y'\n"
                                     "RAISERROR('noted %d', 10, 1, 7)\n"
                                     "SELECT 10 / (3 - ID) AS Q FROM T ORDER BY ID\n"
                                     "INSERT INTO T VALUES (9, 'after', 0)";

} // namespace

TEST_F(DbClient, EveryResultWalkGoesOnPastTheErrorsOfABatch)
{
    EXPECT_EQ(EveryResult(Conn, QString::fromUtf8(kBatchWithErrors)).join(u'\n').toStdString(),
              "rows ID: 1,2\n"
              "count 2\n"
              "message 0 level 0 line 3: printed\n"
              "error 8134 line 4\n"
              "error 2627 line 5\n"
              "rows C: 2\n"
              "message 50000 level 10 line 7: noted 7\n"
              "rows Q: 5,10\n"
              "error 8134 line 8\n"
              "count 1");
    EXPECT_EQ(Scalar(QStringLiteral("SELECT NAME FROM T WHERE ID = 9")).toString(), QStringLiteral("after"));
}

TEST_F(DbClient, CallersWithoutTheWalkStillGetOneErrorOnceTheBatchHasRun)
{
    try {
        Conn.OpenRecordset(QString::fromUtf8(kBatchWithErrors));
        FAIL() << "the batch's errors were not raised";
    } catch (const EDBClientError& e) {
        QList<int> natives;
        for (const TDBError& r : e.Errors())
            natives << r.NativeError;
        EXPECT_EQ(natives, QList<int>({8134, 2627, 8134}));
        EXPECT_EQ(Conn.Errors().size(), 3);
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT NAME FROM T WHERE ID = 9")).toString(), QStringLiteral("after"));
}

TEST_F(DbClient, EveryResultWalkEndsWhereAnErrorEndsTheBatch)
{
    struct Case {
        const char* Batch;
        const char* Walk;
    };
    const Case cases[] = {
        // A conversion error ends the batch: the SELECT after it does not run.
        {"SELECT 1 AS A\nSELECT CAST('x' AS INT)\nSELECT 2 AS B", "rows A: 1\nerror 245 line 2"},
        // RAISERROR above severity 10 is a statement's error; THROW ends the batch.
        {"RAISERROR('stop', 16, 1)\nSELECT 2 AS B\nTHROW 50001, 'thrown', 1\nSELECT 3 AS C", "error 50000 line 1\nrows B: 2\nerror 50001 line 3"},
        // A CATCH block takes the error: nothing is reported.
        {"BEGIN TRY\n SELECT 1 / 0 AS Z\nEND TRY\nBEGIN CATCH\n SELECT ERROR_NUMBER() AS N\nEND CATCH", "rows N: 8134"},
        // Under SET NOCOUNT ON no counts come, and a query's rows are not counted.
        {"SET NOCOUNT ON\nUPDATE T SET NAME = 'z'\nSELECT COUNT(*) AS C FROM T", "rows C uncounted: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Batch);
        EXPECT_EQ(EveryResult(Conn, QString::fromUtf8(c.Batch)).join(u'\n').toStdString(), c.Walk);
    }
}

TEST_F(DbClient, EveryResultWalkRaisesOnlyForABatchThatCannotStart)
{
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(QStringLiteral("SELECT 1\nSELEC 2\nSELECT 3"));
    cmd.SetEveryResult(true);
    try {
        cmd.Execute();
        FAIL() << "a batch that does not compile ran";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).NativeError, 102);
        EXPECT_EQ(e.Errors().value(0).Line, 2);
    }
    // A recordset let go early still runs the statements after it.
    cmd.SetCommandText(QStringLiteral("SELECT 1 / 0 AS Z; SELECT ID FROM T; INSERT INTO T VALUES (7, 'late', 0)"));
    cmd.Execute().reset();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT NAME FROM T WHERE ID = 7")).toString(), QStringLiteral("late"));
}

TEST_F(DbClient, NamedParametersBindByNameAndRepeat)
{
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM T WHERE ID >= :LO AND ID <= :HI AND (NAME <> ':LO' OR ID = :lo)"));
    cmd.Parameters().AddParameter(QStringLiteral("LO"), ftInteger, 2);
    cmd.Parameters().AddParameter(QStringLiteral("HI"), ftString, QStringLiteral("4"));
    EXPECT_EQ(cmd.Execute()->Value(0).toInt(), 3);
    cmd.SetCommandText(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)"));
    cmd.Parameters().Clear();
    cmd.Parameters().AddParameter(QStringLiteral("ID"), ftInteger, 10);
    cmd.Parameters().AddParameter(QStringLiteral("NAME"), ftString, QVariant());
    EXPECT_EQ(cmd.ExecuteNoRecords(), 1);
    EXPECT_FALSE(Scalar(QStringLiteral("SELECT NAME FROM T WHERE ID = 10")).isValid());
    cmd.Parameters().Clear();
    try {
        cmd.ExecuteNoRecords();
        FAIL() << "missing parameter accepted";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).Source, ClientErrorSource);
    }
}

// A text, a float, an int and a date-time given with their field types are
// typed and converted in one step: each binds as the same value given without
// a field type (taken from the value, the general reading) binds.
TEST_F(DbClient, CommonParameterValuesBindAsTheGeneralReadingBindsThem)
{
    const QDateTime clock(QDate(2024, 2, 29), QTime(12, 0, 0, 4));
    const std::pair<TFieldType, QVariant> cases[] = {
        {ftString, QStringLiteral("Ünvan")},  {ftString, QString()},        {ftWideMemo, QString(4001, u'ü')},
        {ftFixedChar, QStringLiteral("E")},   {ftFloat, 1.25},              {ftInteger, 7},
        {ftLargeint, -3},                     {ftSmallint, 2},              {ftDateTime, clock},
        {ftTimeStamp, clock}};
    for (const auto& [type, value] : cases) {
        SCOPED_TRACE(std::string(value.typeName()) + ' ' + std::to_string(static_cast<int>(type)));
        QStringList seen[2];
        for (int road = 0; road < 2; ++road) {
            TDBCommand cmd(&Conn);
            cmd.SetCommandText(QStringLiteral("SELECT :P AS V, LEN(:P) AS L"));
            cmd.Parameters().AddParameter(QStringLiteral("P"), road == 0 ? type : ftUnknown, value);
            const auto rs = cmd.Execute();
            seen[road] << QString::number(rs->FieldDef(0).DataType) << QString::number(rs->FieldDef(0).Size)
                       << rs->Value(0).toString() << rs->Value(1).toString();
        }
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// One text run again and again, as rows posted one by one run it: each run
// binds its own values by name whatever the case of the names, and values of
// other types compile the text again rather than reuse the batch of the run
// before.
TEST_F(DbClient, ATextRunAgainBindsEachRunsNamesAndTypes)
{
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(QStringLiteral("SELECT :A + :ş"));
    struct Run {
        const char16_t *First, *Second;
        TFieldType Type;
        QVariant A, B;
        QString Sum;
    };
    const Run runs[] = {
        {u"A", u"Ş", ftInteger, 2, 3, QStringLiteral("5")},
        {u"a", u"ş", ftInteger, 4, 5, QStringLiteral("9")},
        {u"A", u"Ş", ftString, QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("45")},
        {u"a", u"ş", ftInteger, 6, 7, QStringLiteral("13")},
    };
    for (const Run& r : runs) {
        cmd.Parameters().Clear();
        cmd.Parameters().AddParameter(QString::fromUtf16(r.First), r.Type, r.A);
        cmd.Parameters().AddParameter(QString::fromUtf16(r.Second), r.Type, r.B);
        EXPECT_EQ(cmd.Execute()->Value(0).toString(), r.Sum) << QString::fromUtf16(r.First).toStdString();
    }
}

TEST_F(DbClient, ReaderKeepsItsRowsWhenTheConnectionMovesOn)
{
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT ID, NAME FROM T ORDER BY ID"));
    EXPECT_EQ(rs->Value(0).toInt(), 1);
    Conn.Execute(QStringLiteral("DELETE FROM T"));   // the reader fetches the rest first
    int n = 0;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        ++n;
    EXPECT_EQ(n, 5);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
}

TEST_F(DbClient, AsynchronousFetchReportsProgressAndCompletion)
{
    for (int i = 6; i <= 40; ++i)
        Conn.Execute(QStringLiteral("INSERT INTO T VALUES (%1, 'n', 0)").arg(i));
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT * FROM T"));
    int steps = 0;
    bool done = false;
    QEventLoop loop;
    rs->OnFetchProgress = [&](TDBRecordset&, int, int) { ++steps; };
    rs->OnFetchComplete = [&](TDBRecordset&, const EDBClientError* e) {
        done = e == nullptr;
        loop.quit();
    };
    rs->FetchAsync(7);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(done);
    EXPECT_GE(steps, 5);
    EXPECT_EQ(rs->FetchedCount(), 40);
}

// A reader that keeps values its own way gets each one in the form Value()
// gives it, NULLs, Turkish texts, decimals and dates included, row by row
// until the end, whether the rows come kept or straight from the statement.
TEST_F(DbClient, RowsReadIntoASinkMatchTheirValues)
{
    Conn.Execute(QStringLiteral(
        "CREATE TABLE MIX (ID INT NOT NULL, B BIGINT NULL, S SMALLINT NULL, F BIT NULL, R FLOAT NULL, "
        "D DECIMAL(18,4) NULL, M MONEY NULL, V NVARCHAR(30) NULL, C CHAR(3) NULL, T DATETIME NULL, G UNIQUEIDENTIFIER NULL)"));
    Conn.Execute(QStringLiteral("INSERT INTO MIX VALUES (1, 9000000000, -7, 1, 0.1, 12345.6789, 12345678.1234, "
                                "N'İğdır Şık çalı', 'ab', '2024-02-29 13:14:15.250', '6F9619FF-8B86-D011-B42D-00C04FC964FF')"));
    Conn.Execute(QStringLiteral("INSERT INTO MIX VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
    Conn.Execute(QStringLiteral("INSERT INTO MIX VALUES (3, -1, 0, 0, -2.5e300, 0, 0, N'', '', NULL, NULL)"));
    const QString sql = QStringLiteral("SELECT * FROM MIX ORDER BY ID");
    QStringList expected;
    auto kept = Conn.OpenRecordset(sql);
    for (; !kept->Eof(); kept->MoveNext())
        for (int i = 0; i < kept->FieldCount(); ++i) {
            // A decimal Value gives as its exact text comes as the nearest double.
            const QVariant v = kept->Value(i);
            const bool exactText = IsDecimalFieldType(kept->FieldDef(i).DataType) && v.typeId() == QMetaType::QString;
            expected << ValueLine(i, exactText ? QVariant(v.toString().toDouble()) : v);
        }
    ASSERT_EQ(expected.size(), 33);
    EXPECT_EQ(expected[5].toStdString(), ValueLine(5, 12345.6789).toStdString());
    EXPECT_EQ(expected[6].toStdString(), ValueLine(6, 12345678.1234).toStdString());
    for (const bool forwardOnly : {true, false}) {
        auto rs = Conn.OpenRecordset(sql);
        rs->SetForwardOnly(forwardOnly);
        TRecordingSink sink;
        int rows = 0;
        while (rs->ReadRow(sink))
            ++rows;
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(sink.Values.join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << "forward only " << forwardOnly;
        EXPECT_TRUE(rs->Eof());
        EXPECT_FALSE(rs->ReadRow(sink));
    }
}

// Reading into a sink keeps the recordset's rules: the row limit, and an
// error of a later row reaching the reader after the rows before it.
TEST_F(DbClient, RowsReadIntoASinkKeepTheLimitAndRaiseALaterRowsError)
{
    auto limited = Conn.OpenRecordset(QStringLiteral("SELECT ID FROM T ORDER BY ID"));
    limited->SetForwardOnly(true);
    limited->SetMaxRecords(3);
    TRecordingSink sink;
    while (limited->ReadRow(sink)) {
    }
    EXPECT_EQ(sink.Values.join(u',').toStdString(), "0 integer 1,0 integer 2,0 integer 3");
    EXPECT_EQ(limited->FetchedCount(), 3);

    auto failing = Conn.OpenRecordset(QStringLiteral("SELECT 10 / (3 - ID) AS Q FROM T ORDER BY ID"));
    failing->SetForwardOnly(true);
    TRecordingSink read;
    try {
        while (failing->ReadRow(read)) {
        }
        FAIL() << "the division by zero of the third row was not raised";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).NativeError, 8134);
    }
    EXPECT_EQ(read.Values.value(0).toStdString(), "0 integer 5");
}

// A text goes to a sink as the UTF-8 of the QString Value() gives: the bytes
// as they are where Qt reads them back unchanged, else Qt's reading of them.
TEST(DbClientRowSink, TextsAreHandedAsQtReadsThem)
{
    const std::string cases[] = {
        "plain", "", std::string("a\0b", 3), "İğdır Şık çalı €", "\xF0\x9F\x98\x80 emoji",
        "\xEF\xBB\xBF" "bom in front", "bom \xEF\xBB\xBF inside",
        "\xC3", "\xC3(", "\xC0\x80 overlong", "\xE0\x80\xAF overlong", "\xED\xA0\x80 surrogate",
        "\xF4\x90\x80\x80 above the last", "\xF8\x88\x80\x80\x80", "\xFF", "\x80 lone", "\xEF\xBF\xBE nonchar",
        "\xEF\xB7\x90 nonchar", "\xE2\x82", "ok \xE2\x82\xAC then \xE2\x82",
        // Runs of ASCII longer than a word, around and between the bytes that count.
        "12345678\xFF", "Cari hesap 1234567 \xC3(", "Çanakkale ve Kırklareli arası \xED\xA0\x80 sonra",
        "abcdefghijklmnop\xEF\xBF\xBE", std::string(40, 'a') + "\xC3\xA7" + std::string(17, 'b'),
    };
    for (const std::string& c : cases) {
        TRecordingSink sink;
        sqlite_detail::HandText(sink, 0, c.data(), static_cast<int>(c.size()));
        const QByteArray qt = QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size())).toUtf8();
        EXPECT_EQ(sink.LastText, qt.toStdString()) << c;
    }
}

TEST_F(DbClient, ConnectionBelongsToItsThread)
{
    bool refused = false;
    std::thread other([&] {
        try {
            Conn.Execute(QStringLiteral("SELECT 1"));
        } catch (const EDBClientError&) {
            refused = true;
        }
    });
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

TEST_F(DbClient, CommandTimeoutStopsALongStatement)
{
    TDBCommand cmd(&Conn);
    cmd.SetCommandTimeout(1);
    cmd.SetCommandText(QStringLiteral(
        "WITH R(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM R WHERE X < 2000000000) SELECT COUNT(*) FROM R "
        "OPTION (MAXRECURSION 0)"));
    try {
        cmd.Execute();
        FAIL() << "no time-out";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).SQLState, QStringLiteral("HYT00"));
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 5);
}

// Another thread (a grid closed during its query) stops a statement that has
// no time limit; the connection answers the next statement.
TEST_F(DbClient, AnotherThreadInterruptsARunningStatement)
{
    Conn.SetCommandTimeout(0);
    kvxtest::RunWhileInterrupted(Conn, [&] {
        EXPECT_THROW(Conn.Execute(QStringLiteral(
                         "WITH R(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM R WHERE X < 2000000000) SELECT COUNT(*) FROM R "
                         "OPTION (MAXRECURSION 0)")),
                     EDBClientError);
    });
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 5);
}

TEST(DbClientEmbedded, DatabaseNameCannotLeaveTheDataFolder)
{
    QTemporaryDir dir;
    for (const char* name : {"../evil", "a/b", "", ".hidden"}) {
        TDBConnection c(EmbeddedConnectionString(dir.path(), QString::fromLatin1(name)));
        EXPECT_THROW(c.Open(), EDBClientError) << name;
    }
}

TEST(DbClientEmbedded, MissingDatabaseFailsAtOnceAndCreatesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* Database;   // opened in a folder that holds only what the case made
        bool MakeCommon;
    } cases[] = {{"NODB", true}, {"NODB", false}, {"KOVARA", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Database);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        if (c.MakeCommon)
            TDBConnection(EmbeddedConnectionString(dir.path(), QStringLiteral("KOVARA"), true)).Open();
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        TDBConnection conn(EmbeddedConnectionString(dir.path(), QString::fromLatin1(c.Database)));
        try {
            conn.Open();
            ADD_FAILURE() << "opened";
        } catch (const EDBClientError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("database not found"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Database))) << e.Message().toStdString();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    }
    // A missing data folder is not made either.
    TDBConnection elsewhere(EmbeddedConnectionString(dir.path() + QStringLiteral("/none"), QStringLiteral("NODB")));
    EXPECT_THROW(elsewhere.Open(), EDBClientError);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/none")));
}
