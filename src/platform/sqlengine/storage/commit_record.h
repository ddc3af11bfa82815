#pragma once
// The commit of a transaction that wrote both the company's database file and
// the common one. SQLite commits the two write-ahead logs one after the other,
// so a kill or a power cut between them would keep one file's part alone.
// Before the files commit, the transaction writes a commit record beside them
// and syncs it (and its folder): the transaction's own mark, a row it puts
// into KVX_META of both files; which file decides (its mark commits with its
// part); and the rows the other file's part changed, as they were before and
// as they are after. Whoever finds a record left over (the owner after a
// failed COMMIT, a connection being opened or starting a batch) settles both
// files' logs, reads the decider's mark and brings the other file to match:
// forward to the rows after when the decider holds the mark, back to the rows
// before otherwise; then the record goes. docs/embedded-database.md
// ("Commits across the two files") states the protocol and its limits.
//
// A record goes through SQLite's default file system (VFS), as the database
// files do: a test's fault or power-cut layer sees its writes and syncs too.
// It is made and synced while its transaction holds both files' write locks,
// and it is read and settled only by one who holds them: a record that is
// being written is never taken for one left over. Settling twice does no
// harm: the files are brought to match only where their marks differ, and a
// record is emptied before it is deleted.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kvx::standin {

struct TStandinState;

// The common database's file, which every record names.
inline const QString kCommonFileName = QStringLiteral("KOVARA.sqlite");

// A statement of a connection, finalized with it; Rc() is its preparation's
// result.
class TNativeStatement {
public:
    TNativeStatement(sqlite3* Db, const QByteArray& Sql) { FRc = sqlite3_prepare_v2(Db, Sql.constData(), -1, &FStmt, nullptr); }
    ~TNativeStatement() { sqlite3_finalize(FStmt); }
    TNativeStatement(const TNativeStatement&) = delete;
    TNativeStatement& operator=(const TNativeStatement&) = delete;
    sqlite3_stmt* Get() const { return FStmt; }
    int Rc() const { return FRc; }
    // Steps to the end and resets; SQLITE_OK when it ran through.
    int Run()
    {
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(FStmt);
        sqlite3_reset(FStmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

private:
    sqlite3_stmt* FStmt = nullptr;
    int FRc = SQLITE_OK;
};

// A name of SQLite's text, quoted.
QByteArray QuotedName(const QByteArray& Name);
// A name SQLite reads as the row id of a table of these columns (a column
// may be called rowid itself); empty when each is a column's.
QByteArray RowIdName(const QList<QByteArray>& Columns);

// A value as SQLite stores it, byte for byte.
struct TStoredValue {
    int Type = SQLITE_NULL;   // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    qint64 Int = 0;
    double Real = 0;
    QByteArray Bytes;

    bool operator==(const TStoredValue& o) const = default;
};
using TStoredRow = std::vector<TStoredValue>;

// Column I of the statement's row, and the row's columns from First on.
TStoredValue StoredValue(sqlite3_stmt* Stmt, int I);
TStoredRow StoredRow(sqlite3_stmt* Stmt, int First = 0);

// One row of a table of the other file: as it was before the transaction and
// as the transaction leaves it (none: no row of that row id).
struct TRowImages {
    qint64 RowId = 0;
    std::optional<TStoredRow> Before, After;
};

// A table of the other file whose rows a record carries.
struct TTableHead {
    QByteArray Table;
    QList<QByteArray> Columns;   // in the table's order
};

using TSequenceRows = std::vector<std::pair<QByteArray, qint64>>;

// What a record says besides its rows: its mark, which file decides, and the
// other file's sqlite_sequence before and after.
struct TCommitRecord {
    QByteArray Mark;
    QString Decider, Other;   // file names in the data folder
    bool HasSequence = false;   // the other file has a sqlite_sequence table
    TSequenceRows SequenceBefore, SequenceAfter;
};

// A transaction's own mark: no other commit takes the same.
QByteArray NewCommitMark();
// The record's file name for the company file CompanyFile ("TESTCO.sqlite",
// the common file pairs with every company file) and the mark.
QString CommitRecordName(const QString& CompanyFile, const QByteArray& Mark);
// The mark and the company's file a record's file name carries.
QByteArray MarkOfRecordName(const QString& Name);
QString CompanyOfRecordName(const QString& Name);
// Whether the record of that file name names File (the common file's name:
// every record; a company file's: its own records).
bool RecordNamesFile(const QString& Name, const QString& File, const QString& CommonFile);

// The record's file, through SQLite's default VFS. Failures return SQLite's
// result code; Errno() tells the system's reason of the last one.
class TCommitRecordFile {
public:
    TCommitRecordFile() = default;
    ~TCommitRecordFile() { Close(); }
    TCommitRecordFile(const TCommitRecordFile&) = delete;
    TCommitRecordFile& operator=(const TCommitRecordFile&) = delete;

    // Makes Path, which must not exist yet.
    int Create(const QString& Path);
    // Opens the record at Path (SQLITE_CANTOPEN when there is none).
    int Open(const QString& Path);
    // Writes N bytes at Offset in pieces the VFS takes whole.
    int WriteAt(const char* Bytes, qint64 N, qint64 Offset);
    int ReadAt(char* Bytes, qint64 N, qint64 Offset);
    int Size(qint64& Bytes);
    // The record and, the first time, its folder's entry of it.
    int Sync();
    // Empties the record (one who waits for its lock reads nothing), closes
    // and deletes it.
    int Remove();
    void Close();
    bool IsOpen() const { return FFile != nullptr; }
    QString Path() const { return QString::fromUtf8(FPath); }
    int Errno() const { return FErrno; }

private:
    int OpenAs(const QString& Path, int Flags);
    int Failed(int Rc);

    sqlite3_vfs* FVfs = nullptr;
    sqlite3_file* FFile = nullptr;
    QByteArray FPath;   // SQLite keeps the name while the file is open
    int FErrno = 0;
};

// Writes a record as it is made: the head, each table with its rows, then the
// sequence and a checksum of it all. Memory holds one piece of the record,
// never the record. Rc() tells the first failure of the file; what comes
// after one is not written.
class TCommitRecordWriter {
public:
    TCommitRecordWriter(TCommitRecordFile& File, const TCommitRecord& Head);
    ~TCommitRecordWriter();
    // The table the rows that follow belong to; one without rows is not written.
    void Table(const TTableHead& Table);
    void Row(qint64 RowId, const std::optional<TStoredRow>& Before, const std::optional<TStoredRow>& After);
    // The sequence of Head and the checksum; the first failure.
    int Finish(const TCommitRecord& Head);
    int Rc() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// Reads a record back a piece at a time, as often as its reader needs.
class TCommitRecordReader {
public:
    explicit TCommitRecordReader(TCommitRecordFile& File) : FFile(File) {}
    // Checks the record and reads its head and sequence: Whole is false for
    // one that is not whole (being written at a power cut, or emptied by the
    // one that removed it).
    int Open(bool& Whole);
    const TCommitRecord& Head() const { return FHead; }
    // OnTable for each table, then OnRow for each of its rows, in the
    // record's order; the first result that is not SQLITE_OK ends it.
    int Scan(const std::function<int(const TTableHead&)>& OnTable, const std::function<int(const TRowImages&)>& OnRow);

private:
    int Walk(const std::function<int(const TTableHead&)>* OnTable, const std::function<int(const TRowImages&)>* OnRow,
             TCommitRecord* Head);
    TCommitRecordFile& FFile;
    qint64 FBody = 0;
    TCommitRecord FHead;
};

// The records of a data folder. Present() lists them again only when the
// folder changed (its modification time, unless it is so recent that a
// change in the same tick of the file system's clock could hide behind it):
// good enough to settle what was left before a batch, never to decide a
// commit, which may miss a record made in a tick the time does not show.
// List() reads the folder itself; a commit asks it while it holds its files'
// write locks, under which no record naming them can come or go.
class TCommitRecordWatch {
public:
    QStringList Present(const QString& Folder);
    QStringList List(const QString& Folder);
    void Forget() { FKnown = false; }

private:
    QString FFolder;
    bool FKnown = false;
    timespec FTime{};
    QStringList FNames;
};

// A connection of the engine's own beside a session's: on the files a record
// names, or on the session's files as last committed (the rows before a
// transaction's changes). It carries the engine's collations and functions,
// which the tables' indexes and checks may call.
class TSideConnection {
public:
    TSideConnection() = default;
    ~TSideConnection() { Close(); }
    TSideConnection(const TSideConnection&) = delete;
    TSideConnection& operator=(const TSideConnection&) = delete;

    // Opens First as schema main and, unless Second is empty, attaches it as
    // SecondSchema; waits up to BusyMs for locks. SQLite's result code.
    int Open(const QString& First, const QString& Second, const QByteArray& SecondSchema, int BusyMs);
    void Close();
    sqlite3* Db() const { return FDb; }
    int Exec(const QByteArray& Sql);

private:
    sqlite3* FDb = nullptr;
    std::unique_ptr<TStandinState> FState;
};

// A write that changes nothing but puts a frame into the log of Db's Schema:
// written where the last commit's frames end, it cuts off whatever a commit
// whose sync failed may have left beyond them, which the next recovery of the
// log would otherwise take for committed. SQLite's result code.
int SettleLog(sqlite3* Db, const QByteArray& Schema);

// Whether Db's Schema holds the commit mark Mark (Rc: SQLite's result; a
// mark that cannot be read is a failure there, never "no mark").
bool HoldsCommitMark(sqlite3* Db, const QByteArray& Schema, const QByteArray& Mark, int& Rc);
// The marks of the commit records Names (by their file names), as a list the
// pruning of marks keeps: ",mark1,mark2,".
QByteArray KeptMarks(const QStringList& Names, const QByteArray& Own);

// Whether the record Name of Folder leaves nothing to do: both files hold its
// mark, or it is no whole record (its commit never began). A record whose
// files could not be read is not.
bool CommitRecordSettled(const QString& Folder, const QString& Name);

struct TResolution {
    enum TOutcome { Done, Busy, Failed } Outcome = Failed;
    bool Known = false;       // whether Committed tells
    bool Committed = false;   // the decider holds the mark: the transaction is in both files
    int Rc = SQLITE_OK;       // of a failure
    int Errno = 0;
};

// Settles the record Name of Folder under both files' write locks (Busy when
// they are held past WaitMs): each file's log gets a frame written over
// whatever a failed sync may have left beyond its last commit, then the
// other file is brought to match the decider, and the record goes (Done;
// Known tells whether Committed says what the decider holds: not when
// another settled the record meanwhile).
TResolution ResolveCommitRecord(const QString& Folder, const QString& Name, int WaitMs);

} // namespace kvx::standin
