#pragma once
// The commit of a transaction that wrote both the company's file and the
// common one, as a connection runs it: the rows the transaction changed in
// each file (SQLite's update hook and authorizer), the commit record made
// before the files commit (commit_record.h), SQLite's commit hook that
// refuses a commit on top of a half, and the records left over settled
// before a batch. The connection owns one and calls it where a transaction
// begins to write, ends or fails; all the protocol keeps lives here.
// docs/embedded-database.md ("Durability and commits across the two files")
// states the protocol: what is written and synced when.
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/commit_record.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kvx::standin {

class TCatalog;
struct TStandinState;

// What the commit asks of the connection it serves.
class ICommitConnection {
public:
    virtual ~ICommitConnection() = default;
    virtual sqlite3* Db() const = 0;
    virtual TStandinState& State() = 0;
    virtual TCatalog& Catalog() = 0;
    virtual qint64 ExecNative(const QString& sql, const QVariantList& values) = 0;
    // Runs Sql, which ends SQLite's transaction, as the connection's own
    // statement: its failure is read by MappedError.
    virtual int ExecEnding(const char* Sql) = 0;
    // SQLite's failure Rc as SQL Server's error, and what it leaves of the
    // transaction and its identity values.
    virtual EDBClientError MappedError(int rc) = 0;
    virtual void AfterError(int rc) = 0;
    // How long a lock is waited for.
    virtual int LockWaitMs() const = 0;
};

class TCrossFileCommit {
public:
    explicit TCrossFileCommit(ICommitConnection& Connection) : FConnection(Connection) {}
    TCrossFileCommit(const TCrossFileCommit&) = delete;
    TCrossFileCommit& operator=(const TCrossFileCommit&) = delete;

    // Once the files are open: SQLite's hooks, the marks' table in both
    // files, and the records left over that can be settled within WaitMs.
    void Attach(int WaitMs);
    // Before a batch outside a transaction: a commit of both files cut short
    // by another (killed) is completed before the batch reads them, when its
    // files are free.
    void BeforeBatch();
    // SQLite's update hook: a row the transaction changed.
    void TrackChange(const char* db, const char* table, sqlite3_int64 rowid);
    // Runs Sql, which ends the SQLite transaction (COMMIT, or the RELEASE of
    // the outermost savepoint): a transaction that wrote both files commits
    // through a commit record, so that it is whole in both or in neither
    // after any failure, kill or power cut. A failed COMMIT that the record
    // completed is no failure (true: the transaction has ended as
    // committed); otherwise the error is raised, the transaction ended or
    // still open as SQLite left it, and (when Reported) FailedCommit() says
    // which files committed.
    bool Commit(const char* Sql, bool Reported);
    TEmbeddedFailedCommit FailedCommit() const { return FFailedCommit; }
    // The error of a commit SQLite's commit hook refused, once.
    std::optional<EDBClientError> TakeVetoError();
    // A statement that committed by itself and whose log write or sync
    // failed may have left its frames beyond the last commit, which the next
    // recovery of the log would take for committed: a frame written over
    // them makes the failure hold (see SettleLog).
    void SettleLogs();
    // Before the connection closes its files.
    void Close();

private:
    // The rows a transaction changed in each file (0 the company's, 1 the
    // common one), from SQLite's update hook: row ids by table while they
    // are few, only the tables beyond (their rows are then compared whole).
    struct TFileChanges {
        qint64 Count = 0;
        bool Whole = false;
        bool Schema = false;   // SQLite's authorizer was asked to create, alter or drop there
        std::map<QByteArray, std::vector<qint64>> Rows;
    };
    static constexpr qint64 kTrackedRows = 65536;
    // A prepared commit of both files: its record, written and synced.
    struct TPreparedCommit {
        QString Name;
        QByteArray Mark;
        int Decider = 0;
    };
    void ForgetChanges();
    void SettleLeftRecords(int WaitMs);
    TPreparedCommit PrepareTwoFileCommit();
    int CollectImages(sqlite3* before, int file, TCommitRecord& record, TCommitRecordWriter& writer);
    sqlite3* CommittedView(int& rc);
    sqlite3* Db() const { return FConnection.Db(); }
    TStandinState& State() const { return FConnection.State(); }
    int Files() const;
    QString FileName(int file) const;
    static QByteArray SchemaOf(int file) { return file == 0 ? QByteArray("main") : QByteArray("KOVARA"); }
    [[noreturn]] void RaiseCommitFailure(const EDBClientError& error, TEmbeddedFailedCommit* report, const QStringList& committed,
                                         const QStringList& notCommitted, const QStringList& unknown, const QString& more);
    bool CommitAllowed();
    static int CommitHook(void* self);
    static int Authorize(void* self, int action, const char* a, const char* b, const char* db, const char* trigger);

    ICommitConnection& FConnection;
    TEmbeddedFailedCommit FFailedCommit;   // of the last COMMIT, when it failed
    TFileChanges FChanges[2];
    std::vector<qint64>* FTrackedRows = nullptr;   // the rows of the table changed last
    QByteArray FTrackedTable;
    int FTrackedFile = -1;
    std::unique_ptr<TSideConnection> FCommittedView;   // the files as last committed (CommittedView)
    TCommitRecordWatch FRecords;
    QString FOwnRecord;     // the record of the commit under way
    QString FVetoed;        // the record whose transaction stopped the last commit
    QByteArray FDropping;   // the table SQLite's authorizer was last asked to drop
};

} // namespace kvx::standin
