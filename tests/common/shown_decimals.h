#pragma once
// How many digits follow the session's decimal separator in the numbers a
// column shows: one count for a column whose digits line up.
#include "platform/format_settings.h"

#include <QStringList>

#include <set>

namespace kvxtest {

inline std::set<int> ShownDecimals(const QStringList& Texts)
{
    std::set<int> counts;
    const QChar separator = kvx::FormatSettings().DecimalSeparator;
    for (const QString& text : Texts) {
        if (text.isEmpty())
            continue;
        const qsizetype at = text.lastIndexOf(separator);
        counts.insert(at < 0 ? 0 : static_cast<int>(text.size() - at - 1));
    }
    return counts;
}

} // namespace kvxtest
