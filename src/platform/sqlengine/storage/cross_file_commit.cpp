#include "platform/sqlengine/storage/cross_file_commit.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/storage/storage_errors.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kvx::standin {

namespace {

// A failure of the files that no storage fault explains: SQLite's words are
// none a user reads, its result code stands in.
EDBClientError UnexplainedFileFailure(const TStandinState& state, int rc)
{
    return CataloguedError(kIoError, {state.CompanyDatabase,
                                      QStringLiteral("(folder '%1')").arg(QDir::toNativeSeparators(QDir(state.DataDir).absolutePath())),
                                      QStringLiteral("result code %1").arg(rc)});
}

// What Db reads of Query's rows, one text.
QByteArray Answer(sqlite3* db, const QByteArray& query)
{
    TNativeStatement q(db, query);
    QByteArray answer;
    while (q.Rc() == SQLITE_OK && sqlite3_step(q.Get()) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(q.Get()); ++c)
            answer += QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(q.Get(), c)), sqlite3_column_bytes(q.Get(), c)) + '\0';
    return answer;
}

// Whether the transaction of Db changed the tables of Schema (its views,
// indexes, triggers) from what Before reads as committed: SQLite's schema
// counter moved, and a statement of the transaction created, altered or
// dropped there (Ddl: a table dropped and made again alike, or made and
// dropped, leaves the schema's text as it was) or the schema's text
// differs. The statistics SQLite keeps in tables of its own (made by the
// first ANALYZE, which moves the counter too) are no change of the tables.
bool TablesChanged(sqlite3* db, sqlite3* before, const QByteArray& schema, bool ddl)
{
    const QByteArray s = QuotedName(schema);
    if (Answer(db, "PRAGMA " + s + ".schema_version") == Answer(before, "PRAGMA " + s + ".schema_version"))
        return false;
    if (ddl)
        return true;
    const QByteArray tables = "SELECT type, name, tbl_name, sql FROM " + s + ".sqlite_master WHERE name NOT LIKE 'sqlite\\_stat%' "
                              "ESCAPE '\\' ORDER BY type, name";
    return Answer(db, tables) != Answer(before, tables);
}

void RemoveRecord(const QString& path)
{
    TCommitRecordFile file;
    if (file.Open(path) == SQLITE_OK)
        file.Remove();   // one left over is settled later, and changes nothing then
}

} // namespace

QString TCrossFileCommit::FileName(int file) const
{
    const char* path = sqlite3_db_filename(Db(), SchemaOf(file).constData());
    return path && *path ? QFileInfo(QString::fromUtf8(path)).fileName() : QString();
}

int TCrossFileCommit::Files() const
{
    return State().CommonSchema == u"KOVARA" ? 2 : 1;
}

bool TCrossFileCommit::Commit(const char* Sql, bool Reported)
{
    TEmbeddedFailedCommit* Report = nullptr;
    if (Reported) {
        FFailedCommit = {};
        Report = &FFailedCommit;
    }
    const int files = Files();
    QList<int> written;
    for (int f = 0; f < files; ++f)
        if (sqlite3_txn_state(Db(), SchemaOf(f).constData()) == SQLITE_TXN_WRITE)
            written << f;
    const auto names = [&](const QList<int>& of) {
        QStringList databases;
        for (int f : of)
            databases << (SchemaOf(f) == "main" ? State().CompanyDatabase : QStringLiteral("KOVARA"));
        return databases;
    };
    std::optional<TPreparedCommit> prepared;
    if (written.size() == 2) {
        try {
            prepared = PrepareTwoFileCommit();
        } catch (const EDBClientError& e) {
            // Nothing is committed; the transaction stays open.
            RaiseCommitFailure(e, Report, {}, names(written), {}, {});
        }
    }
    const QString record = prepared ? QDir(State().DataDir).filePath(prepared->Name) : QString();
    const int rc = FConnection.ExecEnding(Sql);
    FOwnRecord.clear();
    if (rc == SQLITE_OK) {
        ForgetChanges();
        if (prepared)
            RemoveRecord(record);
        return false;
    }
    const EDBClientError error = FConnection.MappedError(rc);
    if (!sqlite3_get_autocommit(Db())) {
        // Still open: no file has committed.
        if (prepared)
            RemoveRecord(record);
        FConnection.AfterError(rc);
        RaiseCommitFailure(error, Report, {}, names(written), {}, {});
    }
    ForgetChanges();
    // A log whose write or sync failed with an input/output error may hold
    // the commit's frames all the same, on the disk or after the next
    // recovery of the log; a full disk left the commit's last frame unwritten.
    const bool inDoubt = (rc & 0xFF) == SQLITE_IOERR;
    if (!prepared) {
        const bool settled = !inDoubt || written.isEmpty() || SettleLog(Db(), SchemaOf(written.front())) == SQLITE_OK;
        FConnection.AfterError(rc);
        if (settled)
            RaiseCommitFailure(error, Report, {}, names(written), {}, {});
        RaiseCommitFailure(error, Report, {}, {}, names(written),
                           QStringLiteral(" Whether the transaction was committed cannot be told."));
    }
    // The record decides: settled now, the decider's mark tells.
    const int wait = FConnection.LockWaitMs();
    const TResolution r = ResolveCommitRecord(State().DataDir, prepared->Name, wait);
    bool known = r.Outcome == TResolution::Done && r.Known, committed = r.Committed;
    if (!known) {
        // A commit this connection sees is on the disk; one it does not see
        // failed for sure unless its log's sync may have failed.
        // Settled by another meanwhile, what it sees is final.
        int read = SQLITE_OK;
        const bool seen = HoldsCommitMark(Db(), SchemaOf(prepared->Decider), prepared->Mark, read);
        known = read == SQLITE_OK && (seen || !inDoubt || r.Outcome == TResolution::Done);
        committed = seen;
    }
    FConnection.AfterError(rc);
    const QStringList both = names({0, 1});
    const QString other = names({1 - prepared->Decider}).value(0);
    if (known && committed && r.Outcome == TResolution::Done)
        return true;   // whole in both files
    if (known && committed)
        RaiseCommitFailure(error, Report, both, {}, {},
                           QStringLiteral(" The transaction was committed; its part in database '%1' is completed when a "
                                          "connection to either database next starts a batch or opens.").arg(other));
    if (known)
        RaiseCommitFailure(error, Report, {}, both, {},
                           r.Outcome == TResolution::Done
                               ? QString()
                               : QStringLiteral(" The transaction was not committed; what its part in database '%1' may "
                                                "show is taken back when a connection to either database next starts a "
                                                "batch or opens.").arg(other));
    RaiseCommitFailure(error, Report, {}, {}, both, QStringLiteral(" Whether the transaction was committed cannot be told."));
}

void TCrossFileCommit::RaiseCommitFailure(const EDBClientError& error, TEmbeddedFailedCommit* report, const QStringList& committed,
                                         const QStringList& notCommitted, const QStringList& unknown, const QString& more)
{
    if (report)
        *report = TEmbeddedFailedCommit{committed, notCommitted, unknown};
    if (more.isEmpty())
        throw error;
    TDBErrors records = error.Errors();
    if (!records.isEmpty())
        records.first().Description += more;
    throw EDBClientError(records);
}

// Before the files commit: the mark in both (the marks of earlier commits go,
// but for those of records still in the folder), the rows of the file that
// does not decide, and the record written and synced.
TCrossFileCommit::TPreparedCommit TCrossFileCommit::PrepareTwoFileCommit()
{
    // The marks' table, made when missing, is the commit's own change.
    const bool ddl[2] = {FChanges[0].Schema, FChanges[1].Schema};
    for (int f : {0, 1})
        FConnection.Catalog().EnsureMeta(QString::fromLatin1(SchemaOf(f)));
    int rc = SQLITE_OK;
    sqlite3* before = CommittedView(rc);
    if (!before)
        throw StorageError(nullptr, rc, State()).value_or(UnexplainedFileFailure(State(), rc));
    // A change of a file's tables cannot be replayed from rows: that file
    // decides, and the other may change only rows.
    bool tablesChanged[2];
    for (int f : {0, 1})
        tablesChanged[f] = TablesChanged(Db(), before, SchemaOf(f), ddl[f]);
    if (tablesChanged[0] && tablesChanged[1])
        RefuseForm(QStringLiteral("a transaction that changes the tables of both the company database and the common "
                                  "database (CREATE, ALTER or DROP in each)"));
    TPreparedCommit p;
    p.Decider = tablesChanged[0] ? 0 : tablesChanged[1] ? 1 : (FChanges[0].Count > FChanges[1].Count ? 0 : 1);
    p.Mark = NewCommitMark();
    const QString kept = QString::fromLatin1(KeptMarks(FRecords.List(State().DataDir), p.Mark));
    for (int f : {0, 1}) {
        const QString schema = QuoteIdent(QString::fromLatin1(SchemaOf(f)));
        FConnection.ExecNative(QStringLiteral("DELETE FROM %1.KVX_META WHERE OBJECT = '' AND KIND IN ('COMMIT', 'COMMIT MARK') AND "
                                  "instr(?1, ',' || IFNULL(NAME, '') || ',') = 0").arg(schema),
                   {kept});
        FConnection.ExecNative(QStringLiteral("INSERT INTO %1.KVX_META (OBJECT, KIND, NAME) VALUES ('', 'COMMIT', ?1)").arg(schema),
                   {QString::fromLatin1(p.Mark)});
    }
    TCommitRecord record;
    record.Mark = p.Mark;
    record.Decider = FileName(p.Decider);
    record.Other = FileName(1 - p.Decider);
    p.Name = CommitRecordName(FileName(0), p.Mark);
    const QString path = QDir(State().DataDir).filePath(p.Name);
    // The other file's rows go into the record as they are read: it is
    // written as it is made, never held whole.
    TCommitRecordFile file;
    const auto fileFailed = [&](int rc) {
        const int error = file.Errno();
        file.Remove();
        throw EngineFileError(State().CompanyDatabase, path, rc, error, QString::fromUtf8(sqlite3_errstr(rc)));
    };
    if ((rc = file.Create(path)) != SQLITE_OK)
        fileFailed(rc);
    {
        TCommitRecordWriter writer(file, record);
        rc = CollectImages(before, 1 - p.Decider, record, writer);
        if (writer.Rc() != SQLITE_OK)
            fileFailed(writer.Rc());
        if (rc != SQLITE_OK) {
            file.Remove();
            throw StorageError(before, rc, State())
                .value_or(UnexplainedFileFailure(State(), rc));
        }
        if ((rc = writer.Finish(record)) != SQLITE_OK)
            fileFailed(rc);
    }
    if ((rc = file.Sync()) != SQLITE_OK)
        fileFailed(rc);
    FOwnRecord = p.Name;
    return p;
}

// SQLite asks before any file commits: a transaction that wrote both files
// commits only with its record; none commits a file that a record of another
// names until that record's files both hold its mark.
int TCrossFileCommit::CommitHook(void* self)
{
    return static_cast<TCrossFileCommit*>(self)->CommitAllowed() ? 0 : 1;
}

bool TCrossFileCommit::CommitAllowed()
{
    FVetoed.clear();
    const bool common = Files() == 2;
    const bool wrote[2] = {sqlite3_txn_state(Db(), "main") == SQLITE_TXN_WRITE,
                           common && sqlite3_txn_state(Db(), "KOVARA") == SQLITE_TXN_WRITE};
    if (wrote[0] && wrote[1] && FOwnRecord.isEmpty()) {
        FVetoed = QStringLiteral("-");
        return false;
    }
    if (!wrote[0] && !wrote[1])
        return true;
    for (const QString& name : FRecords.List(State().DataDir)) {
        if (name == FOwnRecord)
            continue;
        const bool names = (wrote[0] && RecordNamesFile(name, FileName(0), kCommonFileName)) ||
                           (wrote[1] && RecordNamesFile(name, FileName(1), kCommonFileName));
        if (names && !CommitRecordSettled(State().DataDir, name)) {
            FVetoed = name;
            return false;
        }
    }
    return true;
}

std::optional<EDBClientError> TCrossFileCommit::TakeVetoError()
{
    if (FVetoed.isEmpty())
        return std::nullopt;
    const QString record = std::exchange(FVetoed, QString());
    if (record == u"-")
        return CataloguedError(TErrorWording::TwoFilesWithoutCommitRecord);
    return CataloguedError(TErrorWording::DeadlockBehindCutCommit,
                           {State().Spid, QDir::toNativeSeparators(QDir(State().DataDir).filePath(record))});
}

void TCrossFileCommit::Attach(int WaitMs)
{
    sqlite3_commit_hook(Db(), &TCrossFileCommit::CommitHook, this);
    sqlite3_rollback_hook(Db(), [](void* self) { static_cast<TCrossFileCommit*>(self)->ForgetChanges(); }, this);
    sqlite3_set_authorizer(Db(), &TCrossFileCommit::Authorize, this);
    // The marks' table is there before a transaction needs it: made inside
    // one, it would change the tables of both files.
    if (Files() == 2)
        for (int f : {0, 1}) {
            const TNativeStatement present(Db(), "SELECT 1 FROM " + QuotedName(SchemaOf(f)) + ".sqlite_master WHERE name = 'KVX_META'");
            if (present.Rc() == SQLITE_OK && sqlite3_step(present.Get()) == SQLITE_ROW)
                continue;
            try {
                FConnection.Catalog().EnsureMeta(QString::fromLatin1(SchemaOf(f)));
            } catch (const EDBClientError&) {
                // A file that cannot be written takes no transaction's mark either.
            }
        }
    SettleLeftRecords(WaitMs);
}

// Every record names the common file, which every connection has.
void TCrossFileCommit::SettleLeftRecords(int WaitMs)
{
    for (const QString& name : FRecords.Present(State().DataDir))
        ResolveCommitRecord(State().DataDir, name, WaitMs);   // one that cannot be settled now stays for later
}

void TCrossFileCommit::BeforeBatch()
{
    ForgetChanges();
    SettleLeftRecords(0);
}

void TCrossFileCommit::SettleLogs()
{
    for (int f = 0; f < Files(); ++f)
        SettleLog(Db(), SchemaOf(f));
}

void TCrossFileCommit::Close()
{
    FCommittedView.reset();
}

// A DELETE of every row of a table may drop its pages whole, without telling
// SQLite's update hook of each row; the commit of both files needs every
// changed row. SQLite asks the same question of a DROP TABLE or DROP VIEW
// (right after asking about the drop itself), where the answer would stop the
// drop; the tables of the schema (a DROP deletes from them) keep their own
// road, and so do temporary tables, which no commit record carries.
int TCrossFileCommit::Authorize(void* self, int action, const char* table, const char*, const char* db, const char*)
{
    auto* b = static_cast<TCrossFileCommit*>(self);
    // A change of a file's tables: that file decides a commit of both.
    switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE: {
        // SQLite's own tables (the statistics an ANALYZE makes) are none of
        // the file's tables.
        const char* schema = action == SQLITE_ALTER_TABLE ? table : db;
        const char* name = action == SQLITE_ALTER_TABLE ? nullptr : table;
        if (name && qstrncmp(name, "sqlite_", 7) == 0)
            break;
        if (schema && qstrcmp(schema, "main") == 0)
            b->FChanges[0].Schema = true;
        else if (schema && qstrcmp(schema, "KOVARA") == 0)
            b->FChanges[1].Schema = true;
        break;
    }
    default: break;
    }
    if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_VIEW) {
        b->FDropping = table;
        return SQLITE_OK;
    }
    const QByteArray dropping = std::exchange(b->FDropping, QByteArray());
    if (action != SQLITE_DELETE || !db || qstrcmp(db, "temp") == 0 || !table || dropping == table)
        return SQLITE_OK;
    return qstrcmp(table, "sqlite_master") == 0 || qstrcmp(table, "sqlite_temp_master") == 0 ? SQLITE_OK : SQLITE_IGNORE;
}

} // namespace kvx::standin
