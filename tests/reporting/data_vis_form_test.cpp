// The visualisation editor over an embedded company database: rights on its
// buttons, which visuals may be attached to which company and branch, new
// rows, refused restriction queries and the filter lines of a test.
#include "reporting/dashboard_test_env.h"

#include "reporting/dashboard/data_vis_form.h"

#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

// The editor with its message box and chart form recorded instead of shown.
class TRecordingDataVis : public TfrmDataVis {
public:
    using TfrmDataVis::TfrmDataVis;
    // Each entry is the type code, a colon and the text, as in "32:T255/7212", so one comparison
    // checks both the kind and the wording.
    QStringList Messages;
    int TestFormsShown = 0;

protected:
    void ShowMessage(const QString& Text, int TypeCode) override
    {
        Messages << QStringLiteral("%1:%2").arg(TypeCode).arg(Text);
    }
    // Counting instead of showing lets btnTestClick return at once, after which the test can look
    // at TestEngine.
    void ShowTestForm() override { ++TestFormsShown; }
};

// Screen plays the form whose visuals are edited. The rights provider is global, so it is set for
// each test and emptied again in the destructor.
class DataVis : public DashboardTest {
protected:
    DataVis()
    {
        // This name becomes FormName and is what FORMNAME holds in the attached rows; the SQL in
        // the tests repeats it literally.
        Screen.setObjectName(QStringLiteral("frmCariKart"));
        Env.Session->SetAdminMi(true);
        TPostRightProvider rights;
        rights.HasProgramRight = [](int) { return true; };
        rights.ModulProgramNameStr = [] { return QStringLiteral("DataVis"); };
        SetPostRightProvider(rights);
    }
    ~DataVis() override { SetPostRightProvider({}); }

    // Lines are "control|text" pairs, the state of the calling screen's controls. The screen is
    // handed over before FormShow, so the editor already has its name and values when it is shown.
    std::unique_ptr<TRecordingDataVis> Open(const QStringList& Lines = {})
    {
        std::unique_ptr<TRecordingDataVis> form(TBasisKvxForm::CreateForm<TRecordingDataVis>(nullptr, 0, 0));
        form->TakeScreen(&Screen, Lines);
        form->FormShow();
        return form;
    }

    // A visual whose data set belongs to Company / Branch.
    int VisualOf(int Company, int Branch)
    {
        // The data set is inserted without a company and branch and then updated by its key. A
        // value of -1 leaves that level open, as the cases of the attachment test show.
        const int source = AddSalesSource();
        Exec(QStringLiteral("UPDATE DWVERISETI SET ISLETME_KODU=%1, SUBE_KODU=%2 WHERE INCKEYNO=%3")
                 .arg(Company)
                 .arg(Branch)
                 .arg(source));
        return AddVisual(VisualDef{5, QStringLiteral("Satış tablosu")}, source);
    }

    // A member of the fixture, so the pointer given to the editor stays valid until the test body
    // has destroyed its form.
    QObject Screen;
};

} // namespace

TEST_F(DataVis, FormYaratKeepsEachControlsTextBesideItsName)
{
    // Only the part after the bar reaches DegerList, and it is cut to 255 characters: the 300
    // given here come back as 255.
    std::unique_ptr<TfrmDataVis> form(TfrmDataVis::FormYarat(
        &Screen, {QStringLiteral("edtCari|ABC"), QStringLiteral("edtUzun|") + QString(300, u'x')}, 0, 0));
    EXPECT_EQ(form->FormName(), QStringLiteral("frmCariKart"));
    EXPECT_EQ(form->DegerList(), QStringList({QStringLiteral("ABC"), QString(255, u'x')}));
}

TEST_F(DataVis, AnAdministratorGetsEveryButtonWhateverTheRights)
{
    // The session has no rights rows (nor the rows query to read them): an
    // administrator's buttons must not depend on them.
    auto form = Open();
    for (QToolButton* b : {form->btnNew, form->btnDel, form->btnPost, form->btnKisitNew, form->btnKisitDel,
                           form->btnKisitSave})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(DataVis, AnEmptyCodeStartsANewRow)
{
    auto form = Open();
    form->edtGorsel->clear();
    // Called directly in place of the focus leaving the field. With no code there is no visual to
    // look up, so the query goes into insert state and the restriction tab stays hidden.
    form->edtGorselExit();
    EXPECT_EQ(form->Query->State(), TDataSetState::dsInsert);
    EXPECT_FALSE(form->KisitTabVisible());
}

TEST_F(DataVis, AVisualIsAttachedOnlyWhereItsDataSetMayBeUsed)
{
    struct Case {
        int SetCompany, SetBranch, RowCompany, RowBranch;
        bool Attached;
    };
    // Company and branch are checked separately. A set at 5/-1 accepts row 5/2 because its branch
    // is open, but refuses 6/2; a set at 5/2 refuses 5/3 although the company fits.
    for (const Case& c : {Case{-1, -1, 3, 7, true}, Case{5, -1, 5, 2, true}, Case{5, -1, 6, 2, false},
                          Case{5, 2, 5, 2, true}, Case{5, 2, 5, 3, false}}) {
        // Rows attached by an earlier case would otherwise be counted in this one. The earlier
        // visuals and data sets stay and do no harm, since each case uses its own id.
        Exec(QStringLiteral("DELETE FROM FORMGORSEL"));
        const int visual = VisualOf(c.SetCompany, c.SetBranch);
        auto form = Open();
        form->Query->Insert();
        form->edtGorsel->setText(QStringLiteral("G"));
        // Every visual has the code G, so the id in Tag is what tells which one was chosen; it is
        // expected back as GORSELID.
        form->edtGorsel->setProperty("Tag", visual);
        form->Query->FieldByName(QStringLiteral("ISLETME_KODU"))->SetAsInteger(c.RowCompany);
        form->Query->FieldByName(QStringLiteral("SUBE_KODU"))->SetAsInteger(c.RowBranch);
        // A refusal may end in EAbort, which is swallowed because both outcomes are judged below
        // by the stored rows and the messages. Another kind of exception still fails the test.
        try {
            form->Query->Post();
        } catch (const EAbort&) {
        }
        const QString rule = QStringLiteral("set %1/%2 row %3/%4")
                                 .arg(c.SetCompany).arg(c.SetBranch).arg(c.RowCompany).arg(c.RowBranch);
        const QStringList rows = Rows(QStringLiteral("SELECT FORMNAME, GORSELID FROM FORMGORSEL"));
        if (c.Attached) {
            EXPECT_EQ(rows, QStringList{QStringLiteral("frmCariKart|%1").arg(visual)}) << rule.toStdString();
            EXPECT_TRUE(form->Messages.isEmpty()) << rule.toStdString();
        } else {
            EXPECT_TRUE(rows.isEmpty()) << rule.toStdString();
            EXPECT_EQ(form->Messages, QStringList{QStringLiteral("32:T255/7212")}) << rule.toStdString();
        }
    }
}

class DataVisRestrictions : public DataVis {
protected:
    // An attached visual with the given restriction lines (field, operator,
    // source, value), the editor opened on it with its restriction tab shown.
    std::unique_ptr<TRecordingDataVis> OpenOnVisual(const QList<QStringList>& Restrictions, const QStringList& Lines)
    {
        // Open to every company and branch, so it can be attached at 1/1.
        const int visual = VisualOf(-1, -1);
        Exec(QStringLiteral("INSERT INTO FORMGORSEL (FORMNAME, GORSELID, ISLETME_KODU, SUBE_KODU) "
                            "VALUES ('frmCariKart', %1, 1, 1)")
                 .arg(visual));
        const int row = LastId(QStringLiteral("FORMGORSEL"));
        // Each restriction needs four parts. The third, the source, goes in unquoted as a number,
        // and the key read above ties the line to its attached row.
        for (const QStringList& r : Restrictions)
            Exec(QStringLiteral("INSERT INTO FORMGORSELKISIT (FORMGORSELID, SAHA, OPERATOR, KAYNAK, KISITDEGERI) "
                                "VALUES (%1, %2, %3, %4, %5)")
                     .arg(row)
                     .arg(SQLQuotedStr(r[0]), SQLQuotedStr(r[1]), r[2], SQLQuotedStr(r[3])));
        auto form = Open(Lines);
        // The rows had to exist before the editor opened. The handlers are called by hand, in the
        // order a user would cause them: move to the row, then show its restrictions.
        form->Query->First();
        form->GridAfterNavigate();
        form->tsKisitShow();
        VisualId = visual;
        return form;
    }
    // The id of the visual, not the key of its FORMGORSEL row; 0 until OpenOnVisual has run.
    int VisualId = 0;
};

TEST_F(DataVisRestrictions, ARestrictionQueryThatDoesNotOpenIsRefusedWithItsText)
{
    auto form = OpenOnVisual({}, {});
    form->QryKisit->Insert();
    form->QryKisit->FieldByName(QStringLiteral("SAHA"))->SetAsString(QStringLiteral("BOLGE"));
    form->QryKisit->FieldByName(QStringLiteral("OPERATOR"))->SetAsString(QStringLiteral("IN"));
    form->QryKisit->FieldByName(QStringLiteral("KAYNAK"))->SetAsInteger(1);
    // The value is a query without its SELECT. YOKTABLO does not exist, so the query cannot be
    // opened.
    form->QryKisit->FieldByName(QStringLiteral("KISITDEGERI"))->SetAsString(QStringLiteral("BOLGE FROM YOKTABLO"));
    EXPECT_THROW(form->QryKisit->Post(), EAbort);
    // The full query, with SELECT put in front, follows the message text directly, and the refused
    // line is not stored.
    EXPECT_EQ(form->Messages, QStringList{QStringLiteral("32:T255/7205SELECT BOLGE FROM YOKTABLO")});
    EXPECT_TRUE(Rows(QStringLiteral("SELECT INCKEYNO FROM FORMGORSELKISIT")).isEmpty());
}

TEST_F(DataVisRestrictions, TestFiltersSourceZeroLinesWithTheControlsText)
{
    // The first line gets the text of edtBolge, ABC, as a fifth part. The second has source 1 and
    // keeps its own value with no fifth part. The third names a control that is not among the
    // lines, so its fifth part is empty.
    auto form = OpenOnVisual({{QStringLiteral("BOLGE"), QStringLiteral("EQ"), QStringLiteral("0"), QStringLiteral("edtBolge")},
                              {QStringLiteral("ADET"), QStringLiteral("GT"), QStringLiteral("1"), QStringLiteral("1")},
                              {QStringLiteral("BOLGE"), QStringLiteral("NE"), QStringLiteral("0"), QStringLiteral("edtYok")}},
                             {QStringLiteral("edtCari|X"), QStringLiteral("edtBolge|ABC")});
    form->btnTestClick();
    EXPECT_EQ(form->TestFormsShown, 1);
    const TFilterDict& dict = form->TestEngine()->FilterDic;
    ASSERT_EQ(dict.size(), 1);
    // The entry is keyed by the visual's id, and its lines keep the order in which they were
    // stored.
    EXPECT_EQ(dict[0].first, VisualId);
    EXPECT_EQ(dict[0].second, QStringList({QStringLiteral("BOLGE|EQ|0|edtBolge|ABC"), QStringLiteral("ADET|GT|1|1"),
                                           QStringLiteral("BOLGE|NE|0|edtYok|")}));
}
