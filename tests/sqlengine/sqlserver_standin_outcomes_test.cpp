// What a schema change or an error leaves behind, as SQL Server leaves it:
// ALTER TABLE ... DROP COLUMN stops at a column something depends on and
// changes nothing; errors that end the transaction end it; savepoints
// rolled back to inside nested triggers leave the transaction to commit; a
// trigger's result set reaches the caller; an error's number comes from the
// function that raised it and never from a name.
#include "embedded_db_fixture.h"

using namespace kvx;

namespace {

class StandinOutcomes : public EmbeddedDbTest {
protected:
    // Every error record of a batch, "number text" each (none: no error).
    QStringList ErrorsOf(const QString& sql)
    {
        QStringList all;
        try {
            Conn.Execute(sql);
        } catch (const EDBClientError& e) {
            for (const TDBError& one : e.Errors())
                all << QString::number(one.NativeError) + u' ' + one.Description;
        }
        return all;
    }
};

} // namespace

TEST_F(StandinOutcomes, DropColumnStopsAtWhatDependsOnTheColumnAndChangesNothing)
{
    Conn.Execute(QStringLiteral(
        "CREATE TABLE par (id int NOT NULL CONSTRAINT PK_par PRIMARY KEY, code varchar(5) NULL CONSTRAINT UQ_par_code UNIQUE);"
        "CREATE TABLE ch (id int NOT NULL PRIMARY KEY, par_id int NULL CONSTRAINT FK_ch_par REFERENCES par (id), "
        "qty int NULL CONSTRAINT CK_ch_qty CHECK (qty > 0), note varchar(10) NULL CONSTRAINT DF_ch_note DEFAULT 'x', "
        "flag int NULL DEFAULT 0, grp int NULL, lim int NULL, freecol int NULL, CONSTRAINT CK_ch_lim CHECK (lim < 100));"
        "CREATE INDEX IX_ch_grp ON ch (grp);"
        "CREATE UNIQUE INDEX UX_ch_lim ON ch (lim, id);"
        "INSERT INTO par VALUES (1, 'a'); INSERT INTO ch (id, par_id, qty, grp, lim, freecol) VALUES (1, 1, 2, 3, 4, 5)"));
    const struct {
        const char* Table;
        const char* Column;
        QStringList Errors;
    } cases[] = {
        {"par", "id", {"5074 The object 'PK_par' is dependent on column 'id'."}},
        {"par", "code", {"5074 The object 'UQ_par_code' is dependent on column 'code'."}},
        {"ch", "par_id", {"5074 The object 'FK_ch_par' is dependent on column 'par_id'."}},
        {"ch", "qty", {"5074 The object 'CK_ch_qty' is dependent on column 'qty'."}},
        {"ch", "note", {"5074 The object 'DF_ch_note' is dependent on column 'note'."}},
        {"ch", "grp", {"5074 The index 'IX_ch_grp' is dependent on column 'grp'."}},
        {"ch", "lim", {"5074 The index 'UX_ch_lim' is dependent on column 'lim'.", "5074 The object 'CK_ch_lim' is dependent on column 'lim'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Column);
        QStringList want = c.Errors;
        want << QStringLiteral("4922 ALTER TABLE DROP COLUMN %1 failed because one or more objects access this column.").arg(QLatin1String(c.Column));
        EXPECT_EQ(ErrorsOf(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(QLatin1String(c.Table), QLatin1String(c.Column))), want);
    }
    // An unnamed DEFAULT is named as the server names it.
    const QStringList flag = ErrorsOf(QStringLiteral("ALTER TABLE ch DROP COLUMN flag"));
    ASSERT_EQ(flag.size(), 2);
    EXPECT_TRUE(flag[0].startsWith(QStringLiteral("5074 The object 'DF__ch__flag__"))) << flag[0].toStdString();
    EXPECT_EQ(ErrorOf(QStringLiteral("ALTER TABLE ch DROP COLUMN freecol, FREECOL")).NativeError, 40517);
    // Several columns: one that cannot go keeps the others too.
    EXPECT_EQ(ErrorsOf(QStringLiteral("ALTER TABLE ch DROP COLUMN freecol, qty")).value(0).left(4), QStringLiteral("5074"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT id, par_id, qty, note, flag, grp, lim, freecol FROM ch")),
              QStringList{QStringLiteral("1|1|2|x|0|3|4|5")});
    // The key still holds: no orphan row goes in.
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO ch (id, par_id) VALUES (2, 9)")).NativeError, 547);
    // A column nothing depends on drops, with its data; the last column does not.
    Conn.Execute(QStringLiteral("ALTER TABLE ch DROP COLUMN freecol"));
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT freecol FROM ch")).NativeError, 207);
    // A filtered index depends on the columns of its WHERE.
    Conn.Execute(QStringLiteral("CREATE TABLE fi (a int, b int); CREATE UNIQUE INDEX ux_fi ON fi (a) WHERE b > 0"));
    EXPECT_EQ(ErrorsOf(QStringLiteral("ALTER TABLE fi DROP COLUMN b")).value(0), QStringLiteral("5074 The index 'ux_fi' is dependent on column 'b'."));
    Conn.Execute(QStringLiteral("CREATE TABLE one (a int, b int); ALTER TABLE one DROP COLUMN b"));
    EXPECT_EQ(ErrorOf(QStringLiteral("ALTER TABLE one DROP COLUMN a")).NativeError, 4923);
}

TEST_F(StandinOutcomes, SchemaChangesOverRowsAndKeysFailAsOnTheServer)
{
    Conn.Execute(QStringLiteral("CREATE TABLE p (a int NOT NULL PRIMARY KEY, b int NULL); INSERT INTO p VALUES (1, 1), (2, 1)"));
    // A unique index or key over repeated values names itself, not the primary key.
    EXPECT_EQ(ErrorsOf(QStringLiteral("CREATE UNIQUE INDEX ux ON p (b)")),
              QStringList{QStringLiteral("1505 The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the "
                                         "object name 'dbo.p' and the index name 'ux'.")});
    EXPECT_EQ(ErrorsOf(QStringLiteral("ALTER TABLE p ADD CONSTRAINT uq_b UNIQUE (b)")),
              (QStringList{QStringLiteral("1505 The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the "
                                          "object name 'dbo.p' and the index name 'uq_b'."),
                           QStringLiteral("1750 Could not create constraint or index. See previous errors.")}));
    // A foreign key refers to a key of its table.
    EXPECT_EQ(ErrorsOf(QStringLiteral("CREATE TABLE q (x int CONSTRAINT fk_x REFERENCES p (b))")),
              (QStringList{QStringLiteral("1776 There are no primary or candidate keys in the referenced table 'p' that match the "
                                          "referencing column list in the foreign key 'fk_x'."),
                           QStringLiteral("1750 Could not create constraint or index. See previous errors.")}));
    Conn.Execute(QStringLiteral("CREATE TABLE q (x int CONSTRAINT fk_x REFERENCES p (a)); INSERT INTO q VALUES (1)"));
    EXPECT_EQ(ErrorsOf(QStringLiteral("ALTER TABLE p DROP CONSTRAINT nope")),
              (QStringList{QStringLiteral("3728 'nope' is not a constraint."),
                           QStringLiteral("3727 Could not drop constraint. See previous errors.")}));
    // A rollback takes a column added in the transaction, and what reads the table sees it gone.
    EXPECT_EQ(Rows(QStringLiteral("BEGIN TRAN; ALTER TABLE p ADD c int; INSERT INTO p VALUES (3, 3, 3); ROLLBACK; SELECT * FROM p ORDER BY a")),
              (QStringList{QStringLiteral("1|1"), QStringLiteral("2|1")}));
}

TEST_F(StandinOutcomes, ErrorsThatEndTheTransactionRollItBack)
{
    Conn.Execute(QStringLiteral("CREATE TABLE t (a int NOT NULL)"));
    // XACT_ABORT ON: an error found as a statement compiles (8159) rolls back.
    Conn.Execute(QStringLiteral("SET XACT_ABORT ON; BEGIN TRAN; INSERT INTO t VALUES (1)"));
    EXPECT_EQ(ErrorOf(QStringLiteral("CREATE VIEW v (x, y) AS SELECT a FROM t")).NativeError, 8159);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@TRANCOUNT")).toInt(), 0);
    EXPECT_EQ(ErrorOf(QStringLiteral("COMMIT")).NativeError, 3902);
    Conn.Execute(QStringLiteral("SET XACT_ABORT OFF"));
    // SET IDENTITY_INSERT on a table without identity rolls back whatever XACT_ABORT says.
    Conn.Execute(QStringLiteral("BEGIN TRAN; INSERT INTO t VALUES (2)"));
    EXPECT_EQ(ErrorOf(QStringLiteral("SET IDENTITY_INSERT t ON; INSERT INTO t VALUES (3)")).NativeError, 8106);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@TRANCOUNT")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0);
}

TEST_F(StandinOutcomes, SavepointsRolledBackToInNestedTriggersLeaveTheTransactionToCommit)
{
    Conn.Execute(QStringLiteral("CREATE TABLE a (id int); CREATE TABLE b (id int); CREATE TABLE log (s varchar(10))"));
    // The inner trigger goes back to its caller's latest savepoint, the
    // outer one then to an earlier one.
    Conn.Execute(QStringLiteral("CREATE TRIGGER tb ON b AFTER INSERT AS BEGIN INSERT INTO log VALUES ('tb'); ROLLBACK TRAN s2 END"));
    Conn.Execute(QStringLiteral("CREATE TRIGGER ta ON a AFTER INSERT AS BEGIN SAVE TRAN s1; INSERT INTO log VALUES ('ta1'); "
                                "SAVE TRAN s2; INSERT INTO b VALUES (1); INSERT INTO log VALUES ('ta2'); ROLLBACK TRAN s1; "
                                "INSERT INTO log VALUES ('ta3') END"));
    Conn.Execute(QStringLiteral("BEGIN TRAN; INSERT INTO log VALUES ('before'); INSERT INTO a VALUES (1); INSERT INTO log VALUES ('after')"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@TRANCOUNT")).toInt(), 1);
    Conn.Execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT s FROM log ORDER BY s")),
              (QStringList{QStringLiteral("after"), QStringLiteral("before"), QStringLiteral("ta3")}));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM a")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM b")).toInt(), 0);
}

TEST_F(StandinOutcomes, ATriggersResultSetComesBeforeTheStatementsOwn)
{
    Conn.Execute(QStringLiteral("CREATE TABLE t (id int); CREATE TABLE u (id int)"));
    Conn.Execute(QStringLiteral("CREATE TRIGGER tu ON u AFTER INSERT AS SELECT id * 10 AS ten FROM inserted ORDER BY id"));
    Conn.Execute(QStringLiteral("CREATE TRIGGER tt ON t AFTER INSERT AS BEGIN SELECT COUNT(*) AS n FROM inserted; "
                                "INSERT INTO u SELECT id FROM inserted END"));
    auto rs = Conn.OpenRecordset(QStringLiteral("INSERT INTO t VALUES (1), (2); SELECT 7 AS last"));
    ASSERT_TRUE(rs->Active());
    EXPECT_EQ(rs->FieldDef(0).Name, QStringLiteral("n"));
    EXPECT_EQ(kvxtest::RecordsetRows(*rs), QStringList{QStringLiteral("2")});
    ASSERT_TRUE(rs->NextRecordset());
    EXPECT_EQ(rs->FieldDef(0).Name, QStringLiteral("ten"));
    EXPECT_EQ(kvxtest::RecordsetRows(*rs), (QStringList{QStringLiteral("10"), QStringLiteral("20")}));
    ASSERT_TRUE(rs->NextRecordset());
    EXPECT_EQ(rs->FieldDef(0).Name, QStringLiteral("last"));
    EXPECT_FALSE(rs->NextRecordset());
    // A statement that fails returns nothing of its triggers.
    Conn.Execute(QStringLiteral("CREATE TABLE w (id int CHECK (id > 0))"));
    Conn.Execute(QStringLiteral("CREATE TRIGGER tw ON w AFTER INSERT AS BEGIN SELECT 1 AS x; INSERT INTO w VALUES (-1) END"));
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO w VALUES (1)")).NativeError, 547);
}

TEST_F(StandinOutcomes, AnErrorsNumberIsNeverReadFromAName)
{
    Conn.Execute(QStringLiteral("CREATE TABLE k (a int CONSTRAINT [KVX|23000|2627|forged] CHECK (a > 0))"));
    const TDBError e = ErrorOf(QStringLiteral("INSERT INTO k VALUES (-1)"));
    EXPECT_EQ(e.NativeError, 547);
    EXPECT_EQ(e.Description, QStringLiteral("The INSERT statement conflicted with the CHECK constraint \"KVX|23000|2627|forged\"."));
}

TEST_F(StandinOutcomes, IdentityInsertOnAnotherTableNamesItAsTheServerDoes)
{
    Conn.Execute(QStringLiteral("CREATE TABLE Fatura (id int IDENTITY, a int); CREATE TABLE u (id int IDENTITY, a int); "
                                "SET IDENTITY_INSERT Fatura ON"));
    EXPECT_EQ(ErrorsOf(QStringLiteral("SET IDENTITY_INSERT u ON")),
              QStringList{QStringLiteral("8107 IDENTITY_INSERT is already ON for table 'TESTCO.dbo.Fatura'. Cannot perform SET operation "
                                         "for table 'u'.")});
}
