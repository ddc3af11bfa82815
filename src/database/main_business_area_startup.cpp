#include "database/main_business_area_startup.h"

#include "core/session_setup.h"
#include "database/routine_data_access.h"
#include "database/xquery.h"
#include "platform/registry.h"

#include <memory>

namespace kvx {

namespace {

std::unique_ptr<TG_VClass>& ProgramSession()
{
    static std::unique_ptr<TG_VClass> session;
    return session;
}

} // namespace

QString StartupCompanyName() { return QStringLiteral("Kovara (From Patch)"); }

QString DefaultServerName()
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0"))) {
        const QString name = reg.ReadString(QStringLiteral("VarsayilanSunucuAdi")).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("localhost");
}

const QStringList& StartupTableNames()
{
    static const QStringList names{
        QStringLiteral("DOVIZ"),      QStringLiteral("KUR"),       QStringLiteral("MODUL"),
        QStringLiteral("PROGRAM"),    QStringLiteral("SIRKETLER30"), QStringLiteral("TABLO"),
        QStringLiteral("KVXTBLS"),    QStringLiteral("KVXFLDS"),   QStringLiteral("KVXYAPI"),
        QStringLiteral("JMODUL"),     QStringLiteral("JPROGRAM"),  QStringLiteral("HMODUL"),
        QStringLiteral("HPROGRAM"),   QStringLiteral("OZELREHBER"), QStringLiteral("TAKVIMMAS"),
        QStringLiteral("TAKVIMTRA"),  QStringLiteral("ULKESABIT"), QStringLiteral("SEHIRSABIT")};
    return names;
}

TG_VClass& InitializeMainBusinessArea()
{
    std::unique_ptr<TG_VClass>& owned = ProgramSession();
    if (owned)
        return *owned;
    InstallSessionSetup();
    InstallQueryRunner();
    InstallSessionRowsQuery();
    owned = TBasisClass::Create<TG_VClass>(TKovaraProgram::kpSarnit);
    TG_VClass& s = *owned;
    SetCurrentGVClass(&s);
    s.SetKovara_User(1);
    s.SetKovara_User_Name(QStringLiteral("KOVARA"));
    s.SetPrivateProg(true);
    s.SetKovara_Program(1);
    s.SetKovara_Modul(1);
    if (TBasisClass* current = CurrentBasisClass())
        current->SetFocusColor(255);
    s.SetLog_Tutulacak(QLatin1Char('H'));
    s.SetKovara_Dil(0);
    s.SetSirk_Adi(StartupCompanyName());
    s.SetEnt_Kayit_Tar(TDateTime::Today());
    s.SetServerName(DefaultServerName());
    s.SetMh_Hes_Ent(QLatin1Char('E'));
    s.SetKovara_Sube(0);
    s.SetIsletme_Kodu(0);
    s.SetMerkezMi(true);
    s.SetKovara_UserGrp(-1);
    s.SetIleriGuvenlikSistemi(QLatin1Char('0'));
    s.SetApplicationHandle(QStringLiteral("0101010101"));
    s.KovaraTableNames() << StartupTableNames();
    return s;
}

void FinalizeMainBusinessArea()
{
    ProgramSession().reset();
    SetCurrentGVClass(nullptr);
    UninstallSessionSetup();
}

TG_VClass* MainBusinessAreaSession() { return ProgramSession().get(); }

} // namespace kvx
