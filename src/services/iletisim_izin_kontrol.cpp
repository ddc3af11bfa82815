#include "services/iletisim_izin_kontrol.h"

#include "core/sql_dialect.h"
#include "database/xquery.h"

namespace kvx {

TIletisimIzinKontrol::TIletisimIzinKontrol(TKontrolTipi pKontrolTipi, const QString& pAdressStr,
                                           const QString& pCCAdressStr, bool pIzinKaydiZorunlu)
    : FKontrolTipi(pKontrolTipi), FIzinKaydiZorunlu(pIzinKaydiZorunlu), FNewAdressStr(pAdressStr),
      FNewCCAdressStr(pCCAdressStr)
{
}

QString TIletisimIzinKontrol::TypeLetter(TKontrolTipi Tipi)
{
    return Tipi == TKontrolTipi::tipEposta ? QStringLiteral("E") : QStringLiteral("T");
}

QString TIletisimIzinKontrol::LoadSQL(TKontrolTipi Tipi)
{
    return QStringLiteral("SELECT\tEMAIL_TELNO, IZIN_DURUMU, BASLANGIC_TARIHI, BITIS_TARIHI\t\r\n"
                          "FROM\tILETISIMGONDERIKONTROL\t\r\n"
                          "WHERE\tIZIN_TIPI = ") +
           SQLQuotedStr(TypeLetter(Tipi));
}

void TIletisimIzinKontrol::Load()
{
    const double today = TDateTime::Today().Value();
    TXQuery q;
    if (!q.RecSQL(LoadSQL(FKontrolTipi)))
        return;
    for (; !q.Eof(); q.Next()) {
        const QString addresses = q.FieldByName(QStringLiteral("EMAIL_TELNO"))->AsString();
        const bool prohibited = q.FieldByName(QStringLiteral("IZIN_DURUMU"))->AsString() == u"Y";
        const bool given = q.FieldByName(QStringLiteral("IZIN_DURUMU"))->AsString() == u"V";
        const double from = q.FieldByName(QStringLiteral("BASLANGIC_TARIHI"))->AsDateTime().Value();
        const double to = q.FieldByName(QStringLiteral("BITIS_TARIHI"))->AsDateTime().Value();
        const bool valid = from <= today && today <= to;
        for (const QString& part : addresses.split(u';')) {
            const QString key = UpperCaseForDB(part.trimmed());
            if (key.isEmpty())
                continue;
            if (valid) {
                auto it = FKontrolDict.find(key);
                if (it == FKontrolDict.end())
                    FKontrolDict.insert(key, prohibited ? 0 : 1);
                else if (prohibited)
                    *it = 0;
            } else if (given) {
                FExpireDateDict.insert(key);
            }
        }
    }
}

void TIletisimIzinKontrol::Classify(const QString& Text, QStringList& Permitted, QStringList& Inhibited) const
{
    for (const QString& part : Text.split(u';')) {
        const QString address = part.trimmed();
        if (address.isEmpty())
            continue;
        const QString key = UpperCaseForDB(address);
        const auto it = FKontrolDict.constFind(key);
        const bool permitted = it != FKontrolDict.constEnd() ? *it == 1
                                                             : !FIzinKaydiZorunlu && !FExpireDateDict.contains(key);
        (permitted ? Permitted : Inhibited) << address;
    }
}

void TIletisimIzinKontrol::GetKontrolSonuc()
{
    Load();
    Classify(FNewAdressStr, FPermittedAdressList, FInhibitedAdressList);
    Classify(FNewCCAdressStr, FPermittedCCAdressList, FInhibitedCCAdressList);
    FNewAdressStr = FPermittedAdressList.join(u';');
    FNewCCAdressStr = FPermittedCCAdressList.join(u';');
    FGlobalInhibitedAdressList = FInhibitedAdressList + FInhibitedCCAdressList;
    FGlobalPermittedAdressList = FPermittedAdressList + FPermittedCCAdressList;
}

} // namespace kvx
