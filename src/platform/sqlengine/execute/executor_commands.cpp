// The executor's statements that change the session or the schema without a
// compiled SQLite statement: SET options, transactions, DROP, TRUNCATE, USE,
// DBCC, PRINT, RAISERROR and THROW.
#include "platform/sqlengine/execute/executor.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/compile/statement_forms.h"
#include "platform/sqlengine/execute/procedures.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace kvx::standin {

namespace {

// Whether another table's foreign key references the table (SQLite's list
// of each table's keys; a key of the table to itself does not count).
bool ReferencedByAnotherTable(sqlite3* db, const QString& schema, const QString& table)
{
    const QByteArray sql = QStringLiteral("SELECT 1 FROM %1.sqlite_master AS m, pragma_foreign_key_list(m.name, %2) AS f "
                                          "WHERE m.type = 'table' AND f.\"table\" = ?1 COLLATE NOCASE AND m.name <> ?1 COLLATE NOCASE")
                               .arg(QuoteIdent(schema), QuoteText(schema))
                               .toUtf8();
    sqlite3_stmt* q = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &q, nullptr) == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(q, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(q) == SQLITE_ROW;
    }
    sqlite3_finalize(q);
    return found;
}

// Reads an option's value as a whole number: a real loses its fraction (2.9 gives 2), and a text
// that is not a number gives 0.
qint64 IntegerOf(const TValue& v)
{
    if (v.K == TValue::Kind::Int)
        return v.I;
    if (v.K == TValue::Kind::Real)
        return static_cast<qint64>(v.R);
    return v.S.trimmed().toLongLong();
}


} // namespace

// Runs the statements that give no rows, by their kind. Those changing the session do so through
// its state, which outlives this batch.
void TBatchRunner::RunOther(const TStatement& st, const TPlan& plan)
{
    TStandinState& state = S.State();
    switch (st.Kind) {
    case TStmtKind::SetOption: RunSetOption(st, plan); break;
    case TStmtKind::BeginTran: case TStmtKind::CommitTran: case TStmtKind::RollbackTran: case TStmtKind::SaveTran:
        RunTransaction(st);
        break;
    case TStmtKind::Drop: RunDrop(st); break;
    case TStmtKind::Truncate: RunTruncate(st); break;
    case TStmtKind::Dbcc: RunDbcc(st, plan); break;
    case TStmtKind::Raiserror: case TStmtKind::Throw: RunRaiserror(st, plan); break;
    case TStmtKind::Print: {
        const std::vector<TValue> v = EvaluateRow(st, plan);
        // PRINT evaluates its expression even if messages are not wanted, so an error in it is
        // still raised.
        state.LastRowCount = 0;
        if (FEveryResult) {
            // PRINT shows its value as an nvarchar of at most 4000 characters; NULL as an empty line.
            const TSqlType text = TSqlType::Of(TSqlKind::NVarChar, 4000);
            const bool none = v.empty() || v[0].IsNull() || plan.Columns.empty();
            AddMessage(st, none ? QString() : ConvertValue(v[0], plan.Columns[0].Type, text, TConvertMode::Cast, 0, {}).S, 0, 0, 1);
        }
        break;
    }
    case TStmtKind::Use:
        // USE changes no database here: the statement is checked against the company database's
        // name, and only the row count is reset.
        CheckStatementForm(st, state.CompanyDatabase);
        state.LastRowCount = 0;
        break;
    default: break;
    }
}

// Stores the option in the session's state, where later statements read it. A value written as an
// expression is evaluated first; a bare word such as ON is taken from o.Value.
void TBatchRunner::RunSetOption(const TStatement& st, const TPlan& plan)
{
    const TSetOption& o = *st.SetOption;
    TStandinState& state = S.State();
    TValue value;
    if (o.ValueExpr) {
        const std::vector<TValue> row = EvaluateRow(st, plan);
        value = row.empty() ? TValue::Null() : row[0];
    }
    state.LastRowCount = 0;
    const QString& name = o.Option;
    if (name == u"ROWCOUNT") {
        if (!o.ValueExpr)
            RaiseSyntaxError(o.Value);
        // A negative count becomes 0, which SessionValueOf reads as no limit.
        state.RowCount = static_cast<int>(std::max<qint64>(0, IntegerOf(value)));
    } else if (name == u"NOCOUNT") {
        state.NoCount = o.Value == u"ON";
    } else if (name == u"XACT_ABORT") {
        state.XactAbort = o.Value == u"ON";
    } else if (name == u"DATEFORMAT") {
        // The order may be a bare word (dmy) or come from a variable. It is upper-cased before the
        // check, so the stored form is the same for every spelling.
        const QString order = (o.ValueExpr ? value.S : o.Value).trimmed().toUpper();
        if (!IsDateOrder(order))
            RaiseCatalogued(2741, {order});
        state.DateOrder = order;
    } else if (name == u"DATEFIRST") {
        const qint64 first = IntegerOf(value);
        // Checked as 64 bits before it is narrowed, so a huge number cannot wrap round into the
        // range 1 to 7.
        if (first < 1 || first > 7)
            RaiseCatalogued(2742, {first});
        state.DateFirst = static_cast<int>(first);
    } else if (name == u"LOCK_TIMEOUT") {
        const qint64 ms = IntegerOf(value);
        // Past an int of milliseconds the wait is as long as one holds, not wrapped round.
        state.LockTimeoutMs = ms < 0 ? -1 : static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max()));
        if (ms >= 0)
            sqlite3_busy_timeout(S.Db(), state.LockTimeoutMs);   // from the next statement on, not the next batch
    } else if (name == u"LANGUAGE") {
        CheckOptionValue(o, o.ValueExpr ? value.S : o.Value);
    } else if (name == u"IDENTITY_INSERT") {
        SetIdentityInsert(o.Table, o.Value == u"ON");
    } else if (name == u"TRANSACTION ISOLATION LEVEL") {
        // SQLite reads what is committed, like READ COMMITTED and up; every level gives those answers here.
    } else {
        CheckOptionValue(o, o.Value);
    }
}

// Keeps the one table per session whose identity may be written. Turning it on for a second table
// raises 8107, while repeating it for the same table is accepted.
void TBatchRunner::SetIdentityInsert(const TNameParts& table, bool on)
{
    TStandinState& state = S.State();
    const TTableInfo* info = S.Catalog().Find(table);
    const QString written = table.join(u'.');
    if (!info || info->IsView)
        RaiseCatalogued(1088, {written});
    // Identity is the position of the identity column, and a negative one means that the table has
    // none.
    if (info->Identity < 0)
        RaiseCatalogued(8106, {written});
    // Upper-cased, so that two spellings of one table give the same key. The dot joins schema and
    // table, and is used to split them again below.
    const QString key = info->Schema.toUpper() + u'.' + info->Name.toUpper();
    // The split is at the first dot, so a table name that itself holds a dot stays whole. The
    // catalog is asked for the name's original letters, and the upper-case key serves if the table
    // is no longer found.
    if (on && !state.IdentityInsertTable.isEmpty() && state.IdentityInsertTable != key) {
        // The table named as the server names it: database.dbo.table, with the letters it was made with.
        const QString schema = state.IdentityInsertTable.section(u'.', 0, 0), name = state.IdentityInsertTable.section(u'.', 1);
        const TTableInfo* other = S.Catalog().Find(TObjectRef{schema == u"MAIN" ? QStringLiteral("main") : schema == u"TEMP"
                                                                                                            ? QStringLiteral("temp")
                                                                                                            : schema,
                                                              name, name});
        const QString database = schema == u"MAIN" ? state.CompanyDatabase : schema == u"TEMP" ? QStringLiteral("tempdb") : schema;
        RaiseCatalogued(8107, {database, other ? other->Name : name, written});
    }
    // OFF for a table other than the stored one changes nothing, so it cannot switch off another
    // table's setting.
    if (on)
        state.IdentityInsertTable = key;
    else if (state.IdentityInsertTable == key)
        state.IdentityInsertTable.clear();
}

void TBatchRunner::RunTransaction(const TStatement& st)
{
    TStandinState& state = S.State();
    switch (st.Kind) {
    case TStmtKind::BeginTran: S.TranBegin(st.Name); break;
    case TStmtKind::CommitTran: S.TranCommit(); break;
    case TStmtKind::SaveTran: S.TranSave(st.Name); break;
    default:
        S.TranRollback(st.Name);
        // A rollback that ends the transaction inside a trigger also ends the batch with error
        // 3609. One that goes back to a savepoint leaves the count above 0 and passes.
        if (!FTriggerTable.isEmpty() && state.TranCount == 0)
            RaiseCatalogued(3609);
        break;
    }
    state.LastRowCount = 0;
}

// Drops the names one after the other, each as a statement of its own, so an error at the third
// name comes after the first two were dropped.
void TBatchRunner::RunDrop(const TStatement& st)
{
    const TDrop& d = *st.Drop;
    TCatalog& catalog = S.Catalog();
    for (size_t i = 0; i < d.Names.size(); ++i) {
        const TNameParts& name = d.Names[i];
        if (d.What == TDrop::Object::Index) {
            DropIndex(name, i < d.OnTables.size() ? d.OnTables[i] : TNameParts(), d.IfExists);
            continue;
        }
        if (d.What == TDrop::Object::Trigger) {
            DropTrigger(name, d.IfExists);
            continue;
        }
        const TObjectRef ref = catalog.Resolve(name);
        const TTableInfo* info = catalog.Find(ref);
        const bool view = d.What == TDrop::Object::View;
        // IF EXISTS excuses only a name that is not found. An object of the other kind is still an
        // error: DROP TABLE on a view gives 3705, DROP VIEW on a table gives 3701.
        if (!info || info->IsView != view) {
            if (d.IfExists && !info)
                continue;
            if (info && !view)
                RaiseCatalogued(3705, {ref.Name});
            RaiseCatalogued(3701, {view ? QStringLiteral("view") : QStringLiteral("table"), name.join(u'.')});
        }
        // Copies, because both names are still needed after DropMeta has removed the object's
        // entry from the catalog.
        const QString schema = info->Schema, table = info->Name;
        // A table another's key references stays (drop the referencing table first, as the server says).
        if (!view && ReferencedByAnotherTable(S.Db(), schema, table))
            RaiseCatalogued(3726, {name.join(u'.')});
        // The object and its catalog rows go together as one statement, so a failure cannot leave
        // a description without its table.
        AsOneStatement(true, [&] {
            S.ExecNative((view ? QStringLiteral("DROP VIEW ") : QStringLiteral("DROP TABLE ")) + QuoteIdent(schema) + u'.' +
                         QuoteIdent(table));
            catalog.DropMeta(schema, table);
        });
        // The remembered identity must go too, or a new table of the same name could carry on from
        // the old one's numbers.
        S.ForgetIdentity(schema, table);
        S.SchemaChanged();
    }
    S.State().LastRowCount = 0;
}

void TBatchRunner::DropIndex(const TNameParts& name, const TNameParts& onTable, bool ifExists)
{
    // DROP INDEX ix ON t, or DROP INDEX t.ix
    TNameParts table = onTable;
    QString index = name.last();
    if (table.isEmpty()) {
        if (name.size() < 2)
            RaiseCatalogued(159);
        // Without ON, the last part is the index and all parts before it are the table: dbo.T.IX
        // gives the table dbo.T and the index IX.
        table = name.mid(0, name.size() - 1);
    }
    const TTableInfo* info = S.Catalog().Find(table);
    // SQLite's index names are unique within a schema, not within a table, so the table's name is
    // put in front: index IX of table T is stored as "T.IX". Two tables can then each have an IX.
    const QString sqliteIndex = info ? info->Name + u'.' + index : QString();
    if (!info || S.Catalog().TableOfIndex(info->Schema, sqliteIndex).isEmpty()) {
        if (ifExists)
            return;
        RaiseCatalogued(3701, {QStringLiteral("index"), table.join(u'.') + u'.' + index});
    }
    S.ExecNative(QStringLiteral("DROP INDEX ") + QuoteIdent(info->Schema) + u'.' + QuoteIdent(sqliteIndex));
    // The catalog keeps the index under its short name, without the table in front, unlike the
    // DROP INDEX above.
    S.Catalog().DropMeta(info->Schema, info->Name, QStringLiteral("KEY"), index);
    S.SchemaChanged();
}

// A trigger exists only as a row of KVX_META, so dropping it means removing that row. The main
// schema is searched before the common one, and the first match ends the search.
void TBatchRunner::DropTrigger(const TNameParts& name, bool ifExists)
{
    // A trigger's row names its table: find it by the trigger's name.
    for (const QString& schema : {QStringLiteral("main"), S.State().CommonSchema}) {
        sqlite3_stmt* q = nullptr;
        const QByteArray sql = QStringLiteral("SELECT OBJECT FROM %1.KVX_META WHERE KIND = 'TRIGGER' AND NAME = ?1 COLLATE %2")
                                   .arg(QuoteIdent(schema), QLatin1String(NameCollationSql()))
                                   .toUtf8();
        // The prepare fails if the schema is not attached or has no KVX_META. Such a schema holds
        // no triggers, so the search goes on.
        if (sqlite3_prepare_v2(S.Db(), sql.constData(), -1, &q, nullptr) != SQLITE_OK) {
            sqlite3_finalize(q);
            continue;
        }
        const QString trigger = name.last();
        // The length is given in bytes, and each UTF-16 unit takes two. SQLITE_TRANSIENT makes
        // SQLite keep its own copy.
        sqlite3_bind_text16(q, 1, trigger.utf16(), static_cast<int>(trigger.size() * 2), SQLITE_TRANSIENT);
        QString table;
        if (sqlite3_step(q) == SQLITE_ROW)
            table = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
        // Finalized only after the table's name was copied into a QString, as the column's text
        // belongs to the statement.
        sqlite3_finalize(q);
        if (table.isEmpty())
            continue;
        S.Catalog().DropMeta(schema, table, QStringLiteral("TRIGGER"), trigger);
        S.SchemaChanged();
        return;
    }
    if (!ifExists)
        RaiseCatalogued(3701, {QStringLiteral("trigger"), name.join(u'.')});
}

// Empties a table with a plain DELETE. As on the server, a table that another table's key
// references is refused, even if no row refers to it.
void TBatchRunner::RunTruncate(const TStatement& st)
{
    const TTableInfo* info = S.Catalog().Find(st.Target);
    if (!info || info->IsView)
        RaiseCatalogued(4701, {st.Target.join(u'.')});
    const QString schema = info->Schema, table = info->Name;
    if (ReferencedByAnotherTable(S.Db(), schema, table))
        RaiseCatalogued(4712, {st.Target.join(u'.')});
    const qint64 seed = info->IdentitySeed;
    const bool identity = info->Identity >= 0;
    // Rows go without firing triggers; the identity starts at its seed again.
    AsOneStatement(true, [&] {
        S.ExecNative(QStringLiteral("DELETE FROM ") + QuoteIdent(schema) + u'.' + QuoteIdent(table));
        // The identity's last number is kept in one of two places. A counted one has a row in
        // KVX_META, and removing it makes the count start afresh. Otherwise SQLite's own sequence
        // holds the last number given, so a seed of 100 is stored as 99 and the next row gets 100.
        if (info->IdentityCounted())
            S.ExecNative(QStringLiteral("DELETE FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 AND KIND = 'IDENTITY_AT'")
                             .arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                         {table});
        else if (identity)
            S.ExecNative(QStringLiteral("UPDATE %1.sqlite_sequence SET seq = ?1 WHERE name = ?2").arg(QuoteIdent(schema)),
                         {seed - 1, table});
    });
    // The session may still remember the number it reached, and would otherwise go on from there
    // despite the reset above.
    S.ForgetIdentity(schema, table);
    S.State().LastRowCount = 0;
}

// Runs the table checks as a REINDEX of the named table, and accepts the harmless commands without
// doing anything. Whatever is wrong with the table's name ends in the same error 2501.
void TBatchRunner::RunDbcc(const TStatement& st, const TPlan& plan)
{
    const QString command = st.Target.value(0);
    const std::vector<TValue> args = EvaluateRow(st, plan);
    CheckStatementForm(st, S.State().CompanyDatabase);
    if (HarmlessDbcc().contains(command))
        return;
    const QString table = args.empty() ? QString() : args[0].S;
    const auto missing = [&] {
        RaiseCatalogued(2501, {table});
    };
    // Names and dots only, with nothing between them ("KOVARA..T", "[dbo].[T]").
    TNameParts parts;
    try {
        const QString text = table.trimmed();
        const TTokenList tokens(text, false);
        int at = 0;
        // Says whether a name may come next. It starts true, so ".T" gives an empty first part.
        // For "A..T" the second dot finds it still true and adds an empty part: A, empty, T.
        bool dot = true;
        for (int i = 0; i < tokens.Count(); ++i) {
            const TToken& t = tokens[i];
            const bool isDot = t.Kind == TTok::Op && t.Op == opDot;
            // A token must start where the last one ended, which rules out blanks and comments
            // between the parts. Two names without a dot between them are refused as well.
            if (t.Pos != at || (!isDot && t.Kind != TTok::Ident && t.Kind != TTok::Quoted) || (!isDot && !dot))
                missing();
            if (isDot && dot)
                parts << QString();
            else if (!isDot)
                parts << tokens.NameOf(t);
            dot = isDot;
            at = t.End();
        }
        // Refuses text left over after the last token and a name ending in a dot. An empty text
        // fails here too, since dot is still true.
        if (at != text.size() || dot)
            missing();
    } catch (const EDBClientError&) {
        // Errors of the tokenizer are turned into 2501. The error thrown by missing() inside the
        // loop is caught here as well, and simply raised again.
        missing();
    }
    if (parts.isEmpty())
        missing();
    const TTableInfo* info = nullptr;
    try {
        info = S.Catalog().Find(parts);
    } catch (const EDBClientError&) {
        // The lookup may reject the name itself, for example for having too many parts, and this
        // too is reported as a missing table.
        missing();
    }
    if (!info || info->IsView)
        missing();
    S.ExecNative(QStringLiteral("REINDEX ") + QuoteIdent(info->Schema) + u'.' + QuoteIdent(info->Name));
}

} // namespace kvx::standin
