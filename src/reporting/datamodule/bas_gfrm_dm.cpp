#include "reporting/datamodule/bas_gfrm_dm.h"

#include "controls/control_interposers.h"
#include "controls/db_nedit.h"
#include "controls/document_lock_settings.h"
#include "controls/form_navigator.h"
#include "controls/kvx_status_bar.h"
#include "controls/sibling_dll_callers.h"
#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/exception_engine.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/session_aux_records.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"
#include "database/internal_log.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/form_link.h"
#include "forms/grid_strings.h"
#include "gui/keyboard_layout.h"
#include "platform/app_exception_hook.h"
#include "platform/codepage_1254.h"
#include "platform/format_settings.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"
#include "reporting/datamodule/bas_gfrm_dm_detail.h"
#include "reporting/drafts/modul_serbest_raporlari.h"
#include "services/integration_voucher.h"

#include <kovara/kvx_abi.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kvx {

using namespace datamodule_detail;

namespace {

// The buttons' names, in button order.
const char* const ButtonNames[NavButtonTotal] = {
    "IlkBtn",   "PriorBtn",     "NextBtn", "LastBtn", "InsertBtn", "DeleteBtn", "PostBtn",   "CancelBtn",
    "UserBtn",  "LastValueBtn", "LogBtn",  "TagBtn",  "LinkBtn",   "LockBtn",   "ImportBtn", "DataVisBtn"};

} // namespace

// ---- TNavButton ------------------------------------------------------------------------------

void TNavButton::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange && OnEnabledChanged)
        OnEnabledChanged(this);
}

// ---- Creation --------------------------------------------------------------------------------

std::function<QString()>& TBasGFrmDM::KeyboardLayoutName()
{
    static std::function<QString()> provider = [] { return CurrentKeyboardLayoutId(); };
    return provider;
}

std::function<bool()>& TBasGFrmDM::RunsUnderServiceAccount()
{
    static std::function<bool()> check = [] { return ::geteuid() < 1000; };
    return check;
}

namespace {

// A service has no user settings of its own: it writes dates in the format
// the machine's settings name ("UIFormatSettings"), with "." between the
// parts; everybody else keeps their own.
void ApplyServiceDateFormat()
{
    if (!TBasGFrmDM::RunsUnderServiceAccount()())
        return;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Kovara\\9.0")) ||
        !reg.ValueExists(QStringLiteral("UIFormatSettings")))
        return;
    const QString format = reg.ReadString(QStringLiteral("UIFormatSettings"));
    if (format.isEmpty())
        return;
    TFormatSettings settings = FormatSettings();
    settings.ShortDateFormat = format;
    settings.DateSeparator = u'.';
    SetFormatSettings(settings);
}

} // namespace

TBasGFrmDM::TBasGFrmDM(std::int16_t AModulno, bool ACreateForOnlyGetMenu)
    : FKovaraModul(AModulno), FCreateForOnlyGetMenu(ACreateForOnlyGetMenu)
{
    ApplyServiceDateFormat();
    TBasisClass* session = CurrentBasisClass();
    if (session) {
        ftmpq = std::make_unique<TXQuery>();
        ftmpq->OpenForTestConnection();
    }
    FExpEngine = std::make_unique<TExpEngineInstallation>();
    FWindow = AllocateHWnd([this](UINT msg, WPARAM w, LPARAM l) { return MessageHandler(msg, w, l); });
    CreateButtons();
    BuildMenu();
    if (session) {
        BuildVELQORMenu();
        BuildUserReportsMenu();
    }
    SetCaptions();
    if (!FCreateForOnlyGetMenu)
        LocalizeGridStrings();
    if (session)
        ReadMappingLists();
    SetCurrentBaseDataModule(this);
}

TBasGFrmDM::~TBasGFrmDM()
{
    CloseOpenedForm();
    if (CurrentBaseDataModule() == this)
        SetCurrentBaseDataModule(nullptr);
    FWindow.reset();
}

HWND TBasGFrmDM::Handle() const { return FWindow ? FWindow->Handle() : 0; }

void TBasGFrmDM::CreateButtons()
{
    FButtonHost = std::make_unique<QWidget>();
    FButtonHost->setObjectName(QStringLiteral("BasGFrmDMButtons"));
    const char* const toolNames[] = {"parbtn", "OrtakRefRehBtn", "AboutBtn", "F2RehberBtn"};
    for (size_t i = 0; i < FToolButtons.size(); ++i) {
        FToolButtons[i] = new QPushButton(FButtonHost.get());
        FToolButtons[i]->setObjectName(QLatin1String(toolNames[i]));
    }
    connect(FToolButtons[3], &QPushButton::clicked, this, [this] { DoOnF2rehber(FToolButtons[3]); });
    auto* bar = new TKvxStatusBar(FButtonHost.get());
    bar->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 2; ++i)
        bar->addWidget(new QWidget(bar));
    fStatusBar1 = bar;
    for (int i = 0; i < NavButtonTotal; ++i) {
        auto* b = new TNavButton(FButtonHost.get());
        b->setObjectName(QLatin1String(ButtonNames[i]));
        SetComponentTag(b, i);
        connect(b, &QPushButton::clicked, this, [this, b] { ButtonClick(b); });
        FButtonSet[static_cast<size_t>(i)] = b;
    }
}

// ---- Open forms ------------------------------------------------------------------------------

void TBasGFrmDM::RegisterForm(const QString& HandleText, TBasisKvxForm* Form)
{
    FOpenFormKeys.append(HandleText);
    FOpenForms.append(Form);
}

void TBasGFrmDM::UnregisterForm(const QString& HandleText)
{
    const qsizetype i = FOpenFormKeys.indexOf(HandleText);
    if (i < 0)
        return;
    FOpenFormKeys.removeAt(i);
    FOpenForms.removeAt(i);
}

TBasisKvxForm* TBasGFrmDM::ActiveForm() const
{
    const qsizetype i = FOpenFormKeys.indexOf(QString::number(FActiveFormHandle));
    return i < 0 ? nullptr : FOpenForms.at(i).data();
}

TBasisKvxForm* TBasGFrmDM::ActiveOnSorguForm() const { return FOpenForms.isEmpty() ? nullptr : FOpenForms.last().data(); }

TBasisKvxForm* TBasGFrmDM::ScreenActiveForm() { return qobject_cast<TBasisKvxForm*>(QApplication::activeWindow()); }

bool TBasGFrmDM::CloseOpenedForm()
{
    while (!FOpenForms.isEmpty()) {
        QPointer<TBasisKvxForm> form = FOpenForms.first();
        const QString key = FOpenFormKeys.first();
        delete form.data();
        // A form that did not take itself off the list leaves it here.
        if (!FOpenFormKeys.isEmpty() && FOpenFormKeys.first() == key)
            UnregisterForm(key);
    }
    return true;
}

void TBasGFrmDM::AnnounceActiveModule(TBasisKvxForm* Form)
{
    PostActiveKovaraModul();
    if (Form)
        PostActiveKovaraForm(Form->Handle());
}

void TBasGFrmDM::PostActiveKovaraModul()
{
    if (CurrentBasisClass())
        PostMessage(HostHandle(), WM_KVX_ACTIVE_MODULE, static_cast<WPARAM>(FKovaraModul), static_cast<LPARAM>(Handle()));
}

void TBasGFrmDM::PostActiveKovaraForm(HWND AformHandle)
{
    if (!CurrentBasisClass())
        return;
    PostMessage(HostHandle(), WM_KVX_ACTIVE_FORM, static_cast<WPARAM>(FKovaraModul), static_cast<LPARAM>(AformHandle));
    FActiveFormHandle = AformHandle;
}

void TBasGFrmDM::SetDataImporting(bool Importing)
{
    if (GlobInQ())
        GlobInQ()->SetisDataImporting(Importing);
}

TXQuery* TBasGFrmDM::GlobInQ() const { return FGlobInQGuard ? FGlobInQRaw : nullptr; }

void TBasGFrmDM::SetBoundQuery(TXQuery* Q)
{
    FGlobInQGuard = Q;
    FGlobInQRaw = Q;
}

TNavButton* TBasGFrmDM::GetButton(int AIndex) const
{
    return AIndex >= 0 && AIndex < NavButtonTotal ? FButtonSet[static_cast<size_t>(AIndex)] : nullptr;
}

// ---- Patterns --------------------------------------------------------------------------------

void TBasGFrmDM::SetButtonEnabled(int Index, bool Enabled, HWND Host)
{
    FButtonSet[static_cast<size_t>(Index)]->setEnabled(Enabled);
    if (Host > 0)
        PostMessage(Host, WM_KVX_NAV_BUTTON_STATE, static_cast<WPARAM>(Index), Enabled ? 1 : 0);
}

bool TBasGFrmDM::UserInfoEnabled() const
{
    if (!GlobInQ() || !GlobInQ()->Active())
        return false;
    const TDataSetState s = GlobInQ()->RecStatus();
    if (s != TDataSetState::dsBrowse && s != TDataSetState::dsEdit)
        return false;
    return std::any_of(std::begin(AuditFields), std::end(AuditFields),
                       [this](const char* name) { return AuditField(*GlobInQ(), QLatin1String(name)) != nullptr; });
}

void TBasGFrmDM::DBButonlari(const TNavPattern& Deger)
{
    TBasisKvxForm* form = ScreenActiveForm();
    const HWND host = HostHandle();
    for (int i = 0; i < DataButtonCount; ++i) {
        if (Deger[static_cast<size_t>(i)] <= 1)
            SetButtonEnabled(i, Deger[static_cast<size_t>(i)] == 1, host);
    }
    TBasisClass* session = CurrentBasisClass();
    const bool sarnit = session && session->KovaraPrg() == TKovaraProgram::kpSarnit;
    FButtonSet[8]->setEnabled(UserInfoEnabled());
    FButtonSet[9]->setEnabled(true);
    FButtonSet[10]->setEnabled(CheckAndGetLogButtonEnabled());
    FButtonSet[11]->setEnabled(CheckAndGetTagButtonEnabled());
    FButtonSet[12]->setEnabled(FButtonSet[11]->isEnabled());
    FButtonSet[13]->setEnabled(CheckAndGetLockButtonEnabled(form));
    FButtonSet[14]->setEnabled(CheckAndGetDataImportButtonEnabled(form));
    FButtonSet[15]->setVisible(sarnit);
    FButtonSet[15]->setEnabled(FButtonSet[8]->isEnabled() && sarnit);
    if (host > 0) {
        PostMessage(host, WM_KVX_NAV_BUTTON_STATE, 8, FButtonSet[8]->isEnabled() ? 1 : 0);
        PostMessage(host, WM_KVX_NAV_BUTTON_STATE, 9, FButtonSet[9]->isEnabled() ? 1 : 0);
    }
    if (!form)
        return;
    form->setUpdatesEnabled(false);
    if (auto* nav = NavigatorOf(form)) {
        for (TNavButton* b : FButtonSet) {
            nav->SetButtonEnable(ComponentTag(b), b->isEnabled());
            nav->SetButtonVisible(ComponentTag(b), !b->isHidden());
        }
    }
    form->setUpdatesEnabled(true);
}

void TBasGFrmDM::UpdateLockButtonEnabled()
{
    TBasisKvxForm* form = ScreenActiveForm();
    if (!form)
        return;
    FButtonSet[13]->setEnabled(CheckAndGetLockButtonEnabled(form));
    if (auto* nav = NavigatorOf(form)) {
        form->setUpdatesEnabled(false);
        nav->SetButtonEnable(13, FButtonSet[13]->isEnabled());
        form->setUpdatesEnabled(true);
    }
}

TBasisKvxForm* TBasGFrmDM::OwnerFormOfQuery() const
{
    if (GlobInQ()) {
        if (TBasisKvxForm* f = ContainingForm(GlobInQ()->parent()))
            return f;
    }
    return ActiveForm();
}

bool TBasGFrmDM::QueryOwnedBy(TBasisKvxForm* Form) const
{
    if (fisCustomDsUsage)
        return true;
    return GlobInQ() && Form && ContainingForm(GlobInQ()->parent()) == Form;
}

void TBasGFrmDM::TurnNavigationMenuOn()
{
    if (TBasisKvxForm* f = OwnerFormOfQuery(); f && !f->EnableDbNavigationMenu())
        f->SetEnableDbNavigationMenu(true);
}

void TBasGFrmDM::BindQuery(TXKvxSet* DataSet)
{
    auto* q = dynamic_cast<TXQuery*>(DataSet);
    if (!q)
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    SetBoundQuery(q);
    fisCustomDsUsage = false;
    q->OnPluginNotify = [this](TXQuery& Sender, int EventType) {
        NotifyDataForPlugins(EventType, DatasetFieldsToJsonText(Sender));
    };
    // Only the screen in front speaks for its record.
    q->OnMasterFieldValuesChanged = [this](TXQuery& Sender) {
        TBasisKvxForm* active = ActiveForm();
        if (active && ContainingForm(Sender.parent()) == active)
            active->MasterFieldValuesChanged();
    };
}

void TBasGFrmDM::SetDS(TXKvxSet* DataSet)
{
    BindQuery(DataSet);
    ApplyPattern(IsEditing(*GlobInQ()) ? TNavPattern{1, 1, 1, 1, 0, 0, 1, 1} : TNavPattern{1, 1, 1, 1, 1, 1, 0, 0});
    TurnNavigationMenuOn();
}

void TBasGFrmDM::SetDSNotInsert(TXKvxSet* DataSet)
{
    BindQuery(DataSet);
    ApplyPattern({1, 1, 1, 1, 0, 0, 1, 1});
}

void TBasGFrmDM::SetDSOnlyIzle(TXKvxSet* DataSet)
{
    BindQuery(DataSet);
    ApplyPattern({1, 1, 1, 1, 0, 0, 0, 0});
}

void TBasGFrmDM::SetDSNotDelete(TXKvxSet* DataSet)
{
    BindQuery(DataSet);
    ApplyPattern({1, 1, 1, 1, 1, 0, 0, 0});
}

void TBasGFrmDM::SetParamDS(TXKvxSet* DataSet)
{
    BindQuery(DataSet);
    ApplyPattern({0, 0, 0, 0, 0, 0, 1, 1});
}

void TBasGFrmDM::SetCustomDS(QObject* Aowner, const QList<bool>& ButtonEnabledValue)
{
    auto* form = qobject_cast<TBasisKvxForm*>(Aowner);
    if (!form)
        return;
    SetBoundQuery(nullptr);
    fisCustomDsUsage = true;
    TNavPattern p{1, 1, 1, 1, 1, 1, 1, 1};
    if (ButtonEnabledValue.size() == DataButtonCount) {
        for (int i = 0; i < DataButtonCount; ++i)
            p[static_cast<size_t>(i)] = ButtonEnabledValue[i] ? 1 : 0;
    }
    ApplyPattern(p);
    if (!form->EnableDbNavigationMenu())
        form->SetEnableDbNavigationMenu(true);
}

void TBasGFrmDM::KvxButonSet()
{
    if (!GlobInQ() || !GlobInQ()->Active())
        return;
    ApplyPattern(IsBrowse(*GlobInQ()) ? TNavPattern{1, 1, 1, 1, 1, 1, 0, 0} : TNavPattern{0, 0, 0, 0, 0, 0, 1, 1});
    TurnNavigationMenuOn();
}

void TBasGFrmDM::KvxButonSetNotDelete()
{
    if (!GlobInQ() || !GlobInQ()->Active())
        return;
    ApplyPattern(IsBrowse(*GlobInQ()) ? TNavPattern{1, 1, 1, 1, 1, 0, 0, 0} : TNavPattern{0, 0, 0, 0, 0, 0, 1, 1});
}

// Insert and delete stay off; while editing, post and cancel take PostCancel.
void TBasGFrmDM::ApplyNoInsertPatterns(std::uint8_t PostCancel)
{
    if (!GlobInQ())
        return;
    if (IsBrowse(*GlobInQ()))
        ApplyPattern({1, 1, 1, 1, NavKeep, NavKeep, 0, 0});
    ApplyPattern({NavKeep, NavKeep, NavKeep, NavKeep, 0, 0, NavKeep, NavKeep});
    if (IsEditing(*GlobInQ()))
        ApplyPattern({0, 0, 0, 0, NavKeep, NavKeep, PostCancel, PostCancel});
}

void TBasGFrmDM::KvxButonSetNotInsert() { ApplyNoInsertPatterns(1); }

void TBasGFrmDM::KvxButonSetOnlyIzle() { ApplyNoInsertPatterns(0); }

void TBasGFrmDM::KvxButonSetOnlyPost()
{
    if (GlobInQ() && GlobInQ()->Active())
        ApplyPattern({0, 0, 0, 0, 0, 0, 1, 0});
}

void TBasGFrmDM::KvxButonSetParam()
{
    if (!GlobInQ() || !GlobInQ()->Active())
        return;
    ApplyPattern({0, 0, 0, 0, 0, 0, NavKeep, NavKeep});
    if (IsEditing(*GlobInQ()))
        ApplyPattern({NavKeep, NavKeep, NavKeep, NavKeep, NavKeep, NavKeep, 1, 1});
}

void TBasGFrmDM::ResetDS()
{
    SetBoundQuery(nullptr);
    fisCustomDsUsage = false;
    ApplyPattern({0, 0, 0, 0, 0, 0, 0, 0});
}

// ---- Rules -----------------------------------------------------------------------------------

bool TBasGFrmDM::CheckAndGetLogButtonEnabled()
{
    try {
        TBasisClass* session = CurrentBasisClass();
        QString key;
        return session && session->Log_Tutulacak() == QLatin1Char('E')
            && CheckProgramRight(27, 99, 3, TDateTime(2.0), false)
            && DialectOf(session->DataBaseType()).SpeaksTransactSql() && SessionKey(key) && FLogMapping.contains(key);
    } catch (...) {
        return false;
    }
}

bool TBasGFrmDM::CheckAndGetTagButtonEnabled()
{
    try {
        TBasisClass* session = CurrentBasisClass();
        QString key;
        return session && session->KovaraPrg() == TKovaraProgram::kpSarnit && SessionKey(key)
            && FTagMapping.contains(key);
    } catch (...) {
        return false;
    }
}

std::int16_t TBasGFrmDM::LockProgramNo(std::int16_t Module, std::int16_t Program)
{
    if (Module == 1) {
        static const std::pair<std::int16_t, std::int16_t> map[] = {{1, 160}, {2, 161}, {3, 162}, {4, 163},
                                                                    {11, 164}, {12, 166}, {75, 165}};
        for (auto [from, to] : map) {
            if (Program == from)
                return to;
        }
        return Program;
    }
    if (Module == 12)
        return Program == 4 ? 314 : Program;
    switch (Program) {
    case 1: return 71;
    case 4: return 29;
    case 12: return 70;
    default: return Program;
    }
}

bool TBasGFrmDM::CheckAndGetLockButtonEnabled(TBasisKvxForm* pKvxForm)
{
    try {
        TBasisClass* session = CurrentBasisClass();
        QString key;
        if (!session || !SessionKey(key) || !pKvxForm || !FLockMapping.contains(key))
            return false;
        if (session->AdminMi())
            return true;
        if (!pKvxForm->CheckLockBtnEnable())
            return false;
        const std::int16_t module = session->Kovara_Modul();
        return CheckProgramRight(module, LockProgramNo(module, session->Kovara_Program()), 0, TDateTime(2.0), false);
    } catch (...) {
        return false;
    }
}

bool TBasGFrmDM::CheckAndGetDataImportButtonEnabled(TBasisKvxForm* pKvxForm)
{
    try {
        return pKvxForm && pKvxForm->EnableDragDropExcelImport();
    } catch (...) {
        return false;
    }
}

} // namespace kvx
