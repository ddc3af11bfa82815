#include "database/query_cache.h"

#include "core/basis_class.h"
#include "core/debug_log.h"
#include "core/kovara_warning.h"
#include "core/thread_contexts.h"
#include "database/connection_pool.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"

#include <QLoggingCategory>
#include <QRecursiveMutex>

#include <array>

namespace kvx {

namespace {

Q_LOGGING_CATEGORY(lcQueryCache, "kovara.querycache")

struct TPrmInfo {
    const char* Name;
    const char* Table;
};

constexpr std::array<TPrmInfo, KvxModulPrmCount> PrmInfos = {{
    {"PRM_BANKA_GENEL", "BNKPARAMGENEL"}, {"PRM_BANKA_SUBE", "BNKPARAMSUBE"}, {"PRM_BANKA_SWIFT", "SWIFTPARAM"},
    {"PRM_BORCCEKI", "BCEKPAR"}, {"PRM_BORCSENEDI", "BSENPAR"}, {"PRM_CARI", "CARIPARAM"}, {"PRM_CRM", "CRMPARAM"},
    {"PRM_DAGITIM", ""}, {"PRM_DEKONT_DEKO", "DEKOPRM"}, {"PRM_DEKONT_DEK", ""}, {"PRM_DINDEPO", "DEPPARAM"},
    {"PRM_DISTICARET_IHR", "DISTICPARAM"}, {"PRM_DISTICARET_ITH", "DISTICPARAM"}, {"PRM_AFATURA", "AFATUPRM"},
    {"PRM_SFATURA", "SFATUPRM"}, {"PRM_GENEL_RAP", ""}, {"PRM_GENELPAKETDBPPARAM", ""}, {"PRM_GENEL", "PARAM"},
    {"PRM_KALKONT", "KKPARAM"}, {"PRM_KANTAR", "KANTPRM"}, {"PRM_KULLANIC", "KULPARAM"}, {"PRM_MAKBKM", "BKMPRM"},
    {"PRM_MALIYETMUH", "MALIPRM"}, {"PRM_MRP", "MRP2PARAM"}, {"PRM_MUHASEBE_KDVBEYAN", ""},
    {"PRM_MUHASEBE", "MUHAPRM"}, {"PRM_MUHASEBE_MUHTASAR", ""}, {"PRM_MUHASEBE_MUHTASAR_TABLO3", ""},
    {"PRM_MUSTAHSIL", "MUSTPRM"}, {"PRM_MCEK", "MCEKPAR"}, {"PRM_MSEN", "MSENPAR"}, {"PRM_MSENTAK", "MSENTAKPRM"},
    {"PRM_POS", ""}, {"PRM_POS_TERAZI", ""}, {"PRM_STOK_BARKOD", ""}, {"PRM_STOK_REP", ""}, {"PRM_STOK_SAYIM", ""},
    {"PRM_STOK_SERI", ""}, {"PRM_STOK", "STOKPARAM"}, {"PRM_ATALEP", "TEKLIFPRM"}, {"PRM_STALEP", "TEKLIFPRM"},
    {"PRM_ATEKLIF", "TEKLIFPRM"}, {"PRM_STEKLIF", "TEKLIFPRM"}, {"PRM_URETIM", "URMPAR"},
    {"PRM_EARSIV", "EARSIVPRM"}, {"PRM_EFAT", "EFATPRM"}, {"PRM_EMUSTAHSIL", "EMUSTAHSILPRM"},
    {"PRM_LOG", "LOGPARAM"}, {"PRM_UAK", "UAKPARAM"}, {"PRM_SERI", "SERIPARAM"}, {"PRM_BARKOD", "BARKODPRM"},
    {"PRM_SILINENBELGELER", "SILINENKAYITLARPARAM"}, {"PRM_KVKK", "KVKKPARAM"}, {"PRM_MASRAF", "MASRAFPARAM"},
    {"PRM_PAZARYERI", "PAZARYERIPARAM"},
}};

const QString InvoiceExtraFieldsA = QStringLiteral(
    "OlcuBirimiTablodan;OlcuBirimKodu;FiyatbirimiSor;bakiyekadargetir;tutarondalik;OzelhesapKontrol;"
    "IrsaliyeParcalama;IrsKn;Konsinye;TecTerotvKodu;BorcluotvKodu;KdvBorcKodu;KdvAlacakKodu;Ihrexportmik;"
    "sipmaliyet;irsmaliyet;datmaliyet;kosuldegismesin;CARIYE_ISK_YAZILSIN;Otv_ayrilsin;KOSGRUPUYGULAMAYERI;"
    "GRPKOSMALFBAG;GRPKOSISKPOLITIKA;DAT_TESAYRI;KAPALIFATURACARI;HIZLITAHSILAT;FAT_ALT_LIMIT;TECTERKULLAN;"
    "OKCBILGI;IHREXPORTREF;IHR_OTV_HESAPLA;IHR_OTV_HESAP_KOD2;FIYATOLCUBR");
const QString OfferExtraFieldsB = QStringLiteral(
    "OlcuBirimiTablodan;OlcuBirimKodu;FiyatbirimiSor;bakiyekadargetir;tutarondalik;OzelhesapKontrol;"
    "IrsaliyeParcalama;IrsKn;Konsinye;TecTerotvKodu;BorcluotvKodu;KdvBorcKodu;KdvAlacakKodu;Ihrexportmik;"
    "sipmaliyet;irsmaliyet;datmaliyet;kosuldegismesin;CARIYE_ISK_YAZILSIN;OTV_AYRILSIN;KOSGRUPUYGULAMAYERI;"
    "GRPKOSMALFBAG;GRPKOSISKPOLITIKA;DAT_TESAYRI;KAPALIFATURACARI;HIZLITAHSILAT;FAT_ALT_LIMIT;OTV_SIFIR_KOD2;"
    "OTV_SIFIRLAMA;TECTERKULLAN;OKCBILGI;IHREXPORTREF;IHR_OTV_HESAPLA;IHR_OTV_HESAP_KOD2;FIYATOLCUBR");

// Guards both maps of the cache and its loads. Recursive, because freeing a
// cached query under the lock comes back through the removal hook.
QRecursiveMutex& CacheLock()
{
    static QRecursiveMutex lock;
    return lock;
}

// The unit-level reference of the factory, and the cache the removal hook
// reaches (null while there is none or while it is being destroyed).
IKovaraCacheQueryManagerPtr& TheCache()
{
    static IKovaraCacheQueryManagerPtr cache;
    return cache;
}
TKovaraCacheQueryManager*& HookTarget()
{
    static TKovaraCacheQueryManager* target = nullptr;
    return target;
}

// Frees a query the cache owned without calling back into the cache.
void FreeSilently(std::unique_ptr<TXQuery> Query)
{
    if (Query)
        Query->SetCacheQueryName(QString());
}

std::unique_ptr<TXQuery> TakeOut(std::map<QString, std::unique_ptr<TXQuery>>& Map, const QString& Key)
{
    auto it = Map.find(Key);
    if (it == Map.end())
        return nullptr;
    std::unique_ptr<TXQuery> q = std::move(it->second);
    Map.erase(it);
    return q;
}

QString Lines(std::initializer_list<QString> lines)
{
    QStringList l;
    for (const QString& s : lines)
        l << s;
    return l.join(QStringLiteral("\r\n"));
}

} // namespace

QString KvxModulPrmName(TKvxModulPrm Value)
{
    return QLatin1String(PrmInfos[static_cast<std::size_t>(Value)].Name);
}

QString KvxModulPrmTable(TKvxModulPrm Value)
{
    return QLatin1String(PrmInfos[static_cast<std::size_t>(Value)].Table);
}

std::optional<TKvxModulPrm> ParamFromKey(const QString& Key)
{
    for (std::size_t i = 0; i < PrmInfos.size(); ++i)
        if (Key == QLatin1String(PrmInfos[i].Name))
            return static_cast<TKvxModulPrm>(i);
    return std::nullopt;
}

// ---- The cache ----------------------------------------------------------------------------

TKovaraCacheQueryManager::TKovaraCacheQueryManager(const IDataGlobalPtr& PackageDataGlobal)
{
    if (PackageDataGlobal)
        ActivateDataGlobal(PackageDataGlobal);
}

TKovaraCacheQueryManager::~TKovaraCacheQueryManager()
{
    QMutexLocker guard(&CacheLock());
    if (HookTarget() == this)
        HookTarget() = nullptr;
    ClearAllQuery();
}

void* TKovaraCacheQueryManager::GetInterface(const QUuid& iid)
{
    if (iid == IKovaraCacheQueryManager::IID())
        return static_cast<IKovaraCacheQueryManager*>(this);
    return TInterfacedObject::GetInterface(iid);
}

TXQuery* TKovaraCacheQueryManager::GetQuery(TKvxModulPrm AKvxModulPrm)
{
    return FindOrLoadQuery(KvxModulPrmName(AKvxModulPrm));
}

TXQuery* TKovaraCacheQueryManager::GetQuery(const QString& AKey) { return FindOrLoadQuery(AKey); }

TXQuery* TKovaraCacheQueryManager::GetQuery(TKvxModulPrm, std::int32_t) { return nullptr; }

TXQuery* TKovaraCacheQueryManager::FindOrLoadQuery(const QString& Key)
{
    QMutexLocker guard(&CacheLock());
    if (auto it = fQueryDic.find(Key); it != fQueryDic.end())
        return it->second.get();
    std::unique_ptr<TXQuery> q;
    if (auto backup = TakeOut(fQueryDicBackup, Key)) {
        q = CloneQueryDefinition(*backup);
        FreeSilently(std::move(backup));
    } else if (const auto value = ParamFromKey(Key)) {
        q = BuildParamQuery(*value);
    }
    if (!q)
        return nullptr;
    // The definition must not reach the cache through the hook while the
    // load may still fail.
    q->SetCacheQueryName(QString());
    try {
        q->Open();
        q->First();
    } catch (const Exception& e) {
        qCWarning(lcQueryCache).noquote() << QStringLiteral("The cached query %1 could not be loaded: %2")
                                                 .arg(Key, e.Message());
        WriteDebugLog(QStringLiteral("KSQL"), QStringLiteral("Query cache: %1 not loaded: %2").arg(Key, e.Message()));
        return nullptr;
    }
    FBranchID = -1;
    TXQuery* result = q.get();
    StoreQuery(Key, std::move(q));
    return result;
}

std::unique_ptr<TXQuery> TKovaraCacheQueryManager::BuildParamQuery(TKvxModulPrm Value)
{
    auto q = std::make_unique<TXQuery>(nullptr);
    const QString table = KvxModulPrmTable(Value);
    q->SetTableName(table);
    QString sql = QStringLiteral("SELECT * FROM ") + table + NoLockHint() + QStringLiteral("\r\nWHERE 1=1");
    const std::int32_t branch = FBranchID;
    if (branch != -1)
        sql += QStringLiteral("\r\n AND  SUBE_KODU=") + QString::number(branch);
    q->SetSQLText(sql);
    TBasisClass* session = CurrentBasisClass();
    if (session && session->KovaraPrg() == TKovaraProgram::kpSarnit)
        ApplyMainLineSQL(Value, *q);
    if (q->TableName().isEmpty())
        return nullptr;
    return q;
}

void TKovaraCacheQueryManager::ApplyMainLineSQL(TKvxModulPrm Value, TXQuery& Query)
{
    std::int32_t b = FBranchID;
    if (b == -1)
        b = CurrentBasisClass()->TblWhrFNValue().toInt();
    const QString B = QString::number(b);
    const QString H = NoLockHint();
    switch (Value) {
    case TKvxModulPrm::PRM_DISTICARET_IHR:
    case TKvxModulPrm::PRM_DISTICARET_ITH:
        Query.SetSQLText(Lines({QStringLiteral(" SELECT "), QStringLiteral("   DISTICPARAM.*, "),
                                QStringLiteral("   MASSERI.ACIKLAMA AS MASSERIACK, "),
                                QStringLiteral("   FAKSERI.ACIKLAMA AS FAKSERIACK "), QStringLiteral(" FROM DISTICPARAM ") + H,
                                QStringLiteral("   LEFT OUTER JOIN DEKSERI MASSERI "),
                                QStringLiteral("     ON DISTICPARAM.MASRAF_DEKONT_SERI = MASSERI.SERI_NO "),
                                QStringLiteral("   LEFT OUTER JOIN DEKSERI FAKSERI "),
                                QStringLiteral("     ON DISTICPARAM.FAK_DEKONT_SERI = FAKSERI.SERI_NO "),
                                Value == TKvxModulPrm::PRM_DISTICARET_IHR ? QStringLiteral(" WHERE     DIS_TIC_TIPI =0")
                                                                          : QStringLiteral(" WHERE     DIS_TIC_TIPI =1")}));
        break;
    case TKvxModulPrm::PRM_AFATURA:
        Query.SetSQLText(QStringLiteral("Select TBLAFatuPrm.*,Prm.OKOD1_ALMUHKODD,Prm.ALIS_KODU_1,Prm.ALIS_KODU_2,"
                                        "Prm.ALIS_KODU_3,Prm.ALIS_KODU_4,Prm.ALIS_KODUN_DEGERI_1,Prm.ALIS_KODUN_DEGERI_2,"
                                        "Prm.ALIS_KODUN_DEGERI_3,Prm.ALIS_KODUN_DEGERI_4 from TBLAFatuPrm")
                         + H + QStringLiteral(" inner join TblParam Prm  ") + H
                         + QStringLiteral(" on (TBLAFatuprm.SUBE_KODU=Prm.SUBE_KODU) where TblAFatuPrm.sube_kodu = ") + B);
        Query.SetExtraFields(InvoiceExtraFieldsA);
        break;
    case TKvxModulPrm::PRM_SFATURA:
        Query.SetSQLText(QStringLiteral("Select * from TBLSFatuPrm ") + H
                         + QStringLiteral(" where TBLSFatuPrm.SUBE_KODU = ") + B);
        Query.SetExtraFields(InvoiceExtraFieldsA);
        break;
    case TKvxModulPrm::PRM_ATALEP:
    case TKvxModulPrm::PRM_STALEP:
    case TKvxModulPrm::PRM_ATEKLIF:
    case TKvxModulPrm::PRM_STEKLIF: {
        static const std::map<TKvxModulPrm, int> tip = {{TKvxModulPrm::PRM_ATALEP, 0}, {TKvxModulPrm::PRM_STALEP, 2},
                                                        {TKvxModulPrm::PRM_ATEKLIF, 1}, {TKvxModulPrm::PRM_STEKLIF, 3}};
        Query.SetSQLText(Lines({QStringLiteral("Select * from TBLTEKLIFPRM") + H, QStringLiteral(" where SUBE_KODU = ") + B,
                                QStringLiteral("AND TIP=") + QString::number(tip.at(Value))}));
        Query.SetExtraFields(OfferExtraFieldsB);
        break;
    }
    case TKvxModulPrm::PRM_EARSIV:
        Query.SetSQLText(QStringLiteral("SELECT * FROM EARSIVPRM ") + H + QStringLiteral(" WHERE EARSIVPRM.SUBE_KODU = ") + B);
        Query.SetExtraFields(QStringLiteral("BIRIMKOD;EFATENTEG;COKLUBIRIM;UBLVERSION;BELGEKONT;BELGEKONTSURE"));
        break;
    case TKvxModulPrm::PRM_EFAT:
        Query.SetSQLText(QStringLiteral("SELECT * FROM EFATPRM ") + H + QStringLiteral(" WHERE EFATPRM.SUBE_KODU = ") + B);
        Query.SetExtraFields(QStringLiteral(
            "BIRIMKOD;EFATENTEG;COKLUBIRIM;UBLVERSION;IHRACAT;CHGPROFILEID;IRSALIYE;ESLFATGOSTERME;ESLDEKGOSTERME;ALIASSEC"));
        break;
    default:
        break;
    }
}

void TKovaraCacheQueryManager::StoreQuery(const QString& Key, std::unique_ptr<TXQuery> Query)
{
    QMutexLocker guard(&CacheLock());
    Query->SetCacheQueryName(Key);
    std::unique_ptr<TXQuery> backup = CloneQueryDefinition(*Query);
    FreeSilently(TakeOut(fQueryDic, Key));
    FreeSilently(TakeOut(fQueryDicBackup, Key));
    fQueryDic[Key] = std::move(Query);
    fQueryDicBackup[Key] = std::move(backup);
}

std::unique_ptr<TXQuery> TKovaraCacheQueryManager::CloneQueryDefinition(const TXQuery& Query)
{
    std::unique_ptr<TXQuery> q = Query.Clone();
    q->SetSQLText(Query.SQLText());
    q->SetExtraFields(Query.ExtraFields());
    q->SetCacheQueryName(Query.CacheQueryName());
    return q;
}

void TKovaraCacheQueryManager::AddOrSetQuery(const QString& AKey, const QString& ASQL)
{
    QMutexLocker guard(&CacheLock());
    if (FindOrLoadQuery(AKey))
        RemoveQuery(AKey);
    auto q = std::make_unique<TXQuery>(nullptr);
    q->SetSQLText(ASQL);
    q->Open();
    StoreQuery(AKey, std::move(q));
}

void TKovaraCacheQueryManager::AddOrSetQuery(TKvxModulPrm AKvxModulPrm, const TXQuery& AQuery)
{
    AddOrSetQuery(KvxModulPrmName(AKvxModulPrm), AQuery);
}

void TKovaraCacheQueryManager::AddOrSetQuery(const QString& AKey, const TXQuery& AQuery)
{
    std::unique_ptr<TXQuery> q = CloneQueryDefinition(AQuery);
    q->SetCacheQueryName(QString());
    q->Open();
    StoreQuery(AKey, std::move(q));
}

bool TKovaraCacheQueryManager::RemoveQuery(TKvxModulPrm AKvxModulPrm)
{
    return RemoveQuery(KvxModulPrmName(AKvxModulPrm));
}

bool TKovaraCacheQueryManager::RemoveQuery(const QString& AKey)
{
    QMutexLocker guard(&CacheLock());
    // A removed query is no longer valid for anyone, so the cache frees it
    // rather than leave it owned by nobody.
    FreeSilently(TakeOut(fQueryDic, AKey));
    FreeSilently(TakeOut(fQueryDicBackup, AKey));
    return true;
}

void TKovaraCacheQueryManager::ForgetQuery(const QString& Key)
{
    QMutexLocker guard(&CacheLock());
    // The live query is being destroyed by its caller: let go of it unfreed.
    if (auto live = fQueryDic.find(Key); live != fQueryDic.end()) {
        (void)live->second.release();
        fQueryDic.erase(live);
    }
    FreeSilently(TakeOut(fQueryDicBackup, Key));
}

std::int32_t TKovaraCacheQueryManager::GetQueryCount()
{
    QMutexLocker guard(&CacheLock());
    return static_cast<std::int32_t>(fQueryDic.size());
}

void TKovaraCacheQueryManager::ClearAllQuery()
{
    QMutexLocker guard(&CacheLock());
    std::map<QString, std::unique_ptr<TXQuery>> live = std::move(fQueryDic);
    std::map<QString, std::unique_ptr<TXQuery>> backup = std::move(fQueryDicBackup);
    fQueryDic.clear();
    fQueryDicBackup.clear();
    for (auto& [key, q] : live)
        FreeSilently(std::move(q));
    for (auto& [key, q] : backup)
        FreeSilently(std::move(q));
}

// ---- Factory ----------------------------------------------------------------------------

IKovaraCacheQueryManagerPtr CreateCacheQueryInstance(const IDataGlobalPtr& PackageDataGlobal)
{
    // The cache's queries hold pool slots; when the program ends without
    // FinalizeCacheQueryManager they are freed after the cache's reference,
    // so the pool must be older than that reference.
    EnsureConnectionPoolTable();
    QMutexLocker guard(&CacheLock());
    IKovaraCacheQueryManagerPtr& cache = TheCache();
    if (!cache) {
        try {
            auto* created = new TKovaraCacheQueryManager(PackageDataGlobal);
            cache = IKovaraCacheQueryManagerPtr(created);
            HookTarget() = created;
            TXQuery::SetCacheRemovalHook([](const QString& Name) {
                QMutexLocker hookGuard(&CacheLock());
                if (TKovaraCacheQueryManager* target = HookTarget())
                    target->ForgetQuery(Name);
            });
        } catch (const Exception& e) {
            throw EKovaraWarning(e.Message());
        }
    }
    return cache;
}

IKovaraCacheQueryManagerPtr GetCacheQueryManager() { return CreateCacheQueryInstance(GetCurrentDataGlobal()); }

void FinalizeCacheQueryManager()
{
    QMutexLocker guard(&CacheLock());
    IKovaraCacheQueryManagerPtr cache = std::move(TheCache());
    TheCache() = nullptr;
    if (!cache)
        return;
    try {
        cache->ClearAllQuery();
    } catch (const std::exception&) {
        // The program is ending; a query that fails to close changes nothing.
    }
    HookTarget() = nullptr;
}

} // namespace kvx
