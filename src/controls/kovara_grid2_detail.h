#pragma once
// The detail level of the SQL grid (TKovaraGrid2): the rows of the detail
// SQL, read at once with the master rows, and the view that shows the rows of
// one master record under that record's row.
//
// The view is a string grid laid over the master view's viewport: the
// expanded master row is made taller by the view's height and the view sits
// in the lower part of it, so that it scrolls with the master rows. The rows
// are found by key: a detail row's key is the text of its detail key fields,
// a master row's the text of its master key fields, each value ended by ESC.
#include "controls/kovara_ado_query.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace kvx {

class TKovaraGrid2;
class TStrGrid2;
class TStrColumn2;

class TGridDetailLevel {
public:
    explicit TGridDetailLevel(TKovaraGrid2& Grid);
    ~TGridDetailLevel();

    // Reads every detail row now (SQL already prepared for the dialect);
    // raises the database's error. The expanded record is collapsed.
    void Open(TDBConnection* Connection, const QString& SQL, const QStringList& DetailKeyFields);
    int RowCountOf(const QString& MasterKey) const { return static_cast<int>(FIndex.count(MasterKey)); }
    TStrGrid2* View() const { return FView; }
    int Record() const { return FRecord; }
    // Shows the rows of MasterKey under master record Record (-1: hides them).
    void Expand(int Record, const QString& MasterKey);
    // Lays the view over its master row again (after a scroll, a resize or a
    // new arrangement of the master rows); collapses when the record is gone.
    void Place();
    // Height of a master row without the detail rows under it.
    int BaseRowHeight() const;

private:
    void BuildView();
    // The detail view's items of Level 1, in their StrColumns order.
    QList<TStrColumn2*> DetailItems() const;

    TKovaraGrid2& FGrid;
    TKovaraFetchQuery FQuery;
    TFetchColumns FRows;
    QMultiHash<QString, int> FIndex;   // detail key -> detail row
    QPointer<TStrGrid2> FView;
    std::vector<int> FFieldOfColumn;   // detail view column -> field of the detail rows
    int FRecord = -1;
    int FRowHeight = 0;                // height given to the expanded row
};

} // namespace kvx
