#pragma once
// Compiled batches and statements kept for reuse: "translate once, bind
// always". A batch text seen before (with the same parameter types) is not
// parsed again; a statement whose shape (its tokens with the literal values
// taken out) was compiled before reuses that plan with its own values.
#include "platform/sqlengine/compile/compiler.h"
#include "platform/sqlengine/compile/plan.h"

#include <QHash>

#include <list>

namespace kvx::standin {

class TBatchCache {
public:
    // The compiled batch of a text; compiles it (all of it, before anything
    // runs) when it is not kept. Raises the first compile error.
    TCompiledBatchPtr Get(const QString& text, bool namedParameters, const TBoundParams& params, TCatalog& catalog, int epoch,
                          bool rowCountActive, const QString& identityInsertTable);
    // The body of a T-SQL trigger (its CREATE TRIGGER text) as it runs at one
    // nesting depth: its statements compile when they first run, against the
    // inserted / deleted rows of that depth.
    TCompiledBatchPtr GetTriggerBody(const QString& definition, int depth);
    void Clear();
    // Counts, for tests and benchmarks.
    int BatchesCompiled() const { return FBatchesCompiled; }
    int StatementsCompiled() const { return FStatementsCompiled; }
    int ShapeHits() const { return FShapeHits; }

private:
    // The session's settings a compile reads.
    struct TCompileSettings {
        const QHash<QString, TSqlType>* Types = nullptr;
        TCatalog* Catalog = nullptr;
        int Epoch = 0;
        bool RowCountActive = false;
        QString IdentityInsertTable;
        QString Signature;
    };
    void CompileList(TCompiledBatch& batch, const std::vector<TStatementPtr>& list, const TCompileSettings& settings);
    // A batch too long to keep: compiled statement by statement, only the tokens of each kept.
    void CompileStreamed(TCompiledBatch& batch, const QString& text, bool namedParameters, const TCompileSettings& settings);
    static void DeclareAll(TCompiledBatch& batch, const std::vector<TStatementPtr>& list);
    void CompileOne(TCompiledBatch& batch, const TStatement& st, const TCompileSettings& settings);

    // A kept batch is found by its exact text, then by the settings it was
    // compiled with: the text is hashed once and never copied into a key.
    // The parameters' names and types in the client's order: the same
    // parameters given in another order compile once more, never wrongly.
    using TParamList = std::vector<std::pair<QString, TSqlType>>;
    struct TEntry {
        QString Text;
        QChar Flags;                          // parameters named or by position, SET ROWCOUNT, trigger depth
        TParamList Params;
        TCompiledBatchPtr Batch;
    };
    using TEntryList = std::list<TEntry>;
    TCompiledBatchPtr Kept(const QString& text, QChar flags, const TBoundParams& params);
    void Keep(const QString& text, QChar flags, const TBoundParams& params, const TCompiledBatchPtr& batch);

    TEntryList FOrder;   // most recent first
    QMultiHash<QString, TEntryList::iterator> FBatches;
    struct TShapeEntry {
        TPlanPtr Plan;
        int Epoch = 0;
        // Every literal token that did not become a bound value (type
        // lengths, precisions, styles, TOP 1, ORDER BY 2 ...): its position
        // in the statement and its text, which a statement of the same shape
        // must repeat to reuse the plan.
        std::vector<std::pair<int, QString>> FixedTokens;
    };
    static std::vector<std::pair<int, QString>> FixedTokensOf(const TTokenList& tokens, const TStatement& st,
                                                              const TPlan& plan);
    QHash<QString, TShapeEntry> FShapes;
    int FBatchesCompiled = 0;
    int FStatementsCompiled = 0;
    int FShapeHits = 0;
};

// The types of client parameters as one text (part of a cache key).
QString ParamSignature(const QHash<QString, TSqlType>& types);

} // namespace kvx::standin
