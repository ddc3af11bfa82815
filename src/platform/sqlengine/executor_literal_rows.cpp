// Inserts of literal rows (INSERT T (...) VALUES (...), (...) or SELECT ...
// UNION ALL SELECT ...): every value is converted as SQL Server converts it
// (first to the type the rows' column has in common, then to the column's
// type) and bound to one prepared INSERT kept for the next statement of the
// same target. Whatever this road does not take (a view, a table with T-SQL
// triggers, SET ROWCOUNT, a column list that does not fit, IDENTITY_INSERT)
// goes the general road, which gives the errors SQL Server gives.
#include "platform/sqlengine/executor.h"

#include "platform/read_ahead.h"
#include "platform/sqlengine/errors.h"

#include <sqlite3.h>

#include <exception>

namespace kvx::standin {

using dbclient_detail::TResult;

namespace {

QString RowsKey(const TLiteralRows& rows)
{
    // The names as written: two spellings may name two columns (kit and KIT).
    return rows.Target.join(u'.') + u'|' + rows.Columns.join(u',') + u'|' + QString::number(rows.Width);
}

// The columns the values go to, or false when the general road must take the statement.
bool TargetColumns(const TTableInfo& info, const QStringList& columns, int width, std::vector<int>& out)
{
    if (columns.isEmpty()) {
        for (int i = 0; i < static_cast<int>(info.Columns.size()); ++i)
            if (!info.Columns[i].Identity)
                out.push_back(i);
        return static_cast<int>(out.size()) == width;
    }
    if (columns.size() != width)
        return false;
    for (const QString& c : columns) {
        const int i = info.IndexOf(c);
        if (i < 0 || std::find(out.begin(), out.end(), i) != out.end())
            return false;
        out.push_back(i);
    }
    return true;
}

TSqlType TypeOfToken(const TTokenList& tokens, const TLiteralRows::TValueToken& v)
{
    if (v.Token < 0)
        return TSqlType();
    return LiteralType(tokens, TLiteral{tokens[v.Token].Kind, v.Token});
}

TValue ValueOfToken(const TTokenList& tokens, const TLiteralRows::TValueToken& v)
{
    if (v.Token < 0)
        return TValue::Null();
    const TLiteral literal{tokens[v.Token].Kind, v.Token};
    const TValue x = LiteralValue(tokens, literal);
    return v.Negative ? NegatedNumber(x, LiteralType(tokens, literal)) : x;
}

// The target, columns and prepared INSERT of rows into a table, or false
// when the general road must take them.
bool FillRowsPlan(const TTableInfo& info, const QStringList& columns, int width, TRowsPlan& plan)
{
    // A counted identity takes its values inside the statement the general road writes.
    if (info.IsView || !info.Triggers.empty() || info.IdentityCounted() || !TargetColumns(info, columns, width, plan.Columns))
        return false;
    plan.Schema = info.Schema;
    plan.Table = info.Name;
    plan.TableKey = info.Schema.toUpper() + u'.' + info.Name.toUpper();
    plan.HasIdentity = info.Identity >= 0;
    QByteArray sql = "INSERT INTO " + info.Quoted().toUtf8() + " (";
    QByteArray marks;
    for (size_t k = 0; k < plan.Columns.size(); ++k) {
        const TColumnInfo& c = info.Columns[plan.Columns[k]];
        if (c.WideIdentity())
            return false;
        plan.Types.push_back(c.Type);
        plan.ExplicitIdentity = plan.ExplicitIdentity || c.Identity;
        sql += (k ? "," : "") + QuoteIdent(c.Name).toUtf8();
        marks += (k ? ",?" : "?") + QByteArray::number(static_cast<int>(k) + 1);
    }
    plan.Insert.Sql = sql + ") VALUES (" + marks + ')';
    return true;
}

// Rows of a load read and converted on a thread of their own, in chunks,
// while the connection's thread inserts the chunks before: reading the file
// and converting its texts costs as much as a third of the insert itself. An
// error of a row (a value that does not convert, a line the file breaks)
// takes its place in the chunks, so that it is raised after the rows before
// it went in, as it is without the second thread.
class TConvertedRows {
public:
    using TChunk = TReadAhead<TValue>::TChunk;   // Width values a row

    TConvertedRows(const std::function<bool(QStringList&)>& next, const std::vector<TSqlType>& types, const TConvertContext& ctx,
                   bool emptyIsNull)
        : FNext(next), FTypes(types), FCtx(ctx), FEmptyIsNull(emptyIsNull), FLastText(types.size()),
          FLastValue(types.size()), FAhead(kChunksAhead, [this](std::vector<TValue>& values) { return Fill(values); })
    {
    }

    TChunk Take() { return FAhead.Take(); }

private:
    static constexpr int kRowsPerChunk = 512;
    static constexpr size_t kChunksAhead = 4;

    bool Fill(std::vector<TValue>& chunk)
    {
        const size_t width = FTypes.size();
        bool more = true;
        try {
            chunk.reserve(width * kRowsPerChunk);
            for (int r = 0; r < kRowsPerChunk && (more = FNext(FValues)); ++r) {
                if (static_cast<size_t>(FValues.size()) != width)
                    RaiseServerError(4832, "42000", QStringLiteral("Bulk load: An unexpected end of file was encountered in the data file."));
                for (size_t k = 0; k < width; ++k)
                    chunk.push_back(Converted(k, FValues[static_cast<qsizetype>(k)]));
            }
        } catch (...) {
            chunk.resize(chunk.size() / width * width);   // the rows before the failing one
            throw;
        }
        return more;
    }

    TValue Converted(size_t k, const QString& text)
    {
        if (text.isEmpty() && (FEmptyIsNull || text.isNull()))
            return TValue::Null();
        // A column repeats its values (a constant, a type, a date), and the
        // same text converts the same way throughout the load.
        if (text == FLastText[k] && !FLastText[k].isNull())
            return FLastValue[k];
        // The type a string literal of this text has.
        const int n = static_cast<int>(text.size());
        const TSqlType literal = TSqlType::Of(TSqlKind::VarChar, n > 8000 ? kMaxLength : n);
        TValue value = ConvertValue(TValue::Text(text), literal, FTypes[k], TConvertMode::Assign, 0, FCtx);
        FLastText[k] = text;
        FLastValue[k] = value;
        return value;
    }

    const std::function<bool(QStringList&)>& FNext;
    const std::vector<TSqlType> FTypes;
    const TConvertContext FCtx;
    const bool FEmptyIsNull;
    // The thread's own: each column's last text and what it converted to.
    QStringList FValues;
    std::vector<QString> FLastText;
    std::vector<TValue> FLastValue;
    TReadAhead<TValue> FAhead;   // last: its thread starts once everything it reads exists
};

} // namespace


std::shared_ptr<TRowsPlan> TBatchRunner::RowsPlanOf(const TStatement& st)
{
    const TLiteralRows& rows = *st.Rows;
    std::shared_ptr<TRowsPlan>& slot = S.RowsPlan(RowsKey(rows));
    if (slot && slot->Epoch == S.SchemaEpoch())
        return slot;
    auto plan = std::make_shared<TRowsPlan>();
    plan->Epoch = S.SchemaEpoch();
    slot = plan;
    TObjectRef ref;
    try {
        ref = S.Catalog().Resolve(rows.Target);
    } catch (const EDBClientError&) {
        return plan;   // the general road gives the error
    }
    const TTableInfo* info = S.Catalog().Find(ref);
    if (!info || !FillRowsPlan(*info, rows.Columns, rows.Width, *plan))
        return plan;
    plan->Usable = true;
    return plan;
}

TStatement* TBatchRunner::GeneralFormOf(const TStatement& st)
{
    TStatementPtr& general = FBatch->GeneralForms[&st];
    if (!general) {
        std::vector<TStatementPtr> list = ParseStatements(*FBatch->Ast.Tokens, st.FirstToken, st.EndToken, false);
        if (list.size() != 1)
            RaiseSyntaxError(QString());
        general = std::move(list.front());
    }
    return general.get();
}

bool TBatchRunner::RunLiteralRows(const TStatement& st, TResult& header)
{
    const std::shared_ptr<TRowsPlan> plan = RowsPlanOf(st);
    const bool identityInsert = plan->HasIdentity && S.State().IdentityInsertTable == plan->TableKey;
    if (!plan->Usable || S.State().RowCount > 0 || identityInsert != plan->ExplicitIdentity)
        return RunStatement(*GeneralFormOf(st), header);
    S.State().Verb = QStringLiteral("INSERT");   // error messages name the statement, not the one before it
    const TLiteralRows& rows = *st.Rows;
    const TTokenList& tokens = *FBatch->Ast.Tokens;
    const int width = rows.Width, count = rows.Rows();
    // The type each column of the rows has in common, as UNION ALL gives it.
    // Each value's own type is kept for the binding below.
    std::vector<TSqlType> common(width);
    std::vector<TSqlType> own(rows.Values.size());
    for (int r = 0; r < count; ++r)
        for (int k = 0; k < width; ++k) {
            const TSqlType t = own[static_cast<size_t>(r * width + k)] = TypeOfToken(tokens, rows.Values[r * width + k]);
            common[k] = r == 0 ? t : t.IsNull() ? common[k] : common[k].IsNull() ? t : UnionType(common[k], t);
        }
    TConvertContext ctx;
    ctx.DateOrder = S.State().DateOrder;
    qint64 changes = 0;
    S.State().Verb = QStringLiteral("INSERT");
    AsInsert(plan->Schema, plan->Table, plan->HasIdentity && !plan->ExplicitIdentity, [&] { AsOneStatement(count > 1, [&] {
        sqlite3_stmt* stmt = S.Prepared(plan->Insert);
        const TResetOnExit reset(stmt);
        for (int r = 0; r < count; ++r) {
            for (int k = 0; k < width; ++k) {
                const TLiteralRows::TValueToken& vt = rows.Values[r * width + k];
                TValue v = ValueOfToken(tokens, vt);
                if (!v.IsNull()) {
                    const TSqlType& type = own[static_cast<size_t>(r * width + k)];
                    if (!StorageUnchanged(type, common[k], TConvertMode::Cast))
                        v = ConvertValue(v, type, common[k], TConvertMode::Cast, 0, ctx);
                    v = ConvertValue(v, common[k], plan->Types[k], TConvertMode::Assign, 0, ctx);
                }
                BindValue(stmt, k + 1, v);
            }
            const int rc = S.Step(stmt);
            if (rc != SQLITE_DONE)
                throw S.Error(rc);
            sqlite3_reset(stmt);
            ++changes;
        }
    }); });
    S.RowsChanged(plan->Schema, plan->Table, changes);
    return Affected(changes, header);
}

qint64 LoadTextRows(IStandinSession& s, const QStringList& target, const QStringList& columns, int width,
                    const std::function<bool(QStringList& values)>& next, const TTextLoadOptions& options)
{
    TStandinState& state = s.State();
    if (width <= 0 || target.isEmpty() || target.size() > 3 || state.RowCount > 0 || (state.Doomed && state.TranCount > 0))
        return -1;
    for (qsizetype i = 0; i < target.size(); ++i)
        if (target[i].isEmpty() && !(target.size() == 3 && i == 1))
            return -1;   // only the schema may go unnamed: "database..table"
    for (const QString& part : target + columns)
        for (const QChar c : part)
            if (!c.isLetterOrNumber() && c != u'_')
                return -1;   // a quoted or odd name: the statements name it
    TObjectRef ref;
    try {
        ref = s.Catalog().Resolve(target);
    } catch (const EDBClientError&) {
        return -1;   // the statements give the error
    }
    const TTableInfo* info = s.Catalog().Find(ref);
    TRowsPlan plan;
    if (!info || !FillRowsPlan(*info, columns, width, plan))
        return -1;
    const bool identityInsert = plan.HasIdentity && state.IdentityInsertTable == plan.TableKey;
    if (identityInsert != plan.ExplicitIdentity)
        return -1;
    s.EnsureWriteTransaction();
    state.Verb = QStringLiteral("INSERT");
    state.LastIdentity = 0;
    if (plan.HasIdentity && !plan.ExplicitIdentity)
        s.AdoptLeftIdentities(plan.Schema);
    TConvertContext ctx;
    ctx.DateOrder = state.DateOrder;
    sqlite3_stmt* stmt = s.Prepared(plan.Insert);
    const bool generatesIdentity = plan.HasIdentity && !plan.ExplicitIdentity;
    qint64 rows = 0;
    qint64 unused = 0;
    qint64& loaded = options.Loaded ? *options.Loaded : unused;
    loaded = 0;
    try {
        // The load is one statement: a failure takes back the rows before it too.
        AsOneStatement(s, [&] {
            const TResetOnExit reset(stmt);
            TConvertedRows converted(next, plan.Types, ctx, options.EmptyIsNull);
            for (bool last = false; !last;) {
                TConvertedRows::TChunk chunk = converted.Take();
                last = chunk.Last;
                for (size_t at = 0; at < chunk.Items.size(); at += static_cast<size_t>(width)) {
                    for (int k = 0; k < width; ++k)
                        BindValue(stmt, k + 1, chunk.Items[at + static_cast<size_t>(k)]);
                    const int rc = s.Step(stmt);
                    if (rc != SQLITE_DONE)
                        throw s.Error(rc);
                    sqlite3_reset(stmt);
                    loaded = ++rows;
                }
                if (chunk.Error)
                    std::rethrow_exception(chunk.Error);
            }
        });
    } catch (const EDBClientError& e) {
        const int native = e.Errors().isEmpty() ? 0 : e.Errors().first().NativeError;
        if (generatesIdentity && (native == 2627 || native == 2601 || native == 547 || native == 515))
            s.IdentityUsedByFailure(plan.Schema, plan.Table);
        throw;
    }
    state.LastRowCount = rows;
    s.RowsChanged(plan.Schema, plan.Table, rows);
    return rows;
}

} // namespace kvx::standin
