// Inserts of literal rows (INSERT T (...) VALUES (...), (...) or SELECT ...
// UNION ALL SELECT ...): every value is converted as SQL Server converts it
// (first to the type the rows' column has in common, then to the column's
// type) and bound to one prepared INSERT kept for the next statement of the
// same target. Whatever this road does not take (a view, a table with T-SQL
// triggers, SET ROWCOUNT, a column list that does not fit, IDENTITY_INSERT)
// goes the general road, which gives the errors SQL Server gives.
#include "platform/sqlengine/execute/executor.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/execute/load_rows.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <optional>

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

// The values of rows of width columns: "(?,?),(?,?) ...", SQLite numbering
// the marks in the order they stand, row after row.
QByteArray RowMarks(size_t width, int rows)
{
    QByteArray marks;
    marks.reserve(static_cast<qsizetype>(rows * (2 * width + 2)));
    for (int r = 0; r < rows; ++r) {
        marks += r ? ",(" : "(";
        for (size_t k = 0; k < width; ++k)
            marks += k ? ",?" : "?";
        marks += ')';
    }
    return marks;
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
    plan.Head = "INSERT INTO " + info.Quoted().toUtf8() + " (";
    for (size_t k = 0; k < plan.Columns.size(); ++k) {
        const TColumnInfo& c = info.Columns[plan.Columns[k]];
        if (c.WideIdentity())
            return false;
        plan.Types.push_back(c.Type);
        plan.ExplicitIdentity = plan.ExplicitIdentity || c.Identity;
        plan.Head += (k ? "," : "") + QuoteIdent(c.Name).toUtf8();
    }
    plan.Head += ") VALUES ";
    plan.Insert.Sql = plan.Head + RowMarks(plan.Columns.size(), 1);
    return true;
}

// The rows of a load going into the table, many to one execution of a
// multi-row INSERT: SQLite keeps the statement's cursors between the rows of
// one execution, so a row that goes in behind the one before costs no
// search from the top of each index, and the per-execution work is shared.
// A constraint a row breaks undoes only its execution: those rows then go in
// one by one up to the failing one, whose error is raised.
class TLoadInserter {
public:
    TLoadInserter(IStandinSession& s, const TRowsPlan& plan, std::vector<int> parameter, qint64& loaded)
        : FS(s), FPlan(plan), FParameter(std::move(parameter)), FLoaded(loaded)
    {
        const int width = static_cast<int>(FParameter.size());
        const int limit = sqlite3_limit(s.Db(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        FPerExecution = std::max(1, std::min(kRowsPerExecution, limit / std::max(width, 1)));
        if (FPerExecution > 1)
            FMany.Sql = plan.Head + RowMarks(FParameter.size(), FPerExecution);
    }
    ~TLoadInserter()
    {
        // No value may point into the load's buffers once it is over.
        for (sqlite3_stmt* stmt : {FPlan.Insert.Stmt, FMany.Stmt})
            if (stmt) {
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
            }
    }

    // Number is the row's place in the source. Raises the error of a row
    // that did not go in.
    void Add(std::int64_t number, std::string_view row)
    {
        FNumbers.push_back(number);
        FRows.push_back(static_cast<std::uint32_t>(FBytes.size()));
        FBytes.append(row);
        if (static_cast<int>(FNumbers.size()) == FPerExecution)
            Flush();
    }
    // The rows still held go in.
    void Finish()
    {
        if (FNumbers.empty())
            return;
        if (static_cast<int>(FNumbers.size()) == FPerExecution)
            Flush();
        else
            InsertOneByOne(FNumbers.size());
    }
    qint64 Rows() const { return FCount; }

private:
    static constexpr int kRowsPerExecution = 64;

    std::string_view Row(size_t i) const
    {
        const size_t end = i + 1 < FRows.size() ? FRows[i + 1] : FBytes.size();
        return std::string_view(FBytes).substr(FRows[i], end - FRows[i]);
    }
    void Clear()
    {
        FNumbers.clear();
        FRows.clear();
        FBytes.clear();
    }

    void Flush()
    {
        sqlite3_stmt* stmt = FS.Prepared(FMany);
        const int width = static_cast<int>(FParameter.size());
        std::vector<int> parameter(FParameter.size());
        for (size_t i = 0; i < FNumbers.size(); ++i) {
            for (size_t k = 0; k < parameter.size(); ++k)
                parameter[k] = FParameter[k] + static_cast<int>(i) * width;
            BindLoadRow(stmt, Row(i), parameter);
        }
        const int rc = FS.Step(stmt);
        if (rc != SQLITE_DONE) {
            sqlite3_reset(stmt);
            if ((rc & 0xFF) != SQLITE_CONSTRAINT) {
                FLoaded = FNumbers.front();
                throw FS.Error(rc);
            }
            InsertOneByOne(FNumbers.size());   // raises the failing row's error
        }
        sqlite3_reset(stmt);
        FCount += static_cast<qint64>(FNumbers.size());
        FLoaded = FCount;
        Clear();
    }

    void InsertOneByOne(size_t count)
    {
        sqlite3_stmt* stmt = FS.Prepared(FPlan.Insert);
        for (size_t i = 0; i < count; ++i) {
            BindLoadRow(stmt, Row(i), FParameter);
            const int rc = FS.Step(stmt);
            if (rc != SQLITE_DONE) {
                FLoaded = FNumbers[i];   // the rows before the failing one, in the source's order
                throw FS.Error(rc);
            }
            sqlite3_reset(stmt);
            FLoaded = ++FCount;
        }
        Clear();
    }

    IStandinSession& FS;
    const TRowsPlan& FPlan;
    const std::vector<int> FParameter;   // of the single-row INSERT
    qint64& FLoaded;
    int FPerExecution = 1;
    TSqlPart FMany;
    std::vector<std::int64_t> FNumbers;   // the rows held
    std::vector<std::uint32_t> FRows;
    std::string FBytes;
    qint64 FCount = 0;
};

// The order a load may store its rows in: the key of the table's primary
// key, else of its first unique index, else of its first index, when every
// column of it is a text the load gives and ordered by a collation known
// here; none otherwise (and none for a table with an identity, whose values
// follow the rows' order). Order holds, for each position of a stored row,
// the load's column there: the key's columns first.
std::vector<TLoadKeyColumn> KeyOrder(sqlite3* db, const TRowsPlan& plan, const TTableInfo& info, std::vector<int>& order)
{
    const int width = static_cast<int>(plan.Columns.size());
    order.clear();
    for (int k = 0; k < width; ++k)
        order.push_back(k);
    if (plan.HasIdentity)
        return {};
    auto rows = [db](const QString& sql) {
        std::vector<QVariantList> out;
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &q, nullptr) == SQLITE_OK)
            while (sqlite3_step(q) == SQLITE_ROW) {
                QVariantList row;
                for (int c = 0; c < sqlite3_column_count(q); ++c)
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, c)));
                out.push_back(row);
            }
        sqlite3_finalize(q);
        return out;
    };
    const QString schema = QuoteIdent(info.Schema);
    QString chosen;
    int rank = 3;   // primary key 0, unique 1, other 2
    for (const QVariantList& index : rows(QStringLiteral("PRAGMA %1.index_list(%2)").arg(schema, QuoteIdent(info.Name)))) {
        if (index.value(4).toString() == u"1")
            continue;   // a partial index holds some rows only
        const int r = index.value(3).toString() == u"pk" ? 0 : index.value(2).toString() == u"1" ? 1 : 2;
        if (r <= rank) {   // the list names the newest first: of equals, the oldest
            rank = r;
            chosen = index.value(1).toString();
        }
    }
    if (chosen.isEmpty())
        return {};
    std::vector<TLoadKeyColumn> keys;
    std::vector<int> first;
    for (const QVariantList& column : rows(QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(schema, QuoteIdent(chosen)))) {
        if (column.value(5).toString() != u"1")
            continue;   // the row id after the key
        const int cid = column.value(1).toInt();
        const auto at = std::find(plan.Columns.begin(), plan.Columns.end(), cid);
        if (cid < 0 || at == plan.Columns.end() || !info.Columns[static_cast<size_t>(cid)].Type.IsText())
            return {};
        TLoadKeyColumn key;
        const QByteArray collation = column.value(4).toString().toUtf8();
        key.Binary = collation.compare("BINARY", Qt::CaseInsensitive) == 0;
        if (!key.Binary && !LookUpCollation(QString::fromUtf8(collation)).Known)
            return {};
        key.Collation = CollationOfSqliteName(collation.constData());
        key.Descending = column.value(3).toString() == u"1";
        keys.push_back(key);
        first.push_back(static_cast<int>(at - plan.Columns.begin()));
    }
    order = first;
    for (int k = 0; k < width; ++k)
        if (std::find(first.begin(), first.end(), k) == first.end())
            order.push_back(k);
    return keys;
}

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
    if (options.Repeated)
        *options.Repeated = -1;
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
    // A row is stored as its values' bound forms, the key's columns first.
    std::vector<int> order;
    std::optional<TLoadRowSorter> sorter;
    std::size_t distinctKeys = 0;   // leading key values that tell rows apart
    if (std::vector<TLoadKeyColumn> keys = KeyOrder(s.Db(), plan, *info, order); options.StoreInKeyOrder && !keys.empty()) {
        const auto n = static_cast<std::size_t>(options.DistinctBy.size());
        bool leading = n > 0 && n <= keys.size();
        for (std::size_t i = 0; leading && i < n; ++i) {
            const QString& name = info->Columns[static_cast<size_t>(plan.Columns[static_cast<size_t>(order[i])])].Name;
            leading = options.DistinctBy.contains(name, Qt::CaseInsensitive);
        }
        if (leading)
            distinctKeys = n;
        sorter.emplace(std::move(keys));
    }
    if (options.Repeated && distinctKeys > 0)
        *options.Repeated = 0;
    std::vector<int> parameter;
    for (const int k : order)
        parameter.push_back(k + 1);
    const bool generatesIdentity = plan.HasIdentity && !plan.ExplicitIdentity;
    qint64 unused = 0;
    qint64& loaded = options.Loaded ? *options.Loaded : unused;
    loaded = 0;
    std::vector<TLoadValue> values;
    std::string row;
    qint64 rows = 0;
    try {
        // The load is one statement: a failure takes back the rows before it too.
        AsOneStatement(s, [&] {
            TLoadInserter inserter(s, plan, parameter, loaded);
            std::string previous;   // the row stored last (never empty: a value has its kind)
            const auto insert = [&](std::int64_t number, std::string_view r) {
                if (distinctKeys > 0) {
                    // In key order a repeated row follows the one it repeats.
                    if (!previous.empty() && sorter->Compare(previous, r, distinctKeys) == 0) {
                        if (options.Repeated)
                            ++*options.Repeated;
                        return;
                    }
                    previous.assign(r);
                }
                inserter.Add(number, r);
            };
            for (std::int64_t number = 0;; ++number) {
                loaded = number;   // what fails now fails at this row
                if (!next(values))
                    break;
                if (static_cast<int>(values.size()) != width)
                    RaiseCatalogued(4832);
                row.clear();
                for (const int k : order)
                    loaders[static_cast<size_t>(k)].Append(row, values[static_cast<size_t>(k)]);
                if (sorter)
                    sorter->Add(number, row);
                else
                    insert(number, row);
            }
            if (sorter)
                sorter->Take(insert);
            inserter.Finish();
            rows = inserter.Rows();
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
