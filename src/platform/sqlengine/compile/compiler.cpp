// The compiler's entry: one statement at a time, with its bound values.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <sqlite3.h>

namespace kvx::standin {

namespace {

// Thrown inside the compiler when a statement names an object that does not
// exist yet: the statement is compiled again when it runs.
struct TDeferSignal {};

// The values of a SELECT of values (TPlan::PassThrough) as its items are
// compiled: each a bound value as it is, or the NULL constant, or the
// SELECT is no pass-through. Its slots stand in the order of its items.
class TPassThrough {
public:
    // Numbers the slots from 1 in item order, leaving 0 to mean NULL. The items 5, NULL, @a give
    // 1, 0, 2 when 5 and @a are each compiled to a slot of their own.
    void Add(const TExpr& tree, const TCExpr& compiled)
    {
        if (tree.Kind == TExprKind::Null && compiled.Slot < 0)
            FValues.push_back(0);
        else if (compiled.Slot >= 0)
            FValues.push_back(++FSlots);
        else
            FAll = false;
    }
    void Computed() { FAll = false; }
    // An empty list means the plan is no pass-through: a single computed item discards the places
    // gathered for all the others.
    std::vector<int> Values() const { return FAll ? FValues : std::vector<int>(); }

private:
    std::vector<int> FValues;
    int FSlots = 0;
    // Once cleared it stays cleared, whatever items follow.
    bool FAll = true;
};

} // namespace

// Takes the type from LiteralType, so that value and type agree. Raises 8115 when the digits
// cannot be read as units of that type or do not fit it.
TValue LiteralValue(const TTokenList& tokens, const TLiteral& literal)
{
    const TToken& t = tokens[literal.Token];
    const QStringView text = tokens.Text(t);
    switch (literal.Kind) {
    case TTok::String:
    case TTok::NString: return TValue::Text(tokens.StringValue(t));
    case TTok::Integer:
    case TTok::Decimal:
    case TTok::Money: {
        // Kept exactly in the literal's own type: an int as it is, a whole
        // number past int and a number with a point as the decimal its digits
        // write, money in ten-thousandths.
        const TSqlType type = LiteralType(tokens, literal);
        // The conversion cannot overflow: LiteralType answers Int only up to 2147483647.
        if (type.Kind == TSqlKind::Int)
            return TValue::Int(text.toLongLong());
        // The units are the value scaled to a whole number by the type's scale. 2147483648 is a
        // decimal of 10 digits and scale 0, so its units are 2147483648. Money drops its first
        // character, the currency sign, before the digits are read.
        TUnits units = 0;
        if (ParseUnits(literal.Kind == TTok::Money ? text.mid(1) : text, type.Scale, units) != TParseResult::Ok ||
            !UnitsFitType(units, type))
            RaiseCatalogued(8115, {QStringLiteral("expression"), type.Kind == TSqlKind::Money ? QStringLiteral("money") : QStringLiteral("numeric")});
        return DecimalValue(units, type);
    }
    case TTok::Float: return TValue::Real(text.toDouble());
    // An odd number of digits is read as if a zero stood in front: 0xABC gives the two bytes 0A
    // BC, which matches the length LiteralType works out.
    case TTok::Binary: return TValue::Blob(QByteArray::fromHex(text.mid(2).toLatin1()));
    default: return TValue::Text(text.toString());
    }
}

TSqlType LiteralType(const TTokenList& tokens, const TLiteral& literal)
{
    const TToken& t = tokens[literal.Token];
    const QStringView text = tokens.Text(t);
    switch (literal.Kind) {
    case TTok::String: {
        const int n = tokens.StringLength(t);
        // An empty string still gets length 1, since a length of 0 is no valid varchar. Past 8000
        // characters the type becomes the max form; for N'...' the limit is 4000.
        return TSqlType::Of(TSqlKind::VarChar, n > 8000 ? kMaxLength : std::max(1, n));
    }
    case TTok::NString: {
        const int n = tokens.StringLength(t);
        return TSqlType::Of(TSqlKind::NVarChar, n > 4000 ? kMaxLength : std::max(1, n));
    }
    case TTok::Integer: {
        // Leading zeros do not count towards the size, and the loop leaves at least one digit: 007
        // is measured as 7 and 000 as 0.
        QStringView digits = text;
        while (digits.size() > 1 && digits.front() == u'0')
            digits = digits.mid(1);
        // Two strings of ten digits compare as text just as their numbers do, so no conversion is
        // needed here. 2147483647 stays an int, while 2147483648 becomes a decimal of 10 digits.
        if (digits.size() < 10 || (digits.size() == 10 && digits <= u"2147483647"))
            return TSqlType::Of(TSqlKind::Int);
        if (digits.size() > 38)
            RaiseCatalogued(1007, {text.toString()});
        return TSqlType::DecimalOf(static_cast<int>(digits.size()), 0);
    }
    case TTok::Decimal: {
        int p = 0, s = 0;
        DecimalLiteralShape(text, p, s);
        if (p > kMaxDecimalDigits)
            RaiseCatalogued(1007, {text.toString()});
        return TSqlType::DecimalOf(p, s);
    }
    case TTok::Float: return TSqlType::Of(TSqlKind::Float);
    case TTok::Money: return TSqlType::Of(TSqlKind::Money);
    // Takes off the 0x and rounds up to whole bytes: 0xABC has three digits and needs (5 - 2 + 1)
    // / 2 = 2 bytes. A bare 0x comes to 0 and is raised to 1.
    case TTok::Binary: return TSqlType::Of(TSqlKind::VarBinary, std::max(1, static_cast<int>((text.size() - 2 + 1) / 2)));
    default: return TSqlType::Of(TSqlKind::VarChar, std::max(1, static_cast<int>(text.size())));
    }
}

// Raises 134 if a variable of the same name is there already; names differing only in case count
// as the same. The index returned is what plans store to address the variable, so entries must
// keep their places in the list.
int DeclareVariable(std::vector<TVariableInfo>& vars, const QString& name, const TSqlType& type)
{
    if (FindVariable(vars, name) >= 0)
        RaiseCatalogued(134, {name});
    vars.push_back(TVariableInfo{name, type});
    return static_cast<int>(vars.size()) - 1;
}

int FindVariable(const std::vector<TVariableInfo>& vars, const QString& name)
{
    for (size_t i = 0; i < vars.size(); ++i)
        if (SameName(vars[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

QString SqlLiteralOf(const TValue& v)
{
    switch (v.K) {
    case TValue::Kind::Null: return QStringLiteral("NULL");
    case TValue::Kind::Int: return QString::number(v.I);
    case TValue::Kind::Real: return QString::number(v.R, 'g', 17);
    case TValue::Kind::Text: return QuoteText(v.S);
    case TValue::Kind::Blob: return QStringLiteral("X'") + QString::fromLatin1(v.B.toHex()) + u'\'';
    }
    return QStringLiteral("NULL");
}

TPlanPtr CompileStatement(const TCompileContext& ctx)
{
    TCompiler compiler(ctx);
    return compiler.Compile();
}

TCompiler::TCompiler(const TCompileContext& ctx) : FCtx(ctx) {}

TPlanPtr TCompiler::Compile()
{
    // The batch reaches its own table variables only, not those of the batch that runs it.
    struct TTableVariableScope {
        // A destructor puts the outer set back, so it is restored on a normal return, on a
        // deferral and when an error leaves the compiler.
        TCatalog& Catalog;
        const QSet<QString>* Outer;
        ~TTableVariableScope() { Catalog.SetTableVariablesInScope(Outer); }
    } tableVariables{Catalog(), Catalog().TableVariablesInScope()};
    Catalog().SetTableVariablesInScope(FCtx.TableVariables);
    auto plan = std::make_shared<TPlan>();
    // Must be set before the dispatch below: AddSlot and MarkStructural write to the plan through
    // this pointer while expressions compile.
    FPlan = plan.get();
    plan->UsesRowCount = FCtx.RowCountActive;
    const TStatement& st = Statement();
    try {
        switch (st.Kind) {
        case TStmtKind::Select: Select(*plan); break;
        case TStmtKind::Insert: Insert(*plan); break;
        case TStmtKind::Update: Update(*plan); break;
        case TStmtKind::Delete: Delete(*plan); break;
        case TStmtKind::Truncate:
        case TStmtKind::Drop:
            // No SQL is written for these two; the plan only records that the schema changes and
            // that it must not be cached by shape.
            plan->Kind = TPlanKind::Other;
            plan->SchemaChange = true;
            plan->CacheableByShape = false;
            break;
        case TStmtKind::CreateTable: CreateTable(*plan); break;
        case TStmtKind::CreateIndex: CreateIndex(*plan); break;
        case TStmtKind::CreateView: CreateView(*plan); break;
        case TStmtKind::CreateTrigger: CreateTrigger(*plan); break;
        case TStmtKind::AlterTable: AlterTable(*plan); break;
        case TStmtKind::Declare:
        case TStmtKind::SetVariable: Assign(*plan); break;
        case TStmtKind::If:
        case TStmtKind::While: {
            plan->Kind = TPlanKind::Condition;
            TScope scope;
            TCExpr cond = Predicate(*st.Condition, scope);
            // The CASE turns a three-valued condition into 1 or 0. A comparison with NULL is
            // unknown, which WHEN does not take as true, so it gives 0 and the condition counts as
            // not met.
            AddPart(*plan, "SELECT CASE WHEN " + cond.Sql + " THEN 1 ELSE 0 END");
            break;
        }
        case TStmtKind::SetOption: {
            std::vector<const TExpr*> values;
            if (st.SetOption->ValueExpr)
                values.push_back(st.SetOption->ValueExpr.get());
            Evaluate(*plan, values);
            break;
        }
        case TStmtKind::Print:
        case TStmtKind::Return: {
            std::vector<const TExpr*> values;
            if (st.Condition)
                values.push_back(st.Condition.get());
            Evaluate(*plan, values);
            break;
        }
        case TStmtKind::Raiserror:
        case TStmtKind::Throw:
        case TStmtKind::Dbcc: {
            std::vector<const TExpr*> values;
            for (const TExprPtr& a : st.Args)
                values.push_back(a.get());
            Evaluate(*plan, values);
            break;
        }
        case TStmtKind::Exec: {
            std::vector<const TExpr*> values;
            // The strings come first, then the arguments in order. An argument without a value
            // adds no column, so whoever reads the results must skip it too when pairing columns
            // with arguments.
            for (const TExprPtr& s : st.Exec->Strings)
                values.push_back(s.get());
            for (const TExecArg& a : st.Exec->Args)
                if (a.Value)
                    values.push_back(a.Value.get());
            Evaluate(*plan, values);
            break;
        }
        default: plan->Kind = TPlanKind::Other; break;
        }
        if (FLateRead && !FLeftOutKnown) {
            // A CTE's text was written before a reference to a column it left out.
            TCompiler again(FCtx);
            again.FLeftOut = UnreadCteColumns();
            again.FLeftOutKnown = true;
            return again.Compile();
        }
        // A new limit of -1 makes sqlite3_limit report the current one without changing it. Each
        // part is checked by itself, because each is a SQLite statement with its own bound values.
        const int maxValues = FCtx.Catalog ? sqlite3_limit(FCtx.Catalog->Db(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 32766;
        for (const TSqlPart& part : plan->Parts) {
            if (part.Slots.size() > static_cast<size_t>(maxValues))
                RefuseForm(QStringLiteral("a statement of more than %1 literals, variables and parameters").arg(maxValues));
        }
    } catch (const TDeferSignal&) {
        // Starts from an empty plan so that nothing half written before the signal remains. The
        // statement is compiled again when it runs, with AllowDeferral false, and a name still
        // unknown then raises its error.
        plan = std::make_shared<TPlan>();
        plan->Kind = TPlanKind::Deferred;
        plan->CacheableByShape = false;
    }
    return plan;
}

// Compiles the expressions into one SELECT with a column for each, in the order given. With no
// expressions the plan is still of kind Evaluate but has no part to run.
void TCompiler::Evaluate(TPlan& plan, const std::vector<const TExpr*>& values)
{
    plan.Kind = TPlanKind::Evaluate;
    if (values.empty())
        return;
    TSqlList items;
    TScope scope;
    TPassThrough pass;
    for (const TExpr* e : values) {
        TCExpr c = Expr(*e, scope);
        // A bare NULL has no type of its own; the column is given int, as SQL Server does for
        // SELECT NULL.
        if (c.Type.IsNull())
            c.Type = TSqlType::Of(TSqlKind::Int);
        pass.Add(*e, c);
        items << c.Sql;
        plan.Columns.push_back(TResultColumn{QString(), c.Type, false, false});
    }
    AddPart(plan, "SELECT " + items.Join(", "));
    plan.PassThrough = pass.Values();
}

void TCompiler::Assign(TPlan& plan)
{
    // DECLARE @a int = e, SET @a = e: one SELECT of the new values.
    plan.Kind = TPlanKind::Assign;
    const TStatement& st = Statement();
    // targets and ops run in parallel: ops[i] is the operator that assigns to targets[i].
    std::vector<std::pair<int, const TExpr*>> targets;
    std::vector<TOp> ops;
    if (st.Kind == TStmtKind::Declare) {
        for (const TDeclareVar& v : st.Declare) {
            // The batch's variables must already be in the list, put there by DeclareVariable;
            // compiling a DECLARE only looks them up.
            const int index = FindVariable(*FCtx.Variables, v.Name);
            if (index < 0)
                RaiseCatalogued(137, {v.Name});
            // A variable without an initial value gets no column: DECLARE @a int, @b int = 2
            // selects one value, for @b.
            if (v.Init) {
                targets.emplace_back(index, v.Init.get());
                ops.push_back(opEq);
            }
        }
    } else {
        const int index = FindVariable(*FCtx.Variables, st.SetVariable->Variable);
        if (index < 0)
            RaiseCatalogued(137, {st.SetVariable->Variable});
        targets.emplace_back(index, st.SetVariable->Value.get());
        ops.push_back(st.SetVariable->Op);
    }
    // The plan addresses variables by their index in this batch's list, which would be wrong for a
    // batch that declares others.
    plan.CacheableByShape = false;
    if (targets.empty()) {
        plan.Kind = TPlanKind::Other;
        return;
    }
    TSqlList items;
    TScope scope;
    TPassThrough pass;
    for (size_t i = 0; i < targets.size(); ++i) {
        const TSqlType type = (*FCtx.Variables)[static_cast<size_t>(targets[i].first)].Type;
        TCExpr value = Expr(*targets[i].second, scope);
        if (ops[i] != opEq) {
            // SET @a += e is SET @a = @a + e.
            TExpr self;
            self.Kind = TExprKind::Variable;
            self.Name = (*FCtx.Variables)[static_cast<size_t>(targets[i].first)].Name;
            value = ArithmeticOf(Expr(self, scope), value, CompoundOperator(ops[i]));
        }
        // The conversion comes before pass.Add, so a value counts as passed through only if it
        // still has its slot after being fitted to the variable's type.
        value = VariableValue(value, type);
        if (ops[i] == opEq)
            pass.Add(*targets[i].second, value);
        else
            pass.Computed();
        items << value.Sql;
        plan.Variables.push_back(targets[i].first);
        plan.VariableTypes.push_back(type);
    }
    AddPart(plan, "SELECT " + items.Join(", "));
    plan.PassThrough = pass.Values();
}

// Maps += to +, -= to - and so on; an operator that is not compound comes back unchanged.
TOp CompoundOperator(TOp op)
{
    switch (op) {
    case opPlusEq: return opPlus;
    case opMinusEq: return opMinus;
    case opStarEq: return opStar;
    case opSlashEq: return opSlash;
    case opPercentEq: return opPercent;
    case opAmpEq: return opAmp;
    case opPipeEq: return opPipe;
    case opCaretEq: return opCaret;
    default: return op;
    }
}

// The index returned is what the SQL text carries for the value until PartOf looks it up, so slots
// are only appended. A variable among them rules out caching by shape.
int TCompiler::AddSlot(TSlot slot)
{
    if (slot.From == TSlot::Source::Variable)
        FPlan->CacheableByShape = false;
    FSlots.push_back(std::move(slot));
    return static_cast<int>(FSlots.size()) - 1;
}

TSqlPart TCompiler::PartOf(const TSqlText& sql) const
{
    TSqlPart part;
    part.Sql = sql.Text().toUtf8();
    part.Slots.reserve(sql.Slots().size());
    // Follows the order of the slots in the text, which need not be the order they were added in:
    // Assign compiles the right side of @a += e before @a itself. The slots are copied, so the
    // part outlives the compiler.
    for (const int slot : sql.Slots())
        part.Slots.push_back(FSlots[static_cast<size_t>(slot)]);
    return part;
}

void TCompiler::AddPart(TPlan& plan, const TSqlText& sql, const TSqlText& returning)
{
    TSqlPart part = PartOf(sql + returning);
    // The part is marked as returning rows only when the plan's target asks for them and this part
    // really has a RETURNING text; other parts of the same plan may have none.
    part.Returns = plan.Target.Returning && !returning.IsEmpty();
    plan.Parts.push_back(std::move(part));
}

QString TCompiler::NewAlias() { return QStringLiteral("t%1").arg(++FAliasCounter); }

// A text too long for a variable is cut without an error, unlike one too long
// for a column; every other rule of assignment holds.
TCExpr TCompiler::VariableValue(const TCExpr& value, const TSqlType& type)
{
    // Only text into text or binary into binary is cut: 'abcdef' put into a varchar(3) variable
    // leaves 'abc'. A number put into a text variable goes by the rules of assignment.
    const bool textIntoText = (value.Type.IsText() && type.IsText()) || (value.Type.IsBinary() && type.IsBinary());
    return Convert(value, type, textIntoText ? TConvertMode::Cast : TConvertMode::Assign);
}

void TCompiler::MarkStructural(int literal)
{
    const TLiteral& lit = Statement().Literals[static_cast<size_t>(literal)];
    // Keeps the literal's index together with its exact text, so the plan shows which value it was
    // compiled for.
    FPlan->StructuralLiterals.emplace_back(literal, Tokens().TextOf(lit.Token));
}

void TCompiler::Defer()
{
    // Simply returns when deferral is off, so a caller must go on to raise its own error, as
    // RequireTable does with InvalidObject.
    if (!FCtx.AllowDeferral)
        return;
    throw TDeferSignal{};
}

void TCompiler::InvalidObject(const TNameParts& name)
{
    // The order matters: a lone name starting with @ is a table variable and gets 1087, a system
    // table of SQL Server is refused by its form, and only what remains is reported as 208.
    if (name.size() == 1 && name[0].startsWith(u'@'))
        RaiseCatalogued(1087, {name[0]});
    if (const QString form = ServerSystemTableForm(name); !form.isEmpty())
        RefuseForm(form);
    RaiseCatalogued(208, {name.join(u'.')});
}

TTableInfo* TCompiler::RequireTable(const TNameParts& name, bool)
{
    // The catalog owns the table returned, and its Forget() may free it, so the pointer must not
    // be kept past a change of the schema.
    TTableInfo* table = Catalog().Find(name);
    if (!table) {
        Defer();
        InvalidObject(name);
    }
    return table;
}

} // namespace kvx::standin
