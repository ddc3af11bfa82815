// Functions that read the schema: OBJECT_ID, IDENT_CURRENT, COL_LENGTH.
#include "platform/sqlengine/common/errors.h"
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/functions/functions.h"

#include <sqlite3.h>

namespace kvx::standin {

namespace {

// The parts of a name as OBJECT_ID takes it ('T', 'dbo.T', 'KOVARA..T', '[x].[y]').
QStringList ObjectNameParts(const QString& text)
{
    QStringList parts = text.split(u'.');
    for (QString& p : parts) {
        p = p.trimmed();
        if ((p.startsWith(u'[') && p.endsWith(u']')) || (p.startsWith(u'"') && p.endsWith(u'"')))
            p = p.mid(1, p.size() - 2);
    }
    return parts;
}

// SQL Server's own objects have ids and columns there that no object here
// stands in for: NULL would tell a script that they do not exist. The system
// tables of old are refused only when no object of the database has the name
// (found). True when the result is the refusal.
bool RefusedAsServerObject(sqlite3_context* ctx, const QStringList& parts, bool found)
{
    QString form = ServerCatalogForm(parts);
    if (form.isEmpty() && !found)
        form = ServerSystemTableForm(parts);
    if (form.isEmpty())
        return false;
    ResultCatalogued(ctx, kUnsupportedFormError, {UnsupportedFormText(form)});
    return true;
}

// schema and object of a name as OBJECT_ID takes it.
bool SplitObjectName(const TStandinState& st, const QString& text, QString& schema, QString& name)
{
    const QStringList parts = ObjectNameParts(text);
    if (parts.size() > 3 || parts.last().isEmpty())
        return false;
    name = parts.last();
    const QString owner = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
    const QString db = parts.size() == 3 ? parts[0] : QString();
    if (!owner.isEmpty() && !SameName(owner, QStringLiteral("dbo")))
        return false;
    if (name.startsWith(u'#'))
        schema = QStringLiteral("temp");
    else if (db.isEmpty() || SameName(db, st.CompanyDatabase))
        schema = QStringLiteral("main");
    else if (SameName(db, QStringLiteral("KOVARA")))
        schema = st.CommonSchema;
    else if (SameName(db, QStringLiteral("tempdb")))
        schema = QStringLiteral("temp");
    else
        return false;
    return true;
}

// A one-row query on the connection of a function call.
struct TRow {
    sqlite3_stmt* Stmt = nullptr;
    bool Found = false;
    TRow(sqlite3_context* ctx, const QString& sql, const QStringList& args)
    {
        const QByteArray u = sql.toUtf8();
        if (sqlite3_prepare_v2(sqlite3_context_db_handle(ctx), u.constData(), -1, &Stmt, nullptr) != SQLITE_OK)
            return;
        for (int i = 0; i < args.size(); ++i)
            sqlite3_bind_text16(Stmt, i + 1, args[i].utf16(), static_cast<int>(args[i].size() * 2), SQLITE_TRANSIENT);
        Found = sqlite3_step(Stmt) == SQLITE_ROW;
    }
    ~TRow() { sqlite3_finalize(Stmt); }
    TRow(const TRow&) = delete;
    TRow& operator=(const TRow&) = delete;
};

void FnObjectId(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QString text = TextArg(argv[0]);
    const QStringList parts = ObjectNameParts(text);
    if (RefusedAsServerObject(ctx, parts, true))
        return;
    QString schema, name;
    if (!SplitObjectName(*StateOf(ctx), text, schema, name))
        return sqlite3_result_null(ctx);
    const QString kind = sqlite3_value_type(argv[1]) == SQLITE_NULL ? QString() : TextArg(argv[1]).trimmed().toUpper();
    if (kind == u"TR") {
        const TRow r(ctx, QStringLiteral("SELECT rowid FROM %1.KVX_META WHERE KIND = 'TRIGGER' AND NAME = ?1 COLLATE %2")
                              .arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                     {name});
        return r.Found ? sqlite3_result_int64(ctx, 400000000 + sqlite3_column_int64(r.Stmt, 0)) : sqlite3_result_null(ctx);
    }
    const QString types = kind == u"U" ? QStringLiteral("'table'") : kind == u"V" ? QStringLiteral("'view'")
                                                                                  : QStringLiteral("'table', 'view'");
    const TRow r(ctx, QStringLiteral("SELECT rowid FROM %1.sqlite_master WHERE type IN (%2) AND name = ?1 COLLATE %3 AND %4")
                          .arg(QuoteIdent(schema), types, QLatin1String(NameCollationSql()), QLatin1String(kNotInternalNameSql)),
                 {name});
    if (!r.Found) {
        if (!RefusedAsServerObject(ctx, parts, false))
            sqlite3_result_null(ctx);
        return;
    }
    const qint64 base = schema == u"main" ? 1 : schema == u"temp" ? 3 : 2;
    sqlite3_result_int64(ctx, base * 100000000 + sqlite3_column_int64(r.Stmt, 0));
}

// The identity's type, seed and increment ("type|seed|increment"), or false
// for a table without identity.
bool IdentityOf(sqlite3_context* ctx, sqlite3_value* object, QString& schema, QString& name, QStringList& parts)
{
    if (sqlite3_value_type(object) == SQLITE_NULL || !SplitObjectName(*StateOf(ctx), TextArg(object), schema, name))
        return false;
    const TRow meta(ctx, QStringLiteral("SELECT VALUE FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 AND KIND = 'IDENTITY'")
                             .arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                    {name});
    if (!meta.Found)
        return false;
    parts = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(meta.Stmt, 0))).split(u'|');
    return parts.size() == 3;
}

void FnIdentSeed(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    QString schema, name;
    QStringList parts;
    if (!IdentityOf(ctx, argv[0], schema, name, parts))
        return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, parts[1].toLongLong());
}

void FnIdentIncr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    QString schema, name;
    QStringList parts;
    if (!IdentityOf(ctx, argv[0], schema, name, parts))
        return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, parts[2].toLongLong());
}

void FnIdentCurrent(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    QString schema, name;
    QStringList parts;
    if (!IdentityOf(ctx, argv[0], schema, name, parts))
        return sqlite3_result_null(ctx);
    // The engine's counter, when it counts the identity: the value handed out last.
    const TRow at(ctx, QStringLiteral("SELECT CAST(VALUE AS INTEGER) FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 AND "
                                      "KIND = 'IDENTITY_AT'").arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                  {name});
    if (at.Found)
        return sqlite3_result_int64(ctx, sqlite3_column_int64(at.Stmt, 0));
    if (TTableInfo::IdentityCountedFor(parts[1].toLongLong(), parts[2].toLongLong()))
        return sqlite3_result_int64(ctx, parts[1].toLongLong());   // the seed before the first value
    const TRow seq(ctx, QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name = ?1 COLLATE %2")
                                   .arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                   {name});
    // Before the first row IDENT_CURRENT gives the seed.
    sqlite3_result_double(ctx, seq.Found && sqlite3_column_int64(seq.Stmt, 0) >= parts.value(1).toLongLong()
                                   ? static_cast<double>(sqlite3_column_int64(seq.Stmt, 0))
                                   : parts.value(1).toDouble());
}

void FnColLength(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    QString schema, name;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QStringList parts = ObjectNameParts(TextArg(argv[0]));
    if (RefusedAsServerObject(ctx, parts, true))
        return;
    if (!SplitObjectName(*StateOf(ctx), TextArg(argv[0]), schema, name))
        return sqlite3_result_null(ctx);
    TCatalog catalog(sqlite3_context_db_handle(ctx), StateOf(ctx)->CompanyDatabase, StateOf(ctx)->CommonSchema);
    const TTableInfo* table = catalog.Find(TObjectRef{schema, name, name});
    if (!table && RefusedAsServerObject(ctx, parts, false))
        return;
    const int index = table ? table->IndexOf(TextArg(argv[1])) : -1;
    if (index < 0)
        return sqlite3_result_null(ctx);
    const TSqlType t = table->Columns[static_cast<size_t>(index)].Type;
    int bytes = 0;
    if (t.IsText() || t.IsBinary())
        bytes = t.IsMax() || t.IsLob() ? -1 : t.Length * (t.IsUnicode() ? 2 : 1);
    else
        bytes = t.Kind == TSqlKind::Int ? 4 : t.Kind == TSqlKind::BigInt ? 8 : t.Kind == TSqlKind::SmallInt ? 2
              : t.Kind == TSqlKind::TinyInt || t.Kind == TSqlKind::Bit ? 1 : 8;
    sqlite3_result_int(ctx, bytes);
}

} // namespace

void RegisterSchemaFunctions(sqlite3* db, TStandinState* state)
{
    static const TFunctionDef defs[] = {
        {"KVX_OBJECT_ID", 2, false, &FnObjectId},
        {"KVX_IDENT_CURRENT", 1, false, &FnIdentCurrent},
        {"KVX_IDENT_SEED", 1, false, &FnIdentSeed},
        {"KVX_IDENT_INCR", 1, false, &FnIdentIncr},
        {"KVX_COL_LENGTH", 2, false, &FnColLength},
    };
    RegisterFunctionTable(db, state, defs, static_cast<int>(std::size(defs)));
}

} // namespace kvx::standin
