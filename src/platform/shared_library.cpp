#include "platform/shared_library.h"

#include "platform/utf16_text.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>

namespace kvx {

namespace {

// Files of `folder` whose names equal `name` ignoring case, sorted.
QString FirstCaseInsensitive(const QDir& dir, const QString& name, const QStringList& files)
{
    QStringList hits;
    for (const QString& f : files)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            hits << f;
    if (hits.isEmpty())
        return QString();
    std::sort(hits.begin(), hits.end());
    return dir.filePath(hits.first());
}

} // namespace

QString FindLibraryFile(const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/'))
        return QString();
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QFileInfo exact(dir.filePath(fileName));
    if (exact.isFile())
        return exact.filePath();
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString found = FirstCaseInsensitive(dir, fileName, files);
    if (!found.isEmpty())
        return found;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    found = FirstCaseInsensitive(dir, base + QStringLiteral(".so"), files);
    if (!found.isEmpty())
        return found;
    return FirstCaseInsensitive(dir, QStringLiteral("lib") + base + QStringLiteral(".so"), files);
}

QString FindLibraryPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return FindLibraryFile(QString(), path);
    return FindLibraryFile(slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1));
}

SharedLibrary::~SharedLibrary()
{
    Unload();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr)),
      FFileName(std::move(other.FFileName)),
      FError(std::move(other.FError))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        Unload();
        FHandle = std::exchange(other.FHandle, nullptr);
        FFileName = std::move(other.FFileName);
        FError = std::move(other.FError);
    }
    return *this;
}

bool SharedLibrary::Load(const QString& path)
{
    Unload();
    FError.clear();
    const QString file = FindLibraryPath(path);
    if (file.isEmpty()) {
        FError = QStringLiteral("%1: no such library file").arg(path);
        return false;
    }
    const QByteArray native = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    dlerror();
    void* h = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = dlerror();
        FError = err ? QString::fromLocal8Bit(err) : QStringLiteral("%1: cannot be loaded").arg(file);
        return false;
    }
    FHandle = h;
    FFileName = QFileInfo(file).absoluteFilePath();
    return true;
}

bool SharedLibrary::LoadThisModule()
{
    Unload();
    FError.clear();
    const QString file = ThisModuleFileName();
    void* h = file.isEmpty() ? nullptr : dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        h = dlopen(nullptr, RTLD_NOW);   // the executable itself
    if (!h) {
        const char* err = dlerror();
        FError = err ? QString::fromLocal8Bit(err) : QStringLiteral("the running module cannot be opened");
        return false;
    }
    FHandle = h;
    FFileName = file;
    return true;
}

void* SharedLibrary::Resolve(const char* name) const
{
    if (!FHandle || !name)
        return nullptr;
    return dlsym(FHandle, name);
}

QString SharedLibrary::LastErrorText() const
{
    return ModuleLastErrorText(FHandle);
}

void* SharedLibrary::Release() noexcept
{
    FFileName.clear();
    return std::exchange(FHandle, nullptr);
}

bool SharedLibrary::Unload()
{
    if (!FHandle)
        return true;
    const bool ok = dlclose(FHandle) == 0;
    if (!ok) {
        const char* err = dlerror();
        FError = err ? QString::fromLocal8Bit(err) : QStringLiteral("%1: cannot be unloaded").arg(FFileName);
    }
    FHandle = nullptr;
    FFileName.clear();
    return ok;
}

void* ResolveInModule(void* handle, const char* name)
{
    if (!handle || !name)
        return nullptr;
    return dlsym(handle, name);
}

QString ModuleFileName(void* handle)
{
    if (!handle)
        return QString();
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return QString();
    if (map->l_name && *map->l_name)
        return QFileInfo(QFile::decodeName(map->l_name)).absoluteFilePath();
    // The main program's link map has no name.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString ModuleLastErrorText(void* handle)
{
    const auto fn = reinterpret_cast<kvx_last_error_fn>(ResolveInModule(handle, KVX_LAST_ERROR_ENTRY));
    if (!fn)
        return QString();
    Utf16Buffer buffer(1024);
    if (KVX_FAILED(fn(buffer.Data(), buffer.Capacity())))
        return QString();
    return buffer.Text();
}

bool UnloadModule(void* handle)
{
    if (!handle)
        return false;
    return dlclose(handle) == 0;
}

namespace {

std::atomic<const void*> gHostModuleAddress{nullptr};

// The loaded object that holds the running module's code: the registered
// host; else the object holding this code, unless that is one of the
// framework's own shared libraries, whose host is then the executable.
bool RunningModuleInfo(Dl_info& Info)
{
    if (const void* host = gHostModuleAddress.load())
        return dladdr(host, &Info) != 0 && Info.dli_fname;
    if (dladdr(reinterpret_cast<void*>(&SharedLibrary::ThisModuleFileName), &Info) == 0 || !Info.dli_fname)
        return false;
    if (!QFileInfo(QFile::decodeName(Info.dli_fname)).fileName().startsWith(QLatin1String("libkvx_")))
        return true;
    Info.dli_fname = nullptr;
    Info.dli_fbase = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            // The first object the loader lists is the executable.
            static_cast<Dl_info*>(data)->dli_fbase = reinterpret_cast<void*>(object->dlpi_addr);
            return 1;
        },
        &Info);
    static const QByteArray executable = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    Info.dli_fname = executable.constData();
    return !executable.isEmpty();
}

} // namespace

void SharedLibrary::SetHostModule(const void* Address) noexcept
{
    // The first host to name itself stays: a launcher-like program that links
    // the framework itself and then loads the program's module remains the
    // running module, as the process that holds the framework.
    const void* none = nullptr;
    gHostModuleAddress.compare_exchange_strong(none, Address);
}

QString SharedLibrary::ThisModuleFileName()
{
    // Every statement's query information names the module: the answer is
    // kept for as long as the registered host stays the same.
    thread_local const void* keptFor = nullptr;
    thread_local bool kept = false;
    thread_local QString keptName;
    const void* host = gHostModuleAddress.load();
    if (kept && keptFor == host)
        return keptName;
    Dl_info info{};
    QString name;
    if (RunningModuleInfo(info))
        name = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
    if (gHostModuleAddress.load() == host) {
        keptFor = host;
        kept = true;
        keptName = name;
    }
    return name;
}

const void* SharedLibrary::ThisModuleBase()
{
    Dl_info info{};
    return RunningModuleInfo(info) ? info.dli_fbase : nullptr;
}

} // namespace kvx
