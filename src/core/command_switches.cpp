#include "core/command_switches.h"

#include "platform/shared_library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace kvx {

namespace {

std::mutex gParamsMutex;
std::optional<QStringList> gParamsOverride;
const QCoreApplication* gArgumentsOf = nullptr;
QStringList gArguments;
// Moves whenever what CommandLineParams gives may have changed: the switches
// asked for every statement are read again only then.
std::atomic<std::uint64_t> gParamsGeneration{1};

void ParamsChanged() { gParamsGeneration.fetch_add(1, std::memory_order_acq_rel); }

QStringList ProcessCommandLineParams()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.readAll();
    QStringList params;
    for (const QByteArray& arg : raw.split('\0'))
        params << QString::fromLocal8Bit(arg);
    // The text ends in a zero byte, which leaves one empty entry behind it.
    if (!params.isEmpty() && raw.endsWith('\0'))
        params.removeLast();
    if (!params.isEmpty())
        params.removeFirst();
    return params;
}

bool IsSwitchParam(const QString& param, const QString& name)
{
    const QString p = param.trimmed();
    if (p.compare(name, Qt::CaseInsensitive) == 0)
        return true;
    return p.size() == name.size() + 1 && (p.startsWith(u'/') || p.startsWith(u'-'))
        && QStringView(p).mid(1).compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList CommandLineParams()
{
    {
        std::lock_guard lock(gParamsMutex);
        if (gParamsOverride)
            return *gParamsOverride;
    }
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        // An application's arguments are fixed once it exists; asked for
        // every statement a query runs, they are read once per application.
        std::lock_guard lock(gParamsMutex);
        if (gArgumentsOf != app) {
            gArguments = QCoreApplication::arguments();
            if (!gArguments.isEmpty())
                gArguments.removeFirst();
            gArgumentsOf = app;
            ParamsChanged();
            // Another application object may later take the same address.
            qAddPostRoutine([] {
                std::lock_guard forget(gParamsMutex);
                gArgumentsOf = nullptr;
                gArguments.clear();
                ParamsChanged();
            });
        }
        return gArguments;
    }
    return ProcessCommandLineParams();
}

void SetCommandLineParams(const QStringList& params)
{
    std::lock_guard lock(gParamsMutex);
    gParamsOverride = params;
    ParamsChanged();
}

void ResetCommandLineParams()
{
    std::lock_guard lock(gParamsMutex);
    gParamsOverride.reset();
    ParamsChanged();
}

bool HasCommandSwitch(const QString& Name)
{
    const QString name = Name.trimmed();
    const QStringList params = CommandLineParams();
    for (const QString& param : params) {
        if (IsSwitchParam(param, name))
            return true;
    }
    return false;
}

namespace {

bool ReadTracerPid()
{
    // A tracer's process id stands in the line "TracerPid:" of the process
    // status; 0 means none. Read with plain calls.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        if (used == sizeof buffer - 1)
            break;
    }
    ::close(fd);
    buffer[used] = '\0';
    const char* line = std::strstr(buffer, "\nTracerPid:");
    if (!line)
        return false;
    line += std::strlen("\nTracerPid:");
    while (*line == ' ' || *line == '\t')
        ++line;
    return *line >= '1' && *line <= '9';
}

} // namespace

bool IsDebuggerAttached()
{
    // Asked for every statement and trace line: the status file is read at
    // most once a second (a debugger attaching is seen within that second).
    static std::atomic<qint64> checkedAt{std::numeric_limits<qint64>::min()};
    static std::atomic<bool> attached{false};
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    const qint64 now = clock.elapsed();
    const qint64 last = checkedAt.load(std::memory_order_acquire);
    if (last != std::numeric_limits<qint64>::min() && now - last < 1000)
        return attached.load(std::memory_order_relaxed);
    attached.store(ReadTracerPid(), std::memory_order_relaxed);
    checkedAt.store(now, std::memory_order_release);
    return attached.load(std::memory_order_relaxed);
}

namespace {

bool ProfilerSwitchOn()
{
    const QStringList params = CommandLineParams();
    const QString name = QStringLiteral("PROFILER");
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (!IsSwitchParam(params[i], name))
            continue;
        if (i + 1 >= params.size() || params[i + 1].isEmpty())
            return true;
        return params[i + 1].compare(RunningModuleFileName(), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The DEBUG and PROFILER switches as this thread last read them, kept while
// the parameters and the application object stay the same.
struct TSwitchesSeen {
    std::uint64_t Generation = 0;
    const QCoreApplication* App = nullptr;
    bool Debug = false;
    bool Profiler = false;
};

const TSwitchesSeen& SwitchesSeen()
{
    thread_local TSwitchesSeen seen;
    const QCoreApplication* app = QCoreApplication::instance();
    const std::uint64_t generation = gParamsGeneration.load(std::memory_order_acquire);
    if (seen.Generation != generation || seen.App != app) {
        seen.Debug = HasCommandSwitch(QStringLiteral("DEBUG"));
        seen.Profiler = ProfilerSwitchOn();
        seen.Generation = generation;
        seen.App = app;
    }
    return seen;
}

} // namespace

bool IsDebugMode() { return SwitchesSeen().Debug || IsDebuggerAttached(); }

bool IsProfilerEnabled() { return SwitchesSeen().Profiler; }

QString RunningModuleFileName()
{
    const QString path = SharedLibrary::ThisModuleFileName();
    if (!path.isEmpty())
        return QFileInfo(path).fileName();
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

} // namespace kvx
