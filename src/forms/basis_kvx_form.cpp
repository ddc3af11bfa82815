// The base form: construction, the window steps, showing, activation,
// closing and the layout store.
#include "forms/basis_kvx_form.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/localization_convert.h"
#include "core/module_table.h"
#include "core/thread_contexts.h"
#include "forms/document_lock.h"
#include "forms/form_components.h"
#include "forms/form_defaults.h"
#include "forms/form_profile.h"
#include "forms/param_search.h"
#include "forms/record_tags.h"
#include "platform/registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

namespace kvx {

namespace {

// A visual style other than "Windows" is active (the desktop look).
bool DesktopStyleActive()
{
    // Without the hook the style counts as "Windows", so the desktop look stays off.
    const QString style = FormHooks().ActiveStyleName ? FormHooks().ActiveStyleName() : QStringLiteral("Windows");
    return style != QLatin1String("Windows");
}

// Not owned. The form's destructor clears it, so it does not outlive the form it points to.
TBasisKvxForm* gApplicationMainForm = nullptr;
bool gApplyTextsFlag = true;

// Holds the forms between construction and destruction without owning them; FromHandle searches
// this list. The local static exists from the first call on, whatever the order of start-up.
QList<TBasisKvxForm*>& LiveForms()
{
    static QList<TBasisKvxForm*> forms;
    return forms;
}

// A colour of the family's colour type: a system colour (high byte set) or
// blue, green, red from the low bytes.
QColor ColorFromTColor(std::int32_t value)
{
    // The unsigned copy lets the high byte be tested on negative values as well. Every system
    // colour gives the palette's highlight. 0x00FF8000 has red 0, green 128 and blue 255.
    const auto v = static_cast<std::uint32_t>(value);
    if (v & 0xFF000000u)
        return QGuiApplication::palette().color(QPalette::Highlight);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// The screen that holds the mouse cursor (the primary one when none does).
QScreen* CursorScreen()
{
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos()))
        return s;
    return QGuiApplication::primaryScreen();
}

// The height the desktop's panels take from the bottom of the screen.
int GetTaskBarHeight(const QWidget* form)
{
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    // With a 1080 pixel screen and a 40 pixel panel below, the bottoms are 1079 and 1039, which
    // gives 40. A panel at the top or side gives 0.
    return work.bottom() < full.bottom() ? full.bottom() - work.bottom() : 0;
}

// The rectangle of all screens together.
QRect DesktopRect()
{
    // Starts empty and stays empty when there is no screen, a case LoadFormLayout checks before
    // using it.
    QRect r;
    for (const QScreen* s : QGuiApplication::screens())
        r = r.united(s->availableGeometry());
    return r;
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------

TBasisKvxForm::TBasisKvxForm(QObject* AOwner, std::int16_t prmKvxMdlNo, std::int16_t prmKvxPrgNo)
    : QWidget(nullptr)
{
    ConstructCommon(AOwner, prmKvxMdlNo, prmKvxPrgNo, false, 0);
}

TBasisKvxForm::TBasisKvxForm(TDilCreate, QObject* AOwner, int FormLangNo, std::int16_t prmKvxPrgNo,
                             std::int16_t prmKvxMdlNo)
    : QWidget(nullptr)
{
    // The public argument order is program before module, while ConstructCommon takes the module
    // first; the swap here is deliberate for both language constructors.
    ConstructCommon(AOwner, prmKvxMdlNo, prmKvxPrgNo, true, FormLangNo);
}

TBasisKvxForm::TBasisKvxForm(TForKFD, QObject* AOwner, int FormLangNo, std::int16_t prmKvxPrgNo,
                             std::int16_t prmKvxMdlNo)
    : QWidget(nullptr)
{
    KFDList = std::make_unique<QHash<QString, QByteArray>>();
    ConstructCommon(AOwner, prmKvxMdlNo, prmKvxPrgNo, true, FormLangNo);
}

// The shared part of all three constructors. It sets the fields, then creates the message window,
// and only then registers the form, because registration uses the handle. OnCreate and the texts
// are not run here: they wait for AfterConstruction, when the object is complete.
void TBasisKvxForm::ConstructCommon(QObject* AOwner, std::int16_t mdl, std::int16_t prg, bool dil, int langNo)
{
    // Closing this form, even as the last window, does not end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    InitFormData();
    FCreateDesktopTaskBarButton = true;
    if (!dil)
        FFocusOK = true;
    FSystemMenuProcessed = false;
    FKovaraModul = -1;
    if (dil) {
        // Checked before the form enters any list: a constructor that throws runs no destructor of
        // this class, so nothing registered could be taken back.
        if (langNo < 0 || langNo >= static_cast<int>(KovaraModulNumbers.size()))
            throw Exception(QStringLiteral("%1 numaralı modul bulunamadı").arg(langNo));
        FKovaraModul = KovaraModulNumbers[static_cast<std::size_t>(langNo)];
    }
    FEnableDragDropExcelImport = false;
    SetModAndPrgNo(mdl, prg);
    FMyControl = nullptr;
    const TBasisClass* session = CurrentBasisClass();
    FFocusColor = session ? ColorFromTColor(session->FocusColor())
                          : QGuiApplication::palette().color(QPalette::Highlight);
    FScriptEngineId = 0;
    AutoClosed = false;
    FCanDoSaveFormLayout = true;
    fisOnAfterLinkExecute = false;

    // DataModule casts this owner, so it must be set before the registration below.
    FOwner = AOwner ? AOwner : dynamic_cast<QObject*>(GetBasGFrm());

    // The form's window for the framework's messages.
    QPointer<TBasisKvxForm> self(this);
    // The callback holds a guarded pointer, so a message that arrives after the form is gone is
    // answered with 0.
    FWindow = AllocateHWnd([self](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        return self ? self->WndProc(msg, w, l) : 0;
    });
    LiveForms().append(this);
    if (IFormDataModule* dm = DataModule(); dm && CurrentBasisClass()) {
        dm->RegisterForm(QString::number(Handle()), this);
        dm->AnnounceActiveModule(this);
    }

    // The form menu stands in for the items the family appends to a
    // window's system menu.
    FFormMenu = new QMenu(this);
    FFormMenu->setObjectName(QStringLiteral("mnuFormMenu"));
    FFormMenuButton = new QToolButton(this);
    FFormMenuButton->setObjectName(QStringLiteral("btnFormMenu"));
    FFormMenuButton->setText(QStringLiteral("\u2261"));
    FFormMenuButton->setAutoRaise(true);
    FFormMenuButton->setFocusPolicy(Qt::NoFocus);
    FFormMenuButton->setPopupMode(QToolButton::InstantPopup);
    FFormMenuButton->setMenu(FFormMenu);
    // The menu opens from the button itself; an arrow beside the sign would
    // only be cut by the window's edge.
    FFormMenuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    FFormMenuButton->setFixedSize(24, 20);
    FFormMenuButton->hide();
    connect(FFormMenu, &QMenu::aboutToShow, this, [this] { RefreshOrtakIslemTipiItem(); });

    // The filter sees the events of the whole application, not just this form's, and must be
    // removed in the destructor.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* o, QWidget* n) { FocusChanged(o, n); });

    // Comes last, so that the form has its handle and can be found by FromHandle when the main
    // form hears of it. The raw argument is passed, not the number resolved by SetModAndPrgNo.
    AnnounceToMainForm(prg);
}

TBasisKvxForm::~TBasisKvxForm()
{
    FDestroying = true;
    qApp->removeEventFilter(this);
    // Destroying the children below moves the focus, and the application
    // would report that to a form that is no longer one.
    disconnect(qApp, nullptr, this, nullptr);
    // Ends a running ShowModal, which then finds its guarded pointer empty and returns 0 without
    // touching the form.
    if (FModalLoop)
        FModalLoop->quit();
    // Saving the layout or a handler may fail: what the form holds is
    // released all the same, and the failure is traced (a destructor cannot
    // pass it on).
    try {
        // Must come before the navigator is deleted, because its visibility is one of the stored
        // values.
        SaveFormLayout();
        if (OnKvxScrSys_FormKapanis)
            OnKvxScrSys_FormKapanis(this);
        if (FScriptEngineId != 0)
            DetachRunTimeScriptEngine();
    } catch (const Exception& e) {
        WriteDebugLog(QStringLiteral("TBasisKvxForm.Destroy"), e.Message());
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("TBasisKvxForm.Destroy"), QString::fromLocal8Bit(e.what()));
    }
    FFormData.reset();
    fFormKeyControls.clear();
    delete FFormNavigator.data();
    // A form destroyed without being closed reports its end to the host here.
    CallDesktopEvent(TDesktopEvent::Closed);
    // Needs the handle as its key, so the message window is released only at the very end.
    if (IFormDataModule* dm = DataModule())
        dm->UnregisterForm(QString::number(Handle()));
    if (gApplicationMainForm == this)
        gApplicationMainForm = nullptr;
    LiveForms().removeAll(this);
    FWindow.reset();
}

namespace {
// The layout is saved from the base form's destructor, where the object no
// longer answers as its most derived class: the class name of the layout's
// key is noted while the form is whole.
const char LayoutClassNameProperty[] = "KvxLayoutClassName";
} // namespace

// Runs the creation steps once; later calls return at once. A creator may call it, and setVisible
// and ShowModal call it for a form that has not had it yet. It is kept out of the constructor
// because there the object is not yet its derived class.
void TBasisKvxForm::AfterConstruction()
{
    if (FCreated)
        return;
    FCreated = true;
    setProperty(LayoutClassNameProperty, KvxClassName(this));
    DoCreate();
}

HWND TBasisKvxForm::Handle() const { return FWindow ? FWindow->Handle() : 0; }

TBasisKvxForm* TBasisKvxForm::FromHandle(HWND Handle)
{
    for (TBasisKvxForm* f : LiveForms()) {
        if (f->Handle() == Handle)
            return f;
    }
    return nullptr;
}

// Gives null when the owner is not a data module, so callers test the result before each use.
IFormDataModule* TBasisKvxForm::DataModule() const { return dynamic_cast<IFormDataModule*>(FOwner.data()); }

TBasisKvxForm* TBasisKvxForm::ApplicationMainForm() { return gApplicationMainForm; }
void TBasisKvxForm::SetApplicationMainForm(TBasisKvxForm* Form) { gApplicationMainForm = Form; }
bool TBasisKvxForm::ApplyTextsFlag() { return gApplyTextsFlag; }
void TBasisKvxForm::SetApplyTextsFlag(bool v) { gApplyTextsFlag = v; }

void TBasisKvxForm::SetModAndPrgNo(std::int16_t prmKvxMdlNo, std::int16_t prmKvxPrgNo)
{
    const TBasisClass* session = CurrentBasisClass();
    // -1 stands for the session's current number. Without a session the -1 is kept.
    FKvxMdlNo = (prmKvxMdlNo == -1 && session) ? session->Kovara_Modul() : prmKvxMdlNo;
    FKvxPrgNo = (prmKvxPrgNo == -1 && session) ? session->Kovara_Program() : prmKvxPrgNo;
}

void TBasisKvxForm::SetLocalMPNoToGlobal()
{
    if (TBasisClass* session = CurrentBasisClass()) {
        session->SetKovara_Modul(FKvxMdlNo);
        session->SetKovara_Program(FKvxPrgNo);
    }
}

void TBasisKvxForm::SetKovaraModul(std::int16_t Value) { FKovaraModul = Value; }

std::int16_t TBasisKvxForm::GetCurrentModulNo()
{
    const TBasisClass* session = CurrentBasisClass();
    return session ? session->Kovara_Modul() : std::int16_t(-1);
}

std::int16_t TBasisKvxForm::GetCurrentProgramNo()
{
    const TBasisClass* session = CurrentBasisClass();
    return session ? session->Kovara_Program() : std::int16_t(-1);
}

bool TBasisKvxForm::HasFormNavigator()
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session)
        return false;
    switch (session->KovaraPrg()) {
    case TKovaraProgram::kpSarnit:
    case TKovaraProgram::kpHovanta:
    case TKovaraProgram::kpJelvora:
    case TKovaraProgram::kpVELQOR:
        // A form with the parameter-search panel has no navigator.
        return !property("KvxParamSearchForm").toBool();
    default:
        return false;
    }
}

void TBasisKvxForm::SetEnableDbNavigationMenu(bool v)
{
    // DoCreate puts this flag back to false, so a value set before creation does not last.
    FEnableDbNavigationMenu = v;
    if (UseMainFormIntegration() && FFormNavigator)
        FFormNavigator->setVisible(v);
}

void TBasisKvxForm::AnnounceToMainForm(std::int16_t prmKvxPrgNo)
{
    TBasisKvxForm* main = gApplicationMainForm;
    if (!main || main == this || !main->KovaraMainForm)
        return;
    const TBasisClass* session = CurrentBasisClass();
    // The handle is passed only for the program the session asked to run. If that is 120, a form
    // built with 120 sends its handle and one built with 121 sends 0.
    const bool asked = session && prmKvxPrgNo == session->KPMExecProgNo();
    SendMessage(main->Handle(), WM_KVX_FORM_CREATED, 1, asked ? static_cast<LPARAM>(Handle()) : 0);
}

// ---- DoCreate ---------------------------------------------------------------------------------

void TBasisKvxForm::DoCreate()
{
    // Qt makes the window only when the form is first shown, after DoCreate:
    // the look the window's creation reads is read here too, so that the
    // fonts of the desktop look (step 12) apply.
    fCanDoFontChange = true;
    fDesktopTemaEnabled = DesktopStyleActive();
    fformDoCreateTime = QDateTime::currentMSecsSinceEpoch();
    fForceToUpperCase = false;
    InitFormData();
    // The texts are applied once for either kind of form: before OnCreate for an ordinary form, so
    // its handler can still change them, and after OnCreate for the main form.
    if (!KovaraMainForm)
        DilDegistir();
    ApplyDateEditMasks();
    if (IsDesktopWebStyle()) {
        TFormDefaults& d = FormDefaults();
        d.MainAreaWidth = MainFormWidth();
        d.MainAreaHeight = MainFormHEIGHT();
        // A size of 0 or less means no limit rather than a form that cannot be seen.
        setMaximumSize(d.MainAreaWidth > 0 ? d.MainAreaWidth : QWIDGETSIZE_MAX,
                       d.MainAreaHeight > 0 ? d.MainAreaHeight : QWIDGETSIZE_MAX);
        move((d.MainAreaWidth - width()) / 2, (d.MainAreaHeight - height()) / 2);
    }
    if (HasFormNavigator() && FormHooks().CreateFormNavigator)
        FFormNavigator = FormHooks().CreateFormNavigator(*this);
    FEnableDbNavigationMenu = false;
    // Read by the next form's texts: this form used the value the previous one left.
    gApplyTextsFlag = !HasCommandSwitch(QStringLiteral("NOTAPPLYRTTI"));
    if (OnCreate)
        OnCreate(this);
    if (KovaraMainForm)
        DilDegistir();
    AfterDoCreate();
    // Follows OnCreate and AfterDoCreate, so whatever they add to the form exists by now.
    ApplyFormLook();
    if (OnKvxScrSys_FormAcilis)
        OnKvxScrSys_FormAcilis(this);
    if (IsIranCultureActive())
        AttachFarsiDateInputs();
    // Replaces the time taken at the start: after this the field holds the end of creation.
    fformDoCreateTime = QDateTime::currentMSecsSinceEpoch();
}

// ---- Window steps -----------------------------------------------------------------------------

void TBasisKvxForm::setVisible(bool visible)
{
    // Creation comes before CreateWnd because placing the form needs its final size and stored
    // settings. Both steps run only on the first show.
    if (visible && !FCreated)
        AfterConstruction();
    if (visible && !FWindowCreated)
        CreateWnd();
    QWidget::setVisible(visible);
    // Hiding a modal form by any route ends its loop, not just closing it.
    if (!visible && FModalLoop)
        FModalLoop->quit();
}

void TBasisKvxForm::CreateWnd()
{
    // Set before the work, so that a nested show does not start these steps again.
    FWindowCreated = true;
    setProperty(LayoutClassNameProperty, KvxClassName(this));
    FKvxFormIsReady = false;
    fCanDoFontChange = true;
    fDesktopTemaEnabled = DesktopStyleActive();
    // Must be known before PlaceForm, since LoadFormLayout compares it with the stored version.
    FModulVersion = GetFileVersionText(QString());

    // The host window: the launcher's main window when it is there, else the
    // last visible window of this process.
    fHostExeMainFormHandle = 0;
    QWidget* hostWidget = nullptr;
    const TBasisClass* session = CurrentBasisClass();
    if (session && IsWindow(session->MainFormHandle())) {
        fHostExeMainFormHandle = session->MainFormHandle();
    } else {
        // There is no break, so the last match in the list wins.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == this || !w->isVisible() || KvxClassName(w) == QLatin1String("TApplication"))
                continue;
            hostWidget = w;
        }
        // Only a form of this class has a framework handle. Another kind of window still becomes
        // the transient parent below, while the host handle stays 0.
        if (auto* form = qobject_cast<TBasisKvxForm*>(hostWidget))
            fHostExeMainFormHandle = form->Handle();
    }
    if (!FByPassCreateParams && hostWidget) {
        // Forces the native window into being; without it windowHandle() would still be null and
        // no parent could be set.
        create();
        if (windowHandle() && hostWidget->windowHandle())
            windowHandle()->setTransientParent(hostWidget->windowHandle());
    }
    PlaceForm();
    // Nothing paints until the form is shown (texts, fonts and theme are set
    // by then).
    setUpdatesEnabled(false);
    fsw.start();
}

int TBasisKvxForm::HostQuery(WPARAM what)
{
    // The parameter picks the answer: 0 is the height, 1 the width and 2 the window state, where
    // PlaceForm treats 2 as maximised.
    return static_cast<int>(SendMessage(fHostExeMainFormHandle, WM_KVX_HOST_SIZE, what, 0));
}

int TBasisKvxForm::MainFormWidth() { return HostQuery(1); }
int TBasisKvxForm::MainFormHEIGHT() { return HostQuery(0); }
int TBasisKvxForm::MainFormWindowsState() { return HostQuery(2); }

TBasisKvxForm* GetOwnerForm(const QWidget* Control)
{
    // A control without a parent is its own window. The result is null when that window is not a
    // form of this class.
    return Control ? qobject_cast<TBasisKvxForm*>(Control->window()) : nullptr;
}

// Works on its inputs alone, without asking screens or the host. An invalid QSize means no limit,
// which ApplyMaximiseLimits turns into the widget maximum.
QSize ComputeMaximisedSize(const TMaximiseInputs& In)
{
    if (In.MainFormIntegration) {
        // Beside the host's main form: as large as the host says, unless the
        // host's form is elsewhere or the desktop is too small to share.
        if (!In.HasHostForm || In.HostFormScreen != In.FormScreen)
            return {};
        // Both comparisons are strict: a 1366 x 768 work area gets no limit, while 1920 x 1040
        // gets the host's size.
        const bool wide = In.WebStyleDesktop || (In.FormScreen.width() > 1366 && In.FormScreen.height() > 768);
        return wide ? QSize(In.HostWidth, In.HostHeight) : QSize();
    }
    // The main area is the host's when it answers, else the screen's the
    // form is on.
    const int width = In.HostWidth > 0 ? In.HostWidth : In.FormScreen.width();
    const int height = In.HostHeight > 0 ? In.HostHeight : In.FormScreen.height();
    // Width and height fall back separately. With no answer from the host and a 1920 x 1040 work
    // area the result is 1918 x 1038; MaximisedSize adds the 2 again before it stores the main
    // area.
    return {width - 2, height - 2};
}

QWidget* TBasisKvxForm::GetHostMainForm()
{
    const LRESULT answer = SendMessage(fHostExeMainFormHandle, WM_KVX_HOST_MAIN_FORM, 0, 0);
    if (answer == 0)
        return nullptr;
    // The answer is an object address: only a window of this program counts.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The answer is compared as a number and never followed as a pointer. A hidden window
        // counts as no host form.
        if (reinterpret_cast<LRESULT>(w) == answer)
            return w->isVisible() ? w : nullptr;
    }
    return nullptr;
}

QSize TBasisKvxForm::MaximisedSize()
{
    const QScreen* own = screen() ? screen() : QGuiApplication::primaryScreen();
    TMaximiseInputs in;
    in.MainFormIntegration = UseMainFormIntegration();
    in.WebStyleDesktop = IsDesktopWebStyle();
    in.FormScreen = own ? own->availableGeometry() : QRect();
    if (in.MainFormIntegration) {
        QWidget* host = GetHostMainForm();
        // Without a host form the empty size lifts the limits, and the host is not asked for its
        // measures.
        if (!host)
            return {};
        in.HasHostForm = true;
        in.HostFormScreen = host->screen() ? host->screen()->availableGeometry() : QRect();
    }
    in.HostWidth = MainFormWidth();
    in.HostHeight = MainFormHEIGHT();
    const QSize size = ComputeMaximisedSize(in);
    if (!in.MainFormIntegration) {
        TFormDefaults& d = FormDefaults();
        d.MainAreaWidth = size.width() + 2;
        d.MainAreaHeight = size.height() + 2;
    }
    return size;
}

void TBasisKvxForm::ApplyMaximiseLimits(bool Maximised)
{
    // A measure that is 0 or negative, such as one from a host that gave no size, becomes the
    // widget maximum and so no limit.
    const auto limit = [](int v) { return v > 0 ? v : QWIDGETSIZE_MAX; };
    if (!Maximised) {
        setMaximumSize(limit(fConstraintsMaxWidth), limit(fConstraintsMaxHeight));
        return;
    }
    // While maximised the form's own size limits give way to these; the
    // window manager fits the window into them.
    const QSize size = MaximisedSize();
    setMaximumSize(limit(size.width()), limit(size.height()));
}

// Gives the form its first position and its normal size limits. The centre position is set first
// and stays unless LoadFormLayout finds a usable layout. The desktop web style centres in the main
// area and skips the rest, and a frameless form gets no limits.
void TBasisKvxForm::PlaceForm()
{
    const int margin = UseMainFormIntegration() ? 40 : 60;
    if (IsDesktopWebStyle()) {
        const TFormDefaults& d = FormDefaults();
        // In a 1200 x 800 area a form of 800 x 600 goes to 200, 100.
        move((d.MainAreaWidth - width()) / 2, (d.MainAreaHeight - height()) / 2);
        return;
    }
    // Without a stored layout the form stands in the middle of the screen
    // the user works on.
    if (const QScreen* screen = CursorScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    LoadFormLayout();
    if (windowFlags() & Qt::FramelessWindowHint)
        return;
    int reserve = GetTaskBarHeight(this);
    if (MainFormWindowsState() == 2)
        reserve += margin;
    fConstraintsMaxWidth = MainFormWidth();
    // With integration, a host height of 1080, a 40 pixel panel and a maximised host, the reserve
    // is 40 + 40 and the limit 1080 - 80 - 4 = 996. With neither panel nor maximised host the
    // margin alone counts: 1080 - 40 - 4 = 1036.
    fConstraintsMaxHeight = MainFormHEIGHT() - (reserve > 0 ? reserve : margin) - 4;
    // A stored maximised layout has already set the maximised limits.
    ApplyMaximiseLimits(windowState() & Qt::WindowMaximized);
}

// ---- Showing ----------------------------------------------------------------------------------

void TBasisKvxForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Ends the painting stop set in CreateWnd; without this the form would stay blank.
    setUpdatesEnabled(true);
    // A spontaneous event comes from the window system, for instance on restoring a minimised
    // window, and must not run the show steps again.
    if (!e->spontaneous())
        DoShow();
}

void TBasisKvxForm::DoShow()
{
    TFormProfileSection section(QStringLiteral("TBasisKvxForm.DoShow"));
    if (OnShow)
        OnShow(this);
    {
        TFormProfileSection menu(QStringLiteral("TBasisKvxForm.DrawKovaraSystemMenu"));
        // Posted, not sent, so it is handled once the event loop runs again, after this show has
        // finished.
        PostMessage(Handle(), WM_KVX_SYSTEM_MENU, 0, 0);
    }
    DoMakeUpperCase();
    // Runs again after OnShow, so a stored layout wins over a size the handler set.
    LoadFormLayout();
    if (UseMainFormIntegration())
        CallDesktopEvent(TDesktopEvent::Shown);
    // Posted after the menu message, so that one is queued first.
    PostMessage(Handle(), WM_KVX_DEFERRED_SHOW, 0, 0);
    FformDoshowTime = QDateTime::currentMSecsSinceEpoch();
}

void TBasisKvxForm::DeferredShow()
{
    if (IsDesktopWebStyle() && !(windowFlags() & Qt::FramelessWindowHint)) {
        const TFormDefaults& d = FormDefaults();
        setMaximumSize(d.MainAreaWidth, d.MainAreaHeight);
        // Moves the form only when it does not lie fully inside the area. A form of 1300 in an
        // area of 1200 would get -50, so the lower bound of 2 keeps its left edge reachable.
        if (!(x() >= 2 && y() >= 2 && x() + width() <= d.MainAreaWidth && y() + height() <= d.MainAreaHeight))
            move(std::max(2, (d.MainAreaWidth - width()) / 2), std::max(2, (d.MainAreaHeight - height()) / 2));
    }
    raise();
    FormReady();
    // The ready handler may have hidden the form, in which case no opening is logged.
    if (isVisible())
        WriteDebugLog(QStringLiteral("Open Form"), Caption());
}

void TBasisKvxForm::FormReady()
{
    // The flag and the search panel are in place before the handler, so it can rely on both.
    FKvxFormIsReady = true;
    AttachParamSearchPanel(*this);
    if (OnKvxFormIsReady)
        OnKvxFormIsReady(this);
}

void TBasisKvxForm::ShowTagEditor(int ATagType) { kvx::ShowTagEditor(*this, ATagType); }

bool TBasisKvxForm::CheckLockBtnEnable() { return kvx::CheckLockBtnEnable(*this); }

// ---- Activation, closing ----------------------------------------------------------------------

void TBasisKvxForm::Activate()
{
    // Repeated activation does nothing until Deactivate resets the flag, so the host gets one
    // event for each real change.
    if (FFormActivated)
        return;
    FFormActivated = true;
    if (TBasisClass* session = CurrentBasisClass())
        session->SetKovara_Menu_Baslik(Caption());
    if (UseMainFormIntegration())
        CallDesktopEvent(TDesktopEvent::Activated);
}

void TBasisKvxForm::Deactivate() { FFormActivated = false; }

void TBasisKvxForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        const bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMaximized;
        const bool now = windowState() & Qt::WindowMaximized;
        // Only a change into or out of the maximised state swaps the limits.
        if (was != now)
            ApplyMaximiseLimits(now);
    }
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && UseMainFormIntegration())
        CallDesktopEvent(TDesktopEvent::Minimized);
    if (e->type() == QEvent::ActivationChange) {
        // The same event type reports both gaining and losing activation, so the current state
        // decides which it was.
        if (!isActiveWindow()) {
            Deactivate();
            return;
        }
        TBasisClass* session = CurrentBasisClass();
        if (IFormDataModule* dm = DataModule(); dm && session) {
            dm->AnnounceActiveModule(this);
            if (session->Kovara_Modul() != dm->ModuleNumber())
                session->SetKovara_Modul(dm->ModuleNumber());
        }
        Activate();
    }
}

bool TBasisKvxForm::CloseQuery()
{
    if (OnCloseQuery && !OnCloseQuery(this))
        return false;
    // Even when the handler agrees, the form stays open while the import flag is set.
    return !ImportDataFlag();
}

void TBasisKvxForm::DoClose(TCloseAction& Action)
{
    // Taken before OnClose, so the handler can already read it. The handler may also change
    // Action, and closeEvent then follows the changed value.
    FShiftPressed = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (OnClose)
        OnClose(this, Action);
    if ((Action == TCloseAction::caHide || Action == TCloseAction::caFree) && UseMainFormIntegration())
        CallDesktopEvent(TDesktopEvent::Closed);
}

void TBasisKvxForm::closeEvent(QCloseEvent* e)
{
    if (!CloseQuery()) {
        e->ignore();
        return;
    }
    // Unless OnClose chooses otherwise, closing only hides the form and the object lives on.
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    switch (action) {
    case TCloseAction::caNone:
        e->ignore();
        return;
    case TCloseAction::caMinimize:
        e->ignore();
        showMinimized();
        return;
    case TCloseAction::caFree:
        e->accept();
        // Deleting at once would destroy the form inside its own event handler; this waits for the
        // event loop.
        deleteLater();
        break;
    case TCloseAction::caHide:
        e->accept();
        break;
    }
    // Reached only when the form really hides or goes. A refused close and a minimise return
    // earlier and leave the modal loop running.
    if (FModalLoop)
        FModalLoop->quit();
}

void TBasisKvxForm::CallDesktopEvent(TDesktopEvent EventType)
{
    if (!FCreateDesktopTaskBarButton)
        return;
    // The host is given the form's address as its identity and the low seven bits of the event
    // number.
    SendMessage(fHostExeMainFormHandle, WM_KVX_DESKTOP_EVENT, reinterpret_cast<WPARAM>(this),
                static_cast<LPARAM>(static_cast<int>(EventType) & 0x7F));
}

bool TBasisKvxForm::isSchedulerForm()
{
    return dynamic_cast<const IKovaraScheduleTask*>(this) && IsApprovedVersionAtLeast(9, 0, 27, false);
}

void TBasisKvxForm::GenerateSchedulerTask(TSchedulerTask* ASchedulerTask)
{
    if (!isSchedulerForm())
        return;
    // Only the answer 1 closes the form, and that close still passes through CloseQuery.
    if (SendMessage(fHostExeMainFormHandle, WM_KVX_SCHEDULER_TASK, reinterpret_cast<WPARAM>(this),
                    reinterpret_cast<LPARAM>(ASchedulerTask)) == 1)
        close();
}

void TBasisKvxForm::MasterFieldValuesChanged()
{
    if (const TBasisClass* session = CurrentBasisClass())
        SendMessage(static_cast<HWND>(session->MainFormHandle()), WM_KVX_MASTER_FIELDS, reinterpret_cast<WPARAM>(this), 0);
}

void TBasisKvxForm::NotifyHostActive(bool Active)
{
    // The value is inverted: ShowModal sends 0 on the way in and 1 on the way out.
    if (UseMainFormIntegration())
        SendMessage(fHostExeMainFormHandle, WM_KVX_HOST_MODAL, Active ? 0 : 1, 0);
}

// Shows the form and waits in a local event loop until it is hidden, closed or destroyed.
// FModalLoop points to that loop meanwhile, which is how setVisible, closeEvent and the destructor
// end the wait. The result is what SetModalResult stored, or 0.
int TBasisKvxForm::ShowModal()
{
    if (const TBasisClass* session = CurrentBasisClass(); session && session->KovaraAppEnv() != TKovaraAppEnv::kaeWindows)
        throw EKovaraWarning(QStringLiteral("Gosterilmek istenen form nesnesi aktif ortam için uygun deðil. (") +
                             KvxClassName(this) + QLatin1Char(' ') + Caption() + QLatin1Char(')'));
    if (!FWindowCreated) {
        AfterConstruction();
        CreateWnd();
    }
    NotifyHostActive(true);
    // Handlers may delete the form while the loop runs; after the loop this pointer tells whether
    // members may still be touched.
    QPointer<TBasisKvxForm> self(this);
    QWidget* before = QApplication::activeWindow();
    FModalResult = 0;
    // Set before show(), because Qt does not apply a new modality to a window that is already
    // visible.
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    FModalLoop = &loop;
    // A handler may already have hidden the form during show(). Its quit would have had no effect
    // on a loop not yet running, and exec would then wait without end.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return 0;
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    if (QApplication::activeWindow() == before && gApplicationMainForm)
        PostMessage(gApplicationMainForm->Handle(), WM_KVX_AFTER_MODAL, 0, 0);
    NotifyHostActive(false);
    return FModalResult;
}

void TBasisKvxForm::SetModalResult(int Result)
{
    FModalResult = Result;
    // 0 only stores the value. Any other value closes the form, and if CloseQuery refuses, the
    // loop goes on.
    if (Result != 0)
        close();
}

// ---- Layout store -----------------------------------------------------------------------------

QString TBasisKvxForm::FormLayoutKey() const
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session)
        return {};
    const QString noted = property(LayoutClassNameProperty).toString();
    // Module 5, program 12 and class TFrmX give a key ending in "\5.12_TFrmX_FormLayout". Without
    // a session the key is empty, and both saving and loading then do nothing.
    return session->FormInfoKey() + QLatin1Char('\\') + QString::number(FKvxMdlNo) + QLatin1Char('.') +
           QString::number(FKvxPrgNo) + QLatin1Char('_') + (noted.isEmpty() ? KvxClassName(this) : noted) +
           QStringLiteral("_FormLayout");
}

void TBasisKvxForm::SaveFormLayout()
{
    TFormProfileSection section(QStringLiteral("TBasisKvxForm.SaveFormLayout"));
    const QString key = FormLayoutKey();
    if (!FCanDoSaveFormLayout || key.isEmpty())
        return;
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(key, true))
        return;
    const bool maximized = windowState() & Qt::WindowMaximized;
    const bool minimized = windowState() & Qt::WindowMinimized;
    // The place of a maximised or minimised form is the one it goes back to.
    const QRect r = (maximized || minimized) ? normalGeometry() : QRect(pos(), size());
    reg.WriteString(QStringLiteral("Top"), QString::number(r.y()));
    reg.WriteString(QStringLiteral("Left"), QString::number(r.x()));
    reg.WriteString(QStringLiteral("Height"), QString::number(r.height()));
    reg.WriteString(QStringLiteral("Width"), QString::number(r.width()));
    // Maximised wins over minimised when both are set. LoadFormLayout treats only 2 specially, so
    // a form saved while minimised comes back in its normal state.
    reg.WriteString(QStringLiteral("Ws"), QString::number(maximized ? 2 : minimized ? 1 : 0));
    reg.WriteString(QStringLiteral("DbNavMenu"),
                    (FFormNavigator && FFormNavigator->isVisible()) ? QStringLiteral("1") : QStringLiteral("0"));
    reg.WriteString(QStringLiteral("ModulVer"), FModulVersion);
}

namespace {
// A stored number; anything else is a damaged value.
int ReadLayoutNumber(const TRegistry& reg, const QString& name)
{
    const QString text = reg.ReadString(name);
    bool ok = false;
    // Spaces around the number are accepted, so " 42 " gives 42. An empty text, "12px" or a number
    // too large for int throws.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw ERegistryException(QStringLiteral("The layout value %1 is not a number: \"%2\"").arg(name, text));
    return value;
}
const QString ReadErrorCategory = QStringLiteral("LoadFormLayout  Read Registry Error");
} // namespace

// Applies the stored state, size and place if the layout fits this program version. Holding Ctrl
// skips it, which lets a user open a form as designed. Missing or damaged values leave the form as
// it stands, with no exception passed to the caller.
void TBasisKvxForm::LoadFormLayout()
{
    if ((QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) || !FCanDoSaveFormLayout)
        return;
    TFormProfileSection section(QStringLiteral("TBasisKvxForm.LoadFormLayout"));
    if (IsDesktopWebStyle() && !(windowFlags() & Qt::FramelessWindowHint))
        return;
    const QString key = FormLayoutKey();
    if (key.isEmpty())
        return;
    try {
        TRegistry reg(HKEY_CURRENT_USER, TRegAccess::Read);
        if (!reg.OpenKeyReadOnly(key))
            return;
        QString version;
        try {
            version = reg.ReadString(QStringLiteral("ModulVer"));
        } catch (const Exception&) {
            version.clear();
        }
        // A layout another version of the program wrote does not apply.
        if (version != FModulVersion)
            return;
        TKvxWindowState state = TKvxWindowState::wsNormal;
        try {
            // A damaged value here is logged and loading goes on with the state found so far. The
            // stored navigator value can only show the navigator: 0 does not hide it.
            const int ws = ReadLayoutNumber(reg, QStringLiteral("Ws"));
            state = ws == 2 ? TKvxWindowState::wsMaximized : TKvxWindowState::wsNormal;
            if (FFormNavigator && ReadLayoutNumber(reg, QStringLiteral("DbNavMenu")) != 0)
                FFormNavigator->setVisible(true);
        } catch (const Exception& e) {
            WriteDebugLog(ReadErrorCategory, e.Message());
        }
        // A maximised form skips the stored rectangle and keeps its present size and place
        // underneath.
        if (state != TKvxWindowState::wsNormal) {
            ApplyLayoutState(state);
            return;
        }
        // All four are read before any is used, so that one damaged value
        // leaves the form where it was rather than half moved.
        QRect r;
        try {
            const int top = ReadLayoutNumber(reg, QStringLiteral("Top"));
            const int left = ReadLayoutNumber(reg, QStringLiteral("Left"));
            const int height = ReadLayoutNumber(reg, QStringLiteral("Height"));
            const int width = ReadLayoutNumber(reg, QStringLiteral("Width"));
            if (height <= 0 || width <= 0)
                throw ERegistryException(QStringLiteral("The stored size %1 x %2 is not a size").arg(width).arg(height));
            r = QRect(left, top, width, height);
        } catch (const Exception& e) {
            WriteDebugLog(ReadErrorCategory, e.Message());
            return;
        }
        // The normal limits come before the resize, because a maximum size still in force would
        // cut the stored size down.
        ApplyLayoutState(TKvxWindowState::wsNormal);
        resize(r.size());
        const QRect desktop = DesktopRect();
        // Catches a layout from a screen that is gone: with a desktop from 0 to 1919 and a stored
        // left of 2000, the form is centred on the cursor's screen instead.
        if (!desktop.isEmpty() && (desktop.right() < r.left() || r.left() + r.width() < desktop.left())) {
            if (const QScreen* screen = CursorScreen()) {
                QRect c(QPoint(0, 0), r.size());
                c.moveCenter(screen->availableGeometry().center());
                move(c.topLeft());
            }
        } else {
            move(r.topLeft());
        }
    } catch (const Exception&) {
        // A hive that cannot be read leaves the form as designed.
    }
}

void TBasisKvxForm::ApplyLayoutState(TKvxWindowState state)
{
    // Noted at once, even when the change of the window itself is queued below.
    FinternalWindowState = state;
    const Qt::WindowStates wanted = state == TKvxWindowState::wsMaximized ? Qt::WindowMaximized : Qt::WindowNoState;
    // The limits of the coming state are in place before the window manager
    // is asked for it, so that it never sizes the window by the old ones
    // first and then jumps to the new ones.
    auto change = [this, wanted] {
        ApplyMaximiseLimits(wanted & Qt::WindowMaximized);
        setWindowState(wanted);
    };
    if (isVisible()) {
        QPointer<TBasisKvxForm> self(this);
        // DoShow gets here inside the show event, so a visible form changes state only once that
        // event is done. The guarded pointer covers a form destroyed in between.
        QMetaObject::invokeMethod(
            this,
            [self, change] {
                if (self)
                    change();
            },
            Qt::QueuedConnection);
    } else {
        change();
    }
}

void TBasisKvxForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PlaceFormMenuButton();
}

void TBasisKvxForm::PlaceFormMenuButton()
{
    if (!FFormMenuButton)
        return;
    // In a form 800 wide the 24 pixel button stands at 776; with a right-to-left layout it stands
    // at the left edge.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - FFormMenuButton->width();
    FFormMenuButton->move(x, 0);
    // Keeps the button above controls that share the corner.
    FFormMenuButton->raise();
}

} // namespace kvx
