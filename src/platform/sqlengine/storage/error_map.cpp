// SQLite's errors as SQL Server reports them: constraint violations with the
// names of the keys and constraints, missing objects, time-outs, and the
// errors the KVX_ functions raise.
#include "platform/sqlengine/storage/error_map.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/storage/storage_errors.h"
#include "platform/sqlengine/values/values.h"

#include <QMap>

#include <algorithm>

#include <sqlite3.h>

namespace kvx::standin {

namespace {

QString After(const QString& msg, const QString& prefix) { return msg.mid(msg.indexOf(prefix) + prefix.size()).trimmed(); }

// An error a KVX_ function raised is SQLite's whole message: the marker is
// read only at its start, so that a name in SQLite's own text (a CHECK
// constraint named like the marker) cannot choose the error's number.
std::optional<EDBClientError> Encoded(const QString& msg)
{
    if (!msg.startsWith(QLatin1String("KVX|")))
        return std::nullopt;
    const QStringList p = msg.split(u'|');
    bool number = false;
    const int native = p.value(2).toInt(&number);
    if (p.size() < 4 || !number)
        return std::nullopt;
    return ServerError(native, p[1], p.mid(3).join(u'|'), 0, StateOfCataloguedError(native));
}

bool ProbeExec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Whether the failed statement can run once more inside a savepoint that is
// undone: it is the connection's, and no other statement is being read.
bool CanRunAgain(sqlite3* db, sqlite3_stmt* failed)
{
    if (!db || !failed)
        return false;
    bool known = false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
        if (s == failed)
            known = true;
        else if (sqlite3_stmt_busy(s))
            return false;   // undoing the savepoint must not touch a reader's rows
    }
    return known;
}

// A key value as SQL Server writes it in "The duplicate key value is (...)".
QString KeyValueText(const TValue& v, const TSqlType& type)
{
    if (v.IsNull())
        return QStringLiteral("<NULL>");
    if (type.IsDecimalLike()) {
        const TExactDecimal d = ExactOfValue(v, type);
        return UnitsText(d.Units, d.Scale);
    }
    if (type.IsBinary())
        return QStringLiteral("0x") + QString::fromLatin1(v.B.toHex().toUpper());
    switch (v.K) {
    case TValue::Kind::Int: return QString::number(v.I);
    case TValue::Kind::Real: return QString::number(v.R, 'g', 15);
    default: return v.S;
    }
}

// The values of the key the failed statement's first duplicate row gives
// it (empty when that cannot be told): the statement runs once more inside
// a savepoint that is undone, with triggers that put aside each row whose
// key another row of the table has (under the key's collations, NULL as a
// value) instead of writing it.
QString DuplicateKeyValues(sqlite3* db, sqlite3_stmt* failed, const TTableInfo& info, const TKeyInfo& key)
{
    QStringList same, fresh, held;
    std::vector<TSqlType> types;
    for (const QString& name : key.Columns) {
        const int at = info.IndexOf(name);
        if (at < 0)
            return {};
        const TColumnInfo& c = info.Columns[static_cast<size_t>(at)];
        const QString column = QuoteIdent(c.Name);
        same << QStringLiteral("IFNULL(x.%1, X'FFFE00') = IFNULL(NEW.%1, X'FFFE00')").arg(column) +
                    (c.Type.IsText() ? QStringLiteral(" COLLATE ") + QLatin1String(CollationOf(c.CollationId).SqliteName) : QString());
        fresh << QStringLiteral("NEW.") + column;
        held << QStringLiteral("v%1").arg(held.size() + 1);
        types.push_back(c.Type);
    }
    if (!CanRunAgain(db, failed) || !ProbeExec(db, "SAVEPOINT kvx_key_probe"))
        return {};
    const QString table = QuoteIdent(info.Schema) + u'.' + QuoteIdent(info.Name);
    const QString taken = QStringLiteral("EXISTS (SELECT 1 FROM %1 AS x WHERE %2").arg(table, same.join(QStringLiteral(" AND ")));
    const QString putAside = QStringLiteral(" BEGIN INSERT INTO kvx_key_probe VALUES (%1); SELECT RAISE(IGNORE); END")
                                 .arg(fresh.join(QStringLiteral(", ")));
    const QString setUp =
        QStringLiteral("CREATE TEMP TABLE kvx_key_probe (%1); ").arg(held.join(QStringLiteral(", "))) +
        QStringLiteral("CREATE TEMP TRIGGER kvx_key_probe_i BEFORE INSERT ON %1 WHEN %2)%3; ").arg(table, taken, putAside) +
        QStringLiteral("CREATE TEMP TRIGGER kvx_key_probe_u BEFORE UPDATE ON %1 WHEN %2 AND x.rowid IS NOT OLD.rowid)%3;")
            .arg(table, taken, putAside);
    QString values;
    if (ProbeExec(db, setUp.toUtf8().constData())) {
        sqlite3_reset(failed);
        while (sqlite3_step(failed) == SQLITE_ROW) {
        }
        sqlite3_reset(failed);
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM temp.kvx_key_probe LIMIT 1", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW) {
            QStringList parts;
            for (int i = 0; i < static_cast<int>(types.size()); ++i)
                parts << KeyValueText(ValueOf(sqlite3_column_value(q, i)), types[static_cast<size_t>(i)]);
            values = parts.join(QStringLiteral(", "));
        }
        sqlite3_finalize(q);
    }
    if (!ProbeExec(db, "ROLLBACK TO kvx_key_probe") || !ProbeExec(db, "RELEASE kvx_key_probe")) {
        ProbeExec(db, "ROLLBACK");   // the probe's rows must not stay, even at the price of the transaction
        return {};
    }
    return values;
}

// The text between Prefix and Suffix when Text is exactly that, else a null string.
QString Between(const QString& text, QLatin1String prefix, QLatin1String suffix)
{
    if (text.size() < prefix.size() + suffix.size() || !text.startsWith(prefix) || !text.endsWith(suffix))
        return QString();
    return text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// The table and columns of SQLite's "table.column, table.column" (a key or
// column that failed): the table is the one of the catalog whose stored name
// the text begins with, so that a name holding a dot or a comma is read whole.
struct TFailedColumns {
    TTableInfo* Info = nullptr;
    QString Table;
    QStringList Columns;
};

TFailedColumns FailedColumns(TCatalog& catalog, const QStringList& schemas, const QString& detail)
{
    TFailedColumns f;
    for (qsizetype dot = detail.indexOf(u'.'); dot >= 0 && !f.Info; dot = detail.indexOf(u'.', dot + 1))
        for (const QString& schema : schemas) {
            const QString name = detail.left(dot);
            if (TTableInfo* info = catalog.Find(TObjectRef{schema, name, name}); info && info->Name == name) {
                f.Info = info;
                break;
            }
        }
    f.Table = f.Info ? f.Info->Name : detail.section(u'.', 0, 0);
    f.Columns = detail.mid(f.Table.size() + 1).split(QStringLiteral(", ") + f.Table + u'.');
    return f;
}

// The key of a table a unique violation names: by its SQLite index, or by its
// columns. SQLite names them only in its message, read here for which key
// failed once the extended code has told that a key did.
EDBClientError UniqueViolation(TCatalog& catalog, const QStringList& schemas, const QString& msg, sqlite3* db, sqlite3_stmt* failed)
{
    const QString detail = Between(msg, QLatin1String("UNIQUE constraint failed: "), QLatin1String(""));
    // An index on expressions (a key with a nullable column) is named, its quotes doubled.
    const QString index = Between(detail, QLatin1String("index '"), QLatin1String("'")).replace(QStringLiteral("''"), QStringLiteral("'"));
    std::vector<TTableInfo*> tables;
    QString table;
    QStringList columns;
    if (!index.isEmpty()) {
        for (const QString& schema : schemas)
            if (const QString name = catalog.TableOfIndex(schema, index); !name.isEmpty())
                if (TTableInfo* info = catalog.Find(TObjectRef{schema, name, name}))
                    tables.push_back(info);
        table = tables.empty() ? index.section(u'.', 0, 0) : tables.front()->Name;
    } else {
        const TFailedColumns f = FailedColumns(catalog, schemas, detail);
        table = f.Table;
        columns = f.Columns;
        for (const QString& schema : schemas)
            if (TTableInfo* info = catalog.Find(TObjectRef{schema, table, table}))
                tables.push_back(info);
    }
    for (TTableInfo* info : tables) {
        for (const TKeyInfo& k : info->Keys) {
            const bool match = !index.isEmpty() ? k.SqliteIndex.compare(index, Qt::CaseInsensitive) == 0
                                                : k.Columns.join(u',').compare(columns.join(u','), Qt::CaseInsensitive) == 0 ||
                                                      (k.SqliteIndex == u"(rowid)" && columns.size() == 1 && info->Identity >= 0 &&
                                                       info->Columns[static_cast<size_t>(info->Identity)].Name.compare(columns[0], Qt::CaseInsensitive) == 0);
            if (!match)
                continue;
            // A constraint's duplicate is 2627, a unique index's 2601: code tells them apart by number.
            const QString values = DuplicateKeyValues(db, failed, *info, k);
            const QString value = values.isNull() ? QString() : QStringLiteral(" The duplicate key value is (%1).").arg(values);
            if (k.Index)
                return CataloguedError(2601, {info->Name, k.Name, value});
            return CataloguedError(2627, {k.Primary ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE KEY"), k.Name, info->Name, value});
        }
    }
    // No key of the table: its identity's value, stored as the row id by a
    // database made before an identity could repeat a value it was given.
    for (const TTableInfo* info : tables)
        if (info->Identity >= 0 && columns.size() == 1 && SameName(info->Columns[static_cast<size_t>(info->Identity)].Name, columns[0]))
            return RefusalError(QStringLiteral("a repeated identity value in table '%1', whose identity is its row "
                                                                  "id (a table made by an earlier version)").arg(info->Name));
    return CataloguedError(2627, {QStringLiteral("PRIMARY KEY"), QStringLiteral("PK_") + table, table, QString()});
}

// A failure no rule here reads: SQLite's words are not SQL Server's, so it
// is refused by name, with SQLite's code for whoever looks into it.
EDBClientError UnknownFailure(int ext)
{
    return RefusalError(QStringLiteral("a statement the embedded database failed to run (code %1)").arg(ext));
}

EDBClientError ByMessage(const QString& msg, const QString& verb)
{
    if (msg.startsWith(QStringLiteral("no such table:"))) {
        const QString t = After(msg, QStringLiteral("no such table:"));
        if (verb == u"DROP")
            return CataloguedError(3701, {QStringLiteral("table"), t});
        return CataloguedError(208, {t});
    }
    if (msg.startsWith(QStringLiteral("no such column:")))
        return CataloguedError(207, {After(msg, QStringLiteral("no such column:"))});
    if (msg.contains(QStringLiteral("has no column named")))
        return CataloguedError(207, {After(msg, QStringLiteral("column named"))});
    if (const QString index = Between(msg, QLatin1String("index "), QLatin1String(" already exists")); !index.isEmpty())
        return CataloguedError(1913, {index.section(u'.', -1)});
    for (const char* kind : {"table ", "view ", "trigger "})
        if (const QString name = Between(msg, QLatin1String(kind), QLatin1String(" already exists")); !name.isEmpty())
            return CataloguedError(2714, {QString(name).remove(u'"')});
    if (msg.startsWith(QStringLiteral("duplicate column name:")))
        return CataloguedError(TErrorWording::DuplicateColumnOfUnnamedTable, {After(msg, QStringLiteral("duplicate column name:"))});
    // What the compiler writes keeps within SQLite's limits for any statement
    // under the parser's nesting limit; should one still be passed, the
    // statement is too deeply nested for this database.
    if (msg == u"parser stack overflow" || msg.startsWith(QStringLiteral("Expression tree is too large")))
        return CataloguedError(191);
    // A column dropped that a view reads: SQLite checks its views at once
    // ("error in view <name> after drop column: ..."), where the server
    // would fail the view only when it is used.
    QString view = Between(msg.section(u':', 0, 0), QLatin1String("error in view "), QLatin1String(""));
    if (const qsizetype after = view.lastIndexOf(QLatin1String(" after ")); after > 0)
        view.truncate(after);
    if (!view.isEmpty())
        return RefusalError(QStringLiteral("ALTER TABLE DROP COLUMN of a column view %1 reads").arg(view));
    // SQLite checks the rows a column added with a CHECK must take.
    if (msg == u"CHECK constraint failed")
        return CataloguedError(TErrorWording::ConflictSomeConstraint, {QStringLiteral("ALTER TABLE"), QStringLiteral("CHECK")});
    // A window function where the compiler lets one through and SQLite cannot compute it.
    if (msg.startsWith(QStringLiteral("misuse of window function")))
        return RefusalError(QStringLiteral("%1 in this place of the statement").arg(After(msg, QStringLiteral("function"))));
    if (msg.startsWith(QStringLiteral("no such function:")))
        return CataloguedError(195, {After(msg, QStringLiteral("no such function:")), QStringLiteral("built-in function name")});
    if (msg.contains(QStringLiteral("syntax error")) || msg.startsWith(QStringLiteral("incomplete input"))) {
        const QString near = Between(msg, QLatin1String("near \""), QLatin1String("\": syntax error"));
        if (near.isNull())
            return UnknownFailure(SQLITE_ERROR);
        return CataloguedError(102, {near});
    }
    return UnknownFailure(SQLITE_ERROR);
}

// --- Foreign keys. SQLite says only that some key failed; SQL Server names the
// key, and the table and column on the side that was broken.

// The rows of a query on the connection; a NULL is an invalid QVariant, any
// other value its text.
std::vector<QVariantList> ProbeRows(sqlite3* db, const QString& sql, const QVariantList& args = {})
{
    std::vector<QVariantList> rows;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return rows;
    }
    for (int k = 0; k < args.size(); ++k) {
        if (args[k].typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(stmt, k + 1, args[k].toLongLong());
        } else {
            const QByteArray text = args[k].toString().toUtf8();
            sqlite3_bind_text(stmt, k + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                        ? QVariant()
                        : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)))));
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

// A row of Table that breaks its key number Key (SQLite's numbering).
struct TBrokenRow {
    QString Schema, Table;
    QVariant RowId;   // invalid for a table without row ids
    int Key = -1;
    bool operator==(const TBrokenRow&) const = default;
};

std::vector<TBrokenRow> BrokenRows(sqlite3* db)
{
    std::vector<TBrokenRow> rows;
    for (const QVariantList& d : ProbeRows(db, QStringLiteral("PRAGMA database_list")))
        for (const QVariantList& r : ProbeRows(db, QStringLiteral("PRAGMA %1.foreign_key_check").arg(QuoteIdent(d.value(1).toString()))))
            rows.push_back(TBrokenRow{d.value(1).toString(), r.value(0).toString(), r.value(1), r.value(3).toInt()});
    return rows;
}

struct TForeignKey {
    QString Name, Parent;
    QStringList From, To;
};

TForeignKey KeyOf(TCatalog& catalog, const QString& schema, const QString& table, int id)
{
    sqlite3* db = catalog.Db();
    TForeignKey key;
    const QString s = QuoteIdent(schema);
    for (const QVariantList& r : ProbeRows(db, QStringLiteral("PRAGMA %1.foreign_key_list(%2)").arg(s, QuoteIdent(table)))) {
        if (r.value(0).toInt() != id)
            continue;
        key.Parent = r.value(2).toString();
        key.From << r.value(3).toString();
        key.To << r.value(4).toString();
    }
    // The parent's names as it stores them, which is how SQL Server names
    // them, whatever case the REFERENCES clause was written in; a clause
    // without columns refers to the parent's primary key.
    const auto parent = ProbeRows(db, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE %2")
                                          .arg(s, QLatin1String(NameCollationSql())),
                              {key.Parent});
    if (!parent.empty())
        key.Parent = parent[0].value(0).toString();
    QMap<int, QString> primary;   // by place in the key
    QStringList columns;
    for (const QVariantList& c : ProbeRows(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(s, QuoteIdent(key.Parent)))) {
        columns << c.value(1).toString();
        if (c.value(5).toInt() > 0)
            primary.insert(c.value(5).toInt(), c.value(1).toString());
    }
    if (!key.To.isEmpty() && key.To[0].isEmpty())
        key.To = primary.values();
    for (QString& to : key.To)
        for (const QString& c : columns)
            if (SameName(c, to))
                to = c;
    // Its name, which SQLite does not keep, by its columns (a table made
    // before the names were kept has none).
    if (const TTableInfo* info = catalog.Find(TObjectRef{schema, table, table}))
        for (const TForeignKeyInfo& k : info->ForeignKeys)
            if (k.Columns.size() == key.From.size() &&
                std::equal(k.Columns.begin(), k.Columns.end(), key.From.begin(), [](const QString& a, const QString& b) { return SameName(a, b); })) {
                key.Name = k.Name;
                break;
            }
    return key;
}

// The key columns' values of one row, or nothing when the row does not exist.
std::vector<QVariantList> KeyValues(sqlite3* db, const TBrokenRow& row, const TForeignKey& key)
{
    QStringList cols;
    for (const QString& c : key.From)
        cols << QuoteIdent(c);
    return ProbeRows(db, QStringLiteral("SELECT %1 FROM %2.%3 WHERE rowid = ?1").arg(cols.join(u','), QuoteIdent(row.Schema), QuoteIdent(row.Table)),
                 {row.RowId.toLongLong()});
}

// 547 naming the key a row breaks: its own key (the parent is missing) or,
// for a row the statement left alone, the key whose parent it lost.
EDBClientError ForeignKeyError(const TBrokenRow& broken, const TForeignKey& key, bool ownRow, const TStandinState& state,
                               const QString& verb)
{
    const QString database = broken.Schema == u"main" ? state.CompanyDatabase
                             : broken.Schema == u"temp" ? QStringLiteral("tempdb")
                                                        : broken.Schema;
    const auto column = [](const QString& name) { return QStringLiteral(", column '%1'").arg(name); };
    if (ownRow)
        return CataloguedError(547, {verb, QStringLiteral("FOREIGN KEY"), key.Name, database, key.Parent, column(key.To.value(0))});
    return CataloguedError(547, {verb, QStringLiteral("REFERENCE"), key.Name, database, broken.Table, column(key.From.value(0))});
}

QString BreakText(const TBrokenRow& r) { return r.Table + u'|' + r.RowId.toString() + u'|' + QString::number(r.Key); }

// Which key the failed statement's rows broke. The statement runs once more
// inside a savepoint with the keys checked only at its end, SQLite's check
// lists the rows that break a key and did not before, and the savepoint is
// undone. A row the statement wrote breaks its own key (the parent is
// missing); a row it left alone lost its parent (the REFERENCE side).
std::optional<EDBClientError> ForeignKeyConflict(TCatalog& catalog, sqlite3_stmt* failed, const TStandinState& state, const QString& verb)
{
    sqlite3* db = catalog.Db();
    if (!CanRunAgain(db, failed) || !ProbeExec(db, "SAVEPOINT kvx_fk_probe"))
        return std::nullopt;
    const std::vector<TBrokenRow> before = BrokenRows(db);
    ProbeExec(db, "PRAGMA defer_foreign_keys=ON");
    sqlite3_reset(failed);
    int rc;
    while ((rc = sqlite3_step(failed)) == SQLITE_ROW) {
    }
    sqlite3_reset(failed);
    std::optional<TBrokenRow> broken;
    if (rc == SQLITE_DONE)
        for (const TBrokenRow& r : BrokenRows(db))
            if (std::find(before.begin(), before.end(), r) == before.end()) {
                broken = r;
                break;
            }
    TForeignKey key;
    std::vector<QVariantList> written;
    if (broken) {
        key = KeyOf(catalog, broken->Schema, broken->Table, broken->Key);
        if (broken->RowId.isValid())
            written = KeyValues(db, *broken, key);
    }
    ProbeExec(db, "PRAGMA defer_foreign_keys=OFF");
    if (!ProbeExec(db, "ROLLBACK TO kvx_fk_probe")) {
        ProbeExec(db, "ROLLBACK");   // the probe's rows must not stay, even at the price of the transaction
        return std::nullopt;
    }
    const std::vector<QVariantList> kept = broken && broken->RowId.isValid() ? KeyValues(db, *broken, key) : written;
    if (!ProbeExec(db, "RELEASE kvx_fk_probe")) {
        ProbeExec(db, "ROLLBACK");
        return std::nullopt;
    }
    if (!broken || key.Name.isEmpty() || key.From.isEmpty() || key.To.isEmpty())
        return std::nullopt;
    bool ownRow;
    if (broken->RowId.isValid())
        ownRow = kept != written;
    else if (verb == u"INSERT" || verb == u"DELETE")
        ownRow = verb == u"INSERT";
    else
        return std::nullopt;
    return ForeignKeyError(*broken, key, ownRow, state, verb);
}

} // namespace

QString ForeignKeyTouching(TCatalog& catalog, const QString& schema, const QString& table)
{
    sqlite3* db = catalog.Db();
    const QString s = QuoteIdent(schema);
    const auto keyOf = [&](const QString& child, int id, const QString& parent) {
        const QString name = KeyOf(catalog, schema, child, id).Name;
        return name.isEmpty() ? parent : name;
    };
    for (const QVariantList& r : ProbeRows(db, QStringLiteral("PRAGMA %1.foreign_key_list(%2)").arg(s, QuoteIdent(table))))
        return keyOf(table, r.value(0).toInt(), r.value(2).toString());
    // A key of another table that refers to this one.
    for (const QVariantList& r : ProbeRows(db, QStringLiteral("SELECT m.name, p.id, p.\"table\" FROM %1.sqlite_master AS m, "
                                                              "pragma_foreign_key_list(m.name, %2) AS p WHERE m.type = 'table' AND "
                                                              "p.\"table\" = ?1 COLLATE %3 AND %4 ORDER BY m.rowid, p.id")
                                                   .arg(s, QuoteText(schema), QLatin1String(NameCollationSql()),
                                                        QLatin1String(kNotInternalNameSql)),
                                           {table}))
        return keyOf(r.value(0).toString(), r.value(1).toInt(), r.value(2).toString());
    return QString();
}

QStringList ForeignKeyBreaks(sqlite3* db, const QString& schema)
{
    QStringList rows;
    for (const TBrokenRow& r : BrokenRows(db))
        if (r.Schema == schema)
            rows << BreakText(r);
    return rows;
}

std::optional<EDBClientError> ForeignKeyBroken(TCatalog& catalog, const QString& schema, const QString& table, const QStringList& before,
                                               const TStandinState& state, const QString& verb)
{
    for (const TBrokenRow& r : BrokenRows(catalog.Db())) {
        if (r.Schema != schema || before.contains(BreakText(r)))
            continue;
        const TForeignKey key = KeyOf(catalog, r.Schema, r.Table, r.Key);
        if (key.Name.isEmpty())
            return CataloguedError(TErrorWording::ConflictSomeConstraint, {verb, QStringLiteral("FOREIGN KEY")});
        return ForeignKeyError(r, key, SameName(r.Table, table), state, verb);
    }
    return std::nullopt;
}

EDBClientError MapSqliteError(sqlite3* db, int rc, TCatalog& catalog, const TStandinState& state, sqlite3_stmt* failed)
{
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("not connected");
    if (const auto e = Encoded(msg))
        return *e;
    const QString verb = state.Verb.isEmpty() ? QStringLiteral("INSERT") : state.Verb;
    const QStringList schemas{QStringLiteral("main"), state.CommonSchema, QStringLiteral("temp")};
    switch (ext) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_ROWID:
        return UniqueViolation(catalog, schemas, msg, db, failed);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        if (auto named = ForeignKeyConflict(catalog, failed, state, verb))
            return *named;
        // Which key cannot be told (the statement could not run again): which side was broken.
        return CataloguedError(TErrorWording::ConflictUnnamed,
                               {verb, verb == u"DELETE" ? QStringLiteral("REFERENCE") : QStringLiteral("FOREIGN KEY")});
    case SQLITE_CONSTRAINT_NOTNULL: {
        // Which column SQLite tells only in its message ("table.column").
        const TFailedColumns f = FailedColumns(catalog, schemas, After(msg, QStringLiteral("failed:")));
        return CataloguedError(515, {f.Columns.join(QStringLiteral(", ")), f.Table, verb});
    }
    case SQLITE_CONSTRAINT_CHECK:
        // Which constraint SQLite tells only in its message (its name).
        return CataloguedError(TErrorWording::ConflictNamedOnly, {verb, QStringLiteral("CHECK"), After(msg, QStringLiteral("failed:"))});
    case SQLITE_INTERRUPT: return ServerError(0, "HYT00", QStringLiteral("Query timeout expired"));
    default: break;
    }
    if ((ext & 0xFF) == SQLITE_BUSY || (ext & 0xFF) == SQLITE_LOCKED)
        return CataloguedError(TErrorWording::LockTimeoutWithHolder, {WriteLockHolder(db, state)});
    if (auto storage = StorageError(db, ext, state))
        return *storage;
    if ((ext & 0xFF) == SQLITE_CANTOPEN)
        return CataloguedError(4060, {state.CompanyDatabase});
    // SQLite tells its plain errors (missing objects, a SUM past 64 bits ...)
    // apart only by their message: read once the code has told it is one.
    if ((ext & 0xFF) != SQLITE_ERROR)
        return UnknownFailure(ext);
    // SQLite's SUM of 64-bit integers: a bigint SUM or AVG past its type.
    if (msg == QLatin1String("integer overflow"))
        return CataloguedError(8115, {QStringLiteral("expression"), QStringLiteral("bigint")});
    return ByMessage(msg, verb);
}

} // namespace kvx::standin
