// Function calls: system variables, built-in functions looked up by name
// (their table is compiler_builtins.cpp), aggregates and window functions.
#include "platform/sqlengine/compile/compiler_function_call.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace kvx::standin {

namespace {

const QSet<QString>& AggregateNames()
{
    static const QSet<QString> names = {QStringLiteral("COUNT"), QStringLiteral("COUNT_BIG"), QStringLiteral("SUM"),
                                        QStringLiteral("AVG"), QStringLiteral("MIN"), QStringLiteral("MAX"),
                                        QStringLiteral("STRING_AGG"), QStringLiteral("STDEV"), QStringLiteral("STDEVP"),
                                        QStringLiteral("VAR"), QStringLiteral("VARP"), QStringLiteral("GROUPING"),
                                        QStringLiteral("CHECKSUM_AGG")};
    return names;
}

// SQL Server's built-in functions this database does not build: a call is
// refused by name (a name SQL Server does not know fails with 195).
const QSet<QString>& RefusedBuiltins()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name :
             {"FORMAT", "PARSE", "TRY_PARSE", "SOUNDEX", "DIFFERENCE", "CHECKSUM", "BINARY_CHECKSUM", "HASHBYTES", "COMPRESS",
              "DECOMPRESS", "JSON_VALUE", "JSON_QUERY", "JSON_MODIFY", "JSON_PATH_EXISTS", "JSON_OBJECT", "JSON_ARRAY", "ISJSON",
              "OPENJSON", "STRING_SPLIT", "STRING_ESCAPE", "TRANSLATE", "SWITCHOFFSET", "TODATETIMEOFFSET", "SYSDATETIMEOFFSET",
              "DATETIMEOFFSETFROMPARTS", "DATETIME2FROMPARTS", "SMALLDATETIMEFROMPARTS", "TIMEFROMPARTS", "DATE_BUCKET",
              "DATETRUNC", "CURRENT_TIMEZONE", "CURRENT_TIMEZONE_ID", "OBJECT_NAME", "OBJECT_SCHEMA_NAME", "OBJECT_DEFINITION",
              "OBJECTPROPERTY", "OBJECTPROPERTYEX", "COLUMNPROPERTY", "COL_NAME", "INDEX_COL", "INDEXPROPERTY",
              "INDEXKEY_PROPERTY", "DATABASEPROPERTYEX", "DB_ID", "SCHEMA_ID", "SCHEMA_NAME", "TYPE_ID", "TYPE_NAME",
              "TYPEPROPERTY", "FILE_ID", "FILE_IDEX", "FILE_NAME", "FILEGROUP_ID", "FILEGROUP_NAME", "FILEPROPERTY",
              "FILEGROUPPROPERTY", "STATS_DATE", "ORIGINAL_DB_NAME", "PARSENAME", "APPLOCK_MODE", "APPLOCK_TEST",
              "ASSEMBLYPROPERTY", "FULLTEXTCATALOGPROPERTY", "FULLTEXTSERVICEPROPERTY", "NEXT", "CONTEXT_INFO", "RAND",
              "NEWSEQUENTIALID", "GREATEST", "LEAST", "ERROR_LINE", "FORMATMESSAGE", "ROWCOUNT_BIG", "HOST_ID",
              "SESSION_ID", "CURRENT_REQUEST_ID", "CURRENT_TRANSACTION_ID", "CONNECTIONPROPERTY", "SESSIONPROPERTY",
              "GETANSINULL", "MIN_ACTIVE_ROWVERSION", "CURSOR_STATUS", "TRIGGER_NESTLEVEL", "COLUMNS_UPDATED", "EVENTDATA",
              "USER_ID", "SUSER_ID", "SUSER_SID", "DATABASE_PRINCIPAL_ID", "ORIGINAL_LOGIN", "IS_MEMBER", "IS_ROLEMEMBER",
              "IS_SRVROLEMEMBER", "HAS_DBACCESS", "HAS_PERMS_BY_NAME", "PERMISSIONS", "LOGINPROPERTY", "PWDENCRYPT",
              "PWDCOMPARE", "CRYPT_GEN_RANDOM", "ENCRYPTBYPASSPHRASE", "DECRYPTBYPASSPHRASE", "ENCRYPTBYKEY", "DECRYPTBYKEY",
              "ENCRYPTBYCERT", "DECRYPTBYCERT", "ENCRYPTBYASYMKEY", "DECRYPTBYASYMKEY", "KEY_ID", "KEY_GUID", "KEY_NAME",
              "CERT_ID", "ASYMKEY_ID", "SIGNBYCERT", "SIGNBYASYMKEY", "VERIFYSIGNEDBYCERT", "VERIFYSIGNEDBYASYMKEY",
              "TEXTPTR", "TEXTVALID", "APPROX_COUNT_DISTINCT", "PERCENTILE_CONT", "PERCENTILE_DISC",
              "APPROX_PERCENTILE_CONT", "APPROX_PERCENTILE_DISC", "GET_FILESTREAM_TRANSACTION_CONTEXT"})
            set.insert(QLatin1String(name));
        return set;
    }();
    return names;
}

[[noreturn]] void RaiseNestedWindow()
{
    RaiseCatalogued(4109);
}

// Functions that exist only with an OVER clause (10753 without one).
const QSet<QString>& WindowOnly()
{
    static const QSet<QString> names = {QStringLiteral("ROW_NUMBER"), QStringLiteral("RANK"), QStringLiteral("DENSE_RANK"),
                                        QStringLiteral("NTILE"), QStringLiteral("LAG"), QStringLiteral("LEAD"),
                                        QStringLiteral("FIRST_VALUE"), QStringLiteral("LAST_VALUE"),
                                        QStringLiteral("PERCENT_RANK"), QStringLiteral("CUME_DIST")};
    return names;
}

} // namespace

int DatePartCode(const QString& name)
{
    static const QHash<QString, int> parts = {
        {QStringLiteral("YEAR"), 0}, {QStringLiteral("YY"), 0}, {QStringLiteral("YYYY"), 0},
        {QStringLiteral("QUARTER"), 1}, {QStringLiteral("QQ"), 1}, {QStringLiteral("Q"), 1},
        {QStringLiteral("MONTH"), 2}, {QStringLiteral("MM"), 2}, {QStringLiteral("M"), 2},
        {QStringLiteral("DAYOFYEAR"), 3}, {QStringLiteral("DY"), 3}, {QStringLiteral("Y"), 3},
        {QStringLiteral("DAY"), 4}, {QStringLiteral("DD"), 4}, {QStringLiteral("D"), 4},
        {QStringLiteral("WEEK"), 5}, {QStringLiteral("WK"), 5}, {QStringLiteral("WW"), 5},
        {QStringLiteral("WEEKDAY"), 6}, {QStringLiteral("DW"), 6}, {QStringLiteral("W"), 6},
        {QStringLiteral("HOUR"), 7}, {QStringLiteral("HH"), 7},
        {QStringLiteral("MINUTE"), 8}, {QStringLiteral("MI"), 8}, {QStringLiteral("N"), 8},
        {QStringLiteral("SECOND"), 9}, {QStringLiteral("SS"), 9}, {QStringLiteral("S"), 9},
        {QStringLiteral("MILLISECOND"), 10}, {QStringLiteral("MS"), 10},
        {QStringLiteral("ISO_WEEK"), 11}, {QStringLiteral("ISOWK"), 11}, {QStringLiteral("ISOWW"), 11},
        {QStringLiteral("MICROSECOND"), 12}, {QStringLiteral("MCS"), 12},
        {QStringLiteral("NANOSECOND"), 13}, {QStringLiteral("NS"), 13},
    };
    return parts.value(name.toUpper(), -1);
}

namespace {

const QHash<QString, THandler>& Handlers();

// A ROWS or RANGE frame as SQLite writes it, from its bounds. What SQL Server
// does not take and SQLite would answer (a frame without ORDER BY, RANGE with
// an offset, a start after the end, a frame of a ranking function) is refused.
QString FrameSql(const TOverClause& over, bool ranking)
{
    using K = TFrameBound::Kind;
    const auto offset = [](const TFrameBound& b) { return b.BoundKind == K::Preceding || b.BoundKind == K::Following; };
    // Where a bound stands: by its kind, then by its rows (more rows before stand earlier).
    const auto place = [](const TFrameBound& b) {
        return std::pair{static_cast<int>(b.BoundKind), b.BoundKind == K::Preceding ? -b.Rows : b.Rows};
    };
    if (ranking)
        RefuseForm(QStringLiteral("a window frame of a ranking function"));
    if (over.OrderBy.empty())
        RefuseForm(QStringLiteral("a window frame without ORDER BY"));
    if (over.Range && (offset(over.Start) || offset(over.End)))
        RefuseForm(QStringLiteral("a RANGE window frame with an offset"));
    if (over.Start.BoundKind == K::UnboundedFollowing || over.End.BoundKind == K::UnboundedPreceding || place(over.End) < place(over.Start))
        RefuseForm(QStringLiteral("a window frame that ends before it starts"));
    const auto bound = [](const TFrameBound& b) {
        switch (b.BoundKind) {
        case K::UnboundedPreceding: return QStringLiteral("UNBOUNDED PRECEDING");
        case K::Preceding: return QString::number(b.Rows) + QStringLiteral(" PRECEDING");
        case K::CurrentRow: return QStringLiteral("CURRENT ROW");
        case K::Following: return QString::number(b.Rows) + QStringLiteral(" FOLLOWING");
        case K::UnboundedFollowing: return QStringLiteral("UNBOUNDED FOLLOWING");
        }
        return QString();
    };
    return (over.Range ? QStringLiteral("RANGE BETWEEN ") : QStringLiteral("ROWS BETWEEN ")) + bound(over.Start) +
           QStringLiteral(" AND ") + bound(over.End);
}

// A window of a grouped query reads the groups: it is grouped when every
// expression of its call and OVER clause is (the first that is not is named).
void KeepGrouping(TCExpr& window, const TCExpr& part)
{
    if (part.Grouped)
        return;
    if (window.Grouped)
        window.Ungrouped = part.Ungrouped;
    window.Grouped = false;
}

} // namespace

TCExpr TCompiler::SystemVariable(const TExpr& e)
{
    static const QHash<QString, std::pair<TSessionValue, TSqlType>> vars = {
        {QStringLiteral("@@IDENTITY"), {TSessionValue::Identity, TSqlType::DecimalOf(38, 0)}},
        {QStringLiteral("@@ROWCOUNT"), {TSessionValue::RowCount, TSqlType::Of(TSqlKind::Int)}},
        {QStringLiteral("@@TRANCOUNT"), {TSessionValue::TranCount, TSqlType::Of(TSqlKind::Int)}},
        {QStringLiteral("@@SPID"), {TSessionValue::Spid, TSqlType::Of(TSqlKind::SmallInt)}},
        {QStringLiteral("@@ERROR"), {TSessionValue::Error, TSqlType::Of(TSqlKind::Int)}},
        {QStringLiteral("@@VERSION"), {TSessionValue::Version, TSqlType::Of(TSqlKind::NVarChar, 300)}},
        {QStringLiteral("@@SERVERNAME"), {TSessionValue::ServerName, TSqlType::Of(TSqlKind::NVarChar, 128)}},
        {QStringLiteral("@@LANGUAGE"), {TSessionValue::Language, TSqlType::Of(TSqlKind::NVarChar, 128)}},
        {QStringLiteral("@@DATEFIRST"), {TSessionValue::DateFirst, TSqlType::Of(TSqlKind::TinyInt)}},
        {QStringLiteral("@@NESTLEVEL"), {TSessionValue::NestLevel, TSqlType::Of(TSqlKind::Int)}},
    };
    // SQL Server's other system functions of this form.
    static const QSet<QString> refused = {
        QStringLiteral("@@CONNECTIONS"), QStringLiteral("@@CPU_BUSY"), QStringLiteral("@@DBTS"), QStringLiteral("@@DEF_SORTORDER_ID"),
        QStringLiteral("@@DEFAULT_LANGID"), QStringLiteral("@@IDLE"), QStringLiteral("@@IO_BUSY"), QStringLiteral("@@LANGID"),
        QStringLiteral("@@LOCK_TIMEOUT"), QStringLiteral("@@MAX_CONNECTIONS"), QStringLiteral("@@MICROSOFTVERSION"),
        QStringLiteral("@@OPTIONS"), QStringLiteral("@@PACK_RECEIVED"), QStringLiteral("@@PACK_SENT"),
        QStringLiteral("@@PACKET_ERRORS"), QStringLiteral("@@PROCID"), QStringLiteral("@@REMSERVER"),
        QStringLiteral("@@SERVICENAME"), QStringLiteral("@@TEXTSIZE"), QStringLiteral("@@TIMETICKS"),
        QStringLiteral("@@TOTAL_ERRORS"), QStringLiteral("@@TOTAL_READ"), QStringLiteral("@@TOTAL_WRITE")};
    if (e.Name == u"@@MAX_PRECISION")
        return IntConstant(38);
    const auto it = vars.constFind(e.Name);
    if (it == vars.constEnd()) {
        if (e.Name == u"@@FETCH_STATUS" || e.Name == u"@@CURSOR_ROWS")
            RefuseForm(QStringLiteral("CURSOR"));
        if (refused.contains(e.Name))
            RefuseForm(e.Name);
        RaiseCatalogued(137, {e.Name});
    }
    return SessionValue(it->first, it->second);
}

TCExpr TCompiler::Function(const TExpr& e, TScope& scope)
{
    if (e.Over)
        return Window(e, scope);
    if (AggregateNames().contains(e.Name))
        return Aggregate(e, scope);
    const auto it = Handlers().constFind(e.Name);
    if (it == Handlers().constEnd()) {
        if (RefusedBuiltins().contains(e.Name))
            RefuseForm(e.Name);
        if (e.Name == u"IDENTITY")
            RefuseForm(QStringLiteral("the IDENTITY function (SELECT ... INTO)"));
        if (WindowOnly().contains(e.Name))
            RaiseCatalogued(10753, {e.Name.toLower()});
        RaiseCatalogued(195, {e.Name, QStringLiteral("built-in function name")});
    }
    if (e.Star || e.Distinct)
        RaiseSyntaxError(e.Star ? QStringLiteral("*") : QStringLiteral("DISTINCT"));
    TCall call{*this, e, scope, {}};
    return (*it)(call);
}

// A bound aggregate: what AggregateSql writes, and the value it gives.
struct TCompiler::TAggregateCall {
    enum class TForm : std::uint8_t {
        CountStar,      // COUNT(*)
        Call,           // Function([DISTINCT ]operand[ COLLATE])
        StringAgg,      // group_concat(operand, separator)
        IntegerSum,     // SUM of integers, overflowing as the result type
        IntegerAvg,     // that sum divided by the count, as integers
    };
    TForm Form = TForm::Call;
    QString Function;   // the SQLite function of a Call
    bool Distinct = false;
    TSqlText Operand;   // the operand as written, its COLLATE clause included
    TSqlText Separator;
    TCExpr Result;      // the value (its SQL written by AggregateSql)
};

TCExpr TCompiler::Aggregate(const TExpr& e, TScope& scope)
{
    TAggregateCall call = BindAggregate(e, scope);
    call.Result.Sql = AggregateSql(call, TSqlText());
    return call.Result;
}

TSqlText TCompiler::AggregateSql(const TAggregateCall& a, const TSqlText& over)
{
    const TSqlText distinct = a.Distinct ? QStringLiteral("DISTINCT ") : QString();
    switch (a.Form) {
    case TAggregateCall::TForm::CountStar: return "COUNT(*)" + over;
    case TAggregateCall::TForm::Call: return TSqlText(a.Function) + u'(' + distinct + a.Operand + u')' + over;
    case TAggregateCall::TForm::StringAgg: {
        const TSqlText joined = SqlCall("group_concat", {a.Operand, a.Separator}) + over;
        return a.Result.Type.IsMax() ? joined : SqlCall("KVX_AGGLIMIT", {joined, QString::number(a.Result.Type.Length)});
    }
    case TAggregateCall::TForm::IntegerSum:
    case TAggregateCall::TForm::IntegerAvg: {
        const TSqlText total = SqlCall("KVX_CHECKINT", {FormatSql("SUM(%1%2)", {distinct, a.Operand}) + over,
                                                       QString::number(a.Result.Type.Packed())});
        if (a.Form == TAggregateCall::TForm::IntegerSum)
            return total;
        return FormatSql("(%1 / COUNT(%2%3)%4)", {total, distinct, a.Operand, over});
    }
    }
    return {};
}

TCompiler::TAggregateCall TCompiler::BindAggregate(const TExpr& e, TScope& scope, bool windowed)
{
    if (!scope.AggregatesAllowed || scope.InAggregate) {
        if (scope.InAggregate)
            RaiseCatalogued(130);
        RaiseCatalogued(147, {scope.Clause.isEmpty() ? QStringLiteral("WHERE") : scope.Clause});
    }
    if (e.Name == u"GROUPING" || e.Name == u"CHECKSUM_AGG")
        RefuseForm(e.Name);
    TAggregateCall call;
    call.Distinct = e.Distinct;
    TCExpr& r = call.Result;
    r.HasAggregate = r.Grouped = true;
    if (e.Star) {
        if (e.Name != u"COUNT" && e.Name != u"COUNT_BIG")
            RaiseSyntaxError(QStringLiteral("*"));
        call.Form = TAggregateCall::TForm::CountStar;
        r.Type = TSqlType::Of(e.Name == u"COUNT" ? TSqlKind::Int : TSqlKind::BigInt);
        r.NotNull = true;
        return call;
    }
    const int expected = e.Name == u"STRING_AGG" ? 2 : 1;
    if (static_cast<int>(e.Args.size()) != expected)
        RaiseCatalogued(174, {e.Name.toLower(), expected});
    if (ContainsWindow(e.Args[0].get()))
        RaiseNestedWindow();
    if (!windowed && ContainsSubquery(e.Args[0].get()))
        RaiseCatalogued(130);
    // A window's operand in a grouped query is a value of each group: it
    // may hold aggregates, and a column in it must be grouped.
    const bool groupLevel = windowed && scope.Aggregating;
    scope.InAggregate = !groupLevel;
    TCExpr a = Expr(*e.Args[0], scope);
    scope.InAggregate = false;
    if (groupLevel) {
        r.Grouped = a.Grouped;
        r.Ungrouped = a.Ungrouped;
    }
    const QString collate = a.Type.IsText() ? CollateClause(EffectiveCollationOf(a)) : QString();
    call.Operand = a.Sql;
    if (e.Name == u"COUNT" || e.Name == u"COUNT_BIG") {
        call.Function = QStringLiteral("COUNT");
        call.Operand += collate;
        r.Type = TSqlType::Of(e.Name == u"COUNT" ? TSqlKind::Int : TSqlKind::BigInt);
        r.NotNull = true;
    } else if (e.Name == u"MIN" || e.Name == u"MAX") {
        if (a.Type.IsBinary() || a.Type.Kind == TSqlKind::Bit || a.Type.IsLob())
            RaiseCatalogued(8117, {a.Type.Name(), e.Name.toLower()});
        call.Function = e.Name;
        call.Distinct = false;   // the least and the greatest of the distinct values are those of all
        call.Operand += collate;
        r.Type = a.Type;
        r.Collation = a.Type.IsText() ? TColl::Default : TColl::None;
    } else if (e.Name == u"STRING_AGG") {
        const TCExpr sep = Expr(*e.Args[1], scope);
        // A (MAX) text aggregates into its own type; other texts into
        // varchar(8000) or nvarchar(4000), and other types into nvarchar(4000):
        // past 8,000 bytes those fail (9829) rather than cut.
        const TSqlType text = a.Type.IsMax() || a.Type.IsLob() ? TSqlType::Of(a.Type.IsUnicode() ? TSqlKind::NVarChar : TSqlKind::VarChar, kMaxLength)
                              : a.Type.IsText() && !a.Type.IsUnicode() ? TSqlType::VarCharOf(8000)
                                                                       : TSqlType::Of(TSqlKind::NVarChar, 4000);
        call.Form = TAggregateCall::TForm::StringAgg;
        call.Operand = Convert(a, text, TConvertMode::Cast).Sql;
        call.Separator = sep.Sql;
        r.Type = text;
        r.Collation = TColl::Default;
    } else {
        // The NULL constant has no type to add up in (a client's parameter
        // that is NULL has the type the client gave it, unknown here).
        const bool nullParam = a.Slot >= 0 && FSlots[static_cast<size_t>(a.Slot)].From == TSlot::Source::Param;
        if ((!a.Type.IsNumeric() && !(a.Type.IsNull() && nullParam)) || a.Type.Kind == TSqlKind::Bit)
            RaiseCatalogued(8117, {a.Type.IsNull() ? QStringLiteral("NULL") : a.Type.Name(), e.Name.toLower()});
        const bool sum = e.Name == u"SUM";
        if (e.Name != u"SUM" && e.Name != u"AVG") {
            // VAR, VARP, STDEV and STDEVP of the values as floats: NULL for too few.
            r.Type = TSqlType::Of(TSqlKind::Float);
            call.Operand = Convert(a, r.Type, TConvertMode::Cast).Sql;
            call.Function = QStringLiteral("KVX_STAT_") + e.Name;
        } else if (a.Type.IsInteger() || a.Type.IsNull()) {
            // SUM of integers is an int (bigint for bigint) that overflows as one;
            // AVG of integers adds up in that type too and divides as integers.
            r.Type = a.Type.Kind == TSqlKind::BigInt ? a.Type : TSqlType::Of(TSqlKind::Int);
            call.Form = sum ? TAggregateCall::TForm::IntegerSum : TAggregateCall::TForm::IntegerAvg;
        } else if (a.Type.IsApprox()) {
            r.Type = TSqlType::Of(TSqlKind::Float);
            call.Function = e.Name;
        } else {
            // Decimal and money amounts add up exactly (see KVX_DECSUM_<scale>).
            const int scale = a.Type.Scale;
            const bool money = a.Type.Kind != TSqlKind::Decimal;
            r.Type = money ? TSqlType::Of(TSqlKind::Money) : TSqlType::DecimalOf(38, sum ? scale : std::max(6, scale));
            call.Function = money ? (sum ? QStringLiteral("KVX_MONEYSUM") : QStringLiteral("KVX_MONEYAVG"))
                                  : QStringLiteral("KVX_DEC%1_%2").arg(sum ? u"SUM" : u"AVG").arg(scale);
        }
    }
    return call;
}

TCExpr TCompiler::Window(const TExpr& e, TScope& scope)
{
    if (!scope.AggregatesAllowed || scope.Clause == u"HAVING")
        RaiseCatalogued(4108);
    bool nested = false;
    for (const TExprPtr& a : e.Args)
        nested = nested || ContainsWindow(a.get());
    for (const TExprPtr& p : e.Over->PartitionBy)
        nested = nested || ContainsWindow(p.get());
    for (const TOrderItem& o : e.Over->OrderBy)
        nested = nested || ContainsWindow(o.Expr.get());
    if (nested)
        RaiseNestedWindow();
    static const QSet<QString> ranking = {QStringLiteral("ROW_NUMBER"), QStringLiteral("RANK"), QStringLiteral("DENSE_RANK"),
                                          QStringLiteral("NTILE"), QStringLiteral("LAG"), QStringLiteral("LEAD"),
                                          QStringLiteral("FIRST_VALUE"), QStringLiteral("LAST_VALUE"),
                                          QStringLiteral("PERCENT_RANK"), QStringLiteral("CUME_DIST")};
    TCExpr r;
    r.Grouped = true;
    TSqlText ranked;                    // a ranking call, written before its OVER
    std::optional<TAggregateCall> aggregate;
    if (ranking.contains(e.Name)) {
        if (e.Over->OrderBy.empty())
            RaiseCatalogued(4112, {e.Name.toLower()});
        TSqlList args;
        for (size_t i = 0; i < e.Args.size(); ++i) {
            TCExpr c = Expr(*e.Args[i], scope);
            KeepGrouping(r, c);
            // LAG's and LEAD's default takes the type of the value it stands in for.
            if (i == 2 && (e.Name == u"LAG" || e.Name == u"LEAD") && !r.Type.IsNull())
                c = Convert(c, r.Type, TConvertMode::Cast);
            // Their offset counts rows back (or on): a negative one fails when a row is made (8730).
            if (i == 1 && (e.Name == u"LAG" || e.Name == u"LEAD"))
                c.Sql = SqlCall("KVX_LAGOFFSET", {Convert(c, TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast).Sql});
            args << c.Sql;
            if (r.Type.IsNull())
                r.Type = c.Type;
        }
        if (e.Name == u"ROW_NUMBER" || e.Name == u"RANK" || e.Name == u"DENSE_RANK" || e.Name == u"NTILE")
            r.Type = TSqlType::Of(TSqlKind::BigInt);
        if (e.Name == u"PERCENT_RANK" || e.Name == u"CUME_DIST")
            r.Type = TSqlType::Of(TSqlKind::Float);
        ranked = TSqlText(e.Name) + u'(' + args.Join(", ") + u')';
    } else if (AggregateNames().contains(e.Name)) {
        if (e.Distinct)
            RaiseCatalogued(10759);
        const bool inAggregate = scope.InAggregate;
        scope.InAggregate = false;
        aggregate = BindAggregate(e, scope, true);
        scope.InAggregate = inAggregate;
        r = aggregate->Result;
        r.HasAggregate = false;
    } else {
        RaiseCatalogued(TErrorWording::NotAWindowFunction, {e.Name.toLower()});
    }
    TSqlList partition;
    for (const TExprPtr& p : e.Over->PartitionBy) {
        TCExpr c = Expr(*p, scope);
        KeepGrouping(r, c);
        partition << c.Sql + (c.Type.IsText() ? CollateClause(EffectiveCollationOf(c)) : QString());
    }
    TSqlList order;
    for (const TOrderItem& o : e.Over->OrderBy) {
        TCExpr c = Expr(*o.Expr, scope);
        KeepGrouping(r, c);
        const TSqlText key = c.Sql + (c.Type.IsText() ? CollateClause(EffectiveCollationOf(c)) : QString());
        // A key the rows are partitioned by is one value within the partition:
        // ordering by it again changes no answer, but SQLite would sort every
        // partition for it where an index already gives the partitions' order.
        // A frame counts rows by the order, so it keeps its keys.
        if (!e.Over->HasFrame && std::any_of(e.Over->PartitionBy.begin(), e.Over->PartitionBy.end(),
                                                   [&](const TExprPtr& p) { return SameBound(*o.Expr, *p, scope); }))
            continue;
        order << key + (o.Desc ? QStringLiteral(" DESC") : QString());
    }
    TSqlList over;
    if (!partition.IsEmpty())
        over << "PARTITION BY " + partition.Join(", ");
    if (!order.IsEmpty())
        over << "ORDER BY " + order.Join(", ");
    if (e.Over->HasFrame)
        over << FrameSql(*e.Over, !aggregate && e.Name != u"FIRST_VALUE" && e.Name != u"LAST_VALUE");
    const TSqlText overClause = " OVER (" + over.Join(" ") + u')';
    r.Sql = aggregate ? AggregateSql(*aggregate, overClause) : ranked + overClause;
    if (r.Type.IsText())
        r.Collation = TColl::Default;
    return r;
}

namespace {

const QHash<QString, THandler>& Handlers()
{
    static const QHash<QString, THandler> h = [] {
        QHash<QString, THandler> m;
        RegisterTextFunctions(m);
        RegisterNullFunctions(m);
        RegisterMathFunctions(m);
        RegisterDateFunctions(m);
        RegisterSystemFunctions(m);
        return m;
    }();
    return h;
}

} // namespace

} // namespace kvx::standin
