// The executor's values: slots bound to prepared statements, rows read, and
// the dispatch of a compiled statement by its kind.
#include "platform/sqlengine/execute/executor.h"

#include "platform/sqlengine/storage/sqlite_columns.h"
#include "platform/sqlengine/common/errors.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>

#include <sqlite3.h>

namespace kvx::standin {

using dbclient_detail::TResult;

namespace {

// A name as its upper-case folding gives it: a name of ASCII letters is
// looked at without Unicode's tables.
bool FoldsToItself(const QString& name)
{
    // Digits and underscores pass both tests, so "ORDER_1" folds to itself, while "Id" stops at
    // its "d". An empty name also gives true.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // The first character past ASCII hands the whole name to Qt, which compares it with its
        // own upper-casing, so the rest of the loop is not needed.
        if (u >= 0x80)
            return name.isUpper();
        if (u >= u'a' && u <= u'z')
            return false;
    }
    return true;
}

// The common client values typed and converted in one step, exactly as the
// general reading below gives them: a text of a text parameter, a double of
// a float parameter, an int of an integer parameter, a date-time of a
// date-time parameter. False for every other value, which takes that road.
bool BindCommonValue(TBoundParams& b, const QString& key, const TDBParameter& p)
{
    const QVariant& v = p.Value;
    // A null has no value to take a type from. It is left to the caller, which types it by the
    // parameter's field type.
    if (!v.isValid() || v.isNull())
        return false;
    // The stored type is matched exactly before constData() is cast, which is what makes each cast
    // below valid. A new case must cast to the very type it tests for.
    switch (v.typeId()) {
    case QMetaType::QString:
        switch (p.DataType) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
        case ftFmtMemo: case ftGuid: {
            const QString& text = *static_cast<const QString*>(v.constData());
            // Only two widths come out: a text of 12 characters and one of 4000 are both
            // nvarchar(4000), one of 4001 is nvarchar(max). The type therefore does not change
            // with each length.
            b.Set(key, TSqlType::Of(TSqlKind::NVarChar, text.size() > 4000 ? kMaxLength : 4000), TValue::Text(text));
            return true;
        }
        default: return false;
        }
    case QMetaType::Double:
        if (p.DataType != ftFloat)
            return false;
        b.Set(key, TSqlType::Of(TSqlKind::Float), TValue::Real(*static_cast<const double*>(v.constData())));
        return true;
    case QMetaType::Int:
        switch (p.DataType) {
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftShortint: case ftByte:
        case ftLongWord:
            // The value's own type decides, not the field's: an int given to an ftLargeint
            // parameter is typed Int, though a NULL in the same parameter is typed BigInt further
            // down.
            b.Set(key, TSqlType::Of(TSqlKind::Int), TValue::Int(*static_cast<const int*>(v.constData())));
            return true;
        default: return false;
        }
    case QMetaType::QDateTime:
        // ftDate and ftTime holding a QDateTime are turned away here, so that the general reading
        // decides which part of the value counts.
        if (p.DataType != ftDateTime && p.DataType != ftTimeStamp)
            return false;
        b.Set(key, TSqlType::Of(TSqlKind::DateTime),
              TValue::Text(CanonicalRoundedDateTime(*static_cast<const QDateTime*>(v.constData()))));
        return true;
    default: return false;
    }
}

} // namespace

// Builds the batch's parameter list in the client's order, one typed value for each parameter that
// has a key. That order matters later: ParamValue first looks at the slot's own position before it
// searches by name.
TBoundParams BindClientParameters(const TDBParameters* params, bool named, const QStringList& positionalNames)
{
    TBoundParams b;
    if (!params)
        return b;
    b.Values.reserve(static_cast<size_t>(params->Count()));
    b.ValueTypes.reserve(static_cast<size_t>(params->Count()));
    for (int i = 0; i < params->Count(); ++i) {
        const TDBParameter& p = (*params)[i];
        // Names come upper-cased from most callers: taken as they are then.
        const QString key = named ? (FoldsToItself(p.Name) ? p.Name : p.Name.toUpper()) : positionalNames.value(i);
        // An unnamed parameter, or a positional one past the end of positionalNames (where value()
        // gives an empty string), is skipped and takes no place in the list.
        if (key.isEmpty())
            continue;
        if (BindCommonValue(b, key, p))
            continue;
        const QVariant v = dbclient_detail::NormalizedParameterValue(p);
        // This type comes from the value alone. The steps below widen it, replace it for decimals,
        // or choose one by field type if the value is NULL.
        TSqlType type = TypeOfVariant(v);
        TUnits units = 0;
        const bool decimal = p.DataType == ftBCD || p.DataType == ftFMTBcd || p.DataType == ftCurrency;
        // The digits are read from p.Value itself, not from the normalized v, and both type and
        // units are filled in by the call. A NULL fails the first test and goes on to the
        // field-type switch.
        if (!type.IsNull() && decimal && DecimalOfClientValue(p.Value, type, units)) {
            // A decimal parameter goes in as the decimal its digits write (a
            // double as its shortest digits), never through a float; typed
            // 18 or 38 digits wide, so that values of one scale share a plan.
            type = TSqlType::DecimalOf(type.Precision <= 18 ? 18 : kMaxDecimalDigits, type.Scale);
            // A currency becomes money if its value fits, rounded half away from zero to money's
            // four decimals: 12.34565 is 1234565 units at scale 5 and becomes 123457 units,
            // 12.3457. One that does not fit stays the decimal typed above.
            if (p.DataType == ftCurrency) {
                const TSqlType money = TSqlType::Of(TSqlKind::Money);
                TUnits m = 0;
                if (Rescale(units, type.Scale, money.Scale, TRounding::HalfAwayFromZero, m) && UnitsFitType(m, money)) {
                    type = money;
                    units = m;
                }
            }
            b.Set(key, type, DecimalValue(units, type));
            continue;
        }
        if (decimal)
            type = TypeOfVariant(v);   // the failed reading of a decimal may have changed it
        // The type of a NULL still matters, as later conversions start from it. Decimal and
        // currency fields give Float here, since a NULL has no digits from which to take a
        // precision and scale.
        if (type.IsNull()) {
            // A NULL keeps the type its field type gives, or is a text.
            switch (p.DataType) {
            case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte: type = TSqlType::Of(TSqlKind::Int); break;
            case ftLargeint: type = TSqlType::Of(TSqlKind::BigInt); break;
            case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: type = TSqlType::Of(TSqlKind::Float); break;
            case ftDate: case ftDateTime: case ftTime: case ftTimeStamp: type = TSqlType::Of(TSqlKind::DateTime); break;
            case ftBoolean: type = TSqlType::Of(TSqlKind::Bit); break;
            case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: type = TSqlType::Of(TSqlKind::VarBinary, kMaxLength); break;
            default: type = TSqlType::Of(TSqlKind::NVarChar, 4000); break;
            }
        } else if (type.IsText()) {
            // The same two widths as in BindCommonValue, so a text gets the same type whichever
            // way it was read.
            type = TSqlType::Of(TSqlKind::NVarChar, type.Length > 4000 || type.IsMax() ? kMaxLength : 4000);
        }
        b.Set(key, type, ValueOfVariant(v, type));
    }
    return b;
}

// Answers the session's functions and @@ values from three places: the connection's state, this
// runner's own fields, and the error a CATCH is handling. Values that do not apply at the moment
// come back as NULL.
TValue TBatchRunner::SessionValueOf(TSessionValue v)
{
    TStandinState& st = S.State();
    switch (v) {
    case TSessionValue::RowCount: return TValue::Int(st.LastRowCount);
    // decimal(38,0), as the server types them.
    case TSessionValue::Identity:
        return st.LastIdentity != kNoIdentity ? DecimalValue(st.LastIdentity, TSqlType::DecimalOf(38, 0)) : TValue::Null();
    case TSessionValue::ScopeIdentity:
        // The scope's identity is kept in the runner and the session's in the shared state, so the
        // two can differ when another runner on the same session inserts a row.
        return FScopeIdentity != kNoIdentity ? DecimalValue(FScopeIdentity, TSqlType::DecimalOf(38, 0)) : TValue::Null();
    case TSessionValue::TranCount: return TValue::Int(st.TranCount);
    case TSessionValue::Spid: return TValue::Int(st.Spid);
    case TSessionValue::Error: return TValue::Int(st.LastError);
    case TSessionValue::Now:
        // FNow is set once when a plan starts, so every reading of the clock within one statement
        // gives the same moment.
        return TValue::Text(CanonicalRoundedDateTime(QDateTime::fromMSecsSinceEpoch(FNow)));
    case TSessionValue::UtcNow:
        return TValue::Text(CanonicalRoundedDateTime(QDateTime::fromMSecsSinceEpoch(FNow, Qt::UTC)));
    // A row count of 0 means no limit and is given as -1, since SQLite's LIMIT takes a negative
    // number as unlimited whereas 0 would return no rows.
    case TSessionValue::RowCountLimit: return TValue::Int(st.RowCount > 0 ? st.RowCount : -1);
    case TSessionValue::DateFirst: return TValue::Int(st.DateFirst);
    case TSessionValue::Version:
        return TValue::Text(QStringLiteral("Microsoft SQL Server 2019 (Kovara embedded company database on SQLite %1)")
                                .arg(QString::fromLatin1(sqlite3_libversion())));
    case TSessionValue::ServerName: return TValue::Text(st.HostName);
    case TSessionValue::Language: return TValue::Text(QStringLiteral("us_english"));
    case TSessionValue::ErrorMessage:
        // FCaught is empty unless an error has been caught, which makes these functions NULL
        // elsewhere. value(0) gives a default error rather than failing if the list holds none.
        return FCaught ? TValue::Text(FCaught->Errors().value(0).Description) : TValue::Null();
    case TSessionValue::ErrorNumber: return FCaught ? TValue::Int(FCaught->Errors().value(0).NativeError) : TValue::Null();
    case TSessionValue::ErrorSeverity: return FCaught ? TValue::Int(FCaught->Errors().value(0).Severity) : TValue::Null();
    case TSessionValue::ErrorState: return FCaught ? TValue::Int(FCaught->Errors().value(0).State) : TValue::Null();
    // No open transaction gives 0, a doomed one -1 and a usable one 1. The count is tested first,
    // so the doomed flag has no say outside a transaction.
    case TSessionValue::XactState: return TValue::Int(st.TranCount == 0 ? 0 : st.Doomed ? -1 : 1);
    case TSessionValue::DatabaseName: return TValue::Text(st.CompanyDatabase);
    case TSessionValue::HostName: return TValue::Text(st.HostName);
    case TSessionValue::AppName: return TValue::Text(st.AppName);
    case TSessionValue::UserName: return TValue::Text(QStringLiteral("dbo"));
    case TSessionValue::NestLevel: return TValue::Int(FNestLevel);
    case TSessionValue::ErrorProcedure: return FCaught && !FCaughtProcedure.isEmpty() ? TValue::Text(FCaughtProcedure) : TValue::Null();
    }
    return TValue::Null();
}

// Returns a reference into FParams, so the result is valid only as long as that list is left
// unchanged. The name is compared even at the expected position, because a position alone does not
// prove that it is the same parameter.
const TValue& TBatchRunner::ParamValue(const TSlot& slot, size_t position) const
{
    // A generated statement names its parameters in the order it gives them:
    // the slot's own position is looked at first.
    if (position < FParams.Values.size() && FParams.Values[position].first == slot.Name)
        return FParams.Values[position].second;
    // Reached when the client's order differs from the statement's, or when one parameter is used
    // in several slots.
    const TValue* given = FParams.Find(slot.Name);
    if (!given)
        throw EDBClientError::ClientError(
            QStringLiteral("No value given for one or more required parameters (%1).").arg(slot.Name), QStringLiteral("07002"));
    return *given;
}

// Gives the value to bind for one slot in three steps: fetch it from its source, negate it, then
// convert it. Bind calls it for each slot that is not live, and EvaluateRow calls it for values
// that need no SQLite at all.
TValue TBatchRunner::SlotValue(const TSlot& slot, const TStatement& st, size_t position)
{
    // A client's value, the most common slot of all, is converted from where
    // the batch keeps it rather than from a copy.
    if (slot.From == TSlot::Source::Param && !slot.Negate) {
        const TValue& given = ParamValue(slot, position);
        if (!slot.Convert)
            return given;
        TConvertContext ctx;
        // The session's date order is read at each conversion, so a SET DATEFORMAT earlier in the
        // batch governs how a text such as 01/02/2024 is read here.
        ctx.DateOrder = S.State().DateOrder;
        return ConvertValue(given, slot.Type, slot.To, slot.Mode, slot.Style, ctx);
    }
    TValue v;
    switch (slot.From) {
    // The slot holds an index into the statement's literals, not the value, and the text is read
    // from the batch's tokens. Statement and batch must therefore belong together.
    case TSlot::Source::Literal: v = LiteralValue(*FBatch->Ast.Tokens, st.Literals[static_cast<size_t>(slot.Index)]); break;
    case TSlot::Source::Variable: v = FVariables[static_cast<size_t>(slot.Index)]; break;
    case TSlot::Source::Param: v = ParamValue(slot, position); break;
    case TSlot::Source::Session:
        v = SessionValueOf(static_cast<TSessionValue>(slot.Index));
        // SYSDATETIME() is a datetime2: the clock's milliseconds, not datetime's 1/300 s.
        if (slot.Type.Kind == TSqlKind::DateTime2 && (slot.Index == static_cast<int>(TSessionValue::Now) ||
                                                      slot.Index == static_cast<int>(TSessionValue::UtcNow)))
            v = TValue::Text(StoredDateTime2(ClockOf(slot.Index == static_cast<int>(TSessionValue::Now)
                                                         ? QDateTime::fromMSecsSinceEpoch(FNow)
                                                         : QDateTime::fromMSecsSinceEpoch(FNow, Qt::UTC)),
                                             slot.Type.Scale));
        break;
    case TSlot::Source::Constant: v = slot.Constant; break;
    }
    // A literal is negated by the type its own digits give it, other sources by the slot's type.
    // This comes before the conversion, so the target type is applied to the signed number.
    if (slot.Negate)
        v = NegatedNumber(v, slot.From == TSlot::Source::Literal
                                 ? LiteralType(*FBatch->Ast.Tokens, st.Literals[static_cast<size_t>(slot.Index)])
                                 : slot.Type);
    if (slot.Convert) {
        TConvertContext ctx;
        ctx.DateOrder = S.State().DateOrder;
        v = ConvertValue(v, slot.Type, slot.To, slot.Mode, slot.Style, ctx);
    }
    return v;
}

// Fills the statement's parameters from the part's slots. SQLite counts parameters from 1, so slot
// k goes to k + 1, and the order of part.Slots must match the order in the SQL text.
void TBatchRunner::Bind(sqlite3_stmt* stmt, const TSqlPart& part, const TStatement& st)
{
    for (size_t k = 0; k < part.Slots.size(); ++k) {
        const TSlot& slot = part.Slots[k];
        // A live slot passes the address of the variable, so code inside SQLite that asks for a
        // "kvx_var" pointer sees its current value during the run. FVariables must not move its
        // elements while the statement is in use. The null destructor leaves ownership with the
        // runner.
        if (slot.Live)
            sqlite3_bind_pointer(stmt, static_cast<int>(k) + 1, &FVariables[static_cast<size_t>(slot.Index)], "kvx_var", nullptr);
        else
            BindValue(stmt, static_cast<int>(k) + 1, SlotValue(slot, st, k));
    }
}

// Resets the statement on every way out, exceptions included, so that it no longer holds its read
// position and can be run again. The result is ignored because the error was already taken from
// the step.
TResetOnExit::~TResetOnExit() { sqlite3_reset(FStmt); }

// Runs a statement for its effect and drops any rows it gives. The error is made before the guard
// resets the statement, since the guard runs only as the exception leaves.
void TBatchRunner::StepAll(sqlite3_stmt* stmt)
{
    const TResetOnExit reset(stmt);
    int rc;
    while ((rc = S.Step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw S.Error(rc);
}

// The one row a SELECT of values gives (conditions, arguments, assignments).
std::vector<TValue> TBatchRunner::EvaluateRow(const TStatement& st, const TPlan& plan)
{
    // Callers must be ready for an empty result: it comes back if the plan has no parts, or if the
    // statement gives no row because its condition filtered it out.
    std::vector<TValue> row;
    if (plan.Parts.empty())
        return row;
    FNow = QDateTime::currentMSecsSinceEpoch();
    const TSqlPart& part = plan.Parts[0];
    if (!plan.PassThrough.empty()) {
        // Values that only pass through SQLite come back as they went in
        // (arguments of EXEC, SET @a = @b): no round trip for those.
        bool plain = true;
        // Each entry is a slot number counted from 1, with 0 standing for a plain NULL: the
        // entries 2, 0 give the value of the second slot followed by NULL.
        for (const int k : plan.PassThrough) {
            row.push_back(k == 0 ? TValue::Null() : SlotValue(part.Slots[static_cast<size_t>(k - 1)], st));
            const TValue::Kind kind = row.back().K;
            plain = plain && (kind == TValue::Kind::Null || kind == TValue::Kind::Int || kind == TValue::Kind::Text);
        }
        // A value of any other kind, such as a real, sends the whole row through SQLite, so that
        // it comes back in the form SQLite gives it.
        if (plain)
            return row;
        // The values gathered so far are dropped, or the columns read below would be added after
        // them and the row would be too long.
        row.clear();
    }
    sqlite3_stmt* stmt = S.Prepared(part);
    // Set before Bind, so that a failed conversion or a missing parameter also leaves the
    // statement reset.
    const TResetOnExit reset(stmt);
    Bind(stmt, part, st);
    const int rc = S.Step(stmt);
    if (rc == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            row.push_back(ValueOf(sqlite3_column_value(stmt, i)));
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw S.Error(rc);
    return row;
}

namespace {

// The field of a result column of this type, as the client reads it (as a
// table's column of that declared type is read): a text past what a varchar
// (nvarchar) holds in a row is a memo, a decimal of more than 15 digits or 4
// decimals an FMTBcd.
TDBFieldDef FieldOfType(const QString& name, const TSqlType& type)
{
    TDBFieldDef f;
    f.Name = name;
    f.DeclaredType = type.Declared();
    // A (max) type becomes the largest int, so the comparisons with 4000 and 8000 below send it to
    // the memo and blob fields without a test of its own.
    const int length = type.IsMax() ? std::numeric_limits<int>::max() : type.Length;
    switch (type.Kind) {
    // A column that is a bare NULL has no type, and is shown to the client as an integer.
    case TSqlKind::Null: case TSqlKind::Int: f.DataType = ftInteger; break;
    case TSqlKind::Bit: f.DataType = ftBoolean; break;
    case TSqlKind::TinyInt: f.DataType = ftWord; break;
    case TSqlKind::SmallInt: f.DataType = ftSmallint; break;
    case TSqlKind::BigInt: f.DataType = ftLargeint; break;
    case TSqlKind::Decimal:
        f.Precision = type.Precision;
        f.Scale = type.Scale;
        // Both limits count: decimal(15,4) is a BCD, while decimal(16,2) and decimal(10,5) are
        // FMTBcd.
        f.DataType = f.Precision > 15 || f.Scale > 4 ? ftFMTBcd : ftBCD;
        break;
    case TSqlKind::SmallMoney: case TSqlKind::Money:
        f.DataType = ftBCD;
        f.Precision = 19;
        f.Scale = 4;
        break;
    case TSqlKind::Real: case TSqlKind::Float: f.DataType = ftFloat; break;
    case TSqlKind::SmallDateTime: case TSqlKind::DateTime: f.DataType = ftDateTime; break;
    // Read as its text (style 121 with the type's decimals): a date-time
    // field keeps milliseconds only.
    case TSqlKind::DateTime2: f.DataType = ftString; f.Size = 255; break;
    case TSqlKind::Date: f.DataType = ftDate; break;
    case TSqlKind::Time: f.DataType = ftTime; break;
    case TSqlKind::Char: f.DataType = ftFixedChar; f.Size = length; break;
    case TSqlKind::NChar: f.DataType = ftFixedWideChar; f.Size = length; break;
    case TSqlKind::VarChar:
        f.DataType = length > 8000 ? ftMemo : ftString;
        f.Size = length > 8000 ? 0 : length;
        break;
    case TSqlKind::NVarChar:
        f.DataType = length > 4000 ? ftWideMemo : ftWideString;
        f.Size = length > 4000 ? 0 : length;
        break;
    case TSqlKind::Text: f.DataType = ftMemo; break;
    case TSqlKind::NText: f.DataType = ftWideMemo; break;
    case TSqlKind::Binary: f.DataType = ftBytes; f.Size = length; break;
    case TSqlKind::VarBinary:
        f.DataType = length > 8000 ? ftBlob : ftVarBytes;
        f.Size = length > 8000 ? 0 : length;
        break;
    case TSqlKind::Image: f.DataType = ftBlob; break;
    case TSqlKind::UniqueIdentifier: f.DataType = ftGuid; f.Size = 38; break;
    case TSqlKind::Count_: f.DataType = ftString; f.Size = 255; break;
    }
    return f;
}

} // namespace

// Describes the result's columns for the client, and keeps the list in the plan so that running
// the plan again does not build it anew. The kept list is used if its length matches the plan's
// columns.
QList<TDBFieldDef> TBatchRunner::FieldsOf(const TPlan& plan) const
{
    if (plan.Fields.size() == static_cast<qsizetype>(plan.Columns.size()) && !plan.Columns.empty())
        return plan.Fields;
    QList<TDBFieldDef> fields;
    for (const TResultColumn& c : plan.Columns) {
        TDBFieldDef f = FieldOfType(c.Name, c.Type);
        f.Required = c.Required;
        f.AutoIncrement = c.AutoIncrement;
        // An auto-increment field holds 32 bits: a bigint identity stays a large integer.
        if (c.AutoIncrement && f.DataType == ftInteger)
            f.DataType = ftAutoInc;
        fields << f;
    }
    plan.Fields = fields;
    return fields;
}

// Sets the three lists that the fetch methods index by column number: fields, client types and SQL
// types. They must be set together before a row is read.
void TBatchRunner::SetColumnTypes(const TPlan& plan, const QList<TDBFieldDef>& fields)
{
    FFields = fields;
    FTypes.clear();
    for (const TDBFieldDef& f : fields)
        FTypes << f.DataType;
    FColumnTypes.clear();
    for (const TResultColumn& c : plan.Columns)
        FColumnTypes.push_back(c.Type);
    // Makes the SQL types as many as the fields, so that ColumnValue can index both by the same
    // number even if the plan names a different count of columns.
    FColumnTypes.resize(static_cast<size_t>(FTypes.size()));
}

// Decimals and money are read as exact units so that no digit is lost on the way. A NULL, and
// every other type, goes through the common column reader.
QVariant TBatchRunner::ColumnValue(sqlite3_stmt* stmt, int i) const
{
    const TSqlType& type = FColumnTypes[static_cast<size_t>(i)];
    if (type.IsDecimalLike() && sqlite3_column_type(stmt, i) != SQLITE_NULL)
        return ClientDecimal(ExactOfArg(sqlite3_column_value(stmt, i), type), type);
    return sqlite_detail::ReadColumn(stmt, i, FTypes[i]);
}

// Takes the first step at once, so an error in the query surfaces before any header is given out.
// From then on the statement stands one step ahead: FHasRow says that a row is waiting to be read.
bool TBatchRunner::StartQuery(sqlite3_stmt* stmt, const TPlan& plan, TResult& header)
{
    const int rc = S.Step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The error is built before the reset, while the connection still describes the failed
        // step. A statement owned by the runner is not finalized here, because RunPlan's catch
        // does that.
        const EDBClientError e = S.Error(rc);
        sqlite3_reset(stmt);
        throw e;
    }
    header.HasColumns = true;
    header.RowsCounted = !S.State().NoCount;
    header.Fields = FieldsOf(plan);
    SetColumnTypes(plan, header.Fields);
    FHasRow = rc == SQLITE_ROW;
    FRowsRead = 0;
    FCurrent = stmt;
    // With no rows, no later fetch would close the statement, so the row count and the clean-up
    // are settled here. The result is still true, since the client needs the columns of an empty
    // result.
    if (!FHasRow) {
        S.State().LastRowCount = 0;
        sqlite3_reset(stmt);
        if (FCurrentOwned)
            sqlite3_finalize(stmt);
        FCurrent = nullptr;
    }
    return true;
}

// Gives the next row from the first source that applies: a nested runner, the buffered rows, or
// the open statement. False means the end of the rows.
bool TBatchRunner::FetchRow(QVariantList& row)
{
    if (FNested)
        return FNested->FetchRow(row);
    if (FBufferedActive) {
        if (FBuffered.empty()) {
            FBufferedActive = false;
            return false;
        }
        row = std::move(FBuffered.front());
        FBuffered.pop_front();
        return true;
    }
    if (!FCurrent || !FHasRow)
        return false;
    row.clear();
    row.reserve(FTypes.size());
    for (int i = 0; i < FTypes.size(); ++i)
        row << ColumnValue(FCurrent, i);
    // The values are taken before this step, because stepping a statement makes its column values
    // invalid.
    return StepPastRow();
}

bool TBatchRunner::FetchRowInto(TDBRowSink& sink)
{
    if (FNested)
        return FNested->FetchRowInto(sink);
    if (FBufferedActive) {
        // Buffered rows go through FetchRow, so taking them from the queue and noticing its end
        // are done in one place.
        QVariantList row;
        if (!FetchRow(row))
            return false;
        dbclient_detail::HandRow(row, sink, FFields);
        return true;
    }
    if (!FCurrent || !FHasRow)
        return false;
    for (int i = 0; i < FTypes.size(); ++i) {
        const TSqlType& type = FColumnTypes[static_cast<size_t>(i)];
        if (type.IsDecimalLike() && sqlite3_column_type(FCurrent, i) != SQLITE_NULL) {
            // The road of grids, which show and sort amounts as doubles.
            const TExactDecimal d = ExactOfArg(sqlite3_column_value(FCurrent, i), type);
            sink.Float(i, UnitsToDouble(d.Units, d.Scale));
        } else {
            sqlite_detail::ReadColumnInto(FCurrent, i, FTypes[i], sink);
        }
    }
    return StepPastRow();
}

// Moves the statement on after a row was handed out, and closes it at the end. It returns true
// even then, because the row just read still belongs to the caller; the next fetch finds FHasRow
// false and reports the end.
bool TBatchRunner::StepPastRow()
{
    ++FRowsRead;
    const int rc = S.Step(FCurrent);
    if (rc == SQLITE_ROW)
        return true;
    sqlite3_stmt* done = FCurrent;
    // Cleared before the error is handled, so that nothing run from HandleError finds a statement
    // that is about to be closed.
    FCurrent = nullptr;
    FHasRow = false;
    // The count is known only once the last row has been passed, so @@ROWCOUNT is set here and not
    // when the query starts.
    S.State().LastRowCount = FRowsRead;
    if (rc != SQLITE_DONE) {
        // The error goes where the statement's error goes: to a CATCH, or to the client.
        const EDBClientError e = S.Error(rc);
        // A private copy is destroyed, while a statement belonging to the plan is only reset,
        // because it will be used again.
        FCurrentOwned ? sqlite3_finalize(done) : sqlite3_reset(done);
        HandleError(e);
        return true;
    }
    FCurrentOwned ? sqlite3_finalize(done) : sqlite3_reset(done);
    return true;
}

// Runs one compiled statement by its plan's kind. True means that header holds something for the
// client, either columns or messages; false means the batch can simply go on.
bool TBatchRunner::RunPlan(const TStatement& st, const TPlan& plan, TResult& header)
{
    FNow = QDateTime::currentMSecsSinceEpoch();
    static const char* const verbs[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "CREATE", "ALTER", "CREATE", "CREATE",
                                        "CREATE", "DROP"};
    const int k = static_cast<int>(st.Kind);
    S.State().Verb = QLatin1String(k <= static_cast<int>(TStmtKind::Drop) ? verbs[k] : "EXEC");
    switch (plan.Kind) {
    case TPlanKind::Query: {
        const TSqlPart& part = plan.Parts[0];
        sqlite3_stmt* stmt = nullptr;
        // A prepared statement has a single read position. If its rows are still being fetched,
        // for instance when the same query is reached again, using it here would restart it and
        // lose them.
        FCurrentOwned = part.Stmt && sqlite3_stmt_busy(part.Stmt);
        if (FCurrentOwned) {
            // The same statement is still being read: a copy of its own, so that those rows stay.
            const int rc = sqlite3_prepare_v2(S.Db(), part.Sql.constData(), static_cast<int>(part.Sql.size()), &stmt, nullptr);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(stmt);
                FCurrentOwned = false;
                throw S.Error(rc);
            }
        } else {
            stmt = S.Prepared(part);
        }
        try {
            Bind(stmt, part, st);
            return StartQuery(stmt, plan, header);
        } catch (...) {
            // If StartQuery had already stored the copy in FCurrent, the fetch methods own it and
            // finalizing it here would free it twice. Before that point nobody else holds it.
            if (FCurrentOwned && FCurrent != stmt)
                sqlite3_finalize(stmt);
            throw;
        }
    }
    case TPlanKind::Dml: return RunDml(st, plan, header);
    case TPlanKind::SelectInto:
        // The check for a doomed transaction comes first, so that a refused statement does not
        // open a write transaction.
        CheckDoomed(st, &plan);
        S.EnsureWriteTransaction();
        return RunSelectInto(st, plan, header);
    case TPlanKind::Assign: RunAssign(st, plan); return false;
    case TPlanKind::Ddl: RunDdl(st, plan); return false;
    case TPlanKind::Condition: return false;
    case TPlanKind::Evaluate:
        if (st.Kind == TStmtKind::Exec)
            return RunExec(st, plan, header);
        [[fallthrough]];
    case TPlanKind::Other:
    case TPlanKind::Deferred:
        RunOther(st, plan);
        if (FMessages.isEmpty())
            return false;
        // The messages are moved out and the list left empty, so that the next statement does not
        // send them again.
        header.Messages = std::exchange(FMessages, {});
        return true;
    }
    return false;
}

} // namespace kvx::standin
