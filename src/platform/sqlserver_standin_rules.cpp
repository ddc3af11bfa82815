#include "platform/sqlserver_standin_rules.h"

#include "platform/dbclient.h"

#include <QSet>

#include <algorithm>

namespace kvx::standin {

namespace {

// Token ranges of [first, end) split at top-level commas.
QList<QPair<int, int>> SplitCommas(const QList<TToken>& toks, int first, int end)
{
    QList<QPair<int, int>> parts;
    int depth = 0;
    int start = first;
    for (int i = first; i < end; ++i) {
        if (IsOp(toks[i], "("))
            ++depth;
        else if (IsOp(toks[i], ")"))
            --depth;
        else if (depth == 0 && IsOp(toks[i], ",")) {
            parts << qMakePair(start, i);
            start = i + 1;
        }
    }
    if (start < end)
        parts << qMakePair(start, end);
    return parts;
}

const QSet<QString>& HintWords()
{
    static const QSet<QString> w = {"NOLOCK", "UPDLOCK", "ROWLOCK", "HOLDLOCK", "READPAST", "TABLOCK", "TABLOCKX",
                                    "XLOCK", "PAGLOCK", "READUNCOMMITTED", "READCOMMITTED", "READCOMMITTEDLOCK",
                                    "REPEATABLEREAD", "SERIALIZABLE", "NOWAIT", "NOEXPAND", "FASTFIRSTROW"};
    return w;
}

// Words that end a table reference (so they are not its alias).
const QSet<QString>& ClauseWords()
{
    static const QSet<QString> w = {"WHERE", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER", "ON",
                                    "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "SET", "WITH",
                                    "OPTION", "LIMIT", "FOR", "VALUES", "SELECT", "FROM", "USING", "NATURAL",
                                    "APPLY", "PIVOT", "AND", "OR"};
    return w;
}

// A dotted name starting at i: its text and the index after it.
QString DottedName(const QString& s, const QList<TToken>& toks, int i, int* next)
{
    int j = i;
    if (j >= toks.size() || !IsName(toks[j])) {
        *next = i;
        return {};
    }
    ++j;
    while (j + 1 < toks.size() && IsOp(toks[j], ".") && IsName(toks[j + 1]))
        j += 2;
    *next = j;
    return Span(s, toks, i, j);
}

QString LastNamePart(const QString& dotted)
{
    const int dot = dotted.lastIndexOf(u'.');
    QString last = dot < 0 ? dotted : dotted.mid(dot + 1);
    if ((last.startsWith(u'[') && last.endsWith(u']')) || (last.startsWith(u'"') && last.endsWith(u'"')))
        last = last.mid(1, last.size() - 2);
    return last;
}

bool SameName(const QString& a, const QString& b)
{
    auto norm = [](QString x) {
        x.remove(u'[');
        x.remove(u']');
        x.remove(u'"');
        return x.toUpper();
    };
    return norm(a) == norm(b);
}

// The same table: equal names, or equal last parts where one name is not qualified.
bool SameTable(const QString& a, const QString& b)
{
    if (SameName(a, b))
        return true;
    return (!a.contains(u'.') || !b.contains(u'.')) && SameName(LastNamePart(a), LastNamePart(b));
}

bool IsLiteralExpression(const QList<TToken>& toks, int first, int end)
{
    if (end - first == 1) {
        const TToken& t = toks[first];
        return t.Kind == TTokKind::String || t.Kind == TTokKind::NString || t.Kind == TTokKind::Number ||
               t.Kind == TTokKind::Param || t.Is("NULL");
    }
    return end - first == 2 && (IsOp(toks[first], "-") || IsOp(toks[first], "+")) &&
           toks[first + 1].Kind == TTokKind::Number;
}

} // namespace

// ---------------------------------------------------------------------------
// Rules on every statement's text

namespace {

QString RewriteQualifiedNamesOf(const QString& sql, const QList<TToken>& toks, const TRewriteContext& ctx)
{
    QList<TEdit> edits;
    auto schemaFor = [&](const TToken& db) -> QString {
        const QString name = IdentName(db).toUpper();
        if (name == u"KOVARA")
            return ctx.CommonSchema;
        if (!ctx.CompanyDatabase.isEmpty() && name == ctx.CompanyDatabase.toUpper())
            return QStringLiteral("main");
        if (name == u"TEMPDB")
            return QStringLiteral("temp");
        return db.Text;
    };
    for (int i = 0; i + 3 < toks.size(); ++i) {
        // db..table
        if (IsName(toks[i]) && IsOp(toks[i + 1], ".") && IsOp(toks[i + 2], ".") && IsName(toks[i + 3]) &&
            toks[i + 1].End() == toks[i + 2].Pos && (i == 0 || !IsOp(toks[i - 1], "."))) {
            edits << TEdit{toks[i].Pos, toks[i + 3].Pos - toks[i].Pos, schemaFor(toks[i]) + u'.'};
            i += 3;
            continue;
        }
    }
    for (int i = 0; i + 4 < toks.size(); ++i) {
        // db.schema.table
        if (IsName(toks[i]) && IsOp(toks[i + 1], ".") && IsName(toks[i + 2]) && IsOp(toks[i + 3], ".") &&
            IsName(toks[i + 4]) && (i == 0 || !IsOp(toks[i - 1], ".")) &&
            !(i + 5 < toks.size() && IsOp(toks[i + 5], "."))) {
            const QString schema = IdentName(toks[i + 2]).toUpper();
            if (schema == u"DBO") {
                edits << TEdit{toks[i].Pos, toks[i + 4].Pos - toks[i].Pos, schemaFor(toks[i]) + u'.'};
                i += 4;
            }
        }
    }
    for (int i = 0; i + 2 < toks.size(); ++i) {
        // dbo.table
        if (IsName(toks[i]) && IdentName(toks[i]).toUpper() == u"DBO" && IsOp(toks[i + 1], ".") &&
            IsName(toks[i + 2]) && (i == 0 || !IsOp(toks[i - 1], ".")))
            edits << TEdit{toks[i].Pos, toks[i + 2].Pos - toks[i].Pos, QString()};
    }
    return ApplyEdits(sql, edits);
}

} // namespace

QString RewriteQualifiedNames(const QString& sql, const TRewriteContext& ctx)
{
    return RewriteQualifiedNamesOf(sql, Tokenize(sql), ctx);
}

QString RemoveTableHints(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    QList<TEdit> edits;
    for (int i = 0; i < toks.size(); ++i) {
        if (!IsOp(toks[i], "("))
            continue;
        const int close = MatchingParen(toks, i);
        if (close <= i + 1)
            continue;
        bool allHints = true;
        for (int k = i + 1; k < close && allHints; ++k)
            allHints = IsOp(toks[k], ",") || (toks[k].Kind == TTokKind::Ident && HintWords().contains(toks[k].Upper));
        if (!allHints)
            continue;
        const bool withBefore = i > 0 && toks[i - 1].Is("WITH");
        if (!withBefore && !(i > 0 && IsName(toks[i - 1])))
            continue;
        const int from = withBefore ? toks[i - 1].Pos : toks[i].Pos;
        edits << TEdit{from, toks[close].End() - from, QStringLiteral(" ")};
        i = close;
    }
    return ApplyEdits(sql, edits);
}

QString RewriteIsNull(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    QList<TEdit> edits;
    for (int i = 0; i + 1 < toks.size(); ++i)
        if (toks[i].Is("ISNULL") && IsOp(toks[i + 1], "("))
            edits << TEdit{toks[i].Pos, toks[i].Len, QStringLiteral("IFNULL")};
    return ApplyEdits(sql, edits);
}

QString RewriteSessionVariables(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    QList<TEdit> edits;
    for (int i = 0; i < toks.size(); ++i) {
        const TToken& t = toks[i];
        if (t.Kind == TTokKind::Variable) {
            if (t.Upper == u"@@IDENTITY")
                edits << TEdit{t.Pos, t.Len, QStringLiteral("KVX_IDENTITY()")};
            else if (t.Upper == u"@@SPID")
                edits << TEdit{t.Pos, t.Len, QStringLiteral("KVX_SPID()")};
            else if (t.Upper == u"@@TRANCOUNT")
                edits << TEdit{t.Pos, t.Len, QStringLiteral("KVX_TRANCOUNT()")};
            else if (t.Upper == u"@@ROWCOUNT")
                edits << TEdit{t.Pos, t.Len, QStringLiteral("changes()")};
        } else if (t.Is("SCOPE_IDENTITY") && i + 2 < toks.size() && IsOp(toks[i + 1], "(") &&
                   IsOp(toks[i + 2], ")")) {
            edits << TEdit{t.Pos, toks[i + 2].End() - t.Pos, QStringLiteral("KVX_SCOPE_IDENTITY()")};
        }
    }
    return ApplyEdits(sql, edits);
}

QString RewriteNationalStrings(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    QList<TEdit> edits;
    for (const TToken& t : toks)
        if (t.Kind == TTokKind::NString)
            edits << TEdit{t.Pos, 1, QString()};
    return ApplyEdits(sql, edits);
}

QString QuoteHashNames(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    QList<TEdit> edits;
    for (const TToken& t : toks)
        if (t.Kind == TTokKind::Ident && t.Text.contains(u'#'))
            edits << TEdit{t.Pos, t.Len, u'"' + t.Text + u'"'};
    return ApplyEdits(sql, edits);
}

QString ApplyTextRules(const QString& sql, const TRewriteContext& ctx)
{
    // One look at the tokens tells which rules can change anything: a rule
    // whose words are absent would only read the text again, which costs much
    // on long multi-row statements. No rule's output brings in another rule's
    // words, so the look at the original text holds for all of them.
    const QList<TToken> toks = Tokenize(sql);
    bool dots = false, hints = false, isNull = false, variables = false, nationals = false, top = false, hashes = false;
    for (int i = 0; i < toks.size(); ++i) {
        const TToken& t = toks[i];
        switch (t.Kind) {
        case TTokKind::Op:
            dots = dots || t.Text == u".";
            hints = hints || (t.Text == u"(" && i + 1 < toks.size() && IsOp(toks[i + 1], ","));
            break;
        case TTokKind::Ident:
            hints = hints || HintWords().contains(t.Upper);
            isNull = isNull || t.Upper == u"ISNULL";
            variables = variables || t.Upper == u"SCOPE_IDENTITY";
            top = top || t.Upper == u"TOP";
            hashes = hashes || t.Text.contains(u'#');
            break;
        case TTokKind::Variable: variables = true; break;
        case TTokKind::NString: nationals = true; break;
        default: break;
        }
    }
    QString s = dots ? RewriteQualifiedNamesOf(sql, toks, ctx) : sql;
    if (hints)
        s = RemoveTableHints(s);
    if (isNull)
        s = RewriteIsNull(s);
    if (variables)
        s = RewriteSessionVariables(s);
    if (nationals)
        s = RewriteNationalStrings(s);
    if (top)
        s = RewriteTopToLimit(s);
    if (hashes)
        s = QuoteHashNames(s);
    return s;
}

// ---------------------------------------------------------------------------
// Rules by statement form

std::optional<TSetOption> ParseSetOption(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 2 || !toks[0].Is("SET") || toks[1].Kind != TTokKind::Ident)
        return std::nullopt;
    static const QSet<QString> known = {
        "ROWCOUNT", "LOCK_TIMEOUT", "NOCOUNT", "DATEFORMAT", "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS",
        "ANSI_NULL_DFLT_ON", "ANSI_DEFAULTS", "ARITHABORT", "ARITHIGNORE", "CONCAT_NULL_YIELDS_NULL",
        "QUOTED_IDENTIFIER", "NUMERIC_ROUNDABORT", "XACT_ABORT", "TRANSACTION", "DEADLOCK_PRIORITY", "LANGUAGE",
        "DATEFIRST", "IMPLICIT_TRANSACTIONS", "TEXTSIZE", "CONTEXT_INFO", "FMTONLY", "NOEXEC", "CURSOR_CLOSE_ON_COMMIT",
        "STATISTICS", "SHOWPLAN_ALL", "QUERY_GOVERNOR_COST_LIMIT", "IDENTITY_INSERT"};
    if (!known.contains(toks[1].Upper))
        return std::nullopt;
    TSetOption o;
    o.Option = toks[1].Upper;
    QStringList rest;
    for (int i = 2; i < toks.size(); ++i) {
        if (IsOp(toks[i], ";"))
            break;
        if (toks[i].Kind == TTokKind::String || toks[i].Kind == TTokKind::NString)
            rest << StringTokenValue(toks[i]).toUpper();
        else
            rest << toks[i].Text.toUpper();
    }
    o.Value = rest.join(u' ');
    o.Value.replace(QStringLiteral("- "), QStringLiteral("-"));
    return o;
}

std::optional<TTransactionStatement> ParseTransactionStatement(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.isEmpty())
        return std::nullopt;
    TTransactionStatement st;
    int i = 1;
    if (toks[0].Is("BEGIN")) {
        if (toks.size() < 2)
            return std::nullopt;
        if (toks[1].Is("DISTRIBUTED"))
            ++i;
        if (i >= toks.size() || !(toks[i].Is("TRAN") || toks[i].Is("TRANSACTION") || toks[i].Is("WORK")))
            return std::nullopt;
        ++i;
        st.Verb = TTransactionVerb::Begin;
    } else if (toks[0].Is("COMMIT") || toks[0].Is("ROLLBACK") || toks[0].Is("SAVE")) {
        st.Verb = toks[0].Is("COMMIT") ? TTransactionVerb::Commit
                  : toks[0].Is("ROLLBACK") ? TTransactionVerb::Rollback
                                           : TTransactionVerb::Save;
        if (i < toks.size() && (toks[i].Is("TRAN") || toks[i].Is("TRANSACTION") || toks[i].Is("WORK")))
            ++i;
    } else {
        return std::nullopt;
    }
    if (i < toks.size() && !IsOp(toks[i], ";"))
        st.Name = IdentName(toks[i]);
    return st;
}

std::optional<TExecCall> ParseExec(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.isEmpty() || !(toks[0].Is("EXEC") || toks[0].Is("EXECUTE")))
        return std::nullopt;
    int i = 1;
    if (i + 1 < toks.size() && toks[i].Kind == TTokKind::Variable && IsOp(toks[i + 1], "="))
        i += 2;   // EXEC @ret = proc
    int next;
    const QString name = DottedName(sql, toks, i, &next);
    if (name.isEmpty())
        return std::nullopt;
    TExecCall call;
    call.Procedure = LastNamePart(name);
    int end = static_cast<int>(toks.size());
    while (end > next && IsOp(toks[end - 1], ";"))
        --end;
    for (const auto& [first, stop] : SplitCommas(toks, next, end)) {
        int k = first;
        TProcArg arg;
        if (k + 1 < stop && toks[k].Kind == TTokKind::Variable && IsOp(toks[k + 1], "=")) {
            arg.Name = toks[k].Text;
            k += 2;
        }
        int last = stop;
        if (last - 1 > k && (toks[last - 1].Is("OUTPUT") || toks[last - 1].Is("OUT")))
            --last;
        if (k >= last)
            return std::nullopt;
        bool negative = false;
        if (IsOp(toks[k], "-") && k + 1 < last) {
            negative = true;
            ++k;
        }
        if (last - k != 1)
            return std::nullopt;
        const TToken& v = toks[k];
        if (v.Kind == TTokKind::String || v.Kind == TTokKind::NString) {
            arg.Value = StringTokenValue(v);
        } else if (v.Kind == TTokKind::Number) {
            bool ok = false;
            const qlonglong n = v.Text.toLongLong(&ok);
            if (ok)
                arg.Value = negative ? -n : n;
            else
                arg.Value = (negative ? -1.0 : 1.0) * v.Text.toDouble();
        } else if (v.Is("NULL") || v.Is("DEFAULT")) {
            arg.Value = QVariant();
        } else if (v.Kind == TTokKind::Ident) {
            arg.Value = v.Text;   // a bare word is a text argument to SQL Server
        } else {
            return std::nullopt;
        }
        call.Args << arg;
    }
    return call;
}

QString RewriteIfCondition(const QString& condition)
{
    return QStringLiteral("SELECT CASE WHEN (") + condition + QStringLiteral(") THEN 1 ELSE 0 END");
}

std::optional<TSelectInto> ParseSelectInto(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.isEmpty() || !toks[0].Is("SELECT"))
        return std::nullopt;
    const int into = FindTopLevel(toks, 1, {"INTO"});
    const int from = FindTopLevel(toks, 1, {"FROM"});
    if (into < 0 || (from >= 0 && from < into))
        return std::nullopt;
    int next;
    const QString target = DottedName(sql, toks, into + 1, &next);
    if (target.isEmpty())
        return std::nullopt;
    TSelectInto r;
    r.Target = target;
    QString rest = next < toks.size() ? sql.mid(toks[next].Pos) : QString();
    r.SelectSql = sql.left(toks[into].Pos).trimmed() + u' ' + rest;
    return r;
}

std::optional<QString> RewriteCteModification(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 6 || !toks[0].Is("WITH") || !IsName(toks[1]) || !toks[2].Is("AS") || !IsOp(toks[3], "("))
        return std::nullopt;
    const QString cteName = IdentName(toks[1]);
    const int close = MatchingParen(toks, 3);
    if (close < 0 || close + 1 >= toks.size())
        return std::nullopt;
    const int main = close + 1;
    const bool isDelete = toks[main].Is("DELETE");
    const bool isUpdate = toks[main].Is("UPDATE");
    if (!isDelete && !isUpdate)
        return std::nullopt;
    // The body must read one base table.
    if (!toks[4].Is("SELECT"))
        return std::nullopt;
    const int from = FindTopLevel(toks, 5, {"FROM"}, close);
    if (from < 0)
        return std::nullopt;
    int afterName;
    const QString base = DottedName(sql, toks, from + 1, &afterName);
    if (base.isEmpty())
        return std::nullopt;
    QString baseRef = base;
    int k = afterName;
    if (k < close && toks[k].Is("AS"))
        ++k;
    if (k < close && IsName(toks[k]) && !ClauseWords().contains(toks[k].Upper)) {
        baseRef = toks[k].Text;
        ++k;
    }
    if (k < close && !toks[k].Is("WHERE"))
        return std::nullopt;   // joins or several tables: not a single-table body
    const QString selectList = Span(sql, toks, 5, from);
    const QString bodyRest = Span(sql, toks, from + 1, close);
    const QString inner = QStringLiteral("SELECT %1.rowid AS KVX_RID, %2 FROM %3").arg(baseRef, selectList, bodyRest);

    int m = main + 1;
    if (isDelete) {
        if (m < toks.size() && toks[m].Is("FROM"))
            ++m;
        if (m >= toks.size() || !SameName(IdentName(toks[m]), cteName))
            return std::nullopt;
        ++m;
        const QString where = m < toks.size() && toks[m].Is("WHERE") ? Span(sql, toks, m, toks.size()) : QString();
        return QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT KVX_RID FROM (%2) AS %3 %4)")
            .arg(base, inner, cteName, where)
            .trimmed();
    }
    if (m >= toks.size() || !SameName(IdentName(toks[m]), cteName) || m + 1 >= toks.size() || !toks[m + 1].Is("SET"))
        return std::nullopt;
    const int set = m + 1;
    const int where = FindTopLevel(toks, set + 1, {"WHERE"});
    const QString assignments = Span(sql, toks, set + 1, where < 0 ? toks.size() : where);
    const QString whereText = where < 0 ? QString() : Span(sql, toks, where, toks.size());
    return QStringLiteral("UPDATE %1 SET %2 WHERE rowid IN (SELECT KVX_RID FROM (%3) AS %4 %5)")
        .arg(base, assignments, inner, cteName, whereText)
        .trimmed();
}

std::optional<QString> RewriteUpdateFrom(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 4 || !toks[0].Is("UPDATE"))
        return std::nullopt;
    const int set = FindTopLevel(toks, 1, {"SET"});
    if (set < 0)
        return std::nullopt;
    const int from = FindTopLevel(toks, set + 1, {"FROM"});
    const int whereIdx = FindTopLevel(toks, from < 0 ? set + 1 : from + 1, {"WHERE"});
    const int assignEnd = from >= 0 ? from : (whereIdx >= 0 ? whereIdx : static_cast<int>(toks.size()));
    const QString target = Span(sql, toks, 1, set);

    // SET assignments, column names without their table prefix.
    struct TAssign {
        QString Column;
        int ExprFirst, ExprEnd;
    };
    QList<TAssign> assigns;
    bool qualifiedColumns = false;
    for (const auto& [first, stop] : SplitCommas(toks, set + 1, assignEnd)) {
        int eq = -1;
        for (int k = first; k < stop; ++k)
            if (IsOp(toks[k], "=")) {
                eq = k;
                break;
            }
        if (eq < 0)
            return std::nullopt;
        const QString col = Span(sql, toks, first, eq);
        qualifiedColumns = qualifiedColumns || col.contains(u'.');
        assigns << TAssign{LastNamePart(col), eq + 1, stop};
    }
    if (from < 0) {
        if (!qualifiedColumns)
            return std::nullopt;
        QStringList sets;
        for (const auto& a : assigns)
            sets << a.Column + QStringLiteral(" = ") + Span(sql, toks, a.ExprFirst, a.ExprEnd);
        return QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
               (whereIdx >= 0 ? u' ' + Span(sql, toks, whereIdx, toks.size()) : QString());
    }

    const int fromEnd = whereIdx >= 0 ? whereIdx : static_cast<int>(toks.size());
    const QString fromText = Span(sql, toks, from + 1, fromEnd);
    const QString whereCond = whereIdx >= 0 ? Span(sql, toks, whereIdx + 1, toks.size()) : QString();

    // Table references of the FROM clause: after FROM, JOIN and top-level commas.
    struct TRef {
        QString Table, Alias;
    };
    QList<TRef> refs;
    int depth = 0;
    for (int k = from; k < fromEnd; ++k) {
        if (IsOp(toks[k], "(")) {
            ++depth;
            continue;
        }
        if (IsOp(toks[k], ")")) {
            --depth;
            continue;
        }
        if (depth != 0 || !(k == from || toks[k].Is("JOIN") || IsOp(toks[k], ",")))
            continue;
        int next;
        const QString table = DottedName(sql, toks, k + 1, &next);
        if (table.isEmpty())
            continue;
        TRef r{table, QString()};
        int a = next;
        if (a < fromEnd && toks[a].Is("AS"))
            ++a;
        if (a < fromEnd && IsName(toks[a]) && !ClauseWords().contains(toks[a].Upper))
            r.Alias = toks[a].Text;
        refs << r;
    }
    // The target is the reference whose alias it names; else the reference of
    // that table written without an alias; else the table's one aliased
    // reference (two of them make the name ambiguous, as on the server).
    const TRef* hit = nullptr;
    for (const TRef& r : refs)
        if (!r.Alias.isEmpty() && SameName(r.Alias, target))
            hit = &r;
    if (!hit)
        for (const TRef& r : refs)
            if (r.Alias.isEmpty() && SameTable(r.Table, target) && !hit)
                hit = &r;
    if (!hit) {
        QList<const TRef*> aliased;
        for (const TRef& r : refs)
            if (SameTable(r.Table, target))
                aliased << &r;
        if (aliased.size() > 1)
            RaiseServerError(8154, QStringLiteral("42000"), QStringLiteral("The table '%1' is ambiguous.").arg(target.trimmed()));
        hit = aliased.value(0);
    }
    if (!hit) {
        // The target is not part of the FROM clause: SQLite's UPDATE ... FROM
        // joins it by the WHERE clause exactly as SQL Server does.
        QStringList sets;
        for (const auto& a : assigns)
            sets << a.Column + QStringLiteral(" = ") + Span(sql, toks, a.ExprFirst, a.ExprEnd);
        return QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
               QStringLiteral(" FROM ") + fromText + (whereCond.isEmpty() ? QString() : QStringLiteral(" WHERE ") + whereCond);
    }
    const QString refName = hit->Alias.isEmpty() ? hit->Table : hit->Alias;
    const QString match = refName + QStringLiteral(".rowid = KVX_TARGET.rowid");
    QStringList sets;
    for (const auto& a : assigns) {
        const QString expr = Span(sql, toks, a.ExprFirst, a.ExprEnd);
        if (IsLiteralExpression(toks, a.ExprFirst, a.ExprEnd))
            sets << a.Column + QStringLiteral(" = ") + expr;
        else
            sets << QStringLiteral("%1 = (SELECT %2 FROM %3 WHERE %4%5)")
                        .arg(a.Column, expr, fromText, whereCond.isEmpty() ? QString() : u'(' + whereCond + QStringLiteral(") AND "), match);
    }
    return QStringLiteral("UPDATE %1 AS KVX_TARGET SET %2 WHERE KVX_TARGET.rowid IN (SELECT %3.rowid FROM %4%5)")
        .arg(hit->Table, sets.join(QStringLiteral(", ")), refName, fromText,
             whereCond.isEmpty() ? QString() : QStringLiteral(" WHERE ") + whereCond);
}

std::optional<QStringList> RewriteInsertUnionAll(const QString& sql, int maxTerms)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 4 || !toks[0].Is("INSERT"))
        return std::nullopt;
    const int firstSelect = FindTopLevel(toks, 1, {"SELECT"});
    if (firstSelect < 0)
        return std::nullopt;
    // Terms: [firstSelect+1, UNION) ...
    QList<QPair<int, int>> terms;
    int start = firstSelect + 1;
    int depth = 0;
    bool plainUnion = false;
    for (int k = firstSelect; k < toks.size(); ++k) {
        if (IsOp(toks[k], "("))
            ++depth;
        else if (IsOp(toks[k], ")"))
            --depth;
        else if (depth == 0 && toks[k].Is("UNION")) {
            if (!(k + 2 < toks.size() && toks[k + 1].Is("ALL") && toks[k + 2].Is("SELECT"))) {
                plainUnion = true;
                break;
            }
            terms << qMakePair(start, k);
            start = k + 3;
            k += 2;
        } else if (depth == 0 && (toks[k].Is("EXCEPT") || toks[k].Is("INTERSECT"))) {
            plainUnion = true;
            break;
        }
    }
    if (plainUnion)
        return std::nullopt;
    int end = static_cast<int>(toks.size());
    while (end > start && IsOp(toks[end - 1], ";"))
        --end;
    terms << qMakePair(start, end);
    if (terms.size() < 2)
        return std::nullopt;
    const QString head = Span(sql, toks, 0, firstSelect);
    bool simple = true;
    for (const auto& [f, e] : terms) {
        if (FindTopLevel(toks, f, {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "AS", "DISTINCT", "TOP", "LIMIT", "INTO"}, e) >= 0) {
            simple = false;
            break;
        }
    }
    if (simple) {
        QStringList rows;
        rows.reserve(terms.size());
        for (const auto& [f, e] : terms)
            rows << u'(' + Span(sql, toks, f, e) + u')';
        return QStringList{head + QStringLiteral(" VALUES ") + rows.join(QStringLiteral(",\n"))};
    }
    if (terms.size() <= maxTerms)
        return std::nullopt;
    QStringList out;
    for (int c = 0; c < terms.size(); c += maxTerms) {
        QStringList parts;
        for (int t = c; t < std::min<int>(c + maxTerms, terms.size()); ++t)
            parts << QStringLiteral("SELECT ") + Span(sql, toks, terms[t].first, terms[t].second);
        out << head + u' ' + parts.join(QStringLiteral("\nUNION ALL\n"));
    }
    return out;
}

// ---------------------------------------------------------------------------
// DDL

namespace {

bool IsTextType(const QString& t)
{
    static const QSet<QString> w = {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "TEXT", "NTEXT", "CHARACTER", "XML",
                                    "SYSNAME"};
    return w.contains(t);
}

bool IsLengthCheckedType(const QString& t)
{
    return t == u"CHAR" || t == u"VARCHAR" || t == u"NCHAR" || t == u"NVARCHAR" || t == u"CHARACTER";
}

bool IsDateType(const QString& t)
{
    return t == u"DATETIME" || t == u"SMALLDATETIME" || t == u"DATETIME2" || t == u"DATE";
}

QString CollationFor(const QString& sqlServerCollation)
{
    return sqlServerCollation.toUpper().contains(QStringLiteral("_CS")) ? QStringLiteral("BINARY")
                                                                         : QString::fromLatin1(kTurkishCollation);
}

// Removes storage clauses from [first, end): CLUSTERED, NONCLUSTERED,
// WITH (...), ON [PRIMARY] / ON "name" (after a closing bracket), TEXTIMAGE_ON x.
QString StripStorageClauses(const QString& s, const QList<TToken>& toks, int first, int end)
{
    QList<TEdit> edits;
    for (int k = first; k < end; ++k) {
        const TToken& t = toks[k];
        if (t.Is("CLUSTERED") || t.Is("NONCLUSTERED")) {
            edits << TEdit{t.Pos, t.Len, QString()};
        } else if (t.Is("WITH") && k + 1 < end && IsOp(toks[k + 1], "(")) {
            const int close = MatchingParen(toks, k + 1);
            if (close > 0 && close < end) {
                edits << TEdit{t.Pos, toks[close].End() - t.Pos, QString()};
                k = close;
            }
        } else if ((t.Is("ON") && k > first && IsOp(toks[k - 1], ")") && k + 1 < end &&
                    (toks[k + 1].Kind == TTokKind::QuotedIdent || toks[k + 1].Is("PRIMARY"))) ||
                   (t.Is("TEXTIMAGE_ON") && k + 1 < end)) {
            edits << TEdit{t.Pos, toks[k + 1].End() - t.Pos, QString()};
            ++k;
        }
    }
    const QString span = Span(s, toks, first, end);
    const int base = first < toks.size() ? toks[first].Pos : 0;
    for (TEdit& e : edits)
        e.Pos -= base;
    return ApplyEdits(span, edits);
}

} // namespace

QString RewriteColumnDefinition(const QString& def, bool* identity, qint64* identitySeed)
{
    const QList<TToken> toks = Tokenize(def);
    if (identity)
        *identity = false;
    if (identitySeed)
        *identitySeed = 1;
    if (toks.size() < 2 || !IsName(toks[0]))
        return def;
    const QString column = toks[0].Text;
    int k = 1;
    QString type = toks[k].Upper;
    int typeEnd = k + 1;
    if (type == u"DOUBLE" && typeEnd < toks.size() && toks[typeEnd].Is("PRECISION"))
        ++typeEnd;
    if ((type == u"CHARACTER" || type == u"CHAR") && typeEnd < toks.size() && toks[typeEnd].Is("VARYING")) {
        type = QStringLiteral("VARCHAR");
        ++typeEnd;
    }
    int length = -1;
    QString typeText = Span(def, toks, 1, typeEnd);
    if (typeEnd < toks.size() && IsOp(toks[typeEnd], "(")) {
        const int close = MatchingParen(toks, typeEnd);
        if (close > 0) {
            const QString args = Span(def, toks, typeEnd + 1, close);
            if (args.trimmed().toUpper() == u"MAX") {
                typeText += QStringLiteral("(2147483647)");
            } else {
                typeText += u'(' + args + u')';
                if (close == typeEnd + 2 && toks[typeEnd + 1].Kind == TTokKind::Number)
                    length = toks[typeEnd + 1].Text.toInt();
            }
            typeEnd = close + 1;
        }
    }
    QStringList constraints;
    bool hasCollate = false;
    bool isIdentity = false;
    bool isPrimary = false;
    for (int i = typeEnd; i < toks.size(); ++i) {
        const TToken& t = toks[i];
        if (t.Is("IDENTITY")) {
            isIdentity = true;
            if (i + 1 < toks.size() && IsOp(toks[i + 1], "(")) {
                const int close = MatchingParen(toks, i + 1);
                const QStringList args = Span(def, toks, i + 2, close).remove(u' ').split(u',');
                bool seedOk = false, incrementOk = false;
                const qint64 seed = args.value(0).toLongLong(&seedOk);
                const qint64 increment = args.value(1).toLongLong(&incrementOk);
                if (args.size() != 2 || !seedOk || !incrementOk || increment != 1 || seed < 1)
                    RefuseForm(QStringLiteral("IDENTITY(%1)").arg(args.join(u',')));
                if (identitySeed)
                    *identitySeed = seed;
                i = std::max(i, close);
            }
            continue;
        }
        if (t.Is("CLUSTERED") || t.Is("NONCLUSTERED") || t.Is("ROWGUIDCOL") || t.Is("SPARSE"))
            continue;
        if (t.Is("NOT") && i + 2 < toks.size() && toks[i + 1].Is("FOR") && toks[i + 2].Is("REPLICATION")) {
            i += 2;
            continue;
        }
        if (t.Is("COLLATE") && i + 1 < toks.size()) {
            hasCollate = true;
            constraints << QStringLiteral("COLLATE ") + CollationFor(IdentName(toks[i + 1]));
            ++i;
            continue;
        }
        if (t.Is("PRIMARY"))
            isPrimary = true;
        if (t.Is("DEFAULT") && i + 2 < toks.size() && toks[i + 1].Kind == TTokKind::Ident && IsOp(toks[i + 2], "(")) {
            // DEFAULT GETDATE(): SQLite wants an expression default in brackets.
            const int close = MatchingParen(toks, i + 2);
            if (close > 0) {
                constraints << QStringLiteral("DEFAULT (") + Span(def, toks, i + 1, close + 1) + u')';
                i = close;
                continue;
            }
        }
        if (t.Is("WITH") && i + 1 < toks.size() && IsOp(toks[i + 1], "(")) {
            i = std::max(i, MatchingParen(toks, i + 1));
            continue;
        }
        constraints << t.Text;
    }
    QString out = column + u' ';
    if (isIdentity) {
        if (identity)
            *identity = true;
        out += QStringLiteral("INTEGER");
        QStringList rest;
        for (const QString& c : constraints)
            if (c.toUpper() != u"PRIMARY" && c.toUpper() != u"KEY")
                rest << c;
        out += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
        if (!rest.isEmpty())
            out += u' ' + rest.join(u' ');
        return out;
    }
    Q_UNUSED(isPrimary);
    out += typeText;
    if (!constraints.isEmpty())
        out += u' ' + constraints.join(u' ');
    if (IsTextType(type) && !hasCollate)
        out += QStringLiteral(" COLLATE ") + QString::fromLatin1(kTurkishCollation);
    if (IsDateType(type) && !hasCollate)
        out += QStringLiteral(" COLLATE ") + QString::fromLatin1(kDateTimeCollation);
    if (IsLengthCheckedType(type) && length > 0)
        out += QStringLiteral(" CONSTRAINT %1%2 CHECK (length(%3) <= %4)")
                   .arg(QString::fromLatin1(kLengthConstraintPrefix), IdentName(toks[0]), column)
                   .arg(length);
    return out;
}

std::optional<QString> RewriteCreateTable(const QString& sql, qint64* identitySeed)
{
    if (identitySeed)
        *identitySeed = 1;
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 4 || !toks[0].Is("CREATE") || !toks[1].Is("TABLE"))
        return std::nullopt;
    int next;
    const QString name = DottedName(sql, toks, 2, &next);
    if (name.isEmpty() || next >= toks.size() || !IsOp(toks[next], "("))
        return std::nullopt;
    const int close = MatchingParen(toks, next);
    if (close < 0)
        return std::nullopt;
    QStringList defs;
    bool identity = false;
    QList<int> tablePrimaryKeys;
    for (const auto& [f, e] : SplitCommas(toks, next + 1, close)) {
        const TToken& t = toks[f];
        const bool tableConstraint = t.Is("CONSTRAINT") || t.Is("PRIMARY") || t.Is("UNIQUE") || t.Is("FOREIGN") ||
                                     t.Is("CHECK") || t.Is("INDEX");
        if (tableConstraint) {
            if (FindTopLevel(toks, f, {"PRIMARY"}, e) >= 0)
                tablePrimaryKeys << defs.size();
            defs << StripStorageClauses(sql, toks, f, e);
        } else {
            bool ident = false;
            qint64 seed = 1;
            defs << RewriteColumnDefinition(Span(sql, toks, f, e), &ident, &seed);
            identity = identity || ident;
            if (ident && identitySeed)
                *identitySeed = seed;
        }
    }
    if (identity) {
        // The identity column is the row id; a separate primary key stays a
        // unique key on its columns.
        for (int idx : tablePrimaryKeys) {
            QString& d = defs[idx];
            const int p = d.indexOf(QStringLiteral("PRIMARY"), 0, Qt::CaseInsensitive);
            const int key = d.indexOf(QStringLiteral("KEY"), p, Qt::CaseInsensitive);
            if (p >= 0 && key > p)
                d.replace(p, key + 3 - p, QStringLiteral("UNIQUE"));
        }
    }
    return QStringLiteral("CREATE TABLE ") + name + QStringLiteral(" (\n  ") + defs.join(QStringLiteral(",\n  ")) +
           QStringLiteral("\n)");
}

std::optional<QString> RewriteAlterTableAdd(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 5 || !toks[0].Is("ALTER") || !toks[1].Is("TABLE"))
        return std::nullopt;
    int next;
    const QString name = DottedName(sql, toks, 2, &next);
    if (name.isEmpty() || next >= toks.size() || !toks[next].Is("ADD"))
        return std::nullopt;
    int first = next + 1;
    if (first < toks.size() && toks[first].Is("COLUMN"))
        ++first;
    if (first >= toks.size() || toks[first].Is("CONSTRAINT") || toks[first].Is("PRIMARY") || toks[first].Is("UNIQUE") ||
        toks[first].Is("FOREIGN") || toks[first].Is("CHECK"))
        return std::nullopt;
    const auto parts = SplitCommas(toks, first, toks.size());
    if (parts.size() != 1)
        return std::nullopt;   // SQLite adds one column per statement
    return QStringLiteral("ALTER TABLE ") + name + QStringLiteral(" ADD COLUMN ") +
           RewriteColumnDefinition(Span(sql, toks, parts[0].first, parts[0].second));
}

std::optional<QString> RewriteCreateIndex(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 4 || !toks[0].Is("CREATE"))
        return std::nullopt;
    const int index = FindTopLevel(toks, 1, {"INDEX"});
    if (index < 0 || index > 3)
        return std::nullopt;
    for (int k = 1; k < index; ++k)
        if (!(toks[k].Is("UNIQUE") || toks[k].Is("CLUSTERED") || toks[k].Is("NONCLUSTERED")))
            return std::nullopt;
    // CREATE INDEX IX ON KOVARA.T (...): SQLite names the schema on the index.
    QString out = StripStorageClauses(sql, toks, 0, toks.size());
    const QList<TToken> t2 = Tokenize(out);
    const int idx = FindTopLevel(t2, 1, {"INDEX"});
    const int on = FindTopLevel(t2, idx + 1, {"ON"});
    if (idx >= 0 && on > idx + 1) {
        int next;
        const QString table = DottedName(out, t2, on + 1, &next);
        const int dot = table.lastIndexOf(u'.');
        if (dot > 0) {
            const QString schema = table.left(dot);
            QList<TEdit> edits;
            edits << TEdit{t2[on + 1].Pos, t2[next - 1].End() - t2[on + 1].Pos, table.mid(dot + 1)};
            edits << TEdit{t2[idx + 1].Pos, 0, schema + u'.'};
            out = ApplyEdits(out, edits);
        }
    }
    return out;
}

std::optional<QString> RewriteTruncateTable(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 3 || !toks[0].Is("TRUNCATE") || !toks[1].Is("TABLE"))
        return std::nullopt;
    return QStringLiteral("DELETE FROM ") + Span(sql, toks, 2, toks.size());
}

std::optional<QString> RewriteDbccReindex(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    if (toks.size() < 4 || !toks[0].Is("DBCC") || !toks[1].Is("DBREINDEX") || !IsOp(toks[2], "("))
        return std::nullopt;
    const TToken& t = toks[3];
    const QString table = (t.Kind == TTokKind::String || t.Kind == TTokKind::NString) ? StringTokenValue(t) : t.Text;
    const int close = MatchingParen(toks, 2);
    bool literalsOnly = close > 3;
    for (int k = 4; literalsOnly && k < close; ++k)
        literalsOnly = IsOp(toks[k], ",") || toks[k].Kind == TTokKind::String || toks[k].Kind == TTokKind::NString ||
                       toks[k].Kind == TTokKind::Number;
    if (!literalsOnly || !IsPlainObjectName(table))
        RaiseServerError(2501, QStringLiteral("42S02"),
                         QStringLiteral("Cannot find a table or object with the name \"%1\". Check the system catalog.").arg(table));
    return QStringLiteral("REINDEX ") + table;
}

void RaiseServerError(int native, const QString& state, const QString& text)
{
    throw EDBClientError(TDBErrors{TDBError{text, SqlServerErrorSource, state, native}});
}

void RefuseForm(const QString& form)
{
    RaiseServerError(kUnsupportedFormError, QStringLiteral("42000"), UnsupportedFormText(form));
}

bool IsPlainObjectName(const QString& text)
{
    const QList<TToken> toks = Tokenize(text);
    int names = 0;
    int dotsInRow = 0;
    for (int k = 0; k < toks.size(); ++k) {
        if (IsName(toks[k]) && (k == 0 || IsOp(toks[k - 1], "."))) {
            ++names;
            dotsInRow = 0;
        } else if (IsOp(toks[k], ".") && k > 0 && ++dotsInRow <= 2) {
            continue;
        } else {
            return false;
        }
    }
    return names >= 1 && names <= 3 && dotsInRow == 0 && !text.contains(u';') && !text.contains(QStringLiteral("--")) &&
           !text.contains(QStringLiteral("/*"));
}

} // namespace kvx::standin
