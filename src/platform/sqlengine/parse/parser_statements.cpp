// Statements of the T-SQL parser: DML, variables and options, control flow,
// transactions, procedure calls and the small commands (PRINT, USE, DBCC).
#include "platform/sqlengine/parse/parser.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <QScopeGuard>

namespace kvx::standin {

namespace {

// Turns T-SQL tokens into statement trees by recursive descent, without running anything.
// ParseBatch tokenises the text and hands it to a TParser, whose ParseAll calls ParseStatement
// until the range is used up. ParseStatement builds a short-lived TParserStatements, whose
// Statement picks a branch by the leading keyword, and blocks, IF and WHILE call back into
// ParseStatement for the statements they hold. The shared state is the parser's position FPos,
// which each step moves forward, and FLoopDepth. Errors and refused forms leave by exception, so a
// tree is returned only when the whole text parsed.
bool IsCompoundAssign(TOp op)
{
    // Plain = counts too, so callers can use this one test for whatever operator may follow a SET
    // target.
    return op == opEq || op == opPlusEq || op == opMinusEq || op == opStarEq || op == opSlashEq || op == opPercentEq ||
           op == opAmpEq || op == opPipeEq || op == opCaretEq;
}

} // namespace

// The returned batch owns the token list as well as the statements, because statements refer to
// their tokens by index (FirstToken, EndToken).
TBatch ParseBatch(const QString& text, bool namedParameters)
{
    TBatch batch;
    batch.Tokens = std::make_unique<TTokenList>(text, namedParameters);
    // Declared outside the try block so that the handler can still ask where parsing stopped.
    TParser parser(*batch.Tokens);
    try {
        batch.Statements = parser.ParseAll();
    } catch (const EDBClientError& e) {
        // A batch that does not compile names the line the parser stopped on.
        throw WithLine(e, LineAt(text, parser.SourcePos()));
    }
    return batch;
}

// Reads declarations such as "@a int, @b nvarchar(10) OUTPUT", which gives two entries, the second
// with Output set. Empty text gives an empty list. After each entry there must be either the end
// of the text or a comma.
std::vector<TParameterDef> ParseParameterList(const QString& text)
{
    const TTokenList tokens(text, false);
    TParser p(tokens);
    std::vector<TParameterDef> list;
    if (p.AtEnd())
        return list;
    for (;;) {
        if (p.Peek().Kind != TTok::Variable)
            p.SyntaxError();
        TParameterDef d;
        d.Name = tokens.TextOf(p.Position());
        p.AcceptVariable();
        p.AcceptKw(kwAS);
        d.Type = p.ParseTypeName();
        // Refused here, before the comma check below, so that the caller hears which form is
        // unsupported instead of getting a plain syntax error.
        if (p.AtOp(opEq))
            RefuseForm(QStringLiteral("a default value in sp_executesql's parameter list"));
        d.Output = p.AcceptKw(kwOUTPUT) || p.AcceptKw(kwOUT);
        list.push_back(std::move(d));
        if (p.AtEnd())
            return list;
        p.ExpectOp(opComma);
    }
}

// Parses only the tokens from first up to, but not including, end. The token list belongs to the
// caller and must outlive the call. With literalRows set, an INSERT is first offered to
// ScanLiteralRows.
std::vector<TStatementPtr> ParseStatements(const TTokenList& tokens, int first, int end, bool literalRows)
{
    TParser parser(tokens, first, end);
    parser.SetLiteralRows(literalRows);
    return parser.ParseAll();
}

// A negative end stands for the whole list. FEnd is exclusive, so a range of 3 to 7 covers tokens
// 3, 4, 5 and 6.
TParser::TParser(const TTokenList& tokens, int first, int end)
    : FToks(tokens), FPos(first), FEnd(end < 0 ? tokens.Count() : end)
{
}

// Semicolons are skipped as separators and never demanded: "PRINT 1 PRINT 2" and "PRINT 1;;PRINT
// 2" both give two statements. ParseStatement has to consume something or throw, otherwise this
// loop would not end.
std::vector<TStatementPtr> TParser::ParseAll()
{
    std::vector<TStatementPtr> list;
    while (!AtEnd()) {
        if (AcceptOp(opSemicolon))
            continue;
        list.push_back(ParseStatement());
    }
    return list;
}

// The Accept methods move on by one token only when it matches and otherwise leave FPos alone, so
// callers can try alternatives one after another.
bool TParser::AcceptKw(TKw kw)
{
    if (!AtKw(kw))
        return false;
    ++FPos;
    return true;
}

bool TParser::AcceptVariable()
{
    if (AtEnd() || Peek().Kind != TTok::Variable)
        return false;
    ++FPos;
    return true;
}

bool TParser::AcceptOp(TOp op)
{
    if (!AtOp(op))
        return false;
    ++FPos;
    return true;
}

// The Expect methods are for tokens that must be there: a mismatch throws with the position still
// on the offending token, which is the one the message then names.
void TParser::ExpectKw(TKw kw)
{
    if (!AcceptKw(kw))
        SyntaxError();
}

void TParser::ExpectOp(TOp op)
{
    if (!AcceptOp(op))
        SyntaxError();
}

// Passes the limit itself as the message's argument, so the text stays in step with
// kMaxInsertValuesRows.
void RaiseTooManyInsertRows()
{
    RaiseCatalogued(10738, {kMaxInsertValuesRows});
}

// Does not return: both ways out raise, and callers such as ExpectName carry on after the call as
// if the check had passed.
void TParser::SyntaxError() const
{
    // Past the end there is no current token, so the last one of the range is named: with FEnd at
    // 5 and FPos at 5, token 4 is reported.
    const int at = FPos >= FEnd ? std::max(0, FEnd - 1) : FPos;
    if (FToks.Count() == 0)
        RaiseSyntaxError(QString());
    const TToken& t = FToks[at];
    QString near = FToks.Text(t).toString();
    // A string is reported by its value, not by the way it is written in the batch.
    if (t.Kind == TTok::String || t.Kind == TTok::NString)
        near = FToks.StringValue(t);
    // A reserved word is named as a keyword (156), in the batch's own spelling.
    if (t.Kind == TTok::Ident && t.Kw != kwNone && IsReservedKeyword(t.Kw))
        RaiseCatalogued(156, {near});
    RaiseSyntaxError(near.left(128));
}

// Tells whether the token that many places ahead can serve as a name. A quoted identifier
// qualifies even if it spells a reserved word; a bare word must not be reserved. Nothing is
// consumed.
bool TParser::AtName(int ahead) const
{
    if (FPos + ahead >= FEnd)
        return false;
    const TToken& t = Peek(ahead);
    return t.Kind == TTok::Quoted || (t.Kind == TTok::Ident && !IsReservedKeyword(t.Kw));
}

QString TParser::ExpectName()
{
    if (!AtName())
        SyntaxError();
    return FToks.NameOf(FToks[FPos++]);
}

// Reads a name of up to four parts and keeps omitted ones as empty strings, so that a part's place
// still tells its role. "KOVARA..T" gives KOVARA, an empty part and T. The last part may not be
// empty.
TNameParts TParser::ParseMultiPartName()
{
    TNameParts parts;
    // A temporary table may be written with empty leading parts (.#t, ..#t).
    while (AtOp(opDot) && parts.size() < 2) {
        parts << QString();
        ++FPos;
    }
    // Omitted leading parts are accepted only in front of a bare name starting with #; ".t" is a
    // syntax error.
    if (!parts.isEmpty() && !(Peek().Kind == TTok::Ident && FToks.Text(Peek()).startsWith(u'#')))
        SyntaxError();
    parts << ExpectName();
    while (AtOp(opDot)) {
        ++FPos;
        if (AtOp(opDot)) {   // KOVARA..T
            // Only the first of the two dots has been consumed. The second is left for the next
            // turn of the loop, which then reads the part after it.
            parts << QString();
            continue;
        }
        // After a dot any bare word is taken, reserved or not, since no keyword can stand there.
        // Only the first part goes through ExpectName and its reserved word check.
        if (Peek().Kind == TTok::Ident || Peek().Kind == TTok::Quoted)
            parts << FToks.NameOf(FToks[FPos++]);
        else
            SyntaxError();
    }
    if (parts.size() > 4 || parts.last().isEmpty())
        SyntaxError();
    return parts;
}

// ---------------------------------------------------------------------------

struct TParserStatements {
    // The parser is borrowed, and its position is the only one: a change to P.FPos here is at once
    // seen by the expression, query and name parsers called in between.
    TParser& P;

    // Takes the start of the statement from the current position, so it must be called before the
    // leading keyword is consumed. The matching EndToken is filled in later by ParseStatement.
    TStatementPtr Make(TStmtKind kind)
    {
        auto st = std::make_unique<TStatement>();
        st->Kind = kind;
        st->FirstToken = P.FPos;
        st->Pos = P.SourcePos();
        return st;
    }

    // Returns null when there is no TOP. The parentheses are required here: "TOP (5)" is read,
    // "TOP 5" is a syntax error.
    TExprPtr TopClause()
    {
        if (!P.AcceptKw(kwTOP))
            return nullptr;
        P.ExpectOp(opLParen);
        TExprPtr top = P.ParseExpr();
        P.ExpectOp(opRParen);
        // PERCENT can only be seen after the closing parenthesis, so the count has already been
        // parsed when the form is refused.
        if (P.AtKw(kwPERCENT))
            RefuseForm(QStringLiteral("TOP ... PERCENT in a data modification"));
        return top;
    }

    // Returns null without an OUTPUT clause. With INTO, the destination is a table variable, kept
    // as a name of one part, or a table name, and a column list may follow either.
    std::unique_ptr<TOutputClause> Output()
    {
        if (!P.AcceptKw(kwOUTPUT))
            return nullptr;
        auto out = std::make_unique<TOutputClause>();
        out->Items = P.ParseSelectItems(true);
        if (P.AcceptKw(kwINTO)) {
            out->Into = P.Peek().Kind == TTok::Variable ? TNameParts{P.FToks.TextOf(P.FPos++)} : P.ParseMultiPartName();
            if (P.AcceptOp(opLParen)) {
                do
                    out->IntoColumns << P.ExpectName();
                while (P.AcceptOp(opComma));
                P.ExpectOp(opRParen);
            }
        }
        return out;
    }

    // Reads the table or table variable to be changed, with its hints. Pos is taken first so that
    // it marks the name and not what follows it.
    TSourcePtr DmlTarget()
    {
        auto target = std::make_unique<TTableSource>();
        target->Pos = P.SourcePos();
        target->Name = P.Peek().Kind == TTok::Variable ? TNameParts{P.FToks.TextOf(P.FPos++)} : P.ParseMultiPartName();
        P.ParseTableHints();
        return target;
    }

    // The clauses are read in their fixed T-SQL order: TOP, target, columns, OUTPUT, then the
    // source of the rows. The tree is attached to the statement only at the end, once all of it
    // has parsed.
    void Insert(TStatement& st)
    {
        P.ExpectKw(kwINSERT);
        auto ins = std::make_unique<TInsert>();
        ins->Top = TopClause();
        P.AcceptKw(kwINTO);
        ins->Target = DmlTarget();
        // An opening parenthesis can start a column list or a query in parentheses, as in "INSERT
        // t (SELECT 1)". AtQueryStart tells them apart; without it SELECT would be read as a
        // column name and fail.
        if (P.AtOp(opLParen) && !P.AtQueryStart()) {
            ++P.FPos;
            // Columns may be written with a qualifier; only the last part is kept, so "t.a" is
            // stored as "a".
            do
                ins->Columns << P.ParseMultiPartName().last();
            while (P.AcceptOp(opComma));
            P.ExpectOp(opRParen);
        }
        ins->Output = Output();
        if (P.AcceptKw(kwVALUES)) {
            do {
                P.ExpectOp(opLParen);
                ins->Rows.push_back(P.ParseExprList());
                P.ExpectOp(opRParen);
            } while (P.AcceptOp(opComma));
            // Counted once all rows are read. Exactly kMaxInsertValuesRows rows pass, one more
            // raises the error.
            if (ins->Rows.size() > static_cast<size_t>(kMaxInsertValuesRows))
                RaiseTooManyInsertRows();
        } else if (P.AtKw(kwDEFAULT) && P.AtKw(kwVALUES, 1)) {
            P.FPos += 2;
            ins->From = TInsert::Source::DefaultValues;
        } else if (P.AtKw(kwEXEC) || P.AtKw(kwEXECUTE)) {
            RefuseForm(QStringLiteral("INSERT ... EXEC"));
        } else if (P.AtQueryStart()) {
            ins->From = TInsert::Source::Query;
            ins->Query = P.ParseQuery();
        } else {
            P.SyntaxError();
        }
        st.Insert = std::move(ins);
    }

    void Update(TStatement& st)
    {
        P.ExpectKw(kwUPDATE);
        // Tested before the target is read, because the word stands where a table name would.
        if (P.AtWord("STATISTICS"))
            RefuseForm(QStringLiteral("UPDATE STATISTICS"));
        auto upd = std::make_unique<TUpdate>();
        upd->Top = TopClause();
        upd->Target = DmlTarget();
        P.ExpectKw(kwSET);
        do {
            TSetClause set;
            set.Pos = P.SourcePos();
            // A SET item assigns either to a variable or to a column, so just one of Variable and
            // Column is filled.
            if (P.Peek().Kind == TTok::Variable) {
                set.Variable = P.FToks.TextOf(P.FPos++);
                // Looks three tokens ahead without consuming: "@v = c = 1" matches and is refused,
                // while "@v = c + 1" has a plus in the third place and goes on as an ordinary
                // assignment.
                if (P.AtOp(opEq) && (P.Peek(1).Kind == TTok::Ident || P.Peek(1).Kind == TTok::Quoted) && P.AtOp(opEq, 2))
                    RefuseForm(QStringLiteral("SET @variable = column = expression"));
            } else {
                set.Column = P.ParseMultiPartName();
                if (P.AtOp(opDot))
                    RefuseForm(QStringLiteral(".WRITE"));
            }
            if (P.Peek().Kind != TTok::Op || !IsCompoundAssign(P.Peek().Op))
                P.SyntaxError();
            set.Op = P.Peek().Op;
            ++P.FPos;
            set.Value = P.ParseExpr();
            upd->Sets.push_back(std::move(set));
        } while (P.AcceptOp(opComma));
        upd->Output = Output();
        if (P.AcceptKw(kwFROM))
            upd->From = P.ParseFromList();
        // CURRENT is checked before the expression parser gets to see it, so that a cursor update
        // is refused by name.
        if (P.AcceptKw(kwWHERE)) {
            if (P.AtKw(kwCURRENT))
                RefuseForm(QStringLiteral("WHERE CURRENT OF"));
            upd->Where = P.ParseExpr();
        }
        st.MaxRecursion = P.ParseQueryHints();
        st.Update = std::move(upd);
    }

    void Delete(TStatement& st)
    {
        P.ExpectKw(kwDELETE);
        auto del = std::make_unique<TDelete>();
        del->Top = TopClause();
        // DELETE can hold two FROMs. This optional one only introduces the target; the one after
        // OUTPUT lists the sources joined to it, as in "DELETE FROM t FROM t JOIN u ON ...".
        P.AcceptKw(kwFROM);
        del->Target = DmlTarget();
        del->Output = Output();
        if (P.AcceptKw(kwFROM))
            del->From = P.ParseFromList();
        if (P.AcceptKw(kwWHERE)) {
            if (P.AtKw(kwCURRENT))
                RefuseForm(QStringLiteral("WHERE CURRENT OF"));
            del->Where = P.ParseExpr();
        }
        st.MaxRecursion = P.ParseQueryHints();
        st.Delete = std::move(del);
    }

    // Handles a statement that opens with common table expressions. Its kind is known only after
    // they are read, so it starts as Select and is changed when a data modification follows. An
    // INSERT reached this way goes straight to Insert and never tries ScanLiteralRows.
    TStatementPtr WithStatement()
    {
        // Made before WITH is consumed, so the statement's token range includes the expressions in
        // front of the verb.
        auto st = Make(TStmtKind::Select);
        TStatementScope scope(P, st.get());
        std::vector<TCte> with = P.ParseWith();
        if (P.AtKw(kwINSERT)) {
            st->Kind = TStmtKind::Insert;
            Insert(*st);
        } else if (P.AtKw(kwUPDATE)) {
            st->Kind = TStmtKind::Update;
            Update(*st);
        } else if (P.AtKw(kwDELETE)) {
            st->Kind = TStmtKind::Delete;
            Delete(*st);
        } else if (P.AtKw(kwMERGE)) {
            RefuseForm(QStringLiteral("MERGE"));
        } else {
            st->Query = P.ParseQuery();
        }
        st->With = std::move(with);
        return st;
    }

    void Declare(TStatement& st)
    {
        P.ExpectKw(kwDECLARE);
        do {
            TDeclareVar v;
            if (P.Peek().Kind != TTok::Variable) {
                // A cursor's name is written without @, so this case is picked out before the
                // general syntax error.
                if (P.AtName() && P.AtKw(kwCURSOR, 1))
                    RefuseForm(QStringLiteral("CURSOR"));
                P.SyntaxError();
            }
            v.Name = P.FToks.TextOf(P.FPos++);
            P.AcceptKw(kwAS);
            // A table variable has to be the only one in its DECLARE: it is accepted only as the
            // first item, and the return skips the search for a comma. "DECLARE @a int, @t TABLE
            // (...)" therefore ends in the syntax error below.
            if (P.AtKw(kwTABLE) && st.Declare.empty()) {
                ++P.FPos;
                P.ParseTableVariable(st, v.Name);
                return;
            }
            if (P.AtKw(kwTABLE))
                P.SyntaxError();
            if (P.AtKw(kwCURSOR))
                RefuseForm(QStringLiteral("CURSOR"));
            v.Type = P.ParseTypeName();
            // Init stays null for a variable declared without a value.
            if (P.AcceptOp(opEq))
                v.Init = P.ParseExpr();
            st.Declare.push_back(std::move(v));
        } while (P.AcceptOp(opComma));
    }

    // Serves both meanings of SET. The caller creates the statement as SetOption, and the kind is
    // settled here by whether a variable follows.
    void SetStatement(TStatement& st)
    {
        P.ExpectKw(kwSET);
        if (P.Peek().Kind == TTok::Variable) {
            st.Kind = TStmtKind::SetVariable;
            auto set = std::make_unique<TSetClause>();
            set->Pos = P.SourcePos();
            set->Variable = P.FToks.TextOf(P.FPos++);
            if (P.Peek().Kind != TTok::Op || !IsCompoundAssign(P.Peek().Op))
                P.SyntaxError();
            set->Op = P.Peek().Op;
            ++P.FPos;
            if (P.AtKw(kwCURSOR))
                RefuseForm(QStringLiteral("CURSOR"));
            set->Value = P.ParseExpr();
            st.SetVariable = std::move(set);
            return;
        }
        st.Kind = TStmtKind::SetOption;
        st.SetOption = SetOption();
    }

    std::unique_ptr<TSetOption> SetOption();

    // Covers BEGIN, COMMIT, ROLLBACK and SAVE. Statement sends BEGIN here only when a transaction
    // word follows it; otherwise it opens a block.
    TStatementPtr Transaction()
    {
        const TKw verb = P.Peek().Kw;
        auto st = Make(verb == kwBEGIN ? TStmtKind::BeginTran
                       : verb == kwCOMMIT ? TStmtKind::CommitTran
                       : verb == kwROLLBACK ? TStmtKind::RollbackTran
                                            : TStmtKind::SaveTran);
        ++P.FPos;
        if (verb == kwBEGIN) {
            if (P.AcceptKw(kwDISTRIBUTED))
                RefuseForm(QStringLiteral("BEGIN DISTRIBUTED TRANSACTION"));
            if (!P.AcceptKw(kwTRAN))
                P.ExpectKw(kwTRANSACTION);
        } else if (!P.AcceptKw(kwTRAN) && !P.AcceptKw(kwTRANSACTION)) {
            // COMMIT and ROLLBACK may stand alone or take WORK, but SAVE needs TRAN or
            // TRANSACTION.
            if (verb == kwSAVE)
                P.SyntaxError();
            P.AcceptKw(kwWORK);
        }
        if (P.Peek().Kind == TTok::Variable)
            RefuseForm(QStringLiteral("a transaction name in a variable"));
        // The name is optional, so a bare GO or THROW after COMMIT is not taken for one: in
        // "COMMIT THROW" the second word starts the next statement. In quoted form either word can
        // still be a name.
        if (P.AtName() && !(P.Peek().Kind == TTok::Ident && (P.AtKw(kwGO) || P.AtKw(kwTHROW))))
            st->Name = P.ExpectName();
        // A name written out holds 32 characters (one in a variable is cut to them).
        if (st->Name.size() > kTranNameLength)
            RaiseCatalogued(103, {st->Name.left(kTranNameLength), kTranNameLength});
        if (verb == kwSAVE && st->Name.isEmpty())
            P.SyntaxError();
        if (verb == kwBEGIN && P.AtKw(kwWITH))
            RefuseForm(QStringLiteral("BEGIN TRANSACTION WITH MARK"));
        return st;
    }

    // EXEC procedure ...; keyword false: the name comes first (the batch's first statement).
    TStatementPtr Exec(bool keyword = true);

    // For TRY the result has exactly two body entries, the TRY block and then the CATCH block.
    // BEGIN CATCH must follow END TRY directly, with not even a semicolon between them.
    TStatementPtr Block()
    {
        auto st = Make(TStmtKind::Block);
        P.ExpectKw(kwBEGIN);
        if (P.AcceptKw(kwTRY)) {
            st->Kind = TStmtKind::TryCatch;
            st->Body.push_back(BlockUntil(kwTRY));
            P.ExpectKw(kwBEGIN);
            P.ExpectKw(kwCATCH);
            st->Body.push_back(BlockUntil(kwCATCH));
            return st;
        }
        while (!P.AtKw(kwEND)) {
            // Without this check a block with no END would run past the end of the range.
            if (P.AtEnd())
                P.SyntaxError();
            if (P.AcceptOp(opSemicolon))
                continue;
            st->Body.push_back(P.ParseStatement());
        }
        P.ExpectKw(kwEND);
        return st;
    }

    // BEGIN TRY ... END TRY / BEGIN CATCH ... END CATCH bodies.
    TStatementPtr BlockUntil(TKw closing)
    {
        auto st = Make(TStmtKind::Block);
        while (!(P.AtKw(kwEND) && P.AtKw(closing, 1))) {
            if (P.AtEnd())
                P.SyntaxError();
            if (P.AcceptOp(opSemicolon))
                continue;
            st->Body.push_back(P.ParseStatement());
        }
        // Steps over END and the closing word, both already checked by the loop condition.
        P.FPos += 2;
        return st;
    }

    TStatementPtr Statement();
    void RefuseOtherStatement();
    TStatementPtr Conditional();
    TStatementPtr Command();
    // Creates the statement, then runs body while the TStatementScope for it is open. The body
    // runs before this returns, so the callers' lambdas may capture by reference.
    TStatementPtr Simple(TStmtKind kind, const std::function<void(TStatement&)>& body)
    {
        auto st = Make(kind);
        TStatementScope scope(P, st.get());
        body(*st);
        return st;
    }
};

// Reads what follows SET when it is not a variable. Words are stored in upper case, so later
// comparisons need not care how the batch spelled them. Two options have a grammar of their own
// and return early; the rest share the list and value form below.
std::unique_ptr<TSetOption> TParserStatements::SetOption()
{
    auto opt = std::make_unique<TSetOption>();
    if (!(P.Peek().Kind == TTok::Ident))
        P.SyntaxError();
    opt->Option = P.FToks.TextOf(P.FPos++).toUpper();
    if (opt->Option == u"TRANSACTION") {
        // TRANSACTION ISOLATION LEVEL READ COMMITTED | REPEATABLE READ | SERIALIZABLE ...
        for (const char* word : {"ISOLATION", "LEVEL"})
            if (P.ExpectName().compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
                P.SyntaxError();
        // READ and REPEATABLE are only half of a level's name, so a second word is joined on:
        // "read committed" becomes "READ COMMITTED". SERIALIZABLE stays a single word.
        QString level = P.ExpectName().toUpper();
        if (level == u"READ" || level == u"REPEATABLE")
            level += u' ' + P.ExpectName().toUpper();
        opt->Option = QStringLiteral("TRANSACTION ISOLATION LEVEL");
        opt->Value = level;
        return opt;
    }
    if (opt->Option == u"IDENTITY_INSERT") {
        opt->Table = P.ParseMultiPartName();
        if (!(P.AtKw(kwON) || P.AtKw(kwOFF)))
            P.SyntaxError();
        opt->Value = P.FToks.TextOf(P.FPos++).toUpper();
        return opt;
    }
    // One SET can switch several options: "SET ANSI_NULLS, QUOTED_IDENTIFIER ON" puts both names
    // in Options and ON in Value. Option keeps the first.
    opt->Options << opt->Option;
    while (P.AcceptOp(opComma)) {
        if (P.Peek().Kind != TTok::Ident)
            P.SyntaxError();
        opt->Options << P.FToks.TextOf(P.FPos++).toUpper();
    }
    const TToken& v = P.Peek();
    // ON and OFF are named explicitly because they would otherwise fail the reserved word test. GO
    // is left out so that it is not swallowed as a value.
    if (v.Kind == TTok::Ident && (v.Kw == kwON || v.Kw == kwOFF || !IsReservedKeyword(v.Kw)) && !P.AtEnd() &&
        v.Kw != kwGO) {
        opt->Value = P.FToks.TextOf(P.FPos++).toUpper();
    } else if (v.Kind == TTok::Variable || v.Kind == TTok::Integer || v.Kind == TTok::String || v.Kind == TTok::NString ||
               v.Kind == TTok::Param || (v.Kind == TTok::Op && v.Op == opMinus)) {
        // A minus sign is allowed to start the value, as in "SET LOCK_TIMEOUT -1". Values that are
        // not plain words go to ValueExpr and leave Value empty.
        opt->ValueExpr = P.ParseUnary();
    } else if (!P.AtEnd()) {
        P.SyntaxError();
    }
    // These may have more than one word after the name, and the last one wins: for "SET STATISTICS
    // IO ON" Value is first IO and then ON.
    if (opt->Option == u"STATISTICS" || opt->Option == u"SHOWPLAN_ALL" || opt->Option == u"SHOWPLAN_TEXT") {
        while (P.Peek().Kind == TTok::Ident && (P.AtKw(kwON) || P.AtKw(kwOFF) || !IsReservedKeyword(P.Peek().Kw)))
            opt->Value = P.FToks.TextOf(P.FPos++).toUpper();
    }
    return opt;
}

// Builds a procedure call or, when a parenthesis follows, dynamic SQL. With keyword false there is
// no EXEC to step over and the current token is already the procedure's name.
TStatementPtr TParserStatements::Exec(bool keyword)
{
    auto st = Make(TStmtKind::Exec);
    TStatementScope scope(P, st.get());
    if (keyword)
        ++P.FPos;   // EXEC / EXECUTE
    auto exec = std::make_unique<TExec>();
    if (P.AcceptOp(opLParen)) {
        // EXEC ('...' + @text): dynamic T-SQL.
        do
            exec->Strings.push_back(P.ParseScalar());
        while (P.AcceptOp(opPlus));
        P.ExpectOp(opRParen);
        if (P.AtKw(kwAS) || (P.Peek().Kind == TTok::Ident && P.FToks.TextOf(P.FPos).compare(QStringLiteral("AT"), Qt::CaseInsensitive) == 0))
            RefuseForm(QStringLiteral("EXEC ... AS / AT"));
        st->Exec = std::move(exec);
        return st;
    }
    // "EXEC @rc = p" and "EXEC @p" both begin with a variable, so the form with = must be
    // recognised first. Only then does a remaining variable mean a procedure named at run time,
    // which is refused.
    if (P.Peek().Kind == TTok::Variable && P.AtOp(opEq, 1)) {
        exec->ReturnVariable = P.FToks.TextOf(P.FPos);
        P.FPos += 2;
    }
    if (P.Peek().Kind == TTok::Variable)
        RefuseForm(QStringLiteral("EXEC of a procedure named in a variable"));
    if (P.AtKw(kwAS))
        RefuseForm(QStringLiteral("EXECUTE AS"));
    exec->Procedure = P.ParseMultiPartName();
    // Arguments: a list that ends where no argument can continue it.
    const bool hasArgs = !P.AtEnd() && !P.AtOp(opSemicolon) && !P.AtKw(kwEND) &&
                         (P.Peek().Kind != TTok::Ident || P.Peek().Kw == kwNULL || P.Peek().Kw == kwDEFAULT ||
                          (!IsReservedKeyword(P.Peek().Kw) && P.Peek().Kw != kwGO && !P.AtOp(opDot, 1)));
    if (hasArgs) {
        do {
            TExecArg arg;
            if (P.Peek().Kind == TTok::Variable && P.AtOp(opEq, 1)) {
                arg.Name = P.FToks.TextOf(P.FPos);
                P.FPos += 2;
            }
            // A null Value marks DEFAULT, so code that walks Args has to test for it before using
            // the expression.
            if (P.AcceptKw(kwDEFAULT)) {
                arg.Value = nullptr;
            } else if (P.Peek().Kind == TTok::Ident && P.Peek().Kw == kwNone && !P.AtOp(opLParen, 1)) {
                // A bare word is a text argument on SQL Server.
                auto e = std::make_unique<TExpr>();
                e->Kind = TExprKind::Literal;
                e->Pos = P.SourcePos();
                e->Literal = P.AddLiteral(TTok::Ident, P.FPos++);
                arg.Value = std::move(e);
            } else {
                arg.Value = P.ParseScalar();
            }
            if (P.AcceptKw(kwOUTPUT) || P.AcceptKw(kwOUT)) {
                arg.Output = true;
                // OUTPUT needs a variable to write to: "@x OUTPUT" passes, "5 OUTPUT" and "DEFAULT
                // OUTPUT" raise 179. The null test comes first because DEFAULT has no expression.
                if (!arg.Value || arg.Value->Kind != TExprKind::Variable)
                    RaiseCatalogued(179);
            }
            // Once an argument is named, every one after it is.
            if (arg.Name.isEmpty() && !exec->Args.empty() && !exec->Args.back().Name.isEmpty())
                RaiseCatalogued(119, {exec->Args.size() + 1});
            exec->Args.push_back(std::move(arg));
        } while (P.AcceptOp(opComma));
    }
    if (P.AtKw(kwWITH))
        RefuseForm(QStringLiteral("EXEC ... WITH"));
    st->Exec = std::move(exec);
    return st;
}

// IF with its ELSE, or WHILE: a condition and the statements it governs.
TStatementPtr TParserStatements::Conditional()
{
    const bool isIf = P.AtKw(kwIF);
    auto st = Make(isIf ? TStmtKind::If : TStmtKind::While);
    {
        // The scope covers the condition alone. It closes before the body is parsed, because the
        // statements in the body open scopes of their own.
        TStatementScope scope(P, st.get());
        ++P.FPos;
        st->Condition = P.ParseExpr();
    }
    if (!isIf) {
        ++P.FLoopDepth;
        // The guard lowers the depth on an exception as well as on a normal return, so it always
        // matches the loops actually open. BREAK and CONTINUE are judged by it.
        const auto leave = qScopeGuard([&] { --P.FLoopDepth; });
        st->Body.push_back(P.ParseStatement());
        return st;
    }
    st->Body.push_back(P.ParseStatement());
    // Lets ELSE follow a semicolon, as in "IF @a = 1 PRINT 1; ELSE PRINT 2". If no ELSE comes, the
    // semicolons are simply used up, which loses nothing because they only separate statements. In
    // nested IFs the inner one gets here first and takes the ELSE.
    while (P.AcceptOp(opSemicolon)) {
    }
    if (P.AcceptKw(kwELSE))
        st->Body.push_back(P.ParseStatement());
    return st;
}

// The small commands: RETURN, PRINT, RAISERROR, THROW, USE and DBCC.
TStatementPtr TParserStatements::Command()
{
    switch (P.Peek().Kw) {
    case kwRETURN:
        return Simple(TStmtKind::Return, [&](TStatement&) {
            ++P.FPos;
            const TTok k = P.Peek().Kind;
            // No batch here returns a value (procedures and functions are
            // not made here): a value is the compile error of a batch.
            if (!P.AtEnd() && (k == TTok::Integer || k == TTok::Variable || k == TTok::SysVariable || k == TTok::Param ||
                               P.AtOp(opLParen) || P.AtOp(opMinus)))
                RaiseCatalogued(178);
        });
    case kwPRINT:
        return Simple(TStmtKind::Print, [&](TStatement& st) {
            ++P.FPos;
            st.Condition = P.ParseExpr();
        });
    case kwRAISERROR:
        return Simple(TStmtKind::Raiserror, [&](TStatement& st) {
            ++P.FPos;
            P.ExpectOp(opLParen);
            st.Args = P.ParseExprList();
            P.ExpectOp(opRParen);
            // Three fixed arguments, the message, severity and state, plus at most 20 values to
            // substitute: 23 pass and 24 raise the error.
            if (st.Args.size() > 3 + 20)
                RaiseCatalogued(2747);
            if (P.AcceptKw(kwWITH))
                do
                    st.Target << P.ExpectName().toUpper();
                while (P.AcceptOp(opComma));
        });
    case kwTHROW:
        return Simple(TStmtKind::Throw, [&](TStatement& st) {
            ++P.FPos;
            // THROW may stand alone, in which case Args stays empty. The end of the range, a
            // semicolon or the END of the enclosing block shows that no arguments follow.
            if (!P.AtEnd() && !P.AtOp(opSemicolon) && !P.AtKw(kwEND))
                st.Args = P.ParseExprList();
        });
    case kwUSE:
        return Simple(TStmtKind::Use, [&](TStatement& st) {
            ++P.FPos;
            st.Target << P.ExpectName();
        });
    case kwDBCC:
        return Simple(TStmtKind::Dbcc, [&](TStatement& st) {
            ++P.FPos;
            st.Target << P.ExpectName().toUpper();
            if (P.AcceptOp(opLParen)) {
                // Empty parentheses are accepted and leave Args empty.
                if (!P.AtOp(opRParen))
                    st.Args = P.ParseExprList();
                P.ExpectOp(opRParen);
            }
            // The options after WITH are checked for form only; their names are not stored.
            if (P.AcceptKw(kwWITH))
                do
                    P.ExpectName();
                while (P.AcceptOp(opComma));
        });
    default:
        P.SyntaxError();
    }
}

// Statements of SQL Server's language this database does not run: refused by name.
void TParserStatements::RefuseOtherStatement()
{
    static const char* const words[] = {"BACKUP", "BULK", "CHECKPOINT", "DENY", "READTEXT", "RECONFIGURE", "RESTORE",
                                        "REVERT", "SETUSER", "SHUTDOWN", "UPDATETEXT", "WRITETEXT", "RECEIVE"};
    for (const char* word : words)
        if (P.AtWord(word))
            RefuseForm(QLatin1String(word));
    // These words are refused only together with the word that follows, so a procedure that is
    // called Enable or Send can still be called.
    if ((P.AtWord("ENABLE") || P.AtWord("DISABLE")) && P.AtKw(kwTRIGGER, 1))
        RefuseForm(P.FToks.TextOf(P.FPos).toUpper() + QStringLiteral(" TRIGGER"));
    if ((P.AtWord("SEND") || P.AtWord("GET") || P.AtWord("MOVE")) && (P.AtWord("ON", 1) || P.AtWord("CONVERSATION", 1)))
        RefuseForm(QStringLiteral("Service Broker's ") + P.FToks.TextOf(P.FPos).toUpper());
}

// Picks the parser by the first keyword and looks further only where that is not enough, as for
// BEGIN. The cases that refuse a form have no break because RefuseForm throws.
TStatementPtr TParserStatements::Statement()
{
    const TToken& t = P.Peek();
    if (t.Kind == TTok::Op && t.Op == opLParen && P.AtQueryStart())
        return Simple(TStmtKind::Select, [&](TStatement& st) { st.Query = P.ParseQuery(); });
    if (t.Kind != TTok::Ident)
        P.SyntaxError();
    switch (t.Kw) {
    case kwSELECT: return Simple(TStmtKind::Select, [&](TStatement& st) { st.Query = P.ParseQuery(); });
    case kwWITH: return WithStatement();
    case kwINSERT: {
        auto st = Make(TStmtKind::LiteralRows);
        // If ScanLiteralRows declines, the ordinary path starts over with a new statement. That
        // relies on FPos being back on INSERT, where Make takes the start and Insert expects the
        // keyword.
        if (P.FLiteralRows && P.ScanLiteralRows(*st))
            return st;
        return Simple(TStmtKind::Insert, [&](TStatement& s) { Insert(s); });
    }
    case kwUPDATE: return Simple(TStmtKind::Update, [&](TStatement& st) { Update(st); });
    case kwDELETE: return Simple(TStmtKind::Delete, [&](TStatement& st) { Delete(st); });
    case kwTRUNCATE:
        return Simple(TStmtKind::Truncate, [&](TStatement& st) {
            ++P.FPos;
            P.ExpectKw(kwTABLE);
            st.Target = P.ParseMultiPartName();
        });
    case kwCREATE: return Simple(TStmtKind::Empty, [&](TStatement& st) { P.ParseCreate(st); });
    case kwALTER: return Simple(TStmtKind::AlterTable, [&](TStatement& st) { P.ParseAlter(st); });
    case kwDROP: return Simple(TStmtKind::Drop, [&](TStatement& st) { P.ParseDrop(st); });
    case kwDECLARE: return Simple(TStmtKind::Declare, [&](TStatement& st) { Declare(st); });
    case kwSET: return Simple(TStmtKind::SetOption, [&](TStatement& st) { SetStatement(st); });
    case kwIF: case kwWHILE: return Conditional();
    case kwBEGIN:
        if (P.AtKw(kwTRAN, 1) || P.AtKw(kwTRANSACTION, 1) || P.AtKw(kwDISTRIBUTED, 1))
            return Transaction();
        return Block();
    case kwCOMMIT: case kwROLLBACK: case kwSAVE: return Transaction();
    case kwEXEC: case kwEXECUTE: return Exec();
    case kwBREAK:
        // Counts the loops around this point in the parse, so a BREAK inside an IF or a block is
        // accepted as long as some WHILE encloses it.
        if (P.FLoopDepth == 0)
            RaiseCatalogued(135);
        { auto st = Make(TStmtKind::Break); ++P.FPos; return st; }
    case kwCONTINUE:
        if (P.FLoopDepth == 0)
            RaiseCatalogued(136);
        { auto st = Make(TStmtKind::Continue); ++P.FPos; return st; }
    case kwRETURN: case kwPRINT: case kwRAISERROR: case kwTHROW: case kwUSE: case kwDBCC: return Command();
    case kwMERGE: RefuseForm(QStringLiteral("MERGE"));
    case kwGOTO: RefuseForm(QStringLiteral("GOTO"));
    case kwWAITFOR: RefuseForm(QStringLiteral("WAITFOR"));
    case kwOPEN: case kwFETCH: case kwCLOSE: case kwDEALLOCATE: RefuseForm(QStringLiteral("CURSOR"));
    case kwGRANT: case kwREVOKE: case kwKILL: RefuseForm(P.FToks.TextOf(P.FPos).toUpper());
    default:
        break;
    }
    // A name followed by a colon would otherwise pass for a procedure call at the start of a
    // batch.
    if (P.AtName() && P.AtOp(opOther, 1) && P.FToks.Text(P.Peek(1)) == u":")
        RefuseForm(QStringLiteral("label"));
    RefuseOtherStatement();
    // A procedure's name alone is its call when it is the batch's first statement.
    if (P.FPos == 0 && P.AtName())
        return Exec(false);
    P.SyntaxError();
}

// Every statement, nested ones included, comes through here. The nesting object lives until the
// return, so it spans all statements parsed inside this one.
TStatementPtr TParser::ParseStatement()
{
    const TNesting nesting(*this);
    TParserStatements s{*this};
    TStatementPtr st = s.Statement();
    // EndToken is exclusive: a statement starting at token 4 that leaves FPos at 9 covers tokens 4
    // to 8.
    st->EndToken = FPos;
    return st;
}

} // namespace kvx::standin
