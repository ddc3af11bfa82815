#include "platform/sqlserver_standin.h"

#include "platform/dbclient_backend.h"
#include "platform/dbclient_sqlite.h"
#include "platform/sqlserver_standin_expressions.h"
#include "platform/sqlserver_standin_literal_insert.h"
#include "platform/sqlserver_standin_procs.h"
#include "platform/sqlserver_standin_rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QHash>
#include <QSet>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <deque>

namespace kvx {

using dbclient_detail::IBatch;
using dbclient_detail::TResult;
using namespace standin;

QString EmbeddedConnectionString(const QString& dataDir, const QString& database, bool create)
{
    return QStringLiteral("Driver=KovaraEmbedded;DataDir={%1};Database=%2").arg(dataDir, database) +
           (create ? QStringLiteral(";Create=1") : QString());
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

// A literal for a date-time column in its stored form; a text that does not
// read as a date under the connection's date order fails as on the server.
QVariant StoredDateTime(const QVariant& v, const QString& dateOrder)
{
    std::optional<QDateTime> dt;
    if (v.typeId() == QMetaType::QString)
        dt = ParseSqlServerDateTime(v.toString(), dateOrder);
    else
        dt = DateTimeFromNumber(v.toDouble());
    if (!dt)
        throw ServerError(241, QStringLiteral("22007"),
                          QStringLiteral("Conversion failed when converting date and/or time from character string."));
    return CanonicalDateTime(*dt);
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
    bool RunLiteralInsert(const TLiteralInsert& insert, const QString& tsql, TResult& h);
    bool RunInsert(const QString& sql, const QString& tsql, TResult& h);
    bool RunSet(const QString& sql);
    bool EvaluateCondition(const QString& condition);

    TStandinBackend& B;
    QString FSql;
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
        const bool create = keys.value(QStringLiteral("CREATE")) == u"1";
        if (create && !QDir().mkpath(dir))
            throw ServerError(4060, QStringLiteral("42000"), QStringLiteral("Cannot create the data folder \"%1\".").arg(dir));
        FState.DataDir = dir;
        FState.CompanyDatabase = database;
        const bool commonOnly = database.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0;
        FState.CommonSchema = commonOnly ? QStringLiteral("main") : QStringLiteral("KOVARA");
        if (const QString format = keys.value(QStringLiteral("DATEFORMAT")); !format.isEmpty())
            SetDateFormat(format);
        FState.HostName = QHostInfo::localHostName();
        FState.HostProcess = static_cast<qint64>(::getpid());
        FState.AppName = keys.value(QStringLiteral("APP"), keys.value(QStringLiteral("APPLICATION NAME")));
        FState.Spid = 51 + static_cast<int>(::getpid() % 20000) * 100 + (gSpidCounter++ % 100);
        FCtx.CompanyDatabase = database;
        FCtx.CommonSchema = FState.CommonSchema;

        // A database that does not exist is an error at once: a mistyped
        // name must not leave an empty database behind.
        const QString file = QDir(dir).filePath(database + QStringLiteral(".sqlite"));
        const QString common = QDir(dir).filePath(QStringLiteral("KOVARA.sqlite"));
        if (!create) {
            for (const auto& [name, path] : {std::pair{database, file}, std::pair{QStringLiteral("KOVARA"), common}})
                if (!QFileInfo(path).isFile())
                    throw ServerError(4060, QStringLiteral("42000"),
                                      QStringLiteral("Cannot open database \"%1\" requested by the login: database not found (%2). "
                                                     "The login failed.")
                                          .arg(name, QDir::toNativeSeparators(path)));
        }
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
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
        sqlite3_update_hook(FDb, &TStandinBackend::RowChanged, this);
        // Wait for other connections' locks from the very first statement:
        // switching to WAL and attaching the common database need them too.
        sqlite3_busy_timeout(FDb, 30000);
        try {
            ExecRaw(QStringLiteral("PRAGMA journal_mode=WAL"));
            ExecRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
            ExecRaw(QStringLiteral("PRAGMA foreign_keys=ON"));
            if (!commonOnly) {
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
        ForgetSchema();
        if (FDb) {
            sqlite3_close_v2(FDb);
            FDb = nullptr;
        }
    }

    bool Connected() const override { return FDb != nullptr; }
    // SQLite lets another thread interrupt a running statement; it then
    // fails with SQLITE_INTERRUPT.
    void Interrupt() override
    {
        if (FDb)
            sqlite3_interrupt(FDb);
    }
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
        // Statements bring their date literals in the canonical form already
        // (see RunLiteralInsert); the triggers are the safety net for other
        // values, and their WHEN clause costs one function call per date
        // column for a row that needs nothing.
        QStringList bad, changed, sets, quotedCols, notCanonical;
        for (const QString& c : dateColumns) {
            const QString q = Quoted(c);
            quotedCols << q;
            bad << QStringLiteral("(NEW.%1 IS NOT NULL AND KVX_DATETIME(NEW.%1) IS NULL)").arg(q);
            changed << QStringLiteral("(%1 COLLATE BINARY) IS NOT KVX_DATETIME(%1)").arg(q);
            notCanonical << QStringLiteral("(NEW.%1 COLLATE BINARY) IS NOT KVX_DATETIME(NEW.%1)").arg(q);
            sets << QStringLiteral("%1 = KVX_DATETIME(%1)").arg(q);
        }
        const QString body = QStringLiteral(
                                 " WHEN %5 BEGIN SELECT RAISE(ABORT, 'KVX|22007|241|Conversion failed when converting date and/or time from "
                                 "character string.') WHERE %1; UPDATE %2 SET %3 WHERE rowid = NEW.rowid AND (%4); END")
                                 .arg(bad.join(QStringLiteral(" OR ")), Quoted(table), sets.join(QStringLiteral(", ")),
                                      changed.join(QStringLiteral(" OR ")), notCanonical.join(QStringLiteral(" OR ")));
        ExecRaw(QStringLiteral("CREATE TRIGGER %1.%2 AFTER INSERT ON %3").arg(s, ins, Quoted(table)) + body);
        ExecRaw(QStringLiteral("CREATE TRIGGER %1.%2 AFTER UPDATE OF %3 ON %4")
                    .arg(s, upd, quotedCols.join(QStringLiteral(", ")), Quoted(table)) +
                body);
    }

    EDBClientError MapError(int rc, const QString& tsql);

    // The order date literals are read in, from a SET DATEFORMAT order (MDY,
    // DMY ...) or a date format text of the session ("dd.mm.yyyy").
    void SetDateFormat(const QString& format)
    {
        if (format.trimmed().isEmpty())
            return;   // nothing known: the order stays
        const QString upper = format.trimmed().toUpper();
        const QString order = IsDateOrder(upper) ? upper : DateOrderOfFormat(format);
        if (order.isEmpty())
            throw ServerError(2741, QStringLiteral("42000"),
                              QStringLiteral("SET DATEFORMAT date order '%1' is invalid.").arg(format));
        FState.DateOrder = order;
    }

    // Columns of a table as the rewrites need them; nullptr for an unknown table.
    struct TTableInfo {
        QString Schema, Table;
        QStringList Columns;
        QList<bool> IsDate;
        int Identity = -1;   // index of the IDENTITY column
        int IndexOf(const QString& column) const
        {
            for (int i = 0; i < Columns.size(); ++i)
                if (Columns[i].compare(column, Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
        }
    };

    const TTableInfo* TableInfo(const QString& qualifiedName)
    {
        auto [schema, table] = SplitQualified(qualifiedName);
        if (schema.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0)
            schema = FState.CommonSchema;
        const QString key = schema.toUpper() + u'.' + table.toUpper();
        if (const auto it = FTables.constFind(key); it != FTables.constEnd())
            return it->get();
        auto info = std::make_unique<TTableInfo>();
        info->Schema = schema;
        info->Table = table;
        sqlite3_stmt* stmt = Prepare(QStringLiteral("PRAGMA %1.table_info(%2)").arg(Quoted(schema), Quoted(table)), QString());
        static const QRegularExpression dateType(QStringLiteral("^(DATETIME2?|SMALLDATETIME|DATE)\\b"));
        while (Step(stmt) == SQLITE_ROW) {
            info->Columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
            info->IsDate << dateType.match(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))).toUpper()).hasMatch();
            if (sqlite3_column_int(stmt, 5) == 1) {
                int autoinc = 0;
                const QByteArray s8 = schema.toUtf8(), t8 = table.toUtf8(), c8 = info->Columns.last().toUtf8();
                if (sqlite3_table_column_metadata(FDb, s8.constData(), t8.constData(), c8.constData(), nullptr, nullptr, nullptr,
                                                  nullptr, &autoinc) == SQLITE_OK &&
                    autoinc)
                    info->Identity = static_cast<int>(info->Columns.size()) - 1;
            }
        }
        sqlite3_finalize(stmt);
        if (info->Columns.isEmpty())
            return nullptr;
        return FTables.insert(key, std::shared_ptr<TTableInfo>(std::move(info))).value().get();
    }

    // An INSERT into a table with an IDENTITY column: an explicit value needs
    // SET IDENTITY_INSERT ON (544), which in turn needs a column list (545).
    // True when the statement names no columns and so must name the others.
    bool CheckIdentityInsert(const TTableInfo& info, const QStringList& columns)
    {
        if (info.Identity < 0)
            return false;
        const bool allowed = FState.IdentityInsertTable == TableKey(info);
        const QString tableName = info.Table;
        if (columns.isEmpty()) {
            if (allowed)
                throw ServerError(545, QStringLiteral("23000"),
                                  QStringLiteral("Explicit value must be specified for identity column in table '%1' either when "
                                                 "IDENTITY_INSERT is set to ON or when a replication user is inserting into a NOT FOR "
                                                 "REPLICATION identity column.")
                                      .arg(tableName));
            return true;
        }
        for (const QString& c : columns)
            if (c.compare(info.Columns[info.Identity], Qt::CaseInsensitive) == 0 && !allowed)
                throw ServerError(544, QStringLiteral("23000"),
                                  QStringLiteral("Cannot insert explicit value for identity column in table '%1' when "
                                                 "IDENTITY_INSERT is set to OFF.")
                                      .arg(tableName));
        return false;
    }

    bool HasIndexes(const QString& qualifiedName)
    {
        auto [schema, table] = SplitQualified(qualifiedName);
        if (schema.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0)
            schema = FState.CommonSchema;
        sqlite3_stmt* stmt = Prepare(QStringLiteral("PRAGMA %1.index_list(%2)").arg(Quoted(schema), Quoted(table)), QString());
        const bool any = Step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        return any;
    }

    // Runs body; when it takes several SQLite statements they run under one
    // savepoint, so that the T-SQL statement changes all or nothing.
    template <class Body>
    void AsOneStatement(bool several, Body body)
    {
        if (!several) {
            body();
            return;
        }
        ExecRaw(QStringLiteral("SAVEPOINT KVX_STATEMENT"));
        try {
            body();
            ExecRaw(QStringLiteral("RELEASE KVX_STATEMENT"));
        } catch (...) {
            if (!sqlite3_get_autocommit(FDb)) {
                try {
                    ExecRaw(QStringLiteral("ROLLBACK TO KVX_STATEMENT"));
                    ExecRaw(QStringLiteral("RELEASE KVX_STATEMENT"));
                } catch (...) {
                    // The statement's own failure is the one to report.
                }
            }
            throw;
        }
    }

    static QString TableKey(const TTableInfo& info) { return info.Schema.toUpper() + u'.' + info.Table.toUpper(); }

    // SET IDENTITY_INSERT <table> ON | OFF: one table of the session at a time.
    void SetIdentityInsert(const QString& table, bool on)
    {
        const TTableInfo* info = TableInfo(table);
        if (!info)
            throw ServerError(1088, QStringLiteral("42S02"),
                              QStringLiteral("Cannot find the object \"%1\" because it does not exist or you do not have "
                                             "permissions.").arg(table));
        if (info->Identity < 0)
            throw ServerError(8106, QStringLiteral("42000"),
                              QStringLiteral("Table '%1' does not have the identity property. Cannot perform SET operation.").arg(table));
        const QString key = TableKey(*info);
        if (on && !FState.IdentityInsertTable.isEmpty() && FState.IdentityInsertTable != key)
            throw ServerError(8107, QStringLiteral("42000"),
                              QStringLiteral("IDENTITY_INSERT is already ON for table '%1'. Cannot perform SET operation for table '%2'.")
                                  .arg(FState.IdentityInsertTable, table));
        if (on)
            FState.IdentityInsertTable = key;
        else if (FState.IdentityInsertTable == key)
            FState.IdentityInsertTable.clear();
    }

    // A prepared statement kept for the next statement of the same text.
    sqlite3_stmt* CachedStatement(const QString& sql, const QString& tsql)
    {
        if (sqlite3_stmt* stmt = FStatements.value(sql)) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return stmt;
        }
        if (FStatements.size() >= 16)
            ForgetStatements();
        sqlite3_stmt* stmt = Prepare(sql, tsql);
        FStatements.insert(sql, stmt);
        return stmt;
    }

    // A date-time literal in its stored form. The dates of a long insert
    // repeat (the registration days of a list): each text is read once per
    // date order.
    QVariant StoredDate(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return StoredDateTime(v, FState.DateOrder);
        if (FStoredDatesOrder != FState.DateOrder || FStoredDates.size() >= 16384) {
            FStoredDates.clear();
            FStoredDatesOrder = FState.DateOrder;
        }
        const QString text = v.toString();
        if (auto it = FStoredDates.constFind(text); it != FStoredDates.constEnd())
            return *it;
        const QVariant stored = StoredDateTime(v, FState.DateOrder);
        FStoredDates.insert(text, stored);
        return stored;
    }

    // After a change of the schema: what was learnt about tables goes.
    void ForgetSchema()
    {
        FTables.clear();
        FIdentityTables.clear();
        ForgetStatements();
    }

private:
    void ForgetStatements()
    {
        for (sqlite3_stmt* stmt : std::as_const(FStatements))
            sqlite3_finalize(stmt);
        FStatements.clear();
    }

    // Row inserts of tables with an IDENTITY column set @@IDENTITY, and
    // SCOPE_IDENTITY() when no stored procedure runs.
    static void RowChanged(void* self, int op, const char* db, const char* table, sqlite3_int64 rowid)
    {
        if (op != SQLITE_INSERT)
            return;
        auto* b = static_cast<TStandinBackend*>(self);
        const QByteArray key = QByteArray(db) + '.' + table;
        auto it = b->FIdentityTables.constFind(key);
        if (it == b->FIdentityTables.constEnd()) {
            int autoinc = 0;
            const bool ok = sqlite3_table_column_metadata(b->FDb, db, table, "rowid", nullptr, nullptr, nullptr, nullptr,
                                                          &autoinc) == SQLITE_OK;
            it = b->FIdentityTables.insert(key, ok && autoinc);
        }
        if (!*it)
            return;
        b->FState.LastIdentity = rowid;
        if (b->FState.ProcedureDepth == 0)
            b->FState.ScopeIdentity = rowid;
    }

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
    QHash<QString, std::shared_ptr<TTableInfo>> FTables;
    QHash<QByteArray, bool> FIdentityTables;
    QHash<QString, sqlite3_stmt*> FStatements;
    QHash<QString, QVariant> FStoredDates;
    QString FStoredDatesOrder;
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
    if (msg.startsWith(QStringLiteral("KVX|"))) {   // raised by the connection's own functions and triggers
        const QStringList p = msg.split(u'|');
        if (p.size() >= 4)
            return ServerError(p[2].toInt(), p[1], p.mid(3).join(u'|'));
    }
    const QList<TToken> toks = Tokenize(tsql.left(200));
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
    : B(backend), FSql(sql), FValues(std::move(values)), FTimeout(timeout)
{
    FOwned = SplitBatch(sql);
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
    const QString sql = RewriteExpressions(ApplyTextRules(RewriteIfCondition(condition), B.Ctx()));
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
    // An insert of literal rows, alone or inside a block, skips the rewriting
    // of its (often very long) text.
    if (FValues.isEmpty())
        if (const auto insert = ParseLiteralInsert(text); insert && RunLiteralInsert(*insert, text, h))
            return true;
    QString sql = ApplyTextRules(text, B.Ctx());
    const QList<TToken> toks = Tokenize(sql);
    if (toks.isEmpty())
        return false;
    const QString kw = toks[0].Upper;
    TStandinState& st = B.State();
    const bool dml = kw == u"SELECT" || kw == u"INSERT" || kw == u"UPDATE" || kw == u"DELETE" || kw == u"WITH";
    if (dml)
        sql = RewriteExpressions(sql);
    if (kw == u"SET") {
        if (RunSet(sql))
            return false;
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
        ++st.ProcedureDepth;
        const auto leave = qScopeGuard([&st] { --st.ProcedureDepth; });
        CallStoredProcedure(B, *call);
        return false;
    } else if (kw == u"USE") {
        const QString name = toks.size() > 1 ? IdentName(toks[1]) : QString();
        if (name.compare(st.CompanyDatabase, Qt::CaseInsensitive) != 0)
            throw ServerError(40508, QStringLiteral("42000"),
                              QStringLiteral("USE statement is not supported to switch between databases (from %1 to %2). "
                                             "Use a new connection to connect to a different database.")
                                  .arg(st.CompanyDatabase, name));
        return false;
    } else if (kw == u"PRINT" || kw == u"GO") {
        return false;
    } else if (kw == u"DBCC") {
        if (const auto r = RewriteDbccReindex(sql)) {
            const QString reindex = ApplyTextRules(*r, B.Ctx());
            const QString table = reindex.mid(reindex.indexOf(u' ') + 1);
            if (!B.TableInfo(table))
                throw ServerError(2501, QStringLiteral("42S02"),
                                  QStringLiteral("Cannot find a table or object with the name \"%1\". Check the system catalog.").arg(table));
            if (!B.HasIndexes(table))
                return false;   // a heap: nothing to rebuild
            return RunSqlite({reindex}, text, h, false);
        }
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
            return RunSqlite({ApplyRowCountToModification(*r, st.RowCount)}, text, h, false);
        return RunSqlite({ApplyRowCount(sql, st.RowCount)}, text, h, true);
    } else if (kw == u"UPDATE") {
        return RunSqlite({ApplyRowCountToModification(RewriteUpdateFrom(sql).value_or(sql), st.RowCount)}, text, h, false);
    } else if (kw == u"DELETE") {
        return RunSqlite({ApplyRowCountToModification(sql, st.RowCount)}, text, h, false);
    } else if (kw == u"INSERT") {
        return RunInsert(sql, text, h);
    } else if (kw == u"CREATE") {
        qint64 seed = 1;
        if (const auto r = RewriteCreateTable(sql, &seed)) {
            RunSqlite({*r}, text, h, false);
            B.ForgetSchema();
            const QList<TToken> ct = Tokenize(*r);
            QString name;
            for (int i = 2; i < ct.size() && !(ct[i].Kind == TTokKind::Op && ct[i].Text == u"("); ++i)
                name += ct[i].Text;
            B.EnsureTableGuards(name);
            if (seed != 1) {
                // The first identity value is the seed.
                auto [schema, table] = SplitQualified(name);
                B.ExecNative(QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (?1, ?2)").arg(Quoted(schema)),
                             {table, seed - 1});
            }
            return false;
        }
        B.ForgetSchema();
        if (const auto r = RewriteCreateIndex(sql))
            return RunSqlite({*r}, text, h, false);
    } else if (kw == u"ALTER") {
        B.ForgetSchema();
        if (const auto r = RewriteAlterTableAdd(sql)) {
            RunSqlite({*r}, text, h, false);
            const QList<TToken> at = Tokenize(*r);
            QString name;
            for (int i = 2; i < at.size() && !at[i].Is("ADD"); ++i)
                name += at[i].Text;
            B.EnsureTableGuards(name);
            return false;
        }
    } else if (kw == u"DROP") {
        B.ForgetSchema();
    }
    return RunSqlite({sql}, text, h, true);
}

// SET options the connection keeps; false for the ones SQLite runs itself.
bool TStandinBatch::RunSet(const QString& sql)
{
    const auto opt = ParseSetOption(sql);
    if (!opt)
        return false;
    TStandinState& st = B.State();
    if (opt->Option == u"ROWCOUNT") {
        bool ok = false;
        const int n = opt->Value.toInt(&ok);
        if (!ok)
            RefuseForm(QStringLiteral("SET ROWCOUNT ") + opt->Value);
        st.RowCount = std::max(0, n);
    } else if (opt->Option == u"LOCK_TIMEOUT") {
        st.LockTimeoutMs = opt->Value.toInt() < 0 ? -1 : opt->Value.toInt();
    } else if (opt->Option == u"DATEFORMAT") {
        if (!IsDateOrder(opt->Value))
            throw ServerError(2741, QStringLiteral("42000"), QStringLiteral("SET DATEFORMAT date order '%1' is invalid.").arg(opt->Value));
        st.DateOrder = opt->Value;
    } else if (opt->Option == u"IDENTITY_INSERT") {
        const int last = opt->Value.lastIndexOf(u' ');
        const QString onOff = opt->Value.mid(last + 1);
        if (last <= 0 || (onOff != u"ON" && onOff != u"OFF"))
            throw ServerError(102, QStringLiteral("42000"), QStringLiteral("Incorrect syntax near '%1'.").arg(sql.left(60)));
        const QList<TToken> toks = Tokenize(sql);
        B.SetIdentityInsert(Span(sql, toks, 2, toks.size() - 1), onOff == u"ON");
    }
    B.SetTimeout(FTimeout);
    return true;
}

bool TStandinBatch::RunInsert(const QString& sql, const QString& tsql, TResult& h)
{
    QString checked = sql;
    const QList<TToken> toks = Tokenize(sql);
    if (const auto target = ParseInsertTarget(sql, toks); target && !target->DefaultValues) {
        if (const auto* info = B.TableInfo(target->Table); info && B.CheckIdentityInsert(*info, target->Columns)) {
            // Values of a statement without a column list go to the columns
            // other than the identity column, as on the server.
            QStringList others;
            for (int i = 0; i < info->Columns.size(); ++i)
                if (i != info->Identity)
                    others << Quoted(info->Columns[i]);
            checked.insert(target->AfterName, QStringLiteral(" (") + others.join(QStringLiteral(", ")) + u')');
        }
    }
    const auto parts = RewriteInsertUnionAll(checked);
    if (parts && parts->size() > 1 && B.State().RowCount > 0)
        RefuseForm(QStringLiteral("SET ROWCOUNT with an INSERT of more than 500 SELECTs"));
    QStringList sqls = parts.value_or(QStringList{checked});
    for (QString& s : sqls)
        s = ApplyRowCountToModification(s, B.State().RowCount);
    return RunSqlite(sqls, tsql, h, false);
}

// One statement of literal rows: the values are bound to a prepared INSERT of
// the same shape, date-times already in their stored form. False when the
// statement needs the general road (unknown table, a count that does not fit
// the columns, SET ROWCOUNT), which then reports or runs it as before.
bool TStandinBatch::RunLiteralInsert(const TLiteralInsert& insert, const QString& tsql, TResult& h)
{
    TStandinState& st = B.State();
    if (st.RowCount > 0)
        return false;
    const auto* info = B.TableInfo(RewriteQualifiedNames(insert.Table, B.Ctx()));
    if (!info)
        return false;
    QList<int> targets;
    for (const QString& c : insert.Columns)
        targets << info->IndexOf(c);
    const bool others = B.CheckIdentityInsert(*info, insert.Columns);
    if (insert.Columns.isEmpty())
        for (int i = 0; i < info->Columns.size(); ++i)
            if (!others || i != info->Identity)
                targets << i;
    if (targets.size() != insert.Width || targets.contains(-1))
        return false;
    QStringList names;
    QList<int> dateSlots;
    for (int k = 0; k < targets.size(); ++k) {
        names << Quoted(info->Columns[targets[k]]);
        if (info->IsDate[targets[k]])
            dateSlots << k;
    }
    const int rows = insert.Rows();
    const int maxVariables = std::max(1, sqlite3_limit(B.Db(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const int perStatement = std::max(1, std::min(rows, maxVariables / insert.Width));
    const QString row = u'(' + QStringList(insert.Width, QStringLiteral("?")).join(u',') + u')';
    const QString head = QStringLiteral("INSERT INTO %1.%2 (%3) VALUES ").arg(Quoted(info->Schema), Quoted(info->Table), names.join(u','));
    qint64 changes = 0;
    B.AsOneStatement(rows > perStatement, [&] {
        for (int first = 0; first < rows; first += perStatement) {
            const int count = std::min(perStatement, rows - first);
            sqlite3_stmt* stmt = B.CachedStatement(head + QStringList(count, row).join(u','), tsql);
            int slot = 1;
            for (int r = first; r < first + count; ++r) {
                for (int k = 0; k < insert.Width; ++k, ++slot) {
                    const QVariant& v = insert.Values[r * insert.Width + k];
                    if (dateSlots.contains(k) && v.isValid())
                        sqlite_detail::BindValue(stmt, slot, B.StoredDate(v));
                    else
                        sqlite_detail::BindValue(stmt, slot, v);
                }
            }
            const int rc = B.Step(stmt);
            if (rc != SQLITE_DONE) {
                const EDBClientError e = B.MapError(rc, tsql);
                sqlite3_reset(stmt);
                throw e;
            }
            sqlite3_reset(stmt);
            changes += sqlite3_changes64(B.Db());
        }
    });
    h.HasColumns = false;
    h.RowsAffected = changes;
    return true;
}

bool TStandinBatch::RunSqlite(const QStringList& sqls, const QString& tsql, TResult& h, bool allowRows)
{
    const bool several = sqls.size() > 1;
    qint64 changes = 0;
    bool counted = false;
    bool rows = false;
    B.AsOneStatement(several, [&] {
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
                    rows = true;
                    return;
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
    });
    if (rows)
        return true;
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
    B.ForgetSchema();
    const QString create = RewriteCreateTable(QStringLiteral("CREATE TABLE ") + into.Target + QStringLiteral(" (") +
                                              cols.join(QStringLiteral(", ")) + u')')
                               .value_or(QString());
    B.ExecRaw(QStringLiteral("SAVEPOINT KVX_SELECT_INTO"));
    try {
        B.ExecRaw(create);
        B.EnsureTableGuards(into.Target);
        TResult ignored;
        RunSqlite({QStringLiteral("INSERT INTO ") + into.Target + u' ' + ApplyRowCount(into.SelectSql, B.State().RowCount)}, tsql,
                  ignored, false);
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

void SetEmbeddedDateFormat(TDBConnection& connection, const QString& dateFormat)
{
    if (auto* b = dynamic_cast<TStandinBackend*>(connection.Backend()))
        b->SetDateFormat(dateFormat);
}

sqlite3* EmbeddedHandle(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->Db() : nullptr;
}

} // namespace kvx
