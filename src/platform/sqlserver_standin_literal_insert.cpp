#include "platform/sqlserver_standin_literal_insert.h"

namespace kvx::standin {

namespace {

// A cursor over the statement text; every step skips what follows it that
// is white space or a comment.
class TScanner {
public:
    explicit TScanner(const QString& s) : S(s.constData()), N(static_cast<int>(s.size())) { Skip(); }

    bool AtEnd() const { return I >= N; }

    bool Char(char16_t c)
    {
        if (I < N && S[I] == c) {
            ++I;
            Skip();
            return true;
        }
        return false;
    }

    // A keyword, compared without case, not followed by a name character.
    bool Word(const char* upper)
    {
        int k = I;
        for (const char* p = upper; *p; ++p, ++k)
            if (k >= N || S[k].toUpper() != QLatin1Char(*p))
                return false;
        if (k < N && NameChar(S[k]))
            return false;
        I = k;
        Skip();
        return true;
    }

    // name, [name], with "." or ".." between up to three parts.
    bool Name(QString& out)
    {
        const int start = I;
        int parts = 0;
        for (;;) {
            if (I < N && S[I] == u'[') {
                while (I < N && S[I] != u']')
                    ++I;
                if (I >= N)
                    return false;
                ++I;
            } else if (I < N && (S[I].isLetter() || S[I] == u'_' || S[I] == u'#')) {
                while (I < N && NameChar(S[I]))
                    ++I;
            } else {
                return false;
            }
            ++parts;
            int dots = 0;
            while (I < N && S[I] == u'.' && dots < 2) {
                ++I;
                ++dots;
            }
            if (dots == 0)
                break;
            if (parts == 3)
                return false;
        }
        out = QString(S + start, I - start);
        Skip();
        return true;
    }

    // 'text', N'text', a number with an optional sign, or NULL.
    bool Literal(QVariant& out)
    {
        if (Word("NULL")) {
            out = QVariant();
            return true;
        }
        if (I + 1 < N && (S[I] == u'N' || S[I] == u'n') && S[I + 1] == u'\'')
            ++I;
        if (I < N && S[I] == u'\'')
            return Text(out);
        return Number(out);
    }

private:
    static bool NameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; }

    bool Text(QVariant& out)
    {
        QString value;
        int k = I + 1;
        int from = k;
        for (;;) {
            if (k >= N)
                return false;
            if (S[k] == u'\'') {
                value.append(S + from, k - from);
                if (k + 1 < N && S[k + 1] == u'\'') {
                    value.append(u'\'');
                    k += 2;
                    from = k;
                    continue;
                }
                break;
            }
            ++k;
        }
        I = k + 1;
        out = value;
        Skip();
        return true;
    }

    bool Number(QVariant& out)
    {
        const int start = I;
        int k = I;
        if (k < N && (S[k] == u'-' || S[k] == u'+'))
            ++k;
        const int digits = k;
        while (k < N && S[k].isDigit())
            ++k;
        bool real = false;
        if (k < N && S[k] == u'.') {
            real = true;
            ++k;
            while (k < N && S[k].isDigit())
                ++k;
        }
        if (k == digits || (k == digits + 1 && real))
            return false;
        if (k < N && (S[k] == u'e' || S[k] == u'E')) {
            real = true;
            ++k;
            if (k < N && (S[k] == u'-' || S[k] == u'+'))
                ++k;
            const int exp = k;
            while (k < N && S[k].isDigit())
                ++k;
            if (k == exp)
                return false;
        }
        if (k < N && NameChar(S[k]))
            return false;
        const QString text(S + start, k - start);
        bool ok = false;
        if (!real) {
            const qlonglong v = text.toLongLong(&ok);
            if (ok)
                out = v;
        }
        if (!ok)
            out = text.toDouble(&ok);   // as SQLite reads a literal too large for 64 bits
        I = k;
        Skip();
        return ok;
    }

    void Skip()
    {
        while (I < N) {
            if (S[I].isSpace()) {
                ++I;
            } else if (S[I] == u'-' && I + 1 < N && S[I + 1] == u'-') {
                while (I < N && S[I] != u'\n')
                    ++I;
            } else if (S[I] == u'/' && I + 1 < N && S[I + 1] == u'*') {
                I += 2;
                while (I + 1 < N && !(S[I] == u'*' && S[I + 1] == u'/'))
                    ++I;
                I = std::min(N, I + 2);
            } else {
                return;
            }
        }
    }

    const QChar* S;
    int N;
    int I = 0;
};

bool Row(TScanner& sc, TLiteralInsert& out)
{
    int width = 0;
    do {
        QVariant v;
        if (!sc.Literal(v))
            return false;
        out.Values << v;
        ++width;
    } while (sc.Char(u','));
    if (out.Width == 0)
        out.Width = width;
    return width == out.Width;
}

} // namespace

std::optional<TLiteralInsert> ParseLiteralInsert(const QString& sql)
{
    TScanner sc(sql);
    TLiteralInsert out;
    if (!sc.Word("INSERT"))
        return std::nullopt;
    sc.Word("INTO");
    if (!sc.Name(out.Table))
        return std::nullopt;
    if (sc.Char(u'(')) {
        do {
            QString column;
            if (!sc.Name(column) || column.contains(u'.'))
                return std::nullopt;
            if (column.startsWith(u'['))
                column = column.mid(1, column.size() - 2);
            out.Columns << column;
        } while (sc.Char(u','));
        if (!sc.Char(u')'))
            return std::nullopt;
    }
    if (sc.Word("VALUES")) {
        do {
            if (!sc.Char(u'(') || !Row(sc, out) || !sc.Char(u')'))
                return std::nullopt;
        } while (sc.Char(u','));
    } else if (sc.Word("SELECT")) {
        do {
            if (!Row(sc, out))
                return std::nullopt;
        } while (sc.Word("UNION") && sc.Word("ALL") && sc.Word("SELECT"));
    } else {
        return std::nullopt;
    }
    while (sc.Char(u';')) {
    }
    if (!sc.AtEnd())
        return std::nullopt;
    return out;
}

std::optional<TInsertTarget> ParseInsertTarget(const QString& sql, const QList<TToken>& toks)
{
    if (toks.isEmpty() || !toks[0].Is("INSERT"))
        return std::nullopt;
    int k = 1;
    if (k < toks.size() && toks[k].Is("INTO"))
        ++k;
    const int first = k;
    if (k >= toks.size() || !IsName(toks[k]))
        return std::nullopt;
    ++k;
    while (k < toks.size() && IsOp(toks[k], ".")) {
        ++k;
        if (k < toks.size() && IsName(toks[k]))
            ++k;
    }
    TInsertTarget t;
    t.Table = Span(sql, toks, first, k);
    t.AfterName = toks[k - 1].End();
    if (k < toks.size() && IsOp(toks[k], "(") && !(k + 1 < toks.size() && toks[k + 1].Is("SELECT"))) {
        const int close = MatchingParen(toks, k);
        if (close < 0)
            return std::nullopt;
        for (int c = k + 1; c < close; ++c)
            if (IsName(toks[c]))
                t.Columns << IdentName(toks[c]);
        k = close + 1;
    }
    t.DefaultValues = k + 1 < toks.size() && toks[k].Is("DEFAULT") && toks[k + 1].Is("VALUES");
    return t;
}

} // namespace kvx::standin
