#include "platform/sqlserver_standin_parser.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace kvx::standin {

bool TToken::Is(const char* upperWord) const
{
    return (Kind == TTokKind::Ident || Kind == TTokKind::Op) && Upper == QLatin1String(upperWord);
}

namespace {
bool IdentStart(QChar c) { return c.isLetter() || c == u'_' || c == u'@' || c == u'#'; }
bool IdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; }
} // namespace

namespace {

// One shared text per single-character operator: a long statement has
// thousands of commas, and each would otherwise be a string of its own.
const QString& SingleCharText(char16_t c)
{
    static const std::array<QString, 128> texts = [] {
        std::array<QString, 128> t;
        for (char16_t k = 0; k < 128; ++k)
            t[k] = QString(QChar(k));
        return t;
    }();
    return texts[c];
}

} // namespace

QList<TToken> Tokenize(const QString& s, TLiteralTexts literals)
{
    QList<TToken> out;
    const int n = s.size();
    // Long multi-row statements make many tokens: grow the list once, not by steps.
    out.reserve(n / 4 + 8);
    int i = 0;
    auto push = [&](TTokKind k, int pos, int len) {
        TToken& t = out.emplace_back();
        t.Kind = k;
        t.Pos = pos;
        t.Len = len;
        if (k == TTokKind::Op) {
            t.Text = len == 1 && s[pos].unicode() < 128 ? SingleCharText(s[pos].unicode()) : s.mid(pos, len);
            t.Upper = t.Text;   // operators have no letters
            return;
        }
        if (literals == TLiteralTexts::Skip && (k == TTokKind::String || k == TTokKind::NString || k == TTokKind::Number))
            return;
        t.Text = s.mid(pos, len);
        if (k == TTokKind::Ident || k == TTokKind::Variable)
            t.Upper = t.Text.toUpper();   // shares the text when nothing changes
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const int e = s.indexOf(QStringLiteral("*/"), i + 2);
            i = e < 0 ? n : e + 2;
            continue;
        }
        const bool nstring = (c == u'N' || c == u'n') && i + 1 < n && s[i + 1] == u'\'';
        if (c == u'\'' || nstring) {
            int j = i + (nstring ? 2 : 1);
            while (j < n) {
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            push(nstring ? TTokKind::NString : TTokKind::String, i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? QChar(u']') : QChar(u'"');
            int j = i + 1;
            while (j < n && s[j] != close)
                ++j;
            push(TTokKind::QuotedIdent, i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (c == u'?') {
            int j = i + 1;
            while (j < n && s[j].isDigit())
                ++j;
            push(TTokKind::Param, i, j - i);
            i = j;
            continue;
        }
        if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            while (j < n && s[j].isDigit())
                ++j;
            if (j < n && s[j] == u'.' && !(j + 1 < n && s[j + 1] == u'.')) {
                ++j;
                while (j < n && s[j].isDigit())
                    ++j;
            }
            if (j < n && (s[j] == u'e' || s[j] == u'E') && j + 1 < n &&
                (s[j + 1].isDigit() || ((s[j + 1] == u'+' || s[j + 1] == u'-') && j + 2 < n && s[j + 2].isDigit()))) {
                j += 2;
                while (j < n && s[j].isDigit())
                    ++j;
            }
            push(TTokKind::Number, i, j - i);
            i = j;
            continue;
        }
        if (IdentStart(c)) {
            int j = i + 1;
            while (j < n && IdentPart(s[j]))
                ++j;
            push(c == u'@' ? TTokKind::Variable : TTokKind::Ident, i, j - i);
            i = j;
            continue;
        }
        static const char* two[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||", "=="};
        bool matched = false;
        for (const char* op : two) {
            if (i + 1 < n && s[i] == QLatin1Char(op[0]) && s[i + 1] == QLatin1Char(op[1])) {
                push(TTokKind::Op, i, 2);
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        push(TTokKind::Op, i, 1);
        ++i;
    }
    return out;
}

QString StringTokenValue(const TToken& t)
{
    QString body = t.Text;
    if (t.Kind == TTokKind::NString)
        body = body.mid(1);
    if (body.startsWith(u'\''))
        body = body.mid(1);
    if (body.endsWith(u'\''))
        body.chop(1);
    return body.replace(QStringLiteral("''"), QStringLiteral("'"));
}

QString IdentName(const TToken& t)
{
    if (t.Kind == TTokKind::QuotedIdent && t.Text.size() >= 2)
        return t.Text.mid(1, t.Text.size() - 2);
    return t.Text;
}

int MatchingParen(const QList<TToken>& toks, int open)
{
    int depth = 0;
    for (int i = open; i < toks.size(); ++i) {
        if (toks[i].Kind != TTokKind::Op)
            continue;
        if (toks[i].Text == u"(")
            ++depth;
        else if (toks[i].Text == u")" && --depth == 0)
            return i;
    }
    return -1;
}

int FindTopLevel(const QList<TToken>& toks, int from, std::initializer_list<const char*> words, int to)
{
    int depth = 0;
    const int end = to < 0 ? static_cast<int>(toks.size()) : to;
    for (int i = from; i < end; ++i) {
        const TToken& t = toks[i];
        if (t.Kind == TTokKind::Op && t.Text == u"(")
            ++depth;
        else if (t.Kind == TTokKind::Op && t.Text == u")")
            --depth;
        else if (depth == 0)
            for (const char* w : words)
                if (t.Is(w))
                    return i;
    }
    return -1;
}

bool IsOp(const TToken& t, const char* op) { return t.Kind == TTokKind::Op && t.Text == QLatin1String(op); }
bool IsName(const TToken& t) { return t.Kind == TTokKind::Ident || t.Kind == TTokKind::QuotedIdent; }

QString Span(const QString& s, const QList<TToken>& toks, int first, int end)
{
    end = std::min<int>(end, toks.size());
    if (first >= end)
        return {};
    return s.mid(toks[first].Pos, toks[end - 1].End() - toks[first].Pos);
}

QString ApplyEdits(const QString& s, QList<TEdit> edits)
{
    // In text order; at one position insertions (in the order made) come
    // before a replacement.
    std::stable_sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) {
        return a.Pos != b.Pos ? a.Pos < b.Pos : (a.Len == 0 && b.Len != 0);
    });
    // Of overlapping edits the later one in the text wins.
    QList<bool> keep(edits.size(), false);
    int limit = static_cast<int>(s.size());
    for (int k = static_cast<int>(edits.size()) - 1; k >= 0; --k) {
        if (edits[k].Pos + edits[k].Len > limit)
            continue;
        keep[k] = true;
        limit = edits[k].Pos;
    }
    QString out;
    out.reserve(s.size() + 64);
    int at = 0;
    for (int k = 0; k < edits.size(); ++k) {
        if (!keep[k])
            continue;
        out.append(QStringView(s).mid(at, edits[k].Pos - at));
        out.append(edits[k].Text);
        at = edits[k].Pos + edits[k].Len;
    }
    out.append(QStringView(s).mid(at));
    return out;
}

// ---------------------------------------------------------------------------
// Splitter

namespace {

const QSet<QString>& StatementWords()
{
    static const QSet<QString> words = {
        "SELECT", "INSERT", "UPDATE", "DELETE", "SET", "EXEC", "EXECUTE", "IF", "ELSE", "BEGIN", "END",
        "CREATE", "DROP", "ALTER", "TRUNCATE", "DECLARE", "PRINT", "COMMIT", "ROLLBACK", "WITH", "MERGE",
        "DBCC", "USE", "WHILE", "RETURN", "GRANT", "REVOKE", "SAVE", "RAISERROR", "THROW", "GOTO"};
    return words;
}

class TSplitter {
public:
    // Statements are cut by keywords and punctuation only: literal texts are
    // not needed, and a long multi-row insert is mostly literals.
    TSplitter(const QString& sql) : FSql(sql), FToks(Tokenize(sql, TLiteralTexts::Skip)) {}

    TStatementList ParseList(bool untilEnd)
    {
        TStatementList list;
        while (FPos < FToks.size()) {
            if (IsSemicolon(FPos)) {
                ++FPos;
                continue;
            }
            if (untilEnd && FToks[FPos].Is("END"))
                return list;
            if (auto st = ParseStatement())
                list.push_back(std::move(st));
        }
        return list;
    }

private:
    bool IsSemicolon(int i) const { return FToks[i].Kind == TTokKind::Op && FToks[i].Text == u";"; }

    // WITH starts a statement only as a common table expression: WITH name AS (
    // or WITH name (columns) AS (.
    bool IsCteStart(int i) const
    {
        if (i + 2 >= FToks.size() || FToks[i + 1].Kind == TTokKind::Op)
            return false;
        if (FToks[i + 2].Is("AS"))
            return true;
        if (FToks[i + 2].Text == u"(") {
            const int close = MatchingParen(FToks, i + 2);
            return close > 0 && close + 1 < FToks.size() && FToks[close + 1].Is("AS");
        }
        return false;
    }

    std::unique_ptr<TStatement> ParseStatement()
    {
        const TToken& first = FToks[FPos];
        if (first.Is("BEGIN") && !(FPos + 1 < FToks.size() &&
                                   (FToks[FPos + 1].Is("TRAN") || FToks[FPos + 1].Is("TRANSACTION") ||
                                    FToks[FPos + 1].Is("DISTRIBUTED") || FToks[FPos + 1].Is("WORK")))) {
            ++FPos;
            auto block = std::make_unique<TStatement>();
            block->StatementKind = TStatement::Kind::Block;
            block->Body = ParseList(true);
            if (FPos < FToks.size() && FToks[FPos].Is("END"))
                ++FPos;
            return block;
        }
        if (first.Is("IF")) {
            auto node = std::make_unique<TStatement>();
            node->StatementKind = TStatement::Kind::If;
            const int condStart = ++FPos;
            int depth = 0;
            while (FPos < FToks.size()) {
                const TToken& t = FToks[FPos];
                if (t.Kind == TTokKind::Op && t.Text == u"(")
                    ++depth;
                else if (t.Kind == TTokKind::Op && t.Text == u")")
                    --depth;
                else if (depth == 0 && t.Kind == TTokKind::Ident && StatementWords().contains(t.Upper) &&
                         (!t.Is("WITH") || IsCteStart(FPos)))
                    break;
                ++FPos;
            }
            if (condStart < FPos)
                node->Text = FSql.mid(FToks[condStart].Pos, FToks[FPos - 1].End() - FToks[condStart].Pos);
            if (FPos < FToks.size())
                node->Then = ParseStatement();
            while (FPos < FToks.size() && IsSemicolon(FPos))
                ++FPos;
            if (FPos < FToks.size() && FToks[FPos].Is("ELSE")) {
                ++FPos;
                if (FPos < FToks.size())
                    node->Else = ParseStatement();
            }
            return node;
        }
        return ParseSimple();
    }

    std::unique_ptr<TStatement> ParseSimple()
    {
        const int start = FPos;
        QString kind = FToks[start].Upper;
        bool insertHasSource = false;
        bool updateHasSet = false;
        bool cteHasMain = false;
        int depth = 0;
        int caseDepth = 0;
        int i = start + 1;
        if (kind == u"BEGIN" || kind == u"COMMIT" || kind == u"ROLLBACK" || kind == u"SAVE") {
            // BEGIN TRAN [name] / COMMIT [TRAN [name]]: a name is one identifier.
            while (i < FToks.size() && (FToks[i].Is("TRAN") || FToks[i].Is("TRANSACTION") || FToks[i].Is("WORK") ||
                                        FToks[i].Is("DISTRIBUTED")))
                ++i;
            if (i < FToks.size() && (FToks[i].Kind == TTokKind::Ident || FToks[i].Kind == TTokKind::Variable) &&
                !StatementWords().contains(FToks[i].Upper))
                ++i;
            return Make(start, i);
        }
        for (; i < FToks.size(); ++i) {
            const TToken& t = FToks[i];
            if (t.Kind == TTokKind::Op) {
                if (t.Text == u"(")
                    ++depth;
                else if (t.Text == u")")
                    --depth;
                else if (t.Text == u";" && depth <= 0)
                    break;
                continue;
            }
            if (t.Kind != TTokKind::Ident || depth > 0)
                continue;
            if (t.Is("CASE")) {
                ++caseDepth;
                continue;
            }
            if (caseDepth > 0) {
                if (t.Is("END"))
                    --caseDepth;
                continue;
            }
            if (!StatementWords().contains(t.Upper))
                continue;
            const TToken& prev = FToks[i - 1];
            if (t.Is("WITH") && !IsCteStart(i))
                continue;
            if (t.Is("SELECT") && (prev.Is("UNION") || prev.Is("ALL") || prev.Is("EXCEPT") || prev.Is("INTERSECT")))
                continue;
            if (kind == u"INSERT" && !insertHasSource &&
                (t.Is("SELECT") || t.Is("EXEC") || t.Is("EXECUTE") || t.Is("WITH"))) {
                insertHasSource = true;
                continue;
            }
            if (kind == u"WITH" && !cteHasMain &&
                (t.Is("SELECT") || t.Is("INSERT") || t.Is("UPDATE") || t.Is("DELETE") || t.Is("MERGE"))) {
                cteHasMain = true;
                kind = t.Upper;
                continue;
            }
            if (kind == u"UPDATE" && !updateHasSet && t.Is("SET")) {
                updateHasSet = true;
                continue;
            }
            if (kind == u"ALTER" && (t.Is("DROP") || t.Is("SET") || t.Is("WITH")))
                continue;
            if (kind == u"CREATE" && t.Is("SELECT") && prev.Is("AS"))
                continue;
            if (kind == u"DECLARE" && t.Is("CURSOR"))
                continue;
            break;
        }
        auto st = Make(start, i);
        if (i < FToks.size() && IsSemicolon(i))
            ++i;
        FPos = i;
        return st;
    }

    std::unique_ptr<TStatement> Make(int start, int end)
    {
        auto st = std::make_unique<TStatement>();
        st->Keyword = FToks[start].Upper;
        const int last = std::max(start, end - 1);
        st->Text = FSql.mid(FToks[start].Pos, FToks[last].End() - FToks[start].Pos);
        FPos = end;
        return st;
    }

    QString FSql;
    QList<TToken> FToks;
    int FPos = 0;
};

} // namespace

TStatementList SplitBatch(const QString& sql)
{
    TSplitter splitter(sql);
    return splitter.ParseList(false);
}

} // namespace kvx::standin
