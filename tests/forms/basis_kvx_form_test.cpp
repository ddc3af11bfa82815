// The base form: layout store, messages, keys against a recording host,
// texts by number, right-to-left, deferred calls and the bridge.
#include "core/command_switches.h"
#include "core/kovara_warning.h"
#include "forms/basis_kvx_form.h"
#include "forms/data_import.h"
#include "forms/form_help.h"
#include "forms/form_components.h"
#include "forms/kvx_action_manager.h"
#include "forms/kvx_form.h"
#include "platform/headless_mode.h"
#include "platform/registry.h"

#include "form_test_env.h"

#include "common/fake_sql_session.h"
#include "common/thrown_message.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;
using kvxtest::ThrownMessage;

namespace {

using Msg = TFormRecordingHost::TMessage;

// A data module that records what the forms hand it.
struct TRecordingDataModule : QObject, IFormDataModule {
    QString DataModuleClassName() const override { return QStringLiteral("TBasGFrmDM"); }
    HWND MessageWindowHandle() const override { return 0; }
    std::int16_t ModuleNumber() const override { return 3; }
    void RegisterForm(const QString& handle, TBasisKvxForm*) override { Forms << handle; }
    void UnregisterForm(const QString& handle) override { Forms.removeAll(handle); }
    void AnnounceActiveModule(TBasisKvxForm*) override {}
    bool ChildKeyDown(int key, Qt::KeyboardModifiers, TBasisKvxForm&) override
    {
        Keys << key;
        return false;
    }
    void SetDataImporting(bool importing) override { Importing = importing; }
    TBasisKvxForm* ActiveForm() const override { return nullptr; }
    QStringList Forms;
    QList<int> Keys;
    bool Importing = false;
};

class TKvxLayoutScreen : public TBasisKvxForm {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TKvxLayoutScreen")
public:
    using TBasisKvxForm::TBasisKvxForm;
};

// A form with one edit, as most screens have.
std::unique_ptr<TBasisKvxForm> MakeForm(std::int16_t module = 3, std::int16_t program = 7, QObject* owner = nullptr)
{
    std::unique_ptr<TBasisKvxForm> form(TBasisKvxForm::CreateForm<TBasisKvxForm>(owner, module, program));
    form->resize(300, 200);
    auto* edit = new QLineEdit(form.get());
    edit->setObjectName(QStringLiteral("edtKod"));
    edit->setGeometry(10, 10, 120, 24);
    return form;
}

void WriteLayout(const QString& key, const QMap<QString, QVariant>& values)
{
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QLatin1Char('\\') + key, true));
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().typeId() == QMetaType::Int)
            reg.WriteInteger(it.key(), it.value().toInt());
        else
            reg.WriteString(it.key(), it.value().toString());
    }
}

QPoint CentreFor(const QWidget& w)
{
    QRect r(QPoint(0, 0), w.size());
    r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return r.topLeft();
}

} // namespace

// ---- Layout store -------------------------------------------------------------------------------

TEST_F(FormSession, LayoutComesBackAfterCloseAndReopen)
{
    auto form = MakeForm();
    form->show();
    Pump();
    form->move(140, 120);
    form->resize(420, 260);
    Pump();
    const QRect before(form->pos(), form->size());
    form->close();
    form.reset();

    auto again = MakeForm();
    again->show();
    Pump();
    EXPECT_EQ(QRect(again->pos(), again->size()), before);
}

// A screen's own class: its layout is stored when the base form is all that
// is left of it, and must still be found under the screen's name.
TEST_F(FormSession, AScreensLayoutComesBackUnderItsOwnClassName)
{
    auto make = [] {
        return std::unique_ptr<TKvxLayoutScreen>(TBasisKvxForm::CreateForm<TKvxLayoutScreen>(nullptr, 3, 7));
    };
    auto form = make();
    EXPECT_TRUE(form->FormLayoutKey().endsWith(QStringLiteral("_TKvxLayoutScreen_FormLayout")));
    form->show();
    Pump();
    form->resize(420, 260);
    Pump();
    form.reset();
    auto again = make();
    again->show();
    Pump();
    EXPECT_EQ(again->size(), QSize(420, 260));
}

TEST_F(FormSession, LayoutOfAnotherVersionIsIgnoredAndReplacedOnClose)
{
    auto probe = MakeForm();
    const QString key = probe->FormLayoutKey();
    probe->SetCanDoSaveFormLayout(false);
    probe.reset();
    WriteLayout(key, {{"Top", "150"}, {"Left", "170"}, {"Height", "222"}, {"Width", "333"}, {"Ws", "0"},
                      {"ModulVer", "0.0.0.1"}});

    auto form = MakeForm();
    form->show();
    Pump();
    EXPECT_EQ(form->size(), QSize(300, 200));
    EXPECT_EQ(form->pos(), CentreFor(*form));
    const QString version = form->ModulVersion();
    form.reset();

    TRegistry reg(HKEY_CURRENT_USER, TRegAccess::Read);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QLatin1Char('\\') + key));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ModulVer")), version);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Width")), QStringLiteral("300"));
}

TEST_F(FormSession, DamagedLayoutValueIsTracedAndTheFormKeepsItsDefaults)
{
    struct Case {
        const char* Name;
        QVariant Value;
    };
    const Case cases[] = {
        {"Top", QStringLiteral("abc")},  // not a number
        {"Width", 333},                  // an integer where a text belongs
        {"Height", QStringLiteral("-5")}, // not a size
        {"Left", QString()},             // empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto probe = MakeForm();
        const QString key = probe->FormLayoutKey();
        const QString version = probe->ModulVersion().isEmpty() ? QString() : probe->ModulVersion();
        probe->SetCanDoSaveFormLayout(false);
        probe->show();
        const QString currentVersion = probe->ModulVersion();
        probe.reset();
        QMap<QString, QVariant> values{{"Top", "150"}, {"Left", "170"}, {"Height", "222"}, {"Width", "333"},
                                       {"Ws", "0"},    {"ModulVer", currentVersion}};
        values[QString::fromLatin1(c.Name)] = c.Value;
        {
            TRegistry reg(HKEY_CURRENT_USER);
            reg.DeleteKey(QLatin1Char('\\') + key);
        }
        WriteLayout(key, values);

        TTraceCapture trace;
        auto form = MakeForm();
        form->SetCanDoSaveFormLayout(true);
        form->show();
        Pump();
        EXPECT_EQ(form->size(), QSize(300, 200));
        EXPECT_EQ(form->pos(), CentreFor(*form));
        EXPECT_FALSE(trace.Lines(QStringLiteral("LoadFormLayout  Read Registry Error")).isEmpty());
        form->SetCanDoSaveFormLayout(false);
    }
}

TEST_F(FormSession, StoredWindowState)
{
    auto probe = MakeForm();
    const QString key = probe->FormLayoutKey();
    probe->SetCanDoSaveFormLayout(false);
    probe->show();
    const QString version = probe->ModulVersion();
    probe.reset();

    WriteLayout(key, {{"Top", "150"}, {"Left", "170"}, {"Height", "222"}, {"Width", "333"}, {"Ws", "1"},
                      {"ModulVer", version}});
    auto normal = MakeForm();
    normal->show();
    Pump();
    EXPECT_FALSE(normal->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) << "minimised opens normal";
    EXPECT_EQ(normal->size(), QSize(333, 222));
    normal->SetCanDoSaveFormLayout(false);
    normal.reset();

    WriteLayout(key, {{"Ws", "2"}, {"Width", "999"}});
    auto maximised = MakeForm();
    maximised->show();
    Pump();
    EXPECT_TRUE(maximised->windowState() & Qt::WindowMaximized);
    EXPECT_NE(maximised->normalGeometry().width(), 999) << "size is not read for a maximised layout";
    maximised->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, HostSizeLimitsTheForm)
{
    host->Width = 800;
    host->Height = 600;
    auto form = MakeForm();
    form->show();
    Pump();
    const auto [maxWidth, maxHeight] = form->ConstraintsMax();
    EXPECT_EQ(maxWidth, 800);
    EXPECT_LT(maxHeight, 600);
    EXPECT_EQ(form->maximumWidth(), 800);
    form->SetCanDoSaveFormLayout(false);
}

TEST(MaximiseLimits, FromTheHostsFormOnTheFormsOwnScreen)
{
    const QRect primary(0, 0, 1920, 1040);
    const QRect second(1920, 0, 2560, 1400);
    const QRect small(0, 0, 1366, 728);
    const auto with = [](bool Integration, QRect Screen, bool HasHost, QRect HostScreen) {
        TMaximiseInputs in;
        in.MainFormIntegration = Integration;
        in.FormScreen = Screen;
        in.HasHostForm = HasHost;
        in.HostFormScreen = HostScreen;
        in.HostWidth = 1800;
        in.HostHeight = 1000;
        return in;
    };
    TMaximiseInputs web = with(true, small, true, small);
    web.WebStyleDesktop = true;
    TMaximiseInputs noAnswer = with(false, second, false, QRect());
    noAnswer.HostWidth = noAnswer.HostHeight = 0;
    struct Case {
        const char* Name;
        TMaximiseInputs In;
        QSize Size;
    };
    const Case cases[] = {
        {"no host form", with(true, primary, false, QRect()), QSize()},
        {"host form on the other screen", with(true, second, true, primary), QSize()},
        {"a screen too small to share", with(true, small, true, small), QSize()},
        {"host form on the second screen", with(true, second, true, second), QSize(1800, 1000)},
        {"web-style desktop on a small screen", web, QSize(1800, 1000)},
        {"no integration, the host's size", with(false, second, false, QRect()), QSize(1798, 998)},
        {"no integration, no host: the form's screen", noAnswer, QSize(2558, 1398)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ComputeMaximisedSize(c.In), c.Size);
    }
}

// A launcher that names its main form (3023).
struct TMainFormHost : TFormRecordingHost {
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        const LRESULT answer = TFormRecordingHost::HandleMessage(msg, w, l);
        return msg == WM_KVX_HOST_MAIN_FORM ? Answer : answer;
    }
    LRESULT Answer = 0;
};

TEST_F(FormSession, MaximisedToTheHostsSizeBesideItsMainFormAndBackToItsLimits)
{
    auto launcher = std::make_shared<TMainFormHost>();
    launcher->Width = 700;
    launcher->Height = 500;
    InstallHostWindowForTests(launcher);
    session->SetMainFormHandle(HostWindowHandle());
    QWidget mainForm;
    mainForm.setGeometry(40, 40, 200, 100);
    mainForm.show();
    auto form = MakeForm();
    form->SetCanDoSaveFormLayout(false);
    form->show();
    Pump();
    const QSize normalMax = form->maximumSize();

    // An answer that is no window of this program is not taken.
    launcher->Answer = 12345;
    EXPECT_EQ(form->GetHostMainForm(), nullptr);
    launcher->Answer = reinterpret_cast<LRESULT>(&mainForm);
    EXPECT_EQ(form->GetHostMainForm(), &mainForm);
    {
        // The desktop is wide enough to share (the test screen itself is not).
        FakeSqlSession webStyle;
        webStyle.HasPrgParamObject = true;
        webStyle.PrgParams.insert({QStringLiteral("INTERNAL_DESKTOP"), QStringLiteral("DESKTOP_WEB_STYLE")}, QString());
        form->showMaximized();
        Pump();
        EXPECT_EQ(form->maximumSize(), QSize(700, 500));
        form->showNormal();
        Pump();
    }
    EXPECT_FALSE(launcher->Of({WM_KVX_HOST_MAIN_FORM}).isEmpty());
    EXPECT_EQ(form->maximumSize(), normalMax) << "the form's own limits are back";

    // A hidden host form sets no limit: the whole screen is the form's.
    mainForm.hide();
    form->showMaximized();
    Pump();
    EXPECT_EQ(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// ---- Keys against the recording host -------------------------------------------------------------

TEST_F(FormSession, KeyTableReachesTheHost)
{
    const std::initializer_list<UINT> keyMessages{WM_KVX_HOST_KEY, WM_KVX_HOST_F4, WM_KVX_CTRL_SHIFT_KEY};
    struct Case {
        const char* Name;
        int Key;
        Qt::KeyboardModifiers Mods;
        QList<Msg> Expected;
    };
    const QList<Case> cases{
        {"Alt+5", Qt::Key_5, Qt::AltModifier, {{WM_KVX_HOST_KEY, 2, 53}}},
        {"Alt+Shift+0", Qt::Key_0, Qt::AltModifier | Qt::ShiftModifier, {{WM_KVX_HOST_KEY, 2, 48}}},
        {"Ctrl+Alt+5", Qt::Key_5, Qt::ControlModifier | Qt::AltModifier, {}},
        {"Ctrl+Alt+M", Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, {{WM_KVX_HOST_KEY, 0, 0}}},
        {"F4", Qt::Key_F4, Qt::NoModifier, {{WM_KVX_HOST_F4, 0, 0}}},
        {"Shift+F4", Qt::Key_F4, Qt::ShiftModifier, {}},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, {{WM_KVX_HOST_F4, 1, 0}}},
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {{WM_KVX_CTRL_SHIFT_KEY, 0, 0}}},
        {"Ctrl+Shift+F12", Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier, {}},
        {"Ctrl+Alt+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, {}},
    };
    auto form = MakeForm();
    form->show();
    Pump();
    QWidget* edit = form->findChild<QLineEdit*>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        host->Received.clear();
        Key(edit, c.Key, c.Mods);
        EXPECT_EQ(host->Of(keyMessages), c.Expected);
    }
    form->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, CtrlShiftKeysAndTheDataModule)
{
    TRecordingDataModule dm;
    bool dumped = false;
    TFormHooks hooks = FormHooks();
    hooks.DumpFormControls = [&](TBasisKvxForm&) { dumped = true; };
    const TFormHooks previous = SetFormHooks(hooks);
    {
        auto form = MakeForm(3, 7, &dm);
        EXPECT_EQ(dm.Forms, QStringList{QString::number(form->Handle())}) << "the form is listed by its handle";
        form->show();
        Pump();
        QWidget* edit = form->findChild<QLineEdit*>();

        host->Received.clear();
        Key(edit, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(dumped);
        EXPECT_TRUE(dm.Keys.isEmpty()) << "the dump ends the key handling";
        EXPECT_TRUE(host->Of({WM_KVX_CTRL_SHIFT_KEY}).isEmpty());

        Key(edit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(dm.Keys, QList<int>{Qt::Key_S});
        EXPECT_EQ(host->Of({WM_KVX_CTRL_SHIFT_KEY}).size(), 1);
        form->SetCanDoSaveFormLayout(false);
    }
    EXPECT_TRUE(dm.Forms.isEmpty()) << "a destroyed form leaves the list";
    SetFormHooks(previous);
}

TEST_F(FormSession, EscapeClosesAFormButNotTheMainForm)
{
    auto form = MakeForm();
    form->show();
    Pump();
    Key(form->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());

    auto main = MakeForm();
    TBasisKvxForm::SetApplicationMainForm(main.get());
    main->show();
    Pump();
    Key(main->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_TRUE(main->isVisible());
    TBasisKvxForm::SetApplicationMainForm(nullptr);
    form->SetCanDoSaveFormLayout(false);
    main->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, CtrlGAsksTheUserInterfaceLibraryWithTheFormsBridge)
{
    auto form = MakeForm();
    form->show();
    Pump();
    Key(form->findChild<QLineEdit*>(), Qt::Key_G, Qt::ControlModifier);
    const QStringList calls = RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL));
    ASSERT_FALSE(calls.filter(QStringLiteral("SelectGridComponent")).isEmpty()) << calls.join('\n').toStdString();
    form->SetCanDoSaveFormLayout(false);
}

// ---- Desktop events, modal show ------------------------------------------------------------------

TEST_F(FormSession, DesktopEventsGoToTheHostUnlessSwitchedOff)
{
    auto form = MakeForm();
    const WPARAM self = reinterpret_cast<WPARAM>(form.get());
    form->show();
    Pump();
    EXPECT_EQ(host->Of({WM_KVX_DESKTOP_EVENT}).first(), (Msg{WM_KVX_DESKTOP_EVENT, self, 1}));
    host->Received.clear();
    form->close();
    EXPECT_EQ(host->Of({WM_KVX_DESKTOP_EVENT}), QList<Msg>{(Msg{WM_KVX_DESKTOP_EVENT, self, 3})});
    form->SetCanDoSaveFormLayout(false);
    form.reset();
    EXPECT_EQ(host->Of({WM_KVX_DESKTOP_EVENT}).last(), (Msg{WM_KVX_DESKTOP_EVENT, self, 3})) << "destroyed";

    host->Received.clear();
    auto quiet = MakeForm();
    quiet->SetCreateDesktopTaskBarButton(false);
    quiet->show();
    Pump();
    quiet->SetCanDoSaveFormLayout(false);
    quiet.reset();
    EXPECT_TRUE(host->Of({WM_KVX_DESKTOP_EVENT}).isEmpty());
}

TEST_F(FormSession, CloseActionNoneSendsNoClosedEvent)
{
    auto form = MakeForm();
    form->OnClose = [](TBasisKvxForm*, TCloseAction& action) { action = TCloseAction::caNone; };
    form->show();
    Pump();
    host->Received.clear();
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(host->Of({WM_KVX_DESKTOP_EVENT}).isEmpty());
    form->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, ModalShowOutsideTheDesktopIsRefusedWithoutTellingTheHost)
{
    session->SetKovaraAppEnv(TKovaraAppEnv::kaeWEB);
    auto form = MakeForm();
    form->setWindowTitle(QStringLiteral("Cari"));
    try {
        form->ShowModal();
        ADD_FAILURE() << "no warning";
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Gosterilmek istenen form nesnesi aktif ortam için uygun deðil. "
                                              "(TBasisKvxForm Cari)"));
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(host->Of({WM_KVX_HOST_MODAL}).isEmpty());
    form->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, ModalShowAnnouncesItselfToTheHost)
{
    auto form = MakeForm();
    form->OnShow = [](TBasisKvxForm* f) { f->CallLater([](TBasisKvxForm* s) { s->SetModalResult(2); }); };
    EXPECT_EQ(form->ShowModal(), 2);
    EXPECT_EQ(host->Of({WM_KVX_HOST_MODAL}), (QList<Msg>{{WM_KVX_HOST_MODAL, 0, 0}, {WM_KVX_HOST_MODAL, 1, 0}}));
    form->SetCanDoSaveFormLayout(false);
}

// ---- Messages ---------------------------------------------------------------------------------

TEST_F(FormSession, DeferredCallsOfTwoFormsBothRun)
{
    auto first = MakeForm();
    auto second = MakeForm(3, 8);
    QStringList ran;
    first->CallLater([&](TBasisKvxForm* sender) { ran << QStringLiteral("first") << (sender == first.get() ? "ok" : "?"); });
    second->CallLater([&](TBasisKvxForm* sender) { ran << QStringLiteral("second") << (sender == second.get() ? "ok" : "?"); });
    Pump();
    EXPECT_EQ(ran, (QStringList{"first", "ok", "second", "ok"}));

    // On one form the later call replaces the earlier one.
    ran.clear();
    first->CallLater([&](TBasisKvxForm*) { ran << QStringLiteral("replaced"); });
    first->CallLater([&](TBasisKvxForm*) { ran << QStringLiteral("kept"); });
    Pump();
    EXPECT_EQ(ran, QStringList{QStringLiteral("kept")});
}

TEST_F(FormSession, MessagesTheFormAnswers)
{
    auto local = MakeForm(3, 7);
    EXPECT_EQ(SendMessage(local->Handle(), WM_KOVARA_KDS, KDS_TAKES_PART, 0), 1);
    EXPECT_EQ(SendMessage(local->Handle(), WM_KOVARA_KDS, KDS_PROGRAM_NO, 0), 7);
    EXPECT_EQ(SendMessage(local->Handle(), WM_KOVARA_KDS, KDS_MODULE_NO, 0), 3);
    EXPECT_EQ(SendMessage(local->Handle(), WM_KVX_FORM_OBJECT, 0, 0), reinterpret_cast<LRESULT>(local.get()));
    EXPECT_EQ(TBasisKvxForm::FromHandle(local->Handle()), local.get());

    session.reset(); // without a session -1 stays -1
    auto global = MakeForm(-1, 7);
    EXPECT_EQ(global->KvxMdlNo(), -1);
    EXPECT_FALSE(global->IsLocalMdlPrgNo());
    EXPECT_EQ(SendMessage(global->Handle(), WM_KOVARA_KDS, KDS_TAKES_PART, 0), 0);
}

TEST_F(FormSession, NumbersFromTheSessionAndTheModuleTable)
{
    auto current = MakeForm(-1, -1);
    EXPECT_EQ(current->KvxMdlNo(), 3);
    EXPECT_EQ(current->KvxPrgNo(), 7);
    EXPECT_EQ(current->KovaraModul(), -1);

    // Program before module, and the texts' module from position 2 of the table (module 4).
    std::unique_ptr<TBasisKvxForm> dil(
        TBasisKvxForm::CreateForm<TBasisKvxForm>(TBasisKvxForm::TDilCreate{}, nullptr, 2, 7, 3));
    EXPECT_EQ(dil->KvxPrgNo(), 7);
    EXPECT_EQ(dil->KvxMdlNo(), 3);
    EXPECT_EQ(dil->KovaraModul(), 4);
}

TEST_F(FormSession, FocusRequestTakesOnlyAControlOfTheForm)
{
    auto form = MakeForm();
    auto* second = new QLineEdit(form.get());
    second->setGeometry(10, 50, 100, 24);
    form->show();
    QApplication::setActiveWindow(form.get());
    form->findChild<QLineEdit*>(QStringLiteral("edtKod"))->setFocus();
    Pump();
    QWidget* before = form->focusWidget();
    // Anything in wParam that is not a control of this form is left alone.
    QLineEdit stranger;
    for (WPARAM bogus : {WPARAM(0x10), reinterpret_cast<WPARAM>(&stranger), reinterpret_cast<WPARAM>(form.get())}) {
        PostMessage(form->Handle(), WM_KVX_FOCUS_CONTROL, bogus, 0);
        Pump();
        EXPECT_EQ(form->focusWidget(), before);
    }
    form->KvxFormFocus(second);
    Pump();
    EXPECT_EQ(form->focusWidget(), second);
    form->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, ClipboardActionsOnTheActiveEdit)
{
    auto form = MakeForm();
    form->show();
    Pump();
    auto* edit = form->findChild<QLineEdit*>();
    edit->setText(QStringLiteral("12345"));
    edit->setFocus();
    Pump();
    ASSERT_EQ(form->focusWidget(), edit);
    EXPECT_EQ(SendMessage(form->Handle(), WM_KVX_CLIPBOARD, 0, 0), 1); // cut: the whole text
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(SendMessage(form->Handle(), WM_KVX_CLIPBOARD, 2, 0), 1); // paste
    EXPECT_EQ(edit->text(), QStringLiteral("12345"));
    EXPECT_EQ(SendMessage(form->Handle(), WM_KVX_CLIPBOARD, 7, 0), 0);
    form->SetCanDoSaveFormLayout(false);
}

// ---- Texts by number, right-to-left ---------------------------------------------------------------

TEST_F(FormSession, ControlTextsComeFromTheCatalogueByTag)
{
    auto form = std::make_unique<TBasisKvxForm>(nullptr, 3, 7);
    SetComponentTag(form.get(), 900);
    auto* label = new QLabel(form.get());
    SetComponentTag(label, 120);
    auto* common = new QLabel(form.get());
    SetComponentTag(common, -120);
    auto* button = new QPushButton(form.get());
    SetComponentTag(button, 901);
    auto* combo = new QComboBox(form.get());
    combo->addItems({"a", "b", "c"});
    SetComponentTag(combo, 500);
    auto* list = new QListWidget(form.get());
    list->addItems({"a", "b", "c"});
    SetComponentTag(list, 500);
    auto* untouched = new QLabel(QStringLiteral("designed"), form.get());
    form->AfterConstruction();

    EXPECT_EQ(form->Caption(), QStringLiteral("Kaydet900"));
    EXPECT_EQ(label->text(), QStringLiteral("T3/120"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("T3/121"));
    EXPECT_EQ(common->text(), QStringLiteral("T255/120"));
    EXPECT_EQ(common->toolTip(), QStringLiteral("T255/121"));
    EXPECT_EQ(button->text(), QStringLiteral("&Kaydet901")) << "a button keeps its accelerator";
    EXPECT_EQ(button->toolTip(), QStringLiteral("Kaydet902"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("T3/502"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("T3/504"));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("T3/500"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("T3/502"));
    EXPECT_EQ(untouched->text(), QStringLiteral("designed"));
}

TEST_F(FormSession, TheFirstActionBarsItemsTakeTheirCaptionsByTag)
{
    auto form = std::make_unique<TBasisKvxForm>(nullptr, 3, 7);
    auto* bar = new QToolBar(form.get());
    QAction* save = bar->addAction(QStringLiteral("designed"));
    SetComponentTag(save, 901);
    QAction* common = bar->addAction(QStringLiteral("designed"));
    SetComponentTag(common, -120);
    auto* menu = new QMenu(bar);
    QAction* sub = menu->addAction(QStringLiteral("designed"));
    SetComponentTag(sub, 130);
    QAction* more = bar->addAction(QStringLiteral("Diğer"));
    more->setMenu(menu);
    auto* other = new QToolBar(form.get());
    QAction* second = other->addAction(QStringLiteral("designed"));
    SetComponentTag(second, 905);
    auto* manager = new TKvxActionManager(form.get());
    manager->AddActionBar(bar);
    manager->AddActionBar(other);
    EXPECT_EQ(manager->FirstBarItems(), (QList<QAction*>{save, common, sub, more})) << "sub-items first";
    form->AfterConstruction();

    EXPECT_EQ(save->text(), QStringLiteral("&Kaydet901")) << "an item keeps its accelerator";
    EXPECT_EQ(common->text(), QStringLiteral("T255/120"));
    EXPECT_EQ(sub->text(), QStringLiteral("T3/130"));
    EXPECT_EQ(more->text(), QStringLiteral("Diğer")) << "Tag 0 keeps the designed caption";
    // Another bar's actions are components like any other.
    EXPECT_EQ(second->text(), QStringLiteral("Kaydet905"));
}

TEST_F(FormSession, TextsUseTheFormsTextModule)
{
    std::unique_ptr<TBasisKvxForm> form(new TBasisKvxForm(TBasisKvxForm::TDilCreate{}, nullptr, 1, 7, 3));
    auto* label = new QLabel(form.get());
    SetComponentTag(label, 10);
    form->AfterConstruction();
    EXPECT_EQ(label->text(), QStringLiteral("T1/10"));
}

TEST_F(FormSession, NotApplyRttiStopsTextsFromTheNextFormOn)
{
    SetCommandLineParams({QStringLiteral("NOTAPPLYRTTI")});
    auto make = [] {
        auto form = std::make_unique<TBasisKvxForm>(nullptr, 3, 7);
        auto* label = new QLabel(form.get());
        label->setObjectName(QStringLiteral("lbl"));
        SetComponentTag(label, 120);
        form->AfterConstruction();
        return form;
    };
    auto first = make();
    auto second = make();
    ResetCommandLineParams();
    TBasisKvxForm::SetApplyTextsFlag(true);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("lbl"))->text(), QStringLiteral("T3/120"));
    EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("lbl"))->text(), QString());
}

TEST_F(FormSession, RightToLeftMirrorsTheForm)
{
    session->SetRightToLeft(true);
    auto form = std::make_unique<TBasisKvxForm>(nullptr, 3, 7);
    form->resize(300, 200);
    auto* placed = new QPushButton(QStringLiteral("OK"), form.get());
    placed->setGeometry(10, 20, 80, 24);
    auto* panel = new QWidget(form.get());
    panel->setGeometry(100, 60, 150, 100);
    auto* inner = new QPushButton(panel);
    inner->setGeometry(5, 5, 40, 20);
    form->AfterConstruction();

    EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(placed->geometry(), QRect(300 - 10 - 80, 20, 80, 24));
    EXPECT_EQ(panel->geometry(), QRect(300 - 100 - 150, 60, 150, 100));
    EXPECT_EQ(inner->geometry(), QRect(150 - 5 - 40, 5, 40, 20));
    EXPECT_EQ(SendMessage(form->Handle(), WM_KVX_MIRROR_STYLE, 0, 0), 0);
}

TEST_F(FormSession, FocusedControlLabelTakesTheFocusColour)
{
    auto form = std::make_unique<TBasisKvxForm>(nullptr, 3, 7);
    form->resize(300, 200);
    struct Pair {
        const char* Edit;
        const char* Label;
    };
    const Pair pairs[] = {{"edtKod__1", "edtKod_L"}, {"edtAd", "edtAd_L"}, {"edtKod__X", "edtKod__X_L"}};
    auto* neutral = new QPushButton(QStringLiteral("OK"), form.get());
    neutral->setGeometry(5, 150, 80, 24);
    int y = 5;
    for (const Pair& p : pairs) {
        auto* label = new QLabel(QString::fromLatin1(p.Label), form.get());
        label->setObjectName(QString::fromLatin1(p.Label));
        label->setGeometry(5, y, 80, 20);
        auto* edit = new QLineEdit(form.get());
        edit->setObjectName(QString::fromLatin1(p.Edit));
        edit->setGeometry(100, y, 100, 20);
        y += 30;
    }
    form->AfterConstruction();
    form->SetFocusColor(QColor(Qt::red));
    const QColor designed = form->findChild<QLabel*>()->palette().color(QPalette::WindowText);
    ASSERT_NE(designed, QColor(Qt::red));
    form->show();
    QApplication::setActiveWindow(form.get());
    neutral->setFocus();
    Pump();
    QList<QPair<QWidget*, QWidget*>> changes;
    form->OnChangedFocus = [&](TBasisKvxForm*, QWidget* o, QWidget* n) { changes.append(qMakePair(o, n)); };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.Edit);
        auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(p.Edit));
        auto* label = form->findChild<QLabel*>(QString::fromLatin1(p.Label));
        edit->setFocus();
        Pump();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        neutral->setFocus();
        Pump();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), designed) << "back when the focus leaves";
    }
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.first(), qMakePair(static_cast<QWidget*>(neutral), static_cast<QWidget*>(
                                             form->findChild<QLineEdit*>(QStringLiteral("edtKod__1")))));
    form->SetCanDoSaveFormLayout(false);
}

// ---- TKvxForm ---------------------------------------------------------------------------------

TEST_F(FormSession, CtrlBWithAnEmptyControlLeavesTheKey)
{
    int lookups = 0;
    TFormHooks hooks = FormHooks();
    hooks.ShowCAltkodRehber = [&](std::int16_t, const QString&) { ++lookups; };
    const TFormHooks previous = SetFormHooks(hooks);
    std::unique_ptr<TKvxForm> form(TBasisKvxForm::CreateForm<TKvxForm>(nullptr, 3, 7));
    auto* edit = new QLineEdit(form.get());
    form->show();
    edit->setFocus();
    QApplication::setActiveWindow(form.get());
    Pump();
    EXPECT_FALSE(form->KeyDown(Qt::Key_B, Qt::ControlModifier));
    EXPECT_EQ(lookups, 0);
    edit->setText(QStringLiteral("  120.01 "));
    EXPECT_TRUE(form->KeyDown(Qt::Key_B, Qt::ControlModifier));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("120.01"));
    form->SetCanDoSaveFormLayout(false);
    SetFormHooks(previous);
}

TEST_F(FormSession, DroppedFilesGoToTheImportUnlessTheirNamesAreTooLong)
{
    struct TImportForm : TBasisKvxForm {
        using TBasisKvxForm::TBasisKvxForm;
        void DataImportWizardShow(const QString& file) override { Files << file; }
        // Qt hands a drop only to a running drag; the handler is what is tested.
        void Drop(QDropEvent* e) { dropEvent(e); }
        QStringList Files;
    };
    std::unique_ptr<TImportForm> form(TBasisKvxForm::CreateForm<TImportForm>(nullptr, 3, 7));
    form->SetCanDoSaveFormLayout(false);
    const QString shortName = QStringLiteral("/tmp/liste.xlsx");
    const QString longName = QStringLiteral("/tmp/") + QString(520, QLatin1Char('a')) + QStringLiteral(".xlsx");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(shortName), QUrl::fromLocalFile(longName)});
    auto drop = [&] {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        form->Drop(&event);
    };
    drop();
    EXPECT_TRUE(form->Files.isEmpty()) << "drops are taken only when the import is on";
    form->SetEnableDragDropExcelImport(true);
    drop();
    EXPECT_EQ(form->Files, QStringList{shortName});
}

// ---- Help and refused import values --------------------------------------------------------------

TEST_F(FormSession, F1AsksForTheHelpOfTheScreenInFront)
{
    SetHeadless(false);
    auto helpCalls = [] {
        return RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)).filter(QStringLiteral("ShowKovaraHelp"));
    };
    auto form = MakeForm(4, 9);
    form->show();
    QApplication::setActiveWindow(form.get());
    Pump();
    QLineEdit* edit = form->findChild<QLineEdit*>();
    edit->setProperty("HelpContext", 77);
    Key(edit, Qt::Key_F1);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ShowFormHelp(kvx_help_info{});
    QApplication::setActiveWindow(nullptr);
    ShowFormHelp(kvx_help_info{});
    EXPECT_EQ(helpCalls(), QStringList({
        QStringLiteral("ShowKovaraHelp context_id=77 form=set module=4 program=9 ctx=1 main=1"),
        QStringLiteral("ShowKovaraHelp context_id=0 form=set module=-1 program=-1 ctx=1 main=1"),
        QStringLiteral("ShowKovaraHelp context_id=0 form=null module=-1 program=-1 ctx=1 main=1"),
    }));

    // The VELQOR line's screens name their help in their form data, which
    // must hold it.
    session = TBasisClass::Create(TKovaraProgram::kpVELQOR);
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(ThrownMessage<Exception>([] { ShowFormHelp(kvx_help_info{}); }),
              QStringLiteral("VELQORMdlNo value is not in form data list"));
    form->FormData()->SetData(QStringLiteral("VELQORMdlNo"), 66);
    form->FormData()->SetData(QStringLiteral("VELQORPrgNo"), 12);
    ShowFormHelp(kvx_help_info{});
    EXPECT_EQ(helpCalls().last(), QStringLiteral("ShowKovaraHelp context_id=0 form=set module=66 program=12 ctx=1 main=1"));
    QApplication::setActiveWindow(nullptr);
    ResetHeadless();
    form->SetCanDoSaveFormLayout(false);
}

TEST_F(FormSession, AValueTheActiveControlRefusesStopsTheImportNamingTheControl)
{
    std::unique_ptr<TBasisKvxForm> form(TBasisKvxForm::CreateForm<TBasisKvxForm>(nullptr, 3, 7));
    form->SetCanDoSaveFormLayout(false);
    auto* first = new QLineEdit(form.get());
    first->setObjectName(QStringLiteral("edtIlk"));
    auto* code = new QLineEdit(form.get());
    code->setObjectName(QStringLiteral("edtKod"));
    form->show();
    QApplication::setActiveWindow(form.get());
    code->setFocus();
    Pump();
    code->setText(QStringLiteral("reddedilen"));

    // Outside an import nothing happens.
    EXPECT_NO_THROW(CheckActiveControl(*form, code, QStringLiteral("Text")));
    EXPECT_EQ(code->text(), QStringLiteral("reddedilen"));

    form->SetImportDataFlag(true);
    try {
        CheckActiveControl(*form, code, QStringLiteral("Text"));
        ADD_FAILURE() << "the import goes on past a refused value";
    } catch (const EDataImportException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ekran Tarafýnda Hata Alýndý  (CheckActiveControl) Controlname = edtKod"));
        EXPECT_EQ(e.Control(), code);
    }
    EXPECT_EQ(code->text(), QString()) << "the refused value is emptied";
    EXPECT_EQ(QApplication::focusWidget(), first) << "the focus goes to the first control";

    // A control that took its value gave the focus away: the import goes on.
    EXPECT_NO_THROW(CheckActiveControl(*form, code, QStringLiteral("Text")));
    form->SetImportDataFlag(false);
    QApplication::setActiveWindow(nullptr);
}

#include "basis_kvx_form_test.moc"
