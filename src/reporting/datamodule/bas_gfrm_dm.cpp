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

namespace {

// The special lookup of the lookup library: number, a buffer of Capacity
// units; Chosen is set when the user picked a value.
using TOzelRehberCagirFn = kvx_status (*)(kvx_data_global Context, std::int32_t Number, kvx_char16* Buffer,
                                          std::int32_t Capacity, kvx_bool* Chosen);
// The lookup library's VELQOR screen: Entry is the session's program entry
// (TVELQORProgramlari); Mode is 0.
using TVELQORNesneCagirFn = kvx_status (*)(kvx_data_global Context, const void* Entry, std::int32_t Mode);
// The launcher's report library: runs a report draft.
using TExecuteSerbestReportFn = kvx_status (*)(kvx_data_global Context, std::int32_t TaslakId);

const char* const ButtonNames[NavButtonTotal] = {
    "IlkBtn",   "PriorBtn",     "NextBtn", "LastBtn", "InsertBtn", "DeleteBtn", "PostBtn",   "CancelBtn",
    "UserBtn",  "LastValueBtn", "LogBtn",  "TagBtn",  "LinkBtn",   "LockBtn",   "ImportBtn", "DataVisBtn"};

const char* const AuditFields[] = {"KAYITYAPANKUL", "KAYITTARIHI", "DUZELTMEYAPANKUL", "DUZELTMETARIHI"};

thread_local QString tlsRehberResult;

HWND HostHandle()
{
    TBasisClass* session = CurrentBasisClass();
    return session ? static_cast<HWND>(session->MainFormHandle()) : 0;
}

bool IsEditing(const TXKvxSet& q)
{
    return q.State() == TDataSetState::dsEdit || q.State() == TDataSetState::dsInsert;
}

bool IsBrowse(const TXKvxSet& q) { return q.RecStatus() == TDataSetState::dsBrowse; }

QString MappingKey(std::int32_t Module, std::int32_t Program)
{
    return QString::number(Module) + QStringLiteral("#$#") + QString::number(Program);
}

bool SessionKey(QString& Key)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || session->Kovara_Modul() < 0 || session->Kovara_Program() < 0)
        return false;
    Key = MappingKey(session->Kovara_Modul(), session->Kovara_Program());
    return true;
}

// A field of the query by its name, else by table name and name, else by the
// supplementary table name and name.
TXField* AuditField(const TXQuery& Q, const QString& Name)
{
    if (TXField* f = Q.FindField(Name))
        return f;
    if (TXField* f = Q.FindField(Q.TableName() + u'.' + Name))
        return f;
    return Q.FindField(Q.SuppTableName() + u'.' + Name);
}

bool AnyNonEmpty(const QStringList& Values)
{
    return std::any_of(Values.begin(), Values.end(), [](const QString& v) { return !v.isEmpty(); });
}

// The form that contains Obj: itself, or the base form among its ancestors.
TBasisKvxForm* ContainingForm(QObject* Obj)
{
    for (QObject* o = Obj; o; o = o->parent()) {
        if (auto* f = qobject_cast<TBasisKvxForm*>(o))
            return f;
    }
    return nullptr;
}

// The navigator frame of a form (the form holds the panel around it).
TKovaraFormNavigator* NavigatorOf(TBasisKvxForm* Form)
{
    QWidget* panel = Form->FormNavigator();
    if (!panel)
        return nullptr;
    if (auto* nav = qobject_cast<TKovaraFormNavigator*>(panel))
        return nav;
    return panel->findChild<TKovaraFormNavigator*>();
}

bool VoucherLocked(TBasisKvxForm* Form)
{
    return Form && SupportsIntegrationInterface(Form) && IsIntegratedVoucherLocked(Form);
}

QWidget* ActiveControl(const QWidget* Form)
{
    QWidget* w = QApplication::focusWidget();
    if (w && w->window() == Form)
        return w;
    return Form ? Form->focusWidget() : nullptr;
}

void PressKey(QWidget* Target, QEvent::Type Type, int Key, Qt::KeyboardModifiers Mods)
{
    if (!Target)
        return;
    QKeyEvent e(Type, Key, Mods);
    QCoreApplication::sendEvent(Target, &e);
}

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

void TBasGFrmDM::BuildMenu()
{
    FVujoMenu = std::make_unique<QMenuBar>();
    FVujoMenu->setObjectName(QStringLiteral("VujoMenu"));
    auto item = [](QMenu* parent, const char* name, int tag, const QString& caption) {
        QAction* a = parent->addAction(caption);
        a->setObjectName(QLatin1String(name));
        SetComponentTag(a, tag);
        return a;
    };
    auto top = [this](const char* name, int tag, const QString& caption) {
        auto* m = new QMenu(caption, FVujoMenu.get());
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        SetComponentTag(m->menuAction(), tag);
        FVujoMenu->addMenu(m);
        return m;
    };
    auto sub = [](QMenu* parent, const char* name, int tag, const QString& caption) {
        auto* m = new QMenu(caption, parent);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        SetComponentTag(m->menuAction(), tag);
        parent->addMenu(m);
        return m;
    };

    QMenu* dosya = top("Dosya_Mi", -1, QStringLiteral("Dosya"));
    item(dosya, "MenuAyarla1", -849, QString());
    dosya->addSeparator();
    item(dosya, "Cikis_Mi", -5, QString());

    QMenu* arac = top("mnAracla", -264, QStringLiteral("Araçlar"));
    QMenu* makro = sub(arac, "mnMakrolar", -1416, QString());
    item(makro, "mnMakroBaslat", -850, QString());
    item(makro, "mnMakroBitir", -851, QString());
    makro->addSeparator();
    item(makro, "mnMakro0", -1783, QString());
    for (int i = 1; i <= 9; ++i)
        item(makro, qPrintable(QStringLiteral("mnMakro%1").arg(i)), -1802 - i, QString());
    QMenu* fonk = sub(arac, "mnBasGFonk", -1722, QString());
    item(fonk, "mnHizliBakis", -852, QString());
    item(fonk, "mnSonDeger", -853, QString());
    item(fonk, "mnEImza", -2340, QString());
    item(fonk, "mnSMS", -2175, QStringLiteral("Kovara SMS"));
    item(fonk, "mnAdresTeknolojisi", -2178, QStringLiteral("Kovara konumsal teknolojileri"));
    item(fonk, "mnPrepGraphForClipBoard", -2494, QString());
    fonk->addSeparator();
    item(fonk, "mnTarvelo", -4400, QString());
    item(fonk, "mnSCodeMatch", -4418, QString());
    item(fonk, "mnSCodeRunTime", -4425, QString());
    arac->addSeparator();
    item(arac, "mnKarekodBarkodOkuma", 0, QString());
    arac->addSeparator();
    item(arac, "mnBasimBilgileri", -1968, QString());
    arac->addSeparator();

    QMenu* duzen = top("Duzen_Mi", -335, QStringLiteral("Dü&zen"));
    QMenu* aracMenu = sub(duzen, "Arac", -14, QString());
    for (auto [name, tag] : {std::pair{"mnDuzen", -336}, {"DBArac", -11}, {"mnExtra", -854}, {"mnSirketAdi", -192},
                             {"ProgArac", -12}}) {
        QAction* a = item(aracMenu, name, tag, QString());
        a->setCheckable(true);
        a->setChecked(true);
    }

    QMenu* vt = top("Veritabani_Mi", -349, QStringLiteral("&Veritabanı"));
    for (auto [name, tag] : {std::pair{"Menuilk", -351}, {"MenuOnceki", -353}, {"MenuSonraki", -355},
                             {"MenuSon", -357}, {"MenuEkle", -359}, {"MenuSil", -361}, {"MenuKaydet", -363},
                             {"MenuVazgec", -365}})
        item(vt, name, tag, QString())->setEnabled(false);

    top("Kayit_Mi", -225, QStringLiteral("&Kayıt"));
    top("Islemler_Mi", -279, QStringLiteral("&İşlemler"));
    top("StandartRaporlar_Mi", -367, QStringLiteral("&Raporlar"));
    top("mnUserReports", 0, QStringLiteral("Ku&llanıcı raporları"))->menuAction()->setVisible(false);
    top("nmVELQOR_Mi", 0, QStringLiteral("&VELQOR Uygulamaları"))->menuAction()->setVisible(false);
    QMenu* pencere = top("Pencere_Mi", -271, QStringLiteral("&Pencere"));
    item(pencere, "YatayDose_Mi", -273, QString());
    item(pencere, "DikeyDose_Mi", -275, QString());
    item(pencere, "Basamakla_Mi", -277, QString());
    top("Yardim_Mi", -8, QStringLiteral("&Yardım"));
}

namespace {

// The user's query right on a VELQOR program; a check that fails (its
// statement, say) leaves the program out like a missing right.
bool VELQORQueryRight(TBasisClass& Session, std::int32_t ProgNo)
{
    try {
        return CheckProgramRight(Session.VELQORPaketNo(), ProgNo, 3, TDateTime(2.0), false);
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

void TBasGFrmDM::BuildVELQORMenu()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || !session->VELQORVarMi() || !session->CheckVELQOR(true))
        return;
    QMenu* root = FVujoMenu->findChild<QMenu*>(QStringLiteral("nmVELQOR_Mi"));
    const TVELQORPrgObj* programs = session->VELQORProgramObj();
    QMap<QString, QMenu*> groups;
    bool any = false;
    for (int i = 0; i < programs->Count(); ++i) {
        const TVELQORProgramlari* entry = programs->Items(i);
        if (entry->NesneTipi != TVELQORNesneTipi::nntEkran || (entry->ModulNo != FKovaraModul && entry->ModulNo != -1)
            || !VELQORQueryRight(*session, entry->ProgNo))
            continue;
        const QString group = entry->GrupAdi.ToString().trimmed();
        QMenu* parent = root;
        if (!group.isEmpty()) {
            QMenu*& sub = groups[group];
            if (!sub)
                sub = root->addMenu(group);
            parent = sub;
        }
        const QString title = entry->Baslik.ToString();
        QAction* a = parent->addAction(title.isEmpty() ? entry->NesneKod.ToString() : title);
        a->setObjectName(QStringLiteral("VELQOR__%1__%2").arg(programs->VELQORModulNo()).arg(i));
        // The entry is kept beside the item, not in its Tag: a Tag would make
        // the captions pass replace the title by a catalogue text.
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] {
            try {
                VELQORClick(i);
            } catch (...) {
                HandleException(std::current_exception(), this);
            }
        });
        any = true;
    }
    if (any)
        root->menuAction()->setVisible(true);
}

void TBasGFrmDM::VELQORClick(int Entry)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || !session->VELQORProgramObj())
        return;
    const QString dll = session->OrtakProgDir() + QStringLiteral("VujoDB.DLL");
    auto fn = GetDLLProcAs<TVELQORNesneCagirFn>(gdLookupDLL, dll, "VELQORNesneCagir");
    if (!fn)
        throw EKovaraWarning(dll + QStringLiteral(" dosyası geçersiz."));
    const TVELQORProgramlari* entry = session->VELQORProgramObj()->Items(Entry);
    TDLLContext context;
    CallSupportDLL(GenelDLLHandle(gdLookupDLL), [&] { return fn(context.Get(), entry, 0); });
}

void TBasGFrmDM::BuildUserReportsMenu()
{
    QMenu* raporlar = nullptr;
    for (QAction* a : FVujoMenu->actions()) {
        if (a->text() == QLatin1String("&Raporlar"))
            raporlar = a->menu();
    }
    if (!raporlar)
        return;
    auto* menu = new QMenu(GetMessageText(-6625), raporlar);
    menu->menuAction()->setToolTip(QStringLiteral("0213"));
    raporlar->insertMenu(raporlar->actions().value(0), menu);
    auto drafts = reporting::LoadModulSerbestRaporlari(FKovaraModul);
    for (const auto& [module, list] : *drafts) {
        for (const auto& d : list) {
            QAction* a = menu->addAction(FromCp1254(d->Aciklama));
            a->setObjectName(QStringLiteral("S3RRAPOR%1__%2__%3")
                                 .arg(d->RapForDataSiraNo)
                                 .arg(d->RaporunaEklenenModulNo)
                                 .arg(d->RaporunaEklenenProgNo));
            SetComponentTag(a, 0);
            connect(a, &QAction::triggered, this, [this, a] { UserReportClick(a->objectName()); });
        }
    }
    reporting::FreeModulSerbestRaporlari(drafts);
}

void TBasGFrmDM::UserReportClick(const QString& ItemName)
{
    const QString rest = ItemName.mid(int(qstrlen("S3RRAPOR")));
    const int taslakId = rest.left(rest.indexOf(QStringLiteral("__"))).toInt();
    TBasisClass* session = CurrentBasisClass();
    WPARAM line = 0;
    if (session) {
        switch (session->KovaraPrg()) {
        case TKovaraProgram::kpSarnit: line = 12; break;
        case TKovaraProgram::kpHovanta: line = 33; break;
        case TKovaraProgram::kpJelvora: line = 46; break;
        case TKovaraProgram::kpUlvadra: line = 58; break;
        case TKovaraProgram::kpVELQOR: line = 66; break;
        default: break;
        }
    }
    const LRESULT library = SendMessage(HostHandle(), WM_KVX_REPORT_LIBRARY, line, 0);
    if (library < 32)
        throw EKovaraWarning(MessageTextOrNumber(-1482));
    auto* handle = reinterpret_cast<void*>(library);
    if (auto fn = reinterpret_cast<TExecuteSerbestReportFn>(dlsym(handle, "ExecuteKovaraSerbestReport"))) {
        TDLLContext context;
        CallSupportDLL(handle, [&] { return fn(context.Get(), taslakId); });
    }
}

void TBasGFrmDM::SetCaptions()
{
    QList<QObject*> components{FButtonHost.get()};
    components += FButtonHost->findChildren<QObject*>();
    for (QAction* a : FVujoMenu->findChildren<QAction*>())
        components.append(a);
    for (QObject* c : components) {
        try {
            QString caption;
            if (!ReadCaption(c, caption))
                continue;
            const int tag = ComponentTag(c);
            // A negative number is a text of the common module.
            if (tag != 0)
                caption = GetMessageText(tag, FKovaraModul);
            WriteCaption(c, RemoveText(QStringLiteral("&"), caption));
        } catch (...) {
            // One text that cannot be read leaves that caption as designed.
        }
    }
}

void TBasGFrmDM::ReadMappingLists()
{
    TXQuery q;
    const std::pair<const char*, QStringList*> lists[] = {{"KOVARALOG_MAPPING", &FLogMapping},
                                                         {"HASHTAGTABLEVIEW_MAPPING", &FTagMapping},
                                                         {"LOCKEDDATA_MAPPING", &FLockMapping}};
    for (const auto& [table, list] : lists) {
        q.Close();
        q.SetSQLText(QStringLiteral("SELECT DISTINCT MODUL_NO,PROGRAM_NO FROM ") + QLatin1String(table));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            list->append(MappingKey(q.FieldByName(QStringLiteral("MODUL_NO"))->AsInteger(),
                                    q.FieldByName(QStringLiteral("PROGRAM_NO"))->AsInteger()));
    }
    q.Close();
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

// ---- Clicks and messages ---------------------------------------------------------------------

void TBasGFrmDM::ButtonClick(TNavButton* Button)
{
    if (!Button || !Button->isEnabled())
        return;
    TBasisKvxForm* target = ScreenActiveForm();
    auto menuClick = [this](const char* name) {
        if (auto* a = FVujoMenu->findChild<QAction*>(QLatin1String(name)))
            a->trigger();
    };
    auto notify = [target](TKvxDS ds) {
        if (target)
            target->KvxDSMes(ds, true);
    };
    TXQuery* q = GlobInQ();
    switch (ComponentTag(Button)) {
    case 0: menuClick("Menuilk"); if (q) q->First(); notify(TKvxDS::kdsFirst); break;
    case 1: menuClick("MenuOnceki"); if (q) q->Prior(); notify(TKvxDS::kdsPrior); break;
    case 2: menuClick("MenuSonraki"); if (q) q->Next(); notify(TKvxDS::kdsNext); break;
    case 3: menuClick("MenuSon"); if (q) q->Last(); notify(TKvxDS::kdsLast); break;
    case 4: if (q) q->Insert(); notify(TKvxDS::kdsInsert); break;
    case 5:
        if (!VoucherLocked(target)) {
            if (q)
                q->Delete();
            notify(TKvxDS::kdsDelete);
        }
        break;
    case 6: if (q) q->Post(); notify(TKvxDS::kdsPost); break;
    case 7: if (q) q->Cancel(); notify(TKvxDS::kdsCancel); break;
    case 8: RecordInfo(); break;
    case 9: LastValue(); break;
    default: break;
    }
    if (!target)
        return;
    switch (ComponentTag(Button)) {
    case 10: target->LogAc(); break;
    case 11: {
        const QStringList key = target->GetLogKeyData();
        if (AnyNonEmpty(key) && target->ValidateLogKeyData())
            target->ShowTagEditor(0);
        else
            ShowMesaj(MessageTextOrNumber(-6135), 2);
        break;
    }
    case 12:
        if (AnyNonEmpty(target->GetLogKeyData()))
            target->GenerateLink(true);
        break;
    case 13: {
        TBasisClass* session = CurrentBasisClass();
        if (session && AnyNonEmpty(target->GetLogKeyData()) && target->ValidateLogKeyData()) {
            std::unique_ptr<TFrmBelgeKilitlemeAyarlari> settings(
                TFrmBelgeKilitlemeAyarlari::AlterCreate(target, session->Kovara_Program(), session->Kovara_Modul()));
            settings->ShowModal();
        } else {
            ShowMesaj(MessageTextOrNumber(6314, 255), 2);
        }
        break;
    }
    case 14: target->DataImportWizardShow(QString()); break;
    case 15: QMetaObject::invokeMethod(target, "ShowDV"); break;
    default: break;
    }
}

void TBasGFrmDM::RecordInfo()
{
    if (!GlobInQ() || !GlobInQ()->Active())
        return;
    const TDataSetState s = GlobInQ()->RecStatus();
    if (s != TDataSetState::dsBrowse && s != TDataSetState::dsEdit)
        return;
    QString text;
    for (const char* name : AuditFields) {
        if (TXField* f = AuditField(*GlobInQ(), QLatin1String(name)))
            text += f->FieldName() + u'=' + f->AsString() + QStringLiteral("\r\n");
    }
    ShowKayitDetay(text);
}

void TBasGFrmDM::LastValue()
{
    TBasisKvxForm* form = ActiveForm();
    QWidget* control = form ? ActiveControl(form) : QApplication::focusWidget();
    if (auto* edit = qobject_cast<TDBNEdit*>(control)) {
        edit->SonDegerYaz();
        return;
    }
    PressKey(control, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    PressKey(control, QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    PressKey(control, QEvent::KeyRelease, Qt::Key_Right, Qt::ControlModifier);
    PressKey(control, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
}

LRESULT TBasGFrmDM::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) { return SendMessage(Handle(), Msg, WParam, LParam); }

LRESULT TBasGFrmDM::MessageHandler(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    if (Msg == WM_KVX_MODULE_KEY)
        SpecialLookup(WParam, LParam);
    else if (Msg == WM_KVX_DB_OPERATION)
        WM_KovaraDbOperation(WParam, LParam);
    return 0;
}

void TBasGFrmDM::WM_KovaraDbOperation(WPARAM WParam, LPARAM LParam)
{
    auto* sender = reinterpret_cast<QWidget*>(WParam);
    TNavButton* own = sender ? GetButton(ComponentTag(sender)) : nullptr;
    if (!own)
        return;
    own->setEnabled(sender->isEnabled());
    if (ComponentTag(sender) == 9 && LParam != 0 && IsWindow(static_cast<HWND>(LParam)))
        SendMessage(static_cast<HWND>(LParam), 0x0006 /* WM_ACTIVATE */, 2, 0);
    ButtonClick(own);
}

void TBasGFrmDM::SpecialLookup(WPARAM Digit, LPARAM FormPtr)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || static_cast<int>(session->KovaraPrg()) >= 3)
        return;
    const QString dll = session->OrtakProgDir() + QStringLiteral("VujoDB.DLL");
    auto fn = GetDLLProcAs<TOzelRehberCagirFn>(3, dll, "OzelRehberCagir");
    if (!fn)
        return;
    if (Digit < 48)
        throw EIntOverflow(QStringLiteral("Arithmetic overflow"));
    std::array<kvx_char16, 256> buffer{};
    kvx_bool chosen = 0;
    TDLLContext context;
    CallSupportDLL(GenelDLLHandle(3), [&] {
        return fn(context.Get(), static_cast<std::int32_t>(Digit - 48), buffer.data(),
                  static_cast<std::int32_t>(buffer.size()), &chosen);
    });
    if (!chosen)
        return;
    const QString text = QString::fromUtf16(buffer.data(), std::find(buffer.begin(), buffer.end(), 0) - buffer.begin());
    auto* form = qobject_cast<TBasisKvxForm*>(reinterpret_cast<QObject*>(FormPtr));
    if (QWidget* control = form ? ActiveControl(form) : nullptr)
        SetControlText(control, text.trimmed());
}

void TBasGFrmDM::DoOnF2rehber(QObject*)
{
    QString buffer;
    CallShowF2Rehber(buffer);
    tlsRehberResult = buffer;
}

QString TBasGFrmDM::RehberResult() { return tlsRehberResult; }

void TBasGFrmDM::NotifyDataForPlugins(int NotifyEventId, const QString& APluginData)
{
    if (!ScreenActiveForm())
        return;
    SendMessage(HostHandle(), WM_KVX_PLUGIN_DATA, static_cast<WPARAM>(NotifyEventId),
                reinterpret_cast<LPARAM>(APluginData.utf16()));
}

void TBasGFrmDM::YazStatusBar(const QString& pSt)
{
    if (TBasisKvxForm* form = ActiveForm()) {
        if (auto* bar = qobject_cast<QStatusBar*>(FindOwnedComponent(form, QStringLiteral("StatusBarInfo")))) {
            SetStatusBarSimpleText(bar, pSt);
            bar->repaint();
        }
    }
    SetStatusBarSimpleText(fStatusBar1, pSt);
}

void TBasGFrmDM::Status_Yaz(const QString& xSt, bool Bitti)
{
    SetStatusBarSimpleText(fStatusBar1, xSt);
    if (Bitti)
        fStatusBar1->clearMessage();
}

void TBasGFrmDM::MySleep(int pMilliSeconds) { std::this_thread::sleep_for(std::chrono::milliseconds(pMilliSeconds)); }

// ---- Keys ------------------------------------------------------------------------------------

int VirtualKeyOf(int QtKey)
{
    if ((QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) || (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z))
        return QtKey;
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24)
        return 112 + (QtKey - Qt::Key_F1);
    switch (QtKey) {
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    default: return 0;
    }
}

bool TBasGFrmDM::ChildKeyDown(int Key, Qt::KeyboardModifiers Shift, TBasisKvxForm& Form)
{
    OnChildFormKeyDown(VirtualKeyOf(Key), Shift, &Form);
    return false;
}

void TBasGFrmDM::FindRequest(bool Alt)
{
    TBasisKvxForm* form = ScreenActiveForm();
    if (form && !form->isModal())
        PostMessage(HostHandle(), WM_KVX_FIND_REQUEST, Alt ? 1 : 0, 0);
}

void TBasGFrmDM::OnChildFormKeyDown(int Key, Qt::KeyboardModifiers Shift, TBasisKvxForm* ChildForm)
{
    const bool ctrl = Shift & Qt::ControlModifier;
    const bool alt = Shift & Qt::AltModifier;
    const bool none = !(Shift & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    const bool owned = QueryOwnedBy(ChildForm);
    QWidget* active = ChildForm ? ActiveControl(ChildForm) : nullptr;
    const QString activeClass = active ? KvxClassName(active) : QString();
    const bool spreadsheet = activeClass == QLatin1String("TdxSpreadSheet")
        || activeClass == QLatin1String("TKovaraSpreadSheet") || activeClass == QLatin1String("TF1Book_5");
    const bool turkishF = KeyboardLayoutName()() == QLatin1String("0001041F");
    TXQuery* q = GlobInQ();
    auto step = [&](int button, const std::function<void()>& move, TKvxDS ds) {
        if (FButtonSet[static_cast<size_t>(button)]->isEnabled() && q)
            move();
        if (ChildForm)
            ChildForm->KvxDSMes(ds, true);
    };

    if (ctrl && alt) {
        if ((Key == 70 || Key == 102) && !turkishF && !spreadsheet)
            FindRequest(alt);
        else if ((Key == 71 || Key == 103) && turkishF && !spreadsheet)
            FindRequest(alt);
        else if (Key == 75 && IsApprovedVersionAtLeast(5, 0, 2, false))
            CallShowKarekodBarkod(ChildForm);
    } else if (ctrl) {
        switch (Key) {
        case 35: if (owned) step(3, [q] { q->Last(); }, TKvxDS::kdsLast); break;
        case 36: if (owned) step(0, [q] { q->First(); }, TKvxDS::kdsFirst); break;
        case 68: case 100: PostMessage(HostHandle(), WM_KVX_HOST_CTRL_DE, 1, 0); break;
        case 69: case 101: PostMessage(HostHandle(), WM_KVX_HOST_CTRL_DE, 0, 0); break;
        case 70: case 102: if (!spreadsheet) FindRequest(false); break;
        default: break;
        }
    } else if (none) {
        const bool gridControl = activeClass == QLatin1String("TKovaraGrid")
            || activeClass == QLatin1String("TcxGridSite") || activeClass == QLatin1String("TKvxCompGrid");
        switch (Key) {
        case 33:
            if (owned && active && !gridControl && FButtonSet[1]->isEnabled() && q)
                q->Prior();
            if (owned && ChildForm)
                ChildForm->KvxDSMes(TKvxDS::kdsPrior, true);
            break;
        case 34:
            if (owned && active && !gridControl && FButtonSet[2]->isEnabled() && q)
                q->Next();
            if (owned && ChildForm)
                ChildForm->KvxDSMes(TKvxDS::kdsNext, true);
            break;
        case 116: if (owned) step(6, [q] { q->Post(); }, TKvxDS::kdsPost); break;
        case 117: if (owned) step(7, [q] { q->Cancel(); }, TKvxDS::kdsCancel); break;
        case 118:
            if (VoucherLocked(ScreenActiveForm()))
                break;
            if (owned)
                step(5, [q] { q->Delete(); }, TKvxDS::kdsDelete);
            break;
        case 119: if (owned) step(4, [q] { q->Insert(); }, TKvxDS::kdsInsert); break;
        default: break;
        }
    }
}

} // namespace kvx
