#include "platform/sqlserver_standin.h"

#include "platform/dbclient_backend.h"
#include "platform/dbclient_sqlite.h"
#include "platform/sqlserver_standin_procs.h"
#include "platform/sqlserver_standin_rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <deque>

namespace kvx {

using dbclient_detail::IBatch;
using dbclient_detail::TResult;
using namespace standin;

QString EmbeddedConnectionString(const QString& dataDir, const QString& database)
{
    return QStringLiteral("Driver=KovaraEmbedded;DataDir={%1};Database=%2").arg(dataDir, database);
}

void CheckEmbeddedDatabaseName(const QString& name)
{
    static const QRegularExpression ok(QStringLiteral("^[\\p{L}\\p{N}_][\\p{L}\\p{N}_ \\-]*$"));
    if (name.size() > 128 || !ok.match(name).hasMatch())
        throw EDBClientError(TDBErrors{TDBError{QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(name),
                                                SqlServerErrorSource, QStringLiteral("42000"), 4060}});
}

namespace {

std::atomic<int> gSpidCounter{0};

EDBClientError ServerError(int native, const QString& state, const QString& text)
{
    return EDBClientError(TDBErrors{TDBError{text, SqlServerErrorSource, state, native}});
}

QString Quoted(const QString& ident) { return u'"' + QString(ident).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// schema and table of "S.T", "T", "[S].[T]".
QPair<QString, QString> SplitQualified(const QString& name)
{
    const QList<TToken> toks = Tokenize(name);
    QStringList parts;
    for (const TToken& t : toks)
        if (t.Kind == TTokKind::Ident || t.Kind == TTokKind::QuotedIdent)
            parts << IdentName(t);
    if (parts.isEmpty())
        return {QStringLiteral("main"), name};
    if (parts.size() == 1)
        return {QStringLiteral("main"), parts[0]};
    return {parts[parts.size() - 2], parts.last()};
}

class TStandinBackend;

class TStandinBatch final : public IBatch {
public:
    TStandinBatch(TStandinBackend& backend, const QString& sql, QVariantList values, int timeout);
    ~TStandinBatch() override { FinishCurrent(); }
    bool NextResult(TResult& header) override;
    bool FetchRow(QVariantList& row) override;
    bool MoreStatementsKnown() const override { return !FQueue.empty(); }
    void Finish() override;

private:
    void FinishCurrent();
    bool RunSimple(const QString& text, TResult& h);
    bool RunSqlite(const QStringList& sqls, const QString& tsql, TResult& h, bool allowRows);
    bool RunSelectInto(const TSelectInto& into, const QString& tsql, TResult& h);
    bool EvaluateCondition(const QString& condition);

    TStandinBackend& B;
    TStatementList FOwned;
    std::deque<const TStatement*> FQueue;
    QVariantList FValues;
    int FTimeout;
    sqlite3_stmt* FCur = nullptr;
    bool FHasRow = false;
    QList<TFieldType> FTypes;
    QString FCurText;
};

class TStandinBackend final : public dbclient_detail::IConnectionBackend, public IStandinSession {
public:
    ~TStandinBackend() override { Close(); }

    void Open(const QString& cs, int) override
    {
        const auto keys = dbclient_detail::ParseConnectionString(cs);
        const QString dir = keys.value(QStringLiteral("DATADIR"));
        const QString database = keys.value(QStringLiteral("DATABASE"));
        if (dir.isEmpty())
            throw EDBClientError::ClientError(QStringLiteral("The connection string names no DataDir."), QStringLiteral("08001"));
        CheckEmbeddedDatabaseName(database);
        if (!QDir().mkpath(dir))
            throw ServerError(4060, QStringLiteral("42000"), QStringLiteral("Cannot create the data folder \"%1\".").arg(dir));
        FState.DataDir = dir;
        FState.CompanyDatabase = database;
        const bool commonOnly = database.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0;
        FState.CommonSchema = commonOnly ? QStringLiteral("main") : QStringLiteral("KOVARA");
        const QString order = keys.value(QStringLiteral("DATEFORMAT")).toUpper();
        if (!order.isEmpty())
            FState.DateOrder = order;
        FState.HostName = QHostInfo::localHostName();
        FState.HostProcess = static_cast<qint64>(::getpid());
        FState.AppName = keys.value(QStringLiteral("APP"), keys.value(QStringLiteral("APPLICATION NAME")));
        FState.Spid = 51 + static_cast<int>(::getpid() % 20000) * 100 + (gSpidCounter++ % 100);
        FCtx.CompanyDatabase = database;
        FCtx.CommonSchema = FState.CommonSchema;

        const QString file = QDir(dir).filePath(database + QStringLiteral(".sqlite"));
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
            sqlite3_close_v2(db);
            throw ServerError(4060, QStringLiteral("42000"),
                              QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed. (%2)").arg(database, msg));
        }
        FDb = db;
        sqlite3_extended_result_codes(FDb, 1);
        sqlite3_progress_handler(FDb, 1000, &TStandinBackend::Progress, this);
        RegisterStandinFunctions(FDb, &FState);
        // Wait for other connections' locks from the very first statement:
        // switching to WAL and attaching the common database need them too.
        sqlite3_busy_timeout(FDb, 30000);
        try {
            ExecRaw(QStringLiteral("PRAGMA journal_mode=WAL"));
            ExecRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
            ExecRaw(QStringLiteral("PRAGMA foreign_keys=ON"));
            if (!commonOnly) {
                const QString common = QDir(dir).filePath(QStringLiteral("KOVARA.sqlite"));
                ExecNative(QStringLiteral("ATTACH DATABASE ?1 AS KOVARA"), {common});
                ExecRaw(QStringLiteral("PRAGMA KOVARA.journal_mode=WAL"));
                ExecRaw(QStringLiteral("PRAGMA KOVARA.synchronous=NORMAL"));
            }
        } catch (...) {
            Close();
            throw;
        }
    }

    void Close() override
    {
        if (FDb) {
            sqlite3_close_v2(FDb);
            FDb = nullptr;
        }
    }

    bool Connected() const override { return FDb != nullptr; }
    bool IsEmbedded() const override { return true; }
    TDataBaseType Dialect() const override { return TDataBaseType::dtMsSQL; }
    QString DBMSName() const override { return QStringLiteral("Microsoft SQL Server"); }

    std::unique_ptr<IBatch> Execute(const QString& sql, const TDBParameters* params, bool paramCheck, int timeout) override
    {
        QVariantList values;
        QString text = sql;
        if (paramCheck) {
            QStringList distinct;
            QStringList occurrences;
            text = dbclient_detail::ReplaceNamedParameters(sql, occurrences, [&](int, const QString& name) {
                int idx = -1;
                for (int i = 0; i < distinct.size(); ++i)
                    if (distinct[i].compare(name, Qt::CaseInsensitive) == 0)
                        idx = i;
                if (idx < 0) {
                    distinct << name;
                    idx = static_cast<int>(distinct.size()) - 1;
                }
                return QStringLiteral("?%1").arg(idx + 1);
            });
            for (const QString& name : distinct) {
                const TDBParameter* p = params ? params->FindParam(name) : nullptr;
                if (!p)
                    throw EDBClientError::ClientError(
                        QStringLiteral("No value given for one or more required parameters (%1).").arg(name),
                        QStringLiteral("07002"));
                values << dbclient_detail::NormalizedParameterValue(*p);
            }
        } else if (params) {
            for (int i = 0; i < params->Count(); ++i)
                values << dbclient_detail::NormalizedParameterValue((*params)[i]);
        }
        return std::make_unique<TStandinBatch>(*this, text, values, timeout);
    }

    int BeginTrans() override
    {
        TranBegin();
        return FState.TranCount;
    }
    void CommitTrans() override { TranCommit(); }
    void RollbackTrans() override { TranRollback(QString()); }
    bool InTransaction() const override { return FState.TranCount > 0; }

    // --- IStandinSession
    TStandinState& State() override { return FState; }

    qint64 ExecNative(const QString& sql, const QVariantList& values) override
    {
        sqlite3_stmt* stmt = Prepare(sql, QString());
        for (int k = 1; k <= sqlite3_bind_parameter_count(stmt); ++k)
            if (k - 1 < values.size())
                sqlite_detail::BindValue(stmt, k, values[k - 1]);
        int rc;
        while ((rc = Step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            const EDBClientError e = MapError(rc, sql);
            sqlite3_finalize(stmt);
            throw e;
        }
        sqlite3_finalize(stmt);
        return sqlite3_changes64(FDb);
    }

    void ExecTSql(const QString& tsql) override
    {
        TStandinBatch batch(*this, tsql, {}, FTimeoutSeconds);
        batch.Finish();
    }

    // --- shared with the batch
    sqlite3* Db() const { return FDb; }
    const TRewriteContext& Ctx() const { return FCtx; }

    void ExecRaw(const QString& sql)
    {
        char* err = nullptr;
        const int rc = sqlite3_exec(FDb, sql.toUtf8().constData(), nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw MapError(rc, sql);
    }

    sqlite3_stmt* Prepare(const QString& sql, const QString& tsql, const char** tail = nullptr, const QByteArray* buffer = nullptr)
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray own = buffer ? QByteArray() : sql.toUtf8();
        const QByteArray& u = buffer ? *buffer : own;
        const char* start = tail && *tail ? *tail : u.constData();
        const int rc = sqlite3_prepare_v2(FDb, start, -1, &stmt, tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw MapError(rc, tsql.isEmpty() ? sql : tsql);
        }
        return stmt;
    }

    int Step(sqlite3_stmt* stmt)
    {
        StartDeadline();
        const int rc = sqlite3_step(stmt);
        FDeadline = 0;
        return rc;
    }

    void SetTimeout(int seconds)
    {
        FTimeoutSeconds = seconds;
        const int busy = FState.LockTimeoutMs >= 0 ? FState.LockTimeoutMs : (seconds > 0 ? seconds * 1000 : 600000);
        sqlite3_busy_timeout(FDb, busy);
    }

    void TranBegin()
    {
        if (FState.TranCount == 0)
            ExecRaw(QStringLiteral("BEGIN IMMEDIATE"));
        ++FState.TranCount;
    }

    void TranCommit()
    {
        if (FState.TranCount == 0)
            throw ServerError(3902, QStringLiteral("25000"),
                              QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        if (FState.TranCount == 1)
            ExecRaw(QStringLiteral("COMMIT"));
        --FState.TranCount;
        if (FState.TranCount == 0)
            FSavepoints.clear();
    }

    void TranRollback(const QString& name)
    {
        if (!name.isEmpty() && FSavepoints.contains(name.toUpper())) {
            ExecRaw(QStringLiteral("ROLLBACK TO ") + Quoted(name));
            return;
        }
        if (FState.TranCount == 0)
            throw ServerError(3903, QStringLiteral("25000"),
                              QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        if (!sqlite3_get_autocommit(FDb))
            ExecRaw(QStringLiteral("ROLLBACK"));
        FState.TranCount = 0;
        FSavepoints.clear();
    }

    void TranSave(const QString& name)
    {
        if (FState.TranCount == 0)
            throw ServerError(628, QStringLiteral("25000"),
                              QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."));
        ExecRaw(QStringLiteral("SAVEPOINT ") + Quoted(name));
        FSavepoints.insert(name.toUpper());
    }

    // Date-time columns of a table keep the canonical text form: values are
    // checked and normalised by triggers after every insert and update.
    void EnsureTableGuards(const QString& qualifiedName)
    {
        auto [schema, table] = SplitQualified(qualifiedName);
        if (schema.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0)
            schema = FState.CommonSchema;
        QStringList dateColumns;
        sqlite3_stmt* stmt = Prepare(QStringLiteral("PRAGMA %1.table_info(%2)").arg(Quoted(schema), Quoted(table)), QString());
        while (Step(stmt) == SQLITE_ROW) {
            const QString col = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
            const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))).toUpper();
            static const QRegularExpression dateType(QStringLiteral("^(DATETIME2?|SMALLDATETIME|DATE)\\b"));
            if (dateType.match(type).hasMatch())
                dateColumns << col;
        }
        sqlite3_finalize(stmt);
        const QString s = Quoted(schema);
        const QString ins = Quoted(QStringLiteral("KVX_DT_") + table + QStringLiteral("_I"));
        const QString upd = Quoted(QStringLiteral("KVX_DT_") + table + QStringLiteral("_U"));
        ExecRaw(QStringLiteral("DROP TRIGGER IF EXISTS %1.%2").arg(s, ins));
        ExecRaw(QStringLiteral("DROP TRIGGER IF EXISTS %1.%2").arg(s, upd));
        if (dateColumns.isEmpty())
            return;
        QStringList bad, changed, sets, quotedCols;
        for (const QString& c : dateColumns) {
            const QString q = Quoted(c);
            quotedCols << q;
            bad << QStringLiteral("(NEW.%1 IS NOT NULL AND KVX_DATETIME(NEW.%1) IS NULL)").arg(q);
            changed << QStringLiteral("(%1 COLLATE BINARY) IS NOT KVX_DATETIME(%1)").arg(q);
            sets << QStringLiteral("%1 = KVX_DATETIME(%1)").arg(q);
        }
        const QString body = QStringLiteral(
                                 " BEGIN SELECT RAISE(ABORT, 'KVX|22007|241|Conversion failed when converting date and/or time from "
                                 "character string.') WHERE %1; UPDATE %2 SET %3 WHERE rowid = NEW.rowid AND (%4); END")
                                 .arg(bad.join(QStringLiteral(" OR ")), Quoted(table), sets.join(QStringLiteral(", ")),
                                      changed.join(QStringLiteral(" OR ")));
        ExecRaw(QStringLiteral("CREATE TRIGGER %1.%2 AFTER INSERT ON %3").arg(s, ins, Quoted(table)) + body);
        ExecRaw(QStringLiteral("CREATE TRIGGER %1.%2 AFTER UPDATE OF %3 ON %4")
                    .arg(s, upd, quotedCols.join(QStringLiteral(", ")), Quoted(table)) +
                body);
    }

    EDBClientError MapError(int rc, const QString& tsql);

private:
    static int Progress(void* self)
    {
        auto* b = static_cast<TStandinBackend*>(self);
        return (b->FDeadline > 0 && b->FClock.elapsed() > b->FDeadline) ? 1 : 0;
    }
    void StartDeadline()
    {
        if (!FClock.isValid())
            FClock.start();
        FDeadline = FTimeoutSeconds > 0 ? FClock.elapsed() + qint64(FTimeoutSeconds) * 1000 : 0;
    }

    sqlite3* FDb = nullptr;
    TStandinState FState;
    TRewriteContext FCtx;
    QSet<QString> FSavepoints;
    QElapsedTimer FClock;
    qint64 FDeadline = 0;
    int FTimeoutSeconds = 30;
};

// ---------------------------------------------------------------------------
// Errors with SQL Server's numbers

EDBClientError TStandinBackend::MapError(int rc, const QString& tsql)
{
    const int ext = FDb ? sqlite3_extended_errcode(FDb) : rc;
    const QString msg = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QStringLiteral("not connected");
    if (FState.TranCount > 0 && FDb && sqlite3_get_autocommit(FDb)) {
        FState.TranCount = 0;   // the error ended the transaction
        FSavepoints.clear();
    }
    const QList<TToken> toks = Tokenize(tsql);
    const QString verb = toks.isEmpty() ? QStringLiteral("INSERT") : toks[0].Upper;
    auto after = [&](const QString& prefix) { return msg.mid(msg.indexOf(prefix) + prefix.size()).trimmed(); };

    switch (ext) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_ROWID: {
        // "UNIQUE constraint failed: T.A, T.B": find the index over these columns.
        const QStringList cols = after(QStringLiteral("failed:")).split(QStringLiteral(", "));
        const QString table = cols.isEmpty() ? QString() : cols[0].section(u'.', 0, 0);
        QStringList colNames;
        for (const QString& c : cols)
            colNames << c.section(u'.', 1).toUpper();
        QString indexName, origin = ext == SQLITE_CONSTRAINT_UNIQUE ? QStringLiteral("u") : QStringLiteral("pk");
        for (const QString& schema : {QStringLiteral("main"), FState.CommonSchema}) {
            sqlite3_stmt* st = nullptr;
            const QByteArray q = QStringLiteral("SELECT il.name, il.origin FROM pragma_index_list(?1, ?2) il WHERE il.\"unique\" = 1").toUtf8();
            if (sqlite3_prepare_v2(FDb, q.constData(), -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                continue;
            }
            const QByteArray t = table.toUtf8(), sc = schema.toUtf8();
            sqlite3_bind_text(st, 1, t.constData(), t.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, sc.constData(), sc.size(), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW && indexName.isEmpty()) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                const QString org = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
                sqlite3_stmt* ii = nullptr;
                const QByteArray q2 = QStringLiteral("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno").toUtf8();
                QStringList icols;
                if (sqlite3_prepare_v2(FDb, q2.constData(), -1, &ii, nullptr) == SQLITE_OK) {
                    const QByteArray n = name.toUtf8();
                    sqlite3_bind_text(ii, 1, n.constData(), n.size(), SQLITE_TRANSIENT);
                    sqlite3_bind_text(ii, 2, sc.constData(), sc.size(), SQLITE_TRANSIENT);
                    while (sqlite3_step(ii) == SQLITE_ROW)
                        icols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(ii, 0))).toUpper();
                }
                sqlite3_finalize(ii);
                if (icols == colNames) {
                    indexName = name;
                    origin = org;
                }
            }
            sqlite3_finalize(st);
            if (!indexName.isEmpty())
                break;
        }
        if (origin == u"c")
            return ServerError(2601, QStringLiteral("23000"),
                               QStringLiteral("Cannot insert duplicate key row in object 'dbo.%1' with unique index '%2'.")
                                   .arg(table, indexName));
        if (origin == u"pk")
            return ServerError(2627, QStringLiteral("23000"),
                               QStringLiteral("Violation of PRIMARY KEY constraint 'PK_%1'. Cannot insert duplicate key in object 'dbo.%1'.")
                                   .arg(table));
        return ServerError(2627, QStringLiteral("23000"),
                           QStringLiteral("Violation of UNIQUE KEY constraint '%1'. Cannot insert duplicate key in object 'dbo.%2'.")
                               .arg(indexName.isEmpty() ? QStringLiteral("UQ_") + table : indexName, table));
    }
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        if (verb == u"DELETE" || verb == u"UPDATE")
            return ServerError(547, QStringLiteral("23000"),
                               QStringLiteral("The %1 statement conflicted with the REFERENCE constraint.").arg(verb));
        return ServerError(547, QStringLiteral("23000"),
                           QStringLiteral("The %1 statement conflicted with the FOREIGN KEY constraint.").arg(verb));
    case SQLITE_CONSTRAINT_NOTNULL: {
        const QString tc = after(QStringLiteral("failed:"));
        return ServerError(515, QStringLiteral("23000"),
                           QStringLiteral("Cannot insert the value NULL into column '%1', table '%2'; column does not allow nulls. %3 fails.")
                               .arg(tc.section(u'.', 1), tc.section(u'.', 0, 0), verb));
    }
    case SQLITE_CONSTRAINT_CHECK: {
        const QString name = after(QStringLiteral("failed:"));
        if (name.startsWith(QLatin1String(kLengthConstraintPrefix)))
            return ServerError(8152, QStringLiteral("22001"),
                               QStringLiteral("String or binary data would be truncated (column '%1').")
                                   .arg(name.mid(int(strlen(kLengthConstraintPrefix)))));
        return ServerError(547, QStringLiteral("23000"),
                           QStringLiteral("The %1 statement conflicted with the CHECK constraint \"%2\".").arg(verb, name));
    }
    case SQLITE_CONSTRAINT_TRIGGER:
        if (msg.startsWith(QStringLiteral("KVX|"))) {
            const QStringList p = msg.split(u'|');
            if (p.size() >= 4)
                return ServerError(p[2].toInt(), p[1], p.mid(3).join(u'|'));
        }
        return ServerError(50000, QStringLiteral("42000"), msg);
    case SQLITE_INTERRUPT:
        return ServerError(0, QStringLiteral("HYT00"), QStringLiteral("Query timeout expired"));
    default:
        break;
    }
    if ((ext & 0xFF) == SQLITE_BUSY || (ext & 0xFF) == SQLITE_LOCKED)
        return ServerError(1222, QStringLiteral("HYT00"), QStringLiteral("Lock request time out period exceeded."));
    if ((ext & 0xFF) == SQLITE_CANTOPEN)
        return ServerError(4060, QStringLiteral("42000"), msg);
    if (msg.startsWith(QStringLiteral("no such table:"))) {
        const QString t = after(QStringLiteral("no such table:"));
        if (verb == u"DROP")
            return ServerError(3701, QStringLiteral("42S02"),
                               QStringLiteral("Cannot drop the table '%1', because it does not exist or you do not have permission.").arg(t));
        return ServerError(208, QStringLiteral("42S02"), QStringLiteral("Invalid object name '%1'.").arg(t));
    }
    if (msg.startsWith(QStringLiteral("no such column:")))
        return ServerError(207, QStringLiteral("42S22"), QStringLiteral("Invalid column name '%1'.").arg(after(QStringLiteral("no such column:"))));
    if (msg.contains(QStringLiteral("has no column named")))
        return ServerError(207, QStringLiteral("42S22"), QStringLiteral("Invalid column name '%1'.").arg(after(QStringLiteral("column named"))));
    static const QRegularExpression exists(QStringLiteral("^(table|view|index|trigger) (.+) already exists$"));
    if (const auto m = exists.match(msg); m.hasMatch()) {
        if (m.captured(1) == u"index")
            return ServerError(1913, QStringLiteral("42S11"),
                               QStringLiteral("The operation failed because an index or statistics with name '%1' already exists.").arg(m.captured(2)));
        return ServerError(2714, QStringLiteral("42S01"),
                           QStringLiteral("There is already an object named '%1' in the database.").arg(m.captured(2)));
    }
    if (msg.startsWith(QStringLiteral("duplicate column name:")))
        return ServerError(2705, QStringLiteral("42S21"),
                           QStringLiteral("Column names in each table must be unique. Column name '%1' is specified more than once.")
                               .arg(after(QStringLiteral("duplicate column name:"))));
    if (msg.startsWith(QStringLiteral("no such function:")))
        return ServerError(195, QStringLiteral("42000"),
                           QStringLiteral("'%1' is not a recognized built-in function name.").arg(after(QStringLiteral("no such function:"))));
    if (msg.contains(QStringLiteral("syntax error")) || msg.startsWith(QStringLiteral("incomplete input"))) {
        static const QRegularExpression near(QStringLiteral("near \"(.*)\": syntax error"));
        const auto m = near.match(msg);
        return ServerError(102, QStringLiteral("42000"),
                           QStringLiteral("Incorrect syntax near '%1'.").arg(m.hasMatch() ? m.captured(1) : msg));
    }
    return ServerError(ext, QStringLiteral("HY000"), msg);
}

// ---------------------------------------------------------------------------
// Batch

TStandinBatch::TStandinBatch(TStandinBackend& backend, const QString& sql, QVariantList values, int timeout)
    : B(backend), FOwned(SplitBatch(sql)), FValues(std::move(values)), FTimeout(timeout)
{
    for (const auto& st : FOwned)
        FQueue.push_back(st.get());
}

void TStandinBatch::FinishCurrent()
{
    if (FCur) {
        sqlite3_finalize(FCur);
        FCur = nullptr;
    }
    FHasRow = false;
}

void TStandinBatch::Finish()
{
    TResult h;
    while (NextResult(h))
        h = TResult();
    FinishCurrent();
}

bool TStandinBatch::NextResult(TResult& h)
{
    FinishCurrent();
    B.SetTimeout(FTimeout);
    while (!FQueue.empty()) {
        const TStatement* st = FQueue.front();
        FQueue.pop_front();
        switch (st->StatementKind) {
        case TStatement::Kind::Block:
            for (auto it = st->Body.rbegin(); it != st->Body.rend(); ++it)
                FQueue.push_front(it->get());
            break;
        case TStatement::Kind::If: {
            const TStatement* branch = EvaluateCondition(st->Text) ? st->Then.get() : st->Else.get();
            if (branch)
                FQueue.push_front(branch);
            break;
        }
        case TStatement::Kind::Simple:
            if (RunSimple(st->Text, h))
                return true;
            break;
        }
    }
    return false;
}

bool TStandinBatch::EvaluateCondition(const QString& condition)
{
    const QString sql = ApplyTextRules(RewriteIfCondition(condition), B.Ctx());
    sqlite3_stmt* stmt = B.Prepare(sql, QStringLiteral("IF ") + condition);
    for (int k = 1; k <= sqlite3_bind_parameter_count(stmt); ++k) {
        const char* n = sqlite3_bind_parameter_name(stmt, k);
        const int idx = n ? QByteArray(n + 1).toInt() : k;
        if (idx >= 1 && idx <= FValues.size())
            sqlite_detail::BindValue(stmt, k, FValues[idx - 1]);
    }
    const int rc = B.Step(stmt);
    const bool result = rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const EDBClientError e = B.MapError(rc, QStringLiteral("IF ") + condition);
        sqlite3_finalize(stmt);
        throw e;
    }
    sqlite3_finalize(stmt);
    return result;
}

bool TStandinBatch::RunSimple(const QString& text, TResult& h)
{
    const QString sql = ApplyTextRules(text, B.Ctx());
    const QList<TToken> toks = Tokenize(sql);
    if (toks.isEmpty())
        return false;
    const QString kw = toks[0].Upper;
    TStandinState& st = B.State();
    if (kw == u"SET") {
        if (const auto opt = ParseSetOption(sql)) {
            if (opt->Option == u"ROWCOUNT")
                st.RowCount = std::max(0, opt->Value.toInt());
            else if (opt->Option == u"LOCK_TIMEOUT")
                st.LockTimeoutMs = opt->Value.toInt() < 0 ? -1 : opt->Value.toInt();
            else if (opt->Option == u"DATEFORMAT")
                st.DateOrder = opt->Value;
            B.SetTimeout(FTimeout);
            return false;
        }
    } else if (kw == u"BEGIN" || kw == u"COMMIT" || kw == u"ROLLBACK" || kw == u"SAVE") {
        if (const auto tr = ParseTransactionStatement(sql)) {
            switch (tr->Verb) {
            case TTransactionVerb::Begin: B.TranBegin(); break;
            case TTransactionVerb::Commit: B.TranCommit(); break;
            case TTransactionVerb::Rollback: B.TranRollback(tr->Name); break;
            case TTransactionVerb::Save: B.TranSave(tr->Name); break;
            }
            return false;
        }
    } else if (kw == u"EXEC" || kw == u"EXECUTE") {
        const auto call = ParseExec(sql);
        if (!call)
            throw ServerError(102, QStringLiteral("42000"), QStringLiteral("Incorrect syntax near '%1'.").arg(text.left(40)));
        CallStoredProcedure(B, *call);
        return false;
    } else if (kw == u"PRINT" || kw == u"USE" || kw == u"GO") {
        return false;
    } else if (kw == u"DBCC") {
        if (const auto r = RewriteDbccReindex(sql))
            return RunSqlite({ApplyTextRules(QString(*r).replace(QStringLiteral(".."), QStringLiteral(".")), B.Ctx())}, text, h, false);
        return false;   // other DBCC commands have nothing to do here
    } else if (kw == u"TRUNCATE") {
        if (const auto r = RewriteTruncateTable(sql))
            return RunSqlite({*r}, text, h, false);
    } else if (kw == u"SELECT") {
        if (const auto into = ParseSelectInto(sql))
            return RunSelectInto(*into, text, h);
        return RunSqlite({ApplyRowCount(sql, st.RowCount)}, text, h, true);
    } else if (kw == u"WITH") {
        if (const auto r = RewriteCteModification(sql))
            return RunSqlite({*r}, text, h, false);
        return RunSqlite({ApplyRowCount(sql, st.RowCount)}, text, h, true);
    } else if (kw == u"UPDATE") {
        if (const auto r = RewriteUpdateFrom(sql))
            return RunSqlite({*r}, text, h, false);
    } else if (kw == u"INSERT") {
        if (const auto r = RewriteInsertUnionAll(sql))
            return RunSqlite(*r, text, h, false);
    } else if (kw == u"CREATE") {
        if (const auto r = RewriteCreateTable(sql)) {
            RunSqlite({*r}, text, h, false);
            const QList<TToken> ct = Tokenize(*r);
            QString name;
            for (int i = 2; i < ct.size() && !(ct[i].Kind == TTokKind::Op && ct[i].Text == u"("); ++i)
                name += ct[i].Text;
            B.EnsureTableGuards(name);
            return false;
        }
        if (const auto r = RewriteCreateIndex(sql))
            return RunSqlite({*r}, text, h, false);
    } else if (kw == u"ALTER") {
        if (const auto r = RewriteAlterTableAdd(sql)) {
            RunSqlite({*r}, text, h, false);
            const QList<TToken> at = Tokenize(*r);
            QString name;
            for (int i = 2; i < at.size() && !at[i].Is("ADD"); ++i)
                name += at[i].Text;
            B.EnsureTableGuards(name);
            return false;
        }
    }
    return RunSqlite({sql}, text, h, true);
}

bool TStandinBatch::RunSqlite(const QStringList& sqls, const QString& tsql, TResult& h, bool allowRows)
{
    const bool several = sqls.size() > 1;
    if (several)
        B.ExecRaw(QStringLiteral("SAVEPOINT KVX_STATEMENT"));
    qint64 changes = 0;
    bool counted = false;
    try {
        for (int s = 0; s < sqls.size(); ++s) {
            const QByteArray utf8 = sqls[s].toUtf8();
            const char* tail = utf8.constData();
            while (tail && *tail) {
                sqlite3_stmt* stmt = B.Prepare(QString(), tsql, &tail, &utf8);
                if (!stmt)
                    break;   // only white space or comments were left
                for (int k = 1; k <= sqlite3_bind_parameter_count(stmt); ++k) {
                    const char* n = sqlite3_bind_parameter_name(stmt, k);
                    const int idx = n && n[0] == '?' ? QByteArray(n + 1).toInt() : k;
                    if (idx >= 1 && idx <= FValues.size())
                        sqlite_detail::BindValue(stmt, k, FValues[idx - 1]);
                }
                const bool last = s == sqls.size() - 1 && QByteArray(tail).trimmed().isEmpty();
                if (last && allowRows && !several && sqlite3_column_count(stmt) > 0) {
                    const int rc = B.Step(stmt);
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                        const EDBClientError e = B.MapError(rc, tsql);
                        sqlite3_finalize(stmt);
                        throw e;
                    }
                    FCur = stmt;
                    FCurText = tsql;
                    FHasRow = rc == SQLITE_ROW;
                    h.HasColumns = true;
                    h.Fields = sqlite_detail::ColumnDefs(stmt, FHasRow);
                    FTypes.clear();
                    for (const auto& f : h.Fields)
                        FTypes << f.DataType;
                    if (!FHasRow)
                        FinishCurrent();
                    return true;
                }
                int rc;
                while ((rc = B.Step(stmt)) == SQLITE_ROW) {
                }
                const bool dml = !sqlite3_stmt_readonly(stmt) && sqlite3_column_count(stmt) == 0 &&
                                 QRegularExpression(QStringLiteral("^\\s*(INSERT|UPDATE|DELETE|REPLACE|WITH)\\b"),
                                                    QRegularExpression::CaseInsensitiveOption)
                                     .match(QString::fromUtf8(sqlite3_sql(stmt)))
                                     .hasMatch();
                if (rc != SQLITE_DONE) {
                    const EDBClientError e = B.MapError(rc, tsql);
                    sqlite3_finalize(stmt);
                    throw e;
                }
                sqlite3_finalize(stmt);
                if (dml) {
                    changes += sqlite3_changes64(B.Db());
                    counted = true;
                }
            }
        }
        if (several)
            B.ExecRaw(QStringLiteral("RELEASE KVX_STATEMENT"));
    } catch (...) {
        if (several && !sqlite3_get_autocommit(B.Db())) {
            try {
                B.ExecRaw(QStringLiteral("ROLLBACK TO KVX_STATEMENT"));
                B.ExecRaw(QStringLiteral("RELEASE KVX_STATEMENT"));
            } catch (...) {
            }
        }
        throw;
    }
    if (!counted)
        return false;
    h.HasColumns = false;
    h.RowsAffected = changes;
    return true;
}

bool TStandinBatch::RunSelectInto(const TSelectInto& into, const QString& tsql, TResult& h)
{
    // The new table takes the declared types of the columns it copies.
    sqlite3_stmt* stmt = B.Prepare(into.SelectSql, tsql);
    for (int k = 1; k <= sqlite3_bind_parameter_count(stmt); ++k) {
        const char* n = sqlite3_bind_parameter_name(stmt, k);
        const int idx = n ? QByteArray(n + 1).toInt() : k;
        if (idx >= 1 && idx <= FValues.size())
            sqlite_detail::BindValue(stmt, k, FValues[idx - 1]);
    }
    const int rc = B.Step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const EDBClientError e = B.MapError(rc, tsql);
        sqlite3_finalize(stmt);
        throw e;
    }
    QStringList cols;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        const char* decl = sqlite3_column_decltype(stmt, i);
        QString type = decl ? QString::fromUtf8(decl) : QString();
        if (type.isEmpty()) {
            switch (rc == SQLITE_ROW ? sqlite3_column_type(stmt, i) : SQLITE_NULL) {
            case SQLITE_INTEGER: type = QStringLiteral("INT"); break;
            case SQLITE_FLOAT: type = QStringLiteral("FLOAT"); break;
            case SQLITE_BLOB: type = QStringLiteral("VARBINARY(MAX)"); break;
            default: {
                const QString v = rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))) : QString();
                type = (v.size() == 23 && v[10] == u' ' && v[4] == u'-') ? QStringLiteral("DATETIME") : QStringLiteral("NVARCHAR(MAX)");
            }
            }
        }
        cols << Quoted(name) + u' ' + type;
    }
    sqlite3_finalize(stmt);
    const QString create = RewriteCreateTable(QStringLiteral("CREATE TABLE ") + into.Target + QStringLiteral(" (") +
                                              cols.join(QStringLiteral(", ")) + u')')
                               .value_or(QString());
    B.ExecRaw(QStringLiteral("SAVEPOINT KVX_SELECT_INTO"));
    try {
        B.ExecRaw(create);
        B.EnsureTableGuards(into.Target);
        TResult ignored;
        RunSqlite({QStringLiteral("INSERT INTO ") + into.Target + u' ' + into.SelectSql}, tsql, ignored, false);
        B.ExecRaw(QStringLiteral("RELEASE KVX_SELECT_INTO"));
        h.HasColumns = false;
        h.RowsAffected = ignored.RowsAffected;
        return true;
    } catch (...) {
        if (!sqlite3_get_autocommit(B.Db())) {
            try {
                B.ExecRaw(QStringLiteral("ROLLBACK TO KVX_SELECT_INTO"));
                B.ExecRaw(QStringLiteral("RELEASE KVX_SELECT_INTO"));
            } catch (...) {
            }
        }
        throw;
    }
}

bool TStandinBatch::FetchRow(QVariantList& row)
{
    if (!FCur || !FHasRow)
        return false;
    row.clear();
    row.reserve(FTypes.size());
    for (int i = 0; i < FTypes.size(); ++i)
        row << sqlite_detail::ReadColumn(FCur, i, FTypes[i]);
    const int rc = B.Step(FCur);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        const EDBClientError e = B.MapError(rc, FCurText);
        FinishCurrent();
        throw e;
    }
    FinishCurrent();
    return true;
}

} // namespace

namespace dbclient_detail {
std::unique_ptr<IConnectionBackend> CreateEmbeddedBackend() { return std::make_unique<TStandinBackend>(); }
} // namespace dbclient_detail

TStandinState* EmbeddedState(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? &b->State() : nullptr;
}

sqlite3* EmbeddedHandle(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->Db() : nullptr;
}

} // namespace kvx
