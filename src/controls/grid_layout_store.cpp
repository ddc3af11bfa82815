#include "controls/grid_layout_store.h"

#include <QMutex>
#include <QMutexLocker>

namespace kvx {

namespace {

QMutex gFactoryLock;
TGridLayoutStoreFactory& Factory()
{
    static TGridLayoutStoreFactory factory;
    return factory;
}

} // namespace

TGridLayoutStoreFactory SetGridLayoutStoreFactory(TGridLayoutStoreFactory Factory_)
{
    QMutexLocker lock(&gFactoryLock);
    return std::exchange(Factory(), std::move(Factory_));
}

std::unique_ptr<IGridLayoutStore> CreateGridLayoutStore()
{
    TGridLayoutStoreFactory factory;
    {
        QMutexLocker lock(&gFactoryLock);
        factory = Factory();
    }
    if (!factory)
        throw EGridLayoutStore(QStringLiteral("No store for saved grid layouts is installed."));
    return factory();
}

} // namespace kvx
