// The T-SQL the system sends to its company database, as it sends it: the
// effect is checked on data.
#include "embedded_db_fixture.h"

#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/execute/load_rows.h"
#include "platform/sqlengine/storage/schema_scripts.h"

#include <sqlite3.h>

#include <array>

using namespace kvx;

namespace {

const char* kEnsureWorkTable =
    "IF OBJECT_ID('KOVARA..TMPEFATCARI') is null\r\n"
    "CREATE TABLE KOVARA..TMPEFATCARI(\r\n"
    "IDENTIFIER VARCHAR(15),\r\nALIAS VARCHAR(200),\r\nTITLE VARCHAR(200),\r\nEFATTYPE VARCHAR(15),\r\n"
    "TARIH DATETIME NULL,\r\nPROFILEID tinyint,\r\nAKTIF CHAR(1)\r\n)";

class StandinStatements : public EmbeddedDbTest {
protected:
    void SetUp() override
    {
        EmbeddedDbTest::SetUp();
        CreateEmbeddedCompanyDatabase(DataDir(), QStringLiteral("TESTCO"), QStringLiteral(KVX_SOURCE_DIR "/db"));
        Conn.Execute(QString::fromLatin1(kEnsureWorkTable));
    }
    void Party(const QString& table, const QString& id, const QString& alias, const QString& title,
               const QString& aktif, int profile = 0, const QString& yedek1 = QStringLiteral("H"))
    {
        Conn.Execute(QStringLiteral("INSERT INTO KOVARA..%1 (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, C_YEDEK1, D_YEDEK7) "
                                    "VALUES ('%2', '%3', '%4', 'OZEL', '01/15/2020', %5, '%6', '%7', '02/01/2021')")
                         .arg(table, id, alias, title)
                         .arg(profile)
                         .arg(aktif, yedek1));
    }
};

} // namespace

TEST_F(StandinStatements, TwoDotNamesReachTheCommonDatabaseFile)
{
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('1', 'a', 't', 'x', NULL, 0, 'E')"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KOVARA.dbo.TMPEFATCARI")).toInt(), 1);
    // The table lives in KOVARA.sqlite, not in the company file.
    TDBConnection common(EmbeddedConnectionString(DataDir(), QStringLiteral("KOVARA")));
    common.Open();
    EXPECT_EQ(common.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI"))->Value(0).toInt(), 1);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT OBJECT_ID('TESTCO..TMPEFATCARI')")).isNull() ||
                !Scalar(QStringLiteral("SELECT OBJECT_ID('TESTCO..TMPEFATCARI')")).isValid());
}

TEST_F(StandinStatements, TableHintsAreDropped)
{
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('1', 'a', 't', 'x', NULL, 0, 'E')"));
    for (const char* sql : {"SELECT COUNT(*) FROM KOVARA..TMPEFATCARI WITH (NOLOCK) WHERE AKTIF = 'E'",
                            "SELECT COUNT(*) FROM KOVARA..TMPEFATCARI With(NoLock) WHERE AKTIF = 'E'",
                            "Select Count(*) From KOVARA..TMPEFATCARI (UPDLOCK) WHERE AKTIF = 'E'",
                            "SELECT COUNT(*) FROM KOVARA..TMPEFATCARI T WITH (ROWLOCK, UPDLOCK) WHERE T.AKTIF = 'E'"})
        EXPECT_EQ(Scalar(QString::fromLatin1(sql)).toInt(), 1) << sql;
}

TEST_F(StandinStatements, SetRowCountLimitsTheSelectBetweenItsSettings)
{
    for (int i = 1; i <= 5; ++i)
        Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI (IDENTIFIER, ALIAS) VALUES ('%1', 'a')").arg(i));
    const QStringList page = Rows(QStringLiteral(
        "SET ROWCOUNT 2\r\nSELECT IDENTIFIER FROM KOVARA..TMPEFATCARI With(NoLock) ORDER BY IDENTIFIER\r\nSET ROWCOUNT 0"));
    EXPECT_EQ(page, (QStringList{"1", "2"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER FROM KOVARA..TMPEFATCARI")).size(), 5);
    EXPECT_EQ(Rows(QStringLiteral("SELECT TOP 3 IDENTIFIER FROM KOVARA..TMPEFATCARI ORDER BY IDENTIFIER DESC")),
              (QStringList{"5", "4", "3"}));
}

TEST_F(StandinStatements, IfObjectIdGuardsCreateAndDrop)
{
    Conn.Execute(QString::fromLatin1(kEnsureWorkTable));   // second time: no error, one table
    EXPECT_FALSE(Scalar(QStringLiteral("SELECT OBJECT_ID('KOVARA..TMPEFATCARI')")).isNull());
    const QString drop = QStringLiteral("IF OBJECT_ID('KOVARA..LOGEFATCARI') is not null\r\nDROP TABLE KOVARA..LOGEFATCARI");
    Conn.Execute(drop);   // missing: nothing happens
    Conn.Execute(QStringLiteral("SELECT * INTO KOVARA..LOGEFATCARI FROM KOVARA..TMPEFATCARI"));
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT OBJECT_ID('KOVARA..LOGEFATCARI')")).isValid());
    Conn.Execute(drop);
    EXPECT_FALSE(Scalar(QStringLiteral("SELECT OBJECT_ID('KOVARA..LOGEFATCARI')")).isValid());
    const TDBError e = ErrorOf(QStringLiteral("DROP TABLE KOVARA..LOGEFATCARI"));
    EXPECT_EQ(e.NativeError, 3701);
}

TEST_F(StandinStatements, SelectIntoCopiesRowsAndDeclaredTypes)
{
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('111', 'a', 't', 'x', '03/04/2022', 1, 'E')"));
    Conn.Execute(QStringLiteral("SELECT * INTO KOVARA..LOGEFATCARI FROM KOVARA..TMPEFATCARI"));
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT * FROM KOVARA..LOGEFATCARI"));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->FieldDef(0).DataType, ftString);
    EXPECT_EQ(rs->FieldDef(0).Size, 15);
    EXPECT_EQ(rs->FieldDef(4).DataType, ftDateTime);
    EXPECT_EQ(rs->Value(QStringLiteral("TARIH")).toDateTime(), QDateTime(QDate(2022, 3, 4), QTime(0, 0)));
    rs->Close();
    // The copy enforces the lengths of its source.
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO KOVARA..LOGEFATCARI (IDENTIFIER) VALUES ('1234567890123456')")).NativeError, 8152);
}

TEST_F(StandinStatements, CteFeedingDeleteKeepsOneRowPerGroup)
{
    const char* rows[][2] = {{"1", "a"}, {"1", "a"}, {"1", "A"}, {"1", "b"}, {"ab", "x"}, {"AB", "x"}, {"2", "c"}};
    for (auto& r : rows)
        Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI (IDENTIFIER, ALIAS, AKTIF) VALUES ('%1', '%2', 'E')")
                         .arg(QLatin1String(r[0]), QLatin1String(r[1])));
    const qint64 n = Conn.Execute(QStringLiteral(
        "WITH TEMP AS\r\n(\r\nSELECT *, ROW_NUMBER() OVER (PARTITION BY IDENTIFIER, ALIAS ORDER BY IDENTIFIER) SATNO\r\n"
        "FROM KOVARA..TMPEFATCARI\r\n)\r\nDELETE FROM TEMP\r\nWHERE SATNO > 1"));
    EXPECT_EQ(n, 3);   // case-insensitive collation: 1/a three times, ab/x twice
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")).toInt(), 4);
}

TEST_F(StandinStatements, UpdateFromLeftJoinChangesOnlyMatchingRows)
{
    // Route B, missing parties: only the party whose identifier is not on the list turns passive.
    Party(QStringLiteral("TBLEFATCARI"), QStringLiteral("100"), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("E"));
    Party(QStringLiteral("TBLEFATCARI"), QStringLiteral("200"), QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("E"));
    Party(QStringLiteral("TBLEFATCARI"), QStringLiteral("300"), QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("H"));
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI (IDENTIFIER, ALIAS, AKTIF) VALUES ('100', 'a', 'E')"));
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI (IDENTIFIER, ALIAS, AKTIF) VALUES ('300', 'c', 'E')"));
    const qint64 n = Conn.Execute(QStringLiteral(
        "UPDATE KOVARA..TBLEFATCARI SET AKTIF = 'H' FROM KOVARA..TBLEFATCARI E\r\n"
        "LEFT JOIN KOVARA..TMPEFATCARI T on E.IDENTIFIER=T.IDENTIFIER where T.IDENTIFIER IS NULL"));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, AKTIF FROM KOVARA..TBLEFATCARI ORDER BY IDENTIFIER")),
              (QStringList{"100|E", "200|H", "300|H"}));
    // Re-activation with several assignments, a NULL among them.
    Conn.Execute(QStringLiteral(
        "UPDATE KOVARA..TBLEFATCARI SET AKTIF = 'E', C_YEDEK1='H', D_YEDEK7=Null FROM KOVARA..TBLEFATCARI E\r\n"
        "LEFT JOIN KOVARA..TMPEFATCARI T on E.IDENTIFIER=T.IDENTIFIER WHERE T.AKTIF ='E' AND E.AKTIF='H'"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, AKTIF, C_YEDEK1, CASE WHEN D_YEDEK7 IS NULL THEN '-' ELSE 'd' END FROM KOVARA..TBLEFATCARI ORDER BY IDENTIFIER")),
              (QStringList{"100|E|H|d", "200|H|H|d", "300|E|H|-"}));
    // An assignment from the joined row takes each row's own partner.
    Conn.Execute(QStringLiteral("UPDATE KOVARA..TMPEFATCARI SET TITLE = 'from list'"));
    Conn.Execute(QStringLiteral("UPDATE E SET E.TITLE = T.TITLE FROM KOVARA..TBLEFATCARI E "
                                "INNER JOIN KOVARA..TMPEFATCARI T ON E.IDENTIFIER = T.IDENTIFIER"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT TITLE FROM KOVARA..TBLEFATCARI ORDER BY IDENTIFIER")),
              (QStringList{"from list", "B", "from list"}));
}

TEST_F(StandinStatements, InsertWithAThousandUnionAllTerms)
{
    QStringList lines{QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI")};
    for (int i = 0; i < 1000; ++i) {
        if (lines.size() > 1)
            lines << QStringLiteral("UNION ALL");
        lines << QStringLiteral("SELECT '%1','alias%1','Ünvan Şirketi %1','OZEL','05/24/2023',0,'E'").arg(i);
    }
    EXPECT_EQ(Conn.Execute(lines.join(QStringLiteral("\r\n"))), 1000);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")).toInt(), 1000);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT MAX(TARIH) FROM KOVARA..TMPEFATCARI")).toDateTime(),
              QDateTime(QDate(2023, 5, 24), QTime(0, 0)));
    // Terms that read tables are split into several statements, all or nothing.
    QStringList withFrom{QStringLiteral("INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS)")};
    for (int i = 0; i < 600; ++i) {
        if (withFrom.size() > 1)
            withFrom << QStringLiteral("UNION ALL");
        withFrom << QStringLiteral("SELECT IDENTIFIER, ALIAS FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER = '%1'").arg(i);
    }
    EXPECT_EQ(Conn.Execute(withFrom.join(u'\n')), 600);
    EXPECT_EQ(ErrorOf(withFrom.join(u'\n')).NativeError, 2627);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TBLEFATCARI")).toInt(), 600);
}

TEST_F(StandinStatements, StoredProceduresRunInTheSameBlock)
{
    Conn.Execute(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (1, 'Merkez')"));
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(QStringLiteral(
        "BEGIN \r\nEXEC KSP_SETQUERYINFO '<QUERYINFO><USER>KOVARA</USER></QUERYINFO>',NULL  ;\r\n"
        "UPDATE TBLISLETMELER SET ADI =  :ADI  \r\nWHERE ( ISLETME_KODU =  :WHRX_ISLETME_KODU ) ;\r\n END"));
    cmd.Parameters().AddParameter(QStringLiteral("ADI"), ftString, QStringLiteral("Şube İşletme"));
    cmd.Parameters().AddParameter(QStringLiteral("WhrX_ISLETME_KODU"), ftString, QStringLiteral("1"));
    EXPECT_EQ(cmd.ExecuteNoRecords(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ADI FROM TBLISLETMELER")).toString(), QStringLiteral("Şube İşletme"));
    EXPECT_EQ(EmbeddedState(Conn)->QueryInfo, QStringLiteral("<QUERYINFO><USER>KOVARA</USER></QUERYINFO>"));

    Conn.Execute(QStringLiteral("EXEC \r\n KSP_INTERNALLOGISLE 'TBLEFATCARI','O','<KOVARA_LOG><INFO><![CDATA[ DetayLog | it''s]]></INFO></KOVARA_LOG>',NULL,'<Q/>' "));
    EXPECT_EQ(Rows(QStringLiteral("SELECT NESNEADI, LOGTIPI, SORGUBILGISI FROM KVXINTERNALLOG")),
              QStringList{QStringLiteral("TBLEFATCARI|O|<Q/>")});
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT LOGXML FROM KVXINTERNALLOG")).toString().contains(QStringLiteral("it's")));

    Conn.Execute(QStringLiteral("EXEC KSP_EXCEPTIONLOG '0',1,85,1,'login','client','EFATCARI','9.0.1.2','Boom'"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT MESAJ FROM KVXEXCEPTIONLOG WHERE PROGRAM_NO = 85")).toString(), QStringLiteral("Boom"));

    const QString args = QStringLiteral(" 1,'KOVARA',0,0,'E','E','0',-999,'H',0,0,'H','x'");
    Conn.Execute(QStringLiteral("EXEC KSP_WDKVXSESGUNCELLE_EX") + args);
    Conn.Execute(QStringLiteral("EXEC KSP_WDKVXSESGUNCELLE") + args);
    EXPECT_EQ(Rows(QStringLiteral("SELECT KULLANICI_ADI, EXMODU, KULLANICI_GRUBU FROM KVXSESSION")),
              QStringList{QStringLiteral("KOVARA|H|-999")});
    Conn.Execute(QStringLiteral("EXEC KSP_KVXSESSIL"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KVXSESSION")).toInt(), 0);

    Conn.Execute(QStringLiteral("BEGIN exec sp_set_session_context 'KOVARA_USER_ID', '5' exec sp_set_session_context "
                                "'KOVARA_GROUP_ID', '-1' exec sp_set_session_context 'KOVARA_BRANCH_ID', '0' END;"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SESSION_CONTEXT(N'KOVARA_USER_ID')")).toString(), QStringLiteral("5"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SESSION_CONTEXT(N'KOVARA_GROUP_ID')")).toString(), QStringLiteral("-1"));

    const TDBError e = ErrorOf(QStringLiteral("EXEC KSP_NOSUCHPROC 1"));
    EXPECT_EQ(e.NativeError, 2812);
    EXPECT_EQ(e.Source, SqlServerErrorSource);
}

TEST_F(StandinStatements, IdentityIsNullGetDateAndTextUnchanged)
{
    Conn.Execute(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA) VALUES (1, 2, 'a')"));
    Conn.Execute(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA) VALUES (1, 2, 'b')"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@identity")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ISNULL(NULL, 'x')")).toString(), QStringLiteral("x"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT  IsNull(KILITLENECEK_ISLEM, 0 ) FROM LOCKEDDATAMAS WHERE KEYDATA = 'a'")).toInt(), 0);
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT GETDATE()"));
    EXPECT_EQ(rs->FieldDef(0).DataType, ftDateTime);
    EXPECT_TRUE(rs->Value(0).toDateTime().isValid());
    rs->Close();
    // Statements travel as UTF-16: Turkish letters and the Latin-1 letters that
    // share their one-byte code points both arrive as written.
    const QString name = QString::fromUtf16(u"İSTANBUL ırmak Şş Ğğ \u00DD\u00FD\u00DE\u00FE\u00D0\u00F0");
    Conn.Execute(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (7, '") + name + QStringLiteral("')"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ADI FROM TBLISLETMELER WHERE ISLETME_KODU = 7")).toString(), name);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CAST(SERVERPROPERTY('productversion') AS varchar(255))")).toString().left(3),
              QStringLiteral("15."));
}

TEST_F(StandinStatements, TransactionsNestAndRollBack)
{
    Conn.Execute(QStringLiteral("BEGIN TRAN"));
    Conn.Execute(QStringLiteral("BEGIN TRANSACTION"));
    Conn.Execute(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (3, 'x')"));
    Conn.Execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@TRANCOUNT")).toInt(), 1);
    Conn.Execute(QStringLiteral("ROLLBACK TRAN"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TBLISLETMELER")).toInt(), 0);
    EXPECT_EQ(ErrorOf(QStringLiteral("COMMIT TRAN")).NativeError, 3902);
    Conn.BeginTrans();
    Conn.Execute(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (4, 'y')"));
    Conn.CommitTrans();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TBLISLETMELER")).toInt(), 1);
}

TEST_F(StandinStatements, NamesWithHashAndOtherCharactersOfBracketedNames)
{
    // The key table of user-defined report columns, as the shipped schema holds it.
    Conn.Execute(QStringLiteral("INSERT INTO TBLANAHTARSAHALAR (#SESSIONID, #SHEETNUM, #SATIRNO, #ANAHTAR10) "
                                "VALUES ('#X', 1, 2, 'a')"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT A.#SHEETNUM,A.#SATIRNO, A.[#ANAHTAR10] FROM TBLANAHTARSAHALAR A "
                                  "WHERE A.#SESSIONID='#X' -- #yorum")),
              QStringList{QStringLiteral("1|2|a")});
    Conn.Execute(QStringLiteral("CREATE TABLE [Tablo #1 (yıl)] ([Ad Soyad] VARCHAR(20) NULL, [a]]b] INT NULL, [%1] INT NULL)"));
    Conn.Execute(QStringLiteral("INSERT INTO [Tablo #1 (yıl)] VALUES ('x', 1, 2)"));
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT * FROM [tablo #1 (YIL)]"));
    EXPECT_EQ(rs->FieldDef(1).Name, QStringLiteral("a]b"));
    EXPECT_EQ(rs->FieldDef(2).Name, QStringLiteral("%1"));
    EXPECT_EQ(kvxtest::RecordsetRows(*rs), QStringList{QStringLiteral("x|1|2")});
}

// Each bound value stands in the statement's text as a plain "?" in the
// order of its place: text that looks like a mark (in a quoted name, a
// literal, a bracketed name) is none, and a clause written into each of the
// statements a long INSERT becomes binds its own values in every one.
TEST_F(StandinStatements, BoundValuesKeepTheirPlacesWhateverTheTextAroundThem)
{
    Conn.Execute(QStringLiteral("CREATE TABLE [q?1] ([a?1] INT NULL, [\"?2] VARCHAR(20) NULL, [c /* ?3] VARCHAR(20) NULL)"));
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(QStringLiteral("DECLARE @v varchar(20) = '?1 @v'; "
                                      "INSERT INTO [q?1] ([a?1], [\"?2], [c /* ?3]) VALUES (:P + 1, @v + ' ?2''?3', :Q); "
                                      "SELECT [a?1] + :P, [\"?2], [c /* ?3], '?1' + @v + :Q FROM [q?1] WHERE [a?1] = :P + 1"));
    cmd.Parameters().AddParameter(QStringLiteral("P"), ftInteger, 41);
    cmd.Parameters().AddParameter(QStringLiteral("Q"), ftString, QStringLiteral("?9*/"));
    EXPECT_EQ(kvxtest::RecordsetRows(*cmd.Execute()), QStringList{QStringLiteral("83|?1 @v ?2'?3|?9*/|?1?1 @v?9*/")});

    // More values than one SQLite statement takes (1000 rows, the most an
    // INSERT ... VALUES has, of 40 columns): the OUTPUT clause with its
    // literals goes into each of the statements, and each gives its rows.
    QStringList columns{QStringLiteral("X")};
    for (int c = 1; c < 40; ++c)
        columns << QStringLiteral("C%1").arg(c);
    Conn.Execute(QStringLiteral("CREATE TABLE MANY (X INT NOT NULL, ") + columns.mid(1).join(QStringLiteral(" INT NULL, ")) +
                 QStringLiteral(" INT NULL); CREATE TABLE COPIED (Y VARCHAR(10) NULL, X INT NULL)"));
    QStringList rows;
    for (int i = 1; i <= 1000; ++i)
        rows << QStringLiteral("(%1").arg(i) + QStringLiteral(", 0").repeated(39) + u')';
    const QString into = QStringLiteral("INSERT INTO MANY (") + columns.join(u',') + u')';
    const QStringList output = Rows(into + QStringLiteral(" OUTPUT inserted.X * 10 + 7 VALUES ") + rows.join(u','));
    ASSERT_EQ(output.size(), 1000);
    EXPECT_EQ(output.first(), QStringLiteral("17"));
    EXPECT_EQ(output.last(), QStringLiteral("10007"));
    Conn.Execute(into + QStringLiteral(" OUTPUT 'n?1', inserted.X + 1 INTO COPIED VALUES ") + rows.join(u','));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*), MIN(Y), MAX(X) FROM COPIED")), QStringList{QStringLiteral("1000|n?1|1001")});
}

TEST_F(StandinStatements, BoundTextsAreStoredAsSQLiteStoresTheirUtf16)
{
    // One, two, three and four bytes of UTF-8, an embedded NUL and a broken
    // surrogate pair: each stored byte for byte as SQLite stores the text
    // when it is handed over as UTF-16.
    Conn.Execute(QStringLiteral("CREATE TABLE TEXTS (ID INT NULL, T NVARCHAR(40) NULL)"));
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("İĞÜŞÖÇ ığüşöç"),
        QStringLiteral("€ 1.250,50 ₺"),
        QString::fromUtf16(u"emoji \U0001F600 end"),
        QString(QChar(u'a')) + QChar(0) + QChar(u'b'),
        QString(QChar(0xD800)) + QStringLiteral("x"),
    };
    sqlite3* db = EmbeddedHandle(Conn);
    int id = 0;
    for (const QString& text : texts) {
        TDBCommand cmd(&Conn);
        cmd.SetCommandText(QStringLiteral("INSERT INTO TEXTS (ID, T) VALUES (:ID, :T)"));
        cmd.Parameters().AddParameter(QStringLiteral("ID"), ftInteger, ++id);
        cmd.Parameters().AddParameter(QStringLiteral("T"), ftWideString, text);
        cmd.ExecuteNoRecords();
        sqlite3_stmt* expected = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(? AS BLOB)", -1, &expected, nullptr), SQLITE_OK);
        sqlite3_bind_text16(expected, 1, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(expected), SQLITE_ROW);
        const QByteArray want(static_cast<const char*>(sqlite3_column_blob(expected, 0)), sqlite3_column_bytes(expected, 0));
        sqlite3_finalize(expected);
        sqlite3_stmt* stored = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(T AS BLOB) FROM TEXTS WHERE ID = ?", -1, &stored, nullptr), SQLITE_OK);
        sqlite3_bind_int(stored, 1, id);
        ASSERT_EQ(sqlite3_step(stored), SQLITE_ROW);
        const QByteArray got(static_cast<const char*>(sqlite3_column_blob(stored, 0)), sqlite3_column_bytes(stored, 0));
        sqlite3_finalize(stored);
        EXPECT_EQ(got.toHex(), want.toHex()) << id;
    }
}

// A write transaction measures the tables it changes, so that SQLite starts a
// join from the small table instead of walking the big one; outside a
// transaction nothing is measured (it would take the file's write lock again).
TEST_F(StandinStatements, AWriteTransactionMeasuresTheTablesItChanges)
{
    sqlite3* db = EmbeddedHandle(Conn);
    const auto measured = [db](const char* table) {
        sqlite3_stmt* q = nullptr;
        qint64 rows = -1;
        if (sqlite3_prepare_v2(db, "SELECT stat FROM KOVARA.sqlite_stat1 WHERE tbl = ?1", -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, table, -1, SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW)
                rows = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))).split(' ').value(0).toLongLong();
        }
        sqlite3_finalize(q);
        return rows;
    };
    const QString fill = QStringLiteral(
        "DECLARE @i int = 0\r\nWHILE @i < 2000\r\nBEGIN\r\n"
        "INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, AKTIF) VALUES (CAST(@i AS varchar(15)), 'a', 't', 'E')\r\n"
        "SET @i = @i + 1\r\nEND");
    Conn.Execute(QStringLiteral("CREATE TABLE KOVARA..TSMALL (IDENTIFIER VARCHAR(15) NOT NULL PRIMARY KEY, C_YEDEK2 VARCHAR(50))"));
    Conn.Execute(QStringLiteral("BEGIN TRANSACTION"));
    Conn.Execute(fill);
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TSMALL (IDENTIFIER, C_YEDEK2) VALUES ('7', 'x')"));
    Conn.Execute(QStringLiteral("INSERT INTO KOVARA..TSMALL (IDENTIFIER, C_YEDEK2) VALUES ('9x', 'y')"));
    EXPECT_GE(measured("TBLEFATCARI"), 1000);
    EXPECT_GE(measured("TSMALL"), 1);
    EXPECT_LE(measured("TSMALL"), 2);
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT E.TITLE FROM KOVARA.TBLEFATCARI E JOIN KOVARA.TSMALL R "
                                     "ON R.IDENTIFIER = E.IDENTIFIER",
                                 -1, &plan, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(plan), SQLITE_ROW);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))).startsWith("SCAN R"))
        << sqlite3_column_text(plan, 3);
    sqlite3_finalize(plan);
    EXPECT_EQ(Conn.Execute(QStringLiteral("UPDATE KOVARA..TBLEFATCARI SET TITLE = R.C_YEDEK2 FROM KOVARA..TBLEFATCARI E "
                                          "INNER JOIN KOVARA..TSMALL R ON (R.IDENTIFIER = E.IDENTIFIER)")),
              1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TITLE FROM KOVARA..TBLEFATCARI WHERE IDENTIFIER = '7'")).toString(),
              QStringLiteral("x"));
    Conn.Execute(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(measured("TBLEFATCARI"), -1);

    Conn.Execute(fill);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TBLEFATCARI")).toInt(), 2000);
    EXPECT_EQ(measured("TBLEFATCARI"), -1);
}

// The bulk road stores what an INSERT of each text as a string literal
// stores, byte for byte, and fails where that INSERT fails: texts that fit
// their column go in as their bytes (a fixed-length one padded), everything
// else through the literal's conversion; a conversion kept for a repeated
// text gives the same.
TEST_F(StandinStatements, TheBulkRoadStoresWhatInsertsOfTheSameLiteralsStore)
{
    const QString columns = QStringLiteral("(V VARCHAR(5) NULL, C CHAR(3) NULL, N NVARCHAR(4) NULL, D DATETIME NULL, "
                                           "B TINYINT NULL, M DECIMAL(9,2) NULL)");
    Conn.Execute(QStringLiteral("CREATE TABLE BYROAD ") + columns);
    Conn.Execute(QStringLiteral("CREATE TABLE BYINSERT ") + columns);
    struct Case {
        const char* Column;
        QByteArray Text;
    };
    const Case cases[] = {
        {"V", "abc"}, {"V", "abcde"}, {"V", "\xC4\x9F\xC3\xBC\xC5\x9F\xC4\xB1\xC3\xB6"},   // ğüşıö: five characters
        {"V", "abc  "}, {"V", "abcde   "}, {"V", "abcdef"}, {"V", ""}, {"V", "a\xC3(b"},   // a byte that is no UTF-8
        {"V", "\xEF\xBB\xBF" "ab"},                                                          // a byte-order mark in front
        {"C", "a"}, {"C", ""}, {"C", "abc"}, {"C", "abcd"}, {"C", "\xC3\xA7"},
        {"N", "a\xF0\x9F\x98\x80" "b"}, {"N", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80x"},              // a character past U+FFFF counts twice
        {"D", "2020-01-05 00:00:00.000"}, {"D", "01/05/2020"}, {"D", "2020-01-05 00:00:00.000"}, {"D", "2020-13-45"},
        {"B", "0"}, {"B", " 7 "}, {"B", "300"}, {"B", "x"}, {"M", "12.345"}, {"M", "-0.5"}, {"M", "1e3"},
    };
    sqlite3* db = EmbeddedHandle(Conn);
    const auto stored = [db](const char* table, const char* column) {
        sqlite3_stmt* q = nullptr;
        const QByteArray sql = QByteArray("SELECT typeof(") + column + "), hex(" + column + ") FROM " + table;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &q, nullptr) != SQLITE_OK)
            return QStringList{QString::fromUtf8(sqlite3_errmsg(db))};
        QStringList rows;
        while (sqlite3_step(q) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) + u' '
                        + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
        sqlite3_finalize(q);
        return rows;
    };
    const auto failure = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const EDBClientError& e) {
            return e.Errors().isEmpty() ? -1 : e.Errors().first().NativeError;
        }
        return 0;
    };
    for (const bool emptyIsNull : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Column) + " '" + c.Text.toStdString() + "' empty is null " + (emptyIsNull ? "yes" : "no"));
            Conn.Execute(QStringLiteral("DELETE FROM BYROAD"));
            Conn.Execute(QStringLiteral("DELETE FROM BYINSERT"));
            const QString text = QString::fromUtf8(c.Text);
            const QString literal = emptyIsNull && text.isEmpty() ? QStringLiteral("NULL") : u'\'' + text + u'\'';
            const int byInsert = failure([&] {
                Conn.Execute(QStringLiteral("INSERT INTO BYINSERT (%1) VALUES (%2)").arg(QLatin1String(c.Column), literal));
            });
            TTextLoadOptions options;
            options.EmptyIsNull = emptyIsNull;
            int rows = 0;
            const int byRoad = failure([&] {
                EXPECT_EQ(EmbeddedLoadTextRows(Conn, QStringLiteral("BYROAD"), {QString::fromLatin1(c.Column)}, 1,
                                               [&](std::vector<TLoadValue>& values) {
                                                   values = {TLoadValue::Text(c.Text.constData(), c.Text.size())};
                                                   return rows++ < 3;
                                               },
                                               options),
                          3);
            });
            EXPECT_EQ(byRoad, byInsert);
            if (byInsert == 0) {
                const QStringList want = stored("BYINSERT", c.Column);
                ASSERT_EQ(want.size(), 1);
                EXPECT_EQ(stored("BYROAD", c.Column), QStringList({want[0], want[0], want[0]}));
            }
        }
    }
    // A missing value is NULL whatever the option says.
    Conn.Execute(QStringLiteral("DELETE FROM BYROAD"));
    bool given = false;
    EXPECT_EQ(EmbeddedLoadTextRows(Conn, QStringLiteral("BYROAD"), {QStringLiteral("V"), QStringLiteral("B")}, 2,
                                   [&](std::vector<TLoadValue>& values) {
                                       values = {TLoadValue::Null(), TLoadValue::Null()};
                                       return !std::exchange(given, true);
                                   }),
              1);
    EXPECT_EQ(stored("BYROAD", "V"), QStringList{QStringLiteral("null ")});
}

// Allowed to, the bulk road stores a load in the order of the table's key
// (rows of equal keys in the order they came, through runs sorted in memory
// and merged from a file); otherwise in the order of its rows.
TEST_F(StandinStatements, TheBulkRoadStoresALoadInTheOrderOfTheTablesKeyWhenAllowed)
{
    Conn.Execute(QStringLiteral("CREATE TABLE ORDERED (T VARCHAR(20) NULL, N INT NULL)"));
    Conn.Execute(QStringLiteral("CREATE INDEX IX_ORDERED ON ORDERED (T)"));
    const char* const letters[] = {"ı", "I", "i", "İ", "ç", "c", "Ç", "z", "a", "Ş", " ", "9"};
    std::vector<QByteArray> texts;
    std::uint32_t mix = 12345;
    for (int i = 0; i < 600; ++i) {
        mix = mix * 1103515245u + 12345u;
        QByteArray t;
        for (int k = 0; k < 1 + int(mix >> 28) % 3; ++k)
            t += letters[(mix >> (8 + 4 * k)) % std::size(letters)];
        texts.push_back(i % 50 == 7 ? QByteArray() : t);   // some NULLs
    }
    sqlite3* db = EmbeddedHandle(Conn);
    const auto byRowId = [db] {
        QStringList rows;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT quote(T), N FROM ORDERED ORDER BY rowid", -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) + u'|'
                        + QString::number(sqlite3_column_int(q, 1));
        sqlite3_finalize(q);
        return rows;
    };
    standin::SetLoadRunBytesForTests(2048);
    for (const bool keyOrder : {true, false}) {
        SCOPED_TRACE(keyOrder);
        Conn.Execute(QStringLiteral("DELETE FROM ORDERED"));
        TTextLoadOptions options;
        options.StoreInKeyOrder = keyOrder;
        size_t at = 0;
        std::string number;
        EXPECT_EQ(EmbeddedLoadTextRows(Conn, QStringLiteral("ORDERED"), {}, 2,
                                       [&](std::vector<TLoadValue>& values) {
                                           if (at == texts.size())
                                               return false;
                                           number = std::to_string(at);
                                           const QByteArray& t = texts[at++];
                                           values = {t.isNull() ? TLoadValue::Null() : TLoadValue::Text(t.constData(), t.size()),
                                                     TLoadValue::Text(number)};
                                           return true;
                                       },
                                       options),
                  qint64(texts.size()));
        QStringList expected;
        auto rs = Conn.OpenRecordset(keyOrder ? QStringLiteral("SELECT T, N FROM ORDERED ORDER BY T, N")
                                              : QStringLiteral("SELECT T, N FROM ORDERED ORDER BY N"));
        for (; !rs->Eof(); rs->MoveNext())
            expected << (rs->IsNull(0) ? QStringLiteral("NULL") : u'\'' + rs->Value(0).toString() + u'\'') + u'|'
                            + QString::number(rs->Value(1).toInt());
        EXPECT_EQ(byRowId(), expected);
    }
    standin::SetLoadRunBytesForTests(12 * 1024 * 1024);
}

// Told the columns that tell rows apart, a load in key order stores the
// first row of each group and leaves the rest out, as the dedup statement
// would: equal under the collation (letter case, trailing blanks), NULL equal
// to NULL, across the sorted runs; a group of the key's later columns only is
// not one. Columns that do not lead the key leave every row in, and say so.
TEST_F(StandinStatements, ABulkLoadInKeyOrderLeavesOutRowsRepeatingTheColumnsThatTellThemApart)
{
    Conn.Execute(QStringLiteral("CREATE TABLE REPEATS (K VARCHAR(10) NULL, A VARCHAR(10) NULL, T VARCHAR(10) NULL, N INT NULL)"));
    Conn.Execute(QStringLiteral("CREATE INDEX IX_REPEATS ON REPEATS (K, A, T)"));
    // Rows 0..299 are k<i%100> / a: three of each key; then the oddities.
    std::vector<std::array<QByteArray, 3>> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({QByteArray("k") + QByteArray::number(i % 100), QByteArray(i < 100 ? "a" : i < 200 ? "A" : "a  "),
                        QByteArray("t") + QByteArray::number(i)});
    rows.push_back({QByteArray(), QByteArray("x"), QByteArray("1")});
    rows.push_back({QByteArray(), QByteArray("X"), QByteArray("2")});
    rows.push_back({QByteArray("k1"), QByteArray("b"), QByteArray("3")});
    standin::SetLoadRunBytesForTests(2048);
    struct Case {
        QStringList DistinctBy;
        qint64 Repeated;   // -1: not told apart
        int Stored;
    };
    for (const Case& c : {Case{{QStringLiteral("a"), QStringLiteral("K")}, 201, 102}, Case{{QStringLiteral("K")}, 202, 101},
                          Case{{QStringLiteral("A"), QStringLiteral("T")}, -1, 303}, Case{{}, -1, 303}}) {
        SCOPED_TRACE(c.DistinctBy.join(u',').toStdString());
        Conn.Execute(QStringLiteral("DELETE FROM REPEATS"));
        TTextLoadOptions options;
        options.StoreInKeyOrder = true;
        options.DistinctBy = c.DistinctBy;
        qint64 repeated = -2;
        options.Repeated = &repeated;
        size_t at = 0;
        std::string number;
        const auto text = [](const QByteArray& t) { return t.isNull() ? TLoadValue::Null() : TLoadValue::Text(t.constData(), t.size()); };
        EXPECT_EQ(EmbeddedLoadTextRows(Conn, QStringLiteral("REPEATS"), {}, 4,
                                       [&](std::vector<TLoadValue>& values) {
                                           if (at == rows.size())
                                               return false;
                                           number = std::to_string(at);
                                           const auto& r = rows[at++];
                                           values = {text(r[0]), text(r[1]), text(r[2]), TLoadValue::Text(number)};
                                           return true;
                                       },
                                       options),
                  qint64(c.Stored));
        EXPECT_EQ(repeated, c.Repeated);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM REPEATS")).toInt(), c.Stored);
        if (c.Repeated > 0) {
            // The first of each group in key order: the least title.
            EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT K, A FROM REPEATS GROUP BY K, A HAVING COUNT(*) > 1) g")).toInt(), 0);
            EXPECT_EQ(Scalar(QStringLiteral("SELECT T FROM REPEATS WHERE K = 'k7' AND A = 'a'")).toString(), QStringLiteral("t107"));
        }
    }
    standin::SetLoadRunBytesForTests(12 * 1024 * 1024);
}

// A row the table refuses fails the load, and so does a failure of the
// source: the load is one statement, so none of its rows stays, and it says
// how many rows came before the failing one in the source's order. Sorted
// or not, many rows to one execution or not.
TEST_F(StandinStatements, AFailedBulkLoadKeepsNoRowAndNamesTheRowItStoppedAt)
{
    Conn.Execute(QStringLiteral("CREATE TABLE KEYED (K VARCHAR(10) NOT NULL PRIMARY KEY, V VARCHAR(10) NULL)"));
    standin::SetLoadRunBytesForTests(1024);
    struct Case {
        bool KeyOrder;
        int Duplicate;      // the row that repeats row 10's key, or -1 (keys fall row by row)
        int SourceFails;    // the row at which the source raises, or -1
    };
    for (const Case c : {Case{false, 150, -1}, Case{true, 150, -1}, Case{false, -1, 100}, Case{true, -1, 100}}) {
        SCOPED_TRACE(std::to_string(c.KeyOrder) + " " + std::to_string(c.Duplicate) + " " + std::to_string(c.SourceFails));
        Conn.Execute(QStringLiteral("DELETE FROM KEYED"));
        TTextLoadOptions options;
        options.StoreInKeyOrder = c.KeyOrder;
        qint64 loaded = -1;
        options.Loaded = &loaded;
        int at = 0;
        std::string key;
        int native = 0;
        try {
            EmbeddedLoadTextRows(Conn, QStringLiteral("KEYED"), {}, 2,
                                 [&](std::vector<TLoadValue>& values) {
                                     if (at == c.SourceFails)
                                         throw Exception(QStringLiteral("the source broke"));
                                     char text[16];
                                     std::snprintf(text, sizeof text, "k%03d", 299 - (at == c.Duplicate ? 10 : at));
                                     key = text;
                                     values = {TLoadValue::Text(key), TLoadValue::Text(key)};
                                     return at++ < 200;
                                 },
                                 options);
            ADD_FAILURE() << "the load did not fail";
        } catch (const EDBClientError& e) {
            native = e.Errors().isEmpty() ? -1 : e.Errors().first().NativeError;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("the source broke"));
        }
        const int before = c.Duplicate >= 0 ? c.Duplicate : c.SourceFails;
        EXPECT_EQ(native, c.Duplicate >= 0 ? 2627 : 0);
        EXPECT_EQ(loaded, before);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KEYED")).toInt(), 0);
    }
    standin::SetLoadRunBytesForTests(12 * 1024 * 1024);
}
