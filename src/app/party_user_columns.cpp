/*
 * Carries the user's column values across the delete and insert of changed parties: one query
 * reads the rows before the merge removes them, and updates write them back afterwards. Between
 * the two calls the values exist only in the returned vector, so the reading must come before the
 * deletes. The restore takes the rows in runs of one identifier, which relies on the order the
 * query gives them.
 */
#include "app/party_user_columns.h"

#include "database/connection_params.h"
#include "platform/dbclient.h"

#include <QDateTime>
#include <QHash>

namespace kvx {

namespace {

// A null or blank value counts as not pinned; " e " counts as pinned.
bool Pinned(const TPartyUserColumns& c)
{
    return c.C_YEDEK1.toString().trimmed().compare(QStringLiteral("E"), Qt::CaseInsensitive) == 0;
}

// Of two rows of one identifier the one whose values go to its new aliases:
// the user's passive pin first, then the later date.
bool Prefer(const TPartyUserColumns& candidate, const TPartyUserColumns& kept)
{
    // On a full tie neither row is preferred over the other, so the one read first stays.
    if (Pinned(candidate) != Pinned(kept))
        return Pinned(candidate);
    const QDateTime a = candidate.D_YEDEK7.toDateTime();
    const QDateTime b = kept.D_YEDEK7.toDateTime();
    // A row without a date never wins here, and any valid date beats a missing one.
    return a.isValid() && (!b.isValid() || a > b);
}

bool SameValue(const QVariant& a, const QVariant& b)
{
    // A null equals only another null, so a cleared column is not mistaken for one holding a
    // value.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

bool SameValues(const TPartyUserColumns& a, const TPartyUserColumns& b)
{
    return SameValue(a.C_YEDEK1, b.C_YEDEK1) && SameValue(a.C_YEDEK2, b.C_YEDEK2) && SameValue(a.D_YEDEK7, b.D_YEDEK7);
}

void AddValues(TDBParameters& params, const TPartyUserColumns& c)
{
    params.AddParameter(QStringLiteral("C_YEDEK1"), ftString, c.C_YEDEK1, 1);
    params.AddParameter(QStringLiteral("C_YEDEK2"), ftString, c.C_YEDEK2, 50);
    params.AddParameter(QStringLiteral("D_YEDEK7"), ftDateTime, c.D_YEDEK7);
    params.AddParameter(QStringLiteral("IDENTIFIER"), ftString, c.Identifier, 15);
}

} // namespace

QString KeptPartyUserColumnsSQL(const QString& W, const QString& P)
{
    // The outer select also returns rows whose three columns are all null, so the restore can put
    // those nulls back. Every listed row is compared with every party row of the identifier: with
    // aliases A and B on both sides, the pair A/B differs and the identifier is read although
    // nothing changed. A null title on either side makes no difference.
    return QStringLiteral("SELECT E.IDENTIFIER, E.ALIAS, E.C_YEDEK1, E.C_YEDEK2, E.D_YEDEK7 FROM ") + P
           + QStringLiteral(" E WHERE E.IDENTIFIER IN (SELECT X.IDENTIFIER FROM ") + P
           + QStringLiteral(" X WHERE (X.C_YEDEK1 IS NOT NULL OR X.C_YEDEK2 IS NOT NULL OR X.D_YEDEK7 IS NOT NULL)")
           + QStringLiteral(" AND X.IDENTIFIER IN (SELECT DISTINCT T.IDENTIFIER FROM ") + W + QStringLiteral(" T INNER JOIN ")
           + P + QStringLiteral(" Y ON Y.IDENTIFIER = T.IDENTIFIER AND (Y.ALIAS <> T.ALIAS OR Y.TITLE <> T.TITLE)))")
           + QStringLiteral(" ORDER BY E.IDENTIFIER");
}

TKeptUserColumns KeepPartyUserColumns(TDBConnection& Connection, const QString& W, const QString& P)
{
    TKeptUserColumns kept;
    try {
        auto rs = Connection.OpenRecordset(KeptPartyUserColumnsSQL(W, P));
        // The fields are read by position, so they must stay in the order of the select.
        for (; rs->Active() && !rs->Eof(); rs->MoveNext())
            kept.push_back({rs->Value(0).toString(), rs->Value(1).toString(), rs->Value(2), rs->Value(3), rs->Value(4)});
    } catch (const EDBClientError& e) {
        RaiseADOErrors(e, Connection.Dialect());
    }
    return kept;
}

void RestorePartyUserColumns(TDBConnection& Connection, const QString& P, const TKeptUserColumns& Kept)
{
    const QString set = QStringLiteral("UPDATE ") + P
                        + QStringLiteral(" SET C_YEDEK1 = :C_YEDEK1, C_YEDEK2 = :C_YEDEK2, D_YEDEK7 = :D_YEDEK7 WHERE "
                                         "IDENTIFIER = :IDENTIFIER");
    const QString setRow = set + QStringLiteral(" AND ALIAS = :ALIAS");
    try {
        for (size_t first = 0; first < Kept.size();) {
            size_t end = first;
            size_t preferred = first;
            // The first pass compares a row with itself, so each run holds at least one row and
            // the outer loop advances.
            while (end < Kept.size() && Kept[end].Identifier == Kept[first].Identifier) {
                if (Prefer(Kept[end], Kept[preferred]))
                    preferred = end;
                ++end;
            }
            // Every row of the identifier (new aliases included) takes the
            // preferred values; the rows that were there before get their own.
            TDBParameters params;
            AddValues(params, Kept[preferred]);
            // Must precede the updates by alias, which it would otherwise overwrite. With A pinned
            // and B empty before, and A, B and C listed now, all three get A's values here, then B
            // gets its nulls back and C keeps the pin.
            Connection.Execute(set, params);
            for (size_t i = first; i < end; ++i) {
                if (SameValues(Kept[i], Kept[preferred]))
                    continue;
                TDBParameters row;
                AddValues(row, Kept[i]);
                row.AddParameter(QStringLiteral("ALIAS"), ftString, Kept[i].Alias, 200);
                // An alias that left the list matches no row here, so its values survive only if
                // they were the preferred ones.
                Connection.Execute(setRow, row);
            }
            first = end;
        }
    } catch (const EDBClientError& e) {
        RaiseADOErrors(e, Connection.Dialect());
    }
}

} // namespace kvx
