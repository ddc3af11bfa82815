#include "platform/type_library.h"

#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kvx {

namespace {

const QString kPlatformKey = QStringLiteral("linux");

QString GuidText(const QUuid& id) { return id.toString(QUuid::WithBraces).toUpper(); }

QString VersionText(int major, int minor)
{
    return QStringLiteral("%1.%2").arg(major, 0, 16).arg(minor, 0, 16);
}

QString ResolveLibraryFile(const QString& path)
{
    if (path.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(path))
        return FindFileIgnoringCase(path);
    QString found = FindFileIgnoringCase(QDir::current().filePath(path));
    if (found.isEmpty() && QCoreApplication::instance())
        found = FindFileIgnoringCase(QDir(QCoreApplication::applicationDirPath()).filePath(path));
    return found;
}

bool ParseLibrary(const QString& file, TTypeLibrary& lib)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    lib.Name = o.value(QStringLiteral("library")).toString();
    lib.LibId = QUuid(o.value(QStringLiteral("libid")).toString());
    const QStringList version = o.value(QStringLiteral("version")).toString().split(QLatin1Char('.'));
    bool okMajor = false, okMinor = false;
    lib.MajorVersion = version.value(0).toInt(&okMajor);
    lib.MinorVersion = version.value(1).toInt(&okMinor);
    if (lib.LibId.isNull() || !okMajor || !okMinor)
        return false;
    lib.Path = QFileInfo(file).absoluteFilePath();
    for (const QJsonValue& v : o.value(QStringLiteral("interfaces")).toArray()) {
        const QJsonObject jo = v.toObject();
        auto info = std::make_shared<TTypeInfo>();
        info->Name = jo.value(QStringLiteral("name")).toString();
        info->Iid = QUuid(jo.value(QStringLiteral("iid")).toString());
        info->Parent = jo.value(QStringLiteral("parent")).toString();
        for (const QJsonValue& m : jo.value(QStringLiteral("members")).toArray())
            info->Members << m.toString();
        if (info->Iid.isNull())
            return false;
        lib.Interfaces << info;
    }
    return true;
}

} // namespace

DISPID TTypeInfo::IdOfName(const QString& name) const
{
    for (qsizetype i = 0; i < Members.size(); ++i)
        if (Members[i].compare(name, Qt::CaseInsensitive) == 0)
            return DISPID(i + 1);
    return DISPID_UNKNOWN;
}

QString TTypeInfo::NameOfId(DISPID id) const
{
    return id >= 1 && id <= Members.size() ? Members[id - 1] : QString();
}

std::shared_ptr<const TTypeInfo> TTypeLibrary::FindInterface(const QUuid& iid) const
{
    for (const auto& i : Interfaces)
        if (i->Iid == iid)
            return i;
    return nullptr;
}

QString FindFileIgnoringCase(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isFile())
        return fi.absoluteFilePath();
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return QString();
    const QString wanted = fi.fileName();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(entry);
    return QString();
}

HRESULT LoadTypeLib(const QString& path, TTypeLibraryPtr* lib)
{
    if (!lib)
        return E_POINTER;
    lib->reset();
    const QString file = ResolveLibraryFile(path);
    if (file.isEmpty())
        return TYPE_E_CANTLOADLIBRARY;
    auto loaded = std::make_shared<TTypeLibrary>();
    if (!ParseLibrary(file, *loaded))
        return TYPE_E_CANTLOADLIBRARY;
    *lib = std::move(loaded);
    return S_OK;
}

QString TypeLibRegistryKey(const QUuid& libId, int major, int minor, int lcid)
{
    return QStringLiteral("\\Software\\Classes\\TypeLib\\%1\\%2\\%3")
        .arg(GuidText(libId), VersionText(major, minor))
        .arg(lcid, 0, 16);
}

HRESULT LoadRegTypeLib(const QUuid& libId, int major, int minor, int lcid, TTypeLibraryPtr* lib)
{
    if (!lib)
        return E_POINTER;
    lib->reset();
    QString file;
    try {
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
        if (!reg.OpenKeyReadOnly(TypeLibRegistryKey(libId, major, minor, lcid) + QLatin1Char('\\') + kPlatformKey))
            return TYPE_E_LIBNOTREGISTERED;
        file = reg.ReadString(QString());
    } catch (const ERegistryException&) {
        return TYPE_E_LIBNOTREGISTERED;
    }
    if (file.isEmpty())
        return TYPE_E_LIBNOTREGISTERED;
    return LoadTypeLib(file, lib);
}

HRESULT RegisterTypeLib(const QString& path)
{
    TTypeLibraryPtr lib;
    const HRESULT hr = LoadTypeLib(path, &lib);
    if (Failed(hr))
        return hr;
    try {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        const QString lcidKey = TypeLibRegistryKey(lib->LibId, lib->MajorVersion, lib->MinorVersion, 0);
        // The version key carries the library's name, as on Windows.
        if (!reg.OpenKey(lcidKey.section(QLatin1Char('\\'), 0, -2), true))
            return E_ACCESSDENIED;
        reg.WriteString(QString(), lib->Name);
        reg.CloseKey();
        if (!reg.OpenKey(lcidKey + QLatin1Char('\\') + kPlatformKey, true))
            return E_ACCESSDENIED;
        reg.WriteString(QString(), lib->Path);
    } catch (const ERegistryException&) {
        return E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT UnRegisterTypeLib(const QUuid& libId, int major, int minor, int lcid)
{
    try {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        const QString libKey = QStringLiteral("\\Software\\Classes\\TypeLib\\") + GuidText(libId);
        const QString versionKey = libKey + QLatin1Char('\\') + VersionText(major, minor);
        if (!reg.KeyExists(TypeLibRegistryKey(libId, major, minor, lcid)))
            return TYPE_E_LIBNOTREGISTERED;
        if (!reg.DeleteKey(versionKey))
            return E_ACCESSDENIED;
        if (reg.OpenKeyReadOnly(libKey) && !reg.HasSubKeys()) {
            reg.CloseKey();
            reg.DeleteKey(libKey);
        }
    } catch (const ERegistryException&) {
        return E_ACCESSDENIED;
    }
    return S_OK;
}

} // namespace kvx
