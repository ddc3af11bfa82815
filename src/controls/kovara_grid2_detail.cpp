/*
 * Reads the detail rows of a grid in one go and shows those of one master record in a string grid
 * laid over the master view. Open runs the query, indexes its rows by key text and builds the
 * view; Expand looks a master key up in that index, copies the matching rows into the view and has
 * Place lay it out. FRecord ties these together: it is -1 while nothing is expanded, and Place
 * then does nothing. Expand therefore sets FRecord and the row height before it calls Place.
 */
#include "controls/kovara_grid2_detail.h"

#include "controls/kovara_grid2.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace kvx {

namespace {

// Detail rows shown before the detail view scrolls.
constexpr int kDetailVisibleRows = 8;

// Drops everything up to the first dot, so "D.CODE" becomes "CODE" and a name without a dot is
// only trimmed. Key fields and column data fields both pass through here before the field lookup.
QString DetailFieldName(const QString& Field)
{
    const int dot = Field.indexOf(u'.');
    return (dot >= 0 ? Field.mid(dot + 1) : Field).trimmed();
}

} // namespace

TGridDetailLevel::TGridDetailLevel(TKovaraGrid2& Grid) : FGrid(Grid) {}

// FView is a QPointer, so it is already null when the viewport was destroyed first and took its
// child with it; the delete then does nothing.
TGridDetailLevel::~TGridDetailLevel()
{
    // The view is a child of the master view's viewport, which may outlive this level.
    delete FView.data();
}

QList<TStrColumn2*> TGridDetailLevel::DetailItems() const
{
    QList<TStrColumn2*> items;
    for (int i = 0; i < FGrid.StrColumns().Count(); ++i)
        if (FGrid.StrColumns().Items(i).Level() == 1)
            items << &FGrid.StrColumns().Items(i);
    return items;
}

void TGridDetailLevel::Open(TDBConnection* Connection, const QString& SQL, const QStringList& DetailKeyFields)
{
    // Must come first: it gives the expanded master row its normal height back and hides the view
    // while FRecord still names that row.
    Expand(-1, QString());
    // Index and rows are emptied before the query runs. If OpenSync throws, RowCountOf gives 0 and
    // no index entry points into rows that are gone.
    FIndex.clear();
    FRows = {};
    FQuery.SetConnection(Connection);
    FQuery.SetSQL(SQL);
    FQuery.OpenSync();
    FRows = FQuery.TakeRows();
    std::vector<int> keyFields;
    for (const QString& f : DetailKeyFields)
        keyFields.push_back(FQuery.FieldIndex(DetailFieldName(f)));
    for (int r = 0; r < FRows.Rows; ++r) {
        QString key;
        // Without key fields no row counts as complete, so the index stays empty. A key field the
        // query does not have, seen as a negative index, has the same effect.
        bool complete = !keyFields.empty();
        for (int f : keyFields) {
            if (f < 0) {
                complete = false;
                break;
            }
            // The ending character keeps neighbouring values apart: "AB" + "C" and "A" + "BC"
            // would otherwise both give "ABC" and share their rows.
            key += FRows.Fields[static_cast<std::size_t>(f)].Get(r).toString() + QChar(27);
        }
        if (complete)
            FIndex.insert(key, r);
    }
    BuildView();
}

void TGridDetailLevel::BuildView()
{
    if (!FView) {
        FView = new TStrGrid2(FGrid.DataView()->viewport());
        FView->setObjectName(QStringLiteral("DetailDataView"));
        FView->SetCustomColumnsEnabled(false);
        FView->SetSaveLayoutEnable(false);
        FView->SetGonderEnable(false);
        FView->hide();
    }
    if (FView->ColCount() > 0)
        return;
    const QList<TDBFieldDef>& fields = FQuery.Fields();
    const QList<TStrColumn2*> items = DetailItems();
    FFieldOfColumn.clear();
    // Without Level 1 items each query field gets a column; otherwise each item gets one, in item
    // order.
    const int columns = items.isEmpty() ? static_cast<int>(fields.size()) : static_cast<int>(items.size());
    // Like every string grid the view keeps its (hidden) fixed column first.
    const int fixed = FView->FixedCols();
    // Fixed columns show no field, hence -1. With one fixed column and two items the map is {-1,
    // field of item 0, field of item 1}.
    FFieldOfColumn.assign(static_cast<std::size_t>(fixed), -1);
    for (int i = 0; i < columns; ++i) {
        const int c = i + fixed;
        TStrColumn2* item = items.isEmpty() ? nullptr : items[i];
        const int field = item ? FQuery.FieldIndex(DetailFieldName(item->DataField())) : i;
        FView->EnsureCell(-1, c, 1, item);
        TStrGrid2Column& column = FView->Model().Column(c);
        if (!item)
            column.Caption = fields[i].Name;
        if (field >= 0) {
            column.BoundField = fields[field].Name;
            column.ValueType = ValueTypeOfFieldType(fields[field].DataType);
            column.RightAligned = IsNumericValueType(column.ValueType);
        }
        FView->Model().ColumnChanged(c);
        if (item) {
            // For a detail item OrderIndex is a column of this view, not of the master grid, so
            // code that walks StrColumns for master columns has to skip these items.
            item->OrderIndex = c;
            FView->DataView()->setColumnWidth(c, item->Width());
            FView->DataView()->setColumnHidden(c, !item->ColVisible());
        }
        FFieldOfColumn.push_back(field);
    }
}

int TGridDetailLevel::BaseRowHeight() const { return FGrid.DataView()->verticalHeader()->defaultSectionSize(); }

void TGridDetailLevel::Expand(int Record, const QString& MasterKey)
{
    QTableView* master = FGrid.DataView();
    const int oldRow = FRecord >= 0 ? FGrid.RowOfRecord(FRecord) : -1;
    if (oldRow >= 0 && oldRow < master->model()->rowCount())
        master->setRowHeight(oldRow, BaseRowHeight());
    FRecord = -1;
    if (FView)
        FView->hide();
    if (Record < 0 || !FView)
        return;
    // QMultiHash returns the latest insertion first, for example 9, 5, 4; sorting brings back the
    // order in which the query delivered the rows.
    QList<int> rows = FIndex.values(MasterKey);
    std::sort(rows.begin(), rows.end());
    FView->ClearAllLines();
    std::vector<TGridColumnStore> stores(FFieldOfColumn.size());
    std::vector<int> fieldOfItem(FFieldOfColumn.size(), -1);
    for (std::size_t c = 0; c < FFieldOfColumn.size(); ++c) {
        if (FFieldOfColumn[c] < 0)
            continue;
        const TGridColumnStore& source = FRows.Fields[static_cast<std::size_t>(FFieldOfColumn[c])];
        for (int r : rows)
            stores[c].Append(source.Get(r));
        // The stores are already in view column order, so each one maps to its own index. Columns
        // without a field keep -1 and an empty store.
        fieldOfItem[c] = static_cast<int>(c);
    }
    FView->Model().AppendColumns(stores, fieldOfItem, static_cast<int>(rows.size()));
    FView->Model().Flush();
    FRecord = Record;
    const QTableView* detail = FView->DataView();
    // No rows still leave room for one line, 3 rows give 3, and 20 rows give 8 with the rest
    // reached by scrolling.
    const int shown = std::clamp(static_cast<int>(rows.size()), 1, kDetailVisibleRows);
    FRowHeight = detail->horizontalHeader()->sizeHint().height() + shown * detail->verticalHeader()->defaultSectionSize()
               + 2 * detail->frameWidth() + 6;
    Place();
    FView->show();
}

void TGridDetailLevel::Place()
{
    if (FRecord < 0 || !FView)
        return;
    QTableView* master = FGrid.DataView();
    const int row = FGrid.RowOfRecord(FRecord);
    if (row < 0) {
        // Filtered out or inside a collapsed group: nothing to show it under.
        FRecord = -1;
        FView->hide();
        return;
    }
    const int base = BaseRowHeight();
    // Place runs again after scrolling, so the height is only set when it really differs.
    if (master->rowHeight(row) != base + FRowHeight)
        master->setRowHeight(row, base + FRowHeight);
    // The view starts right of a visible fixed column. With that column at 0 and 20 wide, x is 22,
    // and a 400 wide viewport leaves a width of 376. Scrolled 50 to the left the sum is -30, which
    // is raised to 0, so x is 2.
    const int left = FGrid.FixedCols() > 0 && !master->isColumnHidden(0) ? master->columnViewportPosition(0)
                                                                              + master->columnWidth(0)
                                                                        : 0;
    const int x = std::max(0, left) + 2;
    FView->setGeometry(x, master->rowViewportPosition(row) + base,
                       std::max(40, master->viewport()->width() - x - 2), FRowHeight - 2);
}

} // namespace kvx
