// Expressions: names, literals, variables, operators, CASE, CAST / CONVERT,
// typed by SQL Server's rules (search conditions: compiler_predicates.cpp).
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

namespace kvx::standin {

namespace {

// Turns T-SQL expression trees into SQLite text, each result carrying its type, collation,
// grouping facts and, for a bound value, its slot. Expr is the way in: it picks the builder for
// the node's kind, and the builders call Expr again for their operands. Operands then meet in
// ArithmeticOf or Comparison, which settle the types and bring values to them through Convert. A
// conversion is either noted in FSlots, to act on the bound value, or written into the SQL, so a
// result must drop its slot once its SQL is more than the bare placeholder. FInline and
// FConditional decide which of these forms is allowed.
const char* CompareSql(TOp op)
{
    switch (op) {
    case opEq: return " = ";
    case opNe: return " <> ";
    case opLt: return " < ";
    case opGt: return " > ";
    // "Not greater" and "less or equal" agree even on NULL, where both are unknown, so one SQLite
    // operator serves the two.
    case opLe: case opNotGt: return " <= ";
    case opGe: case opNotLt: return " >= ";
    default: return " = ";
    }
}

// The name of a comparison in SQL Server's messages.
const char* ComparisonName(TOp op)
{
    // These words reach error 468 as the operation whose collations clash; equality itself takes
    // the default branch.
    switch (op) {
    case opNe: return "not equal to";
    case opLt: return "less than";
    case opGt: return "greater than";
    case opLe: case opNotGt: return "less than or equal to";
    case opGe: case opNotLt: return "greater than or equal to";
    default: return "equal to";
    }
}

// The operator's name as errors 402 and 8117 and CommonType's checks use it; any operator without
// a case is called "equal to".
const char* OperatorName(TOp op)
{
    switch (op) {
    case opPlus: return "add";
    case opMinus: return "subtract";
    case opStar: return "multiply";
    case opSlash: return "divide";
    case opPercent: return "modulo";
    case opAmp: return "boolean AND";
    case opPipe: return "boolean OR";
    case opCaret: return "boolean XOR";
    default: return "equal to";
    }
}

// The digits of an integer literal's value (0 is one digit).
int DigitsOf(QStringView digits)
{
    // The last digit is kept even when it is 0: "007" gives 1, "0120" gives 3 and "000" gives 1.
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    return static_cast<int>(digits.size());
}

// The type an operand of decimal arithmetic counts as: an integer literal
// as the decimal of its digits.
TSqlType ArithmeticOperandType(const TCExpr& e)
{
    // 12 counts as decimal(2,0) here, not as a whole int, which changes the precision and scale
    // worked out for the result. Convert sets LiteralDigits to 0, so a literal that was cast
    // counts by its new type instead.
    return e.LiteralDigits > 0 && e.Type.Kind == TSqlKind::Int ? TSqlType::DecimalOf(e.LiteralDigits, 0) : e.Type;
}

} // namespace

// The clause starts with a blank, so callers append it straight to an operand. It takes SQLite's
// name for the collation, while error messages take the T-SQL name.
QString TCompiler::CollateClause(TCollationId collation)
{
    return QStringLiteral(" COLLATE ") + QLatin1String(CollationOf(collation).SqliteName);
}

// Finds the one collation under which two texts can be compared, or raises 468. The tests compare
// TColl values by order, so the order of that enum is part of the rule.
TCollationId TCompiler::CommonCollation(const TCExpr& a, const TCExpr& b, const char* operation)
{
    // Collation precedence: COLLATE over a column's own over the database's;
    // two different ones of the same rank cannot be resolved.
    const bool conflicting = (a.Collation == TColl::Conflicting || b.Collation == TColl::Conflicting) &&
                             a.Collation != TColl::Explicit && b.Collation != TColl::Explicit;
    // Two operands of the same rank clash only from Implicit upwards; two texts at the database's
    // default never do. A Conflicting label left by an earlier join also fails here, unless one
    // side has an explicit COLLATE.
    if (conflicting || (a.Collation == b.Collation && a.Collation >= TColl::Implicit && a.CollationId != b.CollationId))
        RaiseCatalogued(468, {QLatin1String(CollationOf(a.CollationId).Name), QLatin1String(CollationOf(b.CollationId).Name), QLatin1String(operation)});
    // On equal ranks a is taken; from Implicit upwards the check above has made sure that both ids
    // are the same.
    return EffectiveCollationOf(b.Collation > a.Collation ? b : a);
}

// Gives a joined text the label and collation of its two parts. Unlike a comparison, a join of two
// different column collations is no error yet: it is marked Conflicting, and CommonCollation
// raises only when the text is compared.
void TCompiler::JoinCollations(TCExpr& joined, const TCExpr& a, const TCExpr& b)
{
    const bool conflict = a.Collation == b.Collation && a.Collation >= TColl::Implicit && a.CollationId != b.CollationId;
    // Called only for the error: two different explicit collations cannot be joined at all, so the
    // returned id is not needed.
    if (conflict && a.Collation == TColl::Explicit)
        CommonCollation(a, b, "add");
    // Label and id are both worked out before joined is written, because CaseExpr passes the same
    // object as joined and as a. Default is the floor, so a joined text does not end up with the
    // label None.
    const TColl label = conflict ? TColl::Conflicting : std::max({a.Collation, b.Collation, TColl::Default});
    const TCollationId id = b.Collation > a.Collation ? b.CollationId : a.CollationId;
    joined.Collation = label;
    joined.CollationId = id;
}

QString TCompiler::Collated(const TCExpr& a, const TCExpr& b, const char* operation)
{
    return CollateClause(CommonCollation(a, b, operation));
}

// Has three outcomes: a collation with an id is returned, one that is known but has no id is
// refused, and an unknown name raises 448. The last two calls must not return, as no value follows
// them.
TCollationId TCompiler::CollationByName(const QString& name)
{
    const TCollationLookup found = LookUpCollation(name);
    if (found.Id >= 0)
        return static_cast<TCollationId>(found.Id);
    if (found.Known)
        RefuseForm(QStringLiteral("COLLATE %1").arg(name));
    RaiseCatalogued(448, {name});
}

// The number is written into the SQL and gets no slot. LiteralDigits is left alone, so in decimal
// arithmetic it counts as an int and not by its digits.
TCExpr TCompiler::IntConstant(qint64 v)
{
    TCExpr e;
    e.Sql = QString::number(v);
    e.Type = TSqlType::Of(TSqlKind::Int);
    e.Constant = e.Grouped = e.NotNull = true;
    return e;
}

TCExpr TCompiler::TextConstant(const QString& text)
{
    TCExpr e;
    e.Sql = QuoteText(text);
    // An empty text still gets length 1, as there is no varchar(0); 'abc' gets varchar(3).
    e.Type = TSqlType::VarCharOf(std::max(1, static_cast<int>(text.size())));
    e.Collation = TColl::Default;
    e.Constant = e.Grouped = e.NotNull = true;
    return e;
}

// A literal normally becomes a slot, with its value bound rather than written. In a definition
// (FInline) the value is written into the SQL itself, and the result has no slot.
TCExpr TCompiler::LiteralExpr(int literal)
{
    const TLiteral& lit = Statement().Literals[static_cast<size_t>(literal)];
    TCExpr e;
    e.Type = LiteralType(Tokens(), lit);
    e.Constant = e.Grouped = e.NotNull = true;
    // Only a literal typed as int keeps its digit count; ArithmeticOperandType needs it later to
    // treat the literal as a decimal of that many digits.
    if (e.Type.Kind == TSqlKind::Int)
        e.LiteralDigits = DigitsOf(Tokens().Text(Tokens()[lit.Token]));
    if (e.Type.IsText())
        e.Collation = TColl::Default;
    if (FInline) {
        e.Sql = SqlLiteralOf(LiteralValue(Tokens(), lit));
        return e;
    }
    TSlot slot;
    slot.From = TSlot::Source::Literal;
    slot.Index = literal;
    slot.Type = e.Type;
    // The index stays in the result so that Convert can still attach a conversion to the bound
    // value, and UnaryExpr a minus sign.
    e.Slot = AddSlot(slot);
    e.Sql = SlotSql(e.Slot);
    return e;
}

// A value of the session, bound when the statement runs. It counts as constant and grouped, so it
// may stand beside aggregates without being in GROUP BY.
TCExpr TCompiler::SessionValue(TSessionValue v, const TSqlType& type)
{
    TCExpr e;
    e.Type = type;
    e.Constant = e.Grouped = true;
    if (type.IsText())
        e.Collation = TColl::Default;
    // A definition has no slots to bind, so the two clocks are written as function calls, worked
    // out when the definition's SQL runs. Other session values have no such form and are refused.
    if (FInline) {
        if (v == TSessionValue::Now)
            e.Sql = QStringLiteral("KVX_GETDATE()");
        else if (v == TSessionValue::UtcNow)
            e.Sql = QStringLiteral("KVX_GETUTCDATE()");
        else
            RefuseForm(QStringLiteral("a session value in a definition"));
        return e;
    }
    TSlot slot;
    slot.From = TSlot::Source::Session;
    slot.Index = static_cast<int>(v);
    slot.Type = type;
    e.Slot = AddSlot(slot);
    e.Sql = SlotSql(e.Slot);
    return e;
}

// Brings a value to another type in the cheapest way that fits: by changing only the type when the
// stored form is the same, by a conversion noted in the slot, or by a KVX_CONV call around the
// SQL. The grouping facts of e pass through untouched.
TCExpr TCompiler::Convert(TCExpr e, const TSqlType& to, TConvertMode mode, int style)
{
    if (to.IsNull())
        return e;
    e.LiteralDigits = 0;   // converted, no longer a literal
    // NULL takes on the target type as it is; there is no value to convert or to check.
    if (e.Type.IsNull()) {
        e.Type = to;
        return e;
    }
    const TConversion c = ConversionBetween(e.Type, to);
    if (c == TConversion::NotAllowed)
        RaiseConversionNotAllowed(e.Type, to, mode != TConvertMode::Assign);
    // With a style the text form matters even where the storage is alike, so only style 0 may skip
    // the conversion.
    if (style == 0 && StorageUnchanged(e.Type, to, mode)) {
        // A bound value converted later converts from this type (its scale).
        if (e.Slot >= 0 && !FSlots[static_cast<size_t>(e.Slot)].Convert)
            FSlots[static_cast<size_t>(e.Slot)].Type = to;
        e.Type = to;
        return e;
    }
    // A slot holds one conversion, and only outside CASE. In a CASE the conversion must go into
    // the SQL, so that a value in a branch not taken cannot fail: in CASE WHEN 1 = 0 THEN 'abc'
    // ELSE 1 END, 'abc' must not be made an int.
    if (e.Slot >= 0 && FConditional == 0 && !FSlots[static_cast<size_t>(e.Slot)].Convert) {
        TSlot& slot = FSlots[static_cast<size_t>(e.Slot)];
        slot.Convert = true;
        slot.To = to;
        slot.Mode = mode;
        slot.Style = style;
    } else {
        // This is also the way of a second conversion. In CAST(CAST(1.5 AS int) AS varchar(5)) the
        // slot takes the step to int, and this call wraps the placeholder with int as its source
        // type.
        e.Sql = SqlCall("KVX_CONV", {e.Sql, QString::number(e.Type.Packed()), QString::number(to.Packed()),
                                     QString::number(style), QString::number(static_cast<int>(mode))});
        e.Slot = -1;
    }
    e.Type = to;
    // The result is no longer the column's own value, so nothing later may take the column's
    // properties for it.
    e.Column = nullptr;
    e.SourceColumn = nullptr;
    if (to.IsText()) {
        // A text that already has a label keeps it, so a converted column still brings its own
        // collation to a comparison.
        if (e.Collation == TColl::None)
            e.Collation = TColl::Default;
    } else {
        e.Collation = TColl::None;
    }
    return e;
}

// Types one operator step and writes its SQL. The cases must be tried in this order: joining
// texts, moving dates, refusing types without arithmetic, then numbers. BinaryChain also calls it
// with empty SQL, just for the type, the checks and the collation.
TCExpr TCompiler::ArithmeticOf(TCExpr a, TCExpr b, TOp op)
{
    TCExpr r;
    r.Constant = a.Constant && b.Constant;
    r.Grouped = a.Grouped && b.Grouped;
    r.HasAggregate = a.HasAggregate || b.HasAggregate;
    r.Ungrouped = !a.Ungrouped.isEmpty() ? a.Ungrouped : b.Ungrouped;
    // NULL may stand for a text, so 'a' + NULL is a join; the next test still asks for one real
    // text, which sends NULL + NULL on to the number rules.
    const bool textA = a.Type.IsText() || a.Type.IsNull(), textB = b.Type.IsText() || b.Type.IsNull();
    if (op == opPlus && (a.Type.IsText() || b.Type.IsText()) && textA && textB) {
        // Text + text joins; NULL makes NULL (CONCAT_NULL_YIELDS_NULL).
        const TSqlType& ta = a.Type.IsNull() ? b.Type : a.Type;
        const TSqlType& tb = b.Type.IsNull() ? a.Type : b.Type;
        const bool unicode = ta.IsUnicode() || tb.IsUnicode();
        const int limit = unicode ? 4000 : 8000;
        const bool max = ta.IsMax() || tb.IsMax() || ta.IsLob() || tb.IsLob();
        // varchar(5000) + varchar(4000) would be 9000 long and is held to varchar(8000). With one
        // (MAX) operand there is no limit.
        const int len = max ? kMaxLength : std::min(limit, ta.Length + tb.Length);
        r.Type = TSqlType::Of(unicode ? TSqlKind::NVarChar : TSqlKind::VarChar, len);
        if (ta.IsLob() || tb.IsLob())
            RaiseCatalogued(402, {a.Type.Name(), b.Type.Name(), QStringLiteral("add")});
        r.Sql = u'(' + a.Sql + QStringLiteral(" || ") + b.Sql + u')';
        // SQLite's || does not cut, so the text is cut here, but only when the declared lengths
        // can pass the limit.
        if (!max && ta.Length + tb.Length > limit)
            r.Sql = SqlCall("substr", {r.Sql, QStringLiteral("1"), QString::number(limit)});
        JoinCollations(r, a, b);
        return r;
    }
    if (a.Type.IsTemporal() || b.Type.IsTemporal()) {
        // datetime + number and datetime - number move by days; two
        // datetimes add or subtract as days since 1900. The date and time
        // family takes no arithmetic: a number beside one of them is no
        // value of its type at all.
        const auto modern = [](const TSqlType& t) {
            return t.Kind == TSqlKind::Date || t.Kind == TSqlKind::Time || t.Kind == TSqlKind::DateTime2;
        };
        if ((modern(a.Type) && (b.Type.IsNumeric() || b.Type.IsNull())) || (modern(b.Type) && (a.Type.IsNumeric() || a.Type.IsNull())))
            RaiseCatalogued(206, {a.Type.IsNull() ? QStringLiteral("int") : a.Type.Name(), b.Type.IsNull() ? QStringLiteral("int") : b.Type.Name()});
        // dt refers to the operand's own type, not to a copy: the address tests below use it to
        // tell which side is the datetime.
        const TSqlType& dt = a.Type.IsDateTime() && !modern(a.Type) ? a.Type : b.Type;
        if (!dt.IsDateTime() || modern(dt) || (op != opPlus && op != opMinus) || modern(a.Type) || modern(b.Type))
            RaiseCatalogued(8117, {(modern(a.Type) ? a.Type : modern(b.Type) ? b.Type : a.Type.IsTemporal() ? a.Type : b.Type).Name(), QLatin1String(OperatorName(op))});
        // This one is a copy, because the operand it comes from may be replaced by its converted
        // form just below.
        const TSqlType other = &dt == &a.Type ? b.Type : a.Type;
        if (other.IsText())
            (&dt == &a.Type ? b : a) = Convert(&dt == &a.Type ? b : a, dt, TConvertMode::Cast);
        r.Type = dt;
        r.Sql = ArithmeticSql(op, a, b, r.Type);
        return r;
    }
    if (a.Type.IsBinary() || b.Type.IsBinary() || a.Type.Kind == TSqlKind::UniqueIdentifier ||
        b.Type.Kind == TSqlKind::UniqueIdentifier || a.Type.IsLob() || b.Type.IsLob())
        RaiseCatalogued(8117, {(a.Type.IsBinary() || a.Type.Kind == TSqlKind::UniqueIdentifier ? a.Type : b.Type).Name(), QLatin1String(OperatorName(op))});
    const TSqlType base = CommonType(a.Type, b.Type, OperatorName(op));
    // Two texts under any operator but + end here: their common type is text, which has no
    // subtraction or multiplication.
    if (base.IsText())
        RaiseCatalogued(402, {a.Type.Name(), b.Type.Name(), QLatin1String(OperatorName(op))});
    if ((op == opAmp || op == opPipe || op == opCaret) && !(base.IsInteger()))
        RaiseCatalogued(402, {a.Type.Name(), b.Type.Name(), QLatin1String(OperatorName(op))});
    if (op == opPercent && base.IsApprox())
        RaiseCatalogued(8117, {QStringLiteral("float"), QStringLiteral("modulo")});
    // Texts meeting numbers become those numbers first.
    if (a.Type.IsText())
        a = Convert(a, base, TConvertMode::Cast);
    if (b.Type.IsText())
        b = Convert(b, base, TConvertMode::Cast);
    // Only decimal results look at literal digits: in 1.50 * 2 the 2 counts as decimal(1,0). It
    // runs after the conversions above, so a text beside a number is already typed as that number.
    r.Type = base.Kind == TSqlKind::Decimal ? ArithmeticType(ArithmeticOperandType(a), ArithmeticOperandType(b), op)
                                            : ArithmeticType(a.Type, b.Type, op);
    r.Sql = ArithmeticSql(op, a, b, r.Type);
    return r;
}

// The operator travels as its TOp number and the types in packed form, since SQLite's own values
// do not carry T-SQL types. FoldSql writes the same numbers, so a change to TOp touches both.
TSqlText TCompiler::ArithmeticSql(TOp op, const TCExpr& a, const TCExpr& b, const TSqlType& result)
{
    return SqlCall("KVX_ARITH", {QString::number(static_cast<int>(op)), a.Sql, b.Sql, QString::number(a.Type.Packed()),
                                 QString::number(b.Type.Packed()), QString::number(result.Packed())});
}

// Compares two operands and gives a bit, its SQL in brackets so it can stand inside a larger
// condition. Texts meet in a collation, numbers as numbers, and other pairs are first converted to
// their common type.
TCExpr TCompiler::Comparison(TCExpr a, TCExpr b, TOp op)
{
    TCExpr r;
    r.Type = TSqlType::Of(TSqlKind::Bit);
    r.Constant = a.Constant && b.Constant;
    r.Grouped = a.Grouped && b.Grouped;
    r.HasAggregate = a.HasAggregate || b.HasAggregate;
    r.Ungrouped = !a.Ungrouped.isEmpty() ? a.Ungrouped : b.Ungrouped;
    if (a.Type.IsLob() || b.Type.IsLob())
        RaiseCatalogued(402, {a.Type.Name(), b.Type.Name(), QStringLiteral("equal to")});
    QString collate;
    if (a.Type.IsText() && b.Type.IsText()) {
        collate = Collated(a, b, ComparisonName(op));
    } else if (a.Type.IsNumeric() && b.Type.IsNumeric()) {
        // When the two numbers cannot be compared as they stand, the exact comparison gives one
        // value whose sign is tested: a <= b becomes "(... <= 0)".
        if (!MeetAsNumbers({&a, &b})) {
            r.Sql = u'(' + ExactComparisonSql(a, b) + QLatin1String(CompareSql(op)) + QStringLiteral("0)");
            return r;
        }
    } else {
        const TSqlType common = CommonType(a.Type, b.Type, "equal to");
        a = Convert(a, common, TConvertMode::Cast);
        b = Convert(b, common, TConvertMode::Cast);
        // The common type can be text although the operands were not both texts, and then the
        // comparison needs a collation as well.
        if (common.IsText())
            collate = Collated(a, b, ComparisonName(op));
    }
    r.Sql = u'(' + a.Sql + QLatin1String(CompareSql(op)) + b.Sql + collate + u')';
    return r;
}

void TCompiler::MatchGroup(const TExpr& e, TCExpr& r, const TScope& scope)
{
    // An expression bound as one of GROUP BY is grouped whatever its parts are.
    if (scope.Aggregating && !scope.InAggregate && !r.Grouped)
        for (const TExpr* g : scope.GroupBy)
            if (SameBound(e, *g, scope)) {
                // Clearing Ungrouped matters as much as the flag: it holds the column to complain
                // about, and the callers pass it up from their operands.
                r.Grouped = true;
                r.Ungrouped.clear();
                return;
            }
}

TCExpr TCompiler::BinaryChain(const TExpr& e, TScope& scope)
{
    // a + b - c ... is a left-deep tree as long as the chain: walked in a
    // loop, not by recursion. Steps on two numbers gather into one flat
    // KVX_FOLD call when there are many, steps joining two texts into groups
    // of SQLite's || (nested calls or brackets soon exhaust SQLite's parser);
    // the others are written as they come. Each step is typed as it comes,
    // so the fold changes how the SQL is written, never what it means.
    std::vector<const TExpr*> spine;
    const TExpr* leftmost = &e;
    // The spine is gathered from the outermost step inwards: a - b - c gives (a - b) - c, then a -
    // b. The loop below runs it backwards, so steps are typed in the order they are worked out.
    for (; leftmost->Kind == TExprKind::Binary; leftmost = leftmost->Args[0].get())
        spine.push_back(leftmost);
    TCExpr acc = Expr(*leftmost, scope);
    enum class TFold : std::uint8_t { None, Numbers, Texts };
    TFold fold = TFold::None;
    TSqlList operands;
    std::vector<TFoldStep> steps;
    TSqlText startSql;
    // Texts: the length the joined text is cut to once the chain ends or
    // before a (MAX) operand joins it (0: not cut). Cutting a text to n and
    // joining more before cutting it to n again gives what one cut at the
    // end gives, so one cut serves every step of the group.
    int cutTo = 0;
    // Writes the open group into acc.Sql and starts afresh. While a group is open acc.Sql is
    // empty, so this must run before anything reads it.
    const auto flush = [&] {
        if (fold == TFold::Numbers && !steps.empty())
            acc.Sql = FoldSql(startSql, operands, steps);
        else if (fold == TFold::Texts && !operands.IsEmpty())
            acc.Sql = JoinedTextSql(startSql, operands, cutTo);
        fold = TFold::None;
        operands.Clear();
        steps.clear();
        cutTo = 0;
    };
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const TExpr& node = **it;
        TCExpr b = Expr(*node.Args[1], scope);
        // Judged by the running type and not by the leaf: in 1 + 2 + 'a' the first step folds as
        // numbers, and the second goes the general way.
        const bool numbers = acc.Type.IsNumeric() && b.Type.IsNumeric();
        const bool texts = node.Op == opPlus && (acc.Type.IsText() || b.Type.IsText()) &&
                           (acc.Type.IsText() || acc.Type.IsNull()) && (b.Type.IsText() || b.Type.IsNull()) &&
                           !acc.Type.IsLob() && !b.Type.IsLob();
        if (numbers || texts) {
            const TFold kind = numbers ? TFold::Numbers : TFold::Texts;
            if (fold != kind) {
                flush();
                fold = kind;
                // Must follow flush, which has just put the SQL of the previous group in acc; that
                // whole group becomes the first value of the new one.
                startSql = acc.Sql;
            }
            // ArithmeticOf is asked only for the type, the checks and the collation, so the SQL is
            // taken out first and not copied at each step. Nothing is lost: two numbers or two
            // texts are not converted there.
            TCExpr head = acc;
            head.Sql.Clear();
            const TSqlType ta = acc.Type, tb = b.Type;
            TSqlText bSql = std::move(b.Sql);
            b.Sql.Clear();
            acc = ArithmeticOf(std::move(head), std::move(b), node.Op);
            acc.Sql.Clear();
            if (numbers) {
                steps.push_back(TFoldStep{node.Op, ta, tb, acc.Type});
            } else {
                if (acc.Type.IsMax() && cutTo > 0) {
                    // The text so far is cut before the (MAX) operand joins it.
                    startSql = JoinedTextSql(startSql, operands, cutTo);
                    operands.Clear();
                    cutTo = 0;
                }
                const TSqlType& la = ta.IsNull() ? tb : ta;
                const TSqlType& lb = tb.IsNull() ? ta : tb;
                // varchar(5000) + varchar(4000) may reach 9000, so the group is cut to 8000 at its
                // end.
                if (!acc.Type.IsMax() && la.Length + lb.Length > acc.Type.Length)
                    cutTo = acc.Type.Length;
            }
            // One operand is added per step, in step with the list of steps; FoldSql pairs the two
            // by index.
            operands << bSql;
        } else {
            flush();
            // Steps on dates, or on a text beside a number, convert or wrap their operands, so
            // they need the real SQL that flush has just written.
            acc = ArithmeticOf(std::move(acc), std::move(b), node.Op);
        }
        // The inner steps do not pass through Expr, so they are matched here. With GROUP BY a + b,
        // this is what makes a + b grouped inside a + b + 1.
        MatchGroup(node, acc, scope);
    }
    flush();
    return acc;
}

TSqlText TCompiler::JoinedTextSql(const TSqlText& start, const TSqlList& operands, int cutTo)
{
    // Groups of at most this many texts joined by ||, groups of groups
    // again: SQLite's tree of a flat || chain is as deep as it is long, and
    // it takes 1000 levels at most.
    constexpr qsizetype kPerGroup = 100;
    TSqlList level{start};
    level += operands;
    // 250 texts become 3 groups and then one; 12000 become 120, then 2, then one. The loop runs at
    // least once, so the result is always in brackets.
    do {
        TSqlList next;
        for (qsizetype i = 0; i < level.Size(); i += kPerGroup)
            next << u'(' + level.Mid(i, kPerGroup).Join(" || ") + u')';
        level = std::move(next);
    } while (level.Size() > 1);
    return cutTo > 0 ? SqlCall("substr", {level.First(), QStringLiteral("1"), QString::number(cutTo)}) : level.First();
}

TSqlText TCompiler::FoldSql(const TSqlText& start, const TSqlList& operands, const std::vector<TFoldStep>& steps)
{
    constexpr int kFewSteps = 8;     // written as nested KVX_ARITH calls
    constexpr int kPerCall = 100;    // values of one KVX_SEQ / KVX_FOLD call (SQLite takes 127)
    // For a short chain each call takes the one before it as its left operand, so the nesting is
    // as deep as the number of steps, 8 at most.
    if (steps.size() <= kFewSteps) {
        TSqlText sql = start;
        for (size_t i = 0; i < steps.size(); ++i) {
            const TFoldStep& p = steps[i];
            sql = SqlCall("KVX_ARITH", {QString::number(static_cast<int>(p.Op)), sql, operands[static_cast<qsizetype>(i)],
                                        QString::number(p.Left.Packed()), QString::number(p.Right.Packed()),
                                        QString::number(p.Result.Packed())});
        }
        return sql;
    }
    // The values go in a balanced tree of sequences, the steps as one text.
    TSqlList level{start};
    level += operands;
    // 250 values become 3 KVX_SEQ calls. It stops at 100 values or fewer, so with the text of
    // steps put in front the last call has at most 101 arguments.
    while (level.Size() > kPerCall) {
        TSqlList next;
        for (qsizetype i = 0; i < level.Size(); i += kPerCall)
            next << SqlCall("KVX_SEQ", level.Mid(i, kPerCall));
        level = std::move(next);
    }
    QStringList written;
    // Each step is written as operator:left:right:result and the steps are joined by semicolons,
    // in the order of the operands.
    for (const TFoldStep& p : steps)
        written << QStringLiteral("%1:%2:%3:%4").arg(static_cast<int>(p.Op)).arg(p.Left.Packed()).arg(p.Right.Packed()).arg(p.Result.Packed());
    level.Prepend(QuoteText(written.join(u';')));
    return SqlCall("KVX_FOLD", level);
}

// The entry for any operand: handles grouping sets, builds the node, then checks it against GROUP
// BY. Builders should call this and not ExprOfKind for their operands, or a grouped operand would
// go unnoticed.
TCExpr TCompiler::Expr(const TExpr& e, TScope& scope)
{
    // Under grouping sets an expression may have an answer of its own, which is returned as it is.
    // Aggregates are left out, since their arguments are read from the rows before grouping.
    if (scope.GroupingBases && !scope.InAggregate && scope.GroupingKept == 0)
        if (std::optional<TCExpr> g = GroupingSetExpr(e, scope))
            return *std::move(g);
    TCExpr r = ExprOfKind(e, scope);
    MatchGroup(e, r, scope);
    // Only a column (or a column with a collation) gives a result column its name.
    if (e.Kind != TExprKind::Column && e.Kind != TExprKind::Collate)
        r.ColumnName.clear();
    return r;
}

TCExpr TCompiler::ExprOfKind(const TExpr& e, TScope& scope)
{
    switch (e.Kind) {
    case TExprKind::Literal: return LiteralExpr(e.Literal);
    // The type is left as the null type, which lets Convert and CommonType fit NULL to whatever it
    // meets.
    case TExprKind::Null: {
        TCExpr r;
        r.Sql = QStringLiteral("NULL");
        r.Constant = r.Grouped = true;
        return r;
    }
    case TExprKind::Column: return ColumnRef(e, scope);
    case TExprKind::Variable: return VariableExpr(e);
    case TExprKind::SysVariable: return SystemVariable(e);
    case TExprKind::Param: return ParamExpr(e);
    case TExprKind::Unary: return UnaryExpr(e, scope);
    case TExprKind::Binary: return BinaryChain(e, scope);
    case TExprKind::Case: return CaseExpr(e, scope);
    case TExprKind::Function: return Function(e, scope);
    case TExprKind::Cast:
    case TExprKind::Convert: return CastExpr(e, scope);
    case TExprKind::Subquery: return ScalarSubquery(e, scope);
    case TExprKind::Collate: {
        TCExpr r = Expr(*e.Args[0], scope);
        if (!r.Type.IsText())
            RaiseCatalogued(447, {r.Type.Name()});
        r.Collation = TColl::Explicit;
        r.CollationId = CollationByName(e.Name);
        r.Sql = u'(' + r.Sql + CollateClause(r.CollationId) + u')';
        // The SQL is now the value with its COLLATE clause, so a later conversion must wrap it and
        // not be noted in the slot.
        r.Slot = -1;
        r.SourceColumn = nullptr;
        return r;
    }
    case TExprKind::Default:
        RaiseCatalogued(156, {QStringLiteral("DEFAULT")});
    default:
        // A search condition where a value belongs: not T-SQL.
        RaiseSyntaxError(Tokens().Source().mid(e.Pos, 20).section(u' ', 0, 1));
    }
}

// A value bound when the statement runs: a variable, a parameter or a session value.
TCExpr TCompiler::BoundExpr(TSlot slot)
{
    TCExpr r;
    // Type is read here because the slot is moved away below.
    r.Type = slot.Type;
    r.Constant = r.Grouped = true;
    if (r.Type.IsText())
        r.Collation = TColl::Default;
    r.Slot = AddSlot(std::move(slot));
    r.Sql = SlotSql(r.Slot);
    return r;
}

// Reads a variable as one bound value, or row by row when the same statement assigns it. An
// unknown name raises 137 before the other checks.
TCExpr TCompiler::VariableExpr(const TExpr& e)
{
    const int index = FindVariable(*FCtx.Variables, e.Name);
    if (index < 0)
        RaiseCatalogued(137, {e.Name});
    if (FInline)
        RefuseForm(QStringLiteral("a variable in a definition"));
    if (FVariableReads)
        FVariableReads->push_back(index);
    TSlot slot;
    slot.From = TSlot::Source::Variable;
    slot.Index = index;
    slot.Type = (*FCtx.Variables)[static_cast<size_t>(index)].Type;
    // In SELECT @x = @x + 1 FROM t each row must see what the row before it assigned, so the value
    // cannot be bound once for the whole statement.
    if (FLiveReads && std::find(FAssignedVariables.begin(), FAssignedVariables.end(), index) != FAssignedVariables.end()) {
        slot.Live = true;
        TCExpr r = BoundExpr(std::move(slot));
        r.Sql = FormatSql("KVX_VAR(%1)", {r.Sql});
        // Its value changes from row to row: conversions go into the SQL.
        r.Slot = -1;
        r.Constant = false;
        FReadLive = true;
        return r;
    }
    return BoundExpr(std::move(slot));
}

TCExpr TCompiler::ParamExpr(const TExpr& e)
{
    if (FInline)
        RefuseForm(QStringLiteral("a parameter in a definition"));
    // A :name loses its colon and its case, so :Id and :ID are one parameter; other names are used
    // as written.
    const QString key = e.Name.startsWith(u':') ? e.Name.mid(1).toUpper() : e.Name;
    TSlot slot;
    slot.From = TSlot::Source::Param;
    slot.Name = key;
    // A parameter without a known type counts as nvarchar(4000), and conversions start from there.
    slot.Type = FCtx.ParamTypes ? FCtx.ParamTypes->value(key, TSqlType::Of(TSqlKind::NVarChar, 4000))
                                : TSqlType::Of(TSqlKind::NVarChar, 4000);
    return BoundExpr(std::move(slot));
}

// A minus before a literal is kept in the slot; other signs are written into the SQL, which ends
// the slot.
TCExpr TCompiler::UnaryExpr(const TExpr& e, TScope& scope)
{
    const TExpr& arg = *e.Args[0];
    if (e.Op == opMinus && arg.Kind == TExprKind::Literal && !FInline) {
        TCExpr r = LiteralExpr(arg.Literal);
        if (!r.Type.IsNumeric())
            RaiseCatalogued(8117, {r.Type.Name(), QStringLiteral("minus")});
        // Negating the bound value leaves the slot and the digit count in place, so -5 can still
        // be converted when bound and still counts as one digit in decimal arithmetic. It needs a
        // slot, hence the test on FInline above.
        FSlots[static_cast<size_t>(r.Slot)].Negate = true;
        return r;
    }
    TCExpr r = Expr(arg, scope);
    // Plus changes nothing and is not checked, so the operand keeps its slot and its column.
    if (e.Op == opPlus)
        return r;
    if (e.Op == opTilde) {
        if (!r.Type.IsInteger())
            RaiseCatalogued(8117, {r.Type.Name(), QStringLiteral("'~'")});
        r.Sql = FormatSql("(~%1)", {r.Sql});
        r.LiteralDigits = 0;
    } else {
        if (!r.Type.IsNumeric() && !r.Type.IsNull())
            RaiseCatalogued(8117, {r.Type.Name(), QStringLiteral("minus")});
        // Neither type can hold a negative number: minus a tinyint 5 must give the int -5.
        if (r.Type.Kind == TSqlKind::Bit || r.Type.Kind == TSqlKind::TinyInt)
            r.Type = TSqlType::Of(TSqlKind::Int);
        if (r.Type.IsDecimalLike() || r.Type.IsInteger())
            // 0 - x, its range checked: the smallest int, smallint or bigint
            // has no opposite of its type, and a decimal's units may be 16 bytes.
            r.Sql = SqlCall("KVX_ARITH", {QString::number(static_cast<int>(opMinus)), QStringLiteral("0"), r.Sql,
                                          QString::number(TSqlType::Of(TSqlKind::Int).Packed()), QString::number(r.Type.Packed()),
                                          QString::number(r.Type.Packed())});
        else
            r.Sql = FormatSql("(-%1)", {r.Sql});
    }
    r.Slot = -1;
    r.Column = nullptr;
    return r;
}

TCExpr TCompiler::CastExpr(const TExpr& e, TScope& scope)
{
    const TSqlType to = TypeFromName(e.Type, true);
    TCExpr value = Expr(*e.Args[0], scope);
    int style = 0;
    if (e.Kind == TExprKind::Convert && e.Args.size() > 1) {
        const TExpr& s = *e.Args[1];
        // The style is fixed while compiling, as it goes into the slot or the KVX_CONV call as a
        // plain number; a variable's value would not be known yet.
        if (s.Kind != TExprKind::Literal || Statement().Literals[static_cast<size_t>(s.Literal)].Kind != TTok::Integer)
            RefuseForm(QStringLiteral("CONVERT with a style that is not a number"));
        style = Tokens().TextOf(Statement().Literals[static_cast<size_t>(s.Literal)].Token).toInt();
        // This literal is read here and gets no slot: its value shapes the SQL, so the same SQL
        // does not serve another style.
        MarkStructural(s.Literal);
        // Style 0 written out is 100's form; without a style datetime2,
        // time and date take a default of their own.
        if (style == 0 && value.Type.IsTemporal() && to.IsText())
            style = 100;
    }
    if (ConversionBetween(value.Type, to) == TConversion::NotAllowed)
        RaiseConversionNotAllowed(value.Type, to, true);
    const bool grouped = value.Grouped, aggregate = value.HasAggregate, constant = value.Constant;
    const QString ungrouped = value.Ungrouped;
    TCExpr r = Convert(value, to, e.Try ? TConvertMode::Try : TConvertMode::Cast, style);
    r.Grouped = grouped;
    r.HasAggregate = aggregate;
    r.Constant = constant;
    r.Ungrouped = ungrouped;
    // A text cast to a text keeps its collation; anything else takes the database's.
    if (!value.Type.IsText() || !to.IsText()) {
        // CAST(5 AS varchar(10)) takes the database's collation and ranks below a column's, while
        // a value that is no text has no label at all.
        r.Collation = to.IsText() ? TColl::Default : TColl::None;
        r.CollationId = kDatabaseCollation;
    }
    return r;
}

// Tests e and everything below it through Args, and stops at the first match. It keeps its own
// stack, so a very long chain does not deepen the call stack. A null e gives false, and null
// operands are passed over.
bool AnyOperand(const TExpr* e, const std::function<bool(const TExpr&)>& test)
{
    std::vector<const TExpr*> pending{e};
    while (!pending.empty()) {
        const TExpr* n = pending.back();
        pending.pop_back();
        if (!n)
            continue;
        if (test(*n))
            return true;
        for (const TExprPtr& a : n->Args)
            pending.push_back(a.get());
    }
    return false;
}

// A function counts as a window function only by its OVER, so a plain SUM(x) does not.
bool ContainsWindow(const TExpr* e)
{
    return AnyOperand(e, [](const TExpr& n) { return n.Kind == TExprKind::Function && n.Over; });
}

bool ContainsSubquery(const TExpr* e)
{
    return AnyOperand(e, [](const TExpr& n) {
        return n.Kind == TExprKind::Subquery || n.Kind == TExprKind::Exists || n.Kind == TExprKind::InQuery ||
               n.Kind == TExprKind::Quantified;
    });
}

void CheckOrderItemNotConstant(const TExpr& e, const std::vector<TLiteral>& literals, size_t position)
{
    // An integer literal passes, because ORDER BY 2 names the second result column; ORDER BY 'a'
    // or ORDER BY NULL orders nothing and raises 408.
    const bool constant = e.Kind == TExprKind::Null ||
                          (e.Kind == TExprKind::Literal && literals[static_cast<size_t>(e.Literal)].Kind != TTok::Integer);
    if (constant)
        RaiseCatalogued(408, {position});
    if (e.Kind == TExprKind::Variable)
        RaiseCatalogued(1008, {position});
}

void RaiseAllNullCase()
{
    RaiseCatalogued(8133);
}

// Builds CASE in two passes: first all results, to find the common type, then the WHEN and THEN
// pairs with each result converted to it. Args holds the operand of a simple CASE, then the pairs,
// then ELSE.
TCExpr TCompiler::CaseExpr(const TExpr& e, TScope& scope)
{
    // Values first: they decide the result type.
    const size_t first = e.Simple ? 1 : 0;
    // The end of the pairs, without ELSE: CASE x WHEN 1 THEN 2 ELSE 3 END has 4 Args, so first is
    // 1, pairsEnd is 3 and the one result is at index 2.
    const size_t pairsEnd = e.HasElse ? e.Args.size() - 1 : e.Args.size();
    std::vector<TCExpr> values;
    bool onlyNulls = true;
    for (size_t i = first + 1; i < pairsEnd; i += 2)
        onlyNulls = onlyNulls && e.Args[i]->Kind == TExprKind::Null;
    if (onlyNulls && (!e.HasElse || e.Args.back()->Kind == TExprKind::Null))
        RaiseAllNullCase();
    // Raised before any part is compiled, so Convert writes conversions into the SQL, where only
    // the branch taken runs them. It is a count and not a flag, because a CASE can stand inside
    // another.
    ++FConditional;
    TSqlType type;
    for (size_t i = first + 1; i < pairsEnd; i += 2)
        values.push_back(Expr(*e.Args[i], scope));
    if (e.HasElse)
        values.push_back(Expr(*e.Args.back(), scope));
    for (const TCExpr& v : values) {
        // Called only for its error when two results have no common type; UnionType then gives the
        // type that is kept.
        if (!type.IsNull() && !v.Type.IsNull())
            CommonType(type, v.Type, "CASE");
        type = UnionType(type, v.Type);
    }
    TCExpr r;
    r.Type = type;
    r.Grouped = true;
    r.Constant = true;
    TSqlText sql = "CASE";
    std::optional<TCExpr> operand;
    if (e.Simple)
        operand = Expr(*e.Args[0], scope);
    size_t v = 0;
    for (size_t i = first; i + 1 < pairsEnd + 1 && i < pairsEnd; i += 2) {
        // Each WHEN of a simple CASE is compared with its own copy of the operand, so the
        // operand's SQL appears once per WHEN and may be converted to a different type each time.
        TCExpr when = e.Simple ? Comparison(*operand, Expr(*e.Args[i], scope), opEq) : Predicate(*e.Args[i], scope);
        // v counts results while i counts Args. After the loop v stands at the ELSE value, if
        // there is one.
        TCExpr then = Convert(values[v++], type, TConvertMode::Cast);
        sql += QStringLiteral(" WHEN ") + when.Sql + QStringLiteral(" THEN ") + then.Sql;
        r.Grouped = r.Grouped && when.Grouped && then.Grouped;
        r.Constant = r.Constant && when.Constant && then.Constant;
        r.HasAggregate = r.HasAggregate || when.HasAggregate || then.HasAggregate;
        // The first ungrouped column found is kept, so an error names the leftmost one.
        if (r.Ungrouped.isEmpty())
            r.Ungrouped = !when.Ungrouped.isEmpty() ? when.Ungrouped : then.Ungrouped;
    }
    if (e.HasElse) {
        TCExpr other = Convert(values[v], type, TConvertMode::Cast);
        sql += QStringLiteral(" ELSE ") + other.Sql;
        r.Grouped = r.Grouped && other.Grouped;
        r.HasAggregate = r.HasAggregate || other.HasAggregate;
        if (r.Ungrouped.isEmpty())
            r.Ungrouped = other.Ungrouped;
    }
    --FConditional;
    r.Sql = sql + QStringLiteral(" END");
    if (type.IsText()) {
        r.Collation = TColl::Default;
        // The collations of all text results are folded into one. Two columns with different
        // collations leave the CASE marked Conflicting, which raises only if it is compared.
        for (const TCExpr& value : values)
            if (value.Type.IsText())
                JoinCollations(r, r, value);
    }
    return r;
}

} // namespace kvx::standin
