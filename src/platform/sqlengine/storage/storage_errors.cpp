#include "platform/sqlengine/storage/storage_errors.h"

#include "platform/dbclient.h"
#include "platform/file_locks.h"
#include "platform/file_rights.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/functions/functions.h"
#include "platform/system_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kvx::standin {

namespace {

enum class TFault { Full, ReadOnly, Permission, Damaged, Io };

// A database file of the connection: its name as SQL Server's and its path.
struct TFileOfDb {
    QString Schema;
    QString Database;
    QString Path;
};

// The company's file and the common database's (also while it is not
// attached yet: attaching it may be what failed).
std::vector<TFileOfDb> FilesOf(sqlite3* Db, const TStandinState& State)
{
    std::vector<TFileOfDb> files;
    for (const char* schema : {"main", "KOVARA"}) {
        const char* path = Db ? sqlite3_db_filename(Db, schema) : nullptr;
        const bool main = qstrcmp(schema, "main") == 0;
        const QString name = main ? State.CompanyDatabase : QStringLiteral("KOVARA");
        if (path && *path)
            files.push_back({QString::fromLatin1(schema), name, QString::fromUtf8(path)});
        else if (!main && State.CommonSchema == u"KOVARA" && !State.DataDir.isEmpty())
            files.push_back({QString::fromLatin1(schema), name, QDir(State.DataDir).filePath(QStringLiteral("KOVARA.sqlite"))});
    }
    return files;
}

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

bool MayWrite(const QString& Path)
{
    return ::access(Native(Path).constData(), W_OK) == 0;
}

bool MayReadAndWrite(const QString& Path)
{
    return ::access(Native(Path).constData(), R_OK | W_OK) == 0;
}

// SQLite opens a file it may not write read-only without a word (and then
// cannot open a write-ahead log's shared memory beside it).
bool OpenedReadOnly(sqlite3* Db, const TFileOfDb& File)
{
    return sqlite3_db_readonly(Db, File.Schema.toUtf8().constData()) == 1 || !MayWrite(File.Path);
}

// Bytes the process may still write in Folder; -1 when it cannot be told.
qint64 FreeBytes(const QString& Folder)
{
    struct statvfs fs{};
    if (::statvfs(Native(Folder).constData(), &fs) != 0)
        return -1;
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
}

// Where a full disk is: the data folder, unless it has room and the
// temporary folder has hardly any.
std::pair<QString, QString> FullPlace(const TStandinState& State)
{
    constexpr qint64 kHardlyAny = 4 * 1024 * 1024;
    const QString data = QDir(State.DataDir).absolutePath();
    const QString temp = SqliteTemporaryFolder();
    const qint64 dataFree = FreeBytes(data);
    const qint64 tempFree = temp.isEmpty() ? -1 : FreeBytes(temp);
    if (dataFree > kHardlyAny && tempFree >= 0 && tempFree <= kHardlyAny)
        return {QStringLiteral("tempdb"), temp};
    return {State.CompanyDatabase, data};
}

// The first file that does not read as a database file, with why.
std::optional<std::pair<TFileOfDb, QString>> DamagedFile(sqlite3* Db, const std::vector<TFileOfDb>& Files)
{
    for (const TFileOfDb& f : Files)
        if (auto bad = UnusableDatabaseFile(f.Database, f.Path))
            return std::pair(f, bad->Message());
    // Both headers are sound: SQLite's own check of each file says which is damaged.
    for (const TFileOfDb& f : Files) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = "PRAGMA \"" + f.Schema.toUtf8() + "\".quick_check(1)";
        QString answer;
        if (sqlite3_prepare_v2(Db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(stmt);
            // What SQLite's check found is in its words: only that it found something is told.
            answer = rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
                                      : QStringLiteral("unreadable");
            if (answer != u"ok")
                answer = QStringLiteral("its pages do not pass the database's own check");
        }
        sqlite3_finalize(stmt);
        if (!answer.isEmpty() && answer != u"ok")
            return std::pair(f, answer);
    }
    return std::nullopt;
}

TFault FaultOf(int Rc, int Errno)
{
    switch (Rc & 0xFF) {
    case SQLITE_FULL: return TFault::Full;
    case SQLITE_READONLY: return TFault::ReadOnly;
    case SQLITE_PERM: return TFault::Permission;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TFault::Damaged;
    default: break;
    }
    switch (SystemFaultOf(Errno)) {
    case TSystemFault::Full: return TFault::Full;
    case TSystemFault::ReadOnly: return TFault::ReadOnly;
    case TSystemFault::Permission: return TFault::Permission;
    default: return TFault::Io;
    }
}

// SQLite's words, then the system's reason in English.
QString WithSystemReason(const QString& Text, int Errno)
{
    return Errno != 0 ? Text + QStringLiteral(" (%1)").arg(SystemErrorText(Errno)) : Text;
}

// Why a file failed, in the system's words; SQLite's own words are none a
// user reads, its result code stands in when the system gave no reason.
QString StorageReason(int Rc, int Errno)
{
    return Errno != 0 ? SystemErrorText(Errno) : QStringLiteral("result code %1").arg(Rc);
}

QString Reason(sqlite3* Db, int Rc, int Errno)
{
    Q_UNUSED(Db);
    return StorageReason(Rc, Errno);
}

QString InFile(const QString& Path)
{
    return QStringLiteral("(file '%1')").arg(QDir::toNativeSeparators(Path));
}

QString InFolder(const QString& Path)
{
    return QStringLiteral("(folder '%1')").arg(QDir::toNativeSeparators(Path));
}

EDBClientError ReadOnly(const QString& Database, const QString& Where, const QString& Reason)
{
    return CataloguedError(kReadOnlyError, {Database, Where, Reason});
}

// A right that is missing on a file or folder: what it is, whose, and
// which right, after SQLite's or the system's words.
EDBClientError Denied(const QString& Database, const TMissingRight& Right, const QString& Reason)
{
    const QString where = Right.Folder ? InFolder(Right.Path) : InFile(Right.Path);
    return CataloguedError(TErrorWording::DeniedForRight, {Database, where, Reason, RightsText(Right)});
}

EDBClientError Denied(const QString& Database, const QString& Where, const QString& Reason)
{
    return CataloguedError(kPermissionError, {Database, Where, Reason});
}

// The side files SQLite keeps beside a database file.
const char* const kSideFiles[] = {"-wal", "-shm", "-journal"};

// The first database file of the connection, or file SQLite keeps beside
// one, that this process may not read and write, with the right it lacks.
// SQLite opens such a file read-only without a word (a -shm of another user
// too) and later fails as if the database were read-only.
std::optional<std::pair<TFileOfDb, TMissingRight>> FileWithoutRights(const std::vector<TFileOfDb>& Files)
{
    for (const TFileOfDb& f : Files) {
        if (auto m = MissingRight(f.Path, TFileRight::ReadWrite))
            return std::pair(f, *m);
        for (const char* side : kSideFiles)
            if (auto m = MissingRight(f.Path + QLatin1String(side), TFileRight::ReadWrite))
                return std::pair(f, *m);
    }
    return std::nullopt;
}

// A right that keeps the process from writing the database files or their
// folder, as the failure to tell; nothing when no right is missing.
std::optional<EDBClientError> MissingRightError(const std::vector<TFileOfDb>& Files, const TStandinState& State,
                                                const QString& Reason)
{
    if (const auto file = FileWithoutRights(Files))
        return Denied(file->first.Database, file->second, Reason);
    const QString data = QDir(State.DataDir).absolutePath();
    if (auto folder = FolderNotEntered(data + QStringLiteral("/.")))
        return Denied(State.CompanyDatabase, *folder, Reason);
    if (auto folder = MissingRight(data, TFileRight::Write))
        return Denied(State.CompanyDatabase, *folder, Reason);
    return std::nullopt;
}

// Who keeps Path locked, in a message's words; empty when no other process is seen.
QString LockHolderOf(const QString& Path)
{
    // A write-ahead log's writer holds a write lock on byte 120 of its
    // shared-memory file (the first of SQLite's locks there); a connection in
    // exclusive locking mode, or writing without the log, holds the database
    // file's own: its pending byte, then the range of its shared locks.
    constexpr qint64 kWalWriterByte = 120;
    constexpr qint64 kPendingByte = 0x40000000;
    constexpr qint64 kSharedFirstByte = kPendingByte + 2;
    std::optional<qint64> pid = FileWriteLockHolder(Path + QStringLiteral("-shm"), TFileLockKind::Posix, kWalWriterByte);
    for (const qint64 at : {kSharedFirstByte, kPendingByte})
        if (!pid)
            pid = FileWriteLockHolder(Path, TFileLockKind::Posix, at);
    return pid ? ProcessDescription(*pid) : QString();
}

} // namespace

QString WriteLockHolder(sqlite3* Db, const TStandinState& State)
{
    for (const TFileOfDb& f : FilesOf(Db, State))
        if (const QString who = LockHolderOf(f.Path); !who.isEmpty())
            return QStringLiteral(" The database '%1' %2 is being written by %3.").arg(f.Database, InFile(f.Path), who);
    return QString();
}

QString SqliteTemporaryFolder()
{
    // SQLite's own order of candidates; the first folder it may write to.
    QStringList candidates;
    if (sqlite3_temp_directory)
        candidates << QString::fromUtf8(sqlite3_temp_directory);
    for (const char* name : {"SQLITE_TMPDIR", "TMPDIR"})
        if (const QByteArray v = qgetenv(name); !v.isEmpty())
            candidates << QFile::decodeName(v);
    candidates << QStringLiteral("/var/tmp") << QStringLiteral("/usr/tmp") << QStringLiteral("/tmp");
    for (const QString& c : candidates) {
        const QFileInfo info(c);
        if (info.isDir() && ::access(Native(c).constData(), W_OK | X_OK) == 0)
            return info.absoluteFilePath();
    }
    return QString();
}

namespace {

// The failure of a file or folder (Where) of Database for its fault; a
// missing right names what lacks it (Checked, for Right), its owner and mode.
EDBClientError FileFault(TFault Fault, const QString& Database, const QString& Where, const QString& Folder,
                         const QString& Checked, TFileRight Right, const QString& Reason)
{
    switch (Fault) {
    case TFault::Full:
        return CataloguedError(kDiskFullError, {Database, InFolder(Folder), Reason});
    case TFault::ReadOnly: return ReadOnly(Database, Where, Reason);
    case TFault::Permission:
        if (auto missing = MissingRight(Checked, Right))
            return Denied(Database, *missing, Reason);
        return Denied(Database, Where, Reason);
    default:
        return CataloguedError(kIoError, {Database, Where, Reason});
    }
}

} // namespace

EDBClientError TemporaryFileError(const QString& Folder, int Errno, const QString& Reason)
{
    // A buffered write may lose the system's reason: a folder with hardly
    // any room left is full.
    constexpr qint64 kHardlyAny = 1024 * 1024;
    if (Errno == 0 && FreeBytes(Folder) >= 0 && FreeBytes(Folder) < kHardlyAny)
        Errno = ENOSPC;
    return FileFault(FaultOf(SQLITE_IOERR, Errno), QStringLiteral("tempdb"), InFolder(Folder), Folder, Folder,
                     TFileRight::Write, WithSystemReason(Reason, Errno));
}

EDBClientError EngineFileError(const QString& Database, const QString& Path, int Rc, int Errno, const QString& Reason)
{
    Q_UNUSED(Reason);   // SQLite's words
    return FileFault(FaultOf(Rc, Errno), Database, InFile(Path), QFileInfo(Path).absolutePath(), Path,
                     TFileRight::ReadWrite, StorageReason(Rc, Errno));
}

std::optional<EDBClientError> UnreachableDatabaseFile(const QString& Database, const QString& Path)
{
    if (auto folder = FolderNotEntered(Path))
        return Denied(Database, *folder,
                      QStringLiteral("the database file '%1' cannot be reached").arg(QDir::toNativeSeparators(Path)));
    return std::nullopt;
}

namespace {

// The bytes of the pages a database header (its first 100 bytes) counts; 0
// when the count is not valid (an older writer left it stale).
qint64 HeaderDatabaseBytes(const QByteArray& Head)
{
    if (Head.size() < 100)
        return 0;
    const auto be = [&](int At, int Bytes) {
        quint32 v = 0;
        for (int i = 0; i < Bytes; ++i)
            v = (v << 8) | static_cast<unsigned char>(Head[At + i]);
        return v;
    };
    const quint32 pageSize = be(16, 2) == 1 ? 65536 : be(16, 2);
    const quint32 pages = be(28, 4);
    if (pageSize < 512 || pages == 0 || be(24, 4) != be(92, 4))
        return 0;
    return qint64(pageSize) * pages;
}

} // namespace

std::optional<EDBClientError> UnusableDatabaseFile(const QString& Database, const QString& Path)
{
    QFile file(Path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        if (SystemFaultOf(error) == TSystemFault::Permission) {
            const QString reason = QStringLiteral("cannot open the file (%1)").arg(SystemErrorText(error));
            if (auto right = MissingRight(Path, TFileRight::Read))
                return Denied(Database, *right, reason);
            return Denied(Database, InFile(Path), reason);
        }
        return std::nullopt;   // what SQLite makes of it says more
    }
    static const QByteArray kHeader("SQLite format 3\0", 16);
    const QByteArray head = file.read(100);
    QString why;
    if (head.startsWith(kHeader)) {
        const qint64 expected = HeaderDatabaseBytes(head);
        // Without a log or journal beside it no writer is between writing the
        // header and the pages it counts: a shorter file was cut.
        if (expected <= file.size() || QFileInfo::exists(Path + QStringLiteral("-wal"))
            || QFileInfo::exists(Path + QStringLiteral("-journal")))
            return std::nullopt;
        why = QStringLiteral("the file ends at byte %1 of the %2 its header counts; it was cut short")
                  .arg(file.size())
                  .arg(expected);
    } else {
        why = file.size() == 0 ? QStringLiteral("the file is empty")
                               : QStringLiteral("the file does not begin with a database header");
    }
    return CataloguedError(kNotADatabaseError, {Database, InFile(Path), why});
}

std::optional<EDBClientError> SideFilesWouldBlock(const QString& Database, const QString& Path)
{
    const auto right = MissingRight(Path, TFileRight::Write);
    if (!right)
        return std::nullopt;
    for (const char* side : {"-wal", "-shm"})
        if (QFileInfo::exists(Path + QLatin1String(side)))
            return std::nullopt;   // the writers' own: reading through them harms nobody
    return Denied(Database, *right,
                  QStringLiteral("opening it would leave a write-ahead log beside it that its writers may not write"));
}

std::optional<EDBClientError> OpenFailure(const QString& Database, const QString& Path, int Errno,
                                          const QString& SqliteText)
{
    const QString folder = QFileInfo(Path).absolutePath();
    Q_UNUSED(SqliteText);
    const QString reason = StorageReason(SQLITE_CANTOPEN, Errno);
    switch (FaultOf(SQLITE_CANTOPEN, Errno)) {
    case TFault::ReadOnly:
        return ReadOnly(Database, MayWrite(folder) ? InFile(Path) : InFolder(folder), reason);
    case TFault::Permission:
        if (auto right = MissingRightToUse(Path, TFileRight::ReadWrite))
            return Denied(Database, *right, reason);
        return Denied(Database, MayReadAndWrite(Path) ? InFolder(folder) : InFile(Path), reason);
    case TFault::Full:
        return CataloguedError(kDiskFullError, {Database, InFolder(folder), reason});
    default:
        return std::nullopt;
    }
}

std::optional<EDBClientError> StorageError(sqlite3* Db, int Rc, const TStandinState& State)
{
    const int primary = Rc & 0xFF;
    const int error = Db ? sqlite3_system_errno(Db) : 0;
    const std::vector<TFileOfDb> files = FilesOf(Db, State);
    const bool readOnlyFile =
        primary == SQLITE_CANTOPEN && std::any_of(files.begin(), files.end(), [&](const TFileOfDb& f) {
            return QFileInfo::exists(f.Path) && OpenedReadOnly(Db, f);
        });
    const bool storage = primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_PERM
                         || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR
                         || readOnlyFile || (primary == SQLITE_CANTOPEN && error != 0 && error != ENOENT);
    if (!storage || Rc == SQLITE_IOERR_NOMEM)
        return std::nullopt;
    const QString reason = Reason(Db, Rc, error);
    const QString data = QDir(State.DataDir).absolutePath();
    switch (readOnlyFile ? TFault::ReadOnly : FaultOf(Rc, error)) {
    case TFault::Full: {
        const auto [database, folder] = FullPlace(State);
        return CataloguedError(kDiskFullError, {database, InFolder(folder), reason});
    }
    case TFault::ReadOnly:
        // A right that is missing is no read-only database: SQLite opens what
        // it may not write read-only.
        if (auto denied = MissingRightError(files, State, reason))
            return denied;
        // The file, or the folder when it is the folder that may not be written.
        for (const TFileOfDb& f : files)
            if (OpenedReadOnly(Db, f))
                return MayWrite(data) ? ReadOnly(f.Database, InFile(f.Path), reason)
                                      : ReadOnly(f.Database, InFolder(data), reason);
        return ReadOnly(State.CompanyDatabase, InFolder(data), reason);
    case TFault::Permission:
        if (auto denied = MissingRightError(files, State, reason))
            return denied;
        for (const TFileOfDb& f : files)
            if (!MayReadAndWrite(f.Path))
                return Denied(f.Database, InFile(f.Path), reason);
        return Denied(State.CompanyDatabase, InFolder(data), reason);
    case TFault::Damaged:
        if (const auto bad = DamagedFile(Db, files))
            return CataloguedError(kDamagedError, {bad->first.Database, InFile(bad->first.Path), bad->second});
        return CataloguedError(TErrorWording::DamagedSomeDatabase, {State.CompanyDatabase, InFolder(data), reason});
    case TFault::Io:
        break;
    }
    return CataloguedError(kIoError, {State.CompanyDatabase, InFolder(data), reason});
}

} // namespace kvx::standin
