#include "platform/sqlengine/compile/catalog.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/common/quoting.h"

#include <QSet>

#include <algorithm>

#include <sqlite3.h>

namespace kvx::standin {

namespace {

QString ColumnText(sqlite3_stmt* stmt, int i)
{
    const void* p = sqlite3_column_text16(stmt, i);
    return p ? QString::fromUtf16(static_cast<const char16_t*>(p), sqlite3_column_bytes16(stmt, i) / 2) : QString();
}

// A prepared statement that finalizes itself.
class TQueryStmt {
public:
    TQueryStmt(sqlite3* db, const QString& sql)
    {
        const QByteArray u = sql.toUtf8();
        if (sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()), &FStmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
    }
    ~TQueryStmt() { sqlite3_finalize(FStmt); }
    TQueryStmt(const TQueryStmt&) = delete;
    TQueryStmt& operator=(const TQueryStmt&) = delete;
    bool Ok() const { return FStmt != nullptr; }
    void Bind(int i, const QString& s) { sqlite3_bind_text16(FStmt, i, s.utf16(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT); }
    bool Next() { return FStmt && sqlite3_step(FStmt) == SQLITE_ROW; }
    QString Text(int i) const { return ColumnText(FStmt, i); }
    int Int(int i) const { return sqlite3_column_int(FStmt, i); }
    sqlite3_stmt* Handle() const { return FStmt; }

private:
    sqlite3_stmt* FStmt = nullptr;
};

// A write of the database's own records that failed: another connection's
// lock as the server reports one, anything else refused by name.
[[noreturn]] void RaiseMetaFailure(sqlite3* db)
{
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        RaiseCatalogued(1222);
    RefuseForm(QStringLiteral("a schema change whose bookkeeping the embedded database failed to write (code %1)").arg(code));
}

void ExecOrRaise(sqlite3* db, const QString& sql)
{
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        RaiseMetaFailure(db);
}

} // namespace

namespace {

qsizetype NameLength(const QString& name)
{
    qsizetype n = name.size();
    while (n > 0 && name[n - 1] == u' ')
        --n;
    return n;
}

// ASCII letters other than i and I fold to their capital; the Turkish
// collation gives I and i capitals of their own.
inline char16_t FoldedAscii(char16_t c) { return c >= u'a' && c <= u'z' && c != u'i' ? c - 32 : c; }

} // namespace

const char* NameCollationSql() { return CollationOf(kDatabaseCollation).SqliteName; }

bool SameName(const QString& a, const QString& b)
{
    const qsizetype n = NameLength(a);
    if (n != NameLength(b))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a[i].unicode(), cb = b[i].unicode();
        if (ca == cb)
            continue;
        if (ca < 0x80 && cb < 0x80) {
            if (FoldedAscii(ca) != FoldedAscii(cb) || ca == u'I' || cb == u'I')
                return false;
            continue;
        }
        // Characters compare by their letter and accent: every character is
        // one element of the collation, so equal names match character by
        // character.
        if (CharKey(ca, kDatabaseCollation) != CharKey(cb, kDatabaseCollation))
            return false;
    }
    return true;
}

QString NameKey(const QString& name)
{
    const qsizetype n = NameLength(name);
    QString key;
    key.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (c < 0x80 && c != u'i' && c != u'I') {
            key += QChar(FoldedAscii(c));
            continue;
        }
        // Anything else as its collation key, after a unit no ASCII character has.
        const std::uint64_t k = CharKey(c, kDatabaseCollation);
        key += QChar(0xFFFF);
        for (int shift = 48; shift >= 0; shift -= 16)
            key += QChar(static_cast<char16_t>((k >> shift) & 0xFFFF));
    }
    return key;
}

QString QuoteIdent(const QString& name) { return u'"' + DoubledMarks(name, u'"') + u'"'; }
QString QuoteText(const QString& text) { return u'\'' + DoubledMarks(text, u'\'') + u'\''; }

int TTableInfo::IndexOf(const QString& column) const
{
    for (size_t i = 0; i < Columns.size(); ++i)
        if (SameName(Columns[i].Name, column))
            return static_cast<int>(i);
    return -1;
}

QString TTableInfo::Quoted() const { return QuoteIdent(Schema) + u'.' + QuoteIdent(Name); }

bool TTableInfo::HasTriggerFor(bool insert, bool update, bool del) const
{
    for (const TTriggerInfo& t : Triggers)
        if ((insert && t.OnInsert) || (update && t.OnUpdate) || (del && t.OnDelete))
            return true;
    return false;
}

QString ServerCatalogForm(const QStringList& parts)
{
    const QString written = parts.join(u'.');
    const QString schema = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
    const QString database = parts.size() >= 3 ? parts[parts.size() - 3] : QString();
    // SQL Server's catalog: its views are no tables of these databases.
    if (SameName(schema, QStringLiteral("sys")) || SameName(schema, QStringLiteral("INFORMATION_SCHEMA")))
        return QStringLiteral("SQL Server's catalog view %1").arg(written);
    for (const char* system : {"master", "msdb", "model"})
        if (SameName(database, QLatin1String(system)))
            return QStringLiteral("an object of SQL Server's %1 database (%2)").arg(QLatin1String(system), written);
    return {};
}

QString ServerSystemTableForm(const QStringList& parts)
{
    // SQL Server's system tables of old, which no table of the database stands in for.
    static const QSet<QString> systemTables = {
        QStringLiteral("SYSOBJECTS"), QStringLiteral("SYSCOLUMNS"), QStringLiteral("SYSINDEXES"), QStringLiteral("SYSINDEXKEYS"),
        QStringLiteral("SYSCOMMENTS"), QStringLiteral("SYSCONSTRAINTS"), QStringLiteral("SYSFOREIGNKEYS"),
        QStringLiteral("SYSREFERENCES"), QStringLiteral("SYSTYPES"), QStringLiteral("SYSUSERS"), QStringLiteral("SYSDATABASES"),
        QStringLiteral("SYSPROCESSES"), QStringLiteral("SYSLOGINS"), QStringLiteral("SYSDEPENDS"), QStringLiteral("SYSFILES"),
        QStringLiteral("SYSPERMISSIONS"), QStringLiteral("SYSPROTECTS"), QStringLiteral("SYSLOCKS"), QStringLiteral("SYSMESSAGES")};
    if (parts.isEmpty() || !systemTables.contains(parts.last().toUpper()))
        return {};
    return QStringLiteral("SQL Server's system table %1").arg(parts.join(u'.'));
}

TCatalog::TCatalog(sqlite3* db, const QString& companyDatabase, const QString& commonSchema)
    : FDb(db), FCompany(companyDatabase), FCommonSchema(commonSchema)
{
}

TObjectRef TCatalog::Resolve(const TNameParts& parts) const
{
    TObjectRef ref;
    ref.Written = parts.join(u'.');
    ref.Name = parts.last();
    const auto invalid = [&] {
        RaiseCatalogued(208, {ref.Written});
    };
    if (parts.size() > 3)
        RefuseForm(QStringLiteral("a four-part (linked server) name"));
    const QString schema = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
    const QString database = parts.size() == 3 ? parts[0] : QString();
    if (const QString form = ServerCatalogForm(parts); !form.isEmpty())
        RefuseForm(form);
    // A temporary table's schema and database are not looked at (it lives in tempdb whatever they say).
    if (!schema.isEmpty() && !SameName(schema, QStringLiteral("dbo")) && !ref.Name.startsWith(u'#'))
        invalid();
    if (ref.Name.startsWith(u'#') || ref.Name.startsWith(u'@')) {
        if (ref.Name.startsWith(u'@') && FTableVariables && !FTableVariables->contains(NameKey(ref.Name)))
            RaiseCatalogued(1087, {ref.Name});
        if (ref.Name.startsWith(QStringLiteral("##")))
            RefuseForm(QStringLiteral("global temporary table"));
        ref.Schema = QStringLiteral("temp");
        return ref;
    }
    if (database.isEmpty() || SameName(database, FCompany))
        ref.Schema = QStringLiteral("main");
    else if (SameName(database, QStringLiteral("KOVARA")))
        ref.Schema = FCommonSchema;
    else if (SameName(database, QStringLiteral("tempdb")))
        ref.Schema = QStringLiteral("temp");
    else
        invalid();
    return ref;
}

bool IsInternalName(const QString& name)
{
    return name.startsWith(QLatin1String("KVX_"), Qt::CaseInsensitive) || name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

namespace {

// Whether SQLite takes two names for one: it folds the case of ASCII letters only.
bool SqliteSameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t ca = a[i].unicode(), cb = b[i].unicode();
        if (ca >= u'A' && ca <= u'Z')
            ca += 32;
        if (cb >= u'A' && cb <= u'Z')
            cb += 32;
        if (ca != cb)
            return false;
    }
    return true;
}

} // namespace

void CheckDistinctNames(const QString& a, const QString& b, const QString& what)
{
    if (SameName(a, b) != SqliteSameName(a, b))
        RefuseForm(QStringLiteral("%1 %2 and %3, one name to SQLite and two to SQL Server or the other way round").arg(what, a, b));
}

TObjectRef TCatalog::ResolveNew(const TNameParts& parts) const
{
    TObjectRef ref = Resolve(parts);
    if (IsInternalName(ref.Name))
        RefuseForm(QStringLiteral("an object named %1 (names beginning with KVX_ or sqlite_ are the database's own)").arg(ref.Name));
    // A temporary table's name takes a suffix of 12 characters on the server.
    constexpr int kMaxTempName = 116;
    if (ref.Name.startsWith(u'#') && ref.Name.size() > kMaxTempName)
        RaiseCatalogued(193, {ref.Name.left(128), kMaxTempName});
    // SQLite's table names fold the case of ASCII letters, the database's
    // the Turkish way: a name both would not read alike is refused.
    TQueryStmt others(FDb, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type IN ('table', 'view') AND "
                                          "(name = ?1 COLLATE NOCASE OR name = ?1 COLLATE %2)")
                               .arg(QuoteIdent(ref.Schema), QLatin1String(NameCollationSql())));
    others.Bind(1, ref.Name);
    while (others.Next())
        CheckDistinctNames(others.Text(0), ref.Name, QStringLiteral("the tables"));
    return ref;
}

TObjectRef TCatalog::ResolveExisting(const TNameParts& parts)
{
    TObjectRef ref = Resolve(parts);
    if (parts.size() != 1 || ref.Schema != QLatin1String("main") || Find(ref))
        return ref;
    TObjectRef common = ref;
    common.Schema = FCommonSchema;
    return Find(common) ? common : ref;
}

TTableInfo* TCatalog::Find(const TObjectRef& ref)
{
    const QString key = ref.Schema + u'.' + NameKey(ref.Name);
    if (const auto it = FTables.constFind(key); it != FTables.constEnd())
        return it->get();
    std::unique_ptr<TTableInfo> info = Load(ref);
    if (!info)
        return nullptr;
    return FTables.insert(key, std::shared_ptr<TTableInfo>(std::move(info))).value().get();
}

std::unique_ptr<TTableInfo> TCatalog::Load(const TObjectRef& ref)
{
    TQueryStmt find(FDb, QStringLiteral("SELECT type, name FROM %1.sqlite_master WHERE type IN ('table', 'view') AND "
                                        "name = ?1 COLLATE %2 AND %3")
                             .arg(QuoteIdent(ref.Schema), QLatin1String(NameCollationSql()), QLatin1String(kNotInternalNameSql)));
    if (!find.Ok())
        return nullptr;
    find.Bind(1, ref.Name);
    if (!find.Next())
        return nullptr;
    auto info = std::make_unique<TTableInfo>();
    info->Schema = ref.Schema;
    info->IsView = find.Text(0) == u"view";
    info->Name = find.Text(1);
    TQueryStmt cols(FDb, QStringLiteral("PRAGMA %1.table_xinfo(%2)").arg(QuoteIdent(info->Schema), QuoteIdent(info->Name)));
    int pkColumns = 0;
    while (cols.Next()) {
        if (cols.Int(6) != 0)
            continue;   // hidden
        TColumnInfo c;
        c.Name = cols.Text(1);
        const QString declared = cols.Text(2);
        c.Type = TypeFromDeclared(declared);
        c.NotNull = cols.Int(3) != 0;
        c.DefaultSql = cols.Text(4);
        c.HasDefault = !c.DefaultSql.isEmpty();
        if (cols.Int(5) > 0) {
            ++pkColumns;
            c.RowId = declared.compare(QStringLiteral("INTEGER"), Qt::CaseInsensitive) == 0;
        }
        const QByteArray s8 = info->Schema.toUtf8(), t8 = info->Name.toUtf8(), c8 = c.Name.toUtf8();
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(FDb, s8.constData(), t8.constData(), c8.constData(), nullptr, &collation, nullptr,
                                          nullptr, nullptr) == SQLITE_OK && collation)
            c.CollationId = CollationOfSqliteName(collation);
        info->Columns.push_back(c);
    }
    if (pkColumns != 1)
        for (TColumnInfo& c : info->Columns)
            c.RowId = false;
    LoadMeta(*info);
    return info;
}

void TCatalog::LoadMeta(TTableInfo& info)
{
    if (!FHasMeta.value(info.Schema.toUpper())) {
        TQueryStmt has(FDb, QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'KVX_META'").arg(QuoteIdent(info.Schema)));
        if (!has.Next())
            return;
        FHasMeta.insert(info.Schema.toUpper(), true);
    }
    TQueryStmt meta(FDb, QStringLiteral("SELECT KIND, NAME, VALUE FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 ORDER BY rowid")
                             .arg(QuoteIdent(info.Schema), QLatin1String(NameCollationSql())));
    meta.Bind(1, info.Name);
    while (meta.Next()) {
        const QString kind = meta.Text(0), name = meta.Text(1), value = meta.Text(2);
        if (kind == u"IDENTITY") {
            const int i = info.IndexOf(name);
            const QStringList parts = value.split(u'|');
            if (i < 0 || parts.size() != 3)
                continue;
            info.Identity = i;
            info.Columns[static_cast<size_t>(i)].Identity = true;
            info.Columns[static_cast<size_t>(i)].Type = TypeFromDeclared(parts[0]);
            info.IdentitySeed = parts[1].toLongLong();
            info.IdentityIncrement = parts[2].toLongLong();
        } else if (kind == u"KEY") {
            const QStringList parts = value.split(u'|');
            if (parts.size() == 3)
                info.Keys.push_back(TKeyInfo{name, parts[0] == u"PK", parts[1].split(u','), parts[2], parts[0] == u"IX",
                                             parts[2] != u"(rowid)" && parts[2] != u"(primary)"});
        } else if (kind == u"FOREIGN KEY") {
            // One row per column of the key, in the key's order.
            if (info.ForeignKeys.empty() || info.ForeignKeys.back().Name != name)
                info.ForeignKeys.push_back(TForeignKeyInfo{name, {}});
            info.ForeignKeys.back().Columns << value;
        } else if (kind == u"CHECK") {
            info.Checks << name;
        } else if (kind == u"DEFAULT") {
            if (const int i = info.IndexOf(value); i >= 0)
                info.Columns[static_cast<size_t>(i)].DefaultName = name;
        } else if (kind == u"VIEW") {
            info.ViewDefinition = value;
        } else if (kind == u"CHECKOPTION") {
            info.CheckOption = true;
        } else if (kind == u"TRIGGER") {
            const qsizetype bar = value.indexOf(u'|');
            TTriggerInfo t;
            t.Name = name;
            const QString events = value.left(bar);
            t.OnInsert = events.contains(u'I');
            t.OnUpdate = events.contains(u'U');
            t.OnDelete = events.contains(u'D');
            t.Definition = value.mid(bar + 1);
            info.Triggers.push_back(t);
        }
    }
}

QString TCatalog::TableOfIndex(const QString& schema, const QString& sqliteIndex)
{
    TQueryStmt q(FDb, QStringLiteral("SELECT tbl_name FROM %1.sqlite_master WHERE type = 'index' AND name = ?1").arg(QuoteIdent(schema)));
    q.Bind(1, sqliteIndex);
    return q.Next() ? q.Text(0) : QString();
}

namespace {

// The condition of the CHECK constraint Name in SQLite's CREATE TABLE text
// of its table (as the compiler writes it: CONSTRAINT "name" CHECK (...)).
QString CheckCondition(const QString& createSql, const QString& name)
{
    const QString head = QStringLiteral("CONSTRAINT ") + QuoteIdent(name) + QStringLiteral(" CHECK (");
    const qsizetype at = createSql.indexOf(head);
    if (at < 0)
        return QString();
    int depth = 1;
    bool quoted = false;
    const qsizetype from = at + head.size();
    for (qsizetype i = from; i < createSql.size(); ++i) {
        const QChar ch = createSql[i];
        if (ch == u'\'')
            quoted = !quoted;
        else if (!quoted && ch == u'(')
            ++depth;
        else if (!quoted && ch == u')' && --depth == 0)
            return createSql.mid(from, i - from);
    }
    return createSql.mid(from);
}

// SQL Server's name of a DEFAULT its CONSTRAINT did not name: DF__, parts
// of the table's and the column's names and a number of its own.
QString UnnamedDefaultName(const QString& table, const QString& column)
{
    const QByteArray key = (table + u'.' + column).toUpper().toUtf8();
    quint32 hash = 2166136261u;
    for (const char b : key)
        hash = (hash ^ static_cast<quint8>(b)) * 16777619u;
    return QStringLiteral("DF__%1__%2__%3").arg(table.left(9), column.left(5), QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0')).toUpper());
}

} // namespace

std::vector<TCatalog::TColumnDependent> TCatalog::ColumnDependents(const TTableInfo& table, const QString& column)
{
    std::vector<TColumnDependent> found;
    const auto names = [&](const QStringList& columns) {
        return std::any_of(columns.begin(), columns.end(), [&](const QString& c) { return SameName(c, column); });
    };
    QHash<QString, const TKeyInfo*> keyIndexes;
    for (const TKeyInfo& k : table.Keys) {
        keyIndexes.insert(k.SqliteIndex, &k);
        if (names(k.Columns))
            found.push_back(TColumnDependent{k.Index ? QStringLiteral("index") : QStringLiteral("object"), k.Name});
    }
    // The SQLite indexes, keys' and those of CREATE INDEX ("table.index"):
    // a filtered one depends on the columns of its WHERE too.
    const QString quoted = QuoteIdent(column);
    TQueryStmt ix(FDb, QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT "
                                      "NULL ORDER BY rowid").arg(QuoteIdent(table.Schema)));
    ix.Bind(1, table.Name);
    while (ix.Next()) {
        const QString name = ix.Text(0), sql = ix.Text(1);
        const qsizetype on = sql.indexOf(QStringLiteral(" ON "));
        if (on < 0 || !sql.mid(on).contains(quoted, Qt::CaseInsensitive))
            continue;
        if (const TKeyInfo* key = keyIndexes.value(name)) {
            if (!names(key->Columns))
                found.push_back(TColumnDependent{key->Index ? QStringLiteral("index") : QStringLiteral("object"), key->Name});
            continue;
        }
        found.push_back(TColumnDependent{QStringLiteral("index"), name.startsWith(table.Name + u'.') ? name.mid(table.Name.size() + 1)
                                                                                                     : name});
    }
    for (const TForeignKeyInfo& k : table.ForeignKeys)
        if (names(k.Columns))
            found.push_back(TColumnDependent{QStringLiteral("object"), k.Name});
    if (!table.Checks.isEmpty()) {
        TQueryStmt create(FDb, QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'table' AND name = ?1").arg(QuoteIdent(table.Schema)));
        create.Bind(1, table.Name);
        const QString sql = create.Next() ? create.Text(0) : QString();
        for (const QString& check : table.Checks)
            if (CheckCondition(sql, check).contains(quoted, Qt::CaseInsensitive))
                found.push_back(TColumnDependent{QStringLiteral("object"), check});
    }
    if (const int at = table.IndexOf(column); at >= 0 && table.Columns[static_cast<size_t>(at)].HasDefault) {
        const TColumnInfo& c = table.Columns[static_cast<size_t>(at)];
        found.push_back(TColumnDependent{QStringLiteral("object"), !c.DefaultName.isEmpty() ? c.DefaultName
                                                                                            : UnnamedDefaultName(table.Name, c.Name)});
    }
    return found;
}

void TCatalog::Forget()
{
    FTables.clear();
    FHasMeta.clear();   // a rollback may have taken a KVX_META made in its transaction
}

void TCatalog::EnsureMeta(const QString& schema)
{
    if (FHasMeta.value(schema.toUpper()))
        return;
    ExecOrRaise(FDb, QStringLiteral("CREATE TABLE IF NOT EXISTS %1.KVX_META (OBJECT TEXT NOT NULL COLLATE NOCASE, KIND TEXT NOT NULL, "
                                    "NAME TEXT COLLATE NOCASE, VALUE TEXT)")
                         .arg(QuoteIdent(schema)));
    FHasMeta.insert(schema.toUpper(), true);
}

void TCatalog::PutMeta(const QString& schema, const QString& object, const QString& kind, const QString& name,
                       const QString& value)
{
    EnsureMeta(schema);
    TQueryStmt put(FDb, QStringLiteral("INSERT INTO %1.KVX_META (OBJECT, KIND, NAME, VALUE) VALUES (?1, ?2, ?3, ?4)").arg(QuoteIdent(schema)));
    put.Bind(1, object);
    put.Bind(2, kind);
    put.Bind(3, name);
    put.Bind(4, value);
    if (sqlite3_step(put.Handle()) != SQLITE_DONE)
        RaiseMetaFailure(FDb);
}

void TCatalog::DropMeta(const QString& schema, const QString& object, const QString& kind, const QString& name)
{
    if (!FHasMeta.value(schema.toUpper())) {
        TQueryStmt has(FDb, QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'KVX_META'").arg(QuoteIdent(schema)));
        if (!has.Next())
            return;
        FHasMeta.insert(schema.toUpper(), true);
    }
    QString sql = QStringLiteral("DELETE FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2").arg(QuoteIdent(schema), QLatin1String(NameCollationSql()));
    if (!kind.isEmpty())
        sql += QStringLiteral(" AND KIND = ?2");
    if (!name.isEmpty())
        sql += QStringLiteral(" AND NAME = ?3 COLLATE ") + QLatin1String(NameCollationSql());
    TQueryStmt del(FDb, sql);
    del.Bind(1, object);
    if (!kind.isEmpty())
        del.Bind(2, kind);
    if (!name.isEmpty())
        del.Bind(3, name);
    if (sqlite3_step(del.Handle()) != SQLITE_DONE)
        RaiseMetaFailure(FDb);
}

} // namespace kvx::standin
