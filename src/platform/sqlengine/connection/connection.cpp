#include "platform/sqlengine/connection/standin_backend.h"

#include "platform/sqlengine/execute/executor.h"
#include "platform/sqlengine/storage/database_files.h"
#include "platform/sqlengine/storage/decimal_upgrade.h"
#include "platform/sqlengine/storage/sqlite_columns.h"
#include "platform/sqlengine/storage/storage_errors.h"
#include "platform/sqlengine/values/collation.h"
#include "platform/system_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>

namespace kvx::standin {

namespace {
// How long an opening waits for the files' write locks to settle a commit
// record left over; one that cannot be settled then is settled later.
constexpr int kSettleAtOpenMs = 1000;
} // namespace

void TStandinBackend::Open(const QString& cs, int)
{
    const auto keys = dbclient_detail::ParseConnectionString(cs);
    const QString dir = keys.value(QStringLiteral("DATADIR"));
    const QString database = keys.value(QStringLiteral("DATABASE"));
    if (dir.isEmpty())
        throw EDBClientError::ClientError(QStringLiteral("The connection string names no DataDir."), QStringLiteral("08001"));
    CheckEmbeddedDatabaseName(database);
    const bool create = keys.value(QStringLiteral("CREATE")) == u"1";
    if (create && !QDir().mkpath(dir))
        RaiseCatalogued(TErrorWording::DataFolderNotCreated, {dir});
    FState.DataDir = dir;
    FState.CompanyDatabase = database;
    const bool commonOnly = database.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0;
    FState.CommonSchema = commonOnly ? QStringLiteral("main") : QStringLiteral("KOVARA");
    if (const QString format = keys.value(QStringLiteral("DATEFORMAT")); !format.isEmpty())
        SetDateFormat(format);
    FState.HostName = QHostInfo::localHostName();
    FState.HostProcess = static_cast<qint64>(::getpid());
    FState.AppName = keys.value(QStringLiteral("APP"), keys.value(QStringLiteral("APPLICATION NAME")));
    SpidPool().Give(std::exchange(FState.Spid, 0));
    FState.Spid = SpidPool().Take();
    // A database that does not exist is an error at once: a mistyped name
    // must not leave an empty database behind.
    const QString file = QDir(dir).filePath(database + QStringLiteral(".sqlite"));
    const QString common = QDir(dir).filePath(QStringLiteral("KOVARA.sqlite"));
    // Nor is a file that is empty or no database made into one: SQLite
    // would write a new database into it at the first statement.
    if (!create)
        for (const auto& [name, path] : {std::pair{database, file}, std::pair{QStringLiteral("KOVARA"), common}}) {
            if (!QFileInfo(path).isFile()) {
                // A folder on the way that may not be entered hides a file that is there.
                if (auto unreachable = UnreachableDatabaseFile(name, path))
                    throw *unreachable;
                RaiseCatalogued(TErrorWording::DatabaseFileMissing, {name, QDir::toNativeSeparators(path)});
            }
            if (auto unusable = UnusableDatabaseFile(name, path))
                throw *unusable;
            if (auto blocking = SideFilesWouldBlock(name, path))
                throw *blocking;
        }
    const QStringList files = commonOnly ? QStringList{file} : QStringList{file, common};
    if (create)
        CreateDatabaseFiles(files);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const int error = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        if (auto storage = OpenFailure(database, file, error, msg))
            throw *storage;
        if (error != 0)
            RaiseCatalogued(TErrorWording::DatabaseNotOpened, {database, SystemErrorText(error)});
        RaiseCatalogued(4060, {database});
    }
    FDb = db;
    FCatalog = std::make_unique<TCatalog>(FDb, database, FState.CommonSchema);
    FReservations = std::make_unique<TIdentityReservations>(dir);
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_progress_handler(FDb, 1000, &TStandinBackend::Progress, this);
    RegisterStandinFunctions(FDb, &FState);
    sqlite3_update_hook(FDb, &TStandinBackend::RowChanged, this);
    sqlite3_create_function_v2(FDb, "KVX_IDENTITY_NEXT", 7, SQLITE_UTF8, this, &TStandinBackend::IdentityNext, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "KVX_IDENTITY_GIVEN", 1, SQLITE_UTF8, this, &TStandinBackend::IdentityGivenValue, nullptr, nullptr,
                               nullptr);
    // Wait for other connections' locks from the very first statement, as
    // long as a statement of the connection waits: switching to WAL,
    // attaching the common database and recovering a log need them too.
    SetTimeout(FTimeoutSeconds);
    try {
        // A new database file takes pages of 16 KB; a file made earlier keeps
        // its own. A transaction's every read that misses the cache searches
        // the write-ahead log's index, one block per 4,096 pages written, so a
        // large page means a quarter of the reads, a quarter of the log's
        // entries to search, and fewer levels in a large table's tree. It
        // must be set before the file's first page is written, which the
        // switch to WAL does.
        const QString pageSize = QString::number(kNewDatabasePageSize);
        ExecNative(QStringLiteral("PRAGMA page_size=") + pageSize);
        ExecNative(QStringLiteral("PRAGMA journal_mode=WAL"));
        // A COMMIT returns once its log is on the disk, as SQL Server's does.
        ExecNative(QStringLiteral("PRAGMA synchronous=FULL"));
        // A deleted row's bytes are zeroed in the page that held it, which is
        // written anyway; a page freed whole is left as it is until it is used
        // again. Some builds of SQLite zero freed pages too, which writes
        // every page of an emptied table or a dropped index through the log
        // once more: seconds for a large work table, emptied at every run.
        // Set here, the attached common database takes it too.
        ExecNative(QStringLiteral("PRAGMA secure_delete=FAST"));
        ExecNative(QStringLiteral("PRAGMA foreign_keys=ON"));
        // Statistics from a sample of each index: enough to tell a small
        // table from a big one, in about a millisecond whatever the size.
        ExecNative(QStringLiteral("PRAGMA analysis_limit=1000"));
        if (!commonOnly) {
            ExecNative(QStringLiteral("ATTACH DATABASE ?1 AS KOVARA"), {common});
            ExecNative(QStringLiteral("PRAGMA KOVARA.page_size=") + pageSize);
            ExecNative(QStringLiteral("PRAGMA KOVARA.journal_mode=WAL"));
            ExecNative(QStringLiteral("PRAGMA KOVARA.synchronous=FULL"));
        }
        FCommit.Attach(kSettleAtOpenMs);
        for (const char* schema : {"main", "KOVARA"})
            if ((!commonOnly || qstrcmp(schema, "main") == 0) &&
                (ReorderOlderIndexes(FDb, QLatin1String(schema)) != SQLITE_OK ||
                 ConvertOlderDecimals(FDb, *FCatalog, FState, QLatin1String(schema)) != SQLITE_OK ||
                 RecordOlderConstraintNames(FDb, *FCatalog, FState, QLatin1String(schema)) != SQLITE_OK))
                throw Error(sqlite3_errcode(FDb));
    } catch (...) {
        Close();
        throw;
    }
    ShareSideFiles(files);
    for (int i = 0; i < (commonOnly ? 1 : 2); ++i) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(FDb, i == 0 ? "PRAGMA main.user_version" : "PRAGMA KOVARA.user_version", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            FUserVersion[i] = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
    }
    NoticeOtherConnections();
}

// The statements of the engine's own bookkeeping (identity counters,
// KVX_META) run again and again, an identity counted row by row: they are
// prepared once. One still running (a nested use) is not shared.
sqlite3_stmt* TStandinBackend::KeptNative(const QString& sql, int& rc)
{
    rc = SQLITE_OK;
    if (sqlite3_stmt* kept = FKeptNative.value(sql); kept && !sqlite3_stmt_busy(kept)) {
        sqlite3_clear_bindings(kept);
        return kept;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray u = sql.toUtf8();
    rc = sqlite3_prepare_v3(FDb, u.constData(), static_cast<int>(u.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (FKeptNative.contains(sql))
        return stmt;   // the kept one is running: this one is finalized after use
    if (FKeptNative.size() >= 64)
        ForgetKeptNative();
    FKeptNative.insert(sql, stmt);
    return stmt;
}

void TStandinBackend::ForgetKeptNative()
{
    for (sqlite3_stmt* stmt : std::as_const(FKeptNative))
        sqlite3_finalize(stmt);
    FKeptNative.clear();
}

qint64 TStandinBackend::ExecNative(const QString& sql, const QVariantList& values)
{
    int rc = SQLITE_OK;
    sqlite3_stmt* stmt = KeptNative(sql, rc);
    if (!stmt) {
        FFailedStep = nullptr;
        throw Error(rc);
    }
    const bool kept = FKeptNative.value(sql) == stmt;
    const auto done = qScopeGuard([&] { kept ? static_cast<void>(sqlite3_reset(stmt)) : static_cast<void>(sqlite3_finalize(stmt)); });
    for (int k = 1; k <= sqlite3_bind_parameter_count(stmt); ++k)
        if (k - 1 < values.size())
            sqlite_detail::BindValue(stmt, k, values[k - 1]);
    while ((rc = Step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw Error(rc);
    return sqlite3_changes64(FDb);
}

std::vector<QVariantList> TStandinBackend::ReadRows(const QString& sql, const QVariantList& values)
{
    std::vector<QVariantList> rows;
    sqlite3_stmt* q = nullptr;
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(FDb, u.constData(), static_cast<int>(u.size()), &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return rows;
    }
    for (int k = 0; k < values.size(); ++k)
        sqlite_detail::BindValue(q, k + 1, values[k]);
    while (sqlite3_step(q) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(q); ++c) {
            switch (sqlite3_column_type(q, c)) {
            case SQLITE_INTEGER: row << QVariant(static_cast<qlonglong>(sqlite3_column_int64(q, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(q, c)); break;
            case SQLITE_TEXT:
                row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, c)), sqlite3_column_bytes(q, c)));
                break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(q, c)), sqlite3_column_bytes(q, c)));
                break;
            default: row << QVariant(); break;
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(q);
    return rows;
}

// The row count sqlite_stat1 holds for a table, -1 without one (or without
// sqlite_stat1: nothing measured yet).
qint64 TStandinBackend::MeasuredRows(const QString& schema, const QString& table)
{
    const auto rows = ReadRows(QStringLiteral("SELECT stat FROM %1.sqlite_stat1 WHERE tbl = ?1 COLLATE %2 LIMIT 1")
                                   .arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                               {table});
    return rows.empty() ? -1 : rows.front().value(0).toString().section(u' ', 0, 0).toLongLong();
}

// SQLite orders joins and subqueries by statistics it has only after
// ANALYZE; without them every table counts as a million rows, and a join may
// walk a big table to look a small one up. As SQL Server keeps statistics by
// itself, a table is measured once a write transaction has changed it: a
// table never measured at its first change, then after 500 rows and a fifth
// of the rows measured. It happens inside the transaction that holds the
// file's write lock, so nothing waits, and only between statements; a failure
// to measure leaves the plans as they were and fails nothing.
void TStandinBackend::RowsChanged(const QString& schema, const QString& table, qint64 rows)
{
    if (rows <= 0 || table.isEmpty() || schema.isEmpty())
        return;
    if (!FLastStatistics.Stats || FLastStatistics.Table != table || FLastStatistics.Schema != schema)
        FLastStatistics = {schema, table, &FStatistics[schema.toUtf8() + '.' + table.toUtf8().toUpper()]};
    TTableStatistics& s = *FLastStatistics.Stats;
    if (!s.Looked) {
        s.Looked = true;
        s.Rows = MeasuredRows(schema, table);
        s.Measured = s.Rows >= 0;
    }
    s.Changed += rows;
    if (s.Measured && s.Changed < 500 + s.Rows / 5)
        return;
    if (sqlite3_txn_state(FDb, schema.toUtf8().constData()) != SQLITE_TXN_WRITE)
        return;
    for (sqlite3_stmt* p = sqlite3_next_stmt(FDb, nullptr); p; p = sqlite3_next_stmt(FDb, p))
        if (sqlite3_stmt_busy(p))
            return;
    s.Changed = 0;
    const QByteArray sql = (QStringLiteral("ANALYZE ") + QuoteIdent(schema) + u'.' + QuoteIdent(table)).toUtf8();
    if (sqlite3_exec(FDb, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    s.Rows = MeasuredRows(schema, table);
    s.Measured = s.Rows >= 0;   // an empty table leaves no row: measured again at its next change
}

std::unique_ptr<IBatch> TStandinBackend::Execute(const QString& sql, const TDBParameters* params, bool paramCheck, int timeout)
{
    SetTimeout(timeout);
    if (FState.TranCount == 0 && sqlite3_get_autocommit(FDb))
        FCommit.BeforeBatch();
    NoticeOtherConnections();
    FReservations->Notice();
    if (FState.TranCount == 0 && sqlite3_get_autocommit(FDb))
        FIdentityTaken.clear();   // committed: what was handed out is in sqlite_sequence
    const bool hasParams = params && params->Count() > 0;
    QStringList positional;
    if (!paramCheck && hasParams)
        for (int i = 0; i < params->Count(); ++i)
            positional << QStringLiteral("?%1").arg(i + 1);
    TBoundParams bound = BindClientParameters(params, paramCheck, positional);
    TCompiledBatchPtr batch = CompileBatch(sql, paramCheck, bound);
    if (batch->Ast.Statements.empty())
        return std::make_unique<TEmptyBatch>();
    auto runner = std::make_unique<TBatchRunner>(*this, std::move(batch), std::move(bound));
    runner->SetOutermost();
    return runner;
}

} // namespace kvx::standin
