// Inserts of literal rows (INSERT T (...) VALUES (...), (...) or SELECT ...
// UNION ALL SELECT ...): every value is converted as SQL Server converts it
// (first to the type the rows' column has in common, then to the column's
// type) and bound to one prepared INSERT kept for the next statement of the
// same target. Whatever this road does not take (a view, a table with T-SQL
// triggers, SET ROWCOUNT, a column list that does not fit, IDENTITY_INSERT)
// goes the general road, which gives the errors SQL Server gives.
#include "platform/sqlengine/executor.h"

#include "platform/sqlengine/errors.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The UTF-16 length of text given as UTF-8, as Qt reads it, or -1 when Qt
// would not read the bytes as they are: bytes that are no UTF-8 (replaced)
// or a byte-order mark in front (dropped).
qsizetype Utf16LengthAsIs(const unsigned char* s, qsizetype n)
{
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return -1;
    auto follows = [&](qsizetype i) { return i < n && (s[i] & 0xC0) == 0x80; };
    qsizetype units = 0;
    for (qsizetype i = 0; i < n;) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                units += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            ++units;
        } else if (c >= 0xC2 && c < 0xE0 && follows(i + 1)) {
            i += 2;
            ++units;
        } else if (c >= 0xE0 && c < 0xF0 && follows(i + 1) && follows(i + 2)) {
            const unsigned cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return -1;
            i += 3;
            ++units;
        } else if (c >= 0xF0 && c < 0xF5 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
            const unsigned cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return -1;
            i += 4;
            units += 2;
        } else {
            return -1;
        }
    }
    return units;
}

// How one column of a load takes its texts, with the result an INSERT of
// the text as a string literal gives. A text column takes text that fits as
// its UTF-8 bytes, bound as they are (a fixed-length one padded); any other
// text, and every value of other types, goes through the conversion of the
// literal to the column's type. A column repeats its values (a constant, a
// type, a date): their conversions are kept, while that pays.
class TLoadColumn {
public:
    TLoadColumn(const TSqlType& type, const TConvertContext& ctx, bool emptyIsNull)
        : FType(type), FCtx(ctx), FEmptyIsNull(emptyIsNull), FAsIs(type.IsText())
    {
    }

    // Raises the conversion's error.
    void Bind(sqlite3_stmt* stmt, int index, const TLoadValue& v)
    {
        if (v.IsNull() || (v.Size == 0 && FEmptyIsNull)) {
            sqlite3_bind_null(stmt, index);
            return;
        }
        if (!FAsIs || !BindAsIs(stmt, index, v))
            BindValue(stmt, index, Converted(v));
    }

private:
    static constexpr size_t kKept = 8192;   // conversions kept at most
    static constexpr int kTrial = 16384;    // new values after which the keeping must have paid

    bool BindAsIs(sqlite3_stmt* stmt, int index, const TLoadValue& v)
    {
        const qsizetype units = Utf16LengthAsIs(reinterpret_cast<const unsigned char*>(v.Data), v.Size);
        const bool unlimited = FType.IsMax() || FType.IsLob();
        if (units < 0 || (!unlimited && units > FType.Length) || v.Size > std::numeric_limits<int>::max())
            return false;   // a cut (or its error) and Qt's reading of odd bytes: the conversion decides
        if (FType.IsFixedText() && !unlimited && units < FType.Length) {
            FPadded.assign(v.Data, static_cast<size_t>(v.Size));
            FPadded.append(static_cast<size_t>(FType.Length - units), ' ');
            sqlite3_bind_text(stmt, index, FPadded.data(), static_cast<int>(FPadded.size()), SQLITE_STATIC);
            return true;
        }
        sqlite3_bind_text(stmt, index, v.Data, static_cast<int>(v.Size), SQLITE_STATIC);
        return true;
    }

    TValue Convert(std::string_view bytes) const
    {
        const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        const int n = static_cast<int>(text.size());
        // The type a string literal of this text has.
        const TSqlType literal = TSqlType::Of(TSqlKind::VarChar, n > 8000 ? kMaxLength : n);
        return ConvertValue(TValue::Text(text), literal, FType, TConvertMode::Assign, 0, FCtx);
    }

    const TValue& Converted(const TLoadValue& v)
    {
        const std::string_view bytes(v.Data, static_cast<size_t>(v.Size));
        if (!FKeeping) {
            FLast = Convert(bytes);
            return FLast;
        }
        if (const auto found = FKept.find(bytes); found != FKept.end()) {
            ++FHits;
            return found->second;
        }
        if (++FMisses == kTrial && FHits < kTrial / 4) {
            FKeeping = false;   // mostly new values: keeping them costs more than it saves
            FKept.clear();
        }
        TValue value = Convert(bytes);   // raises before anything is kept
        if (!FKeeping) {
            FLast = std::move(value);
            return FLast;
        }
        if (FKept.size() >= kKept)
            FKept.clear();
        return FKept.emplace(std::string(bytes), std::move(value)).first->second;
    }

    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    const TSqlType FType;
    const TConvertContext& FCtx;
    const bool FEmptyIsNull;
    const bool FAsIs;
    std::string FPadded;
    bool FKeeping = true;
    int FHits = 0, FMisses = 0;
    std::unordered_map<std::string, TValue, THash, std::equal_to<>> FKept;
    TValue FLast;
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
                    const TLoadRowSource& next, const TTextLoadOptions& options)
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
    std::vector<TLoadColumn> loaders;
    loaders.reserve(plan.Types.size());
    for (const TSqlType& type : plan.Types)
        loaders.emplace_back(type, ctx, options.EmptyIsNull);
    sqlite3_stmt* stmt = s.Prepared(plan.Insert);
    const bool generatesIdentity = plan.HasIdentity && !plan.ExplicitIdentity;
    qint64 rows = 0;
    qint64 unused = 0;
    qint64& loaded = options.Loaded ? *options.Loaded : unused;
    loaded = 0;
    std::vector<TLoadValue> values;
    try {
        // The load is one statement: a failure takes back the rows before it too.
        AsOneStatement(s, [&] {
            const TResetOnExit reset(stmt);
            const auto unbind = qScopeGuard([stmt] { sqlite3_clear_bindings(stmt); });   // no value points into the caller's bytes
            while (next(values)) {
                if (static_cast<int>(values.size()) != width)
                    RaiseServerError(4832, "42000", QStringLiteral("Bulk load: An unexpected end of file was encountered in the data file."));
                for (int k = 0; k < width; ++k)
                    loaders[static_cast<size_t>(k)].Bind(stmt, k + 1, values[static_cast<size_t>(k)]);
                const int rc = s.Step(stmt);
                if (rc != SQLITE_DONE)
                    throw s.Error(rc);
                sqlite3_reset(stmt);
                loaded = ++rows;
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
