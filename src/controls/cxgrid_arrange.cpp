// The component grid's sorting, grouping, header menu and record deletion.
#include "controls/cxgrid.h"

#include "controls/grid_helper.h"
#include "core/message_texts.h"
#include "core/ui_dll_calls.h"
#include "database/xquery.h"
#include "core/host_files.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/grid_strings.h"
#include "platform/display_format.h"
#include "platform/tdatetime.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUuid>
#include <QVBoxLayout>

#include <limits>

namespace kvx {

// ---- Sorting and grouping ----------------------------------------------------------------------------

bool TKovaraCxGridBase::ColumnGrouped(int Column) const
{
    // Whether a column is grouped is read from the controller's keys and not from a flag on the
    // column, so the answer always matches the present arrangement.
    const auto& keys = DataController()->GroupKeys();
    return std::any_of(keys.begin(), keys.end(), [Column](const TGridSortKey& k) { return k.Column == Column; });
}

// Brings the header, group box, column visibility, filter row and footer into line after the
// controller's keys or groups have changed. Callers read FocusRecord before they make the change,
// because the controller resets the model and the table then loses its current cell. A negative
// FocusRecord leaves the current cell alone.
void TKovaraCxGridBase::RowsRearranged(int FocusRecord)
{
    QHeaderView* header = FTable->horizontalHeader();
    const auto& sort = DataController()->SortKeys();
    header->setSortIndicatorShown(!sort.empty());
    // The header can mark one column only, so the first sort key is shown: keys on columns 3 and 1
    // put the indicator on 3. Without keys, -1 takes it off.
    header->setSortIndicator(sort.empty() ? -1 : sort.front().Column,
                             !sort.empty() && sort.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QList<TGridGroupByBox::TLevel> levels;
    for (const TGridSortKey& k : DataController()->GroupKeys()) {
        const TKovaraCxGridColumn* c = FView->Columns(k.Column);
        levels.append({c ? c->Caption : QString(), k.Descending});
    }
    FGroupBox->SetLevels(levels);
    // A grouped column is hidden even while its own Visible is true. Visible is not changed, so
    // the column comes back once its group key is gone.
    for (int i = 0; i < FView->ColumnCount(); ++i)
        FTable->setColumnHidden(i, !FView->Columns(i)->Visible || ColumnGrouped(i));
    // A record index survives a rearrangement and a row number does not, so the row is looked up
    // again here.
    const int row = FocusRecord >= 0 ? DataController()->RowOfRecord(FocusRecord) : -1;
    // After a model reset the current column is -1, which max raises to 0.
    if (row >= 0)
        FTable->setCurrentIndex(DataController()->index(row, std::max(FTable->currentIndex().column(), 0)));
    LayoutFilterRow();
    UpdateFooter();
    FTable->viewport()->update();
}

// Only the column's existence is checked, so a column with Sorting off can still be sorted from
// code, unlike through HeaderClicked.
void TKovaraCxGridBase::SortByColumn(int Column, bool Descending, bool Add)
{
    const TKovaraCxGridColumn* c = FView->Columns(Column);
    if (!c)
        return;
    const int focus = FocusedRecordIndex();
    DataController()->SetSortKeys(GridKeysSortedBy(DataController()->SortKeys(), Column, Descending, Add));
    RowsRearranged(focus);
}

void TKovaraCxGridBase::ClearSorting(int Column)
{
    const int focus = FocusedRecordIndex();
    DataController()->SetSortKeys(GridKeysWithout(DataController()->SortKeys(), Column));
    RowsRearranged(focus);
}

void TKovaraCxGridBase::HeaderClicked(int Column, Qt::KeyboardModifiers Modifiers)
{
    const TKovaraCxGridColumn* c = FView->Columns(Column);
    if (!c || !c->Sorting)
        return;
    const int focus = FocusedRecordIndex();
    DataController()->SetSortKeys(GridKeysAfterHeaderClick(DataController()->SortKeys(), Column, Modifiers));
    RowsRearranged(focus);
}

// Sorting governs grouping as well: a column that may not be sorted cannot be grouped either.
void TKovaraCxGridBase::GroupByColumn(int Column, int Position)
{
    const TKovaraCxGridColumn* c = FView->Columns(Column);
    if (!c || !c->Sorting)
        return;
    std::vector<TGridSortKey> keys = GridKeysGroupedBy(DataController()->GroupKeys(), Column, Position);
    // RowsRearranged hides the grouped column, so the box is switched on to show the new level in
    // its place.
    if (!FView->GroupByBox) {
        FView->GroupByBox = true;
        FView->OptionsChanged();
    }
    // A new grouping shows its groups collapsed.
    DataController()->ForgetExpandedGroups();
    const int focus = FocusedRecordIndex();
    // This arranges the rows at once unless updates are held, so the expanded groups have to be
    // forgotten before it.
    DataController()->SetGroupKeys(std::move(keys));
    RowsRearranged(focus);
}

// Level is a position in the key list and not a column: with keys on columns 4, 2 and 7, level 1
// removes 2, and 7 moves up to level 1. A level outside the list changes nothing.
void TKovaraCxGridBase::RemoveGroupLevel(int Level)
{
    std::vector<TGridSortKey> keys = DataController()->GroupKeys();
    if (Level < 0 || Level >= static_cast<int>(keys.size()))
        return;
    keys.erase(keys.begin() + Level);
    const int focus = FocusedRecordIndex();
    DataController()->SetGroupKeys(std::move(keys));
    RowsRearranged(focus);
}

void TKovaraCxGridBase::ClearGrouping()
{
    const int focus = FocusedRecordIndex();
    DataController()->SetGroupKeys({});
    RowsRearranged(focus);
}

void TKovaraCxGridBase::ExpandAll(bool Expand)
{
    const int focus = FocusedRecordIndex();
    DataController()->SetAllGroupsExpanded(Expand);
    RowsRearranged(focus);
}

// Returns false and leaves Info untouched when the row is not a group row, so test the result
// before reading Info.
bool TKovaraCxGridBase::GroupRowInfo(int Row, TGridGroupRowInfo& Info) const
{
    const int group = DataController()->GroupOfRow(Row);
    if (group < 0)
        return false;
    const TGridGroup& g = DataController()->Arrangement().Group(group);
    Info.Level = g.Level;
    Info.Expanded = g.Expanded;
    Info.Caption = DataController()->GroupRowCaption(group);
    return true;
}

// Without a value in Expand the group is toggled. Keys and columns stay as they are, so
// RowsRearranged is not needed here.
void TKovaraCxGridBase::ExpandGroupRow(int Row, std::optional<bool> Expand)
{
    TKovaraCxDataController* dc = DataController();
    const int group = dc->GroupOfRow(Row);
    if (group < 0)
        return;
    const bool expand = Expand.value_or(!dc->Arrangement().Group(group).Expanded);
    // Leaving early spares a model reset, which would drop the table's selection for nothing.
    if (expand == dc->Arrangement().Group(group).Expanded)
        return;
    // The column is taken before the reset clears the current index; the group's row is asked for
    // after it, from the new arrangement.
    const int column = std::max(FTable->currentIndex().column(), 0);
    dc->SetGroupExpanded(group, expand);
    const int row = dc->Arrangement().RowOfGroup(group);
    if (row >= 0)
        FTable->setCurrentIndex(dc->index(row, column));
    FTable->viewport()->update();
}

void TKovaraCxGridBase::SetGroupKeys(std::vector<TGridSortKey> Keys)
{
    const int focus = FocusedRecordIndex();
    DataController()->SetGroupKeys(std::move(Keys));
    RowsRearranged(focus);
}

// The state is a snapshot for building the entries, while the actions can run after this method
// has returned. The lambdas therefore capture this and the column number by value, and no local by
// reference.
void TKovaraCxGridBase::FillHeaderMenu(int Column, QMenu& Menu)
{
    const TKovaraCxGridColumn* c = FView->Columns(Column);
    if (!c)
        return;
    TGridHeaderMenuState state;
    TGridHeaderMenuActions actions;
    SetGridSortGroupEntries(*this, Column, c->Sorting, state, actions);
    state.GroupByBoxVisible = FView->GroupByBox;
    state.FilterRowVisible = FView->FilterRowVisible;
    for (int i = 0; i < FView->ColumnCount(); ++i)
        state.Columns.append({i, FView->Columns(i)->Caption, FView->Columns(i)->Visible});
    actions.SwitchGroupByBox = [this] {
        FView->GroupByBox = !FView->GroupByBox;
        FView->OptionsChanged();
    };
    actions.SwitchFilterRow = [this] {
        FView->FilterRowVisible = !FView->FilterRowVisible;
        FView->OptionsChanged();
    };
    actions.BestFit = [this, Column] { FTable->resizeColumnToContents(Column); };
    actions.BestFitAll = [this] { ApplyBestFit(); };
    actions.ShowColumn = [this](int Index, bool Visible) {
        // The column is looked up again when the entry runs, so an index without a column does
        // nothing.
        if (TKovaraCxGridColumn* column = FView->Columns(Index)) {
            column->Visible = Visible;
            SyncColumns();
        }
    };
    FillGridHeaderMenu(Menu, state, actions);
}

// The column's handler goes first, and the view's follows only while Done is false, so a cell the
// column drew itself is not painted over. If neither sets Done, the changes both made to Cell
// remain.
void TKovaraCxGridBase::CustomDrawCell(QPainter& Painter, TGridCellDraw& Cell, bool& Done)
{
    if (TKovaraCxGridColumn* c = FView->Columns(Cell.Column); c && c->OnCustomDrawCell)
        c->OnCustomDrawCell(Painter, Cell, Done);
    if (!Done && FView->OnCustomDrawCell)
        FView->OnCustomDrawCell(Painter, Cell, Done);
}

QString TKovaraCxGridBase::EmptyText() const
{
    return GridText(TGridTextGroup::Grid, QStringLiteral("<No data to display>"));
}

// The focused record is used only when the selection yields no record. Returns false when there is
// nothing to delete or the question is not answered with yes. True means the deletions were run; a
// source's OnDataDelete may still have kept a record.
bool TKovaraCxGridBase::DeleteSelectedRecords()
{
    TKovaraCxDataController* dc = DataController();
    QList<int> records;
    // Group rows have no record index and are left out.
    for (const QModelIndex& i : FTable->selectionModel()->selectedRows())
        if (const int r = dc->RecordIndexOfRow(i.row()); r >= 0)
            records.append(r);
    if (records.isEmpty())
        if (const int r = FocusedRecordIndex(); r >= 0)
            records.append(r);
    if (records.isEmpty())
        return false;
    if (FView->DeletingConfirmation) {
        const QString question = GridText(TGridTextGroup::Grid, records.size() > 1
                                                                   ? QStringLiteral("Delete all selected records?")
                                                                   : QStringLiteral("Delete record?"));
        if (ShowMesaj(question, mtQuestion) != mrYes)
            return false;
    }
    // Highest index first, because each deletion moves the later records down: with 2 and 5
    // chosen, deleting 2 first would turn 5 into 4.
    std::sort(records.begin(), records.end(), std::greater<int>());
    BeginUpdate();
    // The guard calls EndUpdate on every way out, an exception included, so the pair stays
    // balanced.
    const auto end = qScopeGuard([this] { EndUpdate(); });
    for (int r : records)
        dc->DeleteRecord(r);
    return true;
}

} // namespace kvx
