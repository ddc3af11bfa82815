#pragma once
// What the tests of the support libraries share: a throw-away installation
// folder holding copies of the stand-in libraries, the calls a stand-in
// recorded, and the trace lines the framework wrote.
#include "core/command_switches.h"
#include "core/kovara_hash.h"
#include "core/support_dll_slots.h"
#include "platform/shared_library.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_module_host.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kvx::test {

inline QString StandInFile(const char* builtName)
{
    return QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/support_dlls/") + QString::fromLatin1(builtName);
}
inline QString MessageDllFile() { return StandInFile("Yermali.DLL"); }
inline QString UiDllFile() { return StandInFile("ZuvosDLL.DLL"); }
inline QString HashDllFile() { return StandInFile("KvxHash.DLL"); }
// A library with none of the family's entry points.
inline QString PlainDllFile()
{
    return QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/standin_library/KvxStandIn.dll");
}

// An installation root ("<temp>/") with the folders "Ortak/" and "VTGuvenlik/"
// and the family's type libraries in "KvxTLB/" (sessions created while this
// root is current find them there).
class TInstallation {
public:
    TInstallation()
    {
        const QDir root(FDir.path());
        root.mkpath(QStringLiteral("Ortak"));
        root.mkpath(QStringLiteral("VTGuvenlik"));
        root.mkpath(QStringLiteral("KvxTLB"));
        const QDir tlb(QStringLiteral(KVX_SOURCE_DIR "/data/KvxTLB"));
        for (const QString& f : tlb.entryList(QDir::Files))
            QFile::copy(tlb.filePath(f), root.filePath(QStringLiteral("KvxTLB/") + f));
    }
    QString Root() const { return FDir.path() + QLatin1Char('/'); }
    QString Ortak() const { return Root() + QStringLiteral("Ortak/"); }
    // Copies Source into the folder under Name and returns the copy's path.
    QString Put(const QString& source, const QString& folder, const QString& name) const
    {
        const QString target = folder + name;
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString() << " -> " << target.toStdString();
        return target;
    }

private:
    QTemporaryDir FDir;
};

// The calls the stand-in in Handle recorded, one per line.
inline QStringList RecordedCalls(void* handle)
{
    using CallsFn = kvx_status (*)(kvx_char16*, int32_t);
    const auto calls = reinterpret_cast<CallsFn>(ResolveInModule(handle, "KvxTestCalls"));
    if (!calls)
        return {};
    Utf16Buffer buffer(1 << 16);
    calls(buffer.Data(), buffer.Capacity());
    return buffer.Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline void SetCanUnload(void* handle, bool canUnload)
{
    using SetFn = void (*)(kvx_bool);
    if (const auto set = reinterpret_cast<SetFn>(ResolveInModule(handle, "KvxTestSetCanUnload")))
        set(canUnload ? 1 : 0);
}

// Empties every slot and cell and closes the hash library, so that the next
// test loads its own copies.
inline void UnloadAllSupportDlls()
{
    SetCurrentGenelDLL(gdRunningModule);
    {
        std::lock_guard lock(DLLTableLock());
        for (int i = 0; i < DilDLLCount; ++i)
            SetCanUnload(DilDLLCell(i), true);
    }
    for (std::uint8_t slot = 0; slot < GenelDLLSlotCount - 1; ++slot)
        SetCanUnload(GenelDLLHandle(slot), true);
    UnloadDilDLLs();
    UnloadAllGenelDLLs();
    KovaraHashObj().CloseDLL();
}

// Collects the framework's trace lines ("<category> : <text>") while it lives,
// with the DEBUG switch on.
class TTraceCapture {
public:
    TTraceCapture()
    {
        Active() = this;
        SetCommandLineParams({QStringLiteral("DEBUG")});
        FPrevious = qInstallMessageHandler(&TTraceCapture::Handler);
    }
    ~TTraceCapture()
    {
        qInstallMessageHandler(FPrevious);
        ResetCommandLineParams();
        Active() = nullptr;
    }
    // The lines whose category starts with Prefix, as "<category> : <text>".
    QStringList Lines(const QString& prefix) const
    {
        QMutexLocker lock(&FMutex);
        QStringList out;
        for (const QString& line : FLines) {
            // "[VELQOR] <time> <category> : <text>"
            const qsizetype start = line.indexOf(QLatin1Char(' ') + prefix);
            if (start >= 0)
                out << line.mid(start + 1);
        }
        return out;
    }

private:
    static TTraceCapture*& Active()
    {
        static TTraceCapture* active = nullptr;
        return active;
    }
    static void Handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // Any thread may trace.
        if (Active() && QByteArray(context.category) == "kovara.debug") {
            QMutexLocker lock(&Active()->FMutex);
            Active()->FLines << message;
        }
    }
    mutable QMutex FMutex;
    QStringList FLines;
    QtMessageHandler FPrevious = nullptr;
};

} // namespace kvx::test
