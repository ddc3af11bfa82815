/*
 * Sends debug records to an installed profiler sink or, when the profiler is off and debug mode is
 * on, to the logging category; it also reads the process's resident memory. WriteDebugLog picks
 * the route. For the profiler it creates a TKovaraProfilerData, whose constructor captures
 * session, module and stack, fills in the text and calls Send, which hands a JSON record to the
 * sink. The sink and the session provider are process-wide and share one mutex, and they are
 * called only after it is released.
 */
#include "core/debug_log.h"

#include "core/command_switches.h"
#include "core/database_dialect.h"
#include "core/os_error.h"

#include <QLocale>
#include <QSet>
#include <QTime>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace kvx {

Q_LOGGING_CATEGORY(lcKovaraDebug, "kovara.debug")

namespace {

// Held just to copy or replace the two pointers below. Calling a hook under it would deadlock as
// soon as the hook itself wrote a debug record, since the mutex is not recursive.
std::mutex gHooksMutex;
std::shared_ptr<const TProfilerSink> gSink;
std::shared_ptr<const TProfilerSessionProvider> gSessionProvider;

std::shared_ptr<const TProfilerSink> CurrentSink()
{
    // The returned copy keeps the sink alive for its user even if another thread replaces or
    // resets it meanwhile.
    std::lock_guard lock(gHooksMutex);
    return gSink;
}

QString SinkText(const std::function<QString()>& f)
{
    // An unset callback counts as empty text, so a sink may supply only some of them.
    return f ? f() : QString();
}

// "module(function+offset) [address]" with the function name demangled.
QString FrameText(const char* symbol)
{
    std::string line(symbol);
    const auto open = line.find('(');
    // The search starts at the parenthesis because the module path may hold plus signs itself, as
    // libstdc++.so does. A frame without a name, such as prog(+0x1234), fails the last test and
    // stays unchanged.
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        const std::string mangled = line.substr(open + 1, plus - open - 1);
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
        // lib.so(_ZN3kvx3FooEv+0x1a) becomes lib.so(kvx::Foo()+0x1a). A name that is not mangled,
        // such as main, gives a nonzero status and is kept.
        if (status == 0 && demangled)
            line.replace(open + 1, mangled.size(), demangled.get());
    }
    return QString::fromLocal8Bit(line.c_str());
}

QString CurrentStackTraceText()
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // The strings lie in the same allocation as the pointer array, so a single free releases them
    // all.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return QString();
    QStringList lines;
    // Frame 0 is this function and frame 1 the record's constructor.
    for (int i = 2; i < count; ++i)
        lines << FrameText(symbols.get()[i]);
    return lines.join(u'\n');
}

// Categories of the framework's own housekeeping that would flood the profiler.
bool IsHiddenFromProfiler(const QString& category)
{
    // Entries are in upper case because the category is trimmed and upper-cased before the lookup.
    // Only whole names match: DILDLL 78 is hidden, DILDLL 79 is not.
    static const QSet<QString> hidden = [] {
        QSet<QString> set{QStringLiteral("DATAGLOBALMANAGER"), QStringLiteral("GENELDLL"),
                          QStringLiteral("KOVARA.CORE.DLLHANDLE"), QStringLiteral("KOVARA_DLL")};
        for (int i = 1; i <= 78; ++i)
            set.insert(QStringLiteral("DILDLL ") + QString::number(i));
        for (int i = 0; i <= 10; ++i)
            set.insert(QStringLiteral("GENELDLL ") + QString::number(i));
        return set;
    }();
    return hidden.contains(category.trimmed().toUpper());
}

} // namespace

void SetProfilerSink(TProfilerSink sink)
{
    auto shared = std::make_shared<const TProfilerSink>(std::move(sink));
    std::lock_guard lock(gHooksMutex);
    gSink = std::move(shared);
}

void ResetProfilerSink()
{
    std::lock_guard lock(gHooksMutex);
    gSink.reset();
}

void SetProfilerSessionProvider(TProfilerSessionProvider provider)
{
    // An empty provider is stored as null, which makes new records use default session values.
    auto shared = provider ? std::make_shared<const TProfilerSessionProvider>(std::move(provider)) : nullptr;
    std::lock_guard lock(gHooksMutex);
    gSessionProvider = std::move(shared);
}

// ------------------------------------------------------- TKovaraProfilerData

TKovaraProfilerData::TKovaraProfilerData()
{
    std::shared_ptr<const TProfilerSessionProvider> provider;
    {
        std::lock_guard lock(gHooksMutex);
        provider = gSessionProvider;
    }
    const auto sink = CurrentSink();
    try {
        const TProfilerSessionValues session = provider ? (*provider)() : TProfilerSessionValues();
        // Where companies are schemas this yields the schema user, otherwise the database name.
        FDbName = DialectOf(session.DataBaseType).CompanyOwnerName(session.DBName, session.DBUserName);
        FMainFormHandle = session.MainFormHandle;
        FProfileType = TProfileType::ptGeneral;
        FStackTrace.clear();
        FModulName.clear();
        if (sink) {
            FModulName = SinkText(sink->ModulName);
            // Asked for each record, so tracing can be switched while running. The trace must be
            // taken directly from this constructor, because a fixed two frames are skipped.
            if (sink->StackTraceEnable && sink->StackTraceEnable())
                FStackTrace = CurrentStackTraceText();
        }
    } catch (const std::exception&) {
        FModulName.clear();
    }
}

void TKovaraProfilerData::Send() const
{
    try {
        // Fetched again rather than kept from construction, so a sink removed in between drops the
        // record.
        const auto sink = CurrentSink();
        if (!sink || !sink->SendData)
            return;
        TJsonValue record = TJsonValue::Object();
        record.Insert(QStringLiteral("Type"), static_cast<int>(FProfileType))
            .Insert(QStringLiteral("TypeDesc"), FProfileTypeDesc)
            .Insert(QStringLiteral("DBName"), FDbName)
            .Insert(QStringLiteral("ApplicationID"), QString::number(FMainFormHandle))
            .Insert(QStringLiteral("ApplicationName"), SinkText(sink->ModulName))
            .Insert(QStringLiteral("Version"), SinkText(sink->ModulVerison))
            .Insert(QStringLiteral("Command"), FProfileText)
            .Insert(QStringLiteral("ParamValues"), fProfileParamValues)
            .Insert(QStringLiteral("StackTrace"), FStackTrace)
            .Insert(QStringLiteral("ScreenShot"), SinkText(sink->ScreenShotImage));
        // Connect is optional; when present, it is asked once per record, after the record is
        // built, and false drops it.
        if (sink->Connect && !sink->Connect())
            return;
        sink->SendData(record);
    } catch (...) {
        // A record that cannot be built or sent is dropped; tracing never fails the caller.
    }
}

// ------------------------------------------------------------ WriteDebugLog

void WriteDebugLog(const QString& Category, const QString& Text, const QString& ParamValues)
{
    if (IsProfilerEnabled()) {
        // A hidden category is dropped altogether; it does not fall through to the debug log.
        if (IsHiddenFromProfiler(Category))
            return;
        TKovaraProfilerData data;
        data.SetProfileTypeDesc(QStringLiteral("DebugInfo [ %1 ]").arg(Category));
        if (Category.contains(u"KSQL") || Category.contains(u"EXEC"))
            data.SetProfileType(TProfileType::ptSQL);
        // Tested after the SQL check, so this type wins when a category contains both marks. Both
        // checks are case-sensitive, unlike the hidden list.
        if (Category.contains(u"KVXPROFILER"))
            data.SetProfileType(TProfileType::ptKvxProfiler);
        data.SetProfileText(Text);
        data.SetProfileParamValues(ParamValues);
        data.Send();
    } else if (IsDebugMode()) {
        // The logging framework ends the line itself.
        qCDebug(lcKovaraDebug).noquote()
            << QStringLiteral("[VELQOR] ") + QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat)
                   + u' ' + Category + QStringLiteral(" : ") + Text;
    }
}

std::int64_t GetProcessWorkingSetSize()
{
    // Second field of the memory status: resident pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseLastOSError();
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    // An empty read sets no errno, so it is reported as an I/O error.
    if (n <= 0)
        RaiseLastOSError(n < 0 ? readError : EIO);
    buffer[n] = '\0';
    long long size = 0, resident = 0;
    if (std::sscanf(buffer, "%lld %lld", &size, &resident) != 2)
        RaiseLastOSError(EIO);
    // Pages to bytes: 2560 resident pages of 4096 bytes give 10485760.
    return static_cast<std::int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

} // namespace kvx
