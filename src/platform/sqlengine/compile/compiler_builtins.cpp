// The built-in functions by family (text, NULL handling, numbers, dates, the
// session's own values): their argument types, result types and the SQLite
// expressions (mostly KVX_ functions, platform/sqlengine/functions/functions.h) that
// compute them as SQL Server does.
#include "platform/sqlengine/compile/compiler_function_call.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <climits>

namespace kvx::standin {

namespace {

// Turns calls of T-SQL built-in functions into SQLite expressions, each paired with the SQL type
// of its result. The Register functions fill a table from function name to handler; a handler
// receives the call, checks its argument count, compiles the arguments into c.A, settles the
// result type, converts the arguments and passes text and type to c.Result. The argument count
// comes before compiling, since later steps index c.A by position. Functions that take a date part
// read it before the other arguments are compiled. Types travel to the KVX_ functions as packed
// numbers inside the SQL text, so most choices of type are made here, at compile time.
QString Num(qint64 v) { return QString::number(v); }

// ISO weeks are counted by DATEPART and DATENAME only.
constexpr int kIsoWeekPart = 11;

// An argument of CONCAT or CONCAT_WS as text, and the text type it counts
// as: a text its own, another value the varchar its characters fill.
TSqlType ConcatPart(TCall& c, size_t i)
{
    // The type is copied before c.Text runs, so the test below sees the argument's own type. The
    // text that c.Text returns is dropped here: callers read c.A[i].Sql after this call, not
    // before it.
    const TSqlType given = c.A[i].Type;
    TSqlType t;
    c.Text(i, &t);
    // A bare NULL has no length of its own and counts as one character, which keeps the sum of
    // lengths usable.
    return given.IsText() ? t : TSqlType::VarCharOf(given.IsNull() ? 1 : given.DisplayLength());
}

// The type of CONCAT and CONCAT_WS of texts up to length characters in all
// (< 0: a (MAX) argument): at most 8,000 bytes without a (MAX) argument.
TSqlType ConcatResult(bool unicode, int length)
{
    // An nvarchar character takes two bytes, so 8,000 bytes hold 4,000 of them. A varchar(5000)
    // joined with an nvarchar(10) adds up to 5010 and becomes nvarchar(4000). The lower bound
    // keeps the type from having length 0.
    const int limit = unicode ? 4000 : 8000;
    return TSqlType::Of(unicode ? TSqlKind::NVarChar : TSqlKind::VarChar, length < 0 ? kMaxLength : std::clamp(length, 1, limit));
}

// A text cut to its type's length, where it may be longer (it may hold up
// to length characters).
TSqlText CutToType(const TSqlText& sql, const TSqlType& type, int length = INT_MAX)
{
    // Without a length the default INT_MAX means that nothing is known, so every type but (MAX)
    // gets the cut. With one, a needless substr is spared: 30 characters into varchar(30) pass as
    // they are, 5010 into nvarchar(4000) are cut.
    if (type.IsMax() || length <= type.Length)
        return sql;
    return SqlCall("substr", {sql, QStringLiteral("1"), Num(type.Length)});
}

// A value as the type, inside a branch that may not run.
TSqlText Branch(TCall& c, size_t i, const TSqlType& type)
{
    // A counter, not a flag: when a branch inside another branch ends, the outer one still counts
    // as conditional. The conversion must happen between the two steps, because it is what runs
    // under the raised count.
    ++c.C.FConditional;
    const TSqlText sql = c.C.Convert(c.A[i], type, TConvertMode::Cast).Sql;
    --c.C.FConditional;
    return sql;
}

// The result takes the first argument's type, and the second is converted to it: with a varchar(2)
// and a varchar(10) the result is varchar(2). COALESCE differs, as it unites the types of all its
// arguments.
TCExpr IsNullFn(TCall& c)
{
    c.Arity(2);
    c.Compile();
    // A bare NULL in first place has no type to give, so the second argument's type is used, and
    // int when both are NULL.
    const TSqlType type = c.A[0].Type.IsNull() ? (c.A[1].Type.IsNull() ? TSqlType::Of(TSqlKind::Int) : c.A[1].Type)
                                               : c.A[0].Type;
    // The common type itself is not used: the call is made for its check of the pair, with the
    // function's name for the message. A NULL second argument fits any type and skips it.
    if (!c.A[1].Type.IsNull())
        CommonType(type, c.A[1].Type, "isnull");
    const TSqlText first = c.C.Convert(c.A[0], type, TConvertMode::Cast).Sql;
    // SQLite evaluates the second argument of IFNULL only when the first is NULL, hence Branch for
    // the second and a plain conversion for the first.
    TCExpr r = c.Result(QStringLiteral("IFNULL(") + first + QStringLiteral(", ") + Branch(c, 1, type) + u')', type);
    // One argument that cannot be NULL is enough, whichever of the two it is.
    r.NotNull = c.A[1].NotNull || c.A[0].NotNull;
    return r;
}

TCExpr CoalesceFn(TCall& c)
{
    if (c.E.Args.size() < 2)
        RaiseCatalogued(189, {QStringLiteral("coalesce"), 2, 2147483647});
    // The test looks at the parsed arguments, so it counts only NULLs written as such. CAST(NULL
    // AS int) is another kind of expression and lets the call through.
    if (std::all_of(c.E.Args.begin(), c.E.Args.end(), [](const TExprPtr& a) { return a->Kind == TExprKind::Null; }))
        RaiseCatalogued(4127);
    c.Compile();
    TSqlType type;
    for (const TCExpr& a : c.A) {
        // Each argument is checked against the type united so far, before it is added to it. While
        // either side is still the NULL type there is nothing to compare.
        if (!type.IsNull() && !a.Type.IsNull())
            CommonType(type, a.Type, "coalesce");
        type = UnionType(type, a.Type);
    }
    TSqlList parts;
    // The first argument is evaluated whatever happens; the later ones run only if those before
    // them were NULL, so they are converted as branches.
    for (size_t i = 0; i < c.A.size(); ++i)
        parts << (i == 0 ? c.C.Convert(c.A[0], type, TConvertMode::Cast).Sql : Branch(c, i, type));
    return c.Result(QStringLiteral("COALESCE(") + parts.Join(", ") + u')', type);
}

// The result has the first argument's type; the second takes part in the comparison only and
// leaves no trace in the type.
TCExpr NullIfFn(TCall& c)
{
    c.Arity(2);
    // The first argument alone gives the result its type, which a bare NULL cannot do, so it is
    // refused before anything is compiled.
    if (c.E.Args[0]->Kind == TExprKind::Null)
        RaiseCatalogued(4151);
    c.Compile();
    const TSqlType type = c.A[0].Type;
    TCExpr cmp = c.C.Comparison(c.A[0], c.A[1], opEq);
    const TSqlText value = c.C.Convert(c.A[0], type, TConvertMode::Cast).Sql;
    // The first argument's SQL stands here twice, in the comparison and after ELSE. If either side
    // is NULL the comparison is not true and ELSE runs: NULLIF(5, x) gives 5 when x is NULL.
    return c.Result(QStringLiteral("CASE WHEN ") + cmp.Sql + QStringLiteral(" THEN NULL ELSE ") + value + QStringLiteral(" END"), type);
}

// The arguments are compiled one by one instead of with c.Compile, because the first is a
// condition and goes through Predicate, while the other two are ordinary values.
TCExpr IifFn(TCall& c)
{
    c.Arity(3);
    // With two bare NULLs there is no type for the result. One is allowed: the other value then
    // supplies the type.
    if (c.E.Args[1]->Kind == TExprKind::Null && c.E.Args[2]->Kind == TExprKind::Null)
        RaiseAllNullCase();
    TCExpr cond = c.C.Predicate(*c.E.Args[0], c.Scope);
    // The condition takes place 0 so that c.A keeps the order of the written arguments, and Branch
    // below can address the two values as 1 and 2.
    c.A.push_back(cond);
    c.A.push_back(c.C.Expr(*c.E.Args[1], c.Scope));
    c.A.push_back(c.C.Expr(*c.E.Args[2], c.Scope));
    if (!c.A[1].Type.IsNull() && !c.A[2].Type.IsNull())
        CommonType(c.A[1].Type, c.A[2].Type, "iif");
    const TSqlType type = UnionType(c.A[1].Type, c.A[2].Type);
    // A condition that comes out as unknown, as with a NULL operand, falls to ELSE like a false
    // one.
    return c.Result(QStringLiteral("CASE WHEN ") + cond.Sql + QStringLiteral(" THEN ") + Branch(c, 1, type) +
                        QStringLiteral(" ELSE ") + Branch(c, 2, type) + QStringLiteral(" END"),
                    type);
}

// Place 0 is the index and the values start at 1, so the place of a value in c.A is also the
// number that selects it. CHOOSE(2, 'a', 'b') becomes CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END.
TCExpr ChooseFn(TCall& c)
{
    if (c.E.Args.size() < 2)
        RaiseCatalogued(189, {QStringLiteral("choose"), 2, 254});
    c.Compile();
    TSqlType type;
    // The union starts at 1 because the index must not influence the result type.
    for (size_t i = 1; i < c.A.size(); ++i)
        type = UnionType(type, c.A[i].Type);
    TSqlText sql = QStringLiteral("CASE ") + c.Int(0);
    for (size_t i = 1; i < c.A.size(); ++i)
        sql += QStringLiteral(" WHEN ") + Num(static_cast<qint64>(i)) + QStringLiteral(" THEN ") + Branch(c, i, type);
    // There is no ELSE: an index that is NULL, below 1 or above the number of values gives NULL.
    return c.Result(sql + QStringLiteral(" END"), type);
}

// The value is converted to its numeric type first and the result keeps that type, so rounding a
// decimal(10,2) to one place still gives a decimal(10,2).
TCExpr RoundFn(TCall& c)
{
    c.Arity(2, 3);
    c.Compile();
    const TSqlType type = NumericResult(c.A[0].Type);
    const TSqlText x = c.C.Convert(c.A[0], type, TConvertMode::Cast).Sql;
    // A third argument other than 0 asks for truncation in T-SQL; left out, it is 0 and the value
    // is rounded.
    const TSqlText mode = c.A.size() > 2 ? c.Int(2) : QStringLiteral("0");
    return c.Result(QStringLiteral("KVX_ROUND(") + x + QStringLiteral(", ") + c.Int(1) + QStringLiteral(", ") + mode +
                        QStringLiteral(", ") + Num(type.Packed()) + u')',
                    type);
}

// Decimals and money go in with their type, which the runtime reads their units by.
QString ExactArgType(const TSqlType& type)
{
    return type.IsDecimalLike() ? Num(type.Packed()) : QStringLiteral("NULL");
}

TCExpr CeilingFloorFn(TCall& c, bool ceiling)
{
    c.Arity(1);
    c.Compile();
    const TSqlType in = NumericResult(c.A[0].Type);
    // Only a decimal loses its scale: decimal(10,2) in, decimal(10,0) out. Other types come back
    // as they went in.
    const TSqlType type = in.Kind == TSqlKind::Decimal ? TSqlType::DecimalOf(in.Precision, 0) : in;
    const TSqlText x = c.C.Convert(c.A[0], in, TConvertMode::Cast).Sql;
    // The runtime gets the input type and not the result type, since the scale needed to read the
    // value is gone from the latter. The numbers 20 and 21 select ceiling and floor in KVX_MATH.
    return c.Result(QStringLiteral("KVX_MATH(") + Num(ceiling ? 20 : 21) + QStringLiteral(", ") + x + QStringLiteral(", ") +
                        ExactArgType(in) + u')',
                    type);
}

// Argument and result share one numeric type, and code picks the operation in KVX_MATH. ABS does
// not come through here, because it also passes integer types along.
TCExpr SameTypeFn(TCall& c, int code)
{
    c.Arity(1);
    c.Compile();
    const TSqlType type = NumericResult(c.A[0].Type);
    const TSqlText x = c.C.Convert(c.A[0], type, TConvertMode::Cast).Sql;
    return c.Result(QStringLiteral("KVX_MATH(") + Num(code) + QStringLiteral(", ") + x + QStringLiteral(", ") + ExactArgType(type) + u')',
                    type);
}

// The result follows the type of the base, never that of the exponent: an int base gives an int
// even with a fractional exponent, which itself goes in as a float.
TCExpr PowerFn(TCall& c)
{
    c.Arity(2);
    c.Compile();
    const TSqlType t = NumericResult(c.A[0].Type);
    // Powers outgrow the base's precision quickly, so a decimal result gets the full 38 digits and
    // keeps the scale: decimal(10,2) becomes decimal(38,2).
    const TSqlType type = t.Kind == TSqlKind::Decimal ? TSqlType::DecimalOf(38, t.Scale) : t;
    const TSqlText y = c.C.Convert(c.A[1], TSqlType::Of(TSqlKind::Float), TConvertMode::Cast).Sql;
    if (t.IsExactNumeric()) {
        // Exact numbers keep their digits (see KVX_POWER).
        const TSqlText x = c.C.Convert(c.A[0], t, TConvertMode::Cast).Sql;
        // Both types are passed because they can differ: t tells how to read the base, type how to
        // write the result.
        return c.Result(SqlCall("KVX_POWER", {x, Num(t.Packed()), y, Num(type.Packed())}), type);
    }
    const TSqlText x = c.C.Convert(c.A[0], TSqlType::Of(TSqlKind::Float), TConvertMode::Cast).Sql;
    const TSqlText power = QStringLiteral("KVX_MATH(22, ") + x + QStringLiteral(", ") + y + u')';
    // This path is computed in float throughout, so a last conversion brings the value to the type
    // that the call declares.
    return c.Result(KvxConvert(power, TSqlType::Of(TSqlKind::Float), type), type);
}

// datetime counts 1/300 s, which its text writes to the millisecond:
// microseconds and nanoseconds of it are not read from that text.
void RefuseFinePartsOfDateTime(const TCall& c, int part, size_t arg)
{
    constexpr int kMicrosecondPart = 12;
    const TSqlKind kind = c.A[arg].Type.Kind;
    // Parts 12 and 13 are microsecond and nanosecond, as in the name table of DateAddFn. An
    // argument that is no temporal type, such as a text, is refused along with datetime and
    // smalldatetime; date, time and datetime2 pass.
    if (part >= kMicrosecondPart && (kind == TSqlKind::DateTime || kind == TSqlKind::SmallDateTime || !c.A[arg].Type.IsTemporal()))
        RefuseForm(QStringLiteral("%1 of microseconds or nanoseconds of a datetime").arg(c.E.Name));
}

// SQL_VARIANT_PROPERTY(number, 'Precision' | 'Scale'): a number's type as the
// server reports it (NULL for a NULL value). Other properties and types
// are refused.
TCExpr VariantPropertyFn(TCall& c)
{
    c.Arity(2);
    const TExpr& name = *c.E.Args[1];
    // The property decides what is compiled, so it has to be a string literal. For anything else
    // the name stays empty, matches neither property and ends in the refusal below.
    const bool literal = name.Kind == TExprKind::Literal &&
                         (c.C.Statement().Literals[static_cast<size_t>(name.Literal)].Kind == TTok::String ||
                          c.C.Statement().Literals[static_cast<size_t>(name.Literal)].Kind == TTok::NString);
    const QString property = literal ? c.C.Tokens().StringValue(c.C.Tokens()[c.C.Statement().Literals[static_cast<size_t>(name.Literal)].Token])
                                     : QString();
    // Only the value is compiled. The property name never becomes part of the expression.
    c.A.push_back(c.C.Expr(*c.E.Args[0], c.Scope));
    const TSqlType t = c.A[0].Type;
    const bool precision = property.compare(QLatin1String("Precision"), Qt::CaseInsensitive) == 0;
    const bool scale = property.compare(QLatin1String("Scale"), Qt::CaseInsensitive) == 0;
    if (!(precision || scale) || !(t.IsNumeric() || t.IsNull()))
        RefuseForm(QStringLiteral("SQL_VARIANT_PROPERTY(%1, '%2')").arg(t.Name(), property));
    // The literal's content has shaped the SQL itself, so that SQL would be wrong for another
    // property name; it cannot be treated as a replaceable value. The refusal above ensures that
    // name.Literal is a real index here.
    c.C.MarkStructural(name.Literal);
    // Real and float have a fixed binary precision and scale 0. The other types go by their
    // decimal form, so a decimal(10,2) yields 10 or 2.
    int value = 0;
    switch (t.Kind) {
    case TSqlKind::Real: value = precision ? 24 : 0; break;
    case TSqlKind::Float: value = precision ? 53 : 0; break;
    default: {
        const TSqlType d = AsDecimal(t);
        value = precision ? d.Precision : d.Scale;
    }
    }
    return c.Result(FormatSql("CASE WHEN %1 IS NULL THEN NULL ELSE %2 END", {c.A[0].Sql, QString::number(value)}), TSqlType::Of(TSqlKind::Int));
}

TCExpr DateAddFn(TCall& c)
{
    c.Arity(3);
    const int part = c.DatePart();
    if (part == kIsoWeekPart)
        RefuseForm(c.E.Name + QStringLiteral("(iso_week, ...)"));
    // The part fills place 0 and Compile(1) appends the rest, so the amount is at 1 and the date
    // at 2, as written in the call.
    c.A.push_back(c.C.IntConstant(part));
    c.Compile(1);
    // A date given as text, or as anything else not temporal, is worked on and returned as
    // datetime; a temporal argument keeps its own type.
    TSqlType type = c.A[2].Type.IsTemporal() ? c.A[2].Type : TSqlType::Of(TSqlKind::DateTime);
    // A date has no clock and a time no calendar: adding those parts to them
    // is an error, not a no-op; datetime and smalldatetime count no finer
    // than a millisecond.
    constexpr int kFirstClockPart = 7, kMicrosecondPart = 12;
    // Parts below 7 belong to the calendar, those from 7 (hour) on to the clock. Adding an hour to
    // a date (7 >= 7) or a day to a time (4 < 7) raises the error, while a millisecond (10) on a
    // datetime is allowed.
    const bool legacy = type.Kind == TSqlKind::DateTime || type.Kind == TSqlKind::SmallDateTime;
    if ((type.Kind == TSqlKind::Date && part >= kFirstClockPart) || (type.Kind == TSqlKind::Time && part < kFirstClockPart) ||
        (legacy && part >= kMicrosecondPart)) {
        // Indexed by part number, so the order must match the numbering that c.DatePart uses. The
        // entry iso_week is refused earlier but has to stay, or the two names after it would
        // shift.
        static const char* const names[] = {"year", "quarter", "month", "dayofyear", "day", "week", "weekday",
                                            "hour", "minute", "second", "millisecond", "iso_week", "microsecond",
                                            "nanosecond"};
        RaiseCatalogued(9810, {QLatin1String(names[part]), type.Name()});
    }
    const TSqlText date = c.C.Convert(c.A[2], type, TConvertMode::Cast).Sql;
    return c.Result(QStringLiteral("KVX_DATEADD(") + Num(part) + QStringLiteral(", ") + c.Int(1) + QStringLiteral(", ") + date +
                        QStringLiteral(", ") + Num(type.Packed()) + u')',
                    type);
}

// DATEDIFF and DATEDIFF_BIG differ only in big, which sets the result to bigint and also tells the
// runtime which of the two ranges applies.
TCExpr DateDiffFn(TCall& c, bool big)
{
    c.Arity(3);
    const int part = c.DatePart();
    if (part == kIsoWeekPart)
        RefuseForm(c.E.Name + QStringLiteral("(iso_week, ...)"));
    c.A.push_back(c.C.IntConstant(part));
    c.Compile(1);
    // Both ends are checked, since one datetime among them is enough to make the fine parts
    // unreadable.
    RefuseFinePartsOfDateTime(c, part, 1);
    RefuseFinePartsOfDateTime(c, part, 2);
    const TSqlText a = c.Date(1), b = c.Date(2);
    return c.Result(QStringLiteral("KVX_DATEDIFF(") + Num(part) + QStringLiteral(", ") + a + QStringLiteral(", ") + b +
                        QStringLiteral(", ") + Num(big ? 1 : 0) + u')',
                    TSqlType::Of(big ? TSqlKind::BigInt : TSqlKind::Int));
}

// The argument arg is the date's place in the written call: 1 after a date part, 0 for YEAR, MONTH
// and DAY. With name set the result is the part's name as nvarchar(30), otherwise an int.
TCExpr DatePartFn(TCall& c, int part, bool name, size_t arg)
{
    c.Compile(arg);
    // Unlike in DATEADD, no constant is pushed for the part, so the date does not stand at arg but
    // is the last entry of c.A.
    const size_t i = c.A.size() - 1;
    RefuseFinePartsOfDateTime(c, part, i);
    const TSqlText d = c.Date(i);
    // The number of a weekday depends on the session's DATEFIRST setting. It is passed as an
    // expression for every part, so the runtime call has one shape.
    const TCExpr first = c.C.SessionValue(TSessionValue::DateFirst, TSqlType::Of(TSqlKind::TinyInt));
    return c.Result(QStringLiteral("KVX_DATEPART(") + Num(part) + QStringLiteral(", ") + d + QStringLiteral(", ") + first.Sql +
                        QStringLiteral(", ") + Num(name ? 1 : 0) + u')',
                    name ? TSqlType::Of(TSqlKind::NVarChar, 30) : TSqlType::Of(TSqlKind::Int));
}

} // namespace

// Wraps an expression in a runtime conversion between two known types. POWER uses it to leave
// float, the IDENT_ functions to turn a bigint into a decimal.
TSqlText KvxConvert(const TSqlText& sql, const TSqlType& from, const TSqlType& to)
{
    return "KVX_CONV(" + sql + QStringLiteral(", ") + QString::number(from.Packed()) + QStringLiteral(", ") +
           QString::number(to.Packed()) + QStringLiteral(", 0, 0)");
}

// The string functions, with ISNUMERIC and ISDATE: they ask whether a text
// reads as a number or a date.
void RegisterTextFunctions(QHash<QString, THandler>& m)
{
    const TSqlType intType = TSqlType::Of(TSqlKind::Int);
    m.insert(QStringLiteral("LEN"), [intType](TCall& c) {
        c.Arity(1);
        c.Compile();
        TSqlType t;
        const TSqlText s = c.Text(0, &t);
        // The length of a (MAX) text may exceed an int, so its type is bigint, as it is for
        // DATALENGTH.
        return c.Result(FormatSql("KVX_LEN(%1)", {s}), t.IsMax() ? TSqlType::Of(TSqlKind::BigInt) : intType);
    });
    m.insert(QStringLiteral("DATALENGTH"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        // The argument goes in unconverted with its type, because the number of bytes depends on
        // that type: the same letters take twice the room in nvarchar as in varchar.
        return c.Result(SqlCall("KVX_DATALENGTH", {c.A[0].Sql, QString::number(c.A[0].Type.Packed())}),
                        TSqlType::Of(c.A[0].Type.IsMax() ? TSqlKind::BigInt : TSqlKind::Int));
    });
    // One handler body serves both names, and the name is spliced into the runtime function's:
    // KVX_LEFT or KVX_RIGHT. Capturing the bare pointer is fine, as it points to a string literal.
    for (const char* side : {"LEFT", "RIGHT"})
        m.insert(QLatin1String(side), [side](TCall& c) {
            c.Arity(2);
            c.Compile();
            TSqlType t;
            const TSqlText s = c.Text(0, &t);
            return c.Result(FormatSql("KVX_%1(%2, %3)", {QLatin1String(side), s, c.Int(1)}), TextResult(t, t.Length));
        });
    m.insert(QStringLiteral("SUBSTRING"), [](TCall& c) {
        c.Arity(3);
        c.Compile();
        // A number or a date is not read as its text here, as it is by LEFT and RIGHT.
        const TSqlType& of = c.A[0].Type;
        if (!of.IsText() && !of.IsBinary() && !of.IsNull())
            RaiseCatalogued(8116, {ConversionTypeName(of), 1, QStringLiteral("substring")});
        TSqlType t;
        // Binary data bypasses c.Text so that it stays binary; its type is then set by hand, since
        // c.Text has not filled t.
        const TSqlText s = c.A[0].Type.IsBinary() ? c.A[0].Sql : c.Text(0, &t);
        if (c.A[0].Type.IsBinary())
            t = c.A[0].Type;
        return c.Result(FormatSql("KVX_SUBSTRING(%1, %2, %3)", {s, c.Int(1), c.Int(2)}),
                        t.IsBinary() ? t : TextResult(t, t.Length));
    });
    m.insert(QStringLiteral("CHARINDEX"), [intType](TCall& c) {
        c.Arity(2, 3);
        c.Compile();
        const TSqlText needle = c.Text(0), hay = c.Text(1);
        const TSqlText start = c.A.size() > 2 ? c.Int(2) : QStringLiteral("1");
        // The comparison uses one collation worked out from both texts, so whether case matters is
        // settled at compile time.
        return c.Result(FormatSql("KVX_CHARINDEX(%1, %2, %3, %4)", {needle, hay, start, QString::number(c.Collation(0, 1))}),
                        intType);
    });
    m.insert(QStringLiteral("PATINDEX"), [intType](TCall& c) {
        c.Arity(2);
        c.Compile();
        const TSqlText pattern = c.Text(0), text = c.Text(1);
        return c.Result(FormatSql("KVX_PATINDEX(%1, %2, %3)", {pattern, text, QString::number(c.Collation(0, 1))}), intType);
    });
    m.insert(QStringLiteral("REPLACE"), [](TCall& c) {
        c.Arity(3);
        c.Compile();
        TSqlType t;
        const TSqlText s = c.Text(0, &t);
        const TSqlText find = c.Text(1), repl = c.Text(2);
        // A replacement can be longer than what it replaces, so the input's length is no bound and
        // the widest type of its kind is declared.
        const TSqlType r = t.IsMax() ? TextResult(t, 0) : TSqlType::Of(t.IsUnicode() ? TSqlKind::NVarChar : TSqlKind::VarChar,
                                                                      t.IsUnicode() ? 4000 : 8000);
        // A text not (MAX) is cut at 8,000 bytes.
        return c.Result(CutToType(FormatSql("KVX_REPLACE(%1, %2, %3, %4)", {s, find, repl, QString::number(c.Collation(0, 1))}), r), r);
    });
    m.insert(QStringLiteral("REPLICATE"), [](TCall& c) {
        c.Arity(2);
        c.Compile();
        TSqlType t;
        const TSqlText s = c.Text(0, &t);
        // The limit goes into the runtime call, in characters, instead of being applied by
        // CutToType afterwards; -1 stands for a (MAX) text without one.
        const int limit = t.IsMax() ? -1 : (t.IsUnicode() ? 4000 : 8000);
        return c.Result(FormatSql("KVX_REPLICATE(%1, %2, %3)", {s, c.Int(1), QString::number(limit)}),
                        t.IsMax() ? TextResult(t, 0) : TSqlType::Of(t.IsUnicode() ? TSqlKind::NVarChar : TSqlKind::VarChar, limit));
    });
    m.insert(QStringLiteral("SPACE"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        // Built as a single blank repeated by the runtime, with the varchar limit of 8000
        // characters.
        return c.Result(FormatSql("KVX_REPLICATE(' ', %1, 8000)", {c.Int(0)}), TSqlType::VarCharOf(8000));
    });
    m.insert(QStringLiteral("REVERSE"), [](TCall& c) { return StringFn(c, "KVX_REVERSE"); });
    m.insert(QStringLiteral("UPPER"), [](TCall& c) { return CaseFn(c, "KVX_UPPER"); });
    m.insert(QStringLiteral("LOWER"), [](TCall& c) { return CaseFn(c, "KVX_LOWER"); });
    m.insert(QStringLiteral("LTRIM"), [](TCall& c) { return StringFn(c, "KVX_LTRIM"); });
    m.insert(QStringLiteral("RTRIM"), [](TCall& c) { return StringFn(c, "KVX_RTRIM"); });
    m.insert(QStringLiteral("TRIM"), [](TCall& c) {
        // Simple marks the form with FROM here; a plain TRIM(string) goes the way of LTRIM and
        // RTRIM.
        if (!c.E.Simple)
            return StringFn(c, "KVX_TRIM");
        // TRIM(characters FROM string): Args are the string and the characters.
        c.Compile();
        if (c.A[1].Type.IsMax() || c.A[1].Type.IsLob())
            RaiseCatalogued(8116, {c.A[1].Type.Name(), 1, QStringLiteral("Trim")});
        TSqlType t;
        const TSqlText s = c.Text(0, &t);
        const TSqlText characters = c.Text(1);
        // A fixed-length text cannot keep its type once blanks or other characters are taken off,
        // so it gets the type TextResult derives; other texts keep theirs.
        TCExpr r = c.Result(QString(), t.IsFixedText() ? TextResult(t, t.Length) : t);
        // Only the string's collation decides which characters match; that of the character list
        // is not consulted.
        r.Sql = FormatSql("KVX_TRIMCHARS(%1, %2, %3)", {s, characters, QString::number(EffectiveCollationOf(c.A[0]))});
        return r;
    });
    m.insert(QStringLiteral("STUFF"), [](TCall& c) {
        c.Arity(4);
        c.Compile();
        TSqlType t;
        const TSqlText s = c.Text(0, &t);
        const TSqlText repl = c.Text(3);
        const TSqlType r = t.IsMax() ? TextResult(t, 0) : TSqlType::Of(t.IsUnicode() ? TSqlKind::NVarChar : TSqlKind::VarChar,
                                                                      t.IsUnicode() ? 4000 : 8000);
        // A result past 8,000 bytes fails on the server, in words not known here: refused.
        const TSqlText stuffed = FormatSql("KVX_STUFF(%1, %2, %3, %4)", {s, c.Int(1), c.Int(2), repl});
        // Where REPLACE cuts silently, this wraps the text in a length check that knows the limit
        // and the function's name. A (MAX) result has no limit to check.
        return c.Result(r.IsMax() ? stuffed : SqlCall("KVX_TEXTLIMIT", {stuffed, Num(r.Length), QStringLiteral("'STUFF'")}), r);
    });
    m.insert(QStringLiteral("CONCAT"), [](TCall& c) {
        if (c.E.Args.size() < 2)
            RaiseCatalogued(189, {QStringLiteral("concat"), 2, 254});
        c.Compile();
        TSqlList parts;
        bool unicode = false;
        int length = 0;
        for (size_t i = 0; i < c.A.size(); ++i) {
            const TSqlType t = ConcatPart(c, i);
            unicode = unicode || t.IsUnicode();
            // Once a (MAX) argument appears the length turns to -1 and stays there. Otherwise it
            // adds up: varchar(2) and nvarchar(3) give 5, and the result is nvarchar(5) because
            // one part is Unicode.
            length = (length < 0 || t.IsMax()) ? -1 : length + t.Length;
            // In SQLite a NULL operand makes the whole || chain NULL, while CONCAT treats it as an
            // empty text. For the same reason the result can be marked as not NULL below.
            parts << FormatSql("IFNULL(%1, '')", {c.A[i].Sql});
        }
        // Without a (MAX) argument the text is cut at 8,000 bytes.
        const TSqlType r = ConcatResult(unicode, length);
        TCExpr e = c.Result(CutToType(u'(' + parts.Join(" || ") + u')', r, length), r);
        e.NotNull = true;
        return e;
    });
    m.insert(QStringLiteral("CONCAT_WS"), [](TCall& c) {
        if (c.E.Args.size() < 3)
            RaiseCatalogued(189, {QStringLiteral("concat_ws"), 3, 254});
        c.Compile();
        bool unicode = false;
        int length = 0;
        TSqlType t = ConcatPart(c, 0);
        unicode = t.IsUnicode();
        const int sepLength = t.IsMax() ? -1 : t.Length;
        // A NULL argument is skipped with its separator; the first separator is cut off at the end.
        const TSqlText sep = FormatSql("IFNULL(%1, '')", {c.A[0].Sql});
        TSqlList parts;
        for (size_t i = 1; i < c.A.size(); ++i) {
            t = ConcatPart(c, i);
            unicode = unicode || t.IsUnicode();
            // One separator is counted for each value, one more than can remain, so the length is
            // an upper bound: varchar(2) and varchar(3) with a one-character separator give 3 + 4
            // = 7, though the longest result has 6.
            length = (length < 0 || t.IsMax() || sepLength < 0) ? -1 : length + t.Length + sepLength;
            // Every value carries its separator in front, so a skipped one leaves no doubled
            // separator behind.
            parts << FormatSql("CASE WHEN %1 IS NULL THEN '' ELSE %2 || %1 END", {c.A[i].Sql, sep});
        }
        const TSqlType r = ConcatResult(unicode, length);
        // For ',' with 'a', NULL and 'b' the parts join to ',a,b', and SUBSTR from LENGTH(',') + 1
        // = 2 leaves 'a,b'. If all values are NULL the joined text is empty and so is the result.
        TCExpr e = c.Result(CutToType(QStringLiteral("SUBSTR(") + parts.Join(" || ") + QStringLiteral(", LENGTH(") +
                                          sep + QStringLiteral(") + 1)"),
                                      r, length),
                            r);
        e.NotNull = true;
        return e;
    });
    m.insert(QStringLiteral("STR"), [](TCall& c) {
        c.Arity(1, 3);
        c.Compile();
        // Left out, the length is 10 and the number of decimals 0, as in T-SQL.
        const TSqlText len = c.A.size() > 1 ? c.Int(1) : QStringLiteral("10");
        const TSqlText dec = c.A.size() > 2 ? c.Int(2) : QStringLiteral("0");
        const TSqlText x = c.C.Convert(c.A[0], TSqlType::Of(TSqlKind::Float), TConvertMode::Cast).Sql;
        return c.Result(FormatSql("KVX_STR(%1, %2, %3)", {x, len, dec}), TSqlType::Of(TSqlKind::VarChar, 8000));
    });
    m.insert(QStringLiteral("CHAR"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        // The second argument separates the byte-coded form (0) from the Unicode one (1); CHAR and
        // NCHAR share the runtime function, as ASCII and UNICODE share KVX_ASCII.
        return c.Result(FormatSql("KVX_CHAR(%1, 0)", {c.Int(0)}), TSqlType::Of(TSqlKind::Char, 1));
    });
    m.insert(QStringLiteral("NCHAR"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        return c.Result(FormatSql("KVX_CHAR(%1, 1)", {c.Int(0)}), TSqlType::Of(TSqlKind::NChar, 1));
    });
    m.insert(QStringLiteral("ASCII"), [intType](TCall& c) {
        c.Arity(1);
        c.Compile();
        return c.Result(FormatSql("KVX_ASCII(%1, 0)", {c.Text(0)}), intType);
    });
    m.insert(QStringLiteral("UNICODE"), [intType](TCall& c) {
        c.Arity(1);
        c.Compile();
        return c.Result(FormatSql("KVX_ASCII(%1, 1)", {c.Text(0)}), intType);
    });
    m.insert(QStringLiteral("QUOTENAME"), [](TCall& c) {
        c.Arity(1, 2);
        c.Compile();
        const TSqlText q = c.A.size() > 1 ? c.Text(1) : QStringLiteral("'['");
        return c.Result(FormatSql("KVX_QUOTENAME(%1, %2)", {c.Text(0), q}), TSqlType::Of(TSqlKind::NVarChar, 258));
    });
    m.insert(QStringLiteral("ISNUMERIC"), [intType](TCall& c) {
        c.Arity(1);
        c.Compile();
        // The value goes in as it is, with its type, rather than as text, so the runtime can judge
        // a number by its type. ISDATE does the same.
        return c.Result(SqlCall("KVX_ISNUMERIC", {c.A[0].Sql, QString::number(c.A[0].Type.Packed())}), intType);
    });
    m.insert(QStringLiteral("ISDATE"), [intType](TCall& c) {
        c.Arity(1);
        c.Compile();
        return c.Result(SqlCall("KVX_ISDATE", {c.A[0].Sql, QString::number(c.A[0].Type.Packed())}), intType);
    });
}

void RegisterNullFunctions(QHash<QString, THandler>& m)
{
    m.insert(QStringLiteral("ISNULL"), IsNullFn);
    m.insert(QStringLiteral("COALESCE"), CoalesceFn);
    m.insert(QStringLiteral("NULLIF"), NullIfFn);
    m.insert(QStringLiteral("IIF"), IifFn);
    m.insert(QStringLiteral("CHOOSE"), ChooseFn);
}

void RegisterMathFunctions(QHash<QString, THandler>& m)
{
    m.insert(QStringLiteral("ROUND"), RoundFn);
    m.insert(QStringLiteral("CEILING"), [](TCall& c) { return CeilingFloorFn(c, true); });
    m.insert(QStringLiteral("FLOOR"), [](TCall& c) { return CeilingFloorFn(c, false); });
    m.insert(QStringLiteral("ABS"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        // An integer type goes along: its smallest value has no positive twin in it.
        const TSqlType type = NumericResult(c.A[0].Type);
        const TSqlText x = c.C.Convert(c.A[0], type, TConvertMode::Cast).Sql;
        // KVX_MATH gets a type for integers as well as for decimals and money; for float and real
        // ExactArgType yields NULL. For smallint, -32768 would become 32768, past the type's
        // 32767, and the runtime can tell this only from the type.
        const QString range = type.IsInteger() ? Num(type.Packed()) : ExactArgType(type);
        return c.Result(QStringLiteral("KVX_MATH(23, ") + x + QStringLiteral(", ") + range + u')', type);
    });
    m.insert(QStringLiteral("SIGN"), [](TCall& c) { return SameTypeFn(c, 24); });
    m.insert(QStringLiteral("POWER"), PowerFn);
    m.insert(QStringLiteral("SQL_VARIANT_PROPERTY"), VariantPropertyFn);
    // The numbers select the operation inside KVX_MATH and must agree with its own numbering. All
    // of these take one argument.
    const std::pair<const char*, int> floats[] = {{"SQRT", 1}, {"EXP", 2}, {"LOG10", 4}, {"SIN", 5}, {"COS", 6}, {"TAN", 7},
                                                 {"ASIN", 8}, {"ACOS", 9}, {"ATAN", 10}, {"DEGREES", 11}, {"RADIANS", 12},
                                                 {"SQUARE", 13}, {"COT", 14}};
    for (const auto& [name, code] : floats)
        m.insert(QLatin1String(name), [code = code](TCall& c) { return MathFloat(c, code, 1); });
    m.insert(QStringLiteral("ATN2"), [](TCall& c) { return MathFloat(c, 15, 2); });
    m.insert(QStringLiteral("LOG"), [](TCall& c) {
        c.Arity(1, 2);
        // The number of arguments actually given is passed on, so the same code 3 covers the
        // natural logarithm and the one with a base.
        return MathFloat(c, 3, static_cast<int>(c.E.Args.size()));
    });
    m.insert(QStringLiteral("PI"), [](TCall& c) {
        c.Arity(0);
        return c.Result(QStringLiteral("3.141592653589793"), TSqlType::Of(TSqlKind::Float));
    });
}

void RegisterDateFunctions(QHash<QString, THandler>& m)
{
    // Handlers capture this helper by copy, as they stay in the table after the registering
    // function has returned.
    const auto now = [](TCall& c, TSessionValue v, TSqlKind kind) {
        c.Arity(0);
        return c.C.SessionValue(v, TSqlType::Of(kind));
    };
    // GETDATE, CURRENT_TIMESTAMP and SYSDATETIME all read the same session value and differ only
    // in the type it is given, datetime or datetime2.
    m.insert(QStringLiteral("GETDATE"), [now](TCall& c) { return now(c, TSessionValue::Now, TSqlKind::DateTime); });
    m.insert(QStringLiteral("CURRENT_TIMESTAMP"), [now](TCall& c) { return now(c, TSessionValue::Now, TSqlKind::DateTime); });
    m.insert(QStringLiteral("SYSDATETIME"), [now](TCall& c) { return now(c, TSessionValue::Now, TSqlKind::DateTime2); });
    m.insert(QStringLiteral("GETUTCDATE"), [now](TCall& c) { return now(c, TSessionValue::UtcNow, TSqlKind::DateTime); });
    m.insert(QStringLiteral("SYSUTCDATETIME"), [now](TCall& c) { return now(c, TSessionValue::UtcNow, TSqlKind::DateTime2); });
    m.insert(QStringLiteral("DATEADD"), DateAddFn);
    m.insert(QStringLiteral("DATEDIFF"), [](TCall& c) { return DateDiffFn(c, false); });
    m.insert(QStringLiteral("DATEDIFF_BIG"), [](TCall& c) { return DateDiffFn(c, true); });
    m.insert(QStringLiteral("DATEPART"), [](TCall& c) {
        c.Arity(2);
        // The part is read from the call itself and only the date, at place 1, is compiled.
        const int part = c.DatePart();
        return DatePartFn(c, part, false, 1);
    });
    m.insert(QStringLiteral("DATENAME"), [](TCall& c) {
        c.Arity(2);
        const int part = c.DatePart();
        return DatePartFn(c, part, true, 1);
    });
    // 0, 2 and 4 are the numbers of year, month and day, so YEAR(d) compiles to the same runtime
    // call as DATEPART(year, d).
    for (const auto& [name, part] : {std::pair{"YEAR", 0}, std::pair{"MONTH", 2}, std::pair{"DAY", 4}})
        m.insert(QLatin1String(name), [part = part](TCall& c) {
            c.Arity(1);
            return DatePartFn(c, part, false, 0);
        });
    m.insert(QStringLiteral("EOMONTH"), [](TCall& c) {
        c.Arity(1, 2);
        c.Compile();
        const TSqlText d = c.Date(0);
        const TSqlText months = c.A.size() > 1 ? c.Int(1) : QStringLiteral("0");
        return c.Result(QStringLiteral("KVX_EOMONTH(") + d + QStringLiteral(", ") + months + u')', TSqlType::Of(TSqlKind::Date));
    });
    m.insert(QStringLiteral("DATEFROMPARTS"), [](TCall& c) {
        c.Arity(3);
        c.Compile();
        // KVX_FROMPARTS takes seven parts and a flag. A date fills the four clock parts with 0 and
        // sets the flag to 1; DATETIMEFROMPARTS supplies all seven itself and sets it to 0.
        return c.Result(QStringLiteral("KVX_FROMPARTS(") + c.Int(0) + u',' + c.Int(1) + u',' + c.Int(2) +
                            QStringLiteral(", 0, 0, 0, 0, 1)"),
                        TSqlType::Of(TSqlKind::Date));
    });
    m.insert(QStringLiteral("DATETIMEFROMPARTS"), [](TCall& c) {
        c.Arity(7);
        c.Compile();
        TSqlList parts;
        for (size_t i = 0; i < 7; ++i)
            parts << c.Int(i);
        return c.Result(QStringLiteral("KVX_FROMPARTS(") + parts.Join(",") + QStringLiteral(", 0)"),
                        TSqlType::Of(TSqlKind::DateTime));
    });
}

void RegisterSystemFunctions(QHash<QString, THandler>& m)
{
    // Builds a handler for a function without arguments that just reads one session value. The
    // value's identity and type are copied into the handler, so nothing refers back to this
    // function's locals.
    const auto session = [](TSessionValue v, TSqlType type) {
        return [v, type](TCall& c) {
            c.Arity(0);
            return c.C.SessionValue(v, type);
        };
    };
    const TSqlType name128 = TSqlType::Of(TSqlKind::NVarChar, 128);
    m.insert(QStringLiteral("SCOPE_IDENTITY"), session(TSessionValue::ScopeIdentity, TSqlType::DecimalOf(38, 0)));
    m.insert(QStringLiteral("HOST_NAME"), session(TSessionValue::HostName, name128));
    m.insert(QStringLiteral("APP_NAME"), session(TSessionValue::AppName, name128));
    // The server tells logins from database users; here all these names read the one user name of
    // the session.
    for (const char* user : {"USER_NAME", "SUSER_SNAME", "SUSER_NAME", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER", "USER"})
        m.insert(QLatin1String(user), session(TSessionValue::UserName, name128));
    m.insert(QStringLiteral("XACT_STATE"), session(TSessionValue::XactState, TSqlType::Of(TSqlKind::SmallInt)));
    m.insert(QStringLiteral("ERROR_MESSAGE"), session(TSessionValue::ErrorMessage, TSqlType::Of(TSqlKind::NVarChar, 4000)));
    m.insert(QStringLiteral("ERROR_NUMBER"), session(TSessionValue::ErrorNumber, TSqlType::Of(TSqlKind::Int)));
    m.insert(QStringLiteral("ERROR_SEVERITY"), session(TSessionValue::ErrorSeverity, TSqlType::Of(TSqlKind::Int)));
    m.insert(QStringLiteral("ERROR_STATE"), session(TSessionValue::ErrorState, TSqlType::Of(TSqlKind::Int)));
    m.insert(QStringLiteral("ERROR_PROCEDURE"), session(TSessionValue::ErrorProcedure, name128));
    m.insert(QStringLiteral("DB_NAME"), [name128](TCall& c) {
        // One argument passes the count check on purpose, so that it meets the refusal of this
        // form rather than an error about the number of arguments.
        c.Arity(0, 1);
        if (!c.E.Args.empty())
            RefuseForm(QStringLiteral("DB_NAME(database_id)"));
        return c.C.SessionValue(TSessionValue::DatabaseName, name128);
    });
    m.insert(QStringLiteral("NEWID"), [](TCall& c) {
        c.Arity(0);
        TCExpr r = c.Result(QStringLiteral("KVX_NEWID()"), TSqlType::Of(TSqlKind::UniqueIdentifier));
        // The call has no arguments that could show it to vary, yet each evaluation must give a
        // new value, so it is marked as not constant explicitly.
        r.Constant = false;
        return r;
    });
    m.insert(QStringLiteral("OBJECT_ID"), [](TCall& c) {
        c.Arity(1, 2);
        c.Compile();
        // A missing object type is passed as NULL, which keeps the runtime call at two arguments.
        const TSqlText type = c.A.size() > 1 ? c.Text(1) : QStringLiteral("NULL");
        return c.Result(QStringLiteral("KVX_OBJECT_ID(") + c.Text(0) + QStringLiteral(", ") + type + u')', TSqlType::Of(TSqlKind::Int));
    });
    for (const char* which : {"CURRENT", "SEED", "INCR"}) {
        const QString name = QStringLiteral("IDENT_") + QLatin1String(which);
        // The full name is captured by value, since the loop variable is gone when the handler
        // runs; IDENT_SEED thus calls KVX_IDENT_SEED.
        m.insert(name, [name](TCall& c) {
            c.Arity(1);
            c.Compile();
            // The runtime gives a bigint; the server's type is decimal(38,0).
            const TSqlType type = TSqlType::DecimalOf(38, 0);
            return c.Result(KvxConvert(QStringLiteral("KVX_") + name + u'(' + c.Text(0) + u')', TSqlType::Of(TSqlKind::BigInt), type),
                            type);
        });
    }
    m.insert(QStringLiteral("COL_LENGTH"), [](TCall& c) {
        c.Arity(2);
        c.Compile();
        return c.Result(QStringLiteral("KVX_COL_LENGTH(") + c.Text(0) + QStringLiteral(", ") + c.Text(1) + u')',
                        TSqlType::Of(TSqlKind::SmallInt));
    });
    m.insert(QStringLiteral("SERVERPROPERTY"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        // SQL Server returns a sql_variant here and for SESSION_CONTEXT. Both are typed as
        // nvarchar instead, so a number among the properties also counts as text in the
        // surrounding expression.
        return c.Result(QStringLiteral("KVX_SERVERPROPERTY(") + c.Text(0) + u')', TSqlType::Of(TSqlKind::NVarChar, 128));
    });
    m.insert(QStringLiteral("SESSION_CONTEXT"), [](TCall& c) {
        c.Arity(1);
        c.Compile();
        return c.Result(QStringLiteral("KVX_SESSION_CONTEXT(") + c.Text(0) + u')', TSqlType::Of(TSqlKind::NVarChar, 4000));
    });
}

} // namespace kvx::standin
