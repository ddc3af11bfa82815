// The row limits of the embedded database: TOP and SET ROWCOUNT.
#include "platform/sqlserver_standin_rules.h"

namespace kvx::standin {

namespace {

bool IsCompoundWord(const TToken& t) { return t.Is("UNION") || t.Is("EXCEPT") || t.Is("INTERSECT"); }

// End of the SELECT that starts at i: the bracket around it closes, a compound
// operator or ";" follows at its level, or the text ends.
int SelectEnd(const QList<TToken>& toks, int i)
{
    int depth = 0;
    for (int k = i + 1; k < toks.size(); ++k) {
        if (IsOp(toks[k], "(")) {
            ++depth;
        } else if (IsOp(toks[k], ")")) {
            if (--depth < 0)
                return k;
        } else if (depth == 0 && (IsOp(toks[k], ";") || IsCompoundWord(toks[k]))) {
            return k;
        }
    }
    return static_cast<int>(toks.size());
}

} // namespace

QString RewriteTopToLimit(const QString& sql)
{
    const QList<TToken> toks = Tokenize(sql);
    QList<TEdit> edits;
    for (int s = 0; s < toks.size(); ++s) {
        if (!toks[s].Is("SELECT"))
            continue;
        int i = s + 1;
        if (i < toks.size() && (toks[i].Is("DISTINCT") || toks[i].Is("ALL")))
            ++i;
        if (i + 1 >= toks.size() || !toks[i].Is("TOP"))
            continue;
        int end;
        QString count;
        if (IsOp(toks[i + 1], "(")) {
            const int close = MatchingParen(toks, i + 1);
            if (close < 0)
                continue;
            count = Span(sql, toks, i + 2, close);
            end = close + 1;
        } else {
            count = toks[i + 1].Text;
            end = i + 2;
        }
        if (end < toks.size() && toks[end].Is("PERCENT"))
            RefuseForm(QStringLiteral("TOP ... PERCENT"));
        if (end + 1 < toks.size() && toks[end].Is("WITH") && toks[end + 1].Is("TIES"))
            RefuseForm(QStringLiteral("TOP ... WITH TIES"));
        edits << TEdit{toks[i].Pos, (end < toks.size() ? toks[end].Pos : static_cast<int>(sql.size())) - toks[i].Pos, QString()};
        const int stop = SelectEnd(toks, s);
        const bool followedByCompound = stop < toks.size() && IsCompoundWord(toks[stop]);
        const bool afterCompound = s > 0 && (IsCompoundWord(toks[s - 1]) || toks[s - 1].Is("ALL"));
        const int lastPos = toks[stop - 1].End();
        if (!followedByCompound && !afterCompound) {
            edits << TEdit{lastPos, 0, QStringLiteral(" LIMIT ") + count};
            continue;
        }
        // One SELECT of a compound: its own rows are limited, in a sub-select.
        // The last one's ORDER BY sorts the whole compound and stays outside.
        int own = stop;
        if (!followedByCompound)
            if (const int order = FindTopLevel(toks, s, {"ORDER"}, stop); order >= 0)
                own = order;
        edits << TEdit{toks[s].Pos, 0, QStringLiteral("SELECT * FROM (")};
        edits << TEdit{toks[own - 1].End(), 0, QStringLiteral(" LIMIT ") + count + u')'};
    }
    return ApplyEdits(sql, edits);
}

QString ApplyRowCount(const QString& select, int rowCount)
{
    if (rowCount <= 0)
        return select;
    const QList<TToken> toks = Tokenize(select);
    if (toks.isEmpty() || !(toks[0].Is("SELECT") || toks[0].Is("WITH")))
        return select;
    if (FindTopLevel(toks, 0, {"LIMIT"}) >= 0 || FindTopLevel(toks, 0, {"INTO"}) >= 0)
        return select;
    QString out = select.trimmed();
    while (out.endsWith(u';'))
        out.chop(1);
    return out + QStringLiteral(" LIMIT ") + QString::number(rowCount);
}

namespace {

// Index after the trailing ";" of a statement's tokens are dropped.
int StatementEnd(const QList<TToken>& toks)
{
    int end = static_cast<int>(toks.size());
    while (end > 0 && IsOp(toks[end - 1], ";"))
        --end;
    return end;
}

QString LimitUpdate(const QString& sql, const QList<TToken>& toks, int end, int rowCount)
{
    int next = 1;
    while (next + 1 < end && IsName(toks[next]) && IsOp(toks[next + 1], "."))
        next += 2;
    const QString table = Span(sql, toks, 1, next + 1);
    ++next;
    QString alias;
    if (next + 1 < end && toks[next].Is("AS"))
        alias = toks[next + 1].Text;
    else if (next < end && IsName(toks[next]) && !toks[next].Is("SET"))
        alias = toks[next].Text;
    const int set = FindTopLevel(toks, 1, {"SET"}, end);
    if (set < 0 || FindTopLevel(toks, set + 1, {"ORDER", "LIMIT", "RETURNING"}, end) >= 0)
        RefuseForm(QStringLiteral("SET ROWCOUNT with this UPDATE"));
    const int from = FindTopLevel(toks, set + 1, {"FROM"}, end);
    const int where = FindTopLevel(toks, from >= 0 ? from + 1 : set + 1, {"WHERE"}, end);
    const QString cond = where >= 0 ? Span(sql, toks, where + 1, end) : QString();
    const QString ref = alias.isEmpty() ? table : alias;
    QString sub = QStringLiteral("SELECT %1.rowid FROM %2").arg(ref, alias.isEmpty() ? table : table + QStringLiteral(" AS ") + alias);
    if (from >= 0)
        sub += QStringLiteral(", ") + Span(sql, toks, from + 1, where >= 0 ? where : end);
    if (!cond.isEmpty())
        sub += QStringLiteral(" WHERE ") + cond;
    QString out = Span(sql, toks, 0, where >= 0 ? where : end) +
                  QStringLiteral(" WHERE %1.rowid IN (%2 LIMIT %3)").arg(ref, sub).arg(rowCount);
    if (from >= 0 && !cond.isEmpty())
        out += QStringLiteral(" AND (") + cond + u')';
    return out;
}

QString LimitDelete(const QString& sql, const QList<TToken>& toks, int end, int rowCount)
{
    if (toks.size() < 3 || !toks[1].Is("FROM") || FindTopLevel(toks, 2, {"ORDER", "LIMIT", "RETURNING"}, end) >= 0)
        RefuseForm(QStringLiteral("SET ROWCOUNT with this DELETE"));
    const int where = FindTopLevel(toks, 2, {"WHERE"}, end);
    const QString table = Span(sql, toks, 2, where >= 0 ? where : end);
    return QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1%2 LIMIT %3)")
        .arg(table, where >= 0 ? u' ' + Span(sql, toks, where, end) : QString())
        .arg(rowCount);
}

QString LimitInsert(const QString& sql, const QList<TToken>& toks, int end, int rowCount)
{
    int source = -1;
    for (int k = 1; k < end && source < 0; ++k) {
        if (IsOp(toks[k], "(")) {
            k = MatchingParen(toks, k);
            if (k < 0)
                break;
        } else if (toks[k].Is("SELECT") || toks[k].Is("VALUES") || toks[k].Is("WITH") || toks[k].Is("DEFAULT")) {
            source = k;
        }
    }
    if (source < 0 || FindTopLevel(toks, source, {"ON", "RETURNING"}, end) >= 0)
        RefuseForm(QStringLiteral("SET ROWCOUNT with this INSERT"));
    if (toks[source].Is("DEFAULT"))
        return Span(sql, toks, 0, end);   // one row
    if (toks[source].Is("VALUES") && FindTopLevel(toks, source + 1, {","}, end) < 0)
        return Span(sql, toks, 0, end);   // one row
    return Span(sql, toks, 0, source) + QStringLiteral(" SELECT * FROM (") + Span(sql, toks, source, end) +
           QStringLiteral(") LIMIT ") + QString::number(rowCount);
}

} // namespace

QString ApplyRowCountToModification(const QString& sqliteSql, int rowCount)
{
    if (rowCount <= 0)
        return sqliteSql;
    const QList<TToken> toks = Tokenize(sqliteSql);
    const int end = StatementEnd(toks);
    if (end < 2)
        return sqliteSql;
    if (toks[0].Is("UPDATE"))
        return LimitUpdate(sqliteSql, toks, end, rowCount);
    if (toks[0].Is("DELETE"))
        return LimitDelete(sqliteSql, toks, end, rowCount);
    if (toks[0].Is("INSERT"))
        return LimitInsert(sqliteSql, toks, end, rowCount);
    RefuseForm(QStringLiteral("SET ROWCOUNT with ") + toks[0].Upper);
}

} // namespace kvx::standin
