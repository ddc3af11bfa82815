// The data visuals of a screen, asked for through the base form's service:
// who may define visuals, the question, which visuals are shown and with
// which restriction lines, on an embedded company database.
#include "reporting/dashboard_test_env.h"

#include "common/host_query_rights.h"
#include "common/memory_grid_layout_store.h"
#include "common/modal_window.h"
#include "controls/grid_layout_store.h"
#include "controls/kvx_edit.h"
#include "controls/kvx_grid_box.h"
#include "controls/ui_automation.h"
#include "core/session_rows_query.h"
#include "core/user_rights.h"
#include "forms/kvx_form.h"
#include "reporting/dashboard/data_vis_form.h"
#include "reporting/dashboard/form_data_visuals.h"

#include <QFrame>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

// Texts as the dashboard tests read them, and rights kept by the host: query
// (the right the visuals editor is opened with) on the granted programs only.
using TTextsAndRights = test::THostQueryRights<DashboardTexts>;

enum class TUser { Administrator, Granted, Refused };

class FormDataVisuals : public DashboardTest {
protected:
    FormDataVisuals()
    {
        FOldHooks = FormHooks();
        InstallFormDataVisuals();
        // The user keeps no date window for any program.
        SetSessionRowsQuery([](const QString&, const QStringList&, bool) { return TSessionRows{}; });
        TFormDataVisualsUi ui;
        ui.ShowMessage = [this](const QString& Text, int TypeCode) {
            Messages << QStringLiteral("%1:%2").arg(TypeCode).arg(Text);
            return Answer;
        };
        ui.ChooseVisuals = [this](TKvxGridBoxParams& Params) {
            ++GridsShown;
            GridRows = Params.ListSource;
            for (int id : Choice)
                Params.ResultList.append({{QString::number(id)}, {}});
        };
        ui.DefineVisual = [this](TBasisKvxForm& Form, const QStringList& EditValues) {
            EXPECT_EQ(&Form, Screen);
            Defined << EditValues;
        };
        ui.ShowVisuals = [this](TBasisKvxForm& Form, std::unique_ptr<TFilterDict> Visuals) {
            EXPECT_EQ(&Form, Screen);
            for (const auto& [id, lines] : *Visuals) {
                QStringList sorted = lines;
                sorted.sort();
                Shown[id] = sorted;
            }
            ++DialogsShown;
        };
        FOldUi = SetFormDataVisualsUiForTests(std::move(ui));
        BuildScreen();
    }
    ~FormDataVisuals() override
    {
        delete Screen;
        SetFormDataVisualsUiForTests(std::move(FOldUi));
        SetSessionRowsQuery(nullptr);
        SetFormHooks(FOldHooks);
    }

    // The customer screen: edits on the form, in a panel and in a panel
    // inside it, a memo, the hidden focus catchers, an unnamed edit, a spin
    // box (its own line edit is not the form's) and a label.
    void BuildScreen()
    {
        Screen = TBasisKvxForm::CreateForm<TKvxForm>(nullptr, 0, 0);
        Screen->setObjectName(QStringLiteral("frmCariKart"));
        auto edit = [](QWidget* parent, const char* name, const QString& text) {
            auto* e = new TKvxEdit(parent);
            e->setObjectName(QString::fromLatin1(name));
            e->setText(text);
            return e;
        };
        edit(Screen, "edtCari", QStringLiteral("C001"));
        auto* outer = new QFrame(Screen);
        outer->setObjectName(QStringLiteral("pnlUst"));
        auto* inner = new QFrame(outer);
        inner->setObjectName(QStringLiteral("pnlIc"));
        edit(inner, "edtUnvan", QStringLiteral("Acme Ltd"));
        auto* memo = new TMemo(outer);
        memo->setObjectName(QStringLiteral("memNot"));
        memo->setPlainText(QStringLiteral("satır"));
        edit(inner, "GolgeEdit", QStringLiteral("x"));
        edit(outer, "edtGOLGE2", QStringLiteral("x"));
        edit(inner, "", QStringLiteral("x"));
        auto* spin = new QSpinBox(outer);
        spin->setObjectName(QStringLiteral("spnAdet"));
        auto* label = new QLabel(QStringLiteral("Ünvan"), outer);
        label->setObjectName(QStringLiteral("lblUnvan"));
        new QFrame(Screen);   // an empty panel
    }

    void SetUser(TUser User)
    {
        Env.Session->SetAdminMi(User == TUser::Administrator);
        QList<QPair<int, int>> granted{{22, 90}, {21, 91}};   // neighbours of the visuals program
        if (User == TUser::Granted)
            granted << qMakePair(22, 91);
        SetCurrentSLGlobal(ISLGlobalPtr(new TTextsAndRights(granted)));
    }

    // A visual attached to a screen; returns the visual's id.
    int Attach(const QString& Title, const QString& FormName = QStringLiteral("frmCariKart"))
    {
        const int visual = AddVisual(VisualDef{5, Title}, AddSalesSource());
        Exec(QStringLiteral("INSERT INTO FORMGORSEL (FORMNAME, GORSELID, ISLETME_KODU, SUBE_KODU) VALUES (%1, %2, 1, 1)")
                 .arg(SQLQuotedStr(FormName))
                 .arg(visual));
        return visual;
    }
    void Restrict(int Visual, const QString& Field, const QString& Operator, int Source, const QString& Value)
    {
        Exec(QStringLiteral("INSERT INTO FORMGORSELKISIT (FORMGORSELID, SAHA, OPERATOR, KAYNAK, KISITDEGERI) "
                            "SELECT INCKEYNO, %1, %2, %3, %4 FROM FORMGORSEL WHERE GORSELID=%5")
                 .arg(SQLQuotedStr(Field), SQLQuotedStr(Operator))
                 .arg(Source)
                 .arg(SQLQuotedStr(Value))
                 .arg(Visual));
    }

    void ShowDV() { ASSERT_TRUE(QMetaObject::invokeMethod(Screen, "ShowDV")); }

    TKvxForm* Screen = nullptr;
    int Answer = 2;
    QList<int> Choice;
    QStringList Messages;
    int GridsShown = 0;
    QList<QStringList> GridRows;
    QList<QStringList> Defined;
    QMap<int, QStringList> Shown;
    int DialogsShown = 0;

private:
    TFormHooks FOldHooks;
    TFormDataVisualsUi FOldUi;
};

const QStringList ScreenEdits{QStringLiteral("edtCari|C001"), QStringLiteral("edtUnvan|Acme Ltd"),
                              QStringLiteral("memNot|satır")};

TEST_F(FormDataVisuals, AUserWithoutTheRightAndWithoutVisualsIsToldThereIsNothingAndNothingElse)
{
    SetUser(TUser::Refused);
    Attach(QStringLiteral("Başka ekranın"), QStringLiteral("frmStokKart"));
    ShowDV();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("2:T255/7203")});
    EXPECT_TRUE(Defined.isEmpty());
    EXPECT_EQ(GridsShown, 0);
    EXPECT_EQ(DialogsShown, 0);
}

TEST_F(FormDataVisuals, WhoMayDefineVisualsGetsTheEditorAtOnceWithTheScreensNamedEdits)
{
    for (TUser user : {TUser::Administrator, TUser::Granted}) {
        SCOPED_TRACE(static_cast<int>(user));
        Defined.clear();
        SetUser(user);
        ShowDV();
        EXPECT_TRUE(Messages.isEmpty());
        EXPECT_EQ(Defined, QList<QStringList>{ScreenEdits});
    }
}

TEST_F(FormDataVisuals, TheEditorIsShownModallyOverTheScreenWithItsEditsTexts)
{
    SetUser(TUser::Administrator);
    TFormDataVisualsUi ui = SetFormDataVisualsUiForTests({});
    ui.DefineVisual = nullptr;   // the real editor
    SetFormDataVisualsUiForTests(std::move(ui));
    QString formName;
    QStringList texts;
    const bool shown = kvxtest::WorkModalWindow([&] { ShowDV(); }, [&](QWidget& w) {
        if (auto* editor = qobject_cast<TfrmDataVis*>(&w)) {
            formName = editor->FormName();
            texts = editor->DegerList();
        }
        w.close();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(formName, QStringLiteral("frmCariKart"));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("C001"), QStringLiteral("Acme Ltd"), QStringLiteral("satır")}));
    EXPECT_TRUE(Screen->findChildren<TfrmDataVis*>().isEmpty());
}

TEST_F(FormDataVisuals, WithVisualsTheAnswerDecidesBetweenANewOneTheExistingOnesAndNothing)
{
    const int visual = Attach(QStringLiteral("Satış tablosu"));
    struct Case {
        TUser User;
        int Answer;
        bool Defines, Shows;
    };
    for (const Case& c : {Case{TUser::Administrator, 6, true, false}, Case{TUser::Granted, 7, false, true},
                          Case{TUser::Administrator, 2, false, false}, Case{TUser::Granted, -1, false, false}}) {
        SCOPED_TRACE(c.Answer);
        Messages.clear();
        Defined.clear();
        Shown.clear();
        SetUser(c.User);
        Answer = c.Answer;
        ShowDV();
        EXPECT_EQ(Messages, QStringList{QStringLiteral("1:T255/7202")});
        EXPECT_EQ(Defined, c.Defines ? QList<QStringList>{ScreenEdits} : QList<QStringList>{});
        EXPECT_EQ(Shown.keys(), c.Shows ? QList<int>{visual} : QList<int>{});
    }
}

TEST_F(FormDataVisuals, OneVisualIsShownWithoutASelectionAndWithoutRestrictionLines)
{
    SetUser(TUser::Refused);
    const int visual = Attach(QStringLiteral("Satış tablosu"));
    Attach(QStringLiteral("Stok"), QStringLiteral("frmStokKart"));
    ShowDV();
    EXPECT_EQ(GridsShown, 0);
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(Shown, (QMap<int, QStringList>{{visual, {}}}));
}

TEST_F(FormDataVisuals, RestrictionLinesTakeTheNamedControlsTextWhenTheValueComesFromTheScreen)
{
    SetUser(TUser::Refused);
    const int visual = Attach(QStringLiteral("Satış tablosu"));
    Restrict(visual, QStringLiteral("CARI"), QStringLiteral("EQ"), 0, QStringLiteral("edtCari"));
    Restrict(visual, QStringLiteral("UNVAN"), QStringLiteral("CO"), 0, QStringLiteral("edtUnvan"));   // nested
    Restrict(visual, QStringLiteral("NOT"), QStringLiteral("CO"), 0, QStringLiteral("memNot"));
    Restrict(visual, QStringLiteral("PLASIYER"), QStringLiteral("EQ"), 0, QStringLiteral("edtYok"));  // unknown
    Restrict(visual, QStringLiteral("BOLGE"), QStringLiteral("IN"), 1, QStringLiteral("SELECT 'Ege'"));
    ShowDV();
    EXPECT_EQ(Shown.value(visual), (QStringList{QStringLiteral("BOLGE|IN|1|SELECT 'Ege'"),
                                                QStringLiteral("CARI|EQ|0|edtCari|C001"),
                                                QStringLiteral("NOT|CO|0|memNot|satır"),
                                                QStringLiteral("PLASIYER|EQ|0|edtYok|"),
                                                QStringLiteral("UNVAN|CO|0|edtUnvan|Acme Ltd")}));
}

TEST_F(FormDataVisuals, WithSeveralVisualsTheSelectionGridDecidesWhichAreShown)
{
    SetUser(TUser::Refused);
    const int sales = Attach(QStringLiteral("Satış tablosu"));
    const int stock = Attach(QStringLiteral("Stok"));
    Restrict(stock, QStringLiteral("CARI"), QStringLiteral("EQ"), 0, QStringLiteral("edtCari"));
    struct Case {
        QList<int> Choice;
        QMap<int, QStringList> Shown;
    };
    for (const Case& c : {Case{{stock}, {{stock, {QStringLiteral("CARI|EQ|0|edtCari|C001")}}}},
                          Case{{sales, stock}, {{sales, {}}, {stock, {QStringLiteral("CARI|EQ|0|edtCari|C001")}}}},
                          Case{{}, {}}}) {
        SCOPED_TRACE(c.Choice.size());
        Shown.clear();
        Choice = c.Choice;
        ShowDV();
        EXPECT_EQ(Shown, c.Shown);
        EXPECT_TRUE(Messages.isEmpty());
    }
    EXPECT_EQ(GridRows, (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("G"), QStringLiteral("Satış tablosu"),
                                             QString::number(sales)},
                                            {QStringLiteral("1"), QStringLiteral("G"), QStringLiteral("Stok"),
                                             QString::number(stock)}}));
}

TEST_F(FormDataVisuals, AChosenVisualThatIsNoLongerAttachedIsToldAsNothingToShow)
{
    SetUser(TUser::Refused);
    const int sales = Attach(QStringLiteral("Satış tablosu"));
    Attach(QStringLiteral("Stok"));
    Choice = {sales};
    TFormDataVisualsUi ui = SetFormDataVisualsUiForTests({});
    auto choose = ui.ChooseVisuals;
    ui.ChooseVisuals = [&](TKvxGridBoxParams& Params) {
        choose(Params);
        Exec(QStringLiteral("DELETE FROM FORMGORSEL WHERE GORSELID=%1").arg(sales));   // by another user meanwhile
    };
    SetFormDataVisualsUiForTests(std::move(ui));
    ShowDV();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("2:T255/7203")});
    EXPECT_EQ(DialogsShown, 0);
}

TEST_F(FormDataVisuals, TheSelectionGridReturnsTheTickedVisualsIds)
{
    const kvxtest::ScopedMemoryGridLayoutStore layouts;
    SetUser(TUser::Refused);
    Attach(QStringLiteral("Satış tablosu"));
    const int stock = Attach(QStringLiteral("Stok"));
    TFormDataVisualsUi ui = SetFormDataVisualsUiForTests({});
    ui.ChooseVisuals = nullptr;   // the real grid
    SetFormDataVisualsUiForTests(std::move(ui));
    auto tickStock = [&](TfrmKvxGridBox* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("T255/7204"));
        EXPECT_EQ(form->width(), 600);
        // Columns: the check box, the mark, code, name, id.
        const TKovaraCxDataController* rows = form->Grid()->DataController();
        int row = -1;
        for (int r = 0; r < rows->RecordCount(); ++r) {
            if (rows->Value(r, 4).toString() == QString::number(stock))
                row = r;
        }
        ASSERT_GE(row, 0);
        QTableView* table = form->Grid()->Table();
        table->setCurrentIndex(rows->index(row, 0));
        QTest::keyClick(table, Qt::Key_Space);
        QTest::mouseClick(form->Button(QStringLiteral("btnTamam")), Qt::LeftButton);
    };
    const bool shown = kvxtest::WorkModalWindow([&] { ShowDV(); }, [&](QWidget& w) {
        auto* form = qobject_cast<TfrmKvxGridBox*>(&w);
        EXPECT_NE(form, nullptr);
        if (form)
            tickStock(form);
        if (w.isVisible())
            w.close();
    });
    SetGridLayoutStoreFactory({});
    EXPECT_TRUE(shown);
    EXPECT_EQ(Shown.keys(), QList<int>{stock});
}

TEST_F(FormDataVisuals, TheVisualsAreReadWithTheScreensNameQuoted)
{
    SetUser(TUser::Refused);
    Screen->setObjectName(QStringLiteral("frm'Cari"));
    Attach(QStringLiteral("Satış tablosu"), QStringLiteral("frm'Cari"));
    const QStringList statements = TracedStatements([&] { ShowDV(); });
    EXPECT_TRUE(statements.contains(
        QStringLiteral("SELECT G.KOD,G.GORSELADI,G.INCKEYNO FROM FORMGORSEL F INNER JOIN DWGORSEL G ON "
                       "G.INCKEYNO=F.GORSELID  INNER JOIN DWVERISETI V ON V.INCKEYNO=G.VERISETIID  WHERE "
                       "F.FORMNAME='frm''Cari'")))
        << statements.join(u'\n').toStdString();
    EXPECT_TRUE(statements.contains(
        QStringLiteral("SELECT FG.GORSELID,K.SAHA,K.KAYNAK,K.KISITDEGERI,K.OPERATOR FROM FORMGORSEL FG LEFT JOIN "
                       "FORMGORSELKISIT K ON K.FORMGORSELID=FG.INCKEYNO INNER JOIN DWGORSEL G ON "
                       "G.INCKEYNO=FG.GORSELID INNER JOIN DWVERISETI V ON V.INCKEYNO=G.VERISETIID  WHERE "
                       "FG.FORMNAME='frm''Cari'")))
        << statements.join(u'\n').toStdString();
    EXPECT_EQ(Shown.size(), 1);
}

} // namespace
