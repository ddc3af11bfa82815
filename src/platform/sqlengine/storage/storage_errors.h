#pragma once
// Failures of the storage under the embedded database, as SQL Server reports
// the same conditions, each naming the database and the file or folder it
// concerns:
//   1105  no space left (42000): the data folder's disk, or the temporary
//         folder's ("tempdb") when that is the one without space;
//   3906  a read-only database file or data folder (25000);
//   5120  permission denied on a database file or the data folder (42000);
//   5172  a file that is no database: empty, or with another header (42000);
//   824   a damaged database file (HY000);
//   823   any other input/output error of the system (HY000).
// The text ends with "(file '<path>')" or "(folder '<path>')" and names the
// database as "database '<name>'"; SQLite's own words follow as the reason,
// with the system's in English. A permission names the right that is
// missing, the file's or folder's owner, group and mode, and the user of the
// process (platform/file_rights.h, RightsText); a file SQLite opened
// read-only for want of a right is such a permission, not a read-only
// database.
// SQLite says neither which file failed nor, for a full disk, where: the
// file is found by asking the files themselves (their headers, whether
// SQLite opened them read-only, whether the process may write them and their
// folder) and the folder by its free space.
#include <QString>

#include <optional>

struct sqlite3;

namespace kvx {
class EDBClientError;
}

namespace kvx::standin {

struct TStandinState;

inline constexpr int kDiskFullError = 1105;
inline constexpr int kReadOnlyError = 3906;
inline constexpr int kPermissionError = 5120;
inline constexpr int kNotADatabaseError = 5172;
inline constexpr int kDamagedError = 824;
inline constexpr int kIoError = 823;

// The storage failure of the SQLite result code Rc (extended) on Db, or
// nothing when Rc is no storage failure (SQLITE_CANTOPEN is one only when
// the system's reason is).
std::optional<EDBClientError> StorageError(sqlite3* Db, int Rc, const TStandinState& State);

// Why a database file cannot be opened as one, before SQLite touches it: a
// file that cannot be read (5120), an empty file, one without SQLite's
// header or one shorter than its header counts (5172). Nothing when it reads
// as a database file.
std::optional<EDBClientError> UnusableDatabaseFile(const QString& Database, const QString& Path);

// Why a database file that does not seem to be there cannot be looked at: a
// folder on its way that this process may not enter (5120, naming the
// folder, its owner and the right). Nothing when every folder may be
// entered: the file is not there.
std::optional<EDBClientError> UnreachableDatabaseFile(const QString& Database, const QString& Path);

// A database file this process may not write, with no -wal or -shm beside
// it (5120, naming the right that is missing): SQLite would make them as
// this process's user, with the database file's mode, and from then on every
// writer of the file that may not write them would fail. Nothing when the
// process may write the file, or when the log's files are there (its
// writers made them).
std::optional<EDBClientError> SideFilesWouldBlock(const QString& Database, const QString& Path);

// The storage failure of a failed sqlite3_open_v2 (Errno: the system's
// reason), or nothing when the reason is no storage failure.
std::optional<EDBClientError> OpenFailure(const QString& Database, const QString& Path, int Errno,
                                          const QString& SqliteText);

// Who keeps a database of the connection locked for writing, as the end of a
// lock time-out's text: " The database '<name>' (file '<path>') is being
// written by process <pid> (<program>, user <name>)."; empty when no other
// process is found writing (another connection of this process cannot be
// seen). A writer through the write-ahead log is found by the log's lock, a
// connection in exclusive locking mode by the database file's own.
QString WriteLockHolder(sqlite3* Db, const TStandinState& State);

// The folder SQLite writes its temporary files to.
QString SqliteTemporaryFolder();

// A failure of a temporary file of the engine's own in Folder (the runs of a
// sorted load), as a failure of "tempdb": 1105 when the disk is full, else
// the storage failure of the system's reason (Errno); Reason follows.
EDBClientError TemporaryFileError(const QString& Folder, int Errno, const QString& Reason);

// A failure of a file the engine keeps beside Database's file (a commit
// record, the identity reservations) at Path: 1105 naming its folder when the
// disk is full (SQLite's SQLITE_FULL or the system's Errno), else as the
// system's reason says, naming the file; Reason follows.
EDBClientError EngineFileError(const QString& Database, const QString& Path, int Rc, int Errno, const QString& Reason);

} // namespace kvx::standin
