// User-defined report columns: the rules, the stored form, the keys taken
// from a filled book of three sheets, saved to the key table, joined by a
// user's query on the embedded company database and written back into the
// book with captions and colours.
#include "draft_test_env.h"
#include "report_book_fixture.h"

#include "core/kovara_warning.h"
#include "core/routine_helpers.h"
#include "database/xquery.h"
#include "reporting/drafts/user_defined_columns.h"
#include "reporting/drafts/user_defined_columns_wizard.h"

#include "common/catalog_texts.h"
#include "common/modal_window.h"
#include "core/thread_contexts.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace kvx;
using namespace kvx::reporting;

namespace {

// Takes user-defined columns from cell keys to finished report columns. Fill writes a book while a
// callback hands each cell to Validate; SaveValidatedResultToDB stores the collected keys under
// the manager's session id; WriteResultsToRaporBook runs the user's query and fills the column
// after the last used one. Keys must be saved before that write, because the query joins the key
// table. Key and Result build the manager's two lists, while Cell and Style read the book back and
// change its active sheet. The remaining tests cover rule comparison, the stored text, the
// generated query and the wizard.
std::unique_ptr<TUserDefinedKeyField> Key(int column, TValuationType type, int returnColumn = 0,
                                          const QString& search = QString(), TRuleOperand op = TRuleOperand::rEqual)
{
    auto k = std::make_unique<TUserDefinedKeyField>();
    k->SetColumnUsedQuery(column);
    k->SetValuationType(type);
    k->SetReturnValueColumn(returnColumn);
    k->SetSearchValue(search);
    k->SetSearchOperand(op);
    return k;
}

// The color is "RRGGBB" text, the same form Style reads back. No rule is set here, so a test that
// needs one switches it on afterwards.
std::unique_ptr<TResultField> Result(const QString& field, const QString& caption, const QString& color)
{
    auto f = std::make_unique<TResultField>();
    f->SetFieldName(field);
    f->SetCaption(caption);
    f->SetColor(color);
    return f;
}

class UserDefinedColumns : public test::DraftTest {
protected:
    UserDefinedColumns()
    {
        // C9, a party on the second sheet, has no row here, so an outer join finds nothing for it
        // and its result cell must stay empty.
        Exec(QStringLiteral("CREATE TABLE TBLMUSTERI (KOD VARCHAR(10) NOT NULL PRIMARY KEY, BAKIYE VARCHAR(20) NULL)"));
        Exec(QStringLiteral("INSERT INTO TBLMUSTERI (KOD, BAKIYE) VALUES ('C1', '100'), ('C2', '250'), ('C5', '5')"));
    }

    // Three sheets: a header row and two parties each; every written cell is
    // recorded as the report form does while it fills the book.
    void Fill(TUserDefinedReportFieldsManager& m, reportbook::TRaporBookDevX& book)
    {
        // The callback gets column before row, the reverse of SetTextRC. The sheet is asked for at
        // each write, so a key belongs to the sheet being filled at that moment.
        book.SetOnSetCellValue([&](QObject*, int col, int row, const QString& v) { m.Validate(book.GetSheet(), col, row, v); });
        const char* parties[3][2] = {{"C1", "C2"}, {"C2", "C9"}, {"C5", "C1"}};
        for (int s = 0; s < 3; ++s) {
            // The book already has its first sheet, so only the second and third passes add one.
            // The writes that follow rely on the added sheet being the active one.
            if (s > 0)
                book.AddSheet();
            book.SetTextRC(1, 1, QStringLiteral("Kod"));
            book.SetTextRC(1, 2, QStringLiteral("Ad"));
            for (int r = 0; r < 2; ++r) {
                book.SetTextRC(r + 2, 1, QString::fromLatin1(parties[s][r]));
                book.SetTextRC(r + 2, 2, QStringLiteral("Ad %1").arg(r));
            }
        }
        // The callback holds a reference to m, which the tests destroy before the book. Detaching
        // it also keeps the result column, written later, from being recorded as keys.
        book.SetOnSetCellValue(nullptr);
    }

    static QString Cell(reportbook::TRaporBookDevX& book, int sheet, int row, int col)
    {
        // The tests count sheets from 1 and SetSheet counts from 0. The chosen sheet stays active
        // after the call.
        book.SetSheet(sheet - 1);
        return book.GetTextRC(row, col);
    }

    // Colour, bold and italic of a cell, "RRGGBB|b|i".
    static QString Style(reportbook::TRaporBookDevX& book, int sheet, int row, int col)
    {
        book.SetSheet(sheet - 1);
        // The format is read from the selection, so the cell has to be selected first; both the
        // sheet and the selection stay changed.
        book.SetSelection(row, col, row, col);
        const auto f = book.GetCellFormat();
        return ColorToHtmlHex(TColor(f->GetFontColor())) + u'|' + QString::number(f->GetFontBold() != 0) + u'|'
             + QString::number(f->GetFontItalic() != 0);
    }
};

} // namespace

TEST(UserDefinedColumnRules, OperandsCompareWithoutCase)
{
    // For rLike the stored value must occur inside the input: "ab" is found in "xABy", but "abc"
    // is not found in "xAB". The "ı" and "I" pair matches when both sides are upper-cased; default
    // Unicode lower-casing would give "ı" and "i" and the pair would differ.
    struct {
        TRuleOperand op;
        const char *stored, *input;
        bool match;
    } const cases[] = {
        {TRuleOperand::rEqual, "ab", "AB", true},     {TRuleOperand::rEqual, "ab", "abc", false},
        {TRuleOperand::rNotEqual, "ab", "AB", false}, {TRuleOperand::rNotEqual, "ab", "x", true},
        {TRuleOperand::rLike, "ab", "xABy", true},    {TRuleOperand::rLike, "abc", "xAB", false},
        {TRuleOperand::rEqual, "ı", "I", true},
    };
    for (const auto& c : cases) {
        TDefinedColumnsRule r;
        r.SetOperand(c.op);
        r.SetValue(QString::fromUtf8(c.stored));
        EXPECT_EQ(r.CompareValue(QString::fromUtf8(c.input)), c.match) << c.stored << " / " << c.input;
    }
    // Columns run from 1 to 256, and numbers outside that range give an empty text. 27 is 26 + 1,
    // hence "AA"; 256 is 9 * 26 + 22, hence "IV".
    EXPECT_EQ(ColumnDescription(0), QString());
    EXPECT_EQ(ColumnDescription(1), QStringLiteral("A"));
    EXPECT_EQ(ColumnDescription(27), QStringLiteral("AA"));
    EXPECT_EQ(ColumnDescription(256), QStringLiteral("IV"));
    EXPECT_EQ(ColumnDescription(257), QString());
}

TEST_F(UserDefinedColumns, Base64FormKeepsQueryFieldsAndRules)
{
    TUserDefinedReportFieldsManager m;
    m.SetQueryText(QStringLiteral("SELECT B.* FROM TBLANAHTARSAHALAR A -- ç"));
    m.UserDefinedKeyFieldList().push_back(Key(3, TValuationType::vUpForward, 2, QStringLiteral("Grup"), TRuleOperand::rLike));
    m.ResultFields().push_back(Result(QStringLiteral("BAKIYE"), QStringLiteral("Bakiye"), QStringLiteral("0000FF")));
    m.ResultFields()[0]->SetRule(true);
    m.ResultFields()[0]->CaptionRule().SetColumn(4);
    m.ResultFields()[0]->DataRule().SetValue(QStringLiteral("x"));
    m.ResultFields()[0]->SetKDSType(reporting::TKDSType::kdstTutar);

    // The true flag selects the Base64 form and must be the same on both calls; false gives plain
    // JSON.
    const auto back = TUserDefinedReportFieldsManager::Deserialize(m.Serialize(true), true);
    ASSERT_TRUE(back);
    // Comparing the plain texts covers all stored fields at once. A field absent from both texts
    // would still pass, which is why some values are also read through their getters.
    EXPECT_EQ(back->Serialize(false), m.Serialize(false));
    EXPECT_EQ(back->QueryText(), m.QueryText());
    EXPECT_EQ(back->UserDefinedKeyFieldList()[0]->SearchOperand(), TRuleOperand::rLike);
    EXPECT_EQ(back->ResultFields()[0]->CaptionRule().Column(), 4);
    // The session id is not carried over by the stored form. Two managers loaded from one text
    // therefore keep their rows in the key table apart.
    EXPECT_NE(back->SessionId(), m.SessionId());
    // Empty text gives a null manager, so a caller has to test the result before using it.
    EXPECT_FALSE(TUserDefinedReportFieldsManager::Deserialize(QString(), true));
    EXPECT_TRUE(m.Serialize(false).startsWith(QStringLiteral("{\"QueryText\":\"SELECT B.* FROM TBLANAHTARSAHALAR A -- \\u00e7\"")));
}

TEST_F(UserDefinedColumns, KeysOfThreeSheetsAreSavedJoinedAndWrittenBack)
{
    kvxtest::TBookOnForm f;
    TUserDefinedReportFieldsManager m;
    m.UserDefinedKeyFieldList().push_back(Key(1, TValuationType::vCellValue));
    // This key looks for "kod" in column 1, finds the header "Kod" because case is ignored, and
    // carries that row's column 2 text, "Ad", to the rows below it.
    m.UserDefinedKeyFieldList().push_back(Key(1, TValuationType::vUpForward, 2, QStringLiteral("kod")));
    m.ResultFields().push_back(Result(QStringLiteral("BAKIYE"), QStringLiteral("Bakiye"), QStringLiteral("0000FF")));
    // Key columns are numbered by the order of the key fields, so #ANAHTAR1 holds the party code
    // and #ANAHTAR2 the carried text.
    m.SetQueryText(QStringLiteral("SELECT B.BAKIYE FROM TBLANAHTARSAHALAR A\r\n"
                                  "LEFT OUTER JOIN TBLMUSTERI B ON (B.KOD=A.#ANAHTAR1)"));
    Fill(m, f.Book);
    // Runs after the whole book is filled and before the carried keys are read. The tests that use
    // only cell keys go without this step.
    m.UpdateValidatedResult(f.Book);

    // Cell keys by sheet#row, carried keys from each sheet's header row down.
    const auto& keys = m.ValidatedResult();
    // The index follows the order of the key fields: [0] is the cell key, [1] the carried one.
    // "2#3" is sheet 2, row 3, where Fill wrote its second party.
    EXPECT_EQ(keys.value(QStringLiteral("2#3"))[0]->KeyFieldValue, QStringLiteral("C9"));
    for (const char* key : {"1#2", "2#3", "3#2"})
        EXPECT_EQ(keys.value(QString::fromLatin1(key))[1]->KeyFieldValue, QStringLiteral("Ad")) << key;
    EXPECT_EQ(keys.value(QStringLiteral("3#2"))[1]->SheetNum, 3);

    m.SaveValidatedResultToDB();
    // Row 2 holds the first party of each sheet, so one row per sheet comes back. The session id
    // limits the query to this manager's keys.
    EXPECT_EQ(Rows(QStringLiteral("SELECT [#SHEETNUM], [#SATIRNO], [#ANAHTAR1], [#ANAHTAR2] FROM TBLANAHTARSAHALAR "
                                  "WHERE [#SESSIONID]='") + m.SessionId() + QStringLiteral("' AND [#SATIRNO]=2 ORDER BY 1")),
              (QStringList{QStringLiteral("1|2|C1|Ad"), QStringLiteral("2|2|C2|Ad"), QStringLiteral("3|2|C5|Ad")}));
    EXPECT_TRUE(m.ValidateSql());

    m.WriteResultsToRaporBook(f.Book);
    // Each value follows the party in its row: C1 stands at sheet 1 row 2 and sheet 3 row 3, and
    // both get 100. C9 at sheet 2 row 3 has no customer, so the outer join leaves its cell empty.
    const struct {
        int sheet, row;
        const char* value;
    } written[] = {{1, 2, "100"}, {1, 3, "250"}, {2, 2, "250"}, {2, 3, ""}, {3, 2, "5"}, {3, 3, "100"}};
    for (const auto& w : written)
        EXPECT_EQ(Cell(f.Book, w.sheet, w.row, 3), QString::fromLatin1(w.value)) << w.sheet << "#" << w.row;
    EXPECT_EQ(Cell(f.Book, 1, 1, 3), QStringLiteral("Bakiye"));
    // The caption style is fixed and ignores the field's own colour, 0000FF, which is used for the
    // values only.
    EXPECT_EQ(Style(f.Book, 1, 1, 3), QStringLiteral("FF0000|1|0")) << "captions are red and bold";
    EXPECT_EQ(Style(f.Book, 3, 2, 3), QStringLiteral("0000FF|0|0"));
    EXPECT_EQ(Cell(f.Book, 2, 1, 3), QString()) << "the caption is printed once";

    // Destroying another manager must not touch the rows of this session. Nine remain: three
    // sheets of three rows each, so header rows are saved too.
    const QString session = m.SessionId();
    { TUserDefinedReportFieldsManager gone; }
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLANAHTARSAHALAR WHERE [#SESSIONID]='") + session + u'\''),
              QStringList{QStringLiteral("9")});
}

TEST_F(UserDefinedColumns, RuleModeWritesOnlyUnderAMatchingCaption)
{
    kvxtest::TBookOnForm f;
    TUserDefinedReportFieldsManager m;
    m.UserDefinedKeyFieldList().push_back(Key(1, TValuationType::vCellValue));
    m.ResultFields().push_back(Result(QStringLiteral("BAKIYE"), QStringLiteral("Bakiye"), QStringLiteral("008000")));
    m.ResultFields()[0]->SetRule(true);
    m.ResultFields()[0]->SetBold(true);
    // In the header row column 2 is exactly "Ad", so the caption goes to row 1 of the result
    // column. The data rows hold "Ad 0" and "Ad 1".
    m.ResultFields()[0]->CaptionRule().SetColumn(2);
    m.ResultFields()[0]->CaptionRule().SetValue(QStringLiteral("Ad"));
    // The data rule is tested against the party code of the row being written: "C1" contains "C",
    // so its balance is written.
    m.ResultFields()[0]->DataRule().SetColumn(1);
    m.ResultFields()[0]->DataRule().SetOperand(TRuleOperand::rLike);
    m.ResultFields()[0]->DataRule().SetValue(QStringLiteral("C"));
    m.SetQueryText(QStringLiteral("SELECT B.BAKIYE FROM TBLANAHTARSAHALAR A LEFT OUTER JOIN TBLMUSTERI B ON (B.KOD=A.#ANAHTAR1)"));
    Fill(m, f.Book);
    m.SaveValidatedResultToDB();
    m.WriteResultsToRaporBook(f.Book);
    EXPECT_EQ(Cell(f.Book, 1, 1, 3), QStringLiteral("Bakiye"));
    EXPECT_EQ(Cell(f.Book, 1, 2, 3), QStringLiteral("100"));
    EXPECT_EQ(Style(f.Book, 1, 2, 3), QStringLiteral("008000|1|0"));

    // A caption rule that never matches prints no caption and so no value.
    kvxtest::TBookOnForm g;
    m.ResultFields()[0]->CaptionRule().SetValue(QStringLiteral("yok"));
    // This flag lives on the field and not on the book, so it outlasts the first write. Clearing
    // it lets the second book start with no caption printed; otherwise values could follow a
    // caption that this book never got.
    m.ResultFields()[0]->FbaslikBasildi = false;
    // The keys are not saved again. The rows stored earlier under the same session id still fit,
    // because Fill writes the same parties to the same places.
    Fill(m, g.Book);
    m.WriteResultsToRaporBook(g.Book);
    EXPECT_EQ(Cell(g.Book, 1, 2, 3), QString());
    EXPECT_EQ(Cell(g.Book, 1, 1, 3), QString());
}

TEST_F(UserDefinedColumns, ResultsPastColumn255StayInTheirColumnAndTheSheetEdgeIsRefused)
{
    kvxtest::TBookOnForm f;
    TUserDefinedReportFieldsManager m;
    m.UserDefinedKeyFieldList().push_back(Key(1, TValuationType::vCellValue));
    m.ResultFields().push_back(Result(QStringLiteral("BAKIYE"), QStringLiteral("Bakiye"), QStringLiteral("000000")));
    m.SetQueryText(QStringLiteral("SELECT B.BAKIYE FROM TBLANAHTARSAHALAR A LEFT OUTER JOIN TBLMUSTERI B ON (B.KOD=A.#ANAHTAR1)"));
    f.Book.SetOnSetCellValue([&](QObject*, int col, int row, const QString& v) { m.Validate(1, col, row, v); });
    // Text in column 255 makes 256 the next free column. That number does not fit in eight bits,
    // where it would wrap to 0.
    f.Book.SetTextRC(1, 255, QStringLiteral("son"));
    f.Book.SetTextRC(2, 1, QStringLiteral("C1"));
    f.Book.SetTextRC(2, 255, QStringLiteral("son"));
    f.Book.SetOnSetCellValue(nullptr);
    m.SaveValidatedResultToDB();
    m.WriteResultsToRaporBook(f.Book);
    EXPECT_EQ(f.Book.GetTextRC(2, 256), QStringLiteral("100"));
    EXPECT_EQ(f.Book.GetTextRC(1, 256), QStringLiteral("Bakiye"));
    EXPECT_EQ(f.Book.GetTextRC(2, 1), QStringLiteral("C1")) << "the report's own first column stays";

    kvxtest::TBookOnForm edge;
    edge.Book.SetTextRC(2, 1, QStringLiteral("C1"));
    // The last used column is now the sheet's limit, so there is no column left for a result. The
    // write must raise a warning and leave the existing cells alone.
    edge.Book.SetTextRC(2, kSheetColumnLimit, QStringLiteral("son"));
    // With the caption counted as printed, what remains to be placed is the value for row 2, whose
    // key is still stored from the first book.
    m.ResultFields()[0]->FbaslikBasildi = true;
    EXPECT_THROW(m.WriteResultsToRaporBook(edge.Book), EKovaraWarning);
    EXPECT_EQ(edge.Book.GetTextRC(2, 1), QStringLiteral("C1"));
}

TEST_F(UserDefinedColumns, DataQueryAndKeyColumnsFollowTheDatabaseType)
{
    TUserDefinedReportFieldsManager m;
    m.SetQueryText(QStringLiteral("select B.* FROM TBLANAHTARSAHALAR A"));
    const QString id = m.SessionId();
    // The leading "select" is recognised in any case and replaced by one that also reads sheet and
    // row, which tell where each result belongs. The session filter is appended to the user's
    // text, and the argument true adds the ordering.
    EXPECT_EQ(m.DataQueryText(true), QStringLiteral("SELECT A.#SHEETNUM,A.#SATIRNO,  B.* FROM TBLANAHTARSAHALAR A\r\n"
                                                    "WHERE A.#SESSIONID='")
                                         + id + QStringLiteral("'\r\nORDER BY A.#SHEETNUM,A.#SATIRNO"));
    {
        // Oracle does not allow an unquoted name to begin with "#", so the key columns take the
        // prefix X there. The setting lasts until the end of this block.
        test::OracleStatements oracle;
        EXPECT_EQ(TUserDefinedReportFieldsManager::ColumnPrefix(), QStringLiteral("X"));
        EXPECT_EQ(m.DataQueryText(false), QStringLiteral("SELECT A.XSHEETNUM,A.XSATIRNO,  B.* FROM TBLANAHTARSAHALAR A\r\n"
                                                         "WHERE A.XSESSIONID='")
                                              + id + u'\'');
    }
    TUserDefinedReportFieldsManager empty;
    // An empty query is reported by a false result and a null data query, with no exception. A
    // query the database refuses, such as one naming an unknown column, is also just false.
    EXPECT_FALSE(empty.ValidateSql());
    EXPECT_FALSE(empty.GetDataQuery());
    empty.SetQueryText(QStringLiteral("SELECT NOPE FROM TBLANAHTARSAHALAR A"));
    EXPECT_FALSE(empty.ValidateSql());
}

// The wizard the manager opens is a base form: its captions come from the
// common texts by Tag, the grids' columns follow its labels, and it opens at
// the size the user left it at.
TEST_F(UserDefinedColumns, TheWizardTakesItsTextsByTagAndKeepsItsSize)
{
    const ISLGlobalPtr before = CurrentSLGlobal();
    SetCurrentSLGlobal(ISLGlobalPtr(new kvxtest::TCatalogHost));
    // The previous texts come back even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { SetCurrentSLGlobal(before); });
    TUserDefinedReportFieldsManager manager;
    manager.SetQueryText(QStringLiteral("SELECT B.* FROM TBLANAHTARSAHALAR A"));
    const auto open = [&](const std::function<void(TfrmRaporUserDefinedColumnsWizard&)>& Drive) {
        return kvxtest::WorkModalWindow([&] { EXPECT_FALSE(manager.ShowWizard()) << "closed without saving"; },
                                        [&](QWidget& w) {
                                            if (auto* wizard = qobject_cast<TfrmRaporUserDefinedColumnsWizard*>(&w))
                                                Drive(*wizard);
                                            else
                                                ADD_FAILURE() << w.metaObject()->className();
                                            // ShowWizard is modal and returns only once the window
                                            // is gone, so the window is closed even when it is of
                                            // the wrong class.
                                            w.close();
                                        });
    };
    QStringList texts;
    ASSERT_TRUE(open([&](TfrmRaporUserDefinedColumnsWizard& wizard) {
        texts << wizard.windowTitle() << wizard.PageControl->tabText(0) << wizard.lblDegerTip->text()
              << wizard.cxGridAnahtar->horizontalHeaderItem(1)->text() << wizard.chkBold->text()
              << wizard.btnBack->text();
        wizard.resize(900, 640);
        // The window system takes the new size in its own time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return wizard.size() == QSize(900, 640); }));
    }));
    const auto text = [](int Number) { return kvxtest::CatalogText(255, Number); };
    // 7182 is expected twice because the grid's header repeats the text of the label lblDegerTip.
    EXPECT_EQ(texts, (QStringList{text(7206), text(7180), text(7182), text(7182), text(4128), text(7178)}));
    QSize reopened;
    // Nothing resizes the wizard this time, so 900 by 640 can only come from the size kept when
    // the first one closed.
    ASSERT_TRUE(open([&](TfrmRaporUserDefinedColumnsWizard& wizard) { reopened = wizard.size(); }));
    EXPECT_EQ(reopened, QSize(900, 640));
}
