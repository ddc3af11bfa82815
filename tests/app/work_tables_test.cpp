// The work tables of the party update: exact statement texts of both dialects,
// and what they do on the embedded company database.
#include "app/work_tables.h"
#include "core/database_dialect.h"

#include "common/fake_sql_session.h"
#include "database/xquery_test_env.h"

using namespace kvx;

namespace {

struct DialectTexts {
    TDataBaseType Type;
    QString Ensure, Exists, Drop, Snapshot, DropEFat, Dedup;
};

const QChar CR(13);

QString Oracle(const QString& inner)
{
    return QStringLiteral("BEGIN") + CR + QStringLiteral("EXECUTE IMMEDIATE '") + inner + QStringLiteral("';") + CR
           + QStringLiteral("END;");
}

TEST(WorkTableTexts, OracleDdlDoublesQuotesAndSeparatesWithCarriageReturnsOnly)
{
    EXPECT_EQ(DialectOf(TDataBaseType::dtOracle).DdlStatement(QStringLiteral("DELETE FROM T WHERE A = 'x'")),
              QStringLiteral("BEGIN\rEXECUTE IMMEDIATE 'DELETE FROM T WHERE A = ''x''';\rEND;"));
}

TEST(WorkTableTexts, EveryStatementInBothDialects)
{
    const DialectTexts cases[] = {
        {TDataBaseType::dtMsSQL,
         QStringLiteral("IF OBJECT_ID('KOVARA..TMPEIRSCARI') is null\r\nCREATE TABLE KOVARA..TMPEIRSCARI(\r\n"
                        "IDENTIFIER VARCHAR(15),\r\nALIAS VARCHAR(200),\r\nTITLE VARCHAR(200),\r\nEFATTYPE VARCHAR(15),"
                        "\r\nTARIH DATETIME NULL,\r\nPROFILEID tinyint,\r\nAKTIF CHAR(1)\r\n)"),
         QStringLiteral("SELECT TABLE_NAME FROM ALL_TABLES WHERE TABLE_NAME= 'TMPEIRSCARI' AND OWNER='KOVARA'"),
         QStringLiteral("IF OBJECT_ID('KOVARA..TMPEIRSCARI') is not null\r\nDROP TABLE KOVARA..TMPEIRSCARI"),
         QStringLiteral("SELECT * INTO KOVARA..LOGEFATCARI FROM KOVARA..TMPEFATCARI"),
         QStringLiteral("DROP TABLE KOVARA..TMPEFATCARI"),
         QStringLiteral("WITH TEMP AS\r\n(\r\nSELECT *, ROW_NUMBER() OVER (PARTITION BY IDENTIFIER, ALIAS ORDER BY "
                        "IDENTIFIER) SATNO\r\nFROM KOVARA..TMPEFATCARI\r\n)\r\nDELETE FROM TEMP\r\nWHERE SATNO > 1")},
        {TDataBaseType::dtOracle,
         Oracle(QStringLiteral("CREATE TABLE KOVARA.TMPEIRSCARI(\r\nCONSTRAINT TMPEIRSCARI_PKEY PRIMARY "
                               "KEY(\"IDENTIFIER\",\"ALIAS\"),\r\nIDENTIFIER VARCHAR2(15),\r\nALIAS VARCHAR2(200),\r\n"
                               "TITLE VARCHAR2(200),\r\nEFATTYPE VARCHAR2(15),\r\nTARIH DATE NULL,\r\nPROFILEID "
                               "SMALLINT,\r\nAKTIF CHAR(1)\r\n)")),
         QStringLiteral("SELECT TABLE_NAME FROM ALL_TABLES WHERE TABLE_NAME= 'TMPEIRSCARI' AND OWNER='KOVARA'"),
         Oracle(QStringLiteral("DROP TABLE KOVARA.TMPEIRSCARI")),
         Oracle(QStringLiteral("CREATE TABLE KOVARA.LOGEFATCARI AS SELECT * FROM KOVARA.TMPEFATCARI")),
         Oracle(QStringLiteral("DROP TABLE KOVARA.TMPEFATCARI")),
         Oracle(QStringLiteral(" DELETE FROM KOVARA.TMPEFATCARI\r\n WHERE rowid not in (SELECT MIN(rowid)\r\n FROM "
                               "KOVARA.TMPEFATCARI\r\n GROUP BY NLS_UPPER(IDENTIFIER,''NLS_SORT = XTurkish''), "
                               "NLS_UPPER(ALIAS, ''NLS_SORT = XTurkish''))"))},
    };
    for (const DialectTexts& c : cases) {
        test::FakeSqlSession session;
        session.DataBaseType = c.Type;
        SCOPED_TRACE(static_cast<int>(c.Type));
        EXPECT_EQ(EnsureWorkTableSQL(WorkTableEIrsCari), c.Ensure);
        EXPECT_EQ(WorkTableExistsSQL(WorkTableEIrsCari), c.Exists);
        EXPECT_EQ(DropTableIfExistsSQL(WorkTableEIrsCari), c.Drop);
        EXPECT_EQ(SnapshotWorkTableSQL(), c.Snapshot);
        EXPECT_EQ(DropEFatWorkTableSQL(), c.DropEFat);
        EXPECT_EQ(SelectEFatWorkTableSQL(), c.Type == TDataBaseType::dtMsSQL
                                                ? QStringLiteral("SELECT * FROM KOVARA..TMPEFATCARI")
                                                : QStringLiteral("SELECT * FROM KOVARA.TMPEFATCARI"));
        EXPECT_EQ(WorkTableDedupSQL(), c.Dedup);
    }
}

TEST(WorkTableTexts, OracleKeyRepair)
{
    test::FakeSqlSession session;
    session.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(WorkTableKeyCountSQL(),
              QStringLiteral("SELECT count(*) FROM all_constraints WHERE CONSTRAINT_NAME = 'TMPEFATCARI_PKEY' and "
                             "Owner='KOVARA' and constraint_type='P' and table_name='TMPEFATCARI'"));
    EXPECT_EQ(WorkTableCountSQL(),
              QStringLiteral("SELECT count(TABLE_NAME) FROM ALL_TABLES WHERE TABLE_NAME= 'TMPEFATCARI' AND "
                             "OWNER='KOVARA'"));
    EXPECT_EQ(WorkTableKeyRepairSQL(), (QStringList{Oracle(QStringLiteral("DROP TABLE KOVARA.TMPEFATCARI")),
                                                     Oracle(QStringLiteral("DROP TABLE KOVARA.TMPEIRSCARI"))}));
}

TEST(WorkTableTexts, OtherDatabaseTypesTakeTheOracleLayoutAndHaveNoDeduplication)
{
    test::FakeSqlSession session;
    session.DataBaseType = TDataBaseType::dtAS400;
    EXPECT_TRUE(EnsureWorkTableSQL(WorkTableEFatCari).contains(QStringLiteral("TMPEFATCARI_PKEY")));
    EXPECT_EQ(DropTableIfExistsSQL(WorkTableEFatCari), Oracle(QStringLiteral("DROP TABLE KOVARA.TMPEFATCARI")));
    EXPECT_EQ(WorkTableDedupSQL(), QString());
}

// ---- On the embedded database --------------------------------------------------------

class WorkTables : public test::XQueryTestBase {
protected:
    // The columns of a table of the common database, none when it does not exist.
    QStringList Columns(const QString& table)
    {
        const QString name = QStringLiteral("KOVARA..") + table;
        if (Rows(QStringLiteral("SELECT OBJECT_ID('%1')").arg(name)) == QStringList{QStringLiteral("NULL")})
            return {};
        TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
        c.Open();
        auto rs = c.OpenRecordset(QStringLiteral("SELECT TOP 0 * FROM ") + name);
        QStringList names;
        for (int i = 0; i < rs->FieldCount(); ++i)
            names << rs->FieldDef(i).Name;
        return names;
    }
};

TEST_F(WorkTables, EnsureTwiceLeavesOneTableAndDropOfAMissingTableDoesNothing)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('1', 'a', 't', 'Özel', '2020-01-02', 0, 'E')"));
    EnsureWorkTable(WorkTableEFatCari);
    EXPECT_EQ(Columns(WorkTableEFatCari), (QStringList{"IDENTIFIER", "ALIAS", "TITLE", "EFATTYPE", "TARIH",
                                                        "PROFILEID", "AKTIF"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")), QStringList{"1"});

    DropTableIfExists(WorkTableEIrsCari);
    DropTableIfExists(WorkTableEFatCari);
    EXPECT_TRUE(Columns(WorkTableEFatCari).isEmpty());
    DropTableIfExists(WorkTableEFatCari);
}

TEST_F(WorkTables, SnapshotReplacesTheLogTableByACopy)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('1', 'a', 't', 'Özel', '2020-01-02', 0, 'E')"));
    TXQuery q;
    SnapshotWorkTable(q);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('2', 'b', 't', 'Özel', '2020-01-02', 1, 'H')"));
    SnapshotWorkTable(q);
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, PROFILEID, AKTIF FROM KOVARA..LOGEFATCARI ORDER BY 1")),
              (QStringList{"1|0|E", "2|1|H"}));
}

TEST_F(WorkTables, AWorkTableOfTheOlderLayoutIsRebuiltAndTheCurrentOneKept)
{
    Exec(QStringLiteral("CREATE TABLE KOVARA..TMPEFATCARI (IDENTIFIER VARCHAR(15), ALIAS VARCHAR(200), "
                        "TITLE VARCHAR(200), EFATTYPE VARCHAR(15), TARIH DATETIME NULL, PROFILEID tinyint)"));
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('1', 'a', 't', 'Özel', '2020-01-02', 0)"));
    TXQuery q;
    RepairWorkTableWithoutAktif(q);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(Columns(WorkTableEFatCari).last(), QStringLiteral("AKTIF"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")), QStringList{"0"});

    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('1', 'a', 't', 'Özel', '2020-01-02', 0, 'E')"));
    RepairWorkTableWithoutAktif(q);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")), QStringList{"1"});
}

TEST_F(WorkTables, DeduplicationKeepsOneRowPerIdentifierAndAliasUnderTheCaseInsensitiveCollation)
{
    EnsureWorkTable(WorkTableEFatCari);
    for (const char* row : {"('1', 'a', 'x', 'Özel', NULL, 0, 'E')", "('1', 'a', 'y', 'Özel', NULL, 0, 'E')",
                            "('1', 'b', 'x', 'Özel', NULL, 0, 'E')", "('ab', 'ı', 'x', 'Özel', NULL, 0, 'E')",
                            "('AB', 'I', 'x', 'Özel', NULL, 0, 'E')", "('2', 'a', 'x', 'Özel', NULL, 0, 'E')"})
        Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ") + QString::fromUtf8(row));
    TXQuery q;
    RemoveWorkTableDuplicates(q);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")), QStringList{"4"});
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER = '1' AND ALIAS = 'a'")),
              QStringList{"1"});
}

} // namespace
