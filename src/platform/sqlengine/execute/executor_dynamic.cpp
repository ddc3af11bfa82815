// sp_executesql: a text of T-SQL run as a batch of its own, with typed
// parameters that are its first variables. It is a scope as EXEC of a text is
// (its own SCOPE_IDENTITY(), temporary tables and table variables; the
// caller's variables unseen), two levels deeper (@@NESTLEVEL); OUTPUT
// parameters are copied back into the caller's variables once it has run to
// its end.
#include "platform/sqlengine/execute/executor.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/parse/parser.h"

namespace kvx::standin {

namespace {

// An argument of the call as the executor has it.
struct TArgument {
    QString Name;                  // @name = ..., empty for a positional one
    const TExpr* Value = nullptr;  // null for DEFAULT
    TValue Given;
    TSqlType Type;
    bool Output = false;
};

[[noreturn]] void RaiseOfExecuteSql(const EDBClientError& error, TStandinState& session)
{
    // Errors of the call itself are sp_executesql's (ERROR_PROCEDURE()).
    session.ErrorProcedure = QStringLiteral("sys.sp_executesql");
    throw error;
}

// The text of @stmt or @params: Unicode, or 214 naming the parameter.
QString UnicodeText(const TArgument& a, const char* parameter, TStandinState& session)
{
    if (!a.Type.IsNull() && !a.Type.IsUnicode())
        RaiseOfExecuteSql(CataloguedError(214, {parameter, "ntext/nchar/nvarchar"}), session);
    return a.Given.IsNull() ? QString() : a.Given.S;
}

} // namespace

void TBatchRunner::RunExecuteSql(const TExec& exec, const TPlan& plan, const std::vector<TValue>& values)
{
    TStandinState& session = S.State();
    std::vector<TArgument> args;
    size_t v = 0;
    for (const TExecArg& a : exec.Args) {
        TArgument arg{a.Name, a.Value.get(), TValue::Null(), TSqlType(), a.Output};
        if (a.Value) {
            arg.Given = values[v];
            arg.Type = plan.Columns[v].Type;
            ++v;
        }
        args.push_back(std::move(arg));
    }
    // @stmt and @params, by place or by name.
    const TArgument* statement = nullptr;
    const TArgument* parameters = nullptr;
    std::vector<const TArgument*> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const TArgument& a = args[i];
        if (a.Name.isEmpty() ? i == 0 : SameName(a.Name, QStringLiteral("@stmt")))
            statement = &a;
        else if (a.Name.isEmpty() ? i == 1 : SameName(a.Name, QStringLiteral("@params")))
            parameters = &a;
        else
            rest.push_back(&a);
    }
    if (!statement)
        RaiseOfExecuteSql(CataloguedError(201, {"sp_executesql", "@statement"}), session);
    const QString text = UnicodeText(*statement, "@statement", session);
    const QString definition = parameters ? UnicodeText(*parameters, "@params", session) : QString();
    const std::vector<TParameterDef> defs = ParseParameterList(definition);
    // Each value to its parameter: by place first, then by name.
    std::vector<const TArgument*> given(defs.size(), nullptr);
    size_t place = 0;
    for (const TArgument* a : rest) {
        size_t at = place;
        if (a->Name.isEmpty()) {
            if (place >= defs.size())
                RaiseOfExecuteSql(CataloguedError(8144, {"sp_executesql"}), session);
            ++place;
        } else {
            at = 0;
            while (at < defs.size() && !SameName(defs[at].Name, a->Name))
                ++at;
            if (at == defs.size())
                RaiseOfExecuteSql(CataloguedError(8145, {a->Name, "sp_executesql"}), session);
            if (given[at])
                RaiseOfExecuteSql(CataloguedError(8143, {defs[at].Name}), session);
        }
        given[at] = a;
    }
    TBoundParams params;
    std::vector<TValue> start;
    FNestedOutputs.clear();
    for (size_t i = 0; i < defs.size(); ++i) {
        const TSqlType type = TypeFromName(defs[i].Type, false);
        params.Declared.push_back(TVariableInfo{defs[i].Name, type});
        const TArgument* a = given[i];
        if (!a || !a->Value)
            RaiseOfExecuteSql(CataloguedError(8178, {QStringLiteral("(%1)%2").arg(definition, text), defs[i].Name}), session);
        if (a->Output && !defs[i].Output)
            RaiseOfExecuteSql(CataloguedError(8162, {defs[i].Name}), session);
        // A value takes its parameter's type as a procedure's argument does:
        // a text cut to its length, a value of no such conversion refused.
        TValue value = a->Given;
        if (!a->Type.IsNull() && a->Type != type) {
            if (ConversionBetween(a->Type, type) == TConversion::NotAllowed)
                RaiseOfExecuteSql(CataloguedError(206, {ConversionTypeName(a->Type), ConversionTypeName(type)}), session);
            const bool textIntoText = (a->Type.IsText() && type.IsText()) || (a->Type.IsBinary() && type.IsBinary());
            TConvertContext ctx;
            ctx.DateOrder = session.DateOrder;
            try {
                value = ConvertValue(value, a->Type, type, textIntoText ? TConvertMode::Cast : TConvertMode::Assign, 0, ctx);
            } catch (const EDBClientError&) {
                RaiseOfExecuteSql(CataloguedError(8114, {ConversionTypeName(a->Type), ConversionTypeName(type)}), session);
            }
        }
        start.push_back(std::move(value));
        if (a->Output && defs[i].Output) {
            const int to = FindVariable(FBatch->Variables, a->Value->Name);
            if (to >= 0)
                FNestedOutputs.push_back(TOutputCopy{i, static_cast<size_t>(to), type});
        }
    }
    if (statement->Given.IsNull())
        return;   // no text: nothing runs
    auto nested = std::make_unique<TBatchRunner>(S, CompileNestedBatch(text, params), TBoundParams{}, FDiscard);
    nested->SetNestLevel(FNestLevel + 2);
    nested->SetParameterValues(start);
    FNested = std::move(nested);
    FNestedTranCount = S.State().TranCount;
}

// The text of an EXEC or sp_executesql compiled as a batch of its own: its
// compile error is that batch's, which leaves it for this one.
TCompiledBatchPtr TBatchRunner::CompileNestedBatch(const QString& text, const TBoundParams& params)
{
    try {
        return S.CompileBatch(text, false, params);
    } catch (const EDBClientError& e) {
        LeaveLevel(e);
    }
}

void TBatchRunner::CopyNestedOutputs()
{
    TConvertContext ctx;
    ctx.DateOrder = S.State().DateOrder;
    for (const TOutputCopy& out : FNestedOutputs) {
        const TSqlType& to = FBatch->Variables[out.To].Type;
        const TValue& value = FNested->VariableValue(out.From);
        const bool textIntoText = (out.Type.IsText() && to.IsText()) || (out.Type.IsBinary() && to.IsBinary());
        FVariables[out.To] = out.Type == to || value.IsNull()
                                 ? value
                                 : ConvertValue(value, out.Type, to, textIntoText ? TConvertMode::Cast : TConvertMode::Assign, 0, ctx);
    }
    FNestedOutputs.clear();
}

} // namespace kvx::standin
