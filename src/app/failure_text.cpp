#include "app/failure_text.h"

#include "app/route_a.h"
#include "app/run_lock.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
#include "app/work_tables.h"
#include "core/basis_class.h"
#include "core/debug_log.h"
#include "core/thread_contexts.h"
#include "platform/dbclient.h"
#include "platform/file_locks.h"
#include "platform/registry.h"
#include "platform/system_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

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

namespace {

// ---- Storage failures from the database's words ----------------------------------------

// The native numbers of the database's messages in Text, as the database
// layer tags them.
QList<int> NativeErrors(const QString& Text)
{
    static const QRegularExpression tag(QStringLiteral(R"(\((?:KovaraMS|KovaraORA)-[^,()]*,(-?\d+)\))"));
    QList<int> numbers;
    for (auto it = tag.globalMatch(Text); it.hasNext();)
        numbers << std::abs(it.next().captured(1).toInt());
    return numbers;
}

QString Captured(const QString& Text, const QString& Pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(Pattern).match(Text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The database or folder a database message names, in the user's words.
QString PlaceIn(const QString& Text)
{
    const QString file = Captured(Text, QStringLiteral(R"(\(file '([^']*)'\))"));
    const QString folder = Captured(Text, QStringLiteral(R"(\(folder '([^']*)'\))"));
    QString database = Captured(Text, QStringLiteral(R"(database '([^']*)')"));
    if (database.isEmpty())
        database = Captured(Text, QStringLiteral(R"x(database "([^"]*)")x"));
    if (!file.isEmpty())
        return UpdateText(8067, "%1 veritabanı (%2)")
            .arg(database.isEmpty() ? QFileInfo(file).completeBaseName() : database, file);
    if (!folder.isEmpty())
        return UpdateText(8068, "%1 klasörü").arg(folder);
    if (!database.isEmpty())
        return UpdateText(8069, "%1 veritabanı").arg(database);
    return QString();
}

// The program whose runs are updates.
const QString kUpdateProgram = QStringLiteral("efatcari");

// A lock's holder in the user's words: "kvx-sql, PID 812, kullanıcı ali", as
// much of it as is known.
QString HolderWords(const QString& Pid, const QString& Program, const QString& User)
{
    QStringList holder;
    if (!Program.isEmpty())
        holder << Program;
    holder << QStringLiteral("PID %1").arg(Pid);
    if (!User.isEmpty())
        holder << UpdateText(8118, "kullanıcı %1").arg(User);
    return holder.join(QStringLiteral(", "));
}

// Whether a process is an update of this program.
bool IsUpdateProcess(qint64 Pid)
{
    return ProcessProgramName(Pid) == kUpdateProgram;
}

// A lock that was not given within the wait: another update's when its
// holder is this program, or when a run's lock file in the database's folder
// is held by another process; otherwise another program's.
TUpdateFailure LockFailure(const QString& Text)
{
    TUpdateFailure f;
    f.Kind = TUpdateFailureKind::LockedByOther;
    f.Place = PlaceIn(Text);
    // "by process 812 (kvx-sql, user ali)", as much of it as was known.
    static const QRegularExpression writer(QStringLiteral(R"(by process (\d+)(?: \((?:(?!user )([^,)]+))?(?:, )?(?:user ([^)]*))?\))?)"));
    const QRegularExpressionMatch m = writer.match(Text);
    const QString program = m.hasMatch() ? m.captured(2) : QString();
    if (m.hasMatch())
        f.Holder = HolderWords(m.captured(1), program, m.captured(3));
    if (program == kUpdateProgram) {
        f.Kind = TUpdateFailureKind::Locked;
        return f;
    }
    // Another program writing the database while an update holds a run's
    // lock file of its folder: the run waits for that update, which is
    // named with its lock file.
    const QString file = Captured(Text, QStringLiteral(R"(\(file '([^']*)'\))"));
    if (!file.isEmpty())
        for (const QString& table : {WorkTableEFatCari, WorkTableEIrsCari}) {
            const QString lockFile =
                QFileInfo(file).dir().filePath(QStringLiteral("KOVARA.") + table + QStringLiteral(".lock"));
            const auto holder = FileWriteLockHolder(lockFile, TFileLockKind::Flock);
            if (!holder || !IsUpdateProcess(*holder))
                continue;
            f.Kind = TUpdateFailureKind::Locked;
            f.Place = UpdateText(8112, "%1 dosyası").arg(QDir::toNativeSeparators(lockFile));
            f.Holder = HolderWords(QString::number(*holder), kUpdateProgram, ProcessUserName(*holder));
            return f;
        }
    return f;
}

std::optional<TUpdateFailure> StorageFailureIn(const QList<int>& Natives, const QString& Text)
{
    for (const int native : Natives) {
        TUpdateFailure f;
        switch (native) {
        case 1105:
        case 9002: f.Kind = TUpdateFailureKind::DiskFull; break;
        case 3906: f.Kind = TUpdateFailureKind::ReadOnly; break;
        case 5120: f.Kind = TUpdateFailureKind::NoPermission; break;
        case 5172:
        case 824: f.Kind = TUpdateFailureKind::Damaged; break;
        case 823: f.Kind = TUpdateFailureKind::DiskError; break;
        case 1222: return LockFailure(Text);
        default: continue;
        }
        f.Place = PlaceIn(Text);
        if (f.Kind == TUpdateFailureKind::NoPermission)
            f.Missing = ParseRightsText(Text);
        return f;
    }
    return std::nullopt;
}

// The kind of a failure of the system on a file or folder (errno); NotThere
// is the kind when a file or folder on the way is not there.
TUpdateFailureKind KindOfSystemError(int Errno, TUpdateFailureKind NotThere)
{
    switch (SystemFaultOf(Errno)) {
    case TSystemFault::Full: return TUpdateFailureKind::DiskFull;
    case TSystemFault::ReadOnly: return TUpdateFailureKind::ReadOnly;
    case TSystemFault::Permission: return TUpdateFailureKind::NoPermission;
    case TSystemFault::NotThere: return NotThere;
    case TSystemFault::Other: break;
    }
    return TUpdateFailureKind::DiskError;
}

// A setting of the wrong type, named by its key path and its hive's file.
QString SettingTypeClause(const ERegistryTypeError& Failure)
{
    const QString file = QDir::toNativeSeparators(TRegistry::HiveFilePath(Failure.Hive()));
    const QString hive = Failure.Hive() == HKEY_LOCAL_MACHINE ? UpdateText(8121, "makine kayıt dosyası %1").arg(file)
                                                              : UpdateText(8122, "kullanıcı kayıt dosyası %1").arg(file);
    return Failure.Wanted() == TRegDataType::rdInteger
               ? UpdateText(8130, "%1 ayarı bir sayı olmalı (%2 içinde tipi \"integer\")").arg(Failure.ValuePath(), hive)
               : UpdateText(8131, "%1 ayarı bir metin olmalı (%2 içinde tipi \"string\")").arg(Failure.ValuePath(), hive);
}

// A run's lock that was not given within the wait: another update's when
// its holder is this program (or cannot be seen: another connection of this
// process), otherwise another program's; a lock file and its holder are
// named.
TUpdateFailure RunLockFailureOf(const ERunLockBusy& Busy)
{
    TUpdateFailure f;
    f.Kind = TUpdateFailureKind::Locked;
    if (Busy.LockFile().isEmpty())
        return f;
    f.Place = UpdateText(8112, "%1 dosyası").arg(QDir::toNativeSeparators(Busy.LockFile()));
    if (Busy.HolderPid() == 0)
        return f;
    f.Holder = HolderWords(QString::number(Busy.HolderPid()), Busy.HolderProgram(), Busy.HolderUser());
    if (Busy.HolderProgram() != kUpdateProgram)
        f.Kind = TUpdateFailureKind::LockedByOther;
    return f;
}

// A temporary file the list could not be stored in, by the system's reason.
TUpdateFailure ListStoreFailureOf(const EListStoreError& Failure)
{
    TUpdateFailure f;
    // A folder that is not there at all (TMPDIR naming one that was never
    // made, or was removed) is no right that is missing.
    if (!Failure.Folder().isEmpty() && SystemFaultOf(Failure.Errno()) != TSystemFault::Full
        && !QFileInfo(Failure.Folder()).exists() && !FolderNotEntered(Failure.Folder() + QStringLiteral("/x"))) {
        f.Kind = TUpdateFailureKind::Stated;
        f.Place = UpdateText(8132, "geçici dosyalar klasörü %1 (TMPDIR) yok")
                      .arg(QDir::toNativeSeparators(Failure.Folder()));
        return f;
    }
    f.Place = Failure.Folder().isEmpty() ? QString() : UpdateText(8068, "%1 klasörü").arg(Failure.Folder());
    f.Kind = KindOfSystemError(Failure.Errno(), TUpdateFailureKind::TempFolder);
    return f;
}

// A file of the run's own that failed, by the system's reason.
TUpdateFailure RunFileFailureOf(const ERunFileError& Failure)
{
    TUpdateFailure f;
    f.Kind = KindOfSystemError(Failure.Errno(), TUpdateFailureKind::Database);
    f.Place = UpdateText(8112, "%1 dosyası").arg(QDir::toNativeSeparators(Failure.Path()));
    if (f.Kind == TUpdateFailureKind::NoPermission)
        f.Missing = Failure.Missing();
    return f;
}

// The right that is missing, in the session's words.
QString RightWords(TFileRight Right)
{
    switch (Right) {
    case TFileRight::Read: return UpdateText(8108, "okuma");
    case TFileRight::Write: return UpdateText(8109, "yazma");
    case TFileRight::ReadWrite: return UpdateText(8110, "okuma ve yazma");
    case TFileRight::Enter: return UpdateText(8111, "girme");
    }
    return QString();
}

// The sentence's first letter as the session writes it at a sentence's start.
QString Capitalised(QString Text)
{
    if (!Text.isEmpty() && Text.front().isLower())
        Text.replace(0, 1, QLocale().toUpper(Text.left(1)));
    return Text;
}

QString Uncapitalised(QString Text)
{
    if (!Text.isEmpty() && Text.front().isUpper())
        Text.replace(0, 1, QLocale().toLower(Text.left(1)));
    return Text;
}

// What happened, as a part of a sentence, and what to do about it.
std::pair<QString, QString> ClauseAndAdvice(const TUpdateFailure& Failure)
{
    // Where the database's words name no place (a lock held by another
    // connection of this process): the company's database.
    const TBasisClass* session = CurrentBasisClass();
    const QString company = session && !session->DataBaseName().isEmpty() ? session->DataBaseName() : kCommonDatabase;
    const QString place = Failure.Place.isEmpty() ? UpdateText(8069, "%1 veritabanı").arg(company) : Failure.Place;
    const QString admin = UpdateText(8049, "Sistem yöneticinize bildirin.");
    switch (Failure.Kind) {
    case TUpdateFailureKind::DiskFull:
        return {UpdateText(8005, "diskte yer kalmadı (%1)").arg(place),
                UpdateText(8048, "Yer açıp güncellemeyi yeniden başlatın.")};
    case TUpdateFailureKind::ReadOnly: return {UpdateText(8014, "%1 salt okunur").arg(place), admin};
    case TUpdateFailureKind::NoPermission:
        if (const auto& m = Failure.Missing)
            return {UpdateText(8107, "%1 için %2 izni yok (sahibi %3, grubu %4, izinleri %5; çalıştıran kullanıcı %6)")
                        .arg(place, RightWords(m->Right), m->Owner, m->Group, m->Mode, m->User),
                    admin};
        return {UpdateText(8015, "%1 için izin yok").arg(place), admin};
    case TUpdateFailureKind::Damaged:
        return {UpdateText(8016, "%1 bozuk, bir veritabanı olarak okunamıyor").arg(place), admin};
    case TUpdateFailureKind::DiskError: return {UpdateText(8017, "%1 üzerinde disk hatası oldu").arg(place), admin};
    case TUpdateFailureKind::Locked:
        // The run lock's sentence up to its advice: "another update is running
        // on this database".
        return {Uncapitalised(UpdateFailureSentence(TUpdateFailureKind::Locked).section(u';', 0, 0)),
                UpdateText(8058, "O bittikten sonra yeniden deneyin.")};
    case TUpdateFailureKind::LockedByOther:
        return {UpdateText(8018, "%1 başka bir programın kilidinde kaldı ve bekleme süresi doldu%2")
                    .arg(place, Failure.Holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Failure.Holder)),
                UpdateText(8058, "O bittikten sonra yeniden deneyin.")};
    case TUpdateFailureKind::TempFolder:
        return {UpdateText(8019, "geçici dosyalar için %1 kullanılamıyor").arg(place), admin};
    case TUpdateFailureKind::Stated: return {Failure.Place, admin};
    default: break;
    }
    return {UpdateText(8066, "veritabanı bir adımı yapamadı"), admin};
}

template <class E>
bool Is(const std::exception& Failure)
{
    return dynamic_cast<const E*>(&Failure) != nullptr;
}

} // namespace

TUpdateFailure UpdateFailureOf(const std::exception& Failure)
{
    TUpdateFailure f;
    if (Is<EPartyUpdateDownloadFailed>(Failure) || Is<EUserListDownloadError>(Failure))
        f.Kind = TUpdateFailureKind::Download;
    else if (Is<EPartyUpdateListFailed>(Failure) || Is<EUserListFormatError>(Failure)
             || Is<EUserListValueError>(Failure))
        f.Kind = TUpdateFailureKind::ListFormat;
    else if (Is<EPartyUpdateRefused>(Failure) || Is<EPartyRemovalRefused>(Failure))
        f.Kind = TUpdateFailureKind::Refused;
    else if (const auto* busy = dynamic_cast<const ERunLockBusy*>(&Failure))
        f = RunLockFailureOf(*busy);
    else if (Is<EPartyUpdateLocked>(Failure))
        f.Kind = TUpdateFailureKind::Locked;
    else if (const auto* type = dynamic_cast<const ERegistryTypeError*>(&Failure)) {
        f.Kind = TUpdateFailureKind::Stated;
        f.Place = SettingTypeClause(*type);
    } else if (Is<EStatedCause>(Failure)) {
        f.Kind = TUpdateFailureKind::Stated;
        f.Place = ExceptionMessage(Failure).section(u'\n', 0, 0);
    }
    else if (Is<EPartyUpdateDiskFull>(Failure))
        f.Kind = TUpdateFailureKind::DiskFull;
    else if (const auto* failed = dynamic_cast<const EPartyUpdateFailed*>(&Failure))
        f.Kind = failed->Kind();
    else if (const auto* store = dynamic_cast<const EListStoreError*>(&Failure))
        f = ListStoreFailureOf(*store);
    else if (const auto* file = dynamic_cast<const ERunFileError*>(&Failure))
        f = RunFileFailureOf(*file);
    else if (const auto* client = dynamic_cast<const EDBClientError*>(&Failure)) {
        QList<int> natives;
        QString text;
        for (const TDBError& e : client->Errors()) {
            natives << std::abs(e.NativeError);
            text += e.Description + u'\n';
        }
        if (const auto storage = StorageFailureIn(natives, text))
            f = *storage;
    } else if (const QString text = ExceptionMessage(Failure); const auto storage = StorageFailureIn(NativeErrors(text), text))
        f = *storage;
    return f;
}

QString SystemErrorWords(int Errno)
{
    QString words;
    switch (SystemFaultOf(Errno)) {
    case TSystemFault::Full: words = UpdateText(8113, "disk dolu"); break;
    case TSystemFault::ReadOnly: words = UpdateText(8114, "dosya sistemi salt okunur"); break;
    case TSystemFault::Permission: words = UpdateText(8115, "izin yok"); break;
    case TSystemFault::NotThere: words = UpdateText(8116, "böyle bir dosya ya da klasör yok"); break;
    case TSystemFault::Other: words = UpdateText(8117, "sistem hatası"); break;
    }
    return QStringLiteral("%1 (%2)").arg(words, SystemErrorText(Errno));
}

TUpdateFailureKind UpdateFailureKindOf(const std::exception& Failure)
{
    return UpdateFailureOf(Failure).Kind;
}

QString UpdateFailureSentence(TUpdateFailureKind Kind)
{
    TUpdateFailure f;
    f.Kind = Kind;
    return UpdateFailureSentence(f);
}

QString UpdateFailureSentence(const TUpdateFailure& Failure)
{
    switch (Failure.Kind) {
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
        if (!Failure.Holder.isEmpty())
            return UpdateText(8119, "Bu veritabanında başka bir cari güncellemesi sürüyor (kilit: %1; tutan: %2); o "
                                    "bittikten sonra yeniden deneyin.")
                .arg(Failure.Place, Failure.Holder);
        if (!Failure.Place.isEmpty())
            return UpdateText(8120, "Bu veritabanında başka bir cari güncellemesi sürüyor (kilit: %1); o bittikten "
                                    "sonra yeniden deneyin.")
                .arg(Failure.Place);
        return UpdateText(8004, "Bu veritabanında başka bir cari güncellemesi sürüyor; o bittikten sonra yeniden "
                                "deneyin.");
    case TUpdateFailureKind::Database:
        return UpdateText(8006, "Cariler veritabanına yazılamadı, hiçbir şey değiştirilmedi; sistem yöneticinize "
                                "bildirin.");
    default: break;
    }
    const auto [clause, advice] = ClauseAndAdvice(Failure);
    return Capitalised(UpdateText(8036, "%1; hiçbir şey değiştirilmedi. %2").arg(clause, advice));
}

QString SavedUpdateSentence(const QString& Counts, const TUpdateFailure& Then)
{
    const auto [clause, advice] = ClauseAndAdvice(Then);
    return UpdateText(8065, "Cariler güncellendi ve kaydedildi (%1), ancak ardından bir sorun çıktı: %2. %3")
        .arg(Counts, clause, advice);
}

QString UnknownSaveSentence(const TUpdateFailure& Failure)
{
    const auto [clause, advice] = ClauseAndAdvice(Failure);
    return Capitalised(UpdateText(8059, "%1; cariler kaydedildi mi anlaşılamadı. Sistem yöneticiniz TBLEFATCARI "
                                        "tablosunu denetlesin.")
                           .arg(clause));
}

bool DetailIsTechnical(TUpdateFailureKind Kind)
{
    switch (Kind) {
    case TUpdateFailureKind::Download:
    case TUpdateFailureKind::ListFormat:
    case TUpdateFailureKind::Refused:
    case TUpdateFailureKind::Database: return false;
    default: return true;
    }
}

QString StatedFailureDetail(const std::exception& Failure)
{
    const QString message = ExceptionMessage(Failure);
    // A stated cause's first line is the sentence's clause already; a
    // setting's type says no more than the sentence.
    if (Is<ERegistryTypeError>(Failure))
        return QString();
    return Is<EStatedCause>(Failure) ? message.section(u'\n', 1).trimmed() : message;
}

void RaisePartyUpdateFailure(const std::exception& Cause)
{
    if (const auto* failed = dynamic_cast<const EPartyUpdateFailed*>(&Cause))
        failed->Raise();
    const TUpdateFailure failure = UpdateFailureOf(Cause);
    const QString detail = StatedFailureDetail(Cause);
    const QString text = UpdateFailureSentence(failure) + (detail.isEmpty() ? QString() : u'\n' + detail);
    switch (failure.Kind) {
    case TUpdateFailureKind::Download:
        throw EPartyUpdateDownloadFailed(text, failure.Kind);
    case TUpdateFailureKind::ListFormat:
        throw EPartyUpdateListFailed(text, failure.Kind);
    case TUpdateFailureKind::Refused:
        throw EPartyUpdateRefused(text, failure.Kind);
    case TUpdateFailureKind::Locked:
        throw EPartyUpdateLocked(text, failure.Kind);
    case TUpdateFailureKind::DiskFull:
        throw EPartyUpdateDiskFull(text, failure.Kind);
    default:
        break;
    }
    throw EPartyUpdateFailed(text, failure.Kind);
}

void RaiseSavedUpdateFailure(const QString& Counts, const std::exception& Cause)
{
    const TUpdateFailure failure = UpdateFailureOf(Cause);
    QString cause = ExceptionMessage(Cause);
    if (Is<EPartyUpdateFailed>(Cause))
        cause = cause.section(u'\n', 1);
    EPartyUpdateFailed saved(SavedUpdateSentence(Counts, failure) + u'\n' + cause, failure.Kind, TUpdateSaved::Yes);
    saved.SetCounts(Counts);
    throw saved;
}

void RaiseUnknownSaveFailure(const std::exception& Cause)
{
    const TUpdateFailure failure = UpdateFailureOf(Cause);
    throw EPartyUpdateFailed(UnknownSaveSentence(failure) + u'\n' + ExceptionMessage(Cause), failure.Kind,
                             TUpdateSaved::Unknown);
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
    return UpdateFailureSentence(UpdateFailureOf(Failure));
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
            const QString before = quoted >= 0 ? text.left(quoted) : text.left(text.indexOf(cause));
            const QString sentence = before.trimmed();
            ownLine = before.endsWith(u'\n')
                      && (sentence.endsWith(u'.') || sentence.endsWith(u'!') || sentence.endsWith(u'?'));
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
