#include "database/sql_text_analysis.h"
#include "platform/text_trim.h"

#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <vector>

namespace kvx {

namespace {

bool IsMsSQL()
{
    return DialectOf(CurrentSqlSessionValues()->DataBaseType()).SpeaksTransactSql();
}

// Upper-cased copy of the same length, control characters as blanks, so that
// positions found in it are positions in the given text.
QString WorkCopy(const QString& q)
{
    QString w(q.size(), QLatin1Char(' '));
    for (qsizetype i = 0; i < q.size(); ++i) {
        const QChar c = q.at(i);
        if (c.unicode() >= 1 && c.unicode() <= 31)
            continue;
        w[i] = c.isSurrogate() ? QChar(QLatin1Char('?')) : c.toUpper();
    }
    return w;
}

struct TClauseRange {
    qsizetype Start = -1;  // 0-based start of the clause
    qsizetype End = -1;    // 0-based end (exclusive) before trimming
};

TClauseRange FindClause(const QString& query, TQueryType type, int index)
{
    TClauseRange r;
    if (TrimBlanks(query).isEmpty())
        return r;
    const QString keyword = QueryKeyword(type, index);
    if (keyword.isEmpty())
        return r;
    const QString w = WorkCopy(query);
    const qsizetype at = w.indexOf(keyword);
    if (at < 0)
        return r;
    const qsizetype n = w.size();
    qsizetype i = at + 1;
    while (i < n && w.at(i) != QLatin1Char(' '))
        ++i;
    while (i < n && w.at(i) == QLatin1Char(' '))
        ++i;
    r.Start = i;
    r.End = n;
    if (index <= 5 && !QueryKeyword(type, index + 1).isEmpty()) {
        for (int place = index + 1; place <= 6; ++place) {
            const QString next = QueryKeyword(type, place);
            if (next.isEmpty())
                continue;
            const qsizetype e = w.indexOf(next);
            if (e >= 0) {
                r.End = e;
                break;
            }
        }
    }
    return r;
}

// ---- Table clause tokens --------------------------------------------------------

enum class TTokKind { Word, Dot, Comma, Paren, Literal, Other };

struct TTok {
    TTokKind Kind;
    qsizetype Begin;
    qsizetype End;  // exclusive
    QString Upper;  // words only
};

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#')
           || c == QLatin1Char('$');
}

// Skips a quoted run starting at s[i] (the opening quote); returns the position after it.
qsizetype SkipQuoted(const QString& s, qsizetype i, QChar close)
{
    const qsizetype n = s.size();
    ++i;
    while (i < n) {
        if (s.at(i) == close) {
            if (close == QLatin1Char('\'') && i + 1 < n && s.at(i + 1) == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

// Splits a table clause into top-level tokens; a parenthesised group is one
// token, comments are skipped.
std::vector<TTok> Tokenize(const QString& s)
{
    std::vector<TTok> toks;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c.unicode() <= 32) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
            while (i < n && s.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
            const qsizetype e = s.indexOf(QStringLiteral("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else if (c == QLatin1Char('\'')) {
            const qsizetype e = SkipQuoted(s, i, c);
            toks.push_back({TTokKind::Literal, i, e, {}});
            i = e;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const qsizetype e = SkipQuoted(s, i, c == QLatin1Char('[') ? QLatin1Char(']') : c);
            toks.push_back({TTokKind::Word, i, e, s.mid(i, e - i).toUpper()});
            i = e;
        } else if (c == QLatin1Char('(')) {
            qsizetype depth = 0, j = i;
            while (j < n) {
                const QChar d = s.at(j);
                if (d == QLatin1Char('\'')) {
                    j = SkipQuoted(s, j, d);
                    continue;
                }
                if (d == QLatin1Char('('))
                    ++depth;
                else if (d == QLatin1Char(')') && --depth == 0) {
                    ++j;
                    break;
                }
                ++j;
            }
            toks.push_back({TTokKind::Paren, i, j, {}});
            i = j;
        } else if (c == QLatin1Char('.')) {
            toks.push_back({TTokKind::Dot, i, i + 1, {}});
            ++i;
        } else if (c == QLatin1Char(',')) {
            toks.push_back({TTokKind::Comma, i, i + 1, {}});
            ++i;
        } else if (IsWordChar(c)) {
            qsizetype j = i;
            while (j < n && IsWordChar(s.at(j)))
                ++j;
            toks.push_back({TTokKind::Word, i, j, s.mid(i, j - i).toUpper()});
            i = j;
        } else {
            toks.push_back({TTokKind::Other, i, i + 1, {}});
            ++i;
        }
    }
    return toks;
}

// Words that end a table reference (never an alias).
const QSet<QString>& ReservedWords()
{
    static const QSet<QString> words{
        QStringLiteral("JOIN"),   QStringLiteral("INNER"),     QStringLiteral("LEFT"),   QStringLiteral("RIGHT"),
        QStringLiteral("FULL"),   QStringLiteral("CROSS"),     QStringLiteral("OUTER"),  QStringLiteral("ON"),
        QStringLiteral("WITH"),   QStringLiteral("WHERE"),     QStringLiteral("GROUP"),  QStringLiteral("HAVING"),
        QStringLiteral("ORDER"),  QStringLiteral("UNION"),     QStringLiteral("EXCEPT"), QStringLiteral("INTERSECT"),
        QStringLiteral("OPTION"), QStringLiteral("FOR"),       QStringLiteral("APPLY"),  QStringLiteral("PIVOT"),
        QStringLiteral("UNPIVOT"), QStringLiteral("TABLESAMPLE"), QStringLiteral("AS"),  QStringLiteral("SELECT"),
        QStringLiteral("FROM"),   QStringLiteral("INTO"),      QStringLiteral("AND"),    QStringLiteral("OR"),
        QStringLiteral("NOT"),    QStringLiteral("BY"),
    };
    return words;
}

// Words after which the rest of the text is no longer the table clause.
const QSet<QString>& StopWords()
{
    static const QSet<QString> words{
        QStringLiteral("WHERE"),  QStringLiteral("GROUP"),  QStringLiteral("HAVING"),  QStringLiteral("ORDER"),
        QStringLiteral("UNION"),  QStringLiteral("EXCEPT"), QStringLiteral("INTERSECT"), QStringLiteral("OPTION"),
        QStringLiteral("FOR"),    QStringLiteral("SELECT"), QStringLiteral("FROM"),    QStringLiteral("INTO"),
        QStringLiteral("PIVOT"),  QStringLiteral("UNPIVOT"),
    };
    return words;
}

// Positions (in the clause) right after each plain table reference that should
// get the no-lock hint: after the table name and its alias.
std::vector<qsizetype> NoLockPositions(const QString& clause)
{
    const std::vector<TTok> t = Tokenize(clause);
    std::vector<qsizetype> positions;
    const size_t n = t.size();
    auto isWord = [&](size_t k, const char* w) {
        return k < n && t[k].Kind == TTokKind::Word && t[k].Upper == QLatin1String(w);
    };
    size_t k = 0;
    bool expectTable = true;
    while (k < n) {
        if (!expectTable) {
            const TTok& tok = t[k];
            if (tok.Kind == TTokKind::Comma || isWord(k, "JOIN") || isWord(k, "APPLY"))
                expectTable = true;
            else if (tok.Kind == TTokKind::Word && StopWords().contains(tok.Upper))
                break;
            ++k;
            continue;
        }
        expectTable = false;
        if (t[k].Kind != TTokKind::Word || ReservedWords().contains(t[k].Upper))
            continue;  // derived table, function or something unknown: no hint
        // Table name, possibly qualified: name(.name | ..name)*
        qsizetype end = t[k].End;
        ++k;
        while (k < n && t[k].Kind == TTokKind::Dot) {
            while (k < n && t[k].Kind == TTokKind::Dot)
                ++k;
            if (k < n && t[k].Kind == TTokKind::Word) {
                end = t[k].End;
                ++k;
            }
        }
        if (k < n && t[k].Kind == TTokKind::Paren)
            continue;  // table-valued function
        if (isWord(k, "AS"))
            ++k;
        if (k < n && t[k].Kind == TTokKind::Word && !ReservedWords().contains(t[k].Upper)) {
            end = t[k].End;
            ++k;
        }
        if (isWord(k, "WITH") || (k < n && t[k].Kind == TTokKind::Paren))
            continue;  // carries table hints of its own
        positions.push_back(end);
    }
    return positions;
}

} // namespace

QString QueryKeyword(TQueryType QueryType, int Place)
{
    static const std::array<std::array<const char*, 6>, 4> kKeywords{{
        {"SELECT ", " FROM ", " WHERE ", " GROUP ", " HAVING ", " ORDER "},
        {"INSERT ", " INTO ", " VALUES ", "", "", ""},
        {"UPDATE ", " SET ", " WHERE ", "", "", ""},
        {"DELETE ", " FROM ", " WHERE ", "", "", ""},
    }};
    if (Place < 1 || Place > 6)
        return QString();
    return QLatin1String(kKeywords[static_cast<size_t>(QueryType)][static_cast<size_t>(Place - 1)]);
}

TQueryResult QueryParse(const QString& Query, TQueryType QueryType, int Index)
{
    TQueryResult result;
    const TClauseRange r = FindClause(Query, QueryType, Index);
    if (r.Start < 0)
        return result;
    result.Index = static_cast<int>(r.Start + 1);
    if (r.End >= r.Start)
        result.Query = TrimBlanks(Query.mid(r.Start, r.End - r.Start));
    const qsizetype hint = result.Query.indexOf(QStringLiteral(" WITH (NOLOCK)"));
    if (hint >= 0)
        result.Query.truncate(hint);
    return result;
}

QString NoLockHint()
{
    return IsMsSQL() ? QStringLiteral(" WITH (NOLOCK) ") : QStringLiteral(" ");
}

QString SQLWithNoLock(const QString& SQL)
{
    if (!IsMsSQL())
        return SQL;
    const QString upper = TrimBlanks(SQL).toUpper();
    if (upper.isEmpty() || !upper.contains(QLatin1String("SELECT")) || !upper.contains(QLatin1String("FROM")))
        return SQL;
    const TClauseRange r = FindClause(SQL, TQueryType::qtSelect, 2);
    if (r.Start < 0 || r.End <= r.Start)
        return SQL;
    const QString clause = TrimBlanks(SQL.mid(r.Start, r.End - r.Start));
    if (clause.isEmpty())
        return SQL;
    // A clause that already reads without locks stays as written.
    thread_local const QRegularExpression noLock(QStringLiteral("\\bNOLOCK\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (noLock.match(clause).hasMatch())
        return SQL;
    const std::vector<qsizetype> positions = NoLockPositions(clause);
    QString result = SQL;
    const QString hint = NoLockHint();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        result.insert(r.Start + *it, hint);
    return result;
}

// ---- Parameters ---------------------------------------------------------------

QString SetParamsValues(const QString& SQL, const TQueryParams& Params)
{
    if (!SQL.contains(QLatin1Char('#')) && !SQL.contains(QLatin1Char('$')))
        return SQL;
    QString out;
    out.reserve(SQL.size());
    bool inLiteral = false;
    const qsizetype n = SQL.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = SQL.at(i);
        if (c == QLatin1Char('\'')) {
            inLiteral = !inLiteral;
        } else if (!inLiteral && (c == QLatin1Char('$') || c == QLatin1Char('#')) && i + 1 < n) {
            const char16_t d = SQL.at(i + 1).unicode();
            if (d >= u'0' && d <= u'9') {
                const QString& value = Params[d - u'0'];
                out += c == QLatin1Char('$') ? SQLQuotedStr(value) : value;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void AssignRecParams(TQueryParams& Params, const QStringList& Values)
{
    const qsizetype count = std::min<qsizetype>(Values.size(), kRecParamMaxCount);
    for (qsizetype i = 0; i < count; ++i)
        Params[static_cast<size_t>(i)] = Values.at(i);
}

QString GetParamsLogText(const TQueryParams& Params)
{
    QStringList lines;
    for (int i = 0; i < kRecParamMaxCount; ++i)
        if (!Params[static_cast<size_t>(i)].isEmpty())
            lines << SQLQuotedStr(Params[static_cast<size_t>(i)]);
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The words of a statement, upper case, outside quoted literals, quoted names
// and comments: a keyword that only occurs inside a literal, a comment or as a
// part of a longer name does not count.
QSet<QString> StatementWords(const QString& SQL)
{
    QSet<QString> words;
    const qsizetype n = SQL.size();
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = SQL[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            ++i;
            while (i < n) {
                if (SQL[i] == close) {
                    if (close != u']' && i + 1 < n && SQL[i + 1] == close) {   // doubled quote
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
        } else if (c == u'-' && i + 1 < n && SQL[i + 1] == u'-') {
            while (i < n && SQL[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && SQL[i + 1] == u'*') {
            const qsizetype end = SQL.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (isWordChar(c)) {
            const qsizetype start = i;
            while (i < n && isWordChar(SQL[i]))
                ++i;
            words.insert(SQL.mid(start, i - start).toUpper());
        } else {
            ++i;
        }
    }
    return words;
}

} // namespace

bool IsExecuteStatement(const QString& SQL, bool ExecuteRequested)
{
    if (ExecuteRequested)
        return true;
    const QSet<QString> w = StatementWords(SQL);
    if (!w.contains(QStringLiteral("SELECT")))
        return true;
    auto both = [&](const char* a, const char* b) {
        return w.contains(QLatin1String(a)) && w.contains(QLatin1String(b));
    };
    return both("CREATE", "TRIGGER") || both("CREATE", "VIEW") || both("INSERT", "INTO")
           || both("CREATE", "PROCEDURE");
}

// ---- Table mode ------------------------------------------------------------------

QString GetFilterText(const QString& SubstitutedSQL, const QString& TableName, const QString& SuppTableName,
                      int SuppFieldCount)
{
    if (!SuppTableName.isEmpty() && SuppFieldCount > 0
        && (TableName.compare(QLatin1String("CASABIT"), Qt::CaseInsensitive) == 0
            || TableName.compare(QLatin1String("MUPLAN"), Qt::CaseInsensitive) == 0))
        return QString();
    const TQueryResult where = QueryParse(SubstitutedSQL, TQueryType::qtSelect, 3);
    if (where.Index < 0)
        return QString();
    QString filter = where.Query;
    for (const char* marker :
         {kXQueryOptionExternalDeleteSupport, kXQueryOptionNoDovizConvert, kXQueryOptionSelectedFields})
        filter.remove(QLatin1String(marker), Qt::CaseInsensitive);
    return filter;
}

// ---- Currency table ------------------------------------------------------------

QString ConvertDovizTable(const QString& Text, bool IsTableName, bool NoDovizConvert)
{
    const auto v = CurrentSqlSessionValues();
    if (NoDovizConvert || !v->YTLSirket())
        return Text;
    if (IsTableName)
        return TrimBlanks(Text).toUpper() == QLatin1String("DOVIZ") ? QStringLiteral("YTLDOVIZ") : Text;

    const QString replacement = DialectOf(v->DataBaseType()).CurrencyTableAlias();
    if (replacement.isEmpty())
        return Text;
    const TQueryResult from = QueryParse(Text, TQueryType::qtSelect, 2);
    if (from.Index < 0 || from.Query.isEmpty() || !from.Query.contains(QLatin1String("DOVIZ"), Qt::CaseInsensitive))
        return Text;

    // The table DOVIZ is the word DOVIZ (words split at blanks, commas and full
    // stops) where a table stands: first in the clause, after a comma, a dot of
    // a qualified name, or JOIN / APPLY. Elsewhere it is an alias or a column.
    const QString clause = from.Query;
    const QString upper = clause.toUpper();
    auto separator = [](QChar c) {
        return c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('.');
    };
    thread_local const QRegularExpression wordBefore(QStringLiteral("(\\w+)\\s*$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    thread_local const QRegularExpression wordAfter(QStringLiteral("^\\s*([\\w\\[\"]+)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    qsizetype at = -1;
    for (qsizetype p = upper.indexOf(QLatin1String("DOVIZ")); p >= 0;
         p = upper.indexOf(QLatin1String("DOVIZ"), p + 1)) {
        const qsizetype e = p + 5;
        if ((p > 0 && !separator(clause.at(p - 1))) || (e < clause.size() && !separator(clause.at(e))))
            continue;
        const QString before = TrimBlanks(clause.left(p));
        if (before.isEmpty() || before.endsWith(QLatin1Char(',')) || before.endsWith(QLatin1Char('.'))) {
            at = p;
            break;
        }
        const auto m = wordBefore.match(before);
        if (m.hasMatch() && (m.captured(1).toUpper() == QLatin1String("JOIN")
                             || m.captured(1).toUpper() == QLatin1String("APPLY"))) {
            at = p;
            break;
        }
    }
    if (at < 0)
        return Text;
    // With an alias of its own the table only changes its name.
    const auto next = wordAfter.match(clause.mid(at + 5));
    const bool hasAlias = next.hasMatch()
                          && (next.captured(1).toUpper() == QLatin1String("AS")
                              || !ReservedWords().contains(next.captured(1).toUpper()));
    QString changed = clause;
    changed.replace(at, 5, hasAlias ? QStringLiteral("YTLDOVIZ") : replacement);
    QString result = Text;
    result.replace(from.Index - 1, clause.size(), changed);
    return result;
}

} // namespace kvx
