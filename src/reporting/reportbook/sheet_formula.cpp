#include "reporting/reportbook/sheet_formula.h"

#include "platform/format_settings.h"

#include <QDate>

#include <cmath>

namespace kvx::reportbook {

namespace {

const QString InvalidFormulas = QStringLiteral("Invalid Formulas");

const QString ErrDiv0 = QStringLiteral("#DIV/0!");
const QString ErrValue = QStringLiteral("#VALUE!");
const QString ErrRef = QStringLiteral("#REF!");
const QString ErrName = QStringLiteral("#NAME?");
const QString ErrNum = QStringLiteral("#NUM!");

constexpr int MaxRows = 1048576;
constexpr int MaxCols = 16384;

} // namespace

struct TFormulaNode {
    enum class TKind { Number, Text, Boolean, Ref, Range, Call, Negate, Percent, Binary };
    TKind Kind = TKind::Number;
    double Number = 0;
    QString Text;   // literal text, function name (upper case), operator
    QString Sheet;  // for references; empty: the formula's own sheet
    int Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    std::vector<std::unique_ptr<TFormulaNode>> Args;
};

namespace {

using TNode = TFormulaNode;
using TNodePtr = std::unique_ptr<TFormulaNode>;

struct TFunctionArity {
    const char* Name;
    int Min;
    int Max; // -1: any
};

constexpr TFunctionArity Functions[] = {
    {"SUM", 1, -1},  {"AVERAGE", 1, -1}, {"MIN", 1, -1},  {"MAX", 1, -1},   {"COUNT", 1, -1},
    {"COUNTA", 1, -1}, {"IF", 2, 3},     {"AND", 1, -1},  {"OR", 1, -1},    {"NOT", 1, 1},
    {"ROUND", 2, 2}, {"ABS", 1, 1},      {"CONCATENATE", 1, -1}, {"LEFT", 1, 2}, {"RIGHT", 1, 2},
    {"LEN", 1, 1},   {"TODAY", 0, 0},
};

const TFunctionArity* FindFunction(const QString& Name)
{
    for (const TFunctionArity& f : Functions)
        if (Name == QLatin1String(f.Name))
            return &f;
    return nullptr;
}

[[noreturn]] void Fail() { throw EInvalidFormula(InvalidFormulas); }

// ---- Tokens ------------------------------------------------------------------------------

struct TToken {
    enum class TKind { End, Number, Text, Name, QuotedSheet, Op, LParen, RParen, Separator, Colon, Bang };
    TKind Kind = TKind::End;
    QString Text;
    double Number = 0;
};

class TLexer {
public:
    explicit TLexer(const QString& Source) : FSource(Source) {}

    std::vector<TToken> Tokens()
    {
        std::vector<TToken> out;
        for (;;) {
            TToken t = Next();
            out.push_back(t);
            if (t.Kind == TToken::TKind::End)
                return out;
        }
    }

private:
    QChar Peek(int ahead = 0) const { return FPos + ahead < FSource.size() ? FSource[FPos + ahead] : QChar(); }

    TToken Next()
    {
        while (Peek().isSpace())
            ++FPos;
        if (FPos >= FSource.size())
            return {};
        const QChar c = Peek();
        if (c.isDigit() || (c == u'.' && Peek(1).isDigit()))
            return NumberToken();
        if (c == u'"')
            return QuotedToken(u'"', TToken::TKind::Text);
        if (c == u'\'')
            return QuotedToken(u'\'', TToken::TKind::QuotedSheet);
        if (c.isLetter() || c == u'_' || c == u'$')
            return NameToken();
        ++FPos;
        switch (c.unicode()) {
        case u'(': return {TToken::TKind::LParen, QString(c)};
        case u')': return {TToken::TKind::RParen, QString(c)};
        case u',':
        case u';': return {TToken::TKind::Separator, QString(c)};
        case u':': return {TToken::TKind::Colon, QString(c)};
        case u'!': return {TToken::TKind::Bang, QString(c)};
        case u'<':
            if (Peek() == u'=' || Peek() == u'>')
                return {TToken::TKind::Op, QString(c) + FSource[FPos++]};
            return {TToken::TKind::Op, QString(c)};
        case u'>':
            if (Peek() == u'=')
                return {TToken::TKind::Op, QString(c) + FSource[FPos++]};
            return {TToken::TKind::Op, QString(c)};
        case u'+': case u'-': case u'*': case u'/': case u'^': case u'&': case u'=': case u'%':
            return {TToken::TKind::Op, QString(c)};
        default:
            Fail();
        }
    }

    TToken NumberToken()
    {
        const int start = FPos;
        while (Peek().isDigit())
            ++FPos;
        if (Peek() == u'.') {
            ++FPos;
            while (Peek().isDigit())
                ++FPos;
        }
        if ((Peek() == u'E' || Peek() == u'e') &&
            (Peek(1).isDigit() || ((Peek(1) == u'+' || Peek(1) == u'-') && Peek(2).isDigit()))) {
            FPos += 2;
            while (Peek().isDigit())
                ++FPos;
        }
        // A name such as "1A" is not a number followed by a name.
        if (Peek().isLetter())
            Fail();
        bool ok = false;
        TToken t{TToken::TKind::Number, FSource.mid(start, FPos - start)};
        t.Number = t.Text.toDouble(&ok);
        if (!ok)
            Fail();
        return t;
    }

    TToken QuotedToken(QChar quote, TToken::TKind kind)
    {
        ++FPos;
        QString text;
        for (;;) {
            if (FPos >= FSource.size())
                Fail();
            const QChar c = FSource[FPos++];
            if (c == quote) {
                if (Peek() != quote)
                    break;
                ++FPos; // a doubled quote stands for one
            }
            text += c;
        }
        return {kind, text};
    }

    TToken NameToken()
    {
        const int start = FPos;
        while (Peek().isLetterOrNumber() || Peek() == u'_' || Peek() == u'.' || Peek() == u'$')
            ++FPos;
        return {TToken::TKind::Name, FSource.mid(start, FPos - start)};
    }

    const QString& FSource;
    int FPos = 0;
};

// ---- Parser ------------------------------------------------------------------------------

class TParser {
public:
    explicit TParser(std::vector<TToken> Tokens) : FTokens(std::move(Tokens)) {}

    TNodePtr Formula()
    {
        TNodePtr root = Comparison();
        if (Current().Kind != TToken::TKind::End)
            Fail();
        return root;
    }

private:
    const TToken& Current() const { return FTokens[FPos]; }
    const TToken& Ahead(int n) const { return FTokens[std::min<std::size_t>(FPos + n, FTokens.size() - 1)]; }
    bool IsOp(const char* op) const { return Current().Kind == TToken::TKind::Op && Current().Text == QLatin1String(op); }
    TToken Take() { return FTokens[FPos++]; }

    static TNodePtr Binary(const QString& op, TNodePtr left, TNodePtr right)
    {
        auto n = std::make_unique<TNode>();
        n->Kind = TNode::TKind::Binary;
        n->Text = op;
        n->Args.push_back(std::move(left));
        n->Args.push_back(std::move(right));
        return n;
    }

    using TLevel = TNodePtr (TParser::*)();

    // One level of left-associative binary operators over the next level.
    TNodePtr BinaryLevel(TLevel next, std::initializer_list<const char*> ops)
    {
        TNodePtr left = (this->*next)();
        for (;;) {
            const char* const* op = std::find_if(ops.begin(), ops.end(), [this](const char* o) { return IsOp(o); });
            if (op == ops.end())
                return left;
            Take();
            left = Binary(QString::fromLatin1(*op), std::move(left), (this->*next)());
        }
    }

    TNodePtr Comparison() { return BinaryLevel(&TParser::Concatenation, {"=", "<>", "<", ">", "<=", ">="}); }
    TNodePtr Concatenation() { return BinaryLevel(&TParser::Additive, {"&"}); }
    TNodePtr Additive() { return BinaryLevel(&TParser::Multiplicative, {"+", "-"}); }
    TNodePtr Multiplicative() { return BinaryLevel(&TParser::Power, {"*", "/"}); }
    TNodePtr Power() { return BinaryLevel(&TParser::Unary, {"^"}); }

    TNodePtr Unary()
    {
        if (IsOp("-") || IsOp("+")) {
            const bool negate = Take().Text == u'-';
            TNodePtr operand = Unary();
            if (!negate)
                return operand;
            auto n = std::make_unique<TNode>();
            n->Kind = TNode::TKind::Negate;
            n->Args.push_back(std::move(operand));
            return n;
        }
        TNodePtr p = Primary();
        while (IsOp("%")) {
            Take();
            auto n = std::make_unique<TNode>();
            n->Kind = TNode::TKind::Percent;
            n->Args.push_back(std::move(p));
            p = std::move(n);
        }
        return p;
    }

    TNodePtr Primary()
    {
        const TToken t = Take();
        switch (t.Kind) {
        case TToken::TKind::Number: {
            auto n = std::make_unique<TNode>();
            n->Number = t.Number;
            return n;
        }
        case TToken::TKind::Text: {
            auto n = std::make_unique<TNode>();
            n->Kind = TNode::TKind::Text;
            n->Text = t.Text;
            return n;
        }
        case TToken::TKind::LParen: {
            TNodePtr inner = Comparison();
            if (Take().Kind != TToken::TKind::RParen)
                Fail();
            return inner;
        }
        case TToken::TKind::QuotedSheet:
            if (Take().Kind != TToken::TKind::Bang || t.Text.isEmpty())
                Fail();
            return Reference(t.Text);
        case TToken::TKind::Name:
            return NamePrimary(t);
        default:
            Fail();
        }
    }

    TNodePtr NamePrimary(const TToken& t)
    {
        if (Current().Kind == TToken::TKind::LParen)
            return Call(t.Text.toUpper());
        if (Current().Kind == TToken::TKind::Bang) {
            Take();
            return Reference(t.Text);
        }
        const QString upper = t.Text.toUpper();
        if (upper == u"TRUE" || upper == u"FALSE") {
            auto n = std::make_unique<TNode>();
            n->Kind = TNode::TKind::Boolean;
            n->Number = upper == u"TRUE" ? 1 : 0;
            return n;
        }
        --FPos;
        return Reference(QString());
    }

    TNodePtr Reference(const QString& sheet)
    {
        const TToken first = Take();
        auto n = std::make_unique<TNode>();
        n->Kind = TNode::TKind::Ref;
        n->Sheet = sheet;
        if (first.Kind != TToken::TKind::Name || !ParseCellReference(first.Text, n->Row1, n->Col1))
            Fail();
        n->Row2 = n->Row1;
        n->Col2 = n->Col1;
        if (Current().Kind == TToken::TKind::Colon) {
            Take();
            const TToken second = Take();
            if (second.Kind != TToken::TKind::Name || !ParseCellReference(second.Text, n->Row2, n->Col2))
                Fail();
            n->Kind = TNode::TKind::Range;
            if (n->Row2 < n->Row1)
                std::swap(n->Row1, n->Row2);
            if (n->Col2 < n->Col1)
                std::swap(n->Col1, n->Col2);
        }
        return n;
    }

    TNodePtr Call(const QString& name)
    {
        const TFunctionArity* f = FindFunction(name);
        if (!f)
            Fail();
        Take(); // (
        auto n = std::make_unique<TNode>();
        n->Kind = TNode::TKind::Call;
        n->Text = name;
        if (Current().Kind != TToken::TKind::RParen) {
            for (;;) {
                n->Args.push_back(Comparison());
                if (Current().Kind != TToken::TKind::Separator)
                    break;
                Take();
            }
        }
        if (Take().Kind != TToken::TKind::RParen)
            Fail();
        const int count = int(n->Args.size());
        if (count < f->Min || (f->Max >= 0 && count > f->Max))
            Fail();
        return n;
    }

    std::vector<TToken> FTokens;
    std::size_t FPos = 0;
};

// ---- Evaluation --------------------------------------------------------------------------

bool ToNumber(const TCellValue& v, double& out)
{
    switch (v.Kind) {
    case TCellValue::TKind::Empty: out = 0; return true;
    case TCellValue::TKind::Number:
    case TCellValue::TKind::Boolean: out = v.Number; return true;
    case TCellValue::TKind::Text: {
        bool ok = false;
        out = v.Text.trimmed().toDouble(&ok);
        return ok || TryStrToFloat(v.Text, out);
    }
    case TCellValue::TKind::Error: return false;
    }
    return false;
}

QString NumberText(double v) { return FloatToStr(v); }

QString ToText(const TCellValue& v)
{
    switch (v.Kind) {
    case TCellValue::TKind::Empty: return QString();
    case TCellValue::TKind::Number: return NumberText(v.Number);
    case TCellValue::TKind::Boolean: return v.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellValue::TKind::Text:
    case TCellValue::TKind::Error: return v.Text;
    }
    return QString();
}

bool ToBool(const TCellValue& v, bool& out)
{
    if (v.Kind == TCellValue::TKind::Text) {
        const QString u = v.Text.toUpper();
        if (u != u"TRUE" && u != u"FALSE")
            return false;
        out = u == u"TRUE";
        return true;
    }
    double d = 0;
    if (!ToNumber(v, d))
        return false;
    out = d != 0;
    return true;
}

double RoundHalfAway(double v, int digits)
{
    const double scale = std::pow(10.0, digits);
    const double scaled = v * scale;
    // The 15-digit decimal form decides, so that 2.675 rounds up as written.
    const double cleaned = QString::number(scaled, 'g', 15).toDouble();
    return std::copysign(std::floor(std::fabs(cleaned) + 0.5), cleaned) / scale;
}

class TEvaluator {
public:
    explicit TEvaluator(const TSheet& Home) : FHome(Home) {}

    TCellValue Eval(const TNode& n)
    {
        switch (n.Kind) {
        case TNode::TKind::Number: return TCellValue::FromNumber(n.Number);
        case TNode::TKind::Text: return TCellValue::FromText(n.Text);
        case TNode::TKind::Boolean: return TCellValue::FromBool(n.Number != 0);
        case TNode::TKind::Ref: {
            const TSheet* sheet = SheetOf(n);
            return sheet ? sheet->Value(n.Row1, n.Col1) : TCellValue::FromError(ErrRef);
        }
        case TNode::TKind::Range:
            // A range stands only where a function takes a list.
            return TCellValue::FromError(ErrValue);
        case TNode::TKind::Negate:
        case TNode::TKind::Percent: {
            const TCellValue v = Eval(*n.Args[0]);
            if (v.IsError())
                return v;
            double d = 0;
            if (!ToNumber(v, d))
                return TCellValue::FromError(ErrValue);
            return TCellValue::FromNumber(n.Kind == TNode::TKind::Negate ? -d : d / 100.0);
        }
        case TNode::TKind::Binary: return EvalBinary(n);
        case TNode::TKind::Call: return EvalCall(n);
        }
        return TCellValue::FromError(ErrValue);
    }

private:
    const TSheet* SheetOf(const TNode& n) const
    {
        return n.Sheet.isEmpty() ? &FHome : FHome.Book().FindSheet(n.Sheet);
    }

    static int Compare(const TCellValue& a, const TCellValue& b)
    {
        // Numbers sort before texts, texts before Booleans; an empty cell
        // compares as 0 or as an empty text, whichever the other side is.
        auto rank = [](const TCellValue& v) {
            switch (v.Kind) {
            case TCellValue::TKind::Text: return 1;
            case TCellValue::TKind::Boolean: return 2;
            default: return 0;
            }
        };
        TCellValue l = a, r = b;
        if (l.Kind == TCellValue::TKind::Empty)
            l = r.Kind == TCellValue::TKind::Text ? TCellValue::FromText(QString()) : TCellValue::FromNumber(0);
        if (r.Kind == TCellValue::TKind::Empty)
            r = l.Kind == TCellValue::TKind::Text ? TCellValue::FromText(QString()) : TCellValue::FromNumber(0);
        if (rank(l) != rank(r))
            return rank(l) < rank(r) ? -1 : 1;
        if (l.Kind == TCellValue::TKind::Text)
            return l.Text.compare(r.Text, Qt::CaseInsensitive);
        return l.Number < r.Number ? -1 : (l.Number > r.Number ? 1 : 0);
    }

    TCellValue EvalBinary(const TNode& n)
    {
        const TCellValue a = Eval(*n.Args[0]);
        if (a.IsError())
            return a;
        const TCellValue b = Eval(*n.Args[1]);
        if (b.IsError())
            return b;
        const QString& op = n.Text;
        if (op == u'&')
            return TCellValue::FromText(ToText(a) + ToText(b));
        if (op == u'=' || op == u"<>" || op == u'<' || op == u'>' || op == u"<=" || op == u">=") {
            const int c = Compare(a, b);
            bool r = false;
            if (op == u'=') r = c == 0;
            else if (op == u"<>") r = c != 0;
            else if (op == u'<') r = c < 0;
            else if (op == u'>') r = c > 0;
            else if (op == u"<=") r = c <= 0;
            else r = c >= 0;
            return TCellValue::FromBool(r);
        }
        double x = 0, y = 0;
        if (!ToNumber(a, x) || !ToNumber(b, y))
            return TCellValue::FromError(ErrValue);
        double r = 0;
        switch (op[0].unicode()) {
        case u'+': r = x + y; break;
        case u'-': r = x - y; break;
        case u'*': r = x * y; break;
        case u'/':
            if (y == 0)
                return TCellValue::FromError(ErrDiv0);
            r = x / y;
            break;
        case u'^': r = std::pow(x, y); break;
        default: return TCellValue::FromError(ErrValue);
        }
        return std::isfinite(r) ? TCellValue::FromNumber(r) : TCellValue::FromError(ErrNum);
    }

    // The values an argument stands for: each cell of a range or a reference
    // (FromCells true), or the one value of any other argument.
    TCellValue Collect(const TNode& arg, std::vector<TCellValue>& out, bool& fromCells)
    {
        fromCells = arg.Kind == TNode::TKind::Range || arg.Kind == TNode::TKind::Ref;
        if (!fromCells) {
            out.push_back(Eval(arg));
            return {};
        }
        const TSheet* sheet = SheetOf(arg);
        if (!sheet)
            return TCellValue::FromError(ErrRef);
        const auto& rows = sheet->Rows();
        for (auto it = rows.lower_bound(arg.Row1); it != rows.end() && it->first <= arg.Row2; ++it) {
            const auto& cells = it->second.Cells;
            for (int c = arg.Col1; c <= arg.Col2 && c < int(cells.size()); ++c)
                if (cells[c].Exists)
                    out.push_back(sheet->Value(cells[c]));
        }
        return {};
    }

    // Calls Visit(value, fromCells) for every value of every argument;
    // stops at the first error a reference or Visit gives.
    template <class TVisit>
    TCellValue EachValue(const TNode& call, TVisit&& Visit)
    {
        for (const auto& arg : call.Args) {
            std::vector<TCellValue> values;
            bool fromCells = false;
            const TCellValue failure = Collect(*arg, values, fromCells);
            if (failure.IsError())
                return failure;
            for (const TCellValue& v : values) {
                const TCellValue stop = Visit(v, fromCells);
                if (stop.IsError())
                    return stop;
            }
        }
        return {};
    }

    // Numbers of the arguments as SUM reads them: numbers of cells (texts and
    // Booleans in cells left out), and every argument given directly that
    // converts. Returns an error value on the first error.
    TCellValue Numbers(const TNode& call, std::vector<double>& out)
    {
        return EachValue(call, [&](const TCellValue& v, bool fromCells) -> TCellValue {
            if (v.IsError())
                return v;
            double d = 0;
            if (v.Kind == TCellValue::TKind::Number)
                out.push_back(v.Number);
            else if (!fromCells && v.Kind != TCellValue::TKind::Empty) {
                if (!ToNumber(v, d))
                    return TCellValue::FromError(ErrValue);
                out.push_back(d);
            }
            return {};
        });
    }

    TCellValue EvalCall(const TNode& n)
    {
        const QString& f = n.Text;
        if (f == u"SUM" || f == u"AVERAGE" || f == u"MIN" || f == u"MAX")
            return Aggregate(n);
        if (f == u"COUNTA" || f == u"COUNT") {
            // COUNTA counts what is not empty, errors included; COUNT numbers.
            const bool all = f == u"COUNTA";
            int count = 0;
            EachValue(n, [&](const TCellValue& v, bool) {
                if (all ? v.Kind != TCellValue::TKind::Empty : v.Kind == TCellValue::TKind::Number)
                    ++count;
                return TCellValue();
            });
            return TCellValue::FromNumber(count);
        }
        if (f == u"IF")
            return If(n);
        if (f == u"AND" || f == u"OR")
            return AndOr(n, f == u"AND");
        if (f == u"TODAY")
            return TCellValue::FromNumber(TodaySerial());
        std::vector<TCellValue> args;
        for (const auto& a : n.Args) {
            args.push_back(Eval(*a));
            if (args.back().IsError())
                return args.back();
        }
        return Scalar(f, args);
    }

    TCellValue Aggregate(const TNode& n)
    {
        const QString& f = n.Text;
        std::vector<double> values;
        const TCellValue failure = Numbers(n, values);
        if (failure.IsError())
            return failure;
        double sum = 0;
        for (double v : values)
            sum += v;
        if (f == u"SUM")
            return TCellValue::FromNumber(sum);
        if (f == u"AVERAGE")
            return values.empty() ? TCellValue::FromError(ErrDiv0) : TCellValue::FromNumber(sum / values.size());
        if (values.empty())
            return TCellValue::FromNumber(0);
        return TCellValue::FromNumber(f == u"MIN" ? *std::min_element(values.begin(), values.end())
                                                  : *std::max_element(values.begin(), values.end()));
    }

    TCellValue If(const TNode& n)
    {
        const TCellValue c = Eval(*n.Args[0]);
        if (c.IsError())
            return c;
        bool b = false;
        if (!ToBool(c, b))
            return TCellValue::FromError(ErrValue);
        if (b)
            return Eval(*n.Args[1]);
        return n.Args.size() > 2 ? Eval(*n.Args[2]) : TCellValue::FromBool(false);
    }

    TCellValue AndOr(const TNode& n, bool isAnd)
    {
        bool any = false;
        bool result = isAnd;
        const TCellValue failure = EachValue(n, [&](const TCellValue& v, bool fromCells) -> TCellValue {
            if (v.IsError())
                return v;
            if (fromCells && (v.Kind == TCellValue::TKind::Empty || v.Kind == TCellValue::TKind::Text))
                return {};
            bool b = false;
            if (!ToBool(v, b))
                return TCellValue::FromError(ErrValue);
            any = true;
            result = isAnd ? (result && b) : (result || b);
            return {};
        });
        if (failure.IsError())
            return failure;
        return any ? TCellValue::FromBool(result) : TCellValue::FromError(ErrValue);
    }

    static TCellValue Scalar(const QString& f, const std::vector<TCellValue>& a)
    {
        if (f == u"CONCATENATE") {
            QString s;
            for (const TCellValue& v : a)
                s += ToText(v);
            return TCellValue::FromText(s);
        }
        if (f == u"LEN")
            return TCellValue::FromNumber(ToText(a[0]).size());
        if (f == u"NOT") {
            bool b = false;
            return ToBool(a[0], b) ? TCellValue::FromBool(!b) : TCellValue::FromError(ErrValue);
        }
        double x = 0, y = 1;
        if (f == u"LEFT" || f == u"RIGHT") {
            if (a.size() > 1 && !ToNumber(a[1], y))
                return TCellValue::FromError(ErrValue);
            if (y < 0)
                return TCellValue::FromError(ErrValue);
            const QString s = ToText(a[0]);
            const int count = int(std::min<double>(y, s.size()));
            return TCellValue::FromText(f == u"LEFT" ? s.left(count) : s.right(count));
        }
        if (!ToNumber(a[0], x))
            return TCellValue::FromError(ErrValue);
        if (f == u"ABS")
            return TCellValue::FromNumber(std::fabs(x));
        // ROUND
        if (!ToNumber(a[1], y))
            return TCellValue::FromError(ErrValue);
        return TCellValue::FromNumber(RoundHalfAway(x, int(std::trunc(y))));
    }

    const TSheet& FHome;
};

} // namespace

TFormula::~TFormula() = default;

std::unique_ptr<TFormula> TFormula::Parse(const QString& Source)
{
    QString text = Source.trimmed();
    if (text.startsWith(u'='))
        text.remove(0, 1);
    if (text.trimmed().isEmpty())
        Fail();
    std::unique_ptr<TFormula> f(new TFormula());
    f->FRoot = TParser(TLexer(text).Tokens()).Formula();
    return f;
}

std::unique_ptr<TFormula> TFormula::TryParse(const QString& Source)
{
    try {
        return Parse(Source);
    } catch (const EInvalidFormula&) {
        return nullptr;
    }
}

TCellValue TFormula::Evaluate(const TSheet& Home) const
{
    const std::uint64_t generation = Home.Book().Generation();
    if (FGeneration == generation)
        return FCached;
    if (FEvaluating)
        return TCellValue::FromError(ErrRef); // the formula reaches itself
    FEvaluating = true;
    TCellValue result;
    try {
        result = TEvaluator(Home).Eval(*FRoot);
    } catch (...) {
        FEvaluating = false;
        throw;
    }
    FEvaluating = false;
    FCached = result;
    FGeneration = generation;
    return result;
}

void TFormula::SetCachedValue(TCellValue Value) const { FCached = std::move(Value); }

double TodaySerial() { return double(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }

bool ParseCellReference(const QString& Text, int& Row, int& Col)
{
    // $?letters{1,3}$?digits{1,7}, read by hand: files hold a million of them.
    const int n = int(Text.size());
    int i = 0;
    if (i < n && Text[i] == u'$')
        ++i;
    int col = 0, letters = 0;
    for (; i < n && letters < 4; ++i, ++letters) {
        const char16_t c = Text[i].unicode();
        if (c >= u'a' && c <= u'z')
            col = col * 26 + (c - u'a' + 1);
        else if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c - u'A' + 1);
        else
            break;
    }
    if (letters == 0 || letters > 3)
        return false;
    if (i < n && Text[i] == u'$')
        ++i;
    int row = 0, digits = 0;
    for (; i < n; ++i, ++digits) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9' || digits >= 7)
            return false;
        row = row * 10 + (c - u'0');
    }
    if (digits == 0 || row < 1 || row > MaxRows || col > MaxCols)
        return false;
    Row = row - 1;
    Col = col - 1;
    return true;
}

} // namespace kvx::reportbook
