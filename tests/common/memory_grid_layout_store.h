#pragma once
// A grid layout store held in memory, for the tests of windows with grids
// that do not look at where a layout is saved (the program's store, over the
// database's key/value table, lives with the automation objects and has its
// own tests there). Installed for the life of the object.
#include "controls/grid_layout_store.h"

#include <QHash>
#include <QString>

#include <memory>
#include <utility>

namespace kvxtest {

class ScopedMemoryGridLayoutStore {
public:
    ScopedMemoryGridLayoutStore()
    {
        FPrevious = kvx::SetGridLayoutStoreFactory([values = FValues] { return std::make_unique<TStore>(values); });
    }
    ~ScopedMemoryGridLayoutStore() { kvx::SetGridLayoutStoreFactory(std::move(FPrevious)); }
    ScopedMemoryGridLayoutStore(const ScopedMemoryGridLayoutStore&) = delete;
    ScopedMemoryGridLayoutStore& operator=(const ScopedMemoryGridLayoutStore&) = delete;

private:
    using TValues = QHash<QString, QString>;   // "key|user|name" -> text
    class TStore final : public kvx::IGridLayoutStore {
    public:
        explicit TStore(std::shared_ptr<TValues> Values) : FValues(std::move(Values)) {}
        void OpenKey(const QString& Key, bool ForUser) override
        {
            FKey = Key + (ForUser ? QStringLiteral("|user|") : QStringLiteral("|all|"));
        }
        QString ReadString(const QString& Name) override { return FValues->value(FKey + Name); }
        void WriteString(const QString& Name, const QString& Value) override { FValues->insert(FKey + Name, Value); }

    private:
        std::shared_ptr<TValues> FValues;
        QString FKey;
    };

    std::shared_ptr<TValues> FValues = std::make_shared<TValues>();
    kvx::TGridLayoutStoreFactory FPrevious;
};

} // namespace kvxtest
