// The query object on the embedded company database: open, position, edit,
// execute, and the internal log row.
#include "xquery_test_env.h"

#include "core/kovara_warning.h"
#include "core/sql_session_values.h"
#include "database/db_texts.h"
#include "database/internal_log.h"

#include <QObject>

using namespace kvx;

namespace {

class XQuery : public test::XQueryTestBase {
protected:
    void SetUp() override
    {
        Exec(QStringLiteral("CREATE TABLE PARTY (ID INT NOT NULL PRIMARY KEY, TITLE VARCHAR(100) NULL, "
                            "AMOUNT FLOAT NULL, REGDATE DATETIME NULL, NOTE VARCHAR(1000) NULL)"));
    }
    // What a test installs goes whatever the test's outcome.
    void TearDown() override
    {
        ResetDBTextProvider();
        ResetSqlSessionValues();
        test::XQueryTestBase::TearDown();
    }
    void Fill()
    {
        Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE, AMOUNT, REGDATE) VALUES (1, 'Bir', 1.5, '2024-03-01')"));
        Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE, AMOUNT, REGDATE) VALUES (2, 'İki', 2.5, '2024-03-02')"));
        Exec(QStringLiteral("INSERT INTO PARTY (ID) VALUES (3)"));
    }
    QString Id(TXQuery& q) { return q.FieldByName(QStringLiteral("ID"))->AsString(); }
};

TEST_F(XQuery, RecSQLReadsNullsAsEmptyValuesAndTellsWhetherRowsCame)
{
    Fill();
    TXQuery q;
    EXPECT_FALSE(q.RecSQL(QStringLiteral("SELECT * FROM PARTY WHERE ID = 99")));
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.RecSQL(QStringLiteral("select id, title, amount, regdate, note from party where id = 3")));
    EXPECT_EQ(q.FieldCount(), 5);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QString());
    EXPECT_EQ(q.FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), 0.0);
    EXPECT_TRUE(q.IsNull(q.FieldByName(QStringLiteral("REGDATE"))));
    EXPECT_TRUE(q.IsNull(q.FieldByName(QStringLiteral("TITLE"))));
    EXPECT_FALSE(q.IsNull(q.FieldByName(QStringLiteral("AMOUNT"))));
    EXPECT_EQ(q.FieldByName(QStringLiteral("NOTE"))->DataType(), ftBlob);   // text longer than 255
    // The same text again is read again.
    Exec(QStringLiteral("UPDATE PARTY SET TITLE = 'Üç' WHERE ID = 3"));
    EXPECT_TRUE(q.RecSQL(QStringLiteral("select id, title, amount, regdate, note from party where id = 3")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QStringLiteral("Üç"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("REGDATE"))->AsFloat(), TDateTime::NoDate);
}

TEST_F(XQuery, FieldByNameUpperCasesOnSqlServerOnly)
{
    Fill();
    TXQuery q;
    q.RecSQL(QStringLiteral("SELECT Id, Title, COUNT(*) FROM PARTY GROUP BY Id, Title"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("title"))->FieldName(), QStringLiteral("TITLE"));
    EXPECT_EQ(q.FindField(QStringLiteral("title")), nullptr);   // the base lookup keeps the case
    EXPECT_THROW(q.FieldByName(QStringLiteral("MISSING")), EKvxDataBaseError);
    // An unnamed column has no name on the server and is called by its place.
    EXPECT_EQ(q.Field(2)->FieldName(), QStringLiteral("COLUMN3"));
}

TEST_F(XQuery, AFieldIsFoundInCapitalsAndReadAsTheQueryNamesIt)
{
    Fill();
    TXQuery q;
    q.RecSQL(QStringLiteral("SELECT Id, TITLE AS [Ünvan], AMOUNT AS [Bölge İçi Tutar], COUNT(*) FROM PARTY "
                            "GROUP BY Id, TITLE, AMOUNT"));
    const struct {
        int Index;
        QString Name;      // what fields are looked up by
        QString Label;     // what a user reads
        QString Asked;     // a name a caller writes
    } cases[] = {
        {0, QStringLiteral("ID"), QStringLiteral("Id"), QStringLiteral("id")},
        {1, QStringLiteral("ÜNVAN"), QStringLiteral("Ünvan"), QStringLiteral("ünvan")},
        {2, QStringLiteral("BÖLGE İÇI TUTAR"), QStringLiteral("Bölge İçi Tutar"), QStringLiteral("BÖLGE İÇI TUTAR")},
        {3, QStringLiteral("COLUMN4"), QStringLiteral("COLUMN4"), QStringLiteral("column4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(q.Field(c.Index)->FieldName(), c.Name);
        EXPECT_EQ(q.Field(c.Index)->DisplayLabel(), c.Label);
        EXPECT_EQ(q.FieldByName(c.Asked), q.Field(c.Index));
        EXPECT_EQ(q.FieldByName(c.Label), q.Field(c.Index));
    }
}

TEST_F(XQuery, NavigationAtBothEnds)
{
    Fill();
    TXQuery q;
    q.RecSQL(QStringLiteral("SELECT ID FROM PARTY ORDER BY ID"));
    EXPECT_EQ(Id(q), QStringLiteral("1"));
    q.Next();
    q.Next();
    EXPECT_EQ(Id(q), QStringLiteral("3"));
    q.Next();
    EXPECT_FALSE(q.Found());
    EXPECT_TRUE(q.Eof());
    q.Prior();   // after the last row, Prior reads the last row
    EXPECT_TRUE(q.Found());
    EXPECT_EQ(Id(q), QStringLiteral("3"));
    q.Next(true);   // at the end with CheckEOF: back on the last row
    EXPECT_EQ(Id(q), QStringLiteral("3"));
    q.First();
    EXPECT_EQ(q.MoveBy(5), 2);
    EXPECT_EQ(Id(q), QStringLiteral("3"));
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.MoveBy(1), 0);
    q.Prior(true);
    q.Prior(true);
    q.Prior(true);
    EXPECT_EQ(Id(q), QStringLiteral("1"));
}

TEST_F(XQuery, EditingInsertAndCancel)
{
    Fill();
    TXQuery q(nullptr, true);
    q.SetExtraFields(QStringLiteral("memo;clc_x"));
    q.RecSQL(QStringLiteral("SELECT ID, TITLE, AMOUNT, 0 AS CLC_TOTAL FROM PARTY ORDER BY ID"));
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    q.FieldByName(QStringLiteral("TITLE"))->SetAsString(QStringLiteral("Değişti"));
    EXPECT_EQ(q.State(), TDataSetState::dsEdit);
    EXPECT_TRUE(q.AnyFieldEdited());
    EXPECT_TRUE(q.FieldEdited(1));
    // A calculated field and a read-only extra field refuse hand edits.
    q.FieldByName(QStringLiteral("CLC_TOTAL"))->SetAsInteger(7);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CLC_TOTAL"))->AsInteger(), 0);
    q.FieldByName(QStringLiteral("MEMO"))->SetAsString(QStringLiteral("x"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("MEMO"))->AsString(), QString());
    EXPECT_TRUE(q.IsExtraField(QStringLiteral("MEMO")));
    q.Cancel();
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QStringLiteral("Bir"));
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(q.AnyFieldEdited());

    q.Insert();
    EXPECT_EQ(q.State(), TDataSetState::dsInsert);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QString());
    EXPECT_FALSE(q.AnyFieldEdited());
    q.FieldByName(QStringLiteral("TITLE"))->SetAsString(QStringLiteral("Yeni"));
    EXPECT_THROW(q.FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QStringLiteral("abc")), EConvertError);
    q.FieldByName(QStringLiteral("AMOUNT"))->SetAsString(QStringLiteral("2.25"));
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), 2.25);
    EXPECT_EQ(q.State(), TDataSetState::dsInsert);
}

TEST_F(XQuery, CancelDuringInsertKeepsAnEmptyNewRow)
{
    Fill();
    TXQuery q(nullptr, true);
    q.RecSQL(QStringLiteral("SELECT ID, TITLE FROM PARTY ORDER BY ID"));
    q.Insert();
    q.FieldByName(QStringLiteral("TITLE"))->SetAsString(QStringLiteral("Yeni"));
    q.Next();   // no move while inserting
    EXPECT_EQ(q.State(), TDataSetState::dsInsert);
    q.Cancel();
    EXPECT_EQ(q.State(), TDataSetState::dsInsert);
    EXPECT_EQ(q.RecStatus(), TDataSetState::dsInsert);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QString());
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 0);
}

// Where an owned query stands after an open, by why it was opened.
TEST_F(XQuery, PositioningAfterOpen)
{
    Fill();
    struct Case {
        TOpenFor openFor;
        int setting;   // the value of the setting of that kind
        bool empty;    // open on an empty result
        TDataSetState state;
        QString id;    // current row ("" for none)
        TFetchOperation reported;   // the fetch operation the open ends by reporting
    };
    using F = TFetchOperation;
    const Case cases[] = {
        {TOpenFor::ofOpen, int(TAfterOpenOpr::aoInsert), false, TDataSetState::dsInsert, "0", F::foFirst},
        {TOpenFor::ofOpen, int(TAfterOpenOpr::aoFirst), false, TDataSetState::dsBrowse, "1", F::foFirst},
        {TOpenFor::ofOpen, int(TAfterOpenOpr::aoLast), false, TDataSetState::dsBrowse, "3", F::foLast},
        {TOpenFor::ofOpen, int(TAfterOpenOpr::aoFirst), true, TDataSetState::dsInsert, "0", F::foFirst},
        {TOpenFor::ofInsert, int(TAfterInsertOpr::aiFirst), true, TDataSetState::dsInsert, "0", F::foFirst},
        {TOpenFor::ofInsert, int(TAfterInsertOpr::aiLast), false, TDataSetState::dsBrowse, "3", F::foLast},
        {TOpenFor::ofInsert, int(TAfterInsertOpr::aiNone), false, TDataSetState::dsBrowse, "", F::foFirst},
        {TOpenFor::ofUpdate, int(TAfterUpdateOpr::auNext), false, TDataSetState::dsBrowse, "3", F::foNext},
        {TOpenFor::ofUpdate, int(TAfterUpdateOpr::auPrior), false, TDataSetState::dsBrowse, "1", F::foPrior},
        {TOpenFor::ofUpdate, int(TAfterUpdateOpr::auNone), true, TDataSetState::dsBrowse, "", F::foFirst},
        {TOpenFor::ofUpdate, int(TAfterUpdateOpr::auLast), false, TDataSetState::dsBrowse, "3", F::foLast},
        {TOpenFor::ofUpdate, int(TAfterUpdateOpr::auInsert), false, TDataSetState::dsInsert, "0", F::foFirst},
        {TOpenFor::ofDelete, int(TAfterDeleteOpr::adNext), false, TDataSetState::dsBrowse, "2", F::foNext},
        {TOpenFor::ofDelete, int(TAfterDeleteOpr::adPrior), false, TDataSetState::dsBrowse, "2", F::foPrior},
        {TOpenFor::ofDelete, int(TAfterDeleteOpr::adFirst), true, TDataSetState::dsInsert, "0", F::foFirst},
        {TOpenFor::ofDelete, int(TAfterDeleteOpr::adNone), false, TDataSetState::dsInsert, "0", F::foFirst},
    };
    QObject owner;
    for (const Case& c : cases) {
        TXQuery q(&owner);
        q.SetLog(false);
        q.SetTableName(QStringLiteral("PARTY"));
        q.SetMasterFields({QStringLiteral("ID")});
        q.SetSQLText(c.empty ? QStringLiteral("SELECT * FROM PARTY WHERE ID > 100") : QStringLiteral("SELECT * FROM PARTY"));
        q.SetAfterOpenOpr(TAfterOpenOpr(c.openFor == TOpenFor::ofOpen ? c.setting : 0));
        q.SetAfterInsertOpr(TAfterInsertOpr(c.openFor == TOpenFor::ofInsert ? c.setting : 0));
        q.SetAfterUpdateOpr(TAfterUpdateOpr(c.openFor == TOpenFor::ofUpdate ? c.setting : 0));
        q.SetAfterDeleteOpr(TAfterDeleteOpr(c.openFor == TOpenFor::ofDelete ? c.setting : 0));
        // The saved key of the row the write was on: row 2.
        if (c.openFor == TOpenFor::ofUpdate || c.openFor == TOpenFor::ofDelete) {
            q.SetOpenFor(TOpenFor::ofOpen);
            q.SetAfterOpenOpr(TAfterOpenOpr::aoFirst);
            q.Open();
            q.Next();
            q.Close();
        }
        q.SetOpenFor(c.openFor);
        std::vector<std::pair<TFetchOperation, bool>> reported;
        q.OnRetrieveData = [&](TFetchOperation fo, bool findKeyState) { reported.emplace_back(fo, findKeyState); };
        q.Open();
        const std::string what = "case " + std::to_string(&c - cases);
        EXPECT_TRUE(q.Active()) << what;
        EXPECT_EQ(q.State(), c.state) << what;
        const QString id = q.FieldByName(QStringLiteral("ID"))->AsString();
        if (c.id.isEmpty())
            EXPECT_TRUE(q.State() == TDataSetState::dsBrowse) << what;
        else
            EXPECT_EQ(id, c.id) << what;
        ASSERT_FALSE(reported.empty()) << what;
        EXPECT_EQ(int(reported.back().first), int(c.reported)) << what;
        EXPECT_FALSE(reported.back().second) << what;
    }
    // A stand-alone query always goes to the first row.
    TXQuery alone;
    alone.SetAfterOpenOpr(TAfterOpenOpr::aoLast);
    alone.RecSQL(QStringLiteral("SELECT ID FROM PARTY ORDER BY ID"));
    EXPECT_EQ(Id(alone), QStringLiteral("1"));
}

// A form's query left at its designed after-open step (insert) used to open
// a statement read with RecSQL into a blank new row: the call answered "no
// rows" and the fields read 0 where the database held -1 and 5.
TEST_F(XQuery, ReadingAStatementOnAFormsQueryAnswersWithItsRows)
{
    Exec(QStringLiteral("INSERT INTO PARTY (ID, AMOUNT) VALUES (-1, 5)"));
    struct Case {
        bool Owned;
        TAfterOpenOpr Opr;
        bool Rows;
        bool Found;
        TDataSetState State;
        QString Values;
    };
    const QString some = QStringLiteral("SELECT P.ID, P.AMOUNT FROM PARTY P WHERE P.ID = -1");
    const QString none = QStringLiteral("SELECT P.ID, P.AMOUNT FROM PARTY P WHERE P.ID = 7");
    const Case cases[] = {
        {true, TAfterOpenOpr::aoInsert, true, true, TDataSetState::dsBrowse, QStringLiteral("-1|5")},
        {true, TAfterOpenOpr::aoInsert, false, false, TDataSetState::dsInsert, QStringLiteral("0|0")},
        {true, TAfterOpenOpr::aoFirst, true, true, TDataSetState::dsBrowse, QStringLiteral("-1|5")},
        {false, TAfterOpenOpr::aoInsert, true, true, TDataSetState::dsBrowse, QStringLiteral("-1|5")},
        {false, TAfterOpenOpr::aoInsert, false, false, TDataSetState::dsBrowse, QStringLiteral("|")},
    };
    QObject form;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        TXQuery q(c.Owned ? &form : nullptr);
        q.SetLog(false);
        q.SetAfterOpenOpr(c.Opr);
        EXPECT_EQ(q.RecSQL(c.Rows ? some : none), c.Found);
        EXPECT_EQ(q.State(), c.State);
        EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString() + u'|' + q.FieldByName(QStringLiteral("AMOUNT"))->AsString(),
                  c.Values);
    }
    // Opening it for its form still starts the form's new row.
    TXQuery entry(&form);
    entry.SetLog(false);
    entry.SetSQLText(some);
    entry.Open();
    EXPECT_EQ(entry.State(), TDataSetState::dsInsert);
}

TEST_F(XQuery, ExecuteLeavesNoColumnsAndSelectsWithInsertWordsAreRead)
{
    TXQuery q;
    q.Execute(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (5, 'INSERT INTO X')"));
    EXPECT_EQ(q.FieldCount(), 0);
    EXPECT_FALSE(q.Active());
    EXPECT_TRUE(q.LastExecutedSQL().contains(QStringLiteral("KSP_SETQUERYINFO")));
    // Without Execute, an INSERT is run as a statement as well.
    EXPECT_FALSE(q.RecSQL(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (6, 'x')")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM PARTY")), QStringList{QStringLiteral("2")});
    // A SELECT that mentions INSERT and INTO in a literal is opened.
    EXPECT_TRUE(q.RecSQL(QStringLiteral("SELECT ID, TITLE AS INTOTAL FROM PARTY WHERE TITLE = 'INSERT INTO X'")));
    EXPECT_EQ(Id(q), QStringLiteral("5"));
    // Failures are classified database errors carrying the statement.
    try {
        q.Execute(QStringLiteral("INSERT INTO PARTY (ID) VALUES (5)"));
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const EDuplicateKeyError& e) {
        EXPECT_TRUE(q.LastErr.ErrSQL.contains(QStringLiteral("VALUES (5)")));
    }
    EXPECT_THROW(q.RecSQL(QStringLiteral("SELECT * FROM NOSUCHTABLE")), EKvxDataBaseError);
    EXPECT_THROW(q.RecSQL(QString()), EKvxDataBaseError);
}

TEST_F(XQuery, TurkishTitleSurvivesWriteAndRead)
{
    const QString title = QStringLiteral("İĞŞÇÖÜ ığşçöü Ltd. Şti.");
    TXQuery q;
    q.Execute(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (9, '%1')").arg(title));
    EXPECT_EQ(Rows(QStringLiteral("SELECT TITLE FROM PARTY WHERE ID = 9")), QStringList{title});
    EXPECT_TRUE(q.RecSQL(QStringLiteral("SELECT TITLE FROM PARTY WHERE TITLE = '%1'").arg(title)));
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), title);
}

TEST_F(XQuery, QueriesOfOneThreadShareTheirConnection)
{
    Fill();
    TXQuery a;
    TXQuery b;
    a.RecSQL(QStringLiteral("SELECT ID FROM PARTY"));
    b.RecSQL(QStringLiteral("SELECT ID FROM PARTY"));
    EXPECT_EQ(a.DataBase(), b.DataBase());
    // Assigning the same values keeps the query open and its connection.
    TDBConnection* conn = a.DataBase();
    a.SetDataBaseName(a.DataBaseName());
    a.SetUserName(a.UserName());
    a.SetSQLText(a.SQLText());
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.DataBase(), conn);
    a.SetIPSSessionId(QStringLiteral("other"));
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(a.DataBase(), nullptr);
}

TEST_F(XQuery, TextReferencesReadAsLocalizedTexts)
{
    SetDBTextProvider({[](int n) { return n == 1234 ? QStringLiteral("&Kayıt") : QString(); },
                       [](int module, int n) { return QStringLiteral("%1/%2").arg(module).arg(n); }});
    Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (1, '__@@##__1234')"));
    Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (2, '__@@##__23,77')"));
    Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (3, '__@@##__x')"));
    TXQuery q;
    q.RecSQL(QStringLiteral("SELECT TITLE FROM PARTY WHERE ID < 3 ORDER BY ID"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QStringLiteral("Kayıt"));
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("TITLE"))->AsString(), QStringLiteral("255/77"));
    EXPECT_THROW(q.RecSQL(QStringLiteral("SELECT TITLE FROM PARTY WHERE ID = 3")), EKovaraWarning);
}

TEST_F(XQuery, QueryRunnerOfTheSqlHelpers)
{
    InstallQueryRunner();
    EXPECT_EQ(CurrentSqlSessionValues()->QueryFirstInt({QStringLiteral("SELECT 42")}), 42);
}

TEST_F(XQuery, InternalLogRowOnlyWhileLoggingIsOn)
{
    Env.Session->SetLog_Tutulacak(QLatin1Char('H'));
    EXPECT_FALSE(WriteInternalLog(QStringLiteral("TBLEFATCARI"), QStringLiteral(" DetayLog | kapalı")));
    EXPECT_TRUE(Rows(QStringLiteral("SELECT ID FROM KVXINTERNALLOG")).isEmpty());

    Env.Session->SetLog_Tutulacak(QLatin1Char('E'));
    const QString message = QStringLiteral(" DetayLog | O'Neil ]]> İş");
    EXPECT_TRUE(WriteInternalLog(QStringLiteral("TBLEFATCARI"), message));
    const QStringList rows = Rows(QStringLiteral("SELECT NESNEADI, LOGTIPI, LOGXML, EKBILGI FROM KVXINTERNALLOG"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], QStringLiteral("TBLEFATCARI|O|") + InternalLogXml(message) + QStringLiteral("|NULL"));
}

} // namespace
