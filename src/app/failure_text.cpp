#include "app/failure_text.h"

#include "app/route_a.h"
#include "app/run_lock.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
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

template <class E>
bool Is(const std::exception& Failure)
{
    return dynamic_cast<const E*>(&Failure) != nullptr;
}

} // namespace

TUpdateFailureKind UpdateFailureKindOf(const std::exception& Failure)
{
    if (Is<EPartyUpdateDownloadFailed>(Failure) || Is<EUserListDownloadError>(Failure))
        return TUpdateFailureKind::Download;
    if (Is<EPartyUpdateListFailed>(Failure) || Is<EUserListFormatError>(Failure) || Is<EUserListValueError>(Failure))
        return TUpdateFailureKind::ListFormat;
    if (Is<EPartyUpdateRefused>(Failure) || Is<EPartyRemovalRefused>(Failure))
        return TUpdateFailureKind::Refused;
    if (Is<EPartyUpdateLocked>(Failure) || Is<ERunLockBusy>(Failure))
        return TUpdateFailureKind::Locked;
    if (Is<EPartyUpdateDiskFull>(Failure) || Is<EListStoreError>(Failure))
        return TUpdateFailureKind::Disk;
    return TUpdateFailureKind::Database;
}

QString UpdateFailureSentence(TUpdateFailureKind Kind)
{
    switch (Kind) {
    case TUpdateFailureKind::Download:
        return UpdateText(8001, "E-fatura kullanıcı listesi indirilemedi; internet bağlantısını ve liste adresini "
                                "denetleyip güncellemeyi yeniden başlatın.");
    case TUpdateFailureKind::ListFormat:
        return UpdateText(8002, "İndirilen liste kullanılamadı; bir süre sonra yeniden deneyin, sorun sürerse sistem "
                                "yöneticinize bildirin.");
    case TUpdateFailureKind::Refused:
        return UpdateText(8003, "Liste, carilerin olağandışı bir kısmını silecekti; hiçbir şey değiştirilmedi, listeyi "
                                "sistem yöneticinize denetletin.");
    case TUpdateFailureKind::Locked:
        return UpdateText(8004, "Bu veritabanında başka bir cari güncellemesi sürüyor; o bittikten sonra yeniden "
                                "deneyin.");
    case TUpdateFailureKind::Disk:
        return UpdateText(8005, "İndirilen liste için diskte yer yok; yer açıp güncellemeyi yeniden başlatın.");
    case TUpdateFailureKind::Database:
        break;
    }
    return UpdateText(8006, "Cariler veritabanına yazılamadı, hiçbir şey değiştirilmedi; sistem yöneticinize "
                            "bildirin.");
}

void RaisePartyUpdateFailure(const std::exception& Cause)
{
    if (const auto* failed = dynamic_cast<const EPartyUpdateFailed*>(&Cause))
        failed->Raise();
    const TUpdateFailureKind kind = UpdateFailureKindOf(Cause);
    const QString text = UpdateFailureSentence(kind) + u'\n' + ExceptionMessage(Cause);
    switch (kind) {
    case TUpdateFailureKind::Download:
        throw EPartyUpdateDownloadFailed(text);
    case TUpdateFailureKind::ListFormat:
        throw EPartyUpdateListFailed(text);
    case TUpdateFailureKind::Refused:
        throw EPartyUpdateRefused(text);
    case TUpdateFailureKind::Locked:
        throw EPartyUpdateLocked(text);
    case TUpdateFailureKind::Disk:
        throw EPartyUpdateDiskFull(text);
    case TUpdateFailureKind::Database:
        break;
    }
    throw EPartyUpdateFailed(text);
}

QString UpdateFailureSentence(const std::exception& Failure, QString* Detail)
{
    const QString message = ExceptionMessage(Failure);
    if (Is<EPartyUpdateFailed>(Failure)) {
        const qsizetype end = message.indexOf(u'\n');
        if (Detail)
            *Detail = end < 0 ? QString() : message.mid(end + 1);
        return end < 0 ? message : message.left(end);
    }
    if (Detail)
        *Detail = message;
    return UpdateFailureSentence(UpdateFailureKindOf(Failure));
}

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
        // A database message after a finished sentence (the one a user reads
        // first) keeps its own line; after a heading it continues it.
        bool ownLine = false;
        if (tagged != all.cend()) {
            cause = *tagged;
            if (quoted < 0) {
                text.truncate(text.indexOf(cause));
                const QString before = text.trimmed();
                ownLine = text.endsWith(u'\n')
                          && (before.endsWith(u'.') || before.endsWith(u'!') || before.endsWith(u'?'));
            }
        } else {
            // An error the database layer appended after the statement.
            const QStringList quotedLines = NonEmptyLines(text.mid(quoted));
            cause = quotedLines.value(quotedLines.size() - 1);
        }
        if (quoted >= 0)
            text.truncate(quoted);
        lines = NonEmptyLines(text);
        if (lines.isEmpty() || ownLine)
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
