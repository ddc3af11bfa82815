// Expressions of the T-SQL parser, by SQL Server's operator precedence:
// OR < AND < NOT < comparisons and predicates (LIKE, BETWEEN, IN, IS) <
// + - & | ^ < * / % < unary + - ~ < primaries (and COLLATE after them).
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/parse/parser.h"

#include <QSet>

namespace kvx::standin {

namespace {

TExprPtr Node(TExprKind kind, int pos)
{
    auto e = std::make_unique<TExpr>();
    e->Kind = kind;
    e->Pos = pos;
    return e;
}

bool IsCompareOp(TOp op)
{
    return op == opEq || op == opNe || op == opLt || op == opGt || op == opLe || op == opGe || op == opNotLt ||
           op == opNotGt;
}

// Functions that read like keywords and take no brackets.
bool IsNiladic(TKw kw)
{
    return kw == kwCURRENT_TIMESTAMP || kw == kwCURRENT_USER || kw == kwSESSION_USER || kw == kwSYSTEM_USER ||
           kw == kwUSER;
}

} // namespace

namespace {

// Far beyond what statements written by people or programs nest, and far
// below what exhausts the stack of the parser and of the compiler after it.
constexpr int kMaxNesting = 400;

} // namespace

TExpr::~TExpr()
{
    std::vector<TExprPtr> pending = std::move(Args);
    while (!pending.empty()) {
        TExprPtr e = std::move(pending.back());
        pending.pop_back();
        for (TExprPtr& a : e->Args)
            pending.push_back(std::move(a));
        e->Args.clear();
    }
}

void TParser::Deeper()
{
    if (++FDepth > kMaxNesting) {
        --FDepth;
        RaiseCatalogued(191);
    }
}

TExprPtr TParser::ParseExpr()
{
    const TNesting nesting(*this);
    return ParseOr();
}

std::vector<TExprPtr> TParser::ParseExprList()
{
    std::vector<TExprPtr> list;
    do
        list.push_back(ParseExpr());
    while (AcceptOp(opComma));
    return list;
}

TExprPtr TParser::ParseOr()
{
    TExprPtr left = ParseAnd();
    if (!AtKw(kwOR))
        return left;
    auto e = Node(TExprKind::Or, left->Pos);
    e->Args.push_back(std::move(left));
    while (AcceptKw(kwOR))
        e->Args.push_back(ParseAnd());
    return e;
}

TExprPtr TParser::ParseAnd()
{
    TExprPtr left = ParseNot();
    if (!AtKw(kwAND))
        return left;
    auto e = Node(TExprKind::And, left->Pos);
    e->Args.push_back(std::move(left));
    while (AcceptKw(kwAND))
        e->Args.push_back(ParseNot());
    return e;
}

TExprPtr TParser::ParseNot()
{
    const TNesting nesting(*this);
    if (AtKw(kwNOT)) {
        const int pos = SourcePos();
        ++FPos;
        auto e = Node(TExprKind::Not, pos);
        e->Args.push_back(ParseNot());
        return e;
    }
    return ParsePredicate();
}

TExprPtr TParser::ParsePredicate()
{
    if (AtKw(kwEXISTS)) {
        auto e = Node(TExprKind::Exists, SourcePos());
        ++FPos;
        ExpectOp(opLParen);
        e->Query = ParseQuery();
        ExpectOp(opRParen);
        return e;
    }
    TExprPtr left = ParseScalar();
    const int pos = left->Pos;
    if (Peek().Kind == TTok::Op && IsCompareOp(Peek().Op) && FPos < FEnd) {
        const TOp op = Peek().Op;
        ++FPos;
        if (AtKw(kwALL) || AtKw(kwANY) || AtKw(kwSOME)) {
            auto q = Node(TExprKind::Quantified, pos);
            q->Name = AtKw(kwALL) ? QStringLiteral("ALL") : QStringLiteral("ANY");
            ++FPos;
            q->Op = op;
            ExpectOp(opLParen);
            q->Query = ParseQuery();
            ExpectOp(opRParen);
            q->Args.push_back(std::move(left));
            return q;
        }
        auto e = Node(TExprKind::Compare, pos);
        e->Op = op;
        e->Args.push_back(std::move(left));
        e->Args.push_back(ParseScalar());
        return e;
    }
    const bool negated = AtKw(kwNOT) && (AtKw(kwLIKE, 1) || AtKw(kwBETWEEN, 1) || AtKw(kwIN, 1));
    if (negated)
        ++FPos;
    if (AcceptKw(kwLIKE)) {
        auto e = Node(TExprKind::Like, pos);
        e->Negated = negated;
        e->Args.push_back(std::move(left));
        e->Args.push_back(ParseScalar());
        if (AcceptKw(kwESCAPE))
            e->Args.push_back(ParseScalar());
        return e;
    }
    if (AcceptKw(kwBETWEEN)) {
        auto e = Node(TExprKind::Between, pos);
        e->Negated = negated;
        e->Args.push_back(std::move(left));
        e->Args.push_back(ParseScalar());
        ExpectKw(kwAND);
        e->Args.push_back(ParseScalar());
        return e;
    }
    if (AcceptKw(kwIN)) {
        ExpectOp(opLParen);
        if (AtQueryStart()) {
            auto e = Node(TExprKind::InQuery, pos);
            e->Negated = negated;
            e->Query = ParseQuery();
            ExpectOp(opRParen);
            e->Args.push_back(std::move(left));
            return e;
        }
        auto e = Node(TExprKind::InList, pos);
        e->Negated = negated;
        e->Args.push_back(std::move(left));
        for (TExprPtr& item : ParseExprList())
            e->Args.push_back(std::move(item));
        ExpectOp(opRParen);
        return e;
    }
    if (negated)
        SyntaxError();
    if (AcceptKw(kwIS)) {
        auto e = Node(TExprKind::IsNull, pos);
        e->Negated = AcceptKw(kwNOT);
        ExpectKw(kwNULL);
        e->Args.push_back(std::move(left));
        return e;
    }
    return left;
}

TExprPtr TParser::ParseScalar() { return ParseAdditive(); }

TExprPtr TParser::ParseAdditive()
{
    TExprPtr left = ParseMultiplicative();
    while (AtOp(opPlus) || AtOp(opMinus) || AtOp(opAmp) || AtOp(opPipe) || AtOp(opCaret)) {
        auto e = Node(TExprKind::Binary, left->Pos);
        e->Op = Peek().Op;
        ++FPos;
        e->Args.push_back(std::move(left));
        e->Args.push_back(ParseMultiplicative());
        left = std::move(e);
    }
    return left;
}

TExprPtr TParser::ParseMultiplicative()
{
    TExprPtr left = ParseUnary();
    while (AtOp(opStar) || AtOp(opSlash) || AtOp(opPercent)) {
        auto e = Node(TExprKind::Binary, left->Pos);
        e->Op = Peek().Op;
        ++FPos;
        e->Args.push_back(std::move(left));
        e->Args.push_back(ParseUnary());
        left = std::move(e);
    }
    return left;
}

TExprPtr TParser::ParseUnary()
{
    const TNesting nesting(*this);
    if (AtOp(opMinus) || AtOp(opPlus) || AtOp(opTilde)) {
        auto e = Node(TExprKind::Unary, SourcePos());
        e->Op = Peek().Op;
        ++FPos;
        e->Args.push_back(ParseUnary());
        return e;
    }
    return ParsePostfix(ParsePrimary());
}

TExprPtr TParser::ParsePostfix(TExprPtr e)
{
    TChainNesting chain(*this);
    while (AtKw(kwCOLLATE)) {
        chain.AddLink();
        auto c = Node(TExprKind::Collate, e->Pos);
        ++FPos;
        c->Name = ExpectName();
        c->Args.push_back(std::move(e));
        e = std::move(c);
    }
    if (AtOp(opColonColon))
        RefuseForm(QStringLiteral("::"));
    return e;
}

int TParser::AddLiteral(TTok kind, int token)
{
    TStatement* st = Current();
    if (!st)
        SyntaxError();
    st->Literals.push_back(TLiteral{kind, token});
    return static_cast<int>(st->Literals.size()) - 1;
}

TExprPtr TParser::ParseLiteral()
{
    const TToken& t = Peek();
    auto e = Node(TExprKind::Literal, t.Pos);
    e->Literal = AddLiteral(t.Kind, FPos);
    ++FPos;
    return e;
}

TExprPtr TParser::ParsePrimary()
{
    if (FPos >= FEnd)
        SyntaxError();
    const TToken& t = Peek();
    const int pos = t.Pos;
    switch (t.Kind) {
    case TTok::String: case TTok::NString: case TTok::Integer: case TTok::Decimal: case TTok::Float:
    case TTok::Binary: case TTok::Money:
        return ParseLiteral();
    case TTok::Variable: {
        auto e = Node(TExprKind::Variable, pos);
        e->Name = FToks.Text(t).toString();
        ++FPos;
        return e;
    }
    case TTok::SysVariable: {
        auto e = Node(TExprKind::SysVariable, pos);
        e->Name = FToks.Text(t).toString().toUpper();
        ++FPos;
        return e;
    }
    case TTok::Param: {
        auto e = Node(TExprKind::Param, pos);
        e->Name = FToks.Text(t).toString();
        ++FPos;
        return e;
    }
    case TTok::Op:
        if (t.Op == opLParen) {
            ++FPos;
            if (AtQueryStart()) {
                auto e = Node(TExprKind::Subquery, pos);
                e->Query = ParseQuery();
                ExpectOp(opRParen);
                return e;
            }
            TExprPtr inner = ParseExpr();
            ExpectOp(opRParen);
            return inner;
        }
        SyntaxError();
    case TTok::Ident:
    case TTok::Quoted:
        break;
    default:
        SyntaxError();
    }
    if (t.Kind == TTok::Ident) {
        switch (t.Kw) {
        case kwNULL: ++FPos; return Node(TExprKind::Null, pos);
        case kwDEFAULT: ++FPos; return Node(TExprKind::Default, pos);
        case kwCASE: ++FPos; return ParseCase(pos);
        case kwCAST: case kwTRY_CAST: case kwCONVERT: case kwTRY_CONVERT:
            if (AtOp(opLParen, 1))
                return ParseCastLike(pos);
            break;
        case kwEXISTS: SyntaxError();
        default:
            if (IsNiladic(t.Kw) && !AtOp(opLParen, 1)) {
                auto e = Node(TExprKind::Function, pos);
                e->Name = QString::fromLatin1(KeywordText(t.Kw));
                ++FPos;
                return e;
            }
            break;
        }
        // Reserved words that are also function names: LEFT(, RIGHT(, COALESCE(, NULLIF(...
        if (IsReservedKeyword(t.Kw) && !AtOp(opLParen, 1))
            SyntaxError();
    }
    if (t.Kind == TTok::Ident && AtOp(opLParen, 1)) {
        TNameParts name{FToks.Text(t).toString()};
        ++FPos;
        return ParseFunction(std::move(name), pos);
    }
    TNameParts parts;
    parts << FToks.NameOf(t);
    ++FPos;
    while (AtOp(opDot)) {
        ++FPos;
        if (AtOp(opStar))
            SyntaxError();   // t.* only in a select list
        if (AtOp(opDot)) {   // a..b
            parts << QString();
            continue;
        }
        if (!(Peek().Kind == TTok::Ident || Peek().Kind == TTok::Quoted))
            SyntaxError();
        const bool call = Peek().Kind == TTok::Ident && AtOp(opLParen, 1);
        parts << FToks.NameOf(Peek());
        ++FPos;
        if (call)
            return ParseFunction(std::move(parts), pos);
    }
    auto e = Node(TExprKind::Column, pos);
    e->Parts = std::move(parts);
    return e;
}

TExprPtr TParser::ParseFunction(TNameParts name, int pos)
{
    if (name.size() > 1)
        RefuseForm(QStringLiteral("user-defined function %1").arg(name.join(u'.')));
    auto e = Node(TExprKind::Function, pos);
    e->Name = name.last().toUpper();
    ExpectOp(opLParen);
    if (AcceptOp(opRParen)) {
        if (AtKw(kwOVER))
            ParseOver(*e);
        return e;
    }
    if (AtOp(opStar) && AtOp(opRParen, 1)) {
        FPos += 2;
        e->Star = true;
    } else if (e->Name == u"TRIM") {
        // TRIM(string) or TRIM(characters FROM string): Args are the string
        // and, after FROM, the characters.
        TExprPtr first = ParseExpr();
        if (AcceptKw(kwFROM)) {
            e->Args.push_back(ParseExpr());
            e->Simple = true;
        }
        e->Args.insert(e->Simple ? e->Args.begin() + 1 : e->Args.begin(), std::move(first));
        if (!e->Simple && AcceptOp(opComma))
            for (TExprPtr& more : ParseExprList())
                e->Args.push_back(std::move(more));
        ExpectOp(opRParen);
    } else {
        if (AcceptKw(kwDISTINCT))
            e->Distinct = true;
        else
            AcceptKw(kwALL);
        e->Args = ParseExprList();
        ExpectOp(opRParen);
    }
    if (AtKw(kwWITHIN))
        RefuseForm(QStringLiteral("WITHIN GROUP"));
    if (AtKw(kwOVER))
        ParseOver(*e);
    return e;
}

void TParser::ParseOver(TExpr& fn)
{
    ExpectKw(kwOVER);
    ExpectOp(opLParen);
    fn.Over = std::make_unique<TOverClause>();
    if (AcceptKw(kwPARTITION)) {
        ExpectKw(kwBY);
        fn.Over->PartitionBy = ParseExprList();
    }
    if (AtKw(kwORDER))
        fn.Over->OrderBy = ParseOrderBy();
    if (AtKw(kwROWS) || AtKw(kwRANGE)) {
        TOverClause& over = *fn.Over;
        over.HasFrame = true;
        over.Range = AtKw(kwRANGE);
        ++FPos;
        if (AcceptKw(kwBETWEEN)) {
            over.Start = ParseFrameBound(true);
            ExpectKw(kwAND);
            over.End = ParseFrameBound(true);
        } else {
            // The short form names the start; the frame ends at the current row.
            over.Start = ParseFrameBound(false);
        }
    }
    ExpectOp(opRParen);
}

TFrameBound TParser::ParseFrameBound(bool following)
{
    TFrameBound b;
    using K = TFrameBound::Kind;
    if (AcceptKw(kwUNBOUNDED)) {
        if (AcceptKw(kwPRECEDING))
            b.BoundKind = K::UnboundedPreceding;
        else if (following && AcceptKw(kwFOLLOWING))
            b.BoundKind = K::UnboundedFollowing;
        else
            SyntaxError();
    } else if (AcceptKw(kwCURRENT)) {
        ExpectKw(kwROW);
        b.BoundKind = K::CurrentRow;
    } else if (Peek().Kind == TTok::Integer) {
        bool ok = false;
        b.Rows = FToks.Text(Peek()).toLongLong(&ok);
        if (!ok)
            SyntaxError();
        ++FPos;
        if (AcceptKw(kwPRECEDING))
            b.BoundKind = K::Preceding;
        else if (following && AcceptKw(kwFOLLOWING))
            b.BoundKind = K::Following;
        else
            SyntaxError();
    } else {
        SyntaxError();
    }
    return b;
}

TExprPtr TParser::ParseCase(int pos)
{
    auto e = Node(TExprKind::Case, pos);
    if (!AtKw(kwWHEN)) {
        e->Simple = true;
        e->Args.push_back(ParseExpr());
    }
    if (!AtKw(kwWHEN))
        SyntaxError();
    while (AcceptKw(kwWHEN)) {
        e->Args.push_back(ParseExpr());
        ExpectKw(kwTHEN);
        e->Args.push_back(ParseExpr());
    }
    if (AcceptKw(kwELSE)) {
        e->HasElse = true;
        e->Args.push_back(ParseExpr());
    }
    ExpectKw(kwEND);
    return e;
}

TExprPtr TParser::ParseCastLike(int pos)
{
    const TKw kw = Peek().Kw;
    FPos += 2;   // name and "("
    const bool isCast = kw == kwCAST || kw == kwTRY_CAST;
    auto e = Node(isCast ? TExprKind::Cast : TExprKind::Convert, pos);
    e->Try = kw == kwTRY_CAST || kw == kwTRY_CONVERT;
    if (isCast) {
        e->Args.push_back(ParseExpr());
        ExpectKw(kwAS);
        e->Type = ParseTypeName();
    } else {
        e->Type = ParseTypeName();
        ExpectOp(opComma);
        e->Args.push_back(ParseExpr());
        if (AcceptOp(opComma))
            e->Args.push_back(ParseExpr());
    }
    ExpectOp(opRParen);
    return e;
}

TTypeName TParser::ParseTypeName()
{
    TTypeName t;
    t.Pos = SourcePos();
    if (Peek().Kind != TTok::Ident && Peek().Kind != TTok::Quoted)
        SyntaxError();
    TNameParts parts = ParseMultiPartName();
    if (parts.size() == 2 && parts[0].compare(QStringLiteral("sys"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    if (parts.size() != 1)
        RefuseForm(QStringLiteral("user-defined type %1").arg(parts.join(u'.')));
    t.Name = parts[0].toUpper();
    if ((t.Name == u"DOUBLE" && AtKw(kwPRECISION)) || ((t.Name == u"CHAR" || t.Name == u"CHARACTER") && AtKw(kwVARYING))) {
        t.Name = t.Name == u"DOUBLE" ? QStringLiteral("FLOAT") : QStringLiteral("VARCHAR");
        ++FPos;
    }
    if (!AcceptOp(opLParen))
        return t;
    for (;;) {
        if (AtKw(kwMAX)) {
            t.Max = true;
            ++FPos;
        } else if (Peek().Kind == TTok::Integer && t.ArgCount < 2) {
            // Type arguments are part of the statement's shape, not values.
            t.Args[t.ArgCount++] = FToks.TextOf(FPos).toInt();
            ++FPos;
        } else {
            SyntaxError();
        }
        if (!AcceptOp(opComma))
            break;
    }
    ExpectOp(opRParen);
    // A length or precision of 0 is the parser's error, which names its line.
    static const QSet<QString> sized = {QStringLiteral("CHAR"),    QStringLiteral("VARCHAR"),   QStringLiteral("NCHAR"),
                                        QStringLiteral("NVARCHAR"), QStringLiteral("BINARY"),   QStringLiteral("VARBINARY"),
                                        QStringLiteral("DECIMAL"),  QStringLiteral("NUMERIC"),  QStringLiteral("CHARACTER")};
    if (t.ArgCount > 0 && t.Args[0] == 0 && sized.contains(t.Name))
        RaiseCatalogued(1001, {1, 0});
    return t;
}

} // namespace kvx::standin
