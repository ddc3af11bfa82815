#pragma once
// A typed key/value store in place of the Windows registry.
//
// Two hives: the current user's and the local machine's. Keys are addressed with
// Windows-style paths ("Software\Kovara\9.0"); key and value names are compared
// without regard to case and keep the case they were created with. Values keep
// their type (string, integer, binary), so "the value exists" and "the value
// reads as an integer" are different questions, as they are on Windows.
//
// Storage: one JSON file per hive.
//   user hive:    <user config folder>/kovara/registry/user.json   (mode 0600)
//   machine hive: /etc/kovara/registry/machine.json                 (root-owned, 0644)
// Those modes are given to a new file; a write to an existing file keeps the
// mode, owner and group it has (an administrator may have narrowed them).
// The environment variable KOVARA_REGISTRY_DIR moves both files into one folder
// (tests, portable installs). Every read checks whether the file changed on disk
// and re-reads it, so a value written by another process is seen at once; every
// write re-reads the file, changes it and replaces it atomically under a lock
// file, so concurrent writers do not lose each other's values.
//
// Opening follows the Windows API: opening a missing key read-only fails,
// opening a key read-write fails when the hive file cannot be written (the
// machine hive for an ordinary user), and values are read from the open key.
#include "platform/exception.h"
#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kvx {

KVX_DECLARE_EXCEPTION(ERegistryException, Exception)

enum class TRegistryHive { CurrentUser, LocalMachine };
inline constexpr TRegistryHive HKEY_CURRENT_USER = TRegistryHive::CurrentUser;
inline constexpr TRegistryHive HKEY_LOCAL_MACHINE = TRegistryHive::LocalMachine;

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

enum class TRegAccess { Read, ReadWrite };

// A value read as another type than the one it has: an administrator's slip
// in a hive edited by hand, which a program names by its key path.
class KVX_PLATFORM_EXPORT ERegistryTypeError : public ERegistryException {
public:
    ERegistryTypeError(QString Message, TRegistryHive Hive, QString ValuePath, TRegDataType Wanted)
        : ERegistryException(std::move(Message)), FHive(Hive), FValuePath(std::move(ValuePath)), FWanted(Wanted)
    {
    }
    TRegistryHive Hive() const { return FHive; }
    // "Software\Kovara\9.0\EFatCari\ListeAdresi"
    const QString& ValuePath() const { return FValuePath; }
    TRegDataType Wanted() const { return FWanted; }
    QString ClassName() const override { return QStringLiteral("ERegistryTypeError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new ERegistryTypeError(*this); }

private:
    TRegistryHive FHive;
    QString FValuePath;
    TRegDataType FWanted;
};

class KVX_PLATFORM_EXPORT TRegistry {
public:
    explicit TRegistry(TRegistryHive root = HKEY_CURRENT_USER, TRegAccess access = TRegAccess::ReadWrite);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRegistryHive RootKey() const { return FRoot; }
    void SetRootKey(TRegistryHive root);
    TRegAccess Access() const { return FAccess; }
    void SetAccess(TRegAccess access) { FAccess = access; }

    // A key beginning with "\" is taken from the root of the hive; any other
    // key is relative to the open key (or to the root when none is open).
    // OpenKey uses Access(); with CanCreate the missing keys are created.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    bool HasOpenKey() const { return FOpen; }
    // The open key's path from the root, without a leading "\".
    QString CurrentPath() const;

    bool KeyExists(const QString& key) const;
    bool CreateKey(const QString& key);
    // Deletes the key with everything below it.
    bool DeleteKey(const QString& key);
    QStringList GetKeyNames() const;
    bool HasSubKeys() const;

    // Values of the open key; the empty name is the key's default value.
    bool ValueExists(const QString& name) const;
    TRegDataType GetDataType(const QString& name) const;
    QStringList GetValueNames() const;
    bool DeleteValue(const QString& name);

    // Missing value: empty text. Value of another type: ERegistryException.
    QString ReadString(const QString& name) const;
    // Missing value or value of another type: ERegistryException.
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const { return ReadInteger(name) != 0; }
    QByteArray ReadBinaryData(const QString& name) const;

    // Raise ERegistryException when no key is open read-write or the hive
    // cannot be written.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }
    void WriteBinaryData(const QString& name, const QByteArray& value);

    // The file that holds a hive (after KOVARA_REGISTRY_DIR).
    static QString HiveFilePath(TRegistryHive hive);

private:
    QVariant ReadTyped(const QString& name, TRegDataType type, bool missingIsEmpty) const;
    QStringList ResolvePath(const QString& key) const;
    void WriteValue(const QString& name, TRegDataType type, const QVariant& data);

    TRegistryHive FRoot;
    TRegAccess FAccess;
    bool FOpen = false;
    bool FOpenWritable = false;
    QStringList FCurrentPath;
};

// Why a hive's file that is there cannot be used. A hive that cannot be read
// reads as empty (and is never overwritten); a program that must not run on
// its defaults asks this first and names the file.
struct THiveFault {
    enum class TKind { Unreadable, Empty, NotJson };
    TKind Kind = TKind::Unreadable;
    QString Path;
    int Errno = 0;         // Unreadable: the system's reason
    int Line = 0;          // NotJson: where the reader stopped (from 1)
    int Column = 0;
    QString JsonError;     // NotJson: the reader's own words (English)
};
// Nothing when the hive's file is not there or is a hive.
KVX_PLATFORM_EXPORT std::optional<THiveFault> HiveFault(TRegistryHive hive);

// Frees what this copy of the registry code keeps of the hives (the next
// call reads the files again). The cache otherwise lives to the end of the
// process; a library that links this code privately calls this as it is
// unloaded, or the cache would stay allocated with nothing pointing at it.
// A call running at the same time keeps its hive until it is done.
void ReleaseRegistryHives();

} // namespace kvx
