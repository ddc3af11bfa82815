// The base data module's menus: the shared main menu, the VELQOR screens,
// the module's user reports, and the captions from the texts.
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

} // namespace kvx
