#include "database/velqor_objects.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "core/text_scrambler.h"
#include "database/xquery.h"

#include <cstring>

namespace kvx {

QString ReadVELQORConnection(TXQuery& Q, TVELQORPrgObj& Programs, TBasisClass& Session, const QString& WhereValue)
{
    Programs.VELQORSirketAdi.Set(Q.FieldByName(QStringLiteral("VELQORSIRKETADI"))->AsString());
    Programs.OrtakBaglanti = Q.FieldByName(QStringLiteral("ORTAKBAG"))->AsInteger() == 1;
    if (Programs.OrtakBaglanti) {
        QString user = Q.FieldByName(QStringLiteral("VELQORKULADI"))->AsString();
        ScrambleTextWithDefaults(user, false, false);
        Programs.OrtakKulAdi.Set(user);
    } else {
        Programs.OrtakKulAdi.Set(Session.Kovara_User_Name());
        Q.RecSQL(QStringLiteral("SELECT SIFRE VELQORKULSIFRE FROM TBLKULLANP WHERE ") + Session.TblWhrFN()
                 + QStringLiteral(" = ") + WhereValue + QStringLiteral(" AND KULLANICI_NO = ")
                 + QString::number(Session.Kovara_User()));
    }
    return Q.Found() ? Q.FieldByName(QStringLiteral("VELQORKULSIFRE"))->AsString() : QString();
}

void ReadVELQORObjects(TXQuery& Q, TVELQORPrgObj& Programs, std::int32_t PaketNo, bool WithSpare)
{
    Q.RecSQL(QStringLiteral("SELECT * FROM ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("VELQORNESNELERI"))
             + QStringLiteral(" ") + QStringLiteral("WHERE PAKETNO = ") + QString::number(PaketNo)
             + QStringLiteral(" AND ") + QStringLiteral("VELQORSIRKET = ")
             + SQLQuotedStr(Programs.VELQORSirketAdi.ToString()) + QStringLiteral(" ") + QStringLiteral("ORDER BY PROGNO"));
    while (Q.Found() && !Q.Eof()) {
        TVELQORProgramlari rec;
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        rec.ProgNo = Q.FieldByName(QStringLiteral("PROGNO"))->AsInteger();
        rec.NesneTipi = Q.FieldByName(QStringLiteral("NESNETIPI"))->AsString().toUpper() == QStringLiteral("E")
                            ? TVELQORNesneTipi::nntEkran
                            : TVELQORNesneTipi::nntRehber;
        rec.NesneKod.Set(Q.FieldByName(QStringLiteral("NESNEKOD"))->AsString());
        rec.Baslik.Set(Q.FieldByName(QStringLiteral("BASLIK"))->AsString());
        rec.GrupAdi.Set(Q.FieldByName(QStringLiteral("GRUPADI"))->AsString());
        rec.ModulNo = Q.FieldByName(QStringLiteral("KULLANILACAKMODNO"))->AsInteger();
        if (WithSpare)
            rec.I_YEDEK1 = Q.FieldByName(QStringLiteral("I_YEDEK1"))->AsInteger();
        Programs.Add(rec);
        Q.Next();
    }
}

bool BusinessAreaVELQORCheck(TBasisClass& Session, bool ObjCheck)
{
    if (!(Session.TBasisClass::CheckVELQOR(false) && Session.VELQORVarMi()))
        return false;
    if (!ObjCheck)
        return true;
    const TVELQORPrgObj* programs = Session.VELQORProgramObj();
    return programs && programs->Count() > 0;
}

} // namespace kvx
