// The record navigator frame: its buttons and what a click posts, the
// record-state helpers, and the hooks the controls install into the base form.
#include "controls/controls_install.h"
#include "controls/form_navigator.h"
#include "controls/kfd_shape.h"
#include "controls/kovara_look.h"
#include "core/message_texts.h"
#include "forms/form_components.h"

#include "controls_test_env.h"
#include "forms/form_test_env.h"

#include <QToolBar>
#include <QToolButton>

using namespace kvx;
using namespace kvx::test;

namespace {

class FormNavigator : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        SavedHooks = FormHooks();
        InstallKovaraControls();
        Form = TBasisKvxForm::CreateForm<TBasisKvxForm>(&DataModule, std::int16_t(3), std::int16_t(7));
        Navigator = Form->findChild<TKovaraFormNavigator*>();
    }
    void TearDown() override
    {
        delete Form;
        SetFormHooks(SavedHooks);
        FormSession::TearDown();
    }

    TFormHooks SavedHooks;
    TRecordingDataModule DataModule;
    TBasisKvxForm* Form = nullptr;
    TKovaraFormNavigator* Navigator = nullptr;
};

TEST_F(FormNavigator, TheBaseFormGetsAHiddenNavigatorWithEveryButtonButImportEnabled)
{
    ASSERT_NE(Navigator, nullptr);
    EXPECT_EQ(Form->FormNavigator(), Navigator->parentWidget());
    EXPECT_EQ(Navigator->parentWidget()->objectName(), QStringLiteral("pnlNavFrame"));
    EXPECT_FALSE(Navigator->parentWidget()->isVisibleTo(Form));
    for (int kind = 0; kind < NavButtonCount; ++kind) {
        QToolButton* b = Navigator->Button(kind);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(ComponentTag(b), kind);
        EXPECT_EQ(b->isEnabled(), kind != 14) << kind;
    }
    // Hints are common-module texts: the last value's is -853.
    EXPECT_EQ(Navigator->Button(9)->objectName(), QStringLiteral("ToolBtnLastValue"));
    EXPECT_EQ(Navigator->Button(9)->toolTip(), GetCurrentMessageText(-853));
}

TEST_F(FormNavigator, TheImportButtonFollowsTheFormsImportSwitchFromVersion9_0_20On)
{
    // An older approved version keeps the import off whatever the form asks.
    session->SetOnayliVer({9, 0, 19});
    Form->SetEnableDragDropExcelImport(true);
    EXPECT_FALSE(Form->EnableDragDropExcelImport());
    EXPECT_FALSE(Form->acceptDrops());
    EXPECT_FALSE(Navigator->Button(NavButtonDataImport)->isEnabled());

    session->SetOnayliVer({9, 0, 20});
    Form->SetEnableDragDropExcelImport(true);
    EXPECT_TRUE(Form->EnableDragDropExcelImport());
    EXPECT_TRUE(Form->acceptDrops());
    EXPECT_TRUE(Navigator->Button(NavButtonDataImport)->isEnabled());
    Form->SetEnableDragDropExcelImport(false);
    EXPECT_FALSE(Form->acceptDrops());
    EXPECT_FALSE(Navigator->Button(NavButtonDataImport)->isEnabled());
}

TEST_F(FormNavigator, AClickPostsTheButtonOfItsKindToTheDataModule)
{
    for (int kind = 0; kind < NavButtonCount; ++kind) {
        SCOPED_TRACE(kind);
        DataModule.Received.clear();
        Navigator->SetButtonEnable(kind, true);
        QTest::mouseClick(Navigator->Button(kind), Qt::LeftButton);
        Pump();
        ASSERT_EQ(DataModule.Received.size(), 1);
        const auto& m = DataModule.Received.first();
        EXPECT_EQ(m.Msg, WM_KVX_NAV_BUTTON_CLICK);
        EXPECT_EQ(m.L, 0);
        auto* clicked = reinterpret_cast<QToolButton*>(m.W);
        EXPECT_EQ(clicked, Navigator->Button(kind));
        EXPECT_EQ(ComponentTag(clicked), kind);
    }
}

TEST_F(FormNavigator, HidingOneKindHidesThatButtonOnly)
{
    Navigator->parentWidget()->show();
    Form->show();
    Pump();
    Navigator->SetButtonVisible(13, false);
    Pump();
    for (int kind = 0; kind < NavButtonCount; ++kind)
        EXPECT_EQ(Navigator->Button(kind)->isVisible(), kind != 13) << kind;
    Navigator->SetButtonEnable(2, false);
    EXPECT_FALSE(Navigator->Button(2)->isEnabled());
}

TEST_F(FormNavigator, TheStatusPanelFollowsTheToolBarUnlessRightToLeft)
{
    Navigator->parentWidget()->show();
    Form->show();
    Pump();
    Navigator->resize(700, Navigator->height());
    EXPECT_EQ(Navigator->StatusPanel()->x(), Navigator->ToolBar()->width() + 4);
    session->SetRightToLeft(true);
    const QPoint before = Navigator->StatusPanel()->pos();
    Navigator->resize(500, Navigator->height());
    EXPECT_EQ(Navigator->StatusPanel()->pos(), before);
}

TEST_F(FormNavigator, TheDesignFrameAndTheGreyLookAreInstalled)
{
    ASSERT_TRUE(FormHooks().CreateKFDShape);
    std::unique_ptr<QObject> shape(FormHooks().CreateKFDShape(*Form));
    auto* frame = qobject_cast<TKFDShape*>(shape.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), QSize(160, 70));
    EXPECT_TRUE(LookAndFeelPainterNames().contains(QStringLiteral("Kovara_Gri")));
    UnregisterGreySkin();
    EXPECT_FALSE(FindLookAndFeelPainter(QStringLiteral("Kovara_Gri")));
}

// A screen that guards a control while its items are busy.
struct TStateHost : IRecordStateHost {
    void SetBusy(bool b) override { Busy = b; }
    QList<int>& Ids() override { return IdList; }
    int Mode() const override { return HostMode; }
    int ItemCount() const override { return 2; }
    QWidget* GuardedControl() const override { return const_cast<QWidget*>(&Guarded); }
    bool ShowingOwnPage() const override { return true; }
    bool Busy = false;
    QList<int> IdList;
    int HostMode = 0;
    QWidget Guarded;
};

TEST(RecordStateItems, StatesPickTheirTextsAndGuardTheHostsControl)
{
    TRecordStateItem item{-999, 0, QString(), 5, false};
    struct Case {
        std::uint8_t Kind;
        int Text;
    };
    for (const Case& c : {Case{0, -4756}, Case{1, -188}, Case{2, -5289}, Case{3, -6033}, Case{4, -6032},
                          Case{5, -6040}, Case{6, -6181}, Case{7, -999}}) {
        item.StateKind = c.Kind;
        EXPECT_EQ(RecordStateTextNo(item), c.Text) << int(c.Kind);
    }
    // Without a host only the item changes.
    TRecordStateItem last{};
    SetRecordStateItemState(last, 6);
    EXPECT_TRUE(last.Final);

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TStateHost host;
        host.HostMode = mode;
        RegisterRecordStateHost(&host);
        TRecordStateItem a{0, 0, QString(), 1, false}, b{0, 0, QString(), 2, false};
        SetRecordStateItemState(a, 1);
        EXPECT_TRUE(host.Busy);
        // Mode 0 guards when every item is busy, mode 1 when any is.
        EXPECT_EQ(host.Guarded.isEnabled(), mode == 0);
        SetRecordStateItemState(b, 1);
        EXPECT_FALSE(host.Guarded.isEnabled());
        SetRecordStateItemState(a, 2);
        EXPECT_EQ(host.Guarded.isEnabled(), mode == 0);
        SetRecordStateItemState(b, 0);
        EXPECT_FALSE(host.Busy);
        EXPECT_TRUE(host.Guarded.isEnabled());
        RegisterRecordStateHost(nullptr);
    }
}

} // namespace
