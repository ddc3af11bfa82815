#pragma once
// Facts about a company's production plants for material-requirements
// screens, cached for the life of the process:
//   - whether the company runs any plant besides the default plant "00000"
//     (read once; the lock makes concurrent first readers run one query);
//   - per company and plant, its branches and warehouses (read once per pair;
//     meant for one thread at a time).
#include "core/lookup_trees.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kvx {

class TMRPSubeDepoParams {
public:
    QStringList DepoList;  // warehouse codes
    QStringList SubeList;  // branch codes

    // Prefix + " IN ( " + the codes joined by "," + " ) "; empty for no codes.
    QString DepoListSQL(const QString& Prefix) const;
    QString SubeListSQL(const QString& Prefix) const;
};

// One entry per company and plant, keyed "//" + company + "//" + plant + "//".
class TMRPSubeDepoEngine : public TBinaryTree {
public:
    TMRPSubeDepoEngine();
    ~TMRPSubeDepoEngine() override;

    // Where the last search stopped; a new entry is linked there.
    std::int32_t LastPos = 0;

    // The branches and warehouses of PlantCode in the company SirketCode (empty:
    // the session's company), read from URMSUBEDEPO on the first call for the
    // pair. The object stays the engine's. Database errors pass on.
    TMRPSubeDepoParams* FindIt(const QString& SirketCode, const QString& PlantCode);

private:
    std::unordered_map<std::uintptr_t, std::unique_ptr<TMRPSubeDepoParams>> FParams;
};

class TMRPCacheData {
public:
    TMRPCacheData();
    ~TMRPCacheData();
    TMRPCacheData(const TMRPCacheData&) = delete;
    TMRPCacheData& operator=(const TMRPCacheData&) = delete;

    // The process's cache.
    static TMRPCacheData& Instance();
    // Frees the process's cache; the next Instance starts empty.
    static void Finalize();

    bool CacheDataLoaded() const;
    // The company runs a plant other than "00000". Read on the first call; a
    // failing read counts as false and is not repeated.
    bool IsMultiPlantMRPActive();
    TMRPSubeDepoEngine& SubeDepoEngine() { return *FSubeDepoEngine; }

private:
    void LoadCache();

    mutable QMutex FLock;
    bool FCacheDataLoaded = false;
    bool FIsMultiPlantMRPActive = false;
    std::unique_ptr<TMRPSubeDepoEngine> FSubeDepoEngine;
};

} // namespace kvx
