#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kvx {

namespace {

QString Fold(const QString& s) { return s.toCaseFolded(); }

struct RegValue {
    QString Name;
    TRegDataType Type = TRegDataType::rdUnknown;
    QVariant Data;
};

struct RegKey {
    QString Name;
    std::map<QString, std::unique_ptr<RegKey>> SubKeys; // by folded name
    std::map<QString, RegValue> Values;                 // by folded name

    RegKey* Sub(const QString& name) const
    {
        auto it = SubKeys.find(Fold(name));
        return it == SubKeys.end() ? nullptr : it->second.get();
    }
    RegKey* SubOrCreate(const QString& name)
    {
        auto& slot = SubKeys[Fold(name)];
        if (!slot) {
            slot = std::make_unique<RegKey>();
            slot->Name = name;
        }
        return slot.get();
    }
    const RegValue* Value(const QString& name) const
    {
        auto it = Values.find(Fold(name));
        return it == Values.end() ? nullptr : &it->second;
    }
};

const RegKey* Walk(const RegKey& root, const QStringList& path)
{
    const RegKey* k = &root;
    for (const QString& part : path) {
        k = k->Sub(part);
        if (!k)
            return nullptr;
    }
    return k;
}

RegKey* WalkMutable(RegKey& root, const QStringList& path, bool create)
{
    RegKey* k = &root;
    for (const QString& part : path) {
        RegKey* next = create ? k->SubOrCreate(part) : k->Sub(part);
        if (!next)
            return nullptr;
        k = next;
    }
    return k;
}

// ---- JSON form of a hive ----------------------------------------------------

const char* TypeName(TRegDataType t)
{
    switch (t) {
    case TRegDataType::rdString: return "string";
    case TRegDataType::rdInteger: return "integer";
    case TRegDataType::rdBinary: return "binary";
    default: return "unknown";
    }
}

QJsonObject KeyToJson(const RegKey& key)
{
    QJsonObject keys;
    for (const auto& [folded, sub] : key.SubKeys)
        keys.insert(sub->Name, KeyToJson(*sub));
    QJsonObject values;
    for (const auto& [folded, v] : key.Values) {
        QJsonObject jv;
        jv.insert(QStringLiteral("type"), QString::fromLatin1(TypeName(v.Type)));
        switch (v.Type) {
        case TRegDataType::rdString: jv.insert(QStringLiteral("data"), v.Data.toString()); break;
        case TRegDataType::rdInteger: jv.insert(QStringLiteral("data"), v.Data.toInt()); break;
        case TRegDataType::rdBinary:
            jv.insert(QStringLiteral("data"), QString::fromLatin1(v.Data.toByteArray().toBase64()));
            break;
        default: break;
        }
        values.insert(v.Name, jv);
    }
    QJsonObject o;
    if (!keys.isEmpty())
        o.insert(QStringLiteral("keys"), keys);
    if (!values.isEmpty())
        o.insert(QStringLiteral("values"), values);
    return o;
}

void KeyFromJson(RegKey& key, const QJsonObject& o)
{
    const QJsonObject keys = o.value(QStringLiteral("keys")).toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        KeyFromJson(*key.SubOrCreate(it.key()), it.value().toObject());
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonObject jv = it.value().toObject();
        const QString type = jv.value(QStringLiteral("type")).toString();
        RegValue v;
        v.Name = it.key();
        if (type == QLatin1String("string")) {
            v.Type = TRegDataType::rdString;
            v.Data = jv.value(QStringLiteral("data")).toString();
        } else if (type == QLatin1String("integer")) {
            v.Type = TRegDataType::rdInteger;
            v.Data = jv.value(QStringLiteral("data")).toInt();
        } else if (type == QLatin1String("binary")) {
            v.Type = TRegDataType::rdBinary;
            v.Data = QByteArray::fromBase64(jv.value(QStringLiteral("data")).toString().toLatin1());
        } else {
            continue; // a type this program does not know is not offered
        }
        key.Values[Fold(v.Name)] = std::move(v);
    }
}

// ---- One hive file ----------------------------------------------------------

struct FileSignature {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    long long MtimeSec = 0;
    long long MtimeNsec = 0;
    bool operator==(const FileSignature&) const = default;
};

FileSignature SignatureOf(const QString& path)
{
    FileSignature s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.Exists = true;
        s.Dev = st.st_dev;
        s.Ino = st.st_ino;
        s.Size = st.st_size;
        s.MtimeSec = st.st_mtim.tv_sec;
        s.MtimeNsec = st.st_mtim.tv_nsec;
    }
    return s;
}

bool CanWrite(const QString& path)
{
    const QFileInfo fi(path);
    QString dir = fi.absolutePath();
    if (fi.exists()) {
        return ::access(QFile::encodeName(path).constData(), W_OK) == 0
            && ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
    }
    // The file is created on first write: the nearest existing folder decides.
    while (!QFileInfo::exists(dir)) {
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir)
            return false;
        dir = parent;
    }
    return ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

class Hive {
public:
    Hive(QString path, bool machine) : FPath(std::move(path)), FMachine(machine) {}

    QMutex Mutex;

    // Caller holds Mutex.
    const RegKey& Current()
    {
        Refresh(false);
        return FRoot;
    }

    bool Writable() const { return CanWrite(FPath); }

    // Re-reads the file, applies Change and writes the result atomically.
    // Change returns false when it changed nothing; the file is then left alone.
    // Caller holds Mutex. Raises ERegistryException on failure with Message.
    template <class F>
    bool Modify(F&& change, const QString& failMessage)
    {
        if (!Writable())
            throw ERegistryException(failMessage);
        const QString dir = QFileInfo(FPath).absolutePath();
        if (!QFileInfo::exists(dir)) {
            if (!QDir().mkpath(dir))
                throw ERegistryException(failMessage);
            ::chmod(QFile::encodeName(dir).constData(), FMachine ? 0755 : 0700);
        }
        QLockFile lock(FPath + QStringLiteral(".lock"));
        lock.setStaleLockTime(10000);
        if (!lock.tryLock(10000))
            throw ERegistryException(failMessage);
        Refresh(true);
        if (!change(FRoot))
            return false;
        Save(failMessage);
        return true;
    }

private:
    void Refresh(bool strict)
    {
        const FileSignature sig = SignatureOf(FPath);
        if (FLoaded && sig == FSig && !FCorrupt)
            return;
        FRoot = RegKey();
        FCorrupt = false;
        FSig = sig;
        FLoaded = true;
        if (!sig.Exists)
            return;
        QFile f(FPath);
        if (!f.open(QIODevice::ReadOnly)) {
            if (strict)
                throw ERegistryException(QStringLiteral("Registry file %1 cannot be read").arg(FPath));
            return;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            FCorrupt = true;
            // A damaged hive reads as empty but is never overwritten: the
            // values in it would be lost.
            if (strict)
                throw ERegistryException(QStringLiteral("Registry file %1 is damaged").arg(FPath));
            return;
        }
        KeyFromJson(FRoot, doc.object().value(QStringLiteral("root")).toObject());
    }

    void Save(const QString& failMessage)
    {
        QJsonObject top;
        top.insert(QStringLiteral("format"), QStringLiteral("kovara-registry"));
        top.insert(QStringLiteral("version"), 1);
        top.insert(QStringLiteral("root"), KeyToJson(FRoot));
        // The file is replaced, not rewritten: the new one takes over the
        // mode (and, where allowed, the owner and group) the administrator
        // gave the old one, so that a write never widens who may read it.
        struct stat old {};
        const bool existed = ::stat(QFile::encodeName(FPath).constData(), &old) == 0;
        QSaveFile f(FPath);
        if (!f.open(QIODevice::WriteOnly))
            throw ERegistryException(failMessage);
        if (existed) {
            ::fchmod(f.handle(), old.st_mode & 07777);
            // Only the superuser may give the file away; anyone else keeps the
            // group at best. Either way the mode above stands.
            if (::fchown(f.handle(), old.st_uid, old.st_gid) != 0)
                (void)!::fchown(f.handle(), static_cast<uid_t>(-1), old.st_gid);
        } else {
            ::fchmod(f.handle(), FMachine ? 0644 : 0600);
        }
        f.write(QJsonDocument(top).toJson(QJsonDocument::Indented));
        if (!f.commit())
            throw ERegistryException(failMessage);
        FSig = SignatureOf(FPath);
    }

    QString FPath;
    bool FMachine;
    RegKey FRoot;
    FileSignature FSig;
    bool FLoaded = false;
    bool FCorrupt = false;
};

// The hives by file path. Allocated on first use and kept to the end of the
// process, so that registry calls made while static objects are destroyed
// still work; ReleaseRegistryHives frees them earlier. A call holds its hive
// for as long as it works on it, so a release in the middle of a call frees
// that hive only when the call is done.
QMutex gHivesMutex;
std::map<QString, std::shared_ptr<Hive>>* gHives = nullptr;

std::shared_ptr<Hive> HiveFor(TRegistryHive which)
{
    const QString path = TRegistry::HiveFilePath(which);
    QMutexLocker lock(&gHivesMutex);
    if (!gHives)
        gHives = new std::map<QString, std::shared_ptr<Hive>>();
    auto& slot = (*gHives)[path];
    if (!slot)
        slot = std::make_shared<Hive>(path, which == TRegistryHive::LocalMachine);
    return slot;
}

QString GetFailed(const QString& name) { return QStringLiteral("Failed to get data for '%1'").arg(name); }
QString SetFailed(const QString& name) { return QStringLiteral("Failed to set data for '%1'").arg(name); }
QString InvalidType(const QString& name) { return QStringLiteral("Invalid data type for '%1'").arg(name); }

} // namespace

void ReleaseRegistryHives()
{
    QMutexLocker lock(&gHivesMutex);
    delete gHives;
    gHives = nullptr;
}

// ---- TRegistry ----------------------------------------------------------------

TRegistry::TRegistry(TRegistryHive root, TRegAccess access) : FRoot(root), FAccess(access) {}

TRegistry::~TRegistry() = default;

QString TRegistry::HiveFilePath(TRegistryHive hive)
{
    const QString fileName = hive == TRegistryHive::LocalMachine ? QStringLiteral("machine.json")
                                                                 : QStringLiteral("user.json");
    const QString moved = qEnvironmentVariable("KOVARA_REGISTRY_DIR");
    if (!moved.isEmpty())
        return QDir(moved).filePath(fileName);
    if (hive == TRegistryHive::LocalMachine)
        return QStringLiteral("/etc/kovara/registry/") + fileName;
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/kovara/registry/") + fileName;
}

std::optional<THiveFault> HiveFault(TRegistryHive hive)
{
    THiveFault fault;
    fault.Path = TRegistry::HiveFilePath(hive);
    QFile f(fault.Path);
    struct stat st {};
    if (::stat(QFile::encodeName(fault.Path).constData(), &st) != 0) {
        // A folder on the way that may not be entered hides a file that may be there.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        fault.Errno = errno;
        return fault;
    }
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) {
        fault.Errno = errno ? errno : EACCES;
        return fault;
    }
    const QByteArray text = f.readAll();
    if (text.trimmed().isEmpty()) {
        fault.Kind = THiveFault::TKind::Empty;
        return fault;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return std::nullopt;
    fault.Kind = THiveFault::TKind::NotJson;
    const qsizetype at = error.error == QJsonParseError::NoError ? 0 : std::clamp<qsizetype>(error.offset, 0, text.size());
    const QByteArray before = text.left(at);
    fault.Line = static_cast<int>(before.count('\n')) + 1;
    // Columns count characters, not bytes.
    fault.Column = static_cast<int>(QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size()) + 1;
    fault.JsonError = error.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object") : error.errorString();
    return fault;
}

void TRegistry::SetRootKey(TRegistryHive root)
{
    CloseKey();
    FRoot = root;
}

QStringList TRegistry::ResolvePath(const QString& key) const
{
    QStringList path;
    if (!key.startsWith(QLatin1Char('\\')) && FOpen)
        path = FCurrentPath;
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        path << part;
    return path;
}

QString TRegistry::CurrentPath() const { return FCurrentPath.join(QLatin1Char('\\')); }

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    const QStringList path = ResolvePath(key);
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    const bool exists = Walk(hive.Current(), path) != nullptr;
    const bool writable = FAccess == TRegAccess::ReadWrite;
    if (writable && !hive.Writable())
        return false;
    if (!exists) {
        if (!canCreate || !writable)
            return false;
        try {
            hive.Modify([&](RegKey& root) { WalkMutable(root, path, true); return true; },
                        QStringLiteral("Failed to create key %1").arg(key));
        } catch (const ERegistryException&) {
            return false;
        }
    }
    FCurrentPath = path;
    FOpen = true;
    FOpenWritable = writable;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key)
{
    const QStringList path = ResolvePath(key);
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    if (!Walk(hive.Current(), path))
        return false;
    FCurrentPath = path;
    FOpen = true;
    FOpenWritable = false;
    return true;
}

void TRegistry::CloseKey()
{
    FOpen = false;
    FOpenWritable = false;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const QString& key) const
{
    const QStringList path = ResolvePath(key);
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    return Walk(hive.Current(), path) != nullptr;
}

bool TRegistry::CreateKey(const QString& key)
{
    const QStringList path = ResolvePath(key);
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    if (Walk(hive.Current(), path))
        return true;
    try {
        hive.Modify([&](RegKey& root) { WalkMutable(root, path, true); return true; },
                    QStringLiteral("Failed to create key %1").arg(key));
    } catch (const ERegistryException&) {
        return false;
    }
    return true;
}

bool TRegistry::DeleteKey(const QString& key)
{
    const QStringList path = ResolvePath(key);
    if (path.isEmpty())
        return false;
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    if (!Walk(hive.Current(), path))
        return false;
    bool removed = false;
    try {
        hive.Modify(
            [&](RegKey& root) {
                RegKey* parent = WalkMutable(root, path.mid(0, path.size() - 1), false);
                removed = parent && parent->SubKeys.erase(Fold(path.last())) > 0;
                return removed;
            },
            QStringLiteral("Failed to delete key %1").arg(key));
    } catch (const ERegistryException&) {
        return false;
    }
    return removed;
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    if (!FOpen)
        return names;
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    if (const RegKey* k = Walk(hive.Current(), FCurrentPath))
        for (const auto& [folded, sub] : k->SubKeys)
            names << sub->Name;
    return names;
}

bool TRegistry::HasSubKeys() const { return !GetKeyNames().isEmpty(); }

bool TRegistry::ValueExists(const QString& name) const { return GetDataType(name) != TRegDataType::rdUnknown; }

TRegDataType TRegistry::GetDataType(const QString& name) const
{
    if (!FOpen)
        return TRegDataType::rdUnknown;
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    const RegKey* k = Walk(hive.Current(), FCurrentPath);
    const RegValue* v = k ? k->Value(name) : nullptr;
    return v ? v->Type : TRegDataType::rdUnknown;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    if (!FOpen)
        return names;
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    if (const RegKey* k = Walk(hive.Current(), FCurrentPath))
        for (const auto& [folded, v] : k->Values)
            names << v.Name;
    return names;
}

bool TRegistry::DeleteValue(const QString& name)
{
    if (!FOpen || !FOpenWritable)
        return false;
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    bool removed = false;
    try {
        hive.Modify(
            [&](RegKey& root) {
                RegKey* k = WalkMutable(root, FCurrentPath, false);
                removed = k && k->Values.erase(Fold(name)) > 0;
                return removed;
            },
            SetFailed(name));
    } catch (const ERegistryException&) {
        return false;
    }
    return removed;
}

// The stored value of `name` when it has `type`; a missing value gives an
// invalid QVariant when missingIsEmpty, otherwise raises; another type raises.
QVariant TRegistry::ReadTyped(const QString& name, TRegDataType type, bool missingIsEmpty) const
{
    if (!FOpen) {
        if (missingIsEmpty)
            return {};
        throw ERegistryException(GetFailed(name));
    }
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    const RegKey* k = Walk(hive.Current(), FCurrentPath);
    const RegValue* v = k ? k->Value(name) : nullptr;
    if (!v) {
        if (missingIsEmpty)
            return {};
        throw ERegistryException(GetFailed(name));
    }
    if (v->Type != type)
        throw ERegistryTypeError(InvalidType(name), FRoot, (QStringList(FCurrentPath) << name).join(u'\\'), type);
    return v->Data;
}

QString TRegistry::ReadString(const QString& name) const
{
    return ReadTyped(name, TRegDataType::rdString, true).toString();
}

int TRegistry::ReadInteger(const QString& name) const
{
    return ReadTyped(name, TRegDataType::rdInteger, false).toInt();
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const
{
    return ReadTyped(name, TRegDataType::rdBinary, false).toByteArray();
}

void TRegistry::WriteValue(const QString& name, TRegDataType type, const QVariant& data)
{
    if (!FOpen || !FOpenWritable)
        throw ERegistryException(SetFailed(name));
    const std::shared_ptr<Hive> held = HiveFor(FRoot);
    Hive& hive = *held;
    QMutexLocker lock(&hive.Mutex);
    hive.Modify(
        [&](RegKey& root) {
            // A key deleted by another process since it was opened takes no values.
            RegKey* k = WalkMutable(root, FCurrentPath, false);
            if (!k)
                throw ERegistryException(SetFailed(name));
            auto it = k->Values.find(Fold(name));
            RegValue v;
            v.Name = it == k->Values.end() ? name : it->second.Name;
            v.Type = type;
            v.Data = data;
            k->Values[Fold(name)] = std::move(v);
            return true;
        },
        SetFailed(name));
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    WriteValue(name, TRegDataType::rdString, value);
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    WriteValue(name, TRegDataType::rdInteger, value);
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& value)
{
    WriteValue(name, TRegDataType::rdBinary, value);
}

} // namespace kvx
