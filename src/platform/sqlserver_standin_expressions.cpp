#include "platform/sqlserver_standin_expressions.h"

#include "platform/sqlserver_standin_parser.h"
#include "platform/sqlserver_standin_rules.h"

#include <QSet>

namespace kvx::standin {

namespace {

// Words that end an operand at their bracket level.
bool IsBoundaryWord(const TToken& t)
{
    static const QSet<QString> words = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "ON", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER",
        "CROSS", "GROUP", "ORDER", "BY", "HAVING", "UNION", "ALL", "EXCEPT", "INTERSECT", "AS", "WHEN", "THEN",
        "ELSE", "END", "CASE", "IS", "IN", "LIKE", "GLOB", "BETWEEN", "ESCAPE", "DISTINCT", "TOP", "LIMIT",
        "OFFSET", "ASC", "DESC", "SET", "VALUES", "INTO", "WITH", "OVER", "PARTITION", "EXISTS", "UPDATE",
        "DELETE", "INSERT", "USING", "RETURNING", "DEFAULT", "ROWS", "RANGE", "FILTER", "WINDOW"};
    return t.Kind == TTokKind::Ident && words.contains(t.Upper);
}

bool IsComparison(const TToken& t)
{
    if (t.Kind != TTokKind::Op)
        return false;
    static const QSet<QString> ops = {"=", "==", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    return ops.contains(t.Text);
}

bool EndsOperand(const TToken& t)
{
    return IsBoundaryWord(t) || IsComparison(t) || IsOp(t, ",") || IsOp(t, ";") || IsOp(t, "&") || IsOp(t, "|") ||
           IsOp(t, "^");
}

// A token after which "+" or "-" is binary.
bool EndsValue(const TToken& t)
{
    switch (t.Kind) {
    case TTokKind::Op: return t.Text == u")";
    default: return true;
    }
}

struct TOperand {
    int First, End;   // tokens [First, End)
};

class TExpressionRewriter {
public:
    TExpressionRewriter(const QString& sql) : FSql(sql), FToks(Tokenize(sql)) {}

    QString Run()
    {
        Level(0, static_cast<int>(FToks.size()));
        QList<TEdit> all = FOpen;
        all << FInner << FClose;
        return all.isEmpty() ? FSql : ApplyEdits(FSql, all);
    }

private:
    // One bracket level [first, end): groups inside are handled on their own.
    void Level(int first, int end)
    {
        QList<TOperand> operands;
        int start = first;
        for (int k = first; k < end; ++k) {
            const TToken& t = FToks[k];
            if (IsOp(t, "(")) {
                const int close = MatchingParen(FToks, k);
                if (close < 0 || close > end)
                    return;   // unbalanced: leave the text to the server
                Group(k, close);
                k = close;
                continue;
            }
            if (EndsOperand(t)) {
                if (start < k)
                    operands << TOperand{start, k};
                start = k + 1;
            }
        }
        if (start < end)
            operands << TOperand{start, end};
        for (const TOperand& o : operands)
            Arithmetic(o);
        Comparisons(operands);
    }

    void Group(int open, int close)
    {
        if (open > 0 && FToks[open - 1].Is("CAST")) {
            Cast(open, close);
            return;
        }
        Level(open + 1, close);
    }

    // CAST(x AS <date type>): x is an expression of its own.
    void Cast(int open, int close)
    {
        const int as = FindTopLevel(FToks, open + 1, {"AS"}, close);
        if (as < 0 || as + 1 >= close) {
            Level(open + 1, close);
            return;
        }
        Level(open + 1, as);
        const QString type = FToks[as + 1].Upper;
        QString function;
        if (type == u"DATETIME" || type == u"SMALLDATETIME" || type == u"DATETIME2")
            function = QStringLiteral("KVX_CAST_DATETIME");
        else if (type == u"DATE")
            function = QStringLiteral("KVX_CAST_DATE");
        else if (type == u"TIME" || type == u"DATETIMEOFFSET")
            RefuseForm(QStringLiteral("CAST(... AS %1)").arg(type));
        else
            return;
        const TToken& cast = FToks[open - 1];
        FInner << TEdit{cast.Pos, cast.Len, function};
        FInner << TEdit{FToks[as - 1].End(), FToks[close].Pos - FToks[as - 1].End(), QString()};
    }

    bool IsNumberLiteral(const TOperand& o) const
    {
        int k = o.First;
        while (k < o.End && (IsOp(FToks[k], "-") || IsOp(FToks[k], "+")))
            ++k;
        return k == o.End - 1 && FToks[k].Kind == TTokKind::Number;
    }

    bool IsColumn(const TOperand& o) const
    {
        for (int k = o.First; k < o.End; ++k) {
            const bool namePlace = (k - o.First) % 2 == 0;
            if (namePlace ? !IsName(FToks[k]) : !IsOp(FToks[k], "."))
                return false;
        }
        const TToken& first = FToks[o.First];
        return (o.End - o.First) % 2 == 1 && !(first.Is("NULL") || first.Is("CURRENT_TIMESTAMP") || first.Is("TRUE") ||
                                                 first.Is("FALSE"));
    }

    bool HasCollate(const TOperand& o) const
    {
        for (int k = o.First; k < o.End; ++k)
            if (FToks[k].Is("COLLATE"))
                return true;
        return false;
    }

    // a + b - c -> KVX_SUBTRACT(KVX_ADD(a, b), c).
    void Arithmetic(const TOperand& o)
    {
        if (o.First > 0 && FToks[o.First - 1].Is("END") && (IsOp(FToks[o.First], "+") || IsOp(FToks[o.First], "-")))
            RefuseForm(QStringLiteral("CASE ... END %1 ...").arg(FToks[o.First].Text));
        QList<int> ops;
        QList<TOperand> terms;
        int start = o.First;
        for (int k = o.First; k < o.End; ++k) {
            if (IsOp(FToks[k], "(")) {
                k = MatchingParen(FToks, k);
                if (k < 0)
                    return;
                continue;
            }
            if ((IsOp(FToks[k], "+") || IsOp(FToks[k], "-")) && k > start && EndsValue(FToks[k - 1])) {
                ops << k;
                terms << TOperand{start, k};
                start = k + 1;
            }
        }
        if (ops.isEmpty())
            return;
        terms << TOperand{start, o.End};
        bool numbersOnly = true;
        for (const TOperand& t : terms)
            numbersOnly = numbersOnly && IsNumberLiteral(t);
        if (numbersOnly)
            return;
        QString prefix;
        for (int i = static_cast<int>(ops.size()) - 1; i >= 0; --i)
            prefix += IsOp(FToks[ops[i]], "+") ? QStringLiteral("KVX_ADD(") : QStringLiteral("KVX_SUBTRACT(");
        FInner << TEdit{FToks[o.First].Pos, 0, prefix};
        for (int i = 0; i < ops.size(); ++i) {
            FInner << TEdit{FToks[ops[i]].Pos, 1, QStringLiteral(",")};
            FInner << TEdit{FToks[terms[i + 1].End - 1].End(), 0, QStringLiteral(")")};
        }
    }

    void Collate(const TOperand& o)
    {
        FOpen << TEdit{FToks[o.First].Pos, 0, QStringLiteral("(")};
        FClose << TEdit{FToks[o.End - 1].End(), 0, QStringLiteral(") COLLATE ") + QLatin1String(kTurkishCollation)};
    }

    void Comparisons(const QList<TOperand>& operands)
    {
        auto startingAt = [&](int k) -> const TOperand* {
            for (const TOperand& o : operands)
                if (o.First == k)
                    return &o;
            return nullptr;
        };
        for (int i = 0; i < operands.size(); ++i) {
            const int k = operands[i].End;   // the token after the operand
            if (k >= FToks.size())
                continue;
            const TToken& t = FToks[k];
            const TOperand& left = operands[i];
            if (IsColumn(left) || HasCollate(left))
                continue;
            if (IsComparison(t)) {
                const TOperand* right = startingAt(k + 1);
                if (!right || IsColumn(*right) || HasCollate(*right) || (IsNumberLiteral(left) && IsNumberLiteral(*right)))
                    continue;
                Collate(left);
            } else if (t.Is("IN") || t.Is("BETWEEN") ||
                       (t.Is("NOT") && k + 1 < FToks.size() && (FToks[k + 1].Is("IN") || FToks[k + 1].Is("BETWEEN")))) {
                if (!IsNumberLiteral(left))
                    Collate(left);
            }
        }
    }

    QString FSql;
    QList<TToken> FToks;
    // Opening brackets go first and closing collations last, so that at one
    // position they enclose what the other rewrites put there.
    QList<TEdit> FOpen, FInner, FClose;
};

} // namespace

QString RewriteExpressions(const QString& sql)
{
    return TExpressionRewriter(sql).Run();
}

} // namespace kvx::standin
