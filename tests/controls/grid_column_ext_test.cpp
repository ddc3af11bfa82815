// User-defined grid columns: the select splitter, the merge of the columns
// into the grid SQL (literals keep their case), the test open with its
// fallback, and the wizard saving a column that a grid then shows.
#include "controls/grid_column_ext.h"
#include "controls/kovara_grid2.h"
#include "kovara_grid_test_env.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>

using namespace kvx;

namespace {

TEST(GridColumnSplit, SplitsAtTheTopLevelOnly)
{
    struct Case {
        const char* Sql;
        const char* Columns;
        const char* From;
        const char* Rest;
    };
    // A FROM or WHERE inside parentheses or quotes must not end a part. In the second case the
    // FROM of the MAX subquery is skipped and the split falls on FROM T; in the third the literal
    // 'FROM WHERE' stays in the columns and the join stays whole up to GROUP BY.
    const Case cases[] = {
        {"SELECT A, B FROM T WHERE A=1", "A, B", "T", "WHERE A=1"},
        {"SELECT (SELECT MAX(X) FROM U WHERE U.A=T.A) M FROM T ORDER BY A", "(SELECT MAX(X) FROM U WHERE U.A=T.A) M",
         "T", "ORDER BY A"},
        {"SELECT 'FROM WHERE' AS S FROM T JOIN U ON U.A=T.A GROUP BY S", "'FROM WHERE' AS S", "T JOIN U ON U.A=T.A",
         "GROUP BY S"},
        {"SELECT * FROM T", "*", "T", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        // The parts come without the SELECT and FROM keywords, while Rest keeps its own leading
        // keyword and is empty when nothing follows the tables.
        const TSelectParts p = SplitSelect(QString::fromUtf8(c.Sql));
        EXPECT_EQ(p.Columns, QString::fromUtf8(c.Columns));
        EXPECT_EQ(p.From, QString::fromUtf8(c.From));
        EXPECT_EQ(p.Rest, QString::fromUtf8(c.Rest));
    }
    // Both another statement kind and a SELECT without a top-level FROM are refused by an
    // exception, not by empty parts.
    EXPECT_THROW(SplitSelect(QStringLiteral("UPDATE T SET A=1")), Exception);
    EXPECT_THROW(SplitSelect(QStringLiteral("SELECT 1")), Exception);
}

TEST(GridColumnSplit, UpperCasesOutsideLiteralsOnly)
{
    EXPECT_EQ(UpperCaseOutsideLiterals(QStringLiteral("select a from t where k='abc' and \"Q\"=1")),
              QStringLiteral("SELECT A FROM T WHERE K='abc' AND \"Q\"=1"));
    // The doubled quote does not end the literal: s x stays lower case, while the OR Y after the
    // closing quote is raised.
    EXPECT_EQ(UpperCaseOutsideLiterals(QStringLiteral("where k='it''s x' or y")), QStringLiteral("WHERE K='it''s x' OR Y"));
}

class GridColumnExt : public test::GridTableTestBase {
protected:
    void SetUp() override
    {
        // Only row 2 of the three gets a note, so a column looking up notes by ID gives a
        // different result there than on rows 1 and 3.
        CreateRows(3);
        Exec(QStringLiteral("CREATE TABLE TBLNOT (ID INT, NOTE VARCHAR(20))"));
        Exec(QStringLiteral("INSERT INTO TBLNOT (ID, NOTE) VALUES (2, 'iki')"));
    }
    void AddDefinition(const QString& Key, const QString& Field, const QString& Query, const QString& Branch = "-1")
    {
        // The query is stored inside an SQL literal, so its quotes are doubled first; Key, Field
        // and Branch are inserted as they are and must hold none. The four-argument arg replaces
        // in one pass, so a percent sign in the query is not taken for a placeholder.
        Exec(QStringLiteral("INSERT INTO GRIDCUSTOMCOLUMN (CONTROLNAME, COLUMNCAPTION, FIELDNAME, COLUMNQUERY, "
                            "COLUMNWIDTH, KDS, SUBE_KODU) VALUES ('%1', 'Cap %2', '%2', '%3', 70, 0, '%4')")
                 .arg(Key, Field, QString(Query).replace(u'\'', QStringLiteral("''")), Branch));
    }
};

TEST_F(GridColumnExt, MergesLoadedColumnsAfterTheQuerysOwnAndKeepsLiterals)
{
    AddDefinition(QStringLiteral("F.G"), QStringLiteral("N1"), QStringLiteral("SELECT NOTE FROM TBLNOT WHERE TBLNOT.ID=G.ID"));
    AddDefinition(QStringLiteral("F.G"), QStringLiteral("N2"), QStringLiteral("SELECT 1"));
    // Stored under another control's key, so the load below must find two columns, not three.
    AddDefinition(QStringLiteral("OTHER.G"), QStringLiteral("N3"), QStringLiteral("SELECT 1"));
    TGridColumnExtManager m(QStringLiteral("F.G"));
    int created = 0;
    // Set before the load, which raises it: once for the whole load, although two columns arrive.
    m.OnCustomColumnsCreate = [&](TGridColumnExtManager&) { ++created; };
    m.FillGridExtColumns();
    ASSERT_EQ(m.GridColumnExtList().Count(), 2);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(m.GridColumnExtList().Items(0)->DataFieldName(), QStringLiteral("KCF_N1"));

    const QString merged = m.UpdateSQLText(
        QStringLiteral("select g.id, 'kayıt' tur from tblgridrow g with(nolock) where g.id <> 2 order by g.id"));
    EXPECT_EQ(merged, QStringLiteral("Select \r\n G.ID, 'kayıt' TUR,  (SELECT NOTE FROM TBLNOT WHERE TBLNOT.ID=G.ID)  "
                                     "KCF_N1,  (SELECT 1)  KCF_N2\r\n From TBLGRIDROW G WITH (NOLOCK)\r\n"
                                     "WHERE G.ID <> 2 ORDER BY G.ID"));
    // The literal comes back as written.
    EXPECT_EQ(Rows(merged), (QStringList{QStringLiteral("1|kayıt|NULL|1"), QStringLiteral("3|kayıt|NULL|1")}));
}

TEST_F(GridColumnExt, AFailingExpressionFallsBackToTheGridsOwnSqlAndRaisesTheEvent)
{
    AddDefinition(QStringLiteral("F.G"), QStringLiteral("BAD"), QStringLiteral("SELECT NOSUCHCOLUMN FROM TBLNOT"));
    TGridColumnExtManager m(QStringLiteral("F.G"));
    m.FillGridExtColumns();
    QString failure;
    m.OnCustomColumnsException = [&](TGridColumnExtManager&, const Exception& e) { failure = e.Message(); };
    QString tested;
    // Keeps the text handed over for the test open, showing that the bad column was in it although
    // the returned SQL lacks it.
    m.OnBeforeValidateSQL = [&](QString& sql) { tested = sql; };
    EXPECT_EQ(m.UpdateSQLText(QStringLiteral("select id from tblgridrow")), QStringLiteral("SELECT ID FROM TBLGRIDROW"));
    EXPECT_TRUE(tested.contains(QStringLiteral("KCF_BAD")));
    EXPECT_FALSE(failure.isEmpty());
}

TEST_F(GridColumnExt, WithoutColumnsTheTextIsOnlyUpperCased)
{
    TGridColumnExtManager m(QStringLiteral("F.NONE"));
    m.FillGridExtColumns();
    EXPECT_EQ(m.UpdateSQLText(QStringLiteral("select a from t where b='x'")), QStringLiteral("SELECT A FROM T WHERE B='x'"));
}

TEST_F(GridColumnExt, TheWizardSavesACountedColumnThatTheGridShows)
{
    QWidget form;
    form.setObjectName(QStringLiteral("FrmTest"));
    auto* grid = new TKovaraGrid2(&form);
    grid->setObjectName(QStringLiteral("GrdRows"));
    const QString key = TGridColumnExtManager::CreateGridUniqName(grid);
    // The key starts with the form's class name, not its object name FrmTest.
    EXPECT_EQ(key, QStringLiteral("QWidget.GrdRows"));

    // The wizard receives the grid's SQL with its alias G, which the column query below refers to
    // as G.ID.
    TGridCustomColWizard wizard(QStringLiteral("SELECT G.ID FROM TBLGRIDROW G"), key, -1, -1);
    EXPECT_FALSE(wizard.PostColumn());   // no caption yet
    wizard.CaptionEdit()->setText(QStringLiteral("Not sayısı"));
    wizard.FieldNameEdit()->setText(QStringLiteral("NOTSAY"));
    wizard.ColumnQueryMemo()->setPlainText(QStringLiteral("SELECT COUNT(*) FROM TBLNOT WHERE TBLNOT.ID=G.ID"));
    ASSERT_TRUE(wizard.PostColumn()) << wizard.LastError().toStdString();
    EXPECT_EQ(wizard.List()->rowCount(), 1);

    grid->SetSaveLayoutEnable(false);
    // With synchronous binding the rows are there as soon as SetActive returns, so the checks need
    // no event loop.
    grid->SetAsyncBinding(false);
    TStrColumn2& id = grid->StrColumns().Add();
    id.SetTitle(QStringLiteral("ID"));
    id.SetDataField(QStringLiteral("ID"));
    grid->SetSQL({QStringLiteral("SELECT G.ID FROM TBLGRIDROW G ORDER BY G.ID")});
    grid->SetActive(true);
    ASSERT_EQ(grid->RowCount(), 3);
    const int col = grid->ColumnIndexByFieldName(QStringLiteral("KCF_NOTSAY"));
    // Rules out both -1, the answer for an unknown field, and column 0, which holds no data field.
    ASSERT_GT(col, 0);
    EXPECT_EQ(grid->Model().Column(col).Caption, QStringLiteral("Not sayısı"));
    // ORDER BY G.ID fixes the rows: index 0 is ID 1 without notes, index 1 is ID 2 with one.
    EXPECT_EQ(grid->Cells(col, 0), QStringLiteral("0"));
    EXPECT_EQ(grid->Cells(col, 1), QStringLiteral("1"));
}

} // namespace
