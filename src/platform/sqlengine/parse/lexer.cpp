#include "platform/sqlengine/parse/lexer.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/common/quoting.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kvx::standin {

namespace {

struct TKeywordInfo {
    const char* Text;
    bool Reserved;
};

const TKeywordInfo kKeywords[] = {
    {"", false},
#define KVX_KW(name, reserved) {#name, reserved},
#include "platform/sqlengine/parse/keywords.inc"
#undef KVX_KW
};

const std::unordered_map<std::string_view, TKw>& KeywordMap()
{
    static const std::unordered_map<std::string_view, TKw> map = [] {
        std::unordered_map<std::string_view, TKw> m;
        for (int i = 1; i < kwCount; ++i)
            m.emplace(kKeywords[i].Text, static_cast<TKw>(i));
        return m;
    }();
    return map;
}

// The keyword an identifier spells (ASCII only; keywords have no other letters).
TKw KeywordOf(const QChar* s, int n)
{
    if (n > 31)
        return kwNone;
    char buf[32];
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x80)
            return kwNone;
        buf[i] = (c >= u'a' && c <= u'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    }
    const auto& map = KeywordMap();
    const auto it = map.find(std::string_view(buf, static_cast<size_t>(n)));
    return it == map.end() ? kwNone : it->second;
}

inline bool IsIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'#';
    return c.isLetter();
}

inline bool IsIdentPart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
               u == u'#' || u == u'@' || u == u'$';
    return c.isLetterOrNumber();
}

inline bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// The name character of the database client's ":Name" parameters.
inline bool IsParamNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

struct TOpText {
    const char* Text;
    TOp Op;
};
// Two-character operators first.
const TOpText kOps[] = {
    {"<>", opNe}, {"!=", opNe}, {"<=", opLe}, {">=", opGe}, {"!<", opNotLt}, {"!>", opNotGt}, {"+=", opPlusEq},
    {"-=", opMinusEq}, {"*=", opStarEq}, {"/=", opSlashEq}, {"%=", opPercentEq}, {"&=", opAmpEq}, {"|=", opPipeEq},
    {"^=", opCaretEq}, {"::", opColonColon}, {"(", opLParen}, {")", opRParen}, {",", opComma}, {".", opDot},
    {";", opSemicolon}, {"=", opEq}, {"<", opLt}, {">", opGt}, {"+", opPlus}, {"-", opMinus}, {"*", opStar},
    {"/", opSlash}, {"%", opPercent}, {"&", opAmp}, {"|", opPipe}, {"^", opCaret}, {"~", opTilde},
};

// Past the end of a block comment starting at i; block comments nest. -1
// when the text ends inside one.
int BlockCommentEnd(const QChar* s, int n, int i)
{
    int depth = 0;
    int j = i;
    do {
        if (s[j] == u'/' && j + 1 < n && s[j + 1] == u'*') {
            ++depth;
            j += 2;
        } else if (s[j] == u'*' && j + 1 < n && s[j + 1] == u'/') {
            --depth;
            j += 2;
        } else {
            ++j;
        }
    } while (depth > 0 && j < n);
    return depth > 0 ? -1 : j;
}

[[noreturn]] void RaiseUnclosed(const QString& source, int at)
{
    RaiseCatalogued(105, {source.mid(at, 40)});
}

// Past the closing mark of a string or delimited name whose text starts at
// from (the mark doubled stands for itself); -1 when it is never closed.
int QuotedEnd(const QChar* s, int n, int from, char16_t close)
{
    for (int j = from; j < n; ++j) {
        if (s[j] != close)
            continue;
        if (j + 1 < n && s[j + 1] == close) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return -1;
}

// Past a number starting at i: an integer, a decimal, a float with an
// exponent, or money after "$"; kind tells which.
int NumberEnd(const QChar* s, int n, int i, TTok& kind)
{
    const bool money = s[i] == u'$';
    int j = money ? i + 1 : i;
    kind = money ? TTok::Money : TTok::Integer;
    while (j < n && IsDigit(s[j]))
        ++j;
    if (j < n && s[j] == u'.') {
        ++j;
        if (kind == TTok::Integer)
            kind = TTok::Decimal;
        while (j < n && IsDigit(s[j]))
            ++j;
    }
    if (!money && j < n && (s[j] == u'e' || s[j] == u'E')) {
        int k = j + 1;
        if (k < n && (s[k] == u'+' || s[k] == u'-'))
            ++k;
        if (k < n && IsDigit(s[k])) {
            while (k < n && IsDigit(s[k]))
                ++k;
            j = k;
            kind = TTok::Float;
        }
    }
    return j;
}

// Past a ":Name" parameter starting at i, or -1: "::" and "a:b:" are not one.
int NamedParamEnd(const QChar* s, int n, int i)
{
    if (!(s[i] == u':' && i + 1 < n && IsParamNameChar(s[i + 1]) &&
          (i == 0 || (s[i - 1] != u':' && !IsParamNameChar(s[i - 1])))))
        return -1;
    int j = i + 1;
    while (j < n && IsParamNameChar(s[j]))
        ++j;
    return j < n && s[j] == u':' ? -1 : j;
}

// The operator spelt at i, two-character ones first; null for any other character.
const TOpText* OperatorAt(const QChar* s, int n, int i)
{
    for (const TOpText& op : kOps) {
        const int len = op.Text[1] ? 2 : 1;
        if (i + len <= n && s[i] == QLatin1Char(op.Text[0]) && (len == 1 || s[i + 1] == QLatin1Char(op.Text[1])))
            return &op;
    }
    return nullptr;
}

} // namespace

bool IsReservedKeyword(TKw kw) { return kw > kwNone && kw < kwCount && kKeywords[kw].Reserved; }
const char* KeywordText(TKw kw) { return kw > kwNone && kw < kwCount ? kKeywords[kw].Text : ""; }

TTokenList::TTokenList(const QString& source, bool namedParameters) : FSource(source)
{
    FTokens.reserve(static_cast<size_t>(source.size() / 3 + 8));
    Scan(namedParameters);
    FTokens.push_back(TToken{TTok::End, opNone, kwNone, static_cast<int>(FSource.size()), 0});
}

void TTokenList::Push(TTok kind, int pos, int len, TOp op)
{
    TToken t;
    t.Kind = kind;
    t.Op = op;
    t.Pos = pos;
    t.Len = len;
    if (kind == TTok::Ident)
        t.Kw = KeywordOf(FSource.constData() + pos, len);
    // A name holds 128 characters at most (a variable's @ included).
    constexpr int kMaxName = 128;
    if ((kind == TTok::Ident || kind == TTok::Variable || kind == TTok::Quoted) && len > kMaxName) {
        const QString name = NameOf(t);
        if (name.size() > kMaxName)
            RaiseCatalogued(103, {name.left(kMaxName), kMaxName});
    }
    FTokens.push_back(t);
}

void TTokenList::Scan(bool namedParameters)
{
    const QChar* s = FSource.constData();
    const int n = static_cast<int>(FSource.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        const auto at = [&](int k, char16_t ch) { return i + k < n && s[i + k] == ch; };
        int end = -1;   // past the token read here
        if (c.isSpace() || u == 0) {
            ++i;
        } else if (u == u'-' && at(1, u'-')) {
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (u == u'/' && at(1, u'*')) {
            i = BlockCommentEnd(s, n, i);
            if (i < 0)
                RaiseCatalogued(113);
        } else if (u == u'\'' || ((u == u'N' || u == u'n') && at(1, u'\''))) {
            const bool national = u != u'\'';
            end = QuotedEnd(s, n, i + (national ? 2 : 1), u'\'');
            if (end < 0)
                RaiseUnclosed(FSource, i);
            Push(national ? TTok::NString : TTok::String, i, end - i);
        } else if (u == u'[' || u == u'"') {
            end = QuotedEnd(s, n, i + 1, u == u'[' ? u']' : u'"');
            if (end < 0)
                RaiseUnclosed(FSource, i);
            Push(TTok::Quoted, i, end - i);
        } else if (u == u'0' && (at(1, u'x') || at(1, u'X'))) {
            end = i + 2;
            while (end < n && isxdigit(s[end].unicode() < 0x80 ? static_cast<int>(s[end].unicode()) : 0))
                ++end;
            Push(TTok::Binary, i, end - i);
        } else if (IsDigit(c) || (u == u'.' && i + 1 < n && IsDigit(s[i + 1])) ||
                   (u == u'$' && i + 1 < n && (IsDigit(s[i + 1]) || s[i + 1] == u'.'))) {
            TTok kind = TTok::Integer;
            end = NumberEnd(s, n, i, kind);
            Push(kind, i, end - i);
        } else if (u == u'@') {
            const bool sys = at(1, u'@');
            end = i + (sys ? 2 : 1);
            while (end < n && IsIdentPart(s[end]))
                ++end;
            Push(sys ? TTok::SysVariable : TTok::Variable, i, end - i);
        } else if (IsIdentStart(c)) {
            end = i + 1;
            while (end < n && IsIdentPart(s[end]))
                ++end;
            Push(TTok::Ident, i, end - i);
        } else if (const int param = namedParameters ? NamedParamEnd(s, n, i) : -1; param > 0) {
            end = param;
            Push(TTok::Param, i, end - i);
        } else if (u == u'?') {
            end = i + 1;
            while (end < n && IsDigit(s[end]))
                ++end;
            Push(TTok::Param, i, end - i);
        } else {
            const TOpText* op = OperatorAt(s, n, i);
            end = i + (op ? (op->Text[1] ? 2 : 1) : 1);
            Push(TTok::Op, i, end - i, op ? op->Op : opOther);
        }
        if (end >= 0)
            i = end;
    }
}

QString TTokenList::NameOf(const TToken& t) const
{
    if (t.Kind != TTok::Quoted)
        return FSource.mid(t.Pos, t.Len);
    const QChar close = FSource[t.Pos] == u'[' ? QChar(u']') : QChar(u'"');
    return UndoubledMarks(QStringView(FSource).mid(t.Pos + 1, t.Len - 2), close);
}

QString TTokenList::StringValue(const TToken& t) const
{
    const int skip = t.Kind == TTok::NString ? 2 : 1;
    return UndoubledMarks(QStringView(FSource).mid(t.Pos + skip, t.Len - skip - 1), u'\'');
}

int TTokenList::StringLength(const TToken& t) const
{
    const int skip = t.Kind == TTok::NString ? 2 : 1;
    const QStringView body = QStringView(FSource).mid(t.Pos + skip, t.Len - skip - 1);
    int n = 0;
    for (qsizetype i = 0; i < body.size(); ++i, ++n)
        if (body[i] == u'\'' && i + 1 < body.size() && body[i + 1] == u'\'')
            ++i;
    return n;
}

void DecimalLiteralShape(QStringView text, int& precision, int& scale)
{
    const qsizetype dot = text.indexOf(u'.');
    QStringView whole = dot < 0 ? text : text.left(dot);
    const QStringView fraction = dot < 0 ? QStringView() : text.mid(dot + 1);
    while (whole.size() > 1 && whole.front() == u'0')
        whole = whole.mid(1);
    if (whole == u"0" || whole.isEmpty())
        whole = QStringView();
    scale = static_cast<int>(fraction.size());
    precision = std::max(1, static_cast<int>(whole.size()) + scale);
    precision = std::max(precision, scale);
}

QString TTokenList::Shape(int first, int end) const
{
    QString key;
    key.reserve((end - first) * 4);
    for (int i = first; i < end && i < Count(); ++i) {
        const TToken& t = FTokens[static_cast<size_t>(i)];
        switch (t.Kind) {
        case TTok::String:
        case TTok::NString:
            key += t.Kind == TTok::String ? u'\x01' : u'\x02';
            key += QString::number(StringLength(t));
            break;
        case TTok::Integer: {
            // An integer beyond int's range is a decimal of its digits.
            QStringView digits = Text(t);
            while (digits.size() > 1 && digits.front() == u'0')
                digits = digits.mid(1);
            const bool fitsInt = digits.size() < 10 || (digits.size() == 10 && digits <= u"2147483647");
            key += fitsInt ? QStringLiteral("\x03") : QStringLiteral("\x03") + QString::number(digits.size());
            break;
        }
        case TTok::Decimal: {
            int p = 0, s = 0;
            DecimalLiteralShape(Text(t), p, s);
            key += QStringLiteral("\x04%1,%2").arg(p).arg(s);
            break;
        }
        case TTok::Float: key += u'\x05'; break;
        case TTok::Money: key += u'\x06'; break;
        case TTok::Binary: key += QStringLiteral("\x07") + QString::number(t.Len); break;
        // Names as written: two names that differ in case may name two
        // columns (kit and KIT under the Turkish collation), and a result
        // column is called as its statement writes it. Reserved keywords
        // name nothing: any case of them is one shape.
        case TTok::Ident:
            if (IsReservedKeyword(t.Kw))
                key += Text(t).toString().toUpper();
            else
                key += Text(t);
            break;
        default: key += Text(t); break;
        }
        key += u' ';
    }
    return key;
}

} // namespace kvx::standin
