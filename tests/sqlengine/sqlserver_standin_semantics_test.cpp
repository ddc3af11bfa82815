// How the embedded database answers like SQL Server: Turkish collation, length
// limits, duplicate and foreign keys, date-time texts.
#include "embedded_db_fixture.h"

#include "platform/sqlengine/functions/functions.h"

#include <sqlite3.h>

using namespace kvx;

// Sends SQL batches over the fixture's connection and checks the rows, error numbers, SQL states
// and message texts that come back. SetUp gives each test a CITY parent table and a STREET child,
// and the tests add tables of their own on top. Several reuse a name such as SEEN or LOT, so a
// test needs a database in which an earlier one left nothing. Failing statements go through
// ErrorOf, and a count or row query afterwards often shows that the failure changed no data.
class StandinSemantics : public EmbeddedDbTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the batch below already runs on Conn.
        EmbeddedDbTest::SetUp();
        // The index on CODE is filtered so that many cities can go without a code; unfiltered, it
        // would take a single NULL. STREET's foreign key is left unnamed, which is why later
        // messages expect the generated name FK__STREET__CITY_ID.
        Conn.Execute(QStringLiteral(
            "CREATE TABLE CITY (ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(15) NULL, CODE VARCHAR(10) NULL, SEEN DATETIME NULL);"
            "CREATE UNIQUE INDEX IX_CITY_CODE ON CITY (CODE) WHERE CODE IS NOT NULL;"
            "CREATE TABLE STREET (ID INT NOT NULL PRIMARY KEY, CITY_ID INT NOT NULL REFERENCES CITY (ID))"));
    }
};

TEST_F(StandinSemantics, TurkishCaseInsensitiveComparison)
{
    // Position decides the ID: İSTANBUL becomes 1, Çorum, Cide and Dalaman become 3 to 5, and
    // izmir, stored with its trailing blank, becomes 6. The ordering query further down picks rows
    // by these IDs, so a new name belongs at the end.
    const QString names[] = {QStringLiteral("İSTANBUL"), QStringLiteral("IRMAK"), QStringLiteral("Çorum"),
                             QStringLiteral("Cide"), QStringLiteral("Dalaman"), QStringLiteral("izmir ")};
    int id = 0;
    for (const QString& n : names)
        Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, NAME) VALUES (%1, N'%2')").arg(++id).arg(n));
    // The conditions are UTF-16 literals because ı and İ lie outside Latin-1. Count is how many of
    // the six names must match: '[ÇC]%' finds Çorum and Cide, so 2.
    struct Case {
        const char16_t* Where;
        int Count;
    } cases[] = {
        {u"NAME = 'istanbul'", 1},   // i/İ are a case pair
        {u"NAME = 'ISTANBUL'", 0},   // I is not the capital of i
        {u"NAME = 'ırmak'", 1},      // ı/I are a case pair
        {u"NAME = 'irmak'", 0},
        {u"NAME = 'İZMİR'", 1},      // trailing blanks do not count
        {u"NAME LIKE 'ist%'", 1},
        {u"NAME LIKE '_RMAK'", 1},
        {u"NAME LIKE '[ÇC]%'", 2},
        {u"NAME IN (SELECT 'çorum')", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY WHERE ") + QString::fromUtf16(c.Where)).toInt(), c.Count)
            << QString::fromUtf16(c.Where).toStdString();
    // Turkish alphabetical order: C < Ç < D, I < İ.
    EXPECT_EQ(Rows(QStringLiteral("SELECT NAME FROM CITY WHERE ID IN (3, 4, 5) ORDER BY NAME")),
              (QStringList{"Cide", "Çorum", "Dalaman"}));
    EXPECT_LT(standin::CollatedCompare(standin::kDatabaseCollation, QStringLiteral("IRMAK"), QStringLiteral("İSTANBUL")), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT UPPER('istanbul ılık')")).toString(), QStringLiteral("İSTANBUL ILIK"));
}

TEST_F(StandinSemantics, LengthLimitsRejectLongerTexts)
{
    // Fifteen characters fill VARCHAR(15) exactly and must go in, which fixes the boundary from
    // the allowed side.
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, NAME) VALUES (1, '123456789012345')"));
    // One character more, sixteen, is refused. The whole error is kept because both its state and
    // its number are checked.
    const TDBError e = ErrorOf(QStringLiteral("INSERT INTO CITY (ID, NAME) VALUES (2, '1234567890123456')"));
    EXPECT_EQ(e.SQLState, QStringLiteral("22001"));
    EXPECT_EQ(e.NativeError, 8152);
    // The limit holds for UPDATE as for INSERT, and for letters outside ASCII.
    EXPECT_EQ(ErrorOf(QStringLiteral("UPDATE CITY SET NAME = 'ĞĞĞĞĞĞĞĞĞĞĞĞĞĞĞĞ'")).NativeError, 8152);
    // The overlong row was refused and not stored cut to fit, so only row 1 is there.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY")).toInt(), 1);
}

TEST_F(StandinSemantics, KeyViolationsCarrySqlServerNumbers)
{
    // This row is what the duplicate cases run into: ID 1 occupies the primary key and CODE 'X'
    // the unique index.
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, NAME, CODE) VALUES (1, 'a', 'X')"));
    // Every case fails, so none changes what the next one finds. The second uses the free ID 2 so
    // that only CODE can collide, and a duplicate in an index reports 2601 where a key constraint
    // reports 2627. SELEC gives 102 after another statement but 2812 at the start of a batch,
    // where a bare name counts as a procedure call.
    struct Case {
        const char* Sql;
        const char* State;
        int Native;
    } cases[] = {
        {"INSERT INTO CITY (ID, NAME) VALUES (1, 'b')", "23000", 2627},          // primary key
        {"INSERT INTO CITY (ID, NAME, CODE) VALUES (2, 'b', 'x')", "23000", 2601},   // unique index, any case
        {"INSERT INTO STREET (ID, CITY_ID) VALUES (1, 99)", "23000", 547},       // missing parent
        {"INSERT INTO STREET (ID) VALUES (2)", "23000", 515},                    // NOT NULL
        {"SELECT * FROM NOSUCHTABLE", "42S02", 208},
        {"SELECT NOSUCHCOLUMN FROM CITY", "42S22", 207},
        {"CREATE TABLE CITY (A INT)", "42S01", 2714},
        {"SELECT 1; SELEC 1", "42000", 102},
        {"SELEC 1", "42000", 2812},   // the batch's first name is a procedure's, called without EXEC
    };
    for (const Case& c : cases) {
        const TDBError e = ErrorOf(QString::fromLatin1(c.Sql));
        EXPECT_EQ(e.SQLState, QLatin1String(c.State)) << c.Sql;
        EXPECT_EQ(e.NativeError, c.Native) << c.Sql;
        // The source is the same for all cases, whether the failure came from a constraint, a
        // missing object or the syntax.
        EXPECT_EQ(e.Source, SqlServerErrorSource) << c.Sql;
    }
    // A unique constraint takes one NULL, as a value like any other.
    Conn.Execute(QStringLiteral("CREATE TABLE TAG (K VARCHAR(5) NULL UNIQUE); INSERT INTO TAG VALUES (NULL)"));
    // The second NULL is a duplicate of the first, and the number is 2627 because UNIQUE in the
    // table definition is a constraint, unlike the index on CITY.
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO TAG VALUES (NULL)")).NativeError, 2627);
    // STREET's ID 1 is still free because the earlier inserts into it failed. This row now refers
    // to city 1, which makes the DELETE below break the key from the parent's side.
    Conn.Execute(QStringLiteral("INSERT INTO STREET (ID, CITY_ID) VALUES (1, 1)"));
    EXPECT_EQ(ErrorOf(QStringLiteral("DELETE FROM CITY")).NativeError, 547);   // dependent rows
    // The failed statements left the connection usable and the data unchanged.
    EXPECT_EQ(Conn.Errors().value(0).NativeError, 547);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY")).toInt(), 1);
}

// A foreign-key conflict names the key, and the table and column on the side
// that was broken, as SQL Server's message 547 does: the parent's for a row
// that refers to nothing, the child's for a parent that is still referred to.
TEST_F(StandinSemantics, ForeignKeyConflictsNameTheirKey)
{
    // City 1 is held only by STREET and city 2 only by HOUSE, so a change to either parent row can
    // break just one key and the expected name is unambiguous. FK_HOUSE_REGION names no parent
    // column and so refers to REGION's primary key, CODE.
    Conn.Execute(QStringLiteral(
        "CREATE TABLE REGION (CODE VARCHAR(5) NOT NULL PRIMARY KEY);"
        "CREATE TABLE HOUSE (ID INT NOT NULL PRIMARY KEY, CITY_ID INT NOT NULL, REGION_CODE VARCHAR(5) NULL,"
        " CONSTRAINT FK_HOUSE_CITY FOREIGN KEY (CITY_ID) REFERENCES CITY (ID),"
        " CONSTRAINT FK_HOUSE_REGION FOREIGN KEY (REGION_CODE) REFERENCES REGION);"
        "INSERT INTO CITY (ID) VALUES (1); INSERT INTO CITY (ID) VALUES (2); INSERT INTO REGION VALUES ('A');"
        "INSERT INTO STREET (ID, CITY_ID) VALUES (1, 1); INSERT INTO HOUSE VALUES (1, 2, 'A')"));
    // The places are statement, constraint, table and column. For a broken child row, the table
    // and column are the parent's: STREET's insert of 99 must name CITY and ID.
    const QString key = QStringLiteral("The %1 statement conflicted with the FOREIGN KEY constraint \"%2\". The conflict occurred in "
                                       "database \"TESTCO\", table \"dbo.%3\", column '%4'.");
    // Same places, but for a parent still referred to: the wording changes to REFERENCE, and table
    // and column are now the child's, as STREET and CITY_ID when city 1 is deleted.
    const QString reference = QStringLiteral("The %1 statement conflicted with the REFERENCE constraint \"%2\". The conflict occurred "
                                             "in database \"TESTCO\", table \"dbo.%3\", column '%4'.");
    const struct {
        const char* Sql;
        QString Message;
    } cases[] = {
        {"INSERT INTO STREET (ID, CITY_ID) VALUES (2, 99)", key.arg(u"INSERT", u"FK__STREET__CITY_ID", u"CITY", u"ID")},
        // The first of the table's two keys holds; the second, to a primary key named by no column, is broken.
        {"INSERT INTO HOUSE VALUES (2, 1, 'Z')", key.arg(u"INSERT", u"FK_HOUSE_REGION", u"REGION", u"CODE")},
        {"UPDATE HOUSE SET REGION_CODE = 'Z'", key.arg(u"UPDATE", u"FK_HOUSE_REGION", u"REGION", u"CODE")},
        {"DELETE FROM CITY WHERE ID = 1", reference.arg(u"DELETE", u"FK__STREET__CITY_ID", u"STREET", u"CITY_ID")},
        {"DELETE FROM REGION", reference.arg(u"DELETE", u"FK_HOUSE_REGION", u"HOUSE", u"REGION_CODE")},
        {"UPDATE CITY SET ID = 7 WHERE ID = 2", reference.arg(u"UPDATE", u"FK_HOUSE_CITY", u"HOUSE", u"CITY_ID")},
    };
    // Inside a transaction: finding the key leaves the caller's transaction and its rows as they were.
    Conn.Execute(QStringLiteral("BEGIN TRANSACTION; INSERT INTO REGION VALUES ('B')"));
    // All six statements fail inside the one open transaction, so whatever is done to find the
    // key's name must not commit it or roll it back.
    for (const auto& c : cases) {
        const TDBError e = ErrorOf(QString::fromLatin1(c.Sql));
        EXPECT_EQ(e.NativeError, 547) << c.Sql;
        EXPECT_EQ(e.SQLState, QStringLiteral("23000")) << c.Sql;
        // Comparing as std::string lets a mismatch print both messages as readable text.
        EXPECT_EQ(e.Description.toStdString(), c.Message.toStdString());
    }
    // Still one open transaction after six errors; a COMMIT without it would fail.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@TRANCOUNT")).toInt(), 1);
    Conn.Execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, CITY_ID, REGION_CODE FROM HOUSE")), QStringList{"1|2|A"});
    // 'B' was inserted before the failures and is kept by the COMMIT. The refused DELETE covered
    // both regions, so finding both shows that it was undone as a whole.
    EXPECT_EQ(Rows(QStringLiteral("SELECT CODE FROM REGION ORDER BY CODE")), (QStringList{"A", "B"}));
    // City 2 has not become 7, and city 1 is still there.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM CITY ORDER BY ID")), (QStringList{"1", "2"}));
}

// Messages name the key, constraint, table and column that failed whatever
// their names and definitions hold: a dot, a quote or a parenthesis in a
// table's name, a CHECK whose text reads like another constraint.
TEST_F(StandinSemantics, ConstraintMessagesNameTheirObjectWhateverItsName)
{
    // The generated names carry the odd characters along, as in UQ_A.B_C and FK__T(1)__P. CK_NOTE
    // compares with a text that itself looks like a constraint definition, so a search of the
    // table's SQL for the word CONSTRAINT could find FAKE. LOT2 writes its named constraints
    // directly on the columns.
    Conn.Execute(QStringLiteral(
        "CREATE TABLE [A.B] (ID INT NOT NULL PRIMARY KEY, C VARCHAR(5) NULL UNIQUE, D INT NOT NULL);"
        "CREATE TABLE [O'Brien] (ID INT NOT NULL PRIMARY KEY, C VARCHAR(5) NULL);"
        "CREATE UNIQUE INDEX IX_OBRIEN_C ON [O'Brien] (C);"
        "CREATE TABLE [T(1)] (ID INT NOT NULL PRIMARY KEY, P INT NULL REFERENCES CITY (ID));"
        "CREATE TABLE NOTES (ID INT NOT NULL, NOTE VARCHAR(60) NULL,"
        " CONSTRAINT CK_NOTE CHECK (NOTE <> ' CONSTRAINT FAKE CHECK ('));"
        "CREATE TABLE SEEN (ID INT NOT NULL);"
        "CREATE TABLE LOT2 (ID INT NOT NULL, P INT NULL CONSTRAINT FK_LOT2_P REFERENCES CITY (ID),"
        " Q INT NULL CONSTRAINT CK_LOT2_Q CHECK (Q > 0));"
        "INSERT INTO CITY (ID) VALUES (1); INSERT INTO [A.B] VALUES (1, 'x', 1); INSERT INTO [O'Brien] VALUES (1, 'x')"));
    // The values are chosen so that one rule breaks at a time. For LOT2, 99 leaves Q NULL, which a
    // CHECK lets pass, and -1 leaves P NULL, which refers to no parent. The OUTPUT INTO case fails
    // although 'a' would satisfy CK_NOTE: having a check on the target is enough for 333.
    const struct {
        const char* Sql;
        int Native;
        QString Message;
    } cases[] = {
        {"INSERT INTO [A.B] VALUES (2, 'x', 2)", 2627,
         QStringLiteral("Violation of UNIQUE KEY constraint 'UQ_A.B_C'. Cannot insert duplicate key in object 'dbo.A.B'. The duplicate "
                        "key value is (x).")},
        {"INSERT INTO [A.B] (ID, C) VALUES (3, 'y')", 515,
         QStringLiteral("Cannot insert the value NULL into column 'D', table 'A.B'; column does not allow nulls. INSERT fails.")},
        {"INSERT INTO [O'Brien] VALUES (2, 'x')", 2601,
         QStringLiteral("Cannot insert duplicate key row in object 'dbo.O'Brien' with unique index 'IX_OBRIEN_C'. The duplicate key "
                        "value is (x).")},
        {"INSERT INTO [T(1)] VALUES (1, 99)", 547,
         QStringLiteral("The INSERT statement conflicted with the FOREIGN KEY constraint \"FK__T(1)__P\". The conflict occurred in "
                        "database \"TESTCO\", table \"dbo.CITY\", column 'ID'.")},
        // A column's own constraints keep the names their CONSTRAINT gave.
        {"INSERT INTO LOT2 (ID, P) VALUES (1, 99)", 547,
         QStringLiteral("The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_LOT2_P\". The conflict occurred in "
                        "database \"TESTCO\", table \"dbo.CITY\", column 'ID'.")},
        {"INSERT INTO LOT2 (ID, Q) VALUES (1, -1)", 547,
         QStringLiteral("The INSERT statement conflicted with the CHECK constraint \"CK_LOT2_Q\".")},
        {"INSERT INTO SEEN (ID) OUTPUT inserted.ID, 'a' INTO NOTES VALUES (1)", 333,
         QStringLiteral("The target table 'NOTES' of the OUTPUT INTO clause cannot have any enabled check constraints or any enabled "
                        "rules. Found check constraint or rule 'CK_NOTE'.")},
    };
    for (const auto& c : cases) {
        const TDBError e = ErrorOf(QString::fromLatin1(c.Sql));
        EXPECT_EQ(e.NativeError, c.Native) << c.Sql;
        EXPECT_EQ(e.Description.toStdString(), c.Message.toStdString()) << c.Sql;
    }
}

// A file made before the names of FOREIGN KEY and CHECK constraints were kept
// beside the tables: opened, it names them as a new file does, in the company
// file and the common one, and a table whose names are already kept keeps
// them once.
TEST_F(StandinSemantics, OlderFilesNameTheirForeignKeysAndChecks)
{
    // The keys and checks cover the different ways to write them: on the column, at table level,
    // and with a text that imitates a constraint. KOVARA..RATES puts one check into the second
    // database file, so both files have names to restore.
    Conn.Execute(QStringLiteral(
        "CREATE TABLE SHOP (ID INT NOT NULL PRIMARY KEY, CITY_ID INT NULL CONSTRAINT FK_SHOP_CITY REFERENCES CITY (ID), "
        "HOME_ID INT NULL, CONSTRAINT FK_SHOP_HOME FOREIGN KEY (HOME_ID) REFERENCES CITY (ID));"
        "CREATE TABLE LOT (ID INT NOT NULL, QTY INT NULL, CONSTRAINT CK_LOT_QTY CHECK (QTY > 0 OR QTY = ' CONSTRAINT X CHECK ('));"
        "CREATE TABLE KOVARA..RATES (ID INT NOT NULL, R INT NULL CONSTRAINT CK_RATES_R CHECK (R <> 0));"
        "CREATE TABLE SEEN (ID INT NOT NULL)"));
    // The connection gives up the files before SQLite opens them directly below.
    Conn.Close();
    for (const char* file : {"/TESTCO.sqlite", "/KOVARA.sqlite"}) {
        sqlite3* db = nullptr;
        // sqlite3_open takes its path as UTF-8, hence the conversion.
        ASSERT_EQ(sqlite3_open((DataDir() + QLatin1String(file)).toUtf8().constData(), &db), SQLITE_OK);
        // Removing the kept names and setting user_version back to 2 puts the file into the older
        // state. STREET's entry stays, as the example of a table whose names are already kept.
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM KVX_META WHERE KIND IN ('FOREIGN KEY', 'CHECK') AND OBJECT <> 'STREET'; "
                                   "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // The direct handle is closed before Conn opens the same file again.
        sqlite3_close(db);
    }
    // From here on the names must be known again, since the expected messages below contain them.
    Conn.Open();
    const QString conflict = QStringLiteral("The INSERT statement conflicted with the FOREIGN KEY constraint \"%1\". The conflict "
                                            "occurred in database \"TESTCO\", table \"dbo.CITY\", column 'ID'.");
    // The table appears as the statement wrote it, so the one in the other database is expected as
    // KOVARA..RATES and not as RATES alone.
    const QString refused = QStringLiteral("The target table '%1' of the OUTPUT INTO clause cannot have any enabled check constraints "
                                           "or any enabled rules. Found check constraint or rule '%2'.");
    // ID 1 can be used twice for SHOP because the first insert fails. The two SHOP cases fill one
    // foreign key column each and leave the other NULL, so each key is reported on its own.
    const struct {
        const char* Sql;
        int Native;
        QString Message;
    } cases[] = {
        {"INSERT INTO SHOP (ID, CITY_ID) VALUES (1, 99)", 547, conflict.arg(QStringLiteral("FK_SHOP_CITY"))},
        {"INSERT INTO SHOP (ID, HOME_ID) VALUES (1, 99)", 547, conflict.arg(QStringLiteral("FK_SHOP_HOME"))},
        {"INSERT INTO STREET VALUES (1, 99)", 547, conflict.arg(QStringLiteral("FK__STREET__CITY_ID"))},
        {"INSERT INTO SEEN (ID) OUTPUT inserted.ID, 1 INTO LOT VALUES (1)", 333,
         refused.arg(QStringLiteral("LOT"), QStringLiteral("CK_LOT_QTY"))},
        {"INSERT INTO SEEN (ID) OUTPUT inserted.ID, 1 INTO KOVARA..RATES VALUES (1)", 333,
         refused.arg(QStringLiteral("KOVARA..RATES"), QStringLiteral("CK_RATES_R"))},
    };
    for (const auto& c : cases) {
        const TDBError e = ErrorOf(QString::fromLatin1(c.Sql));
        EXPECT_EQ(e.NativeError, c.Native) << c.Sql;
        EXPECT_EQ(e.Description.toStdString(), c.Message.toStdString()) << c.Sql;
    }
}

TEST_F(StandinSemantics, DateTimesAreStoredCanonicallyAndCompareAsDates)
{
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, SEEN) VALUES (1, '01/15/2020')"));        // DateToDBText
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, SEEN) VALUES (2, '12/31/2019 10:20')"));  // DateToSQLText
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, SEEN) VALUES (3, '')"));                  // the empty date
    // The current time cannot be predicted, so this row is left out of the exact listing and only
    // counted.
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, SEEN) VALUES (4, GETDATE())"));
    // Three spellings come back in one form. The order is by date: as the texts were written,
    // '01/15/2020' would sort before '12/31/2019', and the empty text has become 1900-01-01.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, SEEN FROM CITY WHERE ID < 4 ORDER BY SEEN")).join(u';'),
              QStringLiteral("3|1900-01-01T00:00:00.000;2|2019-12-31T10:20:00.000;1|2020-01-15T00:00:00.000"));
    // Rows 1, 2 and 4 match; row 2 is later by a single minute, 10:20 against 10:19.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY WHERE SEEN > '12/31/2019 10:19'")).toInt(), 3);
    // An ISO text must find the row that was written as '01/15/2020', so the literal is compared
    // as a date and not by its characters.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY WHERE SEEN = '2020-01-15'")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY WHERE SEEN BETWEEN '01/01/2020' AND '01/31/2020'")).toInt(), 1);
    // A typed parameter takes another way in than a quoted text. The value has a leap day and 123
    // milliseconds, which the 1/300 second steps of SQL Server's datetime can hold, so it must
    // come back unchanged.
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(QStringLiteral("UPDATE CITY SET SEEN = :D WHERE ID = 1"));
    cmd.Parameters().AddParameter(QStringLiteral("D"), ftDateTime, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123)));
    cmd.ExecuteNoRecords();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SEEN FROM CITY WHERE ID = 1")).toDateTime(),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123)));
    // Read month first, this asks for month 31.
    const TDBError e = ErrorOf(QStringLiteral("UPDATE CITY SET SEEN = '31/12/2019' WHERE ID = 1"));
    EXPECT_EQ(e.SQLState, QStringLiteral("22007"));
    EXPECT_EQ(e.NativeError, 242);   // out of range under mdy, not unreadable
    // The setting stays with the connection, so the very text just refused is accepted by the next
    // statement.
    Conn.Execute(QStringLiteral("SET DATEFORMAT dmy"));
    Conn.Execute(QStringLiteral("UPDATE CITY SET SEEN = '31/12/2019' WHERE ID = 1"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SEEN FROM CITY WHERE ID = 1")).toDateTime().date(), QDate(2019, 12, 31));
}

TEST_F(StandinSemantics, TextsConvertToDecimalOnlyAsPlainNumbers)
{
    // A sign, digits and one point, blanks around; anything else is 8114,
    // too many digits before the point 8115.
    const struct {
        const char* Text;
        const char* Value;   // nullptr: the error below
        int Error;
    } cases[] = {
        {"+1.5", "1.50", 0},         {"-.5", "-0.50", 0},      {"1.", "1.00", 0},
        {"00012.3400", "12.34", 0},  {" 7.25 ", "7.25", 0},    {"-0", "0.00", 0},
        {"999.994", "999.99", 0},    {"1.2.3", nullptr, 8114}, {".", nullptr, 8114},
        {"", nullptr, 8114},         {"1e5", nullptr, 8114},   {"12a", nullptr, 8114},
        {"١٢", nullptr, 8114},       {"1234.5", nullptr, 8115},
    };
    for (const auto& c : cases) {
        // The outer CAST turns the number back into text so that its two decimals show, as 1.50
        // for '+1.5'. The inputs are UTF-8 in the source and need the N prefix to arrive whole.
        const QString sql = QStringLiteral("SELECT CAST(CAST(N'%1' AS DECIMAL(5,2)) AS VARCHAR(20))").arg(QString::fromUtf8(c.Text));
        if (c.Value)
            EXPECT_EQ(Rows(sql), QStringList{QLatin1String(c.Value)}) << c.Text;
        else
            EXPECT_EQ(ErrorOf(sql).NativeError, c.Error) << c.Text;
    }
}

TEST_F(StandinSemantics, VeryLongChainsAnswerAndVeryDeepNestingIsRefused)
{
    // Chains as long as a generated statement makes them: compiled in a
    // loop, written flat for SQLite.
    QStringList ones(20000, QStringLiteral("1"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ") + ones.join(u'+')).toInt(), 20000);
    // The chain built below runs from ID = 0 to ID = 1999. City 1999 matches only its last term
    // and 4000 matches none, so a count of 1 proves that the chain was evaluated to its end.
    Conn.Execute(QStringLiteral("INSERT INTO CITY (ID, NAME) VALUES (1999, 'a'), (4000, 'b')"));
    QStringList terms;
    for (int i = 0; i < 2000; ++i)
        terms << QStringLiteral("ID = %1").arg(i);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY WHERE ") + terms.join(QStringLiteral(" OR "))).toInt(), 1);
    // Nesting past the limit is SQL Server's 191, and the connection goes on.
    for (const QString& deep : {QString(20000, u'(') + u'1' + QString(20000, u')'),
                                QStringLiteral("- ").repeated(20000) + u'1',
                                QStringLiteral("NOT ").repeated(20000) + QStringLiteral("1 = 1")}) {
        // NOT yields a condition, not a value, so that text goes behind a WHERE; the brackets and
        // minus signs can be selected directly.
        const QString sql = QStringLiteral("SELECT ") + (deep.startsWith(u'N') ? QStringLiteral("1 WHERE ") + deep : deep);
        EXPECT_EQ(ErrorOf(sql).NativeError, 191) << sql.left(40).toStdString();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CITY")).toInt(), 2);
}

TEST_F(StandinSemantics, EveryKindOfNestingIsRefusedBeforeTheStackRunsOut)
{
    // Each shape nests n times; deep enough to have run out of stack when a
    // step of the parser or compiler went down without counting the level.
    const auto nest = [](int n, const char* open, const char* inner, const char* close) {
        // For example, n = 2 with "(", "SELECT 1" and ")" gives ((SELECT 1)). An empty close makes
        // a chain that only grows to the right, as for IF and COLLATE.
        return QString::fromUtf8(open).repeated(n) + QString::fromUtf8(inner) + QString::fromUtf8(close).repeated(n);
    };
    // Some texts would be wrong for other reasons too, such as the alias b repeated in the join
    // chains. Expecting 191 means that the depth is reported ahead of those.
    const struct {
        const char* What;
        QString Sql;
    } deep[] = {
        {"bracketed query", nest(20000, "(", "SELECT 1", ")")},
        {"bracketed query in a value", QStringLiteral("SELECT ") + nest(20000, "(", "SELECT 1", ")")},
        {"bracketed set operation", QStringLiteral("SELECT 1 UNION ") + nest(20000, "(SELECT 1 UNION ", "SELECT 2", ")")},
        {"subquery", QStringLiteral("SELECT 1 WHERE ") + nest(20000, "EXISTS (SELECT 1 WHERE ", "1 = 1", ")")},
        {"derived table", QStringLiteral("SELECT * FROM ") + nest(20000, "(SELECT * FROM ", "CITY", ") AS d")},
        {"bracketed table", QStringLiteral("SELECT * FROM ") + nest(20000, "(", "CITY", ")")},
        {"CASE", QStringLiteral("SELECT ") + nest(20000, "CASE WHEN 1 = 1 THEN ", "1", " END")},
        {"function call", QStringLiteral("SELECT ") + nest(20000, "ABS(", "1", ")")},
        {"CAST", QStringLiteral("SELECT ") + nest(20000, "CAST(", "1", " AS INT)")},
        {"unary minus", QStringLiteral("SELECT ") + nest(20000, "-(", "1", ")")},
        {"IF", nest(20000, "IF 1 = 1 ", "SELECT 1", "")},
        {"BEGIN ... END", nest(20000, "BEGIN ", "SELECT 1", " END")},
        {"join chain", QStringLiteral("SELECT 1 FROM CITY a0") + nest(20000, " JOIN CITY b ON 1 = 1", "", "")},
        {"right-nested joins", QStringLiteral("SELECT 1 FROM CITY a") + nest(20000, " JOIN CITY b", "", " ON 1 = 1")},
        {"COLLATE chain", QStringLiteral("SELECT NAME") + nest(20000, " COLLATE Turkish_CI_AS", "", "") +
                              QStringLiteral(" FROM CITY")},
    };
    for (const auto& c : deep)
        EXPECT_EQ(ErrorOf(c.Sql).NativeError, 191) << c.What;
    // Moderate depths of the same shapes still answer.
    EXPECT_EQ(Scalar(nest(40, "(", "SELECT 7", ")")).toInt(), 7);
    // CITY has no rows in this test, so 0 is the right count and not a sign of failure.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + nest(40, "(", "CITY", ")")).toInt(), 0);
    QString joins = QStringLiteral("SELECT COUNT(*) FROM CITY a0");
    // Every join gets its own alias, a1 to a30, and arg fills both places of %1 in one call.
    for (int i = 1; i <= 30; ++i)
        joins += QStringLiteral(" JOIN CITY a%1 ON a%1.ID = a0.ID").arg(i);
    EXPECT_EQ(Scalar(joins).toInt(), 0);
    // A generated chain of set operators is as long as its terms, not nested.
    QStringList terms(3000, QStringLiteral("SELECT 1 AS v"));
    // UNION ALL keeps all 3000 equal rows, so the sum equals the number of terms; a plain UNION
    // would merge them and give 1.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SUM(v) FROM (") + terms.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") AS u"))
                  .toInt(),
              3000);
}
