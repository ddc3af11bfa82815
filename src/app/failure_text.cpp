#include "app/failure_text.h"

#include "core/debug_log.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace kvx {

namespace {

const QChar kEllipsis(0x2026);

// The sections in which the database layer quotes a statement.
qsizetype FirstQuotedSection(const QString& Text)
{
    qsizetype first = -1;
    for (const QLatin1String marker : {QLatin1String("DBQuery : "), QLatin1String("SQL : ")}) {
        const qsizetype at = Text.indexOf(marker);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first;
}

// A message line of the database or its client, as the database layer tags it.
bool IsDatabaseMessageLine(const QString& Line)
{
    static const QRegularExpression tag(
        QStringLiteral(R"(\((?:KovaraMS|KovaraORA)-[^()]*,-?\d+\)\s*$|\(KovaraADO\)\s*$)"));
    return tag.match(Line).hasMatch();
}

QStringList NonEmptyLines(const QString& Text)
{
    QStringList lines;
    for (const QString& line : Text.split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

QString Cut(const QString& Line)
{
    return Line.size() <= FailureSummaryLineLength ? Line : Line.left(FailureSummaryLineLength - 1) + kEllipsis;
}

} // namespace

QString FailureSummary(const QString& Message)
{
    QString text = Message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');

    QStringList lines;
    const QStringList all = NonEmptyLines(text);
    const auto tagged = std::find_if(all.cbegin(), all.cend(), IsDatabaseMessageLine);
    const qsizetype quoted = FirstQuotedSection(text);
    if (quoted >= 0 || tagged != all.cend()) {
        // Whatever stands before the quoted statement (or before the
        // database's message), then the database's message.
        QString cause;
        if (tagged != all.cend()) {
            cause = *tagged;
            if (quoted < 0)
                text.truncate(text.indexOf(cause));
        } else {
            // An error the database layer appended after the statement.
            const QStringList quotedLines = NonEmptyLines(text.mid(quoted));
            cause = quotedLines.value(quotedLines.size() - 1);
        }
        if (quoted >= 0)
            text.truncate(quoted);
        lines = NonEmptyLines(text);
        if (lines.isEmpty())
            lines << cause;
        else if (tagged != all.cend())
            lines.last() += u' ' + cause;
    } else {
        lines = all;
    }

    const bool dropped = lines.size() > FailureSummaryLines;
    lines = lines.mid(0, FailureSummaryLines);
    for (QString& line : lines)
        line = Cut(line);
    if (dropped && !lines.last().endsWith(kEllipsis))
        lines.last() += u' ' + QString(kEllipsis);
    return lines.join(u'\n');
}

QString TraceFailure(const QString& Message)
{
    WriteDebugLog(QStringLiteral("efatcari"), Message);
    return FailureSummary(Message);
}

} // namespace kvx
