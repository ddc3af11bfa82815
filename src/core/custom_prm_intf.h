#pragma once
// ICustomPrm: the session's custom program parameters as an automation
// interface. Entries are texts addressed by a group and a key; the record key
// of an entry is the group, the escape character U+001B, then the key
// (ParamRecKey). The list keeps the order in which entries were added.
//
// Every operation returns a status and delivers its value through an out
// pointer (automation convention). The implementation is TCustomPrm
// (core/custom_prm.h); it has no type information, so it is reached through
// direct interface calls only.
#include "platform/automation.h"

#include <QString>

#include <cstdint>

namespace kvx {

// The record key of (Group, Key).
inline QString ParamRecKey(const QString& group, const QString& key)
{
    // Built in one allocation: a post reads a program parameter by it.
    QString k;
    k.reserve(group.size() + 1 + key.size());
    k.append(group).append(QChar(0x1B)).append(key);
    return k;
}

// A reserved group: the list accepts no entry of it, whether from the
// database, a script or the program itself. The session's auxiliary objects
// are found in its own registry (core/internal_objects.h), never through a
// number kept in this list.
inline const QString& InternalObjGroup()
{
    static const QString g = QStringLiteral("INTERNALOBJ");
    return g;
}

struct ICustomPrm : virtual IDispatch {
    KVX_INTERFACE_ID("{82C61271-43A7-4A04-BDB3-CB9080849810}")
    // True when the list holds the entry (GrpName, KeyName).
    virtual HRESULT FindGrpVal(const QString& grpName, const QString& keyName, WordBool* result) = 0;
    // Number of entries.
    virtual HRESULT Get_Count(std::int32_t* result) = 0;
    // Group, key and value of the entry at a 0-based position; a position
    // outside 0 .. Count-1 fails with the list's index error.
    virtual HRESULT Get_Groups(std::int32_t index, QString* result) = 0;
    virtual HRESULT Get_Keys(std::int32_t index, QString* result) = 0;
    virtual HRESULT Get_Values(std::int32_t index, QString* result) = 0;
    // The entry's value; empty text when absent.
    virtual HRESULT GrpStrValue(const QString& grpName, const QString& keyName, QString* result) = 0;
    // The value converted under the process's format settings; an absent entry
    // or a text that does not convert fails with the conversion error.
    virtual HRESULT GrpIntVal(const QString& grpName, const QString& keyName, std::int32_t* result) = 0;
    virtual HRESULT GrpDblVal(const QString& grpName, const QString& keyName, double* result) = 0;
    // Days since 1899-12-30.
    virtual HRESULT GrpDateVal(const QString& grpName, const QString& keyName, double* result) = 0;
    // Reloads the list from the company's PRGOZELPRM rows.
    virtual HRESULT LoadPrgItems() = 0;
    // Adds the entry unless (GrpName, KeyName) is present: the first entry wins.
    virtual HRESULT AddPrgItem(const QString& grpName, const QString& keyName, const QString& value) = 0;
    // Value by record key: empty text when absent; writing overwrites the
    // entry's value or adds an entry with empty group and key.
    virtual HRESULT Get_Value(const QString& recKey, QString* result) = 0;
    virtual HRESULT Set_Value(const QString& recKey, const QString& value) = 0;
};

using ICustomPrmPtr = IPtr<ICustomPrm>;

} // namespace kvx
