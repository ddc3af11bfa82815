#include "core/debug_log_hook.h"

#include <QMutex>
#include <QMutexLocker>

namespace kvx {

namespace {

QMutex& WriterMutex()
{
    static QMutex m;
    return m;
}

TDebugLogWriter& Writer()
{
    static TDebugLogWriter w;
    return w;
}

} // namespace

void SetDebugLogWriter(TDebugLogWriter writer)
{
    QMutexLocker lock(&WriterMutex());
    Writer() = std::move(writer);
}

void WriteDebugLogLine(const QString& category, const QString& text)
{
    TDebugLogWriter w;
    {
        QMutexLocker lock(&WriterMutex());
        w = Writer();
    }
    if (w)
        w(category, text);
}

} // namespace kvx
