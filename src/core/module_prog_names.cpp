#include "core/module_prog_names.h"

#include "core/basis_class.h"
#include "core/routine_helpers.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/session_aux_records.h"
#include "core/session_rows_query.h"
#include "core/thread_contexts.h"
#include "platform/exception.h"

namespace kvx {

namespace {

TBasisClass& ProgramNameSession() { return RequireSession(QStringLiteral("A module or program name")); }

// Reads the first row of the engine's statement; nothing for a line without
// one.
TSessionRows FirstRow(const QString& SQL, const QStringList& Params)
{
    if (SQL.isEmpty())
        return {};
    return OpenSessionRows(SQL, Params, true);
}

} // namespace

QString ModulQueryText(TKovaraProgram Line)
{
    switch (Line) {
    case TKovaraProgram::kpSarnit: return QStringLiteral("SELECT * FROM MODUL WHERE  MODUL_NO = #0");
    case TKovaraProgram::kpHovanta: return QStringLiteral("SELECT * FROM HMODUL WHERE MODUL_NO = #0");
    case TKovaraProgram::kpJelvora: return QStringLiteral("SELECT * FROM JMODUL WHERE MODUL_NO = #0");
    case TKovaraProgram::kpUlvadra: return QStringLiteral("SELECT * FROM UMODUL WHERE MODUL_NO = #0");
    case TKovaraProgram::kpVELQOR: return QStringLiteral("SELECT * FROM VELQORMODUL WHERE MODUL_NO = #0");
    default: return QString();
    }
}

QString ProgramQueryText(TKovaraProgram Line, std::int32_t VELQORPaketNo)
{
    const QString rest = QStringLiteral("PROGRAM WHERE MODUL_NO=#0 AND PROGRAM_NO = #1");
    switch (Line) {
    case TKovaraProgram::kpSarnit:
        return QStringLiteral("SELECT * FROM PROGRAM WHERE (MODUL_NO<100 OR MODUL_NO=1000  OR MODUL_NO=")
             + QString::number(VELQORPaketNo) + QStringLiteral(") AND MODUL_NO=#0 AND PROGRAM_NO = #1");
    case TKovaraProgram::kpHovanta: return QStringLiteral("SELECT * FROM H") + rest;
    case TKovaraProgram::kpJelvora: return QStringLiteral("SELECT * FROM J") + rest;
    case TKovaraProgram::kpUlvadra: return QStringLiteral("SELECT * FROM U") + rest;
    case TKovaraProgram::kpVELQOR: return QStringLiteral("SELECT * FROM VELQOR") + rest;
    default: return QString();
    }
}

QString ProgramRecordKey(std::int32_t Module, std::int32_t Program)
{
    return QString::number(Module).rightJustified(3, QLatin1Char('0')) + QString::number(Program).rightJustified(5, QLatin1Char('0'));
}

// ---- Engines ------------------------------------------------------------------------------

TModulEngine::TModulEngine() : FModulTree(sizeof(TModulMas)), FSQL(ModulQueryText(ProgramNameSession().KovaraPrg())) {}

bool TModulEngine::FindIt(std::int32_t K)
{
    FModulMas = nullptr;
    const QString key = QString::number(K);
    if (FModulTree.FindRecord(key)) {
        FModulMas = static_cast<const TModulMas*>(FModulTree.CurrentRecord());
        return true;
    }
    const TSessionRows rows = FirstRow(FSQL, {key});
    if (rows.IsEmpty())
        return false;
    TModulMas rec{};
    rec.ModulNo = rows.Value(0, QStringLiteral("MODUL_NO")).toInt();
    rec.ModulAd = rows.Value(0, QStringLiteral("MODUL_AD")).toInt();
    // The miss above left the tree at the place where the key goes.
    FModulTree.AddRecord(key, &rec);
    FModulMas = static_cast<const TModulMas*>(FModulTree.Records(FModulTree.Count() - 1));
    return true;
}

TProgramEngine::TProgramEngine()
    : FProgramTree(sizeof(TProgramMas)),
      FSQL(ProgramQueryText(ProgramNameSession().KovaraPrg(), ProgramNameSession().GetVELQORPaketNo()))
{
}

bool TProgramEngine::FindIt(std::int32_t K1, std::int32_t K2)
{
    FProgramMas = nullptr;
    const QString key = ProgramRecordKey(K1, K2);
    if (FProgramTree.FindRecord(key)) {
        FProgramMas = static_cast<const TProgramMas*>(FProgramTree.CurrentRecord());
        return true;
    }
    const TSessionRows rows = FirstRow(FSQL, {QString::number(K1), QString::number(K2)});
    if (rows.IsEmpty())
        return false;
    TProgramMas rec{};
    rec.ProgramNo = rows.Value(0, QStringLiteral("PROGRAM_NO")).toInt();
    rec.Modul.ModulNo = rows.Value(0, QStringLiteral("MODUL_NO")).toInt();
    rec.ProgramSt.Set(ProgramName(rec.Modul.ModulNo, rec.ProgramNo, rows.Value(0, QStringLiteral("PROGRAM_AD")).toInt()));
    FProgramTree.FindRecord(key);   // the name lookup may not have moved the tree, but be sure of the place
    FProgramTree.AddRecord(key, &rec);
    FProgramMas = static_cast<const TProgramMas*>(FProgramTree.Records(FProgramTree.Count() - 1));
    return true;
}

QString TProgramEngine::ProgramName(std::int32_t ModulNo, std::int32_t ProgramNo, std::int32_t ProgramAd) const
{
    TBasisClass& s = ProgramNameSession();
    if (ModulNo == s.GetVELQORPaketNo()) {
        const TVELQORPrgObj* list = s.VELQORProgramObj();
        if (!s.VELQORVarMi() || !list)
            return QString();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->ProgNo == ProgramNo)
                return list->Items(i)->Baslik.ToString();
        return QString();
    }
    if (s.OnProgName()) {
        QString name;
        bool handled = false;
        s.OnProgName()(ProgramAd, name, handled);
        if (handled)
            return name.left(255);
    }
    return GetMessageText(ProgramAd, TModulProgManager::GetKulMdlNo());
}

// ---- Manager --------------------------------------------------------------------------------

TModulProgManager::TModulProgManager() = default;

TModulProgManager& TModulProgManager::Instance()
{
    static TModulProgManager manager;
    return manager;
}

std::int32_t TModulProgManager::ModulFindIt(std::int32_t K)
{
    QMutexLocker guard(&FLock);
    if (!EngModul)
        EngModul = std::make_unique<TModulEngine>();
    if (!EngModul->FindIt(K))
        return -1;
    FLastModul = *EngModul->CurrentModul();
    return FLastModul.ModulAd;
}

QString TModulProgManager::ProgFindIt(std::int32_t K1, std::int32_t K2)
{
    QMutexLocker guard(&FLock);
    if (!EngProgram)
        EngProgram = std::make_unique<TProgramEngine>();
    if (!EngProgram->FindIt(K1, K2))
        return QString();
    FLastProgram = *EngProgram->CurrentProgram();
    return FLastProgram.ProgramSt.ToString();
}

std::int16_t TModulProgManager::GetKulMdlNo()
{
    switch (ProgramNameSession().KovaraPrg()) {
    case TKovaraProgram::kpHovanta: return ModulNumber(TKovaraModul::kHovantaKul);
    case TKovaraProgram::kpJelvora: return ModulNumber(TKovaraModul::kJelvoraKul);
    default: return ModulNumber(TKovaraModul::kmKullanici);
    }
}

QString TModulProgManager::GetModulNameStr(std::int32_t Modul)
{
    return GetMessageText(Instance().ModulFindIt(Modul), GetKulMdlNo());
}

QString TModulProgManager::GetModulPrgramNameStr(std::int32_t Modul, std::int32_t Prog)
{
    return GetMessageText(537, 255) + QStringLiteral(": ") + GetModulNameStr(Modul) + QStringLiteral(" (")
         + QString::number(Modul) + QStringLiteral(")\r\n") + GetMessageText(557, 255) + QStringLiteral(": ")
         + Instance().ProgFindIt(Modul, Prog) + QStringLiteral(" (") + QString::number(Prog) + QStringLiteral(")");
}

void TModulProgManager::ResetForTestsOnly()
{
    QMutexLocker guard(&FLock);
    EngModul.reset();
    EngProgram.reset();
    FLastModul = {};
    FLastProgram = {};
}

} // namespace kvx
