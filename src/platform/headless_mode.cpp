#include "platform/headless_mode.h"

#include "platform/gui_hooks.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kvx {

namespace {

// -1: automatic rule; 0 / 1: set explicitly.
std::atomic<int> gHeadless{-1};
std::mutex gSinkLock;
HeadlessLogSink gSink;

bool UnattendedByEnvironment()
{
    const QByteArray v = qgetenv("KOVARA_UNATTENDED").trimmed().toLower();
    return v == "1" || v == "true" || v == "yes";
}

} // namespace

bool IsHeadless()
{
    const int explicitValue = gHeadless.load();
    if (explicitValue >= 0)
        return explicitValue == 1;
    if (!HasWidgetHooks())
        return true;
    return UnattendedByEnvironment();
}

void SetHeadless(bool on) { gHeadless.store(on ? 1 : 0); }
void ResetHeadless() { gHeadless.store(-1); }

HeadlessLogSink SetHeadlessLogSinkForTests(HeadlessLogSink sink)
{
    std::lock_guard guard(gSinkLock);
    std::swap(gSink, sink);
    return sink;
}

void WriteHeadlessLog(const QString& line)
{
    HeadlessLogSink sink;
    {
        std::lock_guard guard(gSinkLock);
        sink = gSink;
    }
    if (sink) {
        try {
            sink(line);
        } catch (...) {
            // A failing sink must not turn a message into a crash; the line
            // still reaches standard error below.
        }
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

} // namespace kvx
