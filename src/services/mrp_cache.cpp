#include "services/mrp_cache.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "database/company_switch.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "services/process_wide.h"

namespace kvx {

namespace {

QString InListSQL(const QString& Prefix, const QStringList& Codes)
{
    if (Codes.isEmpty())
        return QString();
    return Prefix + QStringLiteral(" IN ( ") + Codes.join(u',') + QStringLiteral(" ) ");
}

TProcessWide<TMRPCacheData>& Cache()
{
    static TProcessWide<TMRPCacheData> cache;
    return cache;
}

} // namespace

QString TMRPSubeDepoParams::DepoListSQL(const QString& Prefix) const { return InListSQL(Prefix, DepoList); }

QString TMRPSubeDepoParams::SubeListSQL(const QString& Prefix) const { return InListSQL(Prefix, SubeList); }

TMRPSubeDepoEngine::TMRPSubeDepoEngine() = default;

TMRPSubeDepoEngine::~TMRPSubeDepoEngine() = default;

TMRPSubeDepoParams* TMRPSubeDepoEngine::FindIt(const QString& SirketCode, const QString& PlantCode)
{
    QString company = SirketCode;
    if (company.isEmpty()) {
        TBasisClass& session = RequireSession(QStringLiteral("plant cache"));
        company = CurrentDialect().CompanyOwnerName(session.DataBaseName(), session.DB_UserName());
    }
    const QString key = QStringLiteral("//") + company + QStringLiteral("//") + PlantCode + QStringLiteral("//");
    LastPos = 0;
    std::int32_t found = FindIndex(key, LastPos);
    if (found < 0) {
        auto params = std::make_unique<TMRPSubeDepoParams>();
        {
            TXQuery q;
            SwitchMultiLogin(q, company);
            q.RecSQL(QStringLiteral("Select * From URMSUBEDEPO WHERE FABRIKA_KODU = ") + SQLQuotedStr(PlantCode));
            for (; !q.Eof(); q.Next()) {
                const QString code = q.FieldByName(QStringLiteral("SDKod"))->AsString();
                if (q.FieldByName(QStringLiteral("SubeDepo"))->AsInteger() != 0)
                    params->DepoList.append(code);
                else
                    params->SubeList.append(code);
            }
        }
        const auto address = reinterpret_cast<std::uintptr_t>(params.get());
        FParams.emplace(address, std::move(params));
        Add(key, QString::number(address), LastPos, QString());
        LastPos = 0;
        found = FindIndex(key, LastPos);
    }
    const PNode node = GetNode(found);
    const auto it = node ? FParams.find(node->Data.toULongLong()) : FParams.end();
    return it == FParams.end() ? nullptr : it->second.get();
}

TMRPCacheData::TMRPCacheData() : FSubeDepoEngine(std::make_unique<TMRPSubeDepoEngine>()) {}

TMRPCacheData::~TMRPCacheData() = default;

TMRPCacheData& TMRPCacheData::Instance()
{
    return Cache().Get([] { return std::make_unique<TMRPCacheData>(); });
}

void TMRPCacheData::Finalize() { Cache().Reset(); }

bool TMRPCacheData::CacheDataLoaded() const
{
    QMutexLocker guard(&FLock);
    return FCacheDataLoaded;
}

void TMRPCacheData::LoadCache()
{
    QMutexLocker guard(&FLock);
    if (FCacheDataLoaded)
        return;
    FIsMultiPlantMRPActive = false;
    try {
        TXQuery q;
        if (q.RecSQL(QStringLiteral("SELECT COUNT(DISTINCT FABRIKA_KODU) FROM URMSUBEDEPO ") + NoLockHint()
                     + QStringLiteral(" WHERE FABRIKA_KODU <> ") + SQLQuotedStr(QStringLiteral("00000"))))
            FIsMultiPlantMRPActive = q.Field(0)->AsInteger() > 0;
    } catch (const std::exception&) {
        // A company without the plant tables runs no other plant.
    }
    FCacheDataLoaded = true;
}

bool TMRPCacheData::IsMultiPlantMRPActive()
{
    LoadCache();
    QMutexLocker guard(&FLock);
    return FIsMultiPlantMRPActive;
}

} // namespace kvx
