#include "platform/sqlengine/storage/decimal_upgrade.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/compile/compiler.h"
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/values/values.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace kvx::standin {

namespace {

// SQLite's text of a schema object as tokens: enough to find the parts of a
// CREATE TABLE the compiler wrote (column definitions, CHECK and DEFAULT).
struct TSchemaToken {
    enum class Kind : std::uint8_t { Space, Word, Name, String, Other };
    Kind K;
    qsizetype Start, End;
};

std::vector<TSchemaToken> Tokens(const QString& s)
{
    std::vector<TSchemaToken> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    const auto until = [&](qsizetype from, QChar close) {
        // A quote closes unless doubled.
        qsizetype k = from + 1;
        while (k < n) {
            if (s[k] == close) {
                if (close != u']' && k + 1 < n && s[k + 1] == close) {
                    k += 2;
                    continue;
                }
                return k + 1;
            }
            ++k;
        }
        return n;
    };
    while (i < n) {
        const QChar c = s[i];
        qsizetype end = i + 1;
        TSchemaToken::Kind kind = TSchemaToken::Kind::Other;
        if (c.isSpace()) {
            while (end < n && s[end].isSpace())
                ++end;
            kind = TSchemaToken::Kind::Space;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            end = s.indexOf(u'\n', i);
            end = end < 0 ? n : end;
            kind = TSchemaToken::Kind::Space;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            end = s.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            kind = TSchemaToken::Kind::Space;
        } else if (c == u'\'') {
            end = until(i, u'\'');
            kind = TSchemaToken::Kind::String;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            end = until(i, c == u'[' ? QChar(u']') : c);
            kind = TSchemaToken::Kind::Name;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'.') {
            while (end < n && (s[end].isLetterOrNumber() || s[end] == u'_' || s[end] == u'$' || s[end] == u'.'))
                ++end;
            kind = TSchemaToken::Kind::Word;
        }
        out.push_back({kind, i, end});
        i = end;
    }
    return out;
}

QString NameOf(const QString& s, const TSchemaToken& t)
{
    const QString text = s.mid(t.Start, t.End - t.Start);
    if (t.K != TSchemaToken::Kind::Name || text.size() < 2)
        return text;
    const QChar close = text.back();
    QString inner = text.mid(1, text.size() - 2);
    return close == u']' ? inner : inner.replace(QString(2, close), QString(close));
}

bool IsWord(const QString& s, const TSchemaToken& t, const char* word)
{
    return t.K == TSchemaToken::Kind::Word && QStringView(s).mid(t.Start, t.End - t.Start).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The next token that is not a blank, from index i.
size_t NextSolid(const std::vector<TSchemaToken>& t, size_t i)
{
    while (i < t.size() && t[i].K == TSchemaToken::Kind::Space)
        ++i;
    return i;
}

// The index of the ')' that closes the '(' at open.
size_t Closing(const QString& s, const std::vector<TSchemaToken>& t, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].K != TSchemaToken::Kind::Other)
            continue;
        if (s[t[i].Start] == u'(')
            ++depth;
        else if (s[t[i].Start] == u')' && --depth == 0)
            return i;
    }
    return t.size();
}

bool IsChar(const QString& s, const std::vector<TSchemaToken>& t, size_t i, char16_t c)
{
    return i < t.size() && t[i].K == TSchemaToken::Kind::Other && s[t[i].Start] == c;
}

struct TEdit {
    qsizetype Start, End;
    QString Text;
};

// Each definition between the parentheses of a CREATE TABLE, one after
// another: its first solid token, the token that ends it (its ',' or the
// closing ')'), and the column it defines (none for a table constraint).
void ForEachDefinition(const QString& sql, const std::vector<TSchemaToken>& t,
                       const std::function<void(size_t first, size_t end, const QString& column)>& visit)
{
    size_t open = 0;
    while (open < t.size() && !IsChar(sql, t, open, u'('))
        ++open;
    const size_t close = Closing(sql, t, open);
    size_t item = open + 1;
    while (item < close) {
        size_t end = item;
        for (int depth = 0; end < close; ++end) {
            if (IsChar(sql, t, end, u'('))
                ++depth;
            else if (IsChar(sql, t, end, u')'))
                --depth;
            else if (depth == 0 && IsChar(sql, t, end, u','))
                break;
        }
        const size_t first = NextSolid(t, item);
        const bool constraint = first < end && (IsWord(sql, t[first], "CONSTRAINT") || IsWord(sql, t[first], "PRIMARY") ||
                                                IsWord(sql, t[first], "UNIQUE") || IsWord(sql, t[first], "CHECK") ||
                                                IsWord(sql, t[first], "FOREIGN"));
        visit(first, end, constraint || first >= end ? QString() : NameOf(sql, t[first]));
        item = end + 1;
    }
}

// A row of KVX_META that names a FOREIGN KEY (one per column of the key) or
// a CHECK constraint of a table.
struct TConstraintRow {
    QString Kind, Name, Column;
};

// The named FOREIGN KEY and CHECK constraints of a CREATE TABLE as the
// compiler wrote it, in the order of its text, as creating the table
// records them: a column's CONSTRAINT x REFERENCES, a table's CONSTRAINT x
// FOREIGN KEY (columns), either's CONSTRAINT x CHECK (...).
std::vector<TConstraintRow> NamedConstraints(const QString& sql)
{
    const std::vector<TSchemaToken> t = Tokens(sql);
    std::vector<TConstraintRow> rows;
    ForEachDefinition(sql, t, [&](size_t first, size_t end, const QString& column) {
        for (size_t i = first; i < end; ++i) {
            if (IsChar(sql, t, i, u'(')) {
                i = Closing(sql, t, i);   // a CHECK's or DEFAULT's expression, a key's columns
                continue;
            }
            if (!IsWord(sql, t[i], "CONSTRAINT"))
                continue;
            const size_t name = NextSolid(t, i + 1), kind = NextSolid(t, name + 1);
            if (kind >= end)
                break;
            const QString constraint = NameOf(sql, t[name]);
            if (IsWord(sql, t[kind], "CHECK")) {
                rows.push_back({QStringLiteral("CHECK"), constraint, QString()});
            } else if (IsWord(sql, t[kind], "REFERENCES") && !column.isEmpty()) {
                rows.push_back({QStringLiteral("FOREIGN KEY"), constraint, column});
            } else if (IsWord(sql, t[kind], "FOREIGN")) {
                const size_t open = NextSolid(t, NextSolid(t, kind + 1) + 1), close = Closing(sql, t, open);
                for (size_t k = open + 1; IsChar(sql, t, open, u'(') && k < close && k < end; ++k)
                    if (t[k].K == TSchemaToken::Kind::Name || t[k].K == TSchemaToken::Kind::Word)
                        rows.push_back({QStringLiteral("FOREIGN KEY"), constraint, NameOf(sql, t[k])});
            }
            i = kind;
        }
    });
    return rows;
}

} // namespace

QString LegacyTableSql(const QString& sql, const QHash<QString, TSqlType>& decimals,
                       const std::function<QString(const QString& expression, const TSqlType& type)>& defaultOf)
{
    const std::vector<TSchemaToken> t = Tokens(sql);
    std::vector<TEdit> edits;
    ForEachDefinition(sql, t, [&](size_t first, size_t end, const QString& name) {
        const QString column = name.toUpper();
        for (size_t i = first; i < end; ++i) {
            if (IsWord(sql, t[i], "DEFAULT") && decimals.contains(column)) {
                size_t from = NextSolid(t, i + 1), to = from;
                if (IsChar(sql, t, from, u'(')) {
                    to = Closing(sql, t, from);
                } else {
                    if (IsChar(sql, t, from, u'-') || IsChar(sql, t, from, u'+'))
                        to = NextSolid(t, from + 1);
                }
                if (to >= end)
                    continue;
                const QString expression = sql.mid(t[from].Start, t[to].End - t[from].Start);
                edits.push_back({t[from].Start, t[to].End, u'(' + defaultOf(expression, decimals.value(column)) + u')'});
                i = to;
            } else if (IsWord(sql, t[i], "CHECK") && IsChar(sql, t, NextSolid(t, i + 1), u'(')) {
                const size_t from = NextSolid(t, i + 1), to = Closing(sql, t, from);
                for (size_t k = from; k < to && k < end; ++k) {
                    if (t[k].K != TSchemaToken::Kind::Name)
                        continue;
                    const auto it = decimals.constFind(NameOf(sql, t[k]).toUpper());
                    if (it != decimals.constEnd())
                        edits.push_back({t[k].Start, t[k].End, QStringLiteral("KVX_LEGACY(%1, %2)")
                                                                   .arg(sql.mid(t[k].Start, t[k].End - t[k].Start))
                                                                   .arg(it->Packed())});
                }
                i = to;
            }
        }
    });
    QString out = sql;
    std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.Start > b.Start; });
    for (const TEdit& e : edits)
        out.replace(e.Start, e.End - e.Start, e.Text);
    return out;
}

namespace {

class TUpgrade {
public:
    TUpgrade(sqlite3* db, TCatalog& catalog, TStandinState& state, const QString& schema)
        : FDb(db), FCatalog(catalog), FState(state), FSchema(schema), FQuoted(QuoteIdent(schema))
    {
    }

    int Version()
    {
        const std::vector<QVariantList> rows = Rows(QStringLiteral("PRAGMA %1.user_version").arg(FQuoted));
        return rows.empty() ? -1 : rows[0].value(0).toInt();
    }

    void Run()
    {
        std::vector<std::pair<QString, QString>> rewritten;
        for (const QVariantList& table :
             Rows(QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                                 "AND name <> 'KVX_META'").arg(FQuoted))) {
            const QString name = table.value(0).toString(), sql = table.value(1).toString();
            QHash<QString, TSqlType> decimals;
            for (const QVariantList& c : Rows(QStringLiteral("PRAGMA %1.table_info(%2)").arg(FQuoted, QuoteIdent(name)))) {
                const TSqlType type = TypeFromDeclared(c.value(2).toString());
                if (type.IsDecimalLike())
                    decimals.insert(c.value(1).toString().toUpper(), type);
            }
            if (decimals.isEmpty())
                continue;
            ConvertValues(name, decimals);
            const QString legacy = LegacyTableSql(sql, decimals, [this](const QString& e, const TSqlType& type) {
                return DefaultLiteral(e, type);
            });
            if (legacy != sql)
                rewritten.emplace_back(name, legacy);
        }
        if (!rewritten.empty()) {
            // The table definitions change their CHECK and DEFAULT texts only,
            // nothing the file's pages hold.
            const int version = Rows(QStringLiteral("PRAGMA %1.schema_version").arg(FQuoted)).at(0).value(0).toInt();
            Exec(QStringLiteral("PRAGMA %1.writable_schema = ON").arg(FQuoted));
            for (const auto& [name, sql] : rewritten)
                Exec(QStringLiteral("UPDATE %1.sqlite_master SET sql = ?1 WHERE type = 'table' AND name = ?2").arg(FQuoted), {sql, name});
            Exec(QStringLiteral("PRAGMA %1.schema_version = %2").arg(FQuoted).arg(version + 1));
            Exec(QStringLiteral("PRAGMA %1.writable_schema = OFF").arg(FQuoted));
        }
        RecompileViews();
    }

    // Each table without a FOREIGN KEY or CHECK row in KVX_META gets the rows
    // of the named constraints in its definition, as creating it writes them.
    // An older file keeps these names nowhere but in its stored definition.
    void RecordConstraintNames()
    {
        const bool hasMeta = !Rows(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'KVX_META'").arg(FQuoted)).empty();
        FCatalog.Forget();
        for (const QVariantList& table :
             Rows(QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                                 "AND name <> 'KVX_META'").arg(FQuoted))) {
            const QString name = table.value(0).toString();
            if (hasMeta && !Rows(QStringLiteral("SELECT 1 FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 AND KIND IN ('FOREIGN KEY', "
                                                "'CHECK')").arg(FQuoted, QLatin1String(NameCollationSql())), {name})
                                .empty())
                continue;
            for (const TConstraintRow& row : NamedConstraints(table.value(1).toString()))
                FCatalog.PutMeta(FSchema, name, row.Kind, row.Name, row.Column);
        }
    }

    void SetVersion(int version) { Exec(QStringLiteral("PRAGMA %1.user_version = %2").arg(FQuoted).arg(version)); }

private:
    // Each decimal column's values as units: first as 16 ordered bytes for
    // every column (a BLOB never equals an old value, so no unique key
    // meets a duplicate half way), then as 64-bit integers where the type
    // keeps those.
    void ConvertValues(const QString& table, const QHash<QString, TSqlType>& decimals)
    {
        QStringList wide, narrow;
        for (auto it = decimals.cbegin(); it != decimals.cend(); ++it) {
            const QString c = QuoteIdent(it.key());
            wide << QStringLiteral("%1 = KVX_DECUPGRADE(%1, %2, 1)").arg(c).arg(it->Packed());
            if (!WideDecimal(*it))
                narrow << QStringLiteral("%1 = KVX_DECUPGRADE(%1, %2, 0)").arg(c).arg(it->Packed());
        }
        Exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
        const QString target = FQuoted + u'.' + QuoteIdent(table);
        Exec(QStringLiteral("UPDATE %1 SET %2").arg(target, wide.join(QStringLiteral(", "))));
        if (!narrow.isEmpty())
            Exec(QStringLiteral("UPDATE %1 SET %2").arg(target, narrow.join(QStringLiteral(", "))));
        Exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    }

    // A DEFAULT's value as the units its column keeps now: the expression
    // computed as the file's own text meant it (decimals as doubles).
    QString DefaultLiteral(const QString& expression, const TSqlType& type)
    {
        FState.LegacyDecimals = true;
        const auto back = qScopeGuard([this] { FState.LegacyDecimals = false; });
        const std::vector<QVariantList> rows =
            Rows(QStringLiteral("SELECT KVX_DECUPGRADE((%1), %2, 0)").arg(expression).arg(type.Packed()));
        const QVariant v = rows.empty() ? QVariant() : rows[0].value(0);
        if (!v.isValid() || v.isNull())
            return QStringLiteral("NULL");
        if (v.typeId() == QMetaType::QByteArray)
            return QStringLiteral("X'%1'").arg(QString::fromLatin1(v.toByteArray().toHex()));
        return QString::number(v.toLongLong());
    }

    // The views read the columns as they are now: each is compiled again
    // from its T-SQL definition (a view that no longer compiles stays as it
    // was, as unusable as before).
    void RecompileViews()
    {
        FCatalog.Forget();
        for (const QVariantList& row : Rows(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'view'").arg(FQuoted))) {
            const QString name = row.value(0).toString();
            TTableInfo* view = FCatalog.Find(TObjectRef{FSchema, name, name});
            if (!view || view->ViewDefinition.isEmpty())
                continue;
            QString select;
            try {
                select = CompileViewQuery(FCatalog, *view);
            } catch (const EDBClientError&) {
                continue;
            }
            QStringList columns;
            for (const QVariantList& c : Rows(QStringLiteral("PRAGMA %1.table_info(%2)").arg(FQuoted, QuoteIdent(name))))
                columns << QuoteIdent(c.value(1).toString());
            const QString target = FQuoted + u'.' + QuoteIdent(name);
            Exec(QStringLiteral("DROP VIEW %1").arg(target));
            Exec(QStringLiteral("CREATE VIEW %1 (%2) AS %3").arg(target, columns.join(u','), select));
        }
        FCatalog.Forget();
    }

    std::vector<QVariantList> Rows(const QString& sql, const QVariantList& values = {})
    {
        std::vector<QVariantList> rows;
        sqlite3_stmt* stmt = Prepare(sql, values);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVariantList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: row << static_cast<qlonglong>(sqlite3_column_int64(stmt, i)); break;
                case SQLITE_FLOAT: row << sqlite3_column_double(stmt, i); break;
                case SQLITE_BLOB:
                    row << QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
                    break;
                case SQLITE_NULL: row << QVariant(); break;
                default:
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
                }
            }
            rows.push_back(row);
        }
        Done(stmt, rc);
        return rows;
    }

    void Exec(const QString& sql, const QVariantList& values = {})
    {
        sqlite3_stmt* stmt = Prepare(sql, values);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        Done(stmt, rc);
    }

    sqlite3_stmt* Prepare(const QString& sql, const QVariantList& values)
    {
        const QByteArray u = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(FDb, u.constData(), static_cast<int>(u.size()), &stmt, nullptr);
        if (rc != SQLITE_OK)
            throw rc;
        for (int k = 0; k < values.size(); ++k) {
            const QByteArray text = values[k].toString().toUtf8();
            sqlite3_bind_text(stmt, k + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        return stmt;
    }

    void Done(sqlite3_stmt* stmt, int rc)
    {
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw sqlite3_extended_errcode(FDb);
    }

    sqlite3* FDb;
    TCatalog& FCatalog;
    TStandinState& FState;
    QString FSchema, FQuoted;
};

} // namespace

namespace {

// Runs an upgrade of a schema's file whose user_version is below version in
// one transaction that sets it: a failure or a crash half way leaves the file
// as it was, to be upgraded at the next opening. The file's write lock comes
// first (a write that changes nothing), so that one connection upgrades; the
// other file stays free: a transaction that holds both files commits them
// through a record.
int UpgradeOnce(sqlite3* db, TCatalog& catalog, TStandinState& state, const QString& schema, int version,
                const std::function<void(TUpgrade&)>& run)
{
    TUpgrade upgrade(db, catalog, state, schema);
    int found = 0;
    try {
        if ((found = upgrade.Version()) >= version)
            return SQLITE_OK;
    } catch (int rc) {
        return rc;
    }
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray lock = "PRAGMA \"" + schema.toUtf8().replace('"', "\"\"") + "\".user_version = " + QByteArray::number(found);
        rc = sqlite3_exec(db, lock.constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        try {
            if (upgrade.Version() < version) {
                run(upgrade);
                upgrade.SetVersion(version);
            }
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        } catch (int failed) {
            rc = failed;
        } catch (...) {
            rc = SQLITE_ERROR;
        }
        if (rc != SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    catalog.Forget();
    return rc;
}

} // namespace

int ConvertOlderDecimals(sqlite3* db, TCatalog& catalog, TStandinState& state, const QString& schema)
{
    // Foreign keys stay off while a key and the columns that point to it are
    // converted one after the other (the setting cannot change inside a
    // transaction).
    sqlite3_exec(db, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
    const int rc = UpgradeOnce(db, catalog, state, schema, kExactDecimalsVersion, [](TUpgrade& upgrade) { upgrade.Run(); });
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return rc;
}

int RecordOlderConstraintNames(sqlite3* db, TCatalog& catalog, TStandinState& state, const QString& schema)
{
    // A file opened read-only is used as it is: its constraints go unnamed
    // until a connection that may write it opens it.
    if (sqlite3_db_readonly(db, schema.toUtf8().constData()) == 1)
        return SQLITE_OK;
    const int rc = UpgradeOnce(db, catalog, state, schema, kConstraintNamesVersion,
                               [](TUpgrade& upgrade) { upgrade.RecordConstraintNames(); });
    return (rc & 0xFF) == SQLITE_READONLY ? SQLITE_OK : rc;
}

} // namespace kvx::standin
