#pragma once
// An in-memory list of custom program parameters: what a session's automation
// object holds until the database-backed list is installed
// (SetCustomPrmFactory). Entries keep the order in which they were added.
#include "core/custom_prm_intf.h"
#include "platform/auto_intf_object.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>

namespace kvx {

class TMemoryCustomPrm : public TAutoIntfObject, public virtual ICustomPrm {
    Q_OBJECT
public:
    TMemoryCustomPrm();

    HRESULT FindGrpVal(const QString& grpName, const QString& keyName, WordBool* result) override;
    HRESULT GrpStrValue(const QString& grpName, const QString& keyName, QString* result) override;
    HRESULT AddPrgItem(const QString& grpName, const QString& keyName, const QString& value) override;
    HRESULT Get_Value(const QString& recKey, QString* result) override;
    HRESULT Set_Value(const QString& recKey, const QString& value) override;
    HRESULT AdoptInternalObject(const QString& keyName, TInternalObject* obj) override;
    HRESULT FindInternalObject(quintptr identity, TInternalObject** obj) override;

    // Frees the registered objects and removes every entry.
    void Clear();

protected:
    ~TMemoryCustomPrm() override;
    void* GetInterface(const QUuid& iid) override;

private:
    struct TEntry {
        QString Group, Key, Value;
    };
    QList<TEntry> FEntries;
    QHash<QString, qsizetype> FIndex; // record key -> position
    std::map<quintptr, std::unique_ptr<TInternalObject>> FOwned;
};

} // namespace kvx
