// Scripts hand the SQL grids an automation query object of their form: as
// the source the grid follows (SourceCQuery) or as the query it reads through
// (LocalCQuery). The grid then opens on that query's connection, follows its
// changes, and a script reads the object back.
#include "automation/automation_test_env.h"
#include "automation/query/kvx_com_query.h"
#include "automation/script/script_engine.h"
#include "automation/script/script_wrapper.h"
#include "controls/kovara_grid.h"
#include "controls/kovara_grid2.h"
#include "core/thread_contexts.h"
#include "forms/form_test_env.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QVBoxLayout>

using namespace kvx;

namespace {

// Holds two queries and two grids for the scripts to work on. Scripts reach them by object name
// through GetComponentObject, so the names set in the constructor must match the names in the
// script texts. The queries and grids are children of the dialog and go with it, and the raw
// pointers are valid while the form lives.
class TfrmQueryGrids : public QDialog {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TfrmQueryGrids")
public:
    TfrmQueryGrids()
    {
        setObjectName(QStringLiteral("frmQueryGrids"));
        auto* layout = new QVBoxLayout(this);
        Query = new TXQuery(this);
        Query->setObjectName(QStringLiteral("qryCari"));
        Local = new TXQuery(this);
        Local->setObjectName(QStringLiteral("qryListe"));
        Grid2 = new TKovaraGrid2(this);
        Grid2->setObjectName(QStringLiteral("grdCari"));
        Grid2->SetCustomColumnsEnabled(false);
        Grid2->SetSaveLayoutEnable(false);
        // Binding must be synchronous: the tests read RowCount and Cells right after a script sets
        // Active, without running an event loop.
        Grid2->SetAsyncBinding(false);
        layout->addWidget(Grid2);
        Paged = new TKovaraGrid(this);
        Paged->setObjectName(QStringLiteral("xgrCari"));
        Paged->WMSizeEnabled = false;
        Paged->SetColCount(3);
        Paged->SetRowCount(4);
        layout->addWidget(Paged);
    }
    TXQuery* Query;
    TXQuery* Local;
    TKovaraGrid2* Grid2;
    TKovaraGrid* Paged;
};

class GridScriptQuery : public test::AutomationTest {
protected:
    // The wrappers are installed once, before the first test of the suite, because
    // GetComponentObject has to find them when a script asks for a grid or a query.
    static void SetUpTestSuite() { InstallScriptWrappers(); }
    void SetUp() override
    {
        SetCurrentSLGlobal(ISLGlobalPtr(new test::TTextCatalogue));
        Exec(QStringLiteral("CREATE TABLE TBLSCRIPTCARI (ID INT NOT NULL PRIMARY KEY, ADI VARCHAR(20))"));
        // QString::arg replaces both %1 marks with the same number, so i = 4 inserts (4, 'Cari
        // 4'). The tests count on six rows with IDs 1 to 6.
        for (int i = 1; i <= 6; ++i)
            Exec(QStringLiteral("INSERT INTO TBLSCRIPTCARI VALUES (%1, 'Cari %1')").arg(i));
        Form = std::make_unique<TfrmQueryGrids>();
        // The engine gets a raw pointer to the form, so the form is built first here and destroyed
        // last in TearDown.
        Engine = std::make_unique<TScriptEngine>(Form.get());
        Form->Query->SetRightChecking(false);
        Form->Query->SetTableName(QStringLiteral("TBLSCRIPTCARI"));
        // ID is the key that FindKey searches, so FindKey({"2"}) in the first test lands on the
        // row with ID 2.
        Form->Query->SetMasterFields({QStringLiteral("ID")});
        Form->Query->SetSQLText(QStringLiteral("SELECT * FROM TBLSCRIPTCARI"));
        Form->Query->Open();
    }
    void TearDown() override
    {
        Engine.reset();
        Form.reset();
        SetCurrentSLGlobal(nullptr);
    }
    // Runs a script that must succeed and returns its value. A failure is recorded with the
    // script's text but does not stop the test. The engine keeps its globals between runs, so a
    // variable such as g set in one call is still there in the next.
    QJSValue Eval(const QString& Script)
    {
        const TScriptResult r = Engine->Run(Script);
        EXPECT_TRUE(r.Ok) << Script.toStdString() << "\n  -> " << r.Error.toStdString();
        return r.Value;
    }
    // The counterpart of Eval for scripts that must fail: it returns the error text for the caller
    // to check.
    QString Error(const QString& Script)
    {
        const TScriptResult r = Engine->Run(Script);
        EXPECT_FALSE(r.Ok) << Script.toStdString();
        return r.Error;
    }

    std::unique_ptr<TfrmQueryGrids> Form;
    std::unique_ptr<TScriptEngine> Engine;
};

TEST_F(GridScriptQuery, AScriptsQueryObjectIsTheSourceTheSqlGridFollows)
{
    Eval(QStringLiteral("var g = GetComponentObject('grdCari');"
                        "g.SourceCQuery = GetComponentObject('qryCari');"
                        "g.Sql.Text = 'SELECT ID, ADI FROM TBLSCRIPTCARI ORDER BY ID';"
                        "g.Active = true;"));
    EXPECT_EQ(Form->Grid2->UsageCase(), ucSourceCQ);
    // The grid unwraps the automation object: its source is the form's own TXQuery, not a copy and
    // not the wrapper.
    EXPECT_EQ(Form->Grid2->SourceQuery(), Form->Query);
    ASSERT_EQ(Form->Grid2->RowCount(), 6);
    EXPECT_FALSE(Eval(QStringLiteral("g.SourceCQuery")).isNull());
    EXPECT_TRUE(Eval(QStringLiteral("g.Active")).toBool());
    // The source's changes reach the grid's rows.
    ASSERT_TRUE(Form->Query->FindKey({QStringLiteral("2")}));
    Form->Query->FieldByName(QStringLiteral("ADI"))->SetAsString(QStringLiteral("Değişti"));
    Form->Query->Post();
    // Here Cells(2, 1) is the name in the row with ID 2. The paged grid in the next test numbers
    // its rows differently: the same arguments give the row with ID 1 there.
    EXPECT_EQ(Form->Grid2->Cells(2, 1), QStringLiteral("Değişti"));
    // Taken away: the grid closes and has no source.
    Eval(QStringLiteral("g.SourceCQuery = null;"));
    EXPECT_FALSE(Form->Grid2->Active());
    EXPECT_EQ(Form->Grid2->SourceQuery(), nullptr);
    EXPECT_TRUE(Eval(QStringLiteral("g.SourceCQuery")).isNull());
    // Anything but a query object is refused with a clear message.
    EXPECT_TRUE(Error(QStringLiteral("g.SourceCQuery = GetComponentObject('xgrCari')"))
                    .contains(QStringLiteral("not a query object")));
}

TEST_F(GridScriptQuery, TheGridsReadThroughALocalQueryObject)
{
    // The screen gives the grid its reading object; a script sets the SQL.
    Form->Grid2->SetLocalCQuery(
        IDispatchPtr(static_cast<IKvxDalvenor*>(new TKvxComQuery(Form->Local, false, CurrentStackGlobal()))));
    Eval(QStringLiteral("var g = GetComponentObject('grdCari');"
                        "g.Sql.Text = 'SELECT ID, ADI FROM TBLSCRIPTCARI WHERE ID > 4';"
                        "g.Active = true;"));
    EXPECT_EQ(Form->Grid2->UsageCase(), ucLocalCQ);
    // Of the IDs 1 to 6 two are above 4, so a count of 2 shows that the condition set by the
    // script reached the database.
    EXPECT_EQ(Form->Grid2->RowCount(), 2) << Form->Grid2->OriginalQuerySQL().toStdString() << " / "
                                          << Form->Local->SQLText().toStdString();
    // The grid's SQL is handed to the local query, which is why it can be read back from there.
    EXPECT_TRUE(Form->Local->SQLText().contains(QStringLiteral("ID > 4")));

    // The paged grid pages through the local query and follows the source.
    Eval(QStringLiteral("var x = GetComponentObject('xgrCari');"
                        "x.SourceCQuery = GetComponentObject('qryCari');"
                        "x.Sql.Text = 'SELECT ID, ADI FROM TBLSCRIPTCARI ORDER BY ID';"
                        "x.Active = true;"));
    EXPECT_EQ(Form->Paged->SourceQuery(), Form->Query);
    // Rows of the paged grid count from 1 here, and column 2 is ADI, the second field of the
    // SELECT.
    EXPECT_EQ(Form->Paged->Cells(2, 1), QStringLiteral("Cari 1"));
    EXPECT_EQ(Form->Paged->Cells(2, 3), QStringLiteral("Cari 3"));
}

} // namespace

#include "grid_script_query_test.moc"
