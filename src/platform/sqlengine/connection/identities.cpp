#include "platform/sqlengine/connection/standin_backend.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include "platform/sqlengine/values/collation.h"

#include <algorithm>

namespace kvx::standin {

// The highest identity values handed out go back into sqlite_sequence, where
// a rollback took them from.
void TStandinBackend::KeepIdentities()
{
    if (FIdentityTaken.isEmpty() || FKeepingIdentities || !FDb)
        return;
    FKeepingIdentities = true;
    for (auto it = FIdentityTaken.cbegin(); it != FIdentityTaken.cend(); ++it) {
        const qsizetype dot = it.key().indexOf('.');
        const QString db = QuoteIdent(QString::fromUtf8(it.key().left(dot)));
        const QString table = QString::fromUtf8(it.key().mid(dot + 1));
        try {
            if (FIdentitySteps.contains(it.key())) {
                KeepCounted(it.key(), it.value());
                continue;
            }
            if (ExecNative(QStringLiteral("UPDATE %1.sqlite_sequence SET seq = ?1 WHERE name = ?2 AND seq < ?1").arg(db),
                           {it.value(), table}) == 0)
                ExecNative(QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) SELECT ?2, ?1 WHERE NOT EXISTS (SELECT 1 FROM "
                                          "%1.sqlite_sequence WHERE name = ?2) AND EXISTS (SELECT 1 FROM %1.sqlite_master WHERE "
                                          "type = 'table' AND name = ?2)").arg(db),
                           {it.value(), table});
        } catch (const EDBClientError&) {
            // The statement's own error is the one to report.
        }
    }
    FKeepingIdentities = false;
}

void TStandinBackend::IdentityUsedByFailure(const QString& schema, const QString& table)
{
    const QByteArray key = schema.toUtf8() + '.' + table.toUtf8();
    if (FIdentitySteps.contains(key)) {
        // The counter handed the failed rows their values already.
        KeepIdentities();
        return;
    }
    qint64 high = FIdentityTaken.value(key);
    sqlite3_stmt* q = nullptr;
    const QByteArray sql = QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name = ?1").arg(QuoteIdent(schema)).toUtf8();
    if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &q, nullptr) == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(q, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(q) == SQLITE_ROW)
            high = std::max<qint64>(high, sqlite3_column_int64(q, 0));
    }
    sqlite3_finalize(q);
    FIdentityTaken[key] = high + 1;
    KeepIdentities();
}

// Every row a transaction changes is kept for the commit of both files
// (changed_rows.cpp); row inserts of tables with an IDENTITY column set
// @@IDENTITY and the SCOPE_IDENTITY() of the scope running now.
void TStandinBackend::RowChanged(void* self, int op, const char* db, const char* table, sqlite3_int64 rowid)
{
    auto* b = static_cast<TStandinBackend*>(self);
    b->FCommit.TrackChange(db, table, rowid);
    if (op != SQLITE_INSERT)
        return;
    // Inserts come in runs into one table: the table of the last row is
    // known without building its key again.
    TLastInsertTable& last = b->FLastInsertTable;
    if (!last.Known || qstrcmp(last.Db.constData(), db) != 0 || qstrcmp(last.Table.constData(), table) != 0) {
        const QByteArray key = QByteArray(db) + '.' + table;
        auto it = b->FIdentityTables.constFind(key);
        if (it == b->FIdentityTables.constEnd()) {
            int autoinc = 0;
            const bool ok =
                sqlite3_table_column_metadata(b->FDb, db, table, "rowid", nullptr, nullptr, nullptr, nullptr, &autoinc) == SQLITE_OK;
            it = b->FIdentityTables.insert(key, ok && autoinc);
        }
        last = TLastInsertTable{true, *it, QByteArray(db), QByteArray(table), key};
    }
    if (!last.Identity)
        return;
    if (!b->FIdentitySteps.contains(last.Key)) {
        qint64& taken = b->FIdentityTaken[last.Key];
        taken = std::max<qint64>(taken, rowid);
        if (rowid > last.ReservedTo && b->FTranSavepoint && b->FState.TranCount > 0) {
            try {
                last.ReservedTo = b->Reserve(QString::fromUtf8(db), QString::fromUtf8(table), rowid, 1);
            } catch (const EDBClientError& e) {
                // SQLite's hook cannot fail the statement: Step() does (see
                // DropUnrecordedValues). The value stays used, never shown.
                if (!b->FReservationFailure)
                    b->FReservationFailure = e;
                return;
            }
        }
    }
    b->FState.LastIdentity = rowid;
    if (b->FScopeSlot)
        *b->FScopeSlot = rowid;
}

// The counter of an identity SQLite's row id cannot give: the value handed
// out last, a row of KVX_META that the statement taking a value writes, so
// that the value and the rows commit together and the rollback of a user's
// transaction (which takes the row back) is followed by writing it again.
namespace {

QString CounterRead(const QString& schema)
{
    return QStringLiteral("SELECT CAST(VALUE AS INTEGER) FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 AND KIND = 'IDENTITY_AT'")
        .arg(QuoteIdent(schema), QLatin1String(NameCollationSql()));
}

} // namespace

bool TStandinBackend::KeepCounted(const QByteArray& key, qint64 value)
{
    const qsizetype dot = key.indexOf('.');
    const QString schema = QString::fromUtf8(key.left(dot)), table = QString::fromUtf8(key.mid(dot + 1));
    const qint64 step = FIdentitySteps.value(key, 1);
    const QString db = QuoteIdent(schema);
    if (ExecNative(QStringLiteral("UPDATE %1.KVX_META SET VALUE = ?1 WHERE OBJECT = ?2 COLLATE %2 AND KIND = 'IDENTITY_AT' AND "
                                  "CAST(VALUE AS INTEGER) %3 ?1").arg(db, QLatin1String(NameCollationSql()), step > 0 ? QStringLiteral("<") : QStringLiteral(">")),
                   {value, table}) > 0)
        return true;
    return ExecNative(QStringLiteral("INSERT INTO %1.KVX_META (OBJECT, KIND, VALUE) SELECT ?2, 'IDENTITY_AT', ?1 WHERE NOT EXISTS "
                                     "(SELECT 1 FROM %1.KVX_META WHERE OBJECT = ?2 COLLATE %2 AND KIND = 'IDENTITY_AT') AND "
                                     "EXISTS (SELECT 1 FROM %1.sqlite_master WHERE type = 'table' AND name = ?2 COLLATE %2)").arg(db, QLatin1String(NameCollationSql())),
                      {value, table}) > 0;
}

void TStandinBackend::TakeCounted(const QByteArray& key, qint64 step, qint64 value)
{
    FIdentitySteps[key] = step;
    FIdentityTaken[key] = value;
    KeepCounted(key, value);
}

void TStandinBackend::IdentityGiven(const QString& schema, const QString& table)
{
    const TTableInfo* info = FCatalog->Find(TObjectRef{schema, table, table});
    if (!info || !info->IdentityCounted())
        return;
    const QByteArray key = schema.toUtf8() + '.' + table.toUtf8();
    const qint64 step = info->IdentityIncrement;
    sqlite3_stmt* q = nullptr;
    const QByteArray sql = QStringLiteral("SELECT %1(%2) FROM %3")
                               .arg(step > 0 ? QStringLiteral("MAX") : QStringLiteral("MIN"),
                                    QuoteIdent(info->Columns[static_cast<size_t>(info->Identity)].Name), info->Quoted())
                               .toUtf8();
    bool found = false;
    qint64 edge = 0;
    if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW &&
        sqlite3_column_type(q, 0) != SQLITE_NULL) {
        found = true;
        edge = sqlite3_column_int64(q, 0);
    }
    sqlite3_finalize(q);
    FIdentitySteps[key] = step;
    if (found && KeepCounted(key, edge))
        FIdentityTaken[key] = edge;
}

// KVX_IDENTITY_NEXT(schema, table, seed, increment, lowest, highest, type):
// the next value of a counted identity, or 8115 past the column's type.
void TStandinBackend::IdentityNext(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* b = static_cast<TStandinBackend*>(sqlite3_user_data(ctx));
    try {
        const QString schema = TextArg(argv[0]), table = TextArg(argv[1]);
        const qint64 seed = sqlite3_value_int64(argv[2]), step = sqlite3_value_int64(argv[3]);
        const QByteArray key = schema.toUtf8() + '.' + table.toUtf8();
        qint64 next = seed;
        bool overflow = false;
        {
            const QString sql = CounterRead(schema);
            int rc = SQLITE_OK;
            if (sqlite3_stmt* q = b->KeptNative(sql, rc)) {
                const bool kept = b->FKeptNative.value(sql) == q;
                const QByteArray name = table.toUtf8();
                sqlite3_bind_text(q, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(q) == SQLITE_ROW)
                    overflow = __builtin_add_overflow(sqlite3_column_int64(q, 0), step, &next);
                kept ? static_cast<void>(sqlite3_reset(q)) : static_cast<void>(sqlite3_finalize(q));
            }
        }
        if (overflow || next < sqlite3_value_int64(argv[4]) || next > sqlite3_value_int64(argv[5]))
            return ResultCatalogued(ctx, 8115, {QStringLiteral("IDENTITY"), TextArg(argv[6])});
        b->TakeCounted(key, step, next);
        b->Reserve(schema, table, next, step);
        b->IdentityTaken(next);
        sqlite3_result_int64(ctx, next);
    } catch (...) {
        ResultException(ctx);
    }
}

void TStandinBackend::AdoptLeftIdentities(const QString& schema)
{
    // Once in a transaction: while it holds the file no other can take its values.
    if (FState.TranCount > 0 && FTranSavepoint) {
        if (FAdoptedIn.contains(schema))
            return;
        FAdoptedIn << schema;
    }
    const QString file = FileOf(schema);
    if (file.isEmpty())
        return;
    const std::vector<TIdentityReservations::TLeft> left = FReservations->Adopt(file);
    if (left.empty())
        return;
    for (const TIdentityReservations::TLeft& l : left) {
        const TTableInfo* info = FCatalog->Find(TObjectRef{schema, l.Table, l.Table});
        if (!info || info->Identity < 0)
            continue;
        const QByteArray key = schema.toUtf8() + '.' + info->Name.toUtf8();
        if (info->IdentityCounted())
            FIdentitySteps[key] = info->IdentityIncrement;
        const bool down = info->IdentityCounted() && info->IdentityIncrement < 0;
        const auto it = FIdentityTaken.find(key);
        if (it == FIdentityTaken.end())
            FIdentityTaken.insert(key, l.Farthest);
        else
            *it = down ? std::min(*it, l.Farthest) : std::max(*it, l.Farthest);
    }
    // Written now; a rollback of the transaction writes them again.
    KeepIdentities();
}

// A statement took identity values whose reservation could not be recorded:
// a process that died now would leave them recorded nowhere, to be handed out
// again. The statement does not stand, nor its transaction (the values go to
// the counters with the rollback, as used); Error() reports the failure.
int TStandinBackend::DropUnrecordedValues(sqlite3_stmt* stmt)
{
    sqlite3_reset(stmt);
    if (!sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return SQLITE_ABORT;
}

// KVX_IDENTITY_GIVEN(value): a value given to an identity the database
// counts (IDENTITY_INSERT ON), which @@IDENTITY and SCOPE_IDENTITY() report.
void TStandinBackend::IdentityGivenValue(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* b = static_cast<TStandinBackend*>(sqlite3_user_data(ctx));
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        b->IdentityTaken(sqlite3_value_int64(argv[0]));
    sqlite3_result_value(ctx, argv[0]);
}

} // namespace kvx::standin
