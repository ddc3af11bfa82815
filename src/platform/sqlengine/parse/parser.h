#pragma once
// The T-SQL parser of the embedded database: a batch becomes a statement
// tree (platform/sqlengine/parse/ast.h). Statements follow each other with
// or without ";", as on SQL Server. Text that is not T-SQL fails as a syntax
// error (102); T-SQL this database does not take (MERGE, cursors, APPLY, FOR
// XML ...) is refused with an error naming it (40517). Nothing runs before
// the whole batch parsed.
#include "platform/sqlengine/parse/ast.h"

namespace kvx::standin {

// Raises EDBClientError on the first syntax error or refused construct.
TBatch ParseBatch(const QString& text, bool namedParameters);

// One parameter of sp_executesql's list: @name type [OUT | OUTPUT].
struct TParameterDef {
    QString Name;
    TTypeName Type;
    bool Output = false;
};
// sp_executesql's parameter list ("@a int, @b nvarchar(10) OUTPUT"); 102
// for text of another form.
std::vector<TParameterDef> ParseParameterList(const QString& text);

// Parses a batch whose tokens already exist (a trigger body read back); with
// literalRows false, inserts of literal rows become ordinary INSERT statements.
std::vector<TStatementPtr> ParseStatements(const TTokenList& tokens, int first, int end, bool literalRows = true);

// INSERT ... VALUES takes at most this many rows (10738 past it, before the batch runs).
inline constexpr int kMaxInsertValuesRows = 1000;
[[noreturn]] void RaiseTooManyInsertRows();

class TParser {
public:
    explicit TParser(const TTokenList& tokens, int first = 0, int end = -1);
    std::vector<TStatementPtr> ParseAll();
    void SetLiteralRows(bool on) { FLiteralRows = on; }

    // --- cursor (shared by the parser's files)
    const TToken& Peek(int ahead = 0) const { return FToks[FPos + ahead]; }
    bool AtEnd() const { return FPos >= FEnd || Peek().Kind == TTok::End; }
    bool AtKw(TKw kw, int ahead = 0) const { return FPos + ahead < FEnd && Peek(ahead).Kw == kw; }
    bool AtOp(TOp op, int ahead = 0) const
    {
        return FPos + ahead < FEnd && Peek(ahead).Kind == TTok::Op && Peek(ahead).Op == op;
    }
    bool AcceptKw(TKw kw);
    bool AcceptOp(TOp op);
    // Past a @variable token; false at anything else.
    bool AcceptVariable();
    void ExpectKw(TKw kw);
    void ExpectOp(TOp op);
    [[noreturn]] void SyntaxError() const;
    int Position() const { return FPos; }
    int SourcePos() const { return Peek().Pos; }
    const TTokenList& Tokens() const { return FToks; }

    // A name token (identifier that is not reserved, or delimited).
    bool AtName(int ahead = 0) const;
    QString ExpectName();
    // name(.name)* with empty parts for "a..b".
    TNameParts ParseMultiPartName();
    TTypeName ParseTypeName();

    // --- expressions (parser_expressions.cpp)
    TExprPtr ParseExpr();
    TExprPtr ParseScalar();   // without AND / OR / NOT / predicates at the top
    std::vector<TExprPtr> ParseExprList();

    // --- queries (parser_queries.cpp)
    TQueryPtr ParseQuery();   // [WITH ...] query expression [ORDER BY] [OFFSET]
    bool AtQueryStart(int ahead = 0) const;
    std::vector<TCte> ParseWith();
    // OPTION (...) if there: the MAXRECURSION it gives, -1 when none.
    int ParseQueryHints();
    std::vector<TSourcePtr> ParseFromList();
    std::vector<TOrderItem> ParseOrderBy();
    std::vector<TSelectItem> ParseSelectItems(bool output);

    // --- statements (parser_statements.cpp and parser_schema.cpp)
    TStatementPtr ParseStatement();
    // INSERT of literal rows read straight from the tokens (parser_literal_rows.cpp).
    bool ScanLiteralRows(TStatement& st);
    void ParseCreate(TStatement& st);
    // The column list of DECLARE @name TABLE (...), after TABLE.
    void ParseTableVariable(TStatement& st, const QString& name);
    void ParseAlter(TStatement& st);
    void ParseDrop(TStatement& st);

    // The statement whose literals are being collected.
    TStatement* Current() const { return FStack.empty() ? nullptr : FStack.back(); }
    int AddLiteral(TTok kind, int token);

private:
    friend struct TParserStatements;
    friend struct TParserDdl;
    TExprPtr ParseOr();
    TExprPtr ParseAnd();
    TExprPtr ParseNot();
    TExprPtr ParsePredicate();
    TExprPtr ParseAdditive();
    TExprPtr ParseMultiplicative();
    TExprPtr ParseUnary();
    TExprPtr ParsePrimary();
    TExprPtr ParsePostfix(TExprPtr e);
    TExprPtr ParseFunction(TNameParts name, int pos);
    TExprPtr ParseCase(int pos);
    TExprPtr ParseCastLike(int pos);
    TExprPtr ParseLiteral();
    void ParseOver(TExpr& fn);
    // One end of a ROWS / RANGE frame; following: FOLLOWING ends are taken (BETWEEN).
    TFrameBound ParseFrameBound(bool following);

    TQueryPtr ParseQueryExpression();
    TQueryPtr ParseQueryTerm();
    TQueryPtr ParseQueryPrimary();
    std::unique_ptr<TSelectCore> ParseSelectCore();
    // GROUP BY with ROLLUP, CUBE and GROUPING SETS (parser_grouping.cpp).
    void ParseGroupBy(TSelectCore& core);
    std::vector<std::vector<int>> ParseGroupingElement(TSelectCore& core);
    std::vector<int> ParseGroupingComposite(TSelectCore& core);
    int GroupingBase(TSelectCore& core, TExprPtr e);
    static bool UsesGroupingFunction(const TSelectCore& core);
    bool AtWord(const char* word, int ahead = 0) const;
    TSourcePtr ParseJoinedSource();
    TSourcePtr ParseJoinRight();
    bool AcceptJoinType(TJoinType& type);
    TSourcePtr ParseSourcePrimary();
    // TABLESAMPLE, PIVOT and UNPIVOT after a table source: refused by name.
    void RefuseSourceOperator() const;
    void ParseTableHints();
    bool AtAlias() const;

    // One more level of nesting (parentheses, operands of unary operators,
    // subqueries, blocks) while it lives; past the limit the statement is
    // refused as nested too deeply (191) instead of exhausting the stack.
    class TNesting {
    public:
        explicit TNesting(TParser& p) : FParser(p) { FParser.Deeper(); }
        ~TNesting() { --FParser.FDepth; }
        TNesting(const TNesting&) = delete;
        TNesting& operator=(const TNesting&) = delete;

    private:
        TParser& FParser;
    };

    // A chain read in a loop that still becomes a tree as deep as the chain is
    // long (joins, COLLATE after COLLATE): every walk over the tree recurses
    // once a link, so each link counts as one more level while the chain is read.
    class TChainNesting {
    public:
        explicit TChainNesting(TParser& p) : FParser(p) {}
        ~TChainNesting() { FParser.FDepth -= FLinks; }
        void AddLink()
        {
            FParser.Deeper();
            ++FLinks;
        }
        TChainNesting(const TChainNesting&) = delete;
        TChainNesting& operator=(const TChainNesting&) = delete;

    private:
        TParser& FParser;
        int FLinks = 0;
    };

    // One level deeper, or the 191 error past the limit.
    void Deeper();

    const TTokenList& FToks;
    int FPos;
    int FEnd;
    bool FLiteralRows = true;
    int FLoopDepth = 0;   // WHILE bodies the parser is inside (BREAK and CONTINUE need one)
    int FDepth = 0;
    std::vector<TStatement*> FStack;
    friend class TStatementScope;
};

// Keeps the statement whose literals the parser collects while one is parsed.
class TStatementScope {
public:
    TStatementScope(TParser& p, TStatement* st) : FParser(p) { FParser.FStack.push_back(st); }
    ~TStatementScope() { FParser.FStack.pop_back(); }
    TStatementScope(const TStatementScope&) = delete;
    TStatementScope& operator=(const TStatementScope&) = delete;

private:
    TParser& FParser;
};

} // namespace kvx::standin
