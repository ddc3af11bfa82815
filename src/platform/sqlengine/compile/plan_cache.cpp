#include "platform/sqlengine/compile/plan_cache.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/compile/statement_forms.h"
#include "platform/sqlengine/parse/parser.h"

#include <QSet>

#include <algorithm>

namespace kvx::standin {

namespace {

// Batches up to this many characters are kept; longer ones (loads of many
// literal rows) take their own road or compile each time.
constexpr int kMaxKeptText = 16384;
constexpr int kMaxKeptBatches = 512;
constexpr int kMaxKeptShapes = 2048;

bool MustStandAlone(TStmtKind k) { return k == TStmtKind::CreateView || k == TStmtKind::CreateTrigger; }

// CREATE VIEW / TRIGGER inside IF, WHILE or BEGIN ... END is not T-SQL (EXEC('CREATE VIEW ...') is the way).
void CheckNestedDefinitions(const std::vector<TStatementPtr>& list, bool nested)
{
    for (const TStatementPtr& st : list) {
        if (nested && MustStandAlone(st->Kind))
            RaiseCatalogued(156, {st->Kind == TStmtKind::CreateView ? QStringLiteral("VIEW")
                                                                                      : QStringLiteral("TRIGGER")});
        if (st->Kind != TStmtKind::CreateTrigger)
            CheckNestedDefinitions(st->Body, true);
    }
}

// A UTF-16 text cut inside a character (a lone surrogate, from a library
// that cut a text by units) has no UTF-8 form: refused, not replaced.
void CheckWholeCharacters(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        RefuseForm(QStringLiteral("text with half a character (UTF-16 unit 0x%1 at %2)").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(i));
    }
}

[[noreturn]] void NotFirstInBatch(TStmtKind kind)
{
    RaiseCatalogued(111, {kind == TStmtKind::CreateView ? QStringLiteral("CREATE VIEW")
                                                                          : QStringLiteral("CREATE TRIGGER")});
}

// Whether a statement or one it holds declares a table variable.
bool DeclaresTableVariable(const TStatement& st)
{
    if (st.Kind == TStmtKind::CreateTable && st.CreateTable->TableVariable)
        return true;
    for (const TStatementPtr& child : st.Body)
        if (child && DeclaresTableVariable(*child))
            return true;
    return false;
}

// The table variables a batch declares, and the temporary tables it makes:
// one batch compiles as a whole, so it makes a temporary table of a name
// once (2714 for a second CREATE TABLE #x or SELECT ... INTO #x, whatever
// runs between them). A trigger's body is a batch of its own.
void ScanTables(const std::vector<TStatementPtr>& list, QSet<QString>& tableVariables, QSet<QString>& temporary)
{
    for (const TStatementPtr& st : list) {
        QString made;
        if (st->Kind == TStmtKind::CreateTable && st->CreateTable->TableVariable)
            tableVariables.insert(NameKey(st->CreateTable->Name.first()));
        else if (st->Kind == TStmtKind::CreateTable)
            made = st->CreateTable->Name.last();
        else if (st->Kind == TStmtKind::Select && st->Query && st->Query->Core && !st->Query->Core->Into.isEmpty())
            made = st->Query->Core->Into.last();
        if (made.startsWith(u'#')) {
            const QString key = NameKey(made);
            if (temporary.contains(key))
                RaiseCatalogued(2714, {made});
            temporary.insert(key);
        }
        if (st->Kind != TStmtKind::CreateTrigger)
            ScanTables(st->Body, tableVariables, temporary);
    }
}

// A statement that names a variable: a table variable is its batch's own,
// so its plan is not shared by shape with another batch.
bool NamesVariable(const TTokenList& tokens, const TStatement& st)
{
    for (int i = st.FirstToken; i < st.EndToken && i < tokens.Count(); ++i)
        if (tokens[i].Kind == TTok::Variable)
            return true;
    return false;
}

void ForgetPlans(TCompiledBatch& batch, const TStatement& st)
{
    batch.Plans.remove(&st);
    batch.GeneralForms.erase(&st);
    for (const TStatementPtr& child : st.Body)
        if (child)
            ForgetPlans(batch, *child);
}

} // namespace

const TStatement& StreamedStatement(TCompiledBatch& batch, size_t index)
{
    TStatementPtr& st = batch.Ast.Statements[index];
    if (!st) {
        const auto [first, end] = batch.StreamedRanges[index];
        std::vector<TStatementPtr> list = ParseStatements(*batch.Ast.Tokens, first, end);
        st = std::move(list.front());
    }
    return *st;
}

void ForgetStreamedStatement(TCompiledBatch& batch, size_t index)
{
    TStatementPtr& st = batch.Ast.Statements[index];
    if (!st || DeclaresTableVariable(*st))
        return;
    ForgetPlans(batch, *st);
    st.reset();
}

QString ParamSignature(const QHash<QString, TSqlType>& types)
{
    QStringList names = types.keys();
    std::sort(names.begin(), names.end());
    QString s;
    for (const QString& n : names)
        s += n + u':' + QString::number(types.value(n).Packed()) + u';';
    return s;
}

void TBatchCache::Clear()
{
    FOrder.clear();
    FBatches.clear();
    FShapes.clear();
}

TCompiledBatchPtr TBatchCache::Get(const QString& text, bool namedParameters, const TBoundParams& params, TCatalog& catalog,
                                   int epoch, bool rowCountActive, const QString& identityInsertTable)
{
    const bool keep = text.size() <= kMaxKeptText;
    const QChar flags(static_cast<char16_t>((namedParameters ? 1 : 0) | (rowCountActive ? 2 : 0)));
    if (keep)
        if (TCompiledBatchPtr kept = Kept(text, flags, params))
            return kept;
    QHash<QString, TSqlType> paramTypes;
    for (size_t i = 0; i < params.Values.size(); ++i)
        paramTypes.insert(params.Values[i].first, params.ValueTypes[i]);
    CheckWholeCharacters(text);
    auto batch = std::make_shared<TCompiledBatch>();
    TCompileSettings settings;
    settings.Types = &paramTypes;
    settings.Catalog = &catalog;
    settings.Epoch = epoch;
    settings.RowCountActive = rowCountActive;
    settings.IdentityInsertTable = identityInsertTable;
    settings.Signature = ParamSignature(paramTypes);
    for (const TVariableInfo& v : params.Declared)
        DeclareVariable(batch->Variables, v.Name, v.Type);
    if (keep) {
        batch->Ast = ParseBatch(text, namedParameters);
        const auto& list = batch->Ast.Statements;
        CheckNestedDefinitions(list, false);
        if (list.size() > 1)
            for (const TStatementPtr& st : list)
                if (MustStandAlone(st->Kind))
                    NotFirstInBatch(st->Kind);
        QSet<QString> temporary;
        ScanTables(list, batch->TableVariables, temporary);
        CompileList(*batch, list, settings);
    } else {
        CompileStreamed(*batch, text, namedParameters, settings);
    }
    ++FBatchesCompiled;
    if (keep)
        Keep(text, flags, params, batch);
    return batch;
}

namespace {

// The names and types of a batch's parameters, one list: the client's, then
// after an entry without a name (no client parameter has none) the
// variables sp_executesql declares.
std::vector<std::pair<QString, TSqlType>> ParamList(const TBoundParams& params)
{
    std::vector<std::pair<QString, TSqlType>> list;
    for (size_t i = 0; i < params.Values.size(); ++i)
        list.emplace_back(params.Values[i].first, params.ValueTypes[i]);
    if (!params.Declared.empty()) {
        list.emplace_back(QString(), TSqlType());
        for (const TVariableInfo& v : params.Declared)
            list.emplace_back(v.Name, v.Type);
    }
    return list;
}

bool SameParams(const std::vector<std::pair<QString, TSqlType>>& kept, const TBoundParams& params)
{
    const size_t declared = params.Declared.empty() ? 0 : params.Declared.size() + 1;
    if (kept.size() != params.Values.size() + declared)
        return false;
    for (size_t i = 0; i < params.Values.size(); ++i)
        if (kept[i].first != params.Values[i].first || !(kept[i].second == params.ValueTypes[i]))
            return false;
    for (size_t i = 0; i < params.Declared.size(); ++i) {
        const auto& k = kept[params.Values.size() + 1 + i];
        if (k.first != params.Declared[i].Name || !(k.second == params.Declared[i].Type))
            return false;
    }
    return true;
}

} // namespace

TCompiledBatchPtr TBatchCache::Kept(const QString& text, QChar flags, const TBoundParams& params)
{
    // Rows written one statement at a time run one text again and again: the
    // batch used last is tried before the text is hashed. Keys are unique,
    // so it is the entry the lookup would find.
    if (!FOrder.empty()) {
        const TEntry& last = FOrder.front();
        if (last.Flags == flags && last.Text == text && SameParams(last.Params, params))
            return last.Batch;
    }
    const auto [from, to] = FBatches.equal_range(text);
    for (auto it = from; it != to; ++it) {
        const TEntryList::iterator entry = *it;
        if (entry->Flags != flags || !SameParams(entry->Params, params))
            continue;
        FOrder.splice(FOrder.begin(), FOrder, entry);
        return entry->Batch;
    }
    return nullptr;
}

void TBatchCache::Keep(const QString& text, QChar flags, const TBoundParams& params, const TCompiledBatchPtr& batch)
{
    FOrder.push_front(TEntry{text, flags, ParamList(params), batch});
    FBatches.insert(text, FOrder.begin());
    if (FOrder.size() > static_cast<size_t>(kMaxKeptBatches)) {
        const TEntryList::iterator last = std::prev(FOrder.end());
        FBatches.remove(last->Text, last);
        FOrder.erase(last);
    }
}

TCompiledBatchPtr TBatchCache::GetTriggerBody(const QString& definition, int depth)
{
    // A trigger body is kept beside the client's batches, told apart by its depth.
    const QChar flags(static_cast<char16_t>(0x100 + depth));
    if (TCompiledBatchPtr kept = Kept(definition, flags, TBoundParams{}))
        return kept;
    auto batch = std::make_shared<TCompiledBatch>();
    batch->Ast = ParseBatch(definition, false);
    const auto& list = batch->Ast.Statements;
    if (list.size() != 1 || list[0]->Kind != TStmtKind::CreateTrigger)
        RaiseCatalogued(TErrorWording::TriggerDefinitionUnreadable);
    DeclareAll(*batch, list[0]->CreateTrigger->Body);
    QSet<QString> temporary;
    ScanTables(list[0]->CreateTrigger->Body, batch->TableVariables, temporary);
    batch->IsTriggerBody = true;
    Keep(definition, flags, TBoundParams{}, batch);
    return batch;
}

void TBatchCache::CompileStreamed(TCompiledBatch& batch, const QString& text, bool namedParameters,
                                  const TCompileSettings& settings)
{
    // As for a batch kept whole, all of it is parsed before anything is
    // compiled, and all of it compiled before anything runs (an error
    // anywhere runs nothing); only the tokens of each statement stay.
    batch.Ast.Tokens = std::make_unique<TTokenList>(text, namedParameters);
    std::vector<TStatementPtr> one(1);
    {
        TParser parser(*batch.Ast.Tokens);
        TStmtKind firstKind = TStmtKind::Empty;
        QSet<QString> temporary;
        while (!parser.AtEnd()) {
            if (parser.AcceptOp(opSemicolon))
                continue;
            one[0] = parser.ParseStatement();
            const size_t index = batch.StreamedRanges.size();
            CheckNestedDefinitions(one, false);
            if (index == 0)
                firstKind = one[0]->Kind;
            else if (index == 1 && MustStandAlone(firstKind))
                NotFirstInBatch(firstKind);
            else if (MustStandAlone(one[0]->Kind))
                NotFirstInBatch(one[0]->Kind);
            ScanTables(one, batch.TableVariables, temporary);
            batch.StreamedRanges.emplace_back(one[0]->FirstToken, one[0]->EndToken);
        }
        one[0].reset();
    }
    batch.Ast.Statements.resize(batch.StreamedRanges.size());
    for (size_t i = 0; i < batch.StreamedRanges.size(); ++i) {
        one[0] = std::move(ParseStatements(*batch.Ast.Tokens, batch.StreamedRanges[i].first, batch.StreamedRanges[i].second).front());
        CompileList(batch, one, settings);
        batch.Ast.Statements[i] = std::move(one[0]);
        ForgetStreamedStatement(batch, i);
    }
}

void TBatchCache::CompileList(TCompiledBatch& batch, const std::vector<TStatementPtr>& list, const TCompileSettings& settings)
{
    for (const TStatementPtr& st : list) {
        switch (st->Kind) {
        case TStmtKind::Declare:
            for (const TDeclareVar& v : st->Declare)
                DeclareVariable(batch.Variables, v.Name, TypeFromName(v.Type, false));
            CompileOne(batch, *st, settings);
            break;
        case TStmtKind::If:
        case TStmtKind::While:
            CompileOne(batch, *st, settings);
            CompileList(batch, st->Body, settings);
            break;
        case TStmtKind::Block: CompileList(batch, st->Body, settings); break;
        case TStmtKind::TryCatch:
            CompileList(batch, st->Body[0]->Body, settings);
            CompileList(batch, st->Body[1]->Body, settings);
            break;
        case TStmtKind::CreateTrigger:
            // The body compiles when the trigger fires, with its inserted / deleted.
            DeclareAll(batch, st->CreateTrigger->Body);
            CompileOne(batch, *st, settings);
            break;
        default: CompileOne(batch, *st, settings); break;
        }
    }
}

void TBatchCache::DeclareAll(TCompiledBatch& batch, const std::vector<TStatementPtr>& list)
{
    for (const TStatementPtr& st : list) {
        if (st->Kind == TStmtKind::Declare)
            for (const TDeclareVar& v : st->Declare)
                DeclareVariable(batch.Variables, v.Name, TypeFromName(v.Type, false));
        DeclareAll(batch, st->Body);
    }
}

std::vector<std::pair<int, QString>> TBatchCache::FixedTokensOf(const TTokenList& tokens, const TStatement& st,
                                                                const TPlan& plan)
{
    // Only a literal bound as a value may differ between statements sharing a
    // plan; one whose text the compiler read stays fixed even when bound.
    QSet<int> bound;
    for (const TSqlPart& part : plan.Parts)
        for (const TSlot& slot : part.Slots)
            if (slot.From == TSlot::Source::Literal && slot.Index >= 0 && slot.Index < static_cast<int>(st.Literals.size()))
                bound.insert(st.Literals[static_cast<size_t>(slot.Index)].Token);
    for (const auto& [literal, text] : plan.StructuralLiterals)
        if (literal >= 0 && literal < static_cast<int>(st.Literals.size()))
            bound.remove(st.Literals[static_cast<size_t>(literal)].Token);
    std::vector<std::pair<int, QString>> fixed;
    for (int i = st.FirstToken; i < st.EndToken && i < tokens.Count(); ++i) {
        switch (tokens[i].Kind) {
        case TTok::String: case TTok::NString: case TTok::Integer: case TTok::Decimal: case TTok::Float:
        case TTok::Money: case TTok::Binary:
            if (!bound.contains(i))
                fixed.emplace_back(i - st.FirstToken, tokens.TextOf(i));
            break;
        default: break;
        }
    }
    return fixed;
}

void TBatchCache::CompileOne(TCompiledBatch& batch, const TStatement& st, const TCompileSettings& settings)
{
    CheckStatementForm(st, settings.Catalog->CompanyDatabase());
    // A statement of a shape compiled before takes that plan with its own values.
    QString shape;
    const bool shapeable = (st.Kind == TStmtKind::Select || st.Kind == TStmtKind::Insert || st.Kind == TStmtKind::Update ||
                            st.Kind == TStmtKind::Delete) &&
                           !NamesVariable(*batch.Ast.Tokens, st);
    if (shapeable) {
        shape = (settings.RowCountActive ? QStringLiteral("R|") : QStringLiteral("-|")) + settings.Signature + u'|' +
                batch.Ast.Tokens->Shape(st.FirstToken, st.EndToken);
        if (const auto it = FShapes.constFind(shape); it != FShapes.constEnd() && it->Epoch == settings.Epoch) {
            bool same = true;
            for (const auto& [offset, text] : it->FixedTokens)
                same = same && batch.Ast.Tokens->TextOf(st.FirstToken + offset) == text;
            if (same) {
                batch.Plans.insert(&st, it->Plan);
                ++FShapeHits;
                return;
            }
        }
    }
    TCompileContext ctx;
    ctx.Catalog = settings.Catalog;
    ctx.Tokens = batch.Ast.Tokens.get();
    ctx.Statement = &st;
    ctx.Variables = &batch.Variables;
    ctx.TableVariables = &batch.TableVariables;
    QHash<QString, TSqlType> typesCopy = *settings.Types;
    ctx.ParamTypes = &typesCopy;
    ctx.RowCountActive = settings.RowCountActive;
    ctx.IdentityInsertTable = settings.IdentityInsertTable;
    ctx.AllowDeferral = true;
    TPlanPtr plan;
    try {
        plan = CompileStatement(ctx);
    } catch (const EDBClientError& e) {
        // SQL Server compiles a schema change only as it runs: its errors
        // come after the statements before it, as errors of a statement
        // that ran (XACT_ABORT ON rolls the transaction back). A refusal
        // still stops the batch before any of it runs.
        const bool schemaChange = st.Kind == TStmtKind::CreateTable || st.Kind == TStmtKind::AlterTable ||
                                  st.Kind == TStmtKind::CreateIndex || st.Kind == TStmtKind::CreateView ||
                                  st.Kind == TStmtKind::CreateTrigger;
        if (!schemaChange || e.Errors().isEmpty() || IsRefusal(e.Errors().first().NativeError))
            throw;
        plan = std::make_shared<TPlan>();
        plan->Kind = TPlanKind::Deferred;
        plan->CacheableByShape = false;
    }
    plan->Epoch = settings.Epoch;
    ++FStatementsCompiled;
    batch.Plans.insert(&st, plan);
    if (shapeable && plan->CacheableByShape && plan->Kind != TPlanKind::Deferred) {
        if (FShapes.size() >= kMaxKeptShapes)
            FShapes.clear();
        FShapes.insert(shape, TShapeEntry{plan, settings.Epoch, FixedTokensOf(*batch.Ast.Tokens, st, *plan)});
    }
}

} // namespace kvx::standin
