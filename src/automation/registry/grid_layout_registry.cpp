#include "automation/registry/grid_layout_registry.h"

#include "automation/registry/kovara_registry.h"
#include "controls/grid_layout_store.h"
#include "core/thread_contexts.h"
#include "platform/automation.h"

namespace kvx {

namespace {

// The store's failures come back as automation status codes; the grids want
// them as exceptions.
class TRegistryLayoutStore final : public IGridLayoutStore {
public:
    TRegistryLayoutStore() : FStore(new KovaraRegistry(CurrentStackGlobal(), true)) {}

    void OpenKey(const QString& Key, bool ForUser) override { OleCheck(FStore->OpenKey(Key, ForUser)); }
    QString ReadString(const QString& Name) override
    {
        QString value;
        OleCheck(FStore->ReadString(Name, &value));
        return value;
    }
    void WriteString(const QString& Name, const QString& Value) override
    {
        OleCheck(FStore->WriteString(Name, Value));
    }

private:
    IKvxRegistryPtr FStore;
};

} // namespace

void InstallGridLayoutRegistry()
{
    SetGridLayoutStoreFactory([] { return std::make_unique<TRegistryLayoutStore>(); });
}

} // namespace kvx
