// Queries of the T-SQL parser: WITH, SELECT, set operations, FROM with joins
// and table hints, ORDER BY and OFFSET / FETCH.
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/parse/parser.h"

#include <QSet>

namespace kvx::standin {

namespace {

// Table hints change locking only, never an answer; they are accepted and dropped.
const QSet<QString>& LockingHints()
{
    // Built on the first call and shared afterwards. The names are upper case because callers
    // upper-case the token text before looking it up, so "nolock" and "NoLock" both match.
    static const QSet<QString> hints = {
        QStringLiteral("NOLOCK"), QStringLiteral("UPDLOCK"), QStringLiteral("ROWLOCK"), QStringLiteral("HOLDLOCK"),
        QStringLiteral("READPAST"), QStringLiteral("TABLOCK"), QStringLiteral("TABLOCKX"), QStringLiteral("XLOCK"),
        QStringLiteral("PAGLOCK"), QStringLiteral("READUNCOMMITTED"), QStringLiteral("READCOMMITTED"),
        QStringLiteral("READCOMMITTEDLOCK"), QStringLiteral("REPEATABLEREAD"), QStringLiteral("SERIALIZABLE"),
        QStringLiteral("NOWAIT"), QStringLiteral("FASTFIRSTROW"), QStringLiteral("INDEX"), QStringLiteral("FORCESEEK"),
        QStringLiteral("FORCESCAN")};
    return hints;
}

// Words that may follow a table or an expression without being its alias.
bool EndsAlias(TKw kw)
{
    // AtAlias rejects these in addition to the reserved keywords. Without this, "FROM t THROW"
    // would take THROW as the alias of t.
    return kw == kwOUTPUT || kw == kwOFFSET || kw == kwGO || kw == kwTHROW;
}

} // namespace

// Frees the tree with an explicit stack instead of recursion. A long UNION chain is a left-deep
// tree with one level per operator, and the default member-by-member destruction would use one set
// of call frames per level.
TQuery::~TQuery()
{
    std::vector<TQueryPtr> pending;
    pending.push_back(std::move(Left));
    pending.push_back(std::move(Right));
    while (!pending.empty()) {
        TQueryPtr q = std::move(pending.back());
        pending.pop_back();
        // A plain SELECT has null children, so null entries are normal here.
        if (!q)
            continue;
        // Both children are moved out before q goes out of scope. The destructor that then runs
        // for q finds nothing below it, so the call depth stays constant.
        pending.push_back(std::move(q->Left));
        pending.push_back(std::move(q->Right));
    }
}

// Only looks ahead and consumes nothing. SELECT counts behind a run of opening parentheses, but
// WITH counts only directly at the given offset: "((SELECT" is a query start at offset 0, "(WITH"
// is not.
bool TParser::AtQueryStart(int ahead) const
{
    int k = ahead;
    while (AtOp(opLParen, k))
        ++k;
    return AtKw(kwSELECT, k) || (k == ahead && AtKw(kwWITH, k));
}

// Reads the whole comma list after one WITH. Each body goes back through ParseQuery, so it can be
// a set operation or carry clauses of its own.
std::vector<TCte> TParser::ParseWith()
{
    std::vector<TCte> ctes;
    ExpectKw(kwWITH);
    do {
        TCte cte;
        cte.Pos = SourcePos();
        cte.Name = ExpectName();
        // The column list is optional; Columns stays empty when the names are to come from the
        // query itself.
        if (AcceptOp(opLParen)) {
            do
                cte.Columns << ExpectName();
            while (AcceptOp(opComma));
            ExpectOp(opRParen);
        }
        ExpectKw(kwAS);
        ExpectOp(opLParen);
        cte.Query = ParseQuery();
        ExpectOp(opRParen);
        ctes.push_back(std::move(cte));
    } while (AcceptOp(opComma));
    return ctes;
}

// Reads a complete query in clause order: WITH, the set expression, ORDER BY, OFFSET / FETCH, FOR,
// OPTION. The tail clauses are stored on the root node, so in "a UNION b ORDER BY x" the order
// belongs to the Union node and not to b. This works because ParseSelectCore stops before ORDER.
TQueryPtr TParser::ParseQuery()
{
    const TNesting nesting(*this);
    std::vector<TCte> with;
    if (AtKw(kwWITH))
        with = ParseWith();
    TQueryPtr q = ParseQueryExpression();
    if (AtKw(kwORDER))
        q->OrderBy = ParseOrderBy();
    // FETCH is looked for only after an OFFSET. ROW and ROWS are interchangeable, as are FIRST and
    // NEXT, and the choice is not recorded.
    if (AcceptKw(kwOFFSET)) {
        q->Offset = ParseScalar();
        if (!AcceptKw(kwROWS))
            ExpectKw(kwROW);
        if (AcceptKw(kwFETCH)) {
            if (!AcceptKw(kwNEXT))
                ExpectKw(kwFIRST);
            q->Fetch = ParseScalar();
            if (!AcceptKw(kwROWS))
                ExpectKw(kwROW);
            ExpectKw(kwONLY);
        }
    }
    // FOR UPDATE is left unread for the caller; another word after FOR, such as XML, is refused by
    // name.
    if (AtKw(kwFOR) && !AtKw(kwUPDATE, 1))
        RefuseForm(QStringLiteral("FOR %1").arg(Tokens().TextOf(Position() + 1).toUpper()));
    q->MaxRecursion = ParseQueryHints();
    // The CTE list was read before there was a node to hold it, so it is attached to the root only
    // now.
    q->With = std::move(with);
    return q;
}

// Returns -1 when there is no OPTION clause or it has no MAXRECURSION, which keeps "not given"
// apart from an explicit 0.
int TParser::ParseQueryHints()
{
    int maxRecursion = -1;
    if (!AcceptKw(kwOPTION))
        return maxRecursion;
    // Query hints (RECOMPILE, MAXDOP ...) change plans, not answers; MAXRECURSION changes answers.
    ExpectOp(opLParen);
    // The step runs once more after depth drops to 0, and that is what consumes the closing
    // parenthesis. For "OPTION (MAXRECURSION 50)" the loop passes the word, the 50 and the ")" in
    // three rounds.
    for (int depth = 1; depth > 0 && !AtEnd(); ++FPos) {
        // Only a word directly inside the OPTION parentheses counts, not one nested deeper in
        // another hint's arguments.
        if (depth == 1 && Tokens().TextOf(FPos).compare(QLatin1String("MAXRECURSION"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            maxRecursion = Tokens().TextOf(FPos + 1).toInt(&ok);
            // The accepted range is 0 to 32767. A negative number fails as well, because the token
            // after the word is then the minus sign, which does not convert.
            if (!ok || maxRecursion < 0 || maxRecursion > 32767)
                RaiseCatalogued(310, {Tokens().TextOf(FPos + 1)});
        }
        depth += AtOp(opLParen) ? 1 : AtOp(opRParen) ? -1 : 0;
    }
    return maxRecursion;
}

// UNION and EXCEPT have equal rank and group from the left, while INTERSECT binds tighter because
// ParseQueryTerm takes it first. "a UNION b INTERSECT c EXCEPT d" becomes Except(Union(a,
// Intersect(b, c)), d).
TQueryPtr TParser::ParseQueryExpression()
{
    TQueryPtr left = ParseQueryTerm();
    while (AtKw(kwUNION) || AtKw(kwEXCEPT)) {
        auto q = std::make_unique<TQuery>();
        // The node's position is that of the operator, so it must be taken before the keyword is
        // consumed.
        q->Pos = SourcePos();
        if (AcceptKw(kwUNION))
            q->QueryKind = AcceptKw(kwALL) ? TQuery::Kind::UnionAll : TQuery::Kind::Union;
        else {
            // The loop condition has already shown that this token is EXCEPT once it is not UNION.
            ++FPos;
            q->QueryKind = TQuery::Kind::Except;
        }
        // The tree built so far becomes the left operand. Swapping the sides would change the
        // result of EXCEPT.
        q->Left = std::move(left);
        q->Right = ParseQueryTerm();
        left = std::move(q);
    }
    return left;
}

// Same left-grouping loop as ParseQueryExpression, one rank higher. Its operands are single
// SELECTs or parenthesised expressions, so a UNION ends the loop and is left for the caller.
TQueryPtr TParser::ParseQueryTerm()
{
    TQueryPtr left = ParseQueryPrimary();
    while (AtKw(kwINTERSECT)) {
        auto q = std::make_unique<TQuery>();
        q->Pos = SourcePos();
        ++FPos;
        q->QueryKind = TQuery::Kind::Intersect;
        q->Left = std::move(left);
        q->Right = ParseQueryPrimary();
        left = std::move(q);
    }
    return left;
}

// An operand of a set operation: either a parenthesised query expression or one SELECT.
// Parentheses leave no node of their own; the grouping survives in the shape of the tree that is
// returned.
TQueryPtr TParser::ParseQueryPrimary()
{
    if (AcceptOp(opLParen)) {
        const TNesting nesting(*this);
        TQueryPtr inner = ParseQueryExpression();
        // Inside parentheses only ORDER BY is read here; WITH, OFFSET and OPTION are handled in
        // ParseQuery.
        if (AtKw(kwORDER))
            inner->OrderBy = ParseOrderBy();
        ExpectOp(opRParen);
        return inner;
    }
    auto q = std::make_unique<TQuery>();
    q->Pos = SourcePos();
    q->Core = ParseSelectCore();
    if (q->Core->GroupingSets.empty() && !q->Core->GroupBy.empty() && UsesGroupingFunction(*q->Core)) {
        // GROUPING() of a plain GROUP BY: one grouping set of every expression.
        q->Core->GroupingSets.emplace_back();
        // A grouping set holds indexes into GroupBy, not expressions. "GROUP BY a, b" with
        // GROUPING(a) in use gets the single set {0, 1}.
        for (int i = 0; i < static_cast<int>(q->Core->GroupBy.size()); ++i)
            q->Core->GroupingSets.back().push_back(i);
    }
    return q;
}

// Reads the clauses in their fixed order and stops before ORDER BY or a set operator, which belong
// to the callers. Optional clauses that are absent leave their fields as constructed.
std::unique_ptr<TSelectCore> TParser::ParseSelectCore()
{
    ExpectKw(kwSELECT);
    auto core = std::make_unique<TSelectCore>();
    if (AcceptKw(kwDISTINCT))
        core->Distinct = true;
    else
        AcceptKw(kwALL);
    if (AcceptKw(kwTOP)) {
        if (AcceptOp(opLParen)) {
            core->Top = ParseExpr();
            ExpectOp(opRParen);
        } else {
            // Without parentheses only a unary expression is read. In "TOP 10 * FROM t" a full
            // ParseExpr would take the star as a multiplication instead of the select list.
            core->Top = ParseUnary();
        }
        core->TopPercent = AcceptKw(kwPERCENT);
        // Both words are checked before either is consumed, so a WITH that does not begin WITH
        // TIES stays unread.
        if (AtKw(kwWITH) && AtKw(kwTIES, 1)) {
            FPos += 2;
            core->TopWithTies = true;
        }
    }
    core->Items = ParseSelectItems(false);
    if (AcceptKw(kwINTO))
        core->Into = ParseMultiPartName();
    if (AcceptKw(kwFROM))
        core->From = ParseFromList();
    if (AcceptKw(kwWHERE))
        core->Where = ParseExpr();
    if (AtKw(kwGROUP)) {
        ++FPos;
        ExpectKw(kwBY);
        // Tested before ParseGroupBy so that the refusal can name the form.
        if (AtKw(kwALL))
            RefuseForm(QStringLiteral("GROUP BY ALL"));
        ParseGroupBy(*core);
    }
    if (AcceptKw(kwHAVING))
        core->Having = ParseExpr();
    return core;
}

// Tells whether the current token can be an alias without AS. A quoted name qualifies even if it
// spells a keyword; a bare word must be neither reserved nor listed in EndsAlias. String literals
// are not covered, so ParseSelectItems tests for them itself.
bool TParser::AtAlias() const
{
    const TToken& t = Peek();
    if (FPos >= FEnd)
        return false;
    if (t.Kind == TTok::Quoted)
        return true;
    return t.Kind == TTok::Ident && !IsReservedKeyword(t.Kw) && !EndsAlias(t.Kw);
}

// With output set, the "@v = expr" and "name = expr" forms are switched off, and such text is read
// as an ordinary expression. The order of the tests matters: both forms must be recognised before
// ParseExpr, which would otherwise see a comparison.
std::vector<TSelectItem> TParser::ParseSelectItems(bool output)
{
    std::vector<TSelectItem> items;
    do {
        TSelectItem item;
        item.Pos = SourcePos();
        const int first = FPos;
        if (AtOp(opStar)) {
            ++FPos;
            item.Star = true;
        } else if ((Peek().Kind == TTok::Ident || Peek().Kind == TTok::Quoted) && AtOp(opDot, 1) && AtOp(opStar, 2)) {
            // Covers one qualifier, as in "t.*", which is exactly three tokens.
            item.Star = true;
            item.StarQualifier << Tokens().NameOf(Peek());
            FPos += 3;
        } else if (!output && Peek().Kind == TTok::Variable && Peek(1).Kind == TTok::Op &&
                   (AtOp(opEq, 1) || AtOp(opPlusEq, 1) || AtOp(opMinusEq, 1) || AtOp(opStarEq, 1) || AtOp(opSlashEq, 1))) {
            item.Assign = Tokens().TextOf(FPos);
            // The operator is kept so that "@v += x" can be told from "@v = x".
            item.AssignOp = Peek(1).Op;
            FPos += 2;
            item.Expr = ParseExpr();
        } else if ((AtName() || Peek().Kind == TTok::String) && AtOp(opEq, 1) && !output) {
            // alias = expression
            item.Alias = Peek().Kind == TTok::String ? Tokens().StringValue(Peek()) : Tokens().NameOf(Peek());
            item.HasAlias = true;
            FPos += 2;
            item.Expr = ParseExpr();
        } else {
            item.Expr = ParseExpr();
        }
        // The text is cut from the source before a trailing alias is read: "a + b AS c" yields "a
        // + b". In the "c = a + b" form it includes the leading name.
        item.Text = Tokens().Source().mid(Tokens()[first].Pos, Tokens()[FPos - 1].End() - Tokens()[first].Pos);
        if (!item.Star && !item.HasAlias && item.Assign.isEmpty()) {
            const bool as = AcceptKw(kwAS);
            // A string literal may serve as the alias, as in "SELECT a 'Total'". An AS with no
            // usable name after it is a syntax error.
            if (AtAlias() || (Peek().Kind == TTok::String && FPos < FEnd)) {
                item.Alias = Peek().Kind == TTok::String ? Tokens().StringValue(Peek()) : Tokens().NameOf(Peek());
                item.HasAlias = true;
                ++FPos;
            } else if (as) {
                SyntaxError();
            }
        }
        items.push_back(std::move(item));
    } while (AcceptOp(opComma));
    return items;
}

// Each list element is a complete join tree, so a comma separates whole joins and binds looser
// than JOIN.
std::vector<TSourcePtr> TParser::ParseFromList()
{
    std::vector<TSourcePtr> list;
    do
        list.push_back(ParseJoinedSource());
    while (AcceptOp(opComma));
    return list;
}

namespace {

// Takes ownership of both sides and leaves On unset. Callers fill it in after reading ON, except
// for a cross join, which has none.
TSourcePtr JoinOf(TJoinType type, TSourcePtr left, TSourcePtr right, int pos)
{
    auto join = std::make_unique<TTableSource>();
    join->SourceKind = TTableSource::Kind::Join;
    join->Pos = pos;
    join->Join = type;
    join->Left = std::move(left);
    join->Right = std::move(right);
    return join;
}

} // namespace

// On true the join words are consumed and type is set; on false nothing has been consumed and type
// is untouched. Known but unsupported variants are refused here.
bool TParser::AcceptJoinType(TJoinType& type)
{
    if (AtKw(kwCROSS) && AtKw(kwJOIN, 1)) {
        FPos += 2;
        type = TJoinType::Cross;
        return true;
    }
    if ((AtKw(kwCROSS) || AtKw(kwOUTER)) && AtKw(kwAPPLY, 1))
        RefuseForm(Tokens().TextOf(Position()).toUpper() + QStringLiteral(" APPLY"));
    if (AcceptKw(kwJOIN)) {
        type = TJoinType::Inner;
        return true;
    }
    if (AtKw(kwINNER)) {
        ++FPos;
        // A word between INNER and JOIN, such as HASH, is a join hint and is refused by name.
        if (Peek().Kind == TTok::Ident && !AtKw(kwJOIN))
            RefuseForm(QStringLiteral("INNER ") + Tokens().TextOf(Position()).toUpper() + QStringLiteral(" JOIN hint"));
        ExpectKw(kwJOIN);
        type = TJoinType::Inner;
        return true;
    }
    if (AtKw(kwLEFT) || AtKw(kwRIGHT) || AtKw(kwFULL)) {
        // The type must be read off the current token before the position moves. OUTER is optional
        // and adds nothing.
        type = AtKw(kwLEFT) ? TJoinType::Left : AtKw(kwRIGHT) ? TJoinType::Right : TJoinType::Full;
        ++FPos;
        AcceptKw(kwOUTER);
        if (Peek().Kind == TTok::Ident && !AtKw(kwJOIN))
            RefuseForm(Tokens().TextOf(Position()).toUpper() + QStringLiteral(" JOIN hint"));
        ExpectKw(kwJOIN);
        return true;
    }
    return false;
}

// The right side of a join: a table, or a join of its own whose ON comes
// first ("a JOIN b JOIN c ON b.x = c.x ON a.y = b.y").
TSourcePtr TParser::ParseJoinRight()
{
    const TNesting nesting(*this);
    TSourcePtr right = ParseSourcePrimary();
    TChainNesting chain(*this);
    TJoinType type;
    // In the nested example, this call reads b, then recurses for c, which stops at the first ON.
    // The b-c join takes "b.x = c.x", and the loop ends at the second ON, which is left for the
    // join with a.
    for (int pos = SourcePos(); !AtKw(kwON) && AcceptJoinType(type); pos = SourcePos()) {
        chain.AddLink();
        // A cross join has no ON, so its right side is a single source. Going through
        // ParseJoinRight would pull the joins that follow into that right side.
        TSourcePtr inner = type == TJoinType::Cross ? ParseSourcePrimary() : ParseJoinRight();
        right = JoinOf(type, std::move(right), std::move(inner), pos);
        if (type != TJoinType::Cross) {
            ExpectKw(kwON);
            right->On = ParseExpr();
        }
    }
    return right;
}

// Joins group from the left: "a JOIN b ON p JOIN c ON q" gives Join(Join(a, b), c). The loop
// deepens the tree without recursion, so each join is reported to chain.
TSourcePtr TParser::ParseJoinedSource()
{
    TSourcePtr left = ParseSourcePrimary();
    TChainNesting chain(*this);
    TJoinType type;
    for (int pos = SourcePos(); AcceptJoinType(type); pos = SourcePos()) {
        chain.AddLink();
        TSourcePtr right = type == TJoinType::Cross ? ParseSourcePrimary() : ParseJoinRight();
        left = JoinOf(type, std::move(left), std::move(right), pos);
        if (type != TJoinType::Cross) {
            ExpectKw(kwON);
            left->On = ParseExpr();
        }
    }
    return left;
}

// Returns without consuming anything when no hint list starts here. WITH plus a parenthesis is
// enough to commit, but a bare parenthesis needs a known hint as its first word, since it could
// open something else.
void TParser::ParseTableHints()
{
    // WITH (NOLOCK), WITH (ROWLOCK, UPDLOCK), (NOLOCK), WITH (INDEX(ix)), WITH (INDEX = ix)
    if (!((AtKw(kwWITH) && AtOp(opLParen, 1)) || (AtOp(opLParen) && Peek(1).Kind == TTok::Ident &&
                                                   LockingHints().contains(Tokens().TextOf(Position() + 1).toUpper()))))
        return;
    if (AtKw(kwWITH))
        ++FPos;
    ExpectOp(opLParen);
    do {
        if (Peek().Kind != TTok::Ident)
            SyntaxError();
        const QString hint = Tokens().TextOf(Position()).toUpper();
        if (!LockingHints().contains(hint))
            RefuseForm(QStringLiteral("table hint %1").arg(hint));
        ++FPos;
        if (hint == u"INDEX") {
            if (AcceptOp(opEq)) {
                // "INDEX = ix" has exactly one token after the equals sign; the parenthesised form
                // is skipped up to its closing parenthesis.
                ++FPos;
            } else {
                ExpectOp(opLParen);
                while (!AtOp(opRParen) && !AtEnd())
                    ++FPos;
                ExpectOp(opRParen);
            }
        }
    } while (AcceptOp(opComma));
    ExpectOp(opRParen);
}

// Reads one source: a VALUES list, a derived table, a parenthesised join, or a named table or
// table variable. The first two need an alias, the parenthesised join returns the inner tree as it
// is, and a named table may have one.
TSourcePtr TParser::ParseSourcePrimary()
{
    auto src = std::make_unique<TTableSource>();
    src->Pos = SourcePos();
    if (AtOp(opLParen)) {
        if (AtKw(kwVALUES, 1)) {
            FPos += 2;
            src->SourceKind = TTableSource::Kind::Values;
            do {
                ExpectOp(opLParen);
                src->Rows.push_back(ParseExprList());
                ExpectOp(opRParen);
            } while (AcceptOp(opComma));
            ExpectOp(opRParen);
        } else if (AtQueryStart(1)) {
            ++FPos;
            src->SourceKind = TTableSource::Kind::Derived;
            src->Query = ParseQuery();
            ExpectOp(opRParen);
        } else {
            ++FPos;
            const TNesting nesting(*this);
            std::vector<TSourcePtr> inner = ParseFromList();
            ExpectOp(opRParen);
            // ParseFromList also accepts commas, but parentheses may hold only one join tree, so
            // "(a, b)" is rejected.
            if (inner.size() != 1)
                SyntaxError();
            RefuseSourceOperator();
            return std::move(inner[0]);
        }
        AcceptKw(kwAS);
        if (!AtAlias())
            RaiseCatalogued(102, {QStringLiteral(")")});
        src->Alias = ExpectName();
        // Column names after the alias, as in "(VALUES (1, 2)) v(x, y)".
        if (AcceptOp(opLParen)) {
            do
                src->ColumnAliases << ExpectName();
            while (AcceptOp(opComma));
            ExpectOp(opRParen);
        }
        RefuseSourceOperator();
        return src;
    }
    if (AtKw(kwOPENQUERY) || AtKw(kwOPENROWSET) || AtKw(kwOPENXML))
        RefuseForm(Tokens().TextOf(Position()).toUpper());
    // A table variable is a table of the batch, named by the variable.
    if (Peek().Kind == TTok::Variable)
        src->Name = TNameParts{Tokens().TextOf(FPos++)};
    else
        src->Name = ParseMultiPartName();
    // A parenthesis after the name is either a bare hint list, as in "t (NOLOCK)", or function
    // arguments, as in "f(1)". The first word decides, and this must run before the hints are
    // consumed.
    if (AtOp(opLParen) && !(Peek(1).Kind == TTok::Ident && LockingHints().contains(Tokens().TextOf(Position() + 1).toUpper())))
        RefuseForm(QStringLiteral("table-valued function %1").arg(src->Name.join(u'.')));
    ParseTableHints();
    const bool as = AcceptKw(kwAS);
    if (AtAlias())
        src->Alias = ExpectName();
    else if (as)
        SyntaxError();
    // Hints can stand on either side of the alias, so "t WITH (NOLOCK) x" and "t x WITH (NOLOCK)"
    // both parse.
    ParseTableHints();
    RefuseSourceOperator();
    return src;
}

// Checked once a source is complete, so that these operators are reported by name instead of as a
// stray token.
void TParser::RefuseSourceOperator() const
{
    if (AtKw(kwTABLESAMPLE) || AtKw(kwPIVOT) || AtKw(kwUNPIVOT))
        RefuseForm(Tokens().TextOf(Position()).toUpper());
}

// Shared by ParseQuery and the parenthesised branch of ParseQueryPrimary. ASC is the default, so
// it is read without being recorded.
std::vector<TOrderItem> TParser::ParseOrderBy()
{
    ExpectKw(kwORDER);
    ExpectKw(kwBY);
    std::vector<TOrderItem> items;
    do {
        TOrderItem item;
        item.Expr = ParseExpr();
        if (AcceptKw(kwDESC))
            item.Desc = true;
        else
            AcceptKw(kwASC);
        items.push_back(std::move(item));
    } while (AcceptOp(opComma));
    return items;
}

} // namespace kvx::standin
