// A COMMIT of the embedded database is on the disk when it returns, and a
// transaction over the company's file and the common file is whole in both
// or in neither, whatever fails at its COMMIT: an input/output error or a
// full disk at any write or sync, or the process killed at any write; what
// the COMMIT answered matches what the files hold, opened again.
#include "commit_sweep.h"
#include "kill_vfs.h"

#include "app/fault_vfs.h"
#include "common/shim_vfs.h"
#include "platform/sqlengine/storage/commit_record.h"

#include <QRegularExpression>

#include <csignal>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvx;
using namespace kvxtest;
using kvx::test::TFaultVfs;
using kvx::test::TShimVfs;

namespace {

// Counts the syncs of each file by its name in the folder.
class TSyncCounter final : public TShimVfs {
public:
    TSyncCounter() : TShimVfs("kvx-sync-counter") {}
    int Syncs(const QString& FileName) const
    {
        int n = 0;
        for (const auto& [path, count] : FSyncs)
            if (QString::fromStdString(path).endsWith(u'/' + FileName))
                n += count;
        return n;
    }

private:
    int Sync(TFile& F, int Flags) override
    {
        if (F.Name)
            ++FSyncs[*F.Name];
        return TShimVfs::Sync(F, Flags);
    }
    std::map<std::string, int> FSyncs;
};

QString PragmaOf(TDBConnection& C, const char* Pragma)
{
    sqlite3_stmt* st = nullptr;
    QString value;
    if (sqlite3_prepare_v2(EmbeddedHandle(C), Pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return value;
}

} // namespace

// Twenty transactions sync the company's log twenty times or more; one that
// takes identity values syncs the reservation that covers them before they
// are handed out.
TEST(DurableCommits, EachCommitSyncsItsLogBeforeItReturns)
{
    const TTemplateFolder folder(kSweepSetup + QStringLiteral("; CREATE TABLE ik (id int IDENTITY(1,1) PRIMARY KEY, v int NULL)"));
    TSyncCounter counter;
    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
    c.Open();
    EXPECT_EQ(PragmaOf(c, "PRAGMA main.synchronous"), QStringLiteral("2"));
    EXPECT_EQ(PragmaOf(c, "PRAGMA KOVARA.synchronous"), QStringLiteral("2"));
    for (int k = 1; k <= 20; ++k)
        c.Execute(QStringLiteral("BEGIN TRAN; INSERT INTO c VALUES (%1, 1); COMMIT").arg(k));
    EXPECT_GE(counter.Syncs(QStringLiteral("TESTCO.sqlite-wal")), 20);
    EXPECT_EQ(counter.Syncs(QStringLiteral("identity-reservations.kvx-wal")), 0);
    c.Execute(QStringLiteral("BEGIN TRAN; INSERT INTO ik (v) VALUES (1)"));
    EXPECT_GE(counter.Syncs(QStringLiteral("identity-reservations.kvx-wal")), 1);
    c.Execute(QStringLiteral("COMMIT"));
}

// Each two-file COMMIT takes a mark of its own in both files; the marks of
// the commits before it go, so that the files keep one each.
TEST(DurableCommits, TwoFileCommitsTakeMarksOfTheirOwn)
{
    const TTemplateFolder folder(kSweepSetup);
    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
    c.Open();
    const QString marks = QStringLiteral("SELECT NAME FROM %1 WHERE OBJECT = '' AND KIND = 'COMMIT'");
    QStringList seen;
    for (int k = 1; k <= 3; ++k) {
        c.Execute(QStringLiteral("BEGIN TRAN; ") + TransactionStatements(TShape{1, 1, false}, k) + QStringLiteral("; COMMIT"));
        const QStringList company = NativeColumn(EmbeddedHandle(c), marks.arg(QStringLiteral("main.KVX_META")));
        const QStringList common = NativeColumn(EmbeddedHandle(c), marks.arg(QStringLiteral("KOVARA.KVX_META")));
        ASSERT_EQ(company.size(), 1);
        EXPECT_EQ(common, company);
        EXPECT_FALSE(seen.contains(company.front()));
        seen << company.front();
    }
}

// A failure at any write or sync of a two-file COMMIT (an input/output error
// once, or a disk that stays full) leaves the transaction whole in both
// files or in neither, as the COMMIT's answer says.
TEST(DurableCommits, AFailureAtAnyWriteOrSyncOfATwoFileCommitLeavesItWholeOrAbsentAsAnswered)
{
    struct TFault {
        int Ops;
        int Code;
        bool Persistent;
    };
    const TFault faults[] = {{TFaultVfs::opWrite, SQLITE_IOERR, false},
                             {TFaultVfs::opWrite, SQLITE_FULL, true},
                             {TFaultVfs::opSync, SQLITE_IOERR, false}};
    for (const TShape shape : {TShape{6, 1, false}, TShape{1, 6, false}}) {
        const TTemplateFolder folder(kSweepSetup);
        for (const TFault& fault : faults) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(QStringLiteral("company rows %1, fault %2 (%3) at operation %4 of the COMMIT")
                                 .arg(shape.CompanyRows)
                                 .arg(fault.Ops)
                                 .arg(QString::fromUtf8(sqlite3_errstr(fault.Code)))
                                 .arg(n)
                                 .toStdString());
                folder.Restore();
                TFaultVfs vfs;
                std::vector<TAnswer> answers{TAnswer::Committed};
                bool fired = false;
                {
                    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
                    c.Open();
                    c.Execute(QStringLiteral("BEGIN TRAN; ") + TransactionStatements(shape, 1));
                    vfs.Arm(fault.Ops, n, fault.Code, fault.Persistent);
                    bool returned = false;
                    try {
                        c.Execute(QStringLiteral("COMMIT"));
                        returned = true;
                    } catch (const EDBClientError&) {
                        answers.front() = FailedCommitAnswer(c);
                    }
                    fired = vfs.Fired() > 0;
                    vfs.Disarm();
                    if (returned) {
                        EXPECT_EQ(c.OpenRecordset(QStringLiteral("SELECT @@TRANCOUNT"))->Value(0).toInt(), 0);
                    }
                    if (c.InTransaction())
                        c.Execute(QStringLiteral("ROLLBACK"));
                }
                const QString wrong = CheckTransactions(folder.Path(), shape, answers);
                EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
                if (!fired || HasFailure())
                    break;
            }
        }
    }
}

// A reservation of identity values that cannot be written fails the insert
// that takes them, naming the reservations' file: one of a table whose
// identity is SQLite's row id rolls its transaction back (its rows were in
// already), one the engine counts fails as a statement. The values taken are
// used all the same: the next insert takes the next.
TEST(DurableCommits, AReservationThatCannotBeWrittenFailsTheInsert)
{
    const TTemplateFolder folder(QStringLiteral("CREATE TABLE ik (id int IDENTITY(1,1) PRIMARY KEY, v int NULL); "
                                                "CREATE TABLE ic (id int IDENTITY(1,1) NOT NULL, v int NULL)"));
    for (const auto& [table, rolledBack] : {std::pair{"ik", true}, std::pair{"ic", false}}) {
        SCOPED_TRACE(table);
        folder.Restore();
        TFaultVfs vfs;
        TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
        c.Open();
        c.Execute(QStringLiteral("BEGIN TRAN"));
        vfs.Arm(TFaultVfs::opWrite, 1, SQLITE_IOERR);
        try {
            c.Execute(QStringLiteral("INSERT INTO %1 (v) VALUES (1)").arg(QLatin1String(table)));
            ADD_FAILURE() << "inserted";
        } catch (const EDBClientError& e) {
            EXPECT_EQ(e.Errors().value(0).NativeError, 823);
            EXPECT_TRUE(e.Message().contains(QStringLiteral("identity-reservations.kvx"))) << e.Message().toStdString();
        }
        vfs.Disarm();
        EXPECT_EQ(c.InTransaction(), !rolledBack);
        if (c.InTransaction())
            c.Execute(QStringLiteral("ROLLBACK"));
        const auto next = c.OpenRecordset(QStringLiteral("INSERT INTO %1 (v) VALUES (2); SELECT SCOPE_IDENTITY()").arg(QLatin1String(table)));
        EXPECT_EQ(next->Value(0).toInt(), 2);
    }
}

// A transaction may change the tables of one file (that file decides), not
// of both: its COMMIT is refused, the transaction left open to roll back.
TEST(DurableCommits, ACommitThatChangedTheTablesOfBothFilesIsRefused)
{
    const TTemplateFolder folder(kSweepSetup);
    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
    c.Open();
    c.Execute(QStringLiteral("BEGIN TRAN; CREATE TABLE x1 (a int NULL); CREATE TABLE KOVARA..x2 (a int NULL); "
                             "INSERT INTO c VALUES (1, 1)"));
    try {
        c.Execute(QStringLiteral("COMMIT"));
        ADD_FAILURE() << "committed";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).NativeError, 40517);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("both the company database and the common database"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(c.InTransaction());
    c.Execute(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(c.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM c"))->Value(0).toInt(), 0);
    EXPECT_TRUE(c.OpenRecordset(QStringLiteral("SELECT OBJECT_ID('KOVARA..x2')"))->IsNull(0));
}

// A statement outside a transaction whose trigger writes the other file
// commits both as one transaction does.
TEST(DurableCommits, AStatementWhoseTriggerWritesTheOtherFileCommitsThroughItsRecord)
{
    const TTemplateFolder folder(kSweepSetup + QStringLiteral("\nGO\nCREATE TRIGGER tc ON c AFTER INSERT AS "
                                                             "INSERT INTO KOVARA..m SELECT k, part FROM inserted"));
    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
    c.Open();
    c.Execute(QStringLiteral("INSERT INTO c VALUES (1, 1), (1, 2)"));
    EXPECT_EQ(c.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM KOVARA..m"))->Value(0).toInt(), 2);
    EXPECT_EQ(NativeColumn(EmbeddedHandle(c), QStringLiteral("SELECT COUNT(*) FROM KVX_META WHERE KIND = 'COMMIT'")),
              QStringList{QStringLiteral("1")});
}

// The process killed at every write of a two-file COMMIT (a child of the
// test, SIGKILL from inside its VFS): another company's connection to the
// same common file, opened next, completes or takes back what the kill left,
// and the company's files hold the transaction whole or not at all (whole
// when the child saw its COMMIT return).
TEST(DurableCommits, AKillAtAnyWriteOfATwoFileCommitLeavesItWholeOrAbsent)
{
    for (const TShape shape : {TShape{6, 1, false}, TShape{1, 6, false}}) {
        const TTemplateFolder folder(kSweepSetup, {QStringLiteral("OTHERCO")});
        const auto commit = [&](TKillAt& vfs, int n) {
            TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
            c.Open();
            c.Execute(QStringLiteral("BEGIN TRAN; ") + TransactionStatements(shape, 1));
            vfs.Arm(n);
            c.Execute(QStringLiteral("COMMIT"));
        };
        int writes = 0;
        {
            folder.Restore();
            TKillAt vfs;
            commit(vfs, 0);
            writes = vfs.Counted();
        }
        ASSERT_GT(writes, 2);
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE(QStringLiteral("company rows %1, killed at write %2 of %3").arg(shape.CompanyRows).arg(n).arg(writes).toStdString());
            folder.Restore();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int code = 1;
                try {
                    TKillAt vfs;
                    commit(vfs, n);
                    code = 0;
                } catch (...) {
                }
                ::_exit(code);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const bool returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            EXPECT_TRUE(returned || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
            {
                TDBConnection other(EmbeddedConnectionString(folder.Path(), QStringLiteral("OTHERCO")));
                other.Open();
            }
            EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.sqlite-commit-*")}, QDir::Files).isEmpty())
                << "the other company's connection left the record";
            const QString wrong =
                CheckTransactions(folder.Path(), shape, {returned ? TAnswer::Committed : TAnswer::Unknown});
            EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
            if (HasFailure())
                break;
        }
    }
}

namespace {

// Fails the first write to the files whose path ends with Suffix once armed.
class TFailWriteOf final : public TShimVfs {
public:
    explicit TFailWriteOf(std::string Suffix) : TShimVfs("kvx-fail-write-of"), FSuffix(std::move(Suffix)) {}
    void Arm() { FArmed = true; }
    bool Fired() const { return FFired; }

private:
    int Write(TFile& F, const void* B, int N, sqlite3_int64 O) override
    {
        if (FArmed && !FFired && F.Name && F.Name->ends_with(FSuffix)) {
            FFired = true;
            return SQLITE_IOERR_WRITE;
        }
        return TShimVfs::Write(F, B, N, O);
    }
    std::string FSuffix;
    bool FArmed = false, FFired = false;
};

} // namespace

// A two-file transaction that changes tens of thousands of rows of the file
// that does not decide (a record of megabytes; past the row tracking, its
// tables compared whole) commits whole: as it is, or, when the common file's
// log fails at its first write of the COMMIT, completed or taken back from
// the record, as the COMMIT answered.
TEST(DurableCommits, ATwoFileCommitOfTensOfThousandsOfRowsCommitsWhole)
{
    constexpr int kRows = 100000;
    const QString digits = QStringLiteral("(SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d AS n FROM digits a "
                                          "CROSS JOIN digits b CROSS JOIN digits c CROSS JOIN digits e CROSS JOIN digits f) q");
    const TTemplateFolder folder(
        QStringLiteral("CREATE TABLE digits (d int NOT NULL); INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9); "
                       "CREATE TABLE big (a int NOT NULL PRIMARY KEY, b int NOT NULL, s nvarchar(60) NOT NULL); "
                       "CREATE TABLE KOVARA..big (a int NOT NULL PRIMARY KEY, b int NOT NULL, s nvarchar(60) NOT NULL); "
                       "INSERT INTO big SELECT n, n, N'before' FROM %1; INSERT INTO KOVARA..big SELECT n, n, N'before' FROM %1")
            .arg(digits));
    struct TCase {
        int Rows;
        bool CommonDecides;
        bool FailCommonLog;
    };
    const TCase cases[] = {{60000, false, false}, {kRows, false, false}, {kRows, true, false},
                           {60000, true, true},   {kRows, false, true},  {kRows, true, true}};
    for (const TCase& t : cases) {
        SCOPED_TRACE(QStringLiteral("%1 rows, %2 decides%3")
                         .arg(t.Rows)
                         .arg(t.CommonDecides ? u"the common file" : u"the company file")
                         .arg(t.FailCommonLog ? u", the common log's first write fails" : u"")
                         .toStdString());
        folder.Restore();
        const QString other = t.CommonDecides ? QStringLiteral("big") : QStringLiteral("KOVARA..big");
        const QString decider = t.CommonDecides ? QStringLiteral("KOVARA..big") : QStringLiteral("big");
        TAnswer answer = TAnswer::Committed;
        {
            TFailWriteOf vfs("/KOVARA.sqlite-wal");
            TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
            c.Open();
            // Half the rows change, a fifth go, and new ones come: the record
            // carries rows before and after, before only, after only.
            c.Execute(QStringLiteral("BEGIN TRAN; CREATE TABLE %1 (x int NULL); "
                                     "UPDATE %2 SET b = -a, s = REPLICATE(N'z', 50) + CAST(a AS nvarchar(10)) WHERE a % 2 = 0 AND a < %3; "
                                     "DELETE FROM %2 WHERE a % 5 = 1 AND a < %3; "
                                     "INSERT INTO %2 SELECT n + %4, -7, N'new' FROM %5 WHERE n < %3 / 10; "
                                     "UPDATE %6 SET b = 0 WHERE a = 1")
                          .arg(t.CommonDecides ? QStringLiteral("KOVARA..newtable") : QStringLiteral("newtable"), other)
                          .arg(t.Rows)
                          .arg(kRows)
                          .arg(digits, decider));
            if (t.FailCommonLog)
                vfs.Arm();
            try {
                c.Execute(QStringLiteral("COMMIT"));
            } catch (const EDBClientError& e) {
                answer = FailedCommitAnswer(c);
                EXPECT_TRUE(t.FailCommonLog) << e.Message().toStdString();
            }
            EXPECT_EQ(vfs.Fired(), t.FailCommonLog);
            if (c.InTransaction())
                c.Execute(QStringLiteral("ROLLBACK"));
        }
        ASSERT_NE(answer, TAnswer::Unknown);
        TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
        c.Open();
        EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.sqlite-commit-*")}, QDir::Files).isEmpty());
        const bool in = answer == TAnswer::Committed;
        const int changed = t.Rows / 2, deleted = t.Rows / 5, added = t.Rows / 10;
        const QString shape = QStringLiteral("SELECT COUNT(*), SUM(CAST(b AS bigint)), SUM(CASE WHEN s LIKE N'z%' THEN 1 ELSE 0 END), "
                                             "SUM(CASE WHEN b = -7 THEN 1 ELSE 0 END) FROM %1");
        const auto rs = c.OpenRecordset(shape.arg(other));
        qint64 sum = qint64(kRows) * (kRows - 1) / 2;
        if (in) {
            // The even rows below Rows went negative; of the rows a % 5 = 1
            // below Rows (gone), the even ones had gone negative first.
            for (qint64 a = 0; a < t.Rows; ++a) {
                const bool even = a % 2 == 0, gone = a % 5 == 1;
                sum -= gone ? a : even ? 2 * a : 0;
            }
            sum -= 7LL * added;
        }
        const int evenGone = t.Rows / 10;   // a % 10 = 6 below Rows
        EXPECT_EQ(rs->Value(0).toInt(), in ? kRows - deleted + added : kRows);
        EXPECT_EQ(rs->Value(1).toLongLong(), sum);
        EXPECT_EQ(rs->Value(2).toInt(), in ? changed - evenGone : 0);
        EXPECT_EQ(rs->Value(3).toInt(), in ? added : 0);
        EXPECT_EQ(CountOf(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE a = 1 AND b = 0").arg(decider)), in ? 1 : 0);
        EXPECT_EQ(CountOf(c, QStringLiteral("SELECT CASE WHEN OBJECT_ID('%1') IS NULL THEN 0 ELSE 1 END")
                                 .arg(t.CommonDecides ? QStringLiteral("KOVARA..newtable") : QStringLiteral("newtable"))),
                  in ? 1 : 0);
    }
}

namespace {

void ExecOn(const QString& File, const QByteArray& Sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(File).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, Sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// What a two-file commit of the sweep's folder leaves when it is cut after
// the common file committed and before the company file did: the common
// file holds the row (1, 1) of m and the commit's mark, the company file,
// which decides, neither, and the record says so. Its record's name.
QString LeaveHalfCommit(const QString& Folder, const QByteArray& Mark)
{
    using namespace kvx::standin;
    ExecOn(Folder + QStringLiteral("/KOVARA.sqlite"),
           "INSERT INTO m (rowid, k, part) VALUES (1, 1, 1); INSERT INTO KVX_META (OBJECT, KIND, NAME) VALUES ('', 'COMMIT', '" + Mark + "')");
    const QString name = CommitRecordName(QStringLiteral("TESTCO.sqlite"), Mark);
    TCommitRecordFile file;
    EXPECT_EQ(file.Create(Folder + u'/' + name), SQLITE_OK);
    TCommitRecord head;
    head.Mark = Mark;
    head.Decider = QStringLiteral("TESTCO.sqlite");
    head.Other = kCommonFileName;
    TCommitRecordWriter writer(file, head);
    writer.Table(TTableHead{"m", {"k", "part"}});
    TStoredValue one;
    one.Type = SQLITE_INTEGER;
    one.Int = 1;
    writer.Row(1, std::nullopt, TStoredRow{one, one});
    EXPECT_EQ(writer.Finish(head), SQLITE_OK);
    EXPECT_EQ(file.Sync(), SQLITE_OK);
    return name;
}

} // namespace

// A record whose deciding file's mark cannot be read is not settled: it
// stays, and the other file keeps its part, whichever way the mark would
// have told. One whose mark can be read is settled by it.
TEST(DurableCommits, AMarkThatCannotBeReadLeavesTheRecordUnsettled)
{
    using namespace kvx::standin;
    const TTemplateFolder folder(kSweepSetup);
    struct TCase {
        const char* Decider;   // what the company file's marks' table becomes
        TResolution::TOutcome Outcome;
        bool RowStays;
    };
    const TCase cases[] = {
        {"ALTER TABLE KVX_META RENAME TO KVX_META_GONE; CREATE VIEW KVX_META AS SELECT * FROM KVX_NO_SUCH_TABLE",
         TResolution::Failed, true},
        {"INSERT INTO KVX_META (OBJECT, KIND, NAME) VALUES ('', 'COMMIT', '@')", TResolution::Done, true},
        {"DELETE FROM KVX_META WHERE KIND = 'COMMIT'", TResolution::Done, false},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Decider);
        folder.Restore();
        {
            TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
            c.Open();   // the marks' tables
        }
        const QByteArray mark = NewCommitMark();
        const QString name = LeaveHalfCommit(folder.Path(), mark);
        ExecOn(folder.Path() + QStringLiteral("/TESTCO.sqlite"), QByteArray(t.Decider).replace('@', mark));
        const QString common = folder.Path() + QStringLiteral("/KOVARA.sqlite");
        const TResolution r = ResolveCommitRecord(folder.Path(), name, 0);
        EXPECT_EQ(r.Outcome, t.Outcome);
        EXPECT_EQ(QFileInfo::exists(folder.Path() + u'/' + name), t.Outcome != TResolution::Done);
        if (t.Outcome == TResolution::Done) {
            EXPECT_TRUE(r.Known);
            EXPECT_EQ(r.Committed, t.RowStays);
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(common).constData(), &db), SQLITE_OK);
        EXPECT_EQ(NativeColumn(db, QStringLiteral("SELECT COUNT(*) FROM m")), QStringList{t.RowStays ? QStringLiteral("1") : QStringLiteral("0")});
        sqlite3_close(db);
    }
}

// Two-file transactions of every shape that changes a file's tables or takes
// rows away without naming them (DROP and CREATE of a table alike, a work
// table made and dropped, TRUNCATE, DELETE of every row), in either file,
// with the other file's log failing at its first write of the COMMIT or
// not: each commits whole or is refused before anything commits, and the
// files hold exactly the state before or the state after, as the COMMIT
// answered.
TEST(DurableCommits, SchemaChangesAndWholeTableDeletesCommitWholeInEitherFile)
{
    const TTemplateFolder folder(kTwoFileSetup);
    // %1 names a table of one file, %2 of the other; each runs both ways.
    const QString shapes[] = {
        QStringLiteral("DROP TABLE %1t; CREATE TABLE %1t (a int NOT NULL PRIMARY KEY); INSERT INTO %1t VALUES (100), (200); "
                       "INSERT INTO %2u VALUES (9)"),
        QStringLiteral("DROP TABLE %1u; CREATE TABLE %1u (a int NULL); INSERT INTO %1u VALUES (100), (200); INSERT INTO %2t VALUES (9)"),
        QStringLiteral("SELECT a INTO %1w FROM %1t; DROP TABLE %1w; DELETE FROM %2t WHERE a = 2; UPDATE %1u SET a = a + 10"),
        QStringLiteral("SELECT a INTO %1w FROM %2t; UPDATE %2u SET a = a + 10"),
        QStringLiteral("TRUNCATE TABLE %1t; INSERT INTO %2t VALUES (6)"),
        QStringLiteral("TRUNCATE TABLE %1ik; INSERT INTO %1ik (v) VALUES (7); INSERT INTO %2ik (v) VALUES (8)"),
        QStringLiteral("DELETE FROM %1u; DELETE FROM %2t; DELETE FROM %2u"),
        QStringLiteral("CREATE TABLE %1x (a int NULL); DELETE FROM %2u"),
        QStringLiteral("CREATE TABLE %1x (a int NULL); TRUNCATE TABLE %2t"),
        QStringLiteral("DROP TABLE %1t; CREATE TABLE %1t (a int NOT NULL PRIMARY KEY); DELETE FROM %2t; INSERT INTO %2ik (v) VALUES (3)"),
        QStringLiteral("CREATE TABLE %1x (a int NULL); DROP TABLE %2u"),
        QStringLiteral("SELECT a INTO %1w FROM %1t; DROP TABLE %1w; SELECT a INTO %2w FROM %2t; DROP TABLE %2w"),
        QStringLiteral("INSERT INTO ct VALUES (1), (2); DELETE FROM %1u; UPDATE %2t SET a = a + 10"),
    };
    const std::string faults[] = {"", "/KOVARA.sqlite-wal", "/TESTCO.sqlite-wal"};
    folder.Restore();
    const QString before = FolderContents(folder.Path());
    for (const QString& shape : shapes)
        for (const bool companyFirst : {true, false}) {
            const QString sql = shape.arg(companyFirst ? QString() : QStringLiteral("KOVARA.."),
                                          companyFirst ? QStringLiteral("KOVARA..") : QString());
            // Both files' tables changed: refused by name, nothing committed.
            const bool refused = shape.contains(QStringLiteral("%2w")) || shape.contains(QStringLiteral("DROP TABLE %2"));
            QString after;
            for (const std::string& fault : faults) {
                SCOPED_TRACE((sql + QStringLiteral(" / fault at the first write of ") + QString::fromStdString(fault)).toStdString());
                folder.Restore();
                TAnswer answer = TAnswer::Committed;
                bool fired = false;
                {
                    TFailWriteOf vfs(fault.empty() ? std::string("/no such file") : fault);
                    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
                    c.Open();
                    c.Execute(QStringLiteral("BEGIN TRAN; ") + sql);
                    vfs.Arm();
                    try {
                        c.Execute(QStringLiteral("COMMIT"));
                        EXPECT_FALSE(refused) << "committed";
                    } catch (const EDBClientError& e) {
                        answer = FailedCommitAnswer(c);
                        if (refused) {
                            EXPECT_EQ(e.Errors().value(0).NativeError, 40517) << e.Message().toStdString();
                        } else {
                            EXPECT_FALSE(fault.empty()) << e.Message().toStdString();
                        }
                    }
                    fired = vfs.Fired();
                    if (c.InTransaction())
                        c.Execute(QStringLiteral("ROLLBACK"));
                }
                if (!refused) {
                    EXPECT_EQ(fired, !fault.empty());
                }
                // The record was settled by the COMMIT itself: its answer knows.
                EXPECT_NE(answer, TAnswer::Unknown);
                {
                    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
                    c.Open();
                }
                EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.sqlite-commit-*")}, QDir::Files).isEmpty());
                const QString now = FolderContents(folder.Path());
                if (fault.empty()) {
                    after = now;
                    EXPECT_NE(now == before, !refused) << now.toStdString();
                } else if (answer == TAnswer::Committed) {
                    EXPECT_EQ(now.toStdString(), after.toStdString());
                } else if (answer == TAnswer::NotCommitted) {
                    EXPECT_EQ(now.toStdString(), before.toStdString());
                }
            }
        }
}

namespace {

// A file system whose clock does not move: the folder's modification time
// stays where it was set, whatever is made or deleted in it.
class TFrozenFolderTime final : public TShimVfs {
public:
    explicit TFrozenFolderTime(const QString& Folder) : TShimVfs("kvx-frozen-folder-time"), FFolder(QFile::encodeName(Folder))
    {
        Freeze();
    }
    void Freeze() const
    {
        const timespec frozen[2] = {{1600000000, 0}, {1600000000, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, FFolder.constData(), frozen, 0), 0);
    }

private:
    int Open(sqlite3_filename Name, sqlite3_file* File, int Flags, int* OutFlags) override
    {
        const int rc = TShimVfs::Open(Name, File, Flags, OutFlags);
        Freeze();
        return rc;
    }
    int Delete(const char* Name, int DirSync) override
    {
        const int rc = TShimVfs::Delete(Name, DirSync);
        Freeze();
        return rc;
    }
    QByteArray FFolder;
};

} // namespace

// A record left in the folder is seen by the next commit over its files even
// where the folder's time does not move (file systems whose clock ticks
// slowly): that commit is refused until the record is settled, never made
// on top of it, and the half the record describes is taken back.
TEST(DurableCommits, ARecordMadeInTheSameTickOfTheFoldersClockIsSeenByTheNextCommit)
{
    const TTemplateFolder folder(kSweepSetup);
    folder.Restore();
    TFrozenFolderTime frozen(folder.Path());
    TDBConnection c(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
    c.Open();
    frozen.Freeze();
    c.Execute(QStringLiteral("SELECT COUNT(*) FROM c"));   // the folder listed at its frozen time
    LeaveHalfCommit(folder.Path(), kvx::standin::NewCommitMark());
    frozen.Freeze();
    const QString transaction = QStringLiteral("BEGIN TRAN; INSERT INTO c VALUES (2, 1); INSERT INTO KOVARA..m VALUES (2, 1); COMMIT");
    bool committed = false;
    for (int attempt = 0; attempt < 2 && !committed; ++attempt) {
        try {
            c.Execute(transaction);
            committed = true;
        } catch (const EDBClientError& e) {
            EXPECT_EQ(e.Errors().value(0).NativeError, 1205) << e.Message().toStdString();
            if (c.InTransaction())
                c.Execute(QStringLiteral("ROLLBACK"));
        }
    }
    EXPECT_TRUE(committed);
    c.Close();
    TDBConnection again(EmbeddedConnectionString(folder.Path(), QStringLiteral("TESTCO")));
    again.Open();
    EXPECT_EQ(CountOf(again, QStringLiteral("SELECT COUNT(*) FROM KOVARA..m WHERE k = 1")), 0);
    EXPECT_EQ(CountOf(again, QStringLiteral("SELECT COUNT(*) FROM KOVARA..m WHERE k = 2")), 1);
    EXPECT_EQ(CountOf(again, QStringLiteral("SELECT COUNT(*) FROM c WHERE k = 2")), 1);
    EXPECT_TRUE(QDir(folder.Path()).entryList({QStringLiteral("*.sqlite-commit-*")}, QDir::Files).isEmpty());
}
