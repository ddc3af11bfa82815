#pragma once
// The session's custom program parameters as the session object and its
// automation object use them: texts addressed by group and key, values by
// record key (group + U+001B + key), and the auxiliary objects the session
// registers under the group "INTERNALOBJ".
//
// This header carries only the operations the session needs. The full list
// (typed reads, positions, loading from the database) belongs to the list's own
// implementation, which the session's automation object obtains through
// NewCustomPrm(); a program installs it with SetCustomPrmFactory() at start-up.
// Until then an in-memory list serves (custom_prm_store.h).
#include "platform/automation.h"

#include <QString>

#include <functional>

namespace kvx {

// An auxiliary object the session keeps in its custom program parameters and
// that the list frees when it is cleared.
class TInternalObject {
public:
    virtual ~TInternalObject() = default;
};

// The group of the session's registered auxiliary objects.
inline const QString& InternalObjGroup()
{
    static const QString g = QStringLiteral("INTERNALOBJ");
    return g;
}

// The record key of (Group, Key).
inline QString ParamRecKey(const QString& group, const QString& key)
{
    return group + QChar(0x1B) + key;
}

struct ICustomPrm : virtual IDispatch {
    KVX_INTERFACE_ID("{82C61271-43A7-4A04-BDB3-CB9080849810}")
    // True when the list holds the entry (GrpName, KeyName).
    virtual HRESULT FindGrpVal(const QString& grpName, const QString& keyName, WordBool* result) = 0;
    // The entry's value; empty text when absent.
    virtual HRESULT GrpStrValue(const QString& grpName, const QString& keyName, QString* result) = 0;
    // Adds the entry unless (GrpName, KeyName) is present.
    virtual HRESULT AddPrgItem(const QString& grpName, const QString& keyName, const QString& value) = 0;
    // Value by record key: empty text when absent; writing overwrites the
    // entry's value or adds an entry with empty group and key.
    virtual HRESULT Get_Value(const QString& recKey, QString* result) = 0;
    virtual HRESULT Set_Value(const QString& recKey, const QString& value) = 0;

    // The list takes ownership of Obj and registers it under group
    // "INTERNALOBJ", key KeyName, value = Obj's identity as decimal text
    // (replacing the value of an existing entry). The object is freed when the
    // list is cleared or destroyed.
    virtual HRESULT AdoptInternalObject(const QString& keyName, TInternalObject* obj) = 0;
    // The object the list owns under that identity, or null: a number that
    // does not name an object the list registered (a database row, a stale
    // value) never becomes an object.
    virtual HRESULT FindInternalObject(quintptr identity, TInternalObject** obj) = 0;
};

using ICustomPrmPtr = IPtr<ICustomPrm>;

using TCustomPrmFactory = std::function<ICustomPrmPtr()>;
// Installs the maker of the lists that new session automation objects create;
// an empty factory restores the in-memory list.
void SetCustomPrmFactory(TCustomPrmFactory factory);
// A new, empty list from the installed factory.
ICustomPrmPtr NewCustomPrm();

} // namespace kvx
