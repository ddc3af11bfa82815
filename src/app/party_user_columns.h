#pragma once
// The user's own columns of a party row: C_YEDEK1 (the passive pin),
// C_YEDEK2 and D_YEDEK7. The list never fills them; only the user does.
//
// A merge replaces a party (deletes every row of its identifier and inserts
// the list's rows) when the list gives it another alias or another title.
// These columns must survive that:
//
//     const TKeptUserColumns kept = KeepPartyUserColumns(connection, W, P);   // before the deletes
//     ... delete the changed parties, insert the list's ...
//     RestorePartyUserColumns(connection, P, kept);                          // after the insert
//
// A row whose alias is on the list again gets its own values back exactly; a
// row with an alias new to the identifier gets the values of the identifier's
// preferred row: the one the user pinned passive (C_YEDEK1 'E'), else the one
// with the latest D_YEDEK7. W and P are qualified table names; run both calls
// inside the merge's transaction. Database errors are raised as the
// framework's database errors.
#include <QString>
#include <QVariant>

#include <vector>

namespace kvx {

class TDBConnection;

struct TPartyUserColumns {
    QString Identifier;
    QString Alias;
    QVariant C_YEDEK1;
    QVariant C_YEDEK2;
    QVariant D_YEDEK7;
};

// Every row of each identifier about to be replaced that has a user column
// set, the rows of one identifier next to each other.
using TKeptUserColumns = std::vector<TPartyUserColumns>;

// The rows KeepPartyUserColumns reads: all rows of the identifiers with a
// user column set for which the work table holds another alias or title.
QString KeptPartyUserColumnsSQL(const QString& WorkTable, const QString& PartyTable);

TKeptUserColumns KeepPartyUserColumns(TDBConnection& Connection, const QString& WorkTable, const QString& PartyTable);
void RestorePartyUserColumns(TDBConnection& Connection, const QString& PartyTable, const TKeptUserColumns& Kept);

} // namespace kvx
