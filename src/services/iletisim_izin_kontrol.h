#pragma once
// The communication consent check (personal-data protection): which of a
// mail's addresses (or phone numbers) may be contacted, from the consent rows
// of ILETISIMGONDERIKONTROL.
//
// Per address, the rows valid today decide: a valid prohibition ("Y") always
// wins over a valid consent ("V"). An address with only expired consents is
// withheld; an address without any row passes unless consent records are
// mandatory. Addresses are compared upper-cased on SQL Server and exactly on
// Oracle.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kvx {

enum class TKontrolTipi { tipEposta, tipSMS };

class TIletisimIzinKontrol {
public:
    TIletisimIzinKontrol(TKontrolTipi pKontrolTipi, const QString& pAdressStr, const QString& pCCAdressStr,
                         bool pIzinKaydiZorunlu);

    // Runs the check; database errors reach the caller.
    void GetKontrolSonuc();

    const QString& NewAdressStr() const { return FNewAdressStr; }
    const QString& NewCCAdressStr() const { return FNewCCAdressStr; }
    const QStringList& PermittedAdressList() const { return FPermittedAdressList; }
    const QStringList& InhibitedAdressList() const { return FInhibitedAdressList; }
    const QStringList& PermittedCCAdressList() const { return FPermittedCCAdressList; }
    const QStringList& InhibitedCCAdressList() const { return FInhibitedCCAdressList; }
    const QStringList& GlobalInhibitedAdressList() const { return FGlobalInhibitedAdressList; }
    const QStringList& GlobalPermittedAdressList() const { return FGlobalPermittedAdressList; }

    static QString TypeLetter(TKontrolTipi Tipi);
    // The statement that loads the consent rows of the type.
    static QString LoadSQL(TKontrolTipi Tipi);

private:
    void Load();
    void Classify(const QString& Text, QStringList& Permitted, QStringList& Inhibited) const;

    TKontrolTipi FKontrolTipi;
    bool FIzinKaydiZorunlu;
    QHash<QString, int> FKontrolDict;
    QSet<QString> FExpireDateDict;
    QString FNewAdressStr;
    QString FNewCCAdressStr;
    QStringList FPermittedAdressList, FInhibitedAdressList, FPermittedCCAdressList, FInhibitedCCAdressList;
    QStringList FGlobalInhibitedAdressList, FGlobalPermittedAdressList;
};

} // namespace kvx
