// The executor's frame walk: control flow, plans compiled again when the
// schema changed, and how far an error reaches.
#include "platform/sqlengine/execute/executor.h"

#include "platform/sqlengine/storage/sqlite_columns.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <sqlite3.h>

#include <utility>

namespace kvx::standin {

using dbclient_detail::TResult;

namespace {

// Statements that may write (a SELECT ... INTO is found by its plan).
bool MayWrite(TStmtKind kind)
{
    switch (kind) {
    case TStmtKind::Select: case TStmtKind::Declare: case TStmtKind::SetVariable: case TStmtKind::SetOption: case TStmtKind::If:
    case TStmtKind::While: case TStmtKind::Block: case TStmtKind::TryCatch: case TStmtKind::Break: case TStmtKind::Continue:
    case TStmtKind::Return: case TStmtKind::BeginTran: case TStmtKind::CommitTran: case TStmtKind::RollbackTran:
    case TStmtKind::Print: case TStmtKind::Raiserror: case TStmtKind::Throw: case TStmtKind::Use: case TStmtKind::Empty:
        return false;
    default: return true;
    }
}

} // namespace

TBatchRunner::TBatchRunner(IStandinSession& session, TCompiledBatchPtr batch, TBoundParams params, bool discardResults)
    : S(session), FBatch(std::move(batch)), FParams(std::move(params)), FDiscard(discardResults)
{
    FVariables.resize(FBatch->Variables.size());
    S.State().ErrorLeftLevel = false;
    S.State().ErrorAbortedTransaction = false;
    S.State().ErrorEndedBatch = false;
    S.State().ErrorProcedure.clear();
    const auto& list = FBatch->Ast.Statements;
    if (FBatch->IsTriggerBody && list.size() == 1 && list[0]->Kind == TStmtKind::CreateTrigger)
        PushList(list[0]->CreateTrigger->Body, 0, list[0]->CreateTrigger->Body.size());
    else
        PushList(list, 0, list.size());
}

TBatchRunner::~TBatchRunner()
{
    // The session must not count identities into a batch that is gone (an
    // error raised after the batch's result was let go writes the slot).
    if (S.ScopeIdentity() == &FScopeIdentity)
        S.SetScopeIdentity(nullptr);
    CloseCurrent();
    S.EndTableVariables(this);
    DropTemporaryTables();
}

// A trigger, a procedure and an EXEC ('...') are scopes: the temporary
// tables made there end with them.
void TBatchRunner::DropTemporaryTables()
{
    for (const QString& name : std::as_const(FTemporaryTables)) {
        try {
            const TTableInfo* info = S.Catalog().Find(TObjectRef{QStringLiteral("temp"), name, name});
            if (!info)
                continue;   // dropped already
            const QString table = info->Name;
            S.ExecNative(QStringLiteral("DROP TABLE temp.") + QuoteIdent(table));
            S.Catalog().DropMeta(QStringLiteral("temp"), table);
            S.ForgetIdentity(QStringLiteral("temp"), table);
            S.SchemaChanged();
        } catch (const EDBClientError&) {
            // The connection's end drops what is left.
        }
    }
    FTemporaryTables.clear();
}

namespace {

// The temporary table a statement makes (CREATE TABLE #x, SELECT ... INTO #x), or none.
QString TemporaryTableMade(const TStatement& st)
{
    QString name;
    if (st.Kind == TStmtKind::CreateTable && !st.CreateTable->TableVariable)
        name = st.CreateTable->Name.last();
    else if (st.Kind == TStmtKind::Select && st.Query && st.Query->Core)
        name = st.Query->Core->Into.value(st.Query->Core->Into.size() - 1);
    return name.startsWith(u'#') ? name : QString();
}

} // namespace

// The query whose rows were read: a statement of its own is finalized, a kept one reset.
void TBatchRunner::CloseCurrent()
{
    if (!FCurrent)
        return;
    if (FCurrentOwned)
        sqlite3_finalize(FCurrent);
    else
        sqlite3_reset(FCurrent);
    FCurrent = nullptr;
}

void TBatchRunner::SetTriggerContext(const QString& schema, const QString& table, const QString& insertedTable,
                                     const QString& deletedTable, qint64 rowCount, const QStringList& updatedColumns)
{
    FTriggerSchema = schema;
    FTriggerTable = table;
    FInsertedTable = insertedTable;
    FDeletedTable = deletedTable;
    FUpdatedColumns = updatedColumns;
    S.State().LastRowCount = rowCount;
}

void TBatchRunner::SetNestLevel(int level)
{
    if (level > 32)
        RaiseCatalogued(217);
    FNestLevel = level;
}

void TBatchRunner::SetParameterValues(const std::vector<TValue>& values)
{
    for (size_t i = 0; i < values.size() && i < FVariables.size(); ++i)
        FVariables[i] = values[i];
}

void TBatchRunner::PopFrame()
{
    TFrame& f = FFrames.back();
    if (f.Catch) {
        FCaught = std::move(f.OuterCaught);
        FCaughtProcedure = f.OuterProcedure;
    }
    FFrames.pop_back();
}

void TBatchRunner::PushList(const std::vector<TStatementPtr>& list, size_t from, size_t count)
{
    TFrame f;
    f.Begin = list.data() + from;
    f.Count = count;
    FFrames.push_back(f);
}

bool TBatchRunner::MoreStatementsKnown() const
{
    if (FNested || !FTriggerResults.empty() || FHeldResult)
        return true;
    for (const TFrame& f : FFrames)
        if (f.Next < f.Count || f.Loop)
            return true;
    return false;
}

void TBatchRunner::Finish()
{
    // The client lets go of the result it is reading, as a cancel does (a
    // grid that fetched its page): the rows it did not fetch are not made.
    // The statements after it still run, their results made whole.
    if (FCurrent) {
        CloseCurrent();
        FHasRow = false;
        S.State().LastRowCount = FRowsRead;
    }
    TResult h;
    if (!FEveryResult) {
        while (NextResult(h))
            h = TResult();
        return;
    }
    // Errors raised in their place do not stop the rest; the first is raised at the end.
    std::optional<EDBClientError> first;
    for (;;) {
        try {
            if (!NextResult(h))
                break;
        } catch (const EDBClientError& e) {
            if (!first)
                first = e;
        }
        h = TResult();
    }
    if (first)
        throw *first;
}

void TBatchRunner::RaiseInPlace()
{
    if (!FEveryResult || !FPending)
        return;
    const EDBClientError e = *FPending;
    FPending.reset();
    throw e;
}

void TBatchRunner::AddMessage(const TStatement& st, const QString& text, int native, int severity, int state)
{
    if (!FEveryResult)
        return;
    const EDBClientError message(TDBErrors{TDBError{text, SqlServerErrorSource, QStringLiteral("01000"), native, severity, state}});
    FMessages << WithLine(message, LineOf(st.Pos)).Errors();
}

int TBatchRunner::LineOf(int pos)
{
    // Counted on from the last position asked for: a long script's errors
    // come in the order of its text.
    const QString& text = FBatch->Ast.Tokens->Source();
    if (pos < FLinePos) {
        FLinePos = 0;
        FLine = 1;
    }
    FLine += LineAt(QStringView(text).mid(FLinePos), pos - FLinePos) - 1;
    FLinePos = std::max(FLinePos, static_cast<int>(std::min<qsizetype>(pos, text.size())));
    return FLine;
}

bool TBatchRunner::NextResult(TResult& header)
{
    // Rows of the previous result not read yet are skipped.
    FBufferedActive = false;
    FBuffered.clear();
    S.SetScopeIdentity(&FScopeIdentity);
    DrainCurrent();
    RaiseInPlace();
    while (Advance(header)) {
        if (!FPending && !FDiscard)
            return true;
        // A result after an error the batch went on from, or a batch whose results nobody reads.
        DrainCurrent();
        header = TResult();
    }
    RaiseInPlace();
    TStandinState& st = S.State();
    if (FOutermost && st.Doomed && st.TranCount > 0) {
        // Nothing rolled back the doomed transaction before the batch ended.
        try {
            S.TranRollback(QString());
        } catch (const EDBClientError&) {
            // The end of the batch reports the transaction rolled back either way.
        }
        const EDBClientError doomed = CataloguedError(3998);
        if (!FPending)
            FPending = doomed;
        else
            FPending = EDBClientError(FPending->Message(), FPending->Errors() + doomed.Errors());
    }
    if (FPending) {
        const EDBClientError e = *FPending;
        FPending.reset();
        st.ErrorProcedure = FPendingProcedure;
        LeaveLevel(e);
    }
    return false;
}

// The server makes the whole result whether the client reads it or not: the
// rows not read count for @@ROWCOUNT, and an error in one of them is raised.
void TBatchRunner::DrainCurrent()
{
    if (!FCurrent)
        return;
    qint64 rows = FRowsRead;
    int rc = SQLITE_DONE;
    if (FHasRow) {
        ++rows;
        while ((rc = S.Step(FCurrent)) == SQLITE_ROW)
            ++rows;
    }
    FHasRow = false;
    if (rc == SQLITE_DONE) {
        CloseCurrent();
        S.State().LastRowCount = rows;
        return;
    }
    const EDBClientError e = S.Error(rc);
    CloseCurrent();
    S.State().LastRowCount = rows;
    HandleError(e);
}

// An error leaves this batch for the level that ran it (a CATCH there takes
// even a name-resolution error of this level).
void TBatchRunner::LeaveLevel(const EDBClientError& e, bool abortsTransaction, bool endsBatch)
{
    S.State().ErrorLeftLevel = true;
    S.State().ErrorAbortedTransaction = abortsTransaction;
    S.State().ErrorEndedBatch = endsBatch;
    throw e;
}

// A doomed transaction takes reads and a full ROLLBACK only.
void TBatchRunner::CheckDoomed(const TStatement& st, const TPlan* plan)
{
    const TStandinState& state = S.State();
    if (!state.Doomed || state.TranCount == 0)
        return;
    bool writes = plan && plan->Kind == TPlanKind::SelectInto;
    switch (st.Kind) {
    case TStmtKind::Insert: case TStmtKind::Update: case TStmtKind::Delete: case TStmtKind::Truncate: case TStmtKind::CreateTable:
    case TStmtKind::AlterTable: case TStmtKind::CreateIndex: case TStmtKind::CreateView: case TStmtKind::CreateTrigger:
    case TStmtKind::Drop: case TStmtKind::CommitTran: case TStmtKind::SaveTran: case TStmtKind::LiteralRows:
        writes = true;
        break;
    case TStmtKind::RollbackTran:
        // The transaction's own name rolls all of it back; another goes back to a savepoint.
        if (!st.Name.isEmpty() && st.Name.left(kTranNameLength) != state.TranName)
            RaiseCatalogued(3931);
        break;
    default: break;
    }
    if (writes)
        RaiseCatalogued(3930);
}

bool TBatchRunner::NextBufferedResult(TResult& header)
{
    if (FTriggerResults.empty() && !FHeldResult)
        return false;   // asked after every statement; seldom anything waits
    std::optional<TBufferedResult> next;
    if (!FTriggerResults.empty()) {
        next = std::move(FTriggerResults.front());
        FTriggerResults.pop_front();
    } else if (FHeldResult) {
        next = std::move(FHeldResult);
        FHeldResult.reset();
    } else {
        return false;
    }
    header = next->Header;
    FBuffered = std::move(next->Rows);
    FBufferedActive = header.HasColumns;
    if (header.HasColumns)
        FFields = header.Fields;
    return true;
}

// Runs statements up to the next one with a result; false at the batch's end.
bool TBatchRunner::Advance(TResult& header)
{
    if (NextBufferedResult(header))
        return true;
    // The every-result walk stops at an error the batch goes on after: NextResult raises it.
    while (!FDone && !(FEveryResult && FPending)) {
        if (FNested) {
            try {
                const bool more = FNested->NextResult(header);
                S.SetScopeIdentity(&FScopeIdentity);
                if (more)
                    return true;
            } catch (const EDBClientError& e) {
                S.SetScopeIdentity(&FScopeIdentity);
                // Parameters come back from a batch that went on after its errors.
                const bool ranToEnd = FNested->RanToEnd();
                try {
                    if (ranToEnd)
                        CopyNestedOutputs();
                } catch (const EDBClientError&) {
                    // The batch's own error is the one raised.
                }
                FNested.reset();
                FNestedOutputs.clear();
                const qsizetype pending = FPending ? FPending->Errors().size() : 0;
                HandleError(e);
                // The batch goes on after the error (no CATCH took it): the
                // count the nested batch left is told after it.
                if (ranToEnd && FPending && FPending->Errors().size() > pending)
                    CheckNestedTranCount();
                continue;
            }
            try {
                CopyNestedOutputs();
            } catch (const EDBClientError& e) {
                FNested.reset();
                FNestedOutputs.clear();
                HandleError(e);
                continue;
            }
            FNested.reset();
            FNestedOutputs.clear();
            CheckNestedTranCount();
            continue;
        }
        if (FFrames.empty())
            return false;
        TFrame& f = FFrames.back();
        if (f.Next >= f.Count) {
            const TStatement* loop = f.Loop;
            PopFrame();
            if (loop) {
                try {
                    if (Condition(*loop)) {
                        PushList(loop->Body, 0, 1);
                        FFrames.back().Loop = loop;
                    }
                } catch (const EDBClientError& e) {
                    HandleError(e);
                }
            }
            continue;
        }
        if (FBatch->Streamed() && FFrames.size() == 1) {
            // The top level of a streamed batch: the statement that ran goes,
            // the next one is read again from its tokens.
            if (f.Next > 0)
                ForgetStreamedStatement(*FBatch, f.Next - 1);
            FRunning = nullptr;
            try {
                StreamedStatement(*FBatch, f.Next);
            } catch (const EDBClientError&) {
                FDone = true;   // a statement that cannot be read again ends the batch: none after it can be found
                throw;
            }
        }
        const TStatement& st = *f.Begin[f.Next++];
        FRunning = &st;
        try {
            const bool result = RunStatement(st, header);
            if (st.Kind != TStmtKind::Block && st.Kind != TStmtKind::TryCatch)
                S.State().LastError = std::exchange(FErrorAfterStatement, 0);   // each statement that succeeds sets @@ERROR back
            S.StatementDone();
            if (!FTriggerResults.empty()) {
                // What its triggers returned goes first, then its own result.
                if (result)
                    FHeldResult = TBufferedResult{header, std::move(FBuffered)};
                FBuffered.clear();
                header = TResult();
                return NextBufferedResult(header);
            }
            if (result)
                return true;
        } catch (const EDBClientError& e) {
            FTriggerResults.clear();   // a statement that failed returns nothing of its triggers
            HandleError(e);
        }
    }
    return false;
}

bool TBatchRunner::Condition(const TStatement& st)
{
    const TPlanPtr plan = PlanOf(st);
    const std::vector<TValue> row = EvaluateRow(st, *plan);
    return !row.empty() && row[0].K == TValue::Kind::Int && row[0].I != 0;
}

void TBatchRunner::LoopControl(bool breakLoop)
{
    while (!FFrames.empty()) {
        const TStatement* loop = FFrames.back().Loop;
        PopFrame();
        if (!loop)
            continue;
        if (!breakLoop && Condition(*loop)) {
            PushList(loop->Body, 0, 1);
            FFrames.back().Loop = loop;
        }
        return;
    }
    if (breakLoop)
        RaiseCatalogued(135);
    RaiseCatalogued(136);
}

bool TBatchRunner::RunStatement(const TStatement& st, TResult& header)
{
    switch (st.Kind) {
    case TStmtKind::If: {
        const bool yes = Condition(st);
        if (yes)
            PushList(st.Body, 0, 1);
        else if (st.Body.size() > 1)
            PushList(st.Body, 1, 1);
        return false;
    }
    case TStmtKind::While:
        if (Condition(st)) {
            PushList(st.Body, 0, 1);
            FFrames.back().Loop = &st;
        }
        return false;
    case TStmtKind::Block: PushList(st.Body, 0, st.Body.size()); return false;
    case TStmtKind::TryCatch:
        PushList(st.Body[0]->Body, 0, st.Body[0]->Body.size());
        FFrames.back().TryCatch = &st;
        return false;
    case TStmtKind::Break: LoopControl(true); return false;
    case TStmtKind::Continue: LoopControl(false); return false;
    case TStmtKind::Return:
        FFrames.clear();
        FDone = true;
        return false;
    case TStmtKind::LiteralRows: CheckDoomed(st, nullptr); S.EnsureWriteTransaction(); return RunLiteralRows(st, header);
    default: CheckDoomed(st, nullptr); break;
    }
    if (st.Kind == TStmtKind::CreateTable && st.CreateTable->TableVariable &&
        !S.DeclareTableVariable(st.CreateTable->Name.first(), this, &st))
        return false;
    if (MayWrite(st.Kind))
        S.EnsureWriteTransaction();
    const TPlanPtr plan = PlanOf(st);
    // A scope inside the client's batch makes temporary tables of its own.
    const QString made = FOutermost ? QString() : TemporaryTableMade(st);
    if (made.isEmpty()) {
        const bool result = RunPlan(st, *plan, header);
        if (st.Kind == TStmtKind::CreateTable && st.CreateTable->TableVariable)
            S.TableVariableDefined(st.CreateTable->Name.first(), *plan);
        return result;
    }
    if (S.Catalog().Find(TObjectRef{QStringLiteral("temp"), made, made}) &&
        !FTemporaryTables.contains(made, Qt::CaseInsensitive))
        RefuseForm(QStringLiteral("a temporary table named as one of the calling batch (%1)").arg(made));
    const bool result = RunPlan(st, *plan, header);
    FTemporaryTables << made;
    return result;
}

TPlanPtr TBatchRunner::PlanOf(const TStatement& st)
{
    TPlanPtr& plan = FBatch->Plans[&st];
    const bool rowCount = S.State().RowCount > 0;
    if (plan && plan->Kind != TPlanKind::Deferred && plan->Epoch == S.SchemaEpoch() && plan->UsesRowCount == rowCount)
        return plan;
    TCompileContext ctx;
    ctx.Catalog = &S.Catalog();
    ctx.Tokens = FBatch->Ast.Tokens.get();
    ctx.Statement = &st;
    ctx.Variables = &FBatch->Variables;
    ctx.TableVariables = &FBatch->TableVariables;
    FParams.FillTypes();
    ctx.ParamTypes = &FParams.Types;
    ctx.RowCountActive = rowCount;
    ctx.IdentityInsertTable = S.State().IdentityInsertTable;
    ctx.AllowDeferral = false;
    if (!FTriggerTable.isEmpty()) {
        ctx.InTrigger = true;
        ctx.TriggerSchema = FTriggerSchema;
        ctx.TriggerTable = FTriggerTable;
        ctx.InsertedTable = FInsertedTable;
        ctx.DeletedTable = FDeletedTable;
    }
    plan = CompileStatement(ctx);
    plan->Epoch = S.SchemaEpoch();
    return plan;
}

// A nested batch that ended with another count of open transactions than it
// began with: the server says so after the EXECUTE, and the batch goes on.
void TBatchRunner::CheckNestedTranCount()
{
    if (const int count = S.State().TranCount; count != FNestedTranCount)
        HandleError(CataloguedError(266, {FNestedTranCount, count}));
}

void TBatchRunner::HandleError(const EDBClientError& given)
{
    // The every-result walk names the line of the statement that failed, as the server's messages do.
    const EDBClientError e = FEveryResult && FRunning ? WithLine(given, LineOf(FRunning->Pos)) : given;
    TStandinState& st = S.State();
    const int native = e.Errors().isEmpty() ? 0 : e.Errors().first().NativeError;
    const bool fromLowerLevel = st.ErrorLeftLevel;
    const bool lowerLevelAborted = fromLowerLevel && st.ErrorAbortedTransaction;
    // THROW ends the whole batch, the callers' of the level it left too.
    const bool endsBatch = FForceBatchAbort || (fromLowerLevel && st.ErrorEndedBatch);
    // The trigger or procedure the error came from: named on its way out of
    // it, or this batch's own trigger for an error raised here.
    const QString procedure = !st.ErrorProcedure.isEmpty() ? st.ErrorProcedure : fromLowerLevel ? QString() : FScopeName;
    st.ErrorLeftLevel = false;
    st.ErrorAbortedTransaction = false;
    st.ErrorEndedBatch = false;
    st.ErrorProcedure.clear();
    st.LastError = native;
    CloseCurrent();
    // XACT_ABORT widens every error but RAISERROR's (a trigger runs with it
    // ON); THROW ends the batch; an error that ended a trigger, procedure or
    // EXEC with its transaction ends this batch with it too. A refusal is a
    // compile error, which XACT_ABORT leaves alone.
    const bool refusal = IsRefusal(native);
    const bool xactAbort = st.XactAbort || !FTriggerTable.isEmpty();
    TErrorScope scope = refusal ? TErrorScope::Batch
                        : lowerLevelAborted || (xactAbort && !FFromRaiserror) ? TErrorScope::BatchAndTransaction
                                                                              : ScopeOfError(native);
    // An error that ended the batch of an EXEC or sp_executesql (a compile or
    // name error there) ends that scope only: this batch goes on after it.
    if (fromLowerLevel && !lowerLevelAborted && !endsBatch && scope == TErrorScope::Batch && !refusal)
        scope = TErrorScope::Statement;
    if (endsBatch && scope == TErrorScope::Statement)
        scope = TErrorScope::Batch;
    FForceBatchAbort = false;
    FFromRaiserror = false;
    // A TRY block takes the error: its CATCH block runs next. A name that
    // does not resolve is a compile error of this level, which no CATCH of
    // the same level takes; no CATCH takes a refusal.
    const bool nameError = native == 208 || native == 207;
    for (size_t i = FFrames.size(); i-- > 0 && !refusal && (!nameError || fromLowerLevel);) {
        if (!FFrames[i].TryCatch)
            continue;
        const TStatement* tc = FFrames[i].TryCatch;
        while (FFrames.size() > i)
            PopFrame();
        TFrame handler;
        handler.Catch = true;
        handler.OuterCaught = FCaught;
        handler.OuterProcedure = FCaughtProcedure;
        FCaught = e;
        FCaughtProcedure = procedure;
        // An error that would have rolled the transaction back leaves it only to be rolled back.
        if (scope == TErrorScope::BatchAndTransaction && st.TranCount > 0)
            st.Doomed = true;
        handler.Begin = tc->Body[1]->Body.data();
        handler.Count = tc->Body[1]->Body.size();
        FFrames.push_back(std::move(handler));
        return;
    }
    if (scope == TErrorScope::Statement) {
        if (!FPending) {
            FPending = e;
            FPendingProcedure = procedure;
        } else {
            TDBErrors all = FPending->Errors();
            all << e.Errors();
            FPending = EDBClientError(FPending->Message(), all);
        }
        return;
    }
    const bool abortsTransaction = scope == TErrorScope::BatchAndTransaction;
    if (abortsTransaction && st.TranCount > 0) {
        if (FOutermost) {
            try {
                S.TranRollback(QString());
            } catch (const EDBClientError&) {
                // The batch's own error is the one to report.
            }
        } else {
            // The level that ran this one rolls it back, or its CATCH finds it doomed.
            st.Doomed = true;
        }
    }
    FFrames.clear();
    FDone = true;
    FEndedByError = true;
    st.ErrorProcedure = procedure;
    if (FPending) {
        TDBErrors all = FPending->Errors();
        all << e.Errors();
        const EDBClientError combined(FPending->Message(), all);
        FPending.reset();
        st.ErrorProcedure = FPendingProcedure;
        LeaveLevel(combined, abortsTransaction, endsBatch);
    }
    LeaveLevel(e, abortsTransaction, endsBatch);
}

} // namespace kvx::standin
