#include "reporting/drafts/modul_serbest_raporlari.h"

#include "core/basis_class.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/codepage_1254.h"

#include <QStringList>

namespace kvx::reporting {

QString ModulSerbestRaporlariStatement(std::int32_t TargetModul)
{
    const TBasisClass* s = CurrentBasisClass();
    const bool admin = !s || s->AdminMi();
    QStringList l;
    l << QStringLiteral("SELECT DISTINCT RT.INCKEYNO, RFD.SIRANO, RT.MODUL_NO, RT.PROGRAM_NO, RFD.ACIKLAMA, "
                        "RT.RAPORUNA_EKLENEN_MODULNO, RT.RAPORUNA_EKLENEN_PROGNO FROM RAPORTASLAK RT ")
             + NoLockHint()
      << QStringLiteral(" INNER JOIN ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("RAPFORDATA"))
             + QStringLiteral(" RFD ") + NoLockHint() + QStringLiteral(" ON RT.RAPFORDATA_SIRANO=RFD.SIRANO ");
    if (!admin)
        l << QStringLiteral(" LEFT JOIN RAPORTASLAKYETKILILER RTY ON RTY.RAPORTASLAKBILGI_ID=RT.INCKEYNO ");
    l << QStringLiteral("WHERE RT.MODUL_RAPORUNA_EKLE=") + SQLQuotedStr(QStringLiteral("E"));
    if (TargetModul >= 0)
        l << QStringLiteral(" AND ") + GetIsNullFunctionName() + QStringLiteral("(RT.RAPORUNA_EKLENEN_MODULNO,-1)")
                 + QStringLiteral("=") + QString::number(TargetModul);
    if (!admin) {
        const QString u = QString::number(s->Kovara_User()), g = QString::number(s->Kovara_UserGrp());
        l << QStringLiteral("AND (RT.KULNO=") + u + QStringLiteral(" OR (RT.YETKI_TIPI=1) OR (RT.YETKI_TIPI=3 AND RTY.YETKILI=")
                 + u + QStringLiteral(") OR (RT.YETKI_TIPI=2 AND RTY.YETKILI=") + g + QStringLiteral("))");
    }
    l << QStringLiteral("ORDER BY RT.RAPORUNA_EKLENEN_MODULNO");
    return l.join(QStringLiteral("\r\n"));
}

std::unique_ptr<TModulSerbestRaporlari> LoadModulSerbestRaporlari(std::int32_t TargetModul)
{
    auto answer = std::make_unique<TModulSerbestRaporlari>();
    TXQuery q(nullptr);
    q.RecSQL(ModulSerbestRaporlariStatement(TargetModul));
    for (; !q.Eof(); q.Next()) {
        auto I = [&](const char* f) { return q.FieldByName(QString::fromLatin1(f))->AsInteger(); };
        auto r = std::make_unique<TModulSerbestRaporu>();
        r->TaslakId = I("INCKEYNO");
        r->RapForDataSiraNo = I("SIRANO");
        r->ModulNo = I("MODUL_NO");
        r->ProgNo = I("PROGRAM_NO");
        r->Aciklama = ToCp1254(q.FieldByName(QStringLiteral("ACIKLAMA"))->AsString().left(50));
        r->RaporunaEklenenModulNo = I("RAPORUNA_EKLENEN_MODULNO");
        r->RaporunaEklenenProgNo = I("RAPORUNA_EKLENEN_PROGNO");
        (*answer)[r->RaporunaEklenenModulNo].push_back(std::move(r));
    }
    return answer;
}

void FreeModulSerbestRaporlari(std::unique_ptr<TModulSerbestRaporlari>& Raporlar) { Raporlar.reset(); }

} // namespace kvx::reporting
