#include "core/session_rows_query.h"

#include "platform/exception.h"

#include <QMutex>

#include <memory>

namespace kvx {

namespace {

QMutex& RunnerLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<const TSessionRowsQuery>& Runner()
{
    static std::shared_ptr<const TSessionRowsQuery> runner;
    return runner;
}

} // namespace

QVariant TSessionRows::Value(std::size_t Row, const QString& Name) const
{
    const qsizetype i = Columns.indexOf(Name.toUpper());
    if (i < 0 || Row >= Rows.size() || i >= Rows[Row].size())
        return {};
    return Rows[Row][i];
}

void SetSessionRowsQuery(TSessionRowsQuery Query)
{
    auto runner = Query ? std::make_shared<const TSessionRowsQuery>(std::move(Query)) : nullptr;
    QMutexLocker guard(&RunnerLock());
    Runner() = std::move(runner);
}

TSessionRows OpenSessionRows(const QString& SQL, const QStringList& Params, bool WithNoLock)
{
    std::shared_ptr<const TSessionRowsQuery> runner;
    {
        QMutexLocker guard(&RunnerLock());
        runner = Runner();
    }
    if (!runner)
        throw Exception(QStringLiteral("No database runner is installed for the statement: %1").arg(SQL));
    return (*runner)(SQL, Params, WithNoLock);
}

} // namespace kvx
