/*
 * Decides whether documents of a given date may still change, from the company's settings and the
 * deliveries recorded in TBLEDEFTER. IsDateOpenInEDefter first asks the cheap questions, the
 * product line and the cached TBFormMasPrm, and queries the deliveries only when the control is
 * on. The settings object is made through GetBFormMasPrm and shared by the process until
 * FinalizeBFormMasPrm drops it, so a change in BFORMMAS is seen only after that.
 */
#include "services/edefter_lock.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/main_business_area_session.h"
#include "database/xquery.h"
#include "services/process_wide.h"

namespace kvx {

namespace {

TProcessWide<TBFormMasPrm>& Settings()
{
    static TProcessWide<TBFormMasPrm> settings;
    return settings;
}

bool IsMainLine()
{
    return RequireSession(QStringLiteral("e-ledger period lock")).KovaraPrg() == TKovaraProgram::kpSarnit;
}

} // namespace

TBFormMasPrm::TBFormMasPrm(bool pRefresh)
{
    Q_UNUSED(pRefresh); // the settings are read afresh whenever an object is made
    if (!IsMainLine())
        return;
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT EDEFTERBELGEKONTROL, MKHDONEMBAS, MKHDONEMBIT FROM BFORMMAS"));
    q.Open();
    q.First();
    // Without a row the control stays off and the dates keep their initial values, but the map
    // below is still filled.
    if (q.Found() && !q.Eof()) {
        const QString control = q.FieldByName(QStringLiteral("EDEFTERBELGEKONTROL"))->AsString();
        EDefterBelgelerKontrolEdilsin = control.startsWith(QLatin1Char('E'));
        BasTarih = q.FieldByName(QStringLiteral("MKHDONEMBAS"))->AsDateTime();
        BitTarih = q.FieldByName(QStringLiteral("MKHDONEMBIT"))->AsDateTime();
    }
    q.Close();
    // The map must exist before the next call, which does nothing without one.
    FDictModProgs = std::make_unique<std::map<QString, bool>>();
    PrepareEDefterKontrolModProgs();
}

TBFormMasPrm::~TBFormMasPrm() = default;

// Expects the map to exist. Only the pair (-1, -1) is ignored; adding a pair twice changes
// nothing, so the fixed pairs can be prepared again.
void TBFormMasPrm::AddModProg(std::int16_t Module, std::int16_t Program)
{
    if (Module == -1 && Program == -1)
        return;
    (*FDictModProgs)[QString::number(Module) + QStringLiteral("|&|") + QString::number(Program)] = true;
}

void TBFormMasPrm::PrepareEDefterKontrolModProgs()
{
    if (!FDictModProgs)
        return;
    AddModProg(12, 4);
    AddModProg(11, 2);
}

// The key must be built exactly as in AddModProg: module 12 and program 4 give "12|&|4", so
// swapped arguments do not match.
bool TBFormMasPrm::CheckModProg(std::int16_t Module, std::int16_t Program) const
{
    return FDictModProgs
           && FDictModProgs->count(QString::number(Module) + QStringLiteral("|&|") + QString::number(Program)) != 0;
}

TBFormMasPrm& GetBFormMasPrm()
{
    return Settings().Get([] { return std::make_unique<TBFormMasPrm>(false); });
}

// References obtained earlier from GetBFormMasPrm must not be used after this.
void FinalizeBFormMasPrm() { Settings().Reset(); }

bool IsDateOpenInEDefter(TDateTime ADate)
{
    if (!IsMainLine())
        return true;
    if (!GetBFormMasPrm().EDefterBelgelerKontrolEdilsin)
        return true;
    TBasisClass& session = RequireSession(QStringLiteral("e-ledger period lock"));
    TG_VClass* area = CurrentGVClass();
    if (!area)
        throw Exception(QStringLiteral("The e-ledger period lock needs the business area of the session."));
    // SUBELERDAHIL is selected only with branch accounting, so Field(1) may be read only on that
    // path. An empty value is read as 1 and so covers every branch.
    const bool branchAccounting = area->SubeliMuhasebe();
    QString select = QStringLiteral("SELECT SUBE_KODU");
    if (branchAccounting)
        select += QStringLiteral(",") + GetIsNullFunctionName() + QStringLiteral("(SUBELERDAHIL, 1)");
    const QString company = CurrentDialect().CompanyOwnerName(session.DataBaseName(), session.DB_UserName());
    TXQuery q;
    q.SetSQL({select, QStringLiteral("FROM ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TBLEDEFTER")),
              QStringLiteral("WHERE ((") + QString::number(YearOfDate(ADate)) + QStringLiteral("<= YIL_KODU ) AND (")
                  + QString::number(MonthOfDate(ADate)) + QStringLiteral(" <= AY_KODU))"),
              QStringLiteral("AND ISLETME_KODU = ") + QString::number(area->Isletme_Kodu()),
              QStringLiteral("AND SIRKET = ") + SQLQuotedStr(company)});
    q.Open();
    // Without branch accounting a single matching row closes the date, whatever its branch.
    if (!branchAccounting)
        return !q.Found();
    // The rows come in no particular order, so every one is asked: a
    // delivery of the session's branch, or one for all branches, closes it.
    if (!q.Found())
        return true;
    // For a session in branch 2, a row with branch 1 and SUBELERDAHIL 0 is passed over, while
    // branch 2, or branch 1 with SUBELERDAHIL 1, closes the date.
    for (; !q.Eof(); q.Next())
        if (q.Field(0)->AsInteger() == area->Kovara_Sube() || q.Field(1)->AsInteger() != 0)
            return false;
    return true;
}

} // namespace kvx
