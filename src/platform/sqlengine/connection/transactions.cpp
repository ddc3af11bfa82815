#include "platform/sqlengine/connection/standin_backend.h"

#include "platform/sqlengine/values/collation.h"

#include <climits>

namespace kvx::standin {

// Table variables are not part of the transaction: what they hold (and the
// table itself, when the transaction declared it) outlives a rollback.
void TStandinBackend::TranRollback(const QString& name)
{
    if (FState.TranCount == 0)
        RaiseCatalogued(3903);
    // The latest savepoint of the name, else the transaction of that name;
    // an inner BEGIN's name is neither.
    const QString key = name.left(kTranNameLength);
    const qsizetype savepoint = name.isEmpty() ? -1 : FSavepoints.lastIndexOf(key);
    if (!name.isEmpty() && savepoint < 0 && key != FState.TranName)
        RaiseCatalogued(6401, {name});
    if (FTableVariables.isEmpty())
        return RollbackNative(savepoint);
    const std::vector<TKeptTable> kept = KeepTableVariables();
    RollbackNative(savepoint);
    RestoreTableVariables(kept);
}

std::vector<TStandinBackend::TKeptTable> TStandinBackend::KeepTableVariables()
{
    std::vector<TKeptTable> kept;
    for (auto it = FTableVariables.cbegin(); it != FTableVariables.cend(); ++it) {
        TKeptTable t;
        const auto table = ReadRows(QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE %1")
                                        .arg(QLatin1String(NameCollationSql())), {it.key()});
        if (table.empty())
            continue;
        t.Name = table.front().value(0).toString();
        t.Definition = FTableVariableDefinitions.value(it.key());
        if (t.Definition.isEmpty())
            continue;
        t.Meta = ReadRows(QStringLiteral("SELECT OBJECT, KIND, NAME, VALUE FROM temp.KVX_META WHERE OBJECT = ?1 COLLATE %1").arg(QLatin1String(NameCollationSql())),
                          {t.Name});
        const auto seq = ReadRows(QStringLiteral("SELECT seq FROM temp.sqlite_sequence WHERE name = ?1"), {t.Name});
        if (!seq.empty())
            t.Sequence = seq.front().value(0);
        t.Rows = ReadRows(QStringLiteral("SELECT * FROM temp.") + QuoteIdent(t.Name), {});
        kept.push_back(std::move(t));
    }
    return kept;
}

void TStandinBackend::RestoreTableVariables(const std::vector<TKeptTable>& kept)
{
    bool schema = false;
    for (const TKeptTable& t : kept) {
        const QString table = QStringLiteral("temp.") + QuoteIdent(t.Name);
        if (ReadRows(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE name = ?1"), {t.Name}).empty()) {
            SchemaChanged();
            for (const QByteArray& statement : t.Definition)
                ExecNative(QString::fromUtf8(statement));
            schema = true;
        }
        FCatalog->EnsureMeta(QStringLiteral("temp"));
        ExecNative(QStringLiteral("DELETE FROM temp.KVX_META WHERE OBJECT = ?1 COLLATE %1").arg(QLatin1String(NameCollationSql())), {t.Name});
        for (const QVariantList& m : t.Meta)
            ExecNative(QStringLiteral("INSERT INTO temp.KVX_META (OBJECT, KIND, NAME, VALUE) VALUES (?1, ?2, ?3, ?4)"), m);
        ExecNative(QStringLiteral("DELETE FROM ") + table);
        if (!t.Rows.empty()) {
            QStringList marks;
            for (qsizetype i = 0; i < t.Rows.front().size(); ++i)
                marks << QStringLiteral("?%1").arg(i + 1);
            const QString insert = QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(u','));
            for (const QVariantList& row : t.Rows)
                ExecNative(insert, row);
        }
        if (t.Sequence.isValid() &&
            ExecNative(QStringLiteral("UPDATE temp.sqlite_sequence SET seq = ?1 WHERE name = ?2"), {t.Sequence, t.Name}) == 0)
            ExecNative(QStringLiteral("INSERT INTO temp.sqlite_sequence (name, seq) VALUES (?2, ?1)"), {t.Sequence, t.Name});
    }
    if (schema)
        SchemaChanged();
}

bool TStandinBackend::DeclareTableVariable(const QString& name, const void* owner, const void* declaration)
{
    const QString key = name.toUpper();
    const auto it = FTableVariables.constFind(key);
    if (it != FTableVariables.cend()) {
        if (it.value() == std::pair{owner, declaration})
            return false;
        if (it.value().first == owner)
            RaiseCatalogued(134, {name});
        RefuseForm(QStringLiteral("a table variable named as one of the calling batch (%1)").arg(name));
    }
    // A table left by a batch whose drop a rollback undid.
    if (!ReadRows(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE %1").arg(QLatin1String(NameCollationSql())), {name})
             .empty()) {
        ExecNative(QStringLiteral("DROP TABLE temp.") + QuoteIdent(name));
        FCatalog->DropMeta(QStringLiteral("temp"), name);
        SchemaChanged();
    }
    FTableVariables.insert(key, std::pair{owner, declaration});
    return true;
}

void TStandinBackend::TableVariableDefined(const QString& name, const TPlan& plan)
{
    QList<QByteArray>& definition = FTableVariableDefinitions[name.toUpper()];
    definition.clear();
    for (const TSqlPart& part : plan.Parts)
        definition << part.Sql;
}

void TStandinBackend::EndTableVariables(const void* owner)
{
    // Every batch ends here; most declared none, and a walk over an empty
    // hash would make it one of its own first.
    if (FTableVariables.isEmpty())
        return;
    for (auto it = FTableVariables.begin(); it != FTableVariables.end();) {
        if (it.value().first != owner) {
            ++it;
            continue;
        }
        const QString name = it.key();
        it = FTableVariables.erase(it);
        FTableVariableDefinitions.remove(name);
        try {
            const auto found = ReadRows(QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table' AND name = ?1 "
                                                       "COLLATE %1").arg(QLatin1String(NameCollationSql())), {name});
            if (found.empty())
                continue;
            ExecNative(QStringLiteral("DROP TABLE temp.") + QuoteIdent(found.front().value(0).toString()));
            FCatalog->DropMeta(QStringLiteral("temp"), found.front().value(0).toString());
            ForgetIdentity(QStringLiteral("temp"), found.front().value(0).toString());
            SchemaChanged();
        } catch (const EDBClientError&) {
            // The next declaration of the name drops what is left.
        }
    }
}

// Back to the savepoint of that place in FSavepoints (it stays, the later
// ones go), or with -1 the whole transaction.
void TStandinBackend::RollbackNative(qsizetype savepoint)
{
    if (savepoint >= 0) {
        ExecNative(QStringLiteral("ROLLBACK TO kvx_save_%1").arg(savepoint + 1));
        // SQLite drops the savepoints made after it, among them those of the
        // statements still running (the one that fired the trigger that
        // rolls back): each gets a new one here, so that its end releases
        // its own and not an older statement's with every savepoint after it.
        for (qsizetype& opened : FStatements)
            if (opened > savepoint) {
                ExecNative(QStringLiteral("SAVEPOINT kvx_statement"));
                opened = savepoint + 1;
            }
        FState.CaptureReady.clear();
        FSavepoints.resize(savepoint + 1);
        KeepIdentities();
        SchemaRolledBack();
        return;
    }
    const QScopeGuard schema([this] { SchemaRolledBack(); });
    const bool atSavepoint = FTranSavepoint;
    TranEnded();
    if (sqlite3_get_autocommit(FDb)) {
        ReleaseReservations();
        return;
    }
    if (atSavepoint && !FIdentityTaken.isEmpty()) {
        // Undo the work but write the identity values back before the lock
        // goes, so that no other connection takes them in between.
        try {
            ExecNative(QStringLiteral("ROLLBACK TO kvx_tran"));
            KeepIdentities();
            ExecNative(QStringLiteral("COMMIT"));
            FIdentityTaken.clear();
            ReleaseReservations();
            return;
        } catch (const EDBClientError&) {
            // The plain rollback below ends it.
        }
    }
    if (!sqlite3_get_autocommit(FDb))
        ExecNative(QStringLiteral("ROLLBACK"));
    KeepIdentities();
    ReleaseReservations();
}

// A write that changes nothing takes the file's write lock; a wait of its own
// replaces the session's for that one write.
int TStandinBackend::TakeWriteLock(const QString& schema, qint64 timeoutMs)
{
    if (timeoutMs >= 0)
        sqlite3_busy_timeout(FDb, static_cast<int>(std::min<qint64>(timeoutMs, INT_MAX)));
    // The write comes first, without reading the file in this transaction:
    // a transaction that has read a file cannot wait for its write lock.
    EnsureWriteTransaction();
    const QByteArray db = QuoteIdent(schema).toUtf8();
    const int version = FUserVersion[schema == u"main" ? 0 : 1];
    int rc = sqlite3_exec(FDb, ("PRAGMA " + db + ".user_version = " + QByteArray::number(version)).constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        rc = sqlite3_extended_errcode(FDb);
    SetTimeout(FTimeoutSeconds);
    // A lock another connection holds is the caller's answer; a failure of
    // the storage is no answer about the lock.
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
        throw Error(rc);
    return rc;
}

} // namespace kvx::standin
