// TStrGrid2's display rules, sorting, grouping, filter row and header menu.
#include "controls/str_grid2.h"

#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "controls/kovara_look.h"
#include "forms/grid_strings.h"
#include "platform/app_exception_hook.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kvx {

namespace {

// Turns stored cell values into the text shown, and keeps the view in step with the model's sort,
// group and filter state. Text passes from the model through ApplyDisplayRules and then an event
// handler; group row captions take the same path. Header clicks, menu actions and callers build
// new key lists that end in SetSortKeys or SetGroupKeys, which store them and call Rearrange.
// Rearrange rebuilds the record order, and ArrangementChanged then brings the header, grouping
// box, hidden columns, focus and filter row up to date. Expanding or collapsing groups skips the
// rebuild and refreshes the rows alone.
constexpr char TextReferenceMarker[] = "__@@##__";

} // namespace

// ---- Display -------------------------------------------------------------------------------

QString TStrGrid2::ApplyDisplayRules(int Item, const QString& Text) const
{
    // Two independent steps work on this copy: a message reference is resolved first, then a Calc
    // column formats whatever text resulted. If the numbers of a reference do not parse, the text
    // stays as written.
    QString text = Text;
    if (text.startsWith(QLatin1String(TextReferenceMarker), Qt::CaseInsensitive)) {
        try {
            // sizeof counts the closing zero byte, so 9 - 1 skips the marker's 8 characters.
            // "__@@##__5,120" leaves "5,120", read as module 5, message 120; "__@@##__120" has no
            // comma and asks for message 120 through GetCurrentMessageText.
            const QString rest = text.mid(int(sizeof(TextReferenceMarker)) - 1);
            const qsizetype comma = rest.indexOf(QLatin1Char(','));
            bool ok = false;
            if (comma >= 0) {
                const int module = rest.left(comma).trimmed().toInt(&ok);
                bool numberOk = false;
                const int number = rest.mid(comma + 1).trimmed().toInt(&numberOk);
                if (ok && numberOk) {
                    // The result of ModulIndexOf is not used; an Exception it throws would leave
                    // the reference as written. Module 23 skips this call and is passed on as 255.
                    if (module != 23)
                        ModulIndexOf(static_cast<std::int16_t>(module));
                    text = GetMessageText(number, module == 23 ? 255 : module);
                }
            } else {
                const int number = rest.trimmed().toInt(&ok);
                if (ok)
                    text = GetCurrentMessageText(number);
            }
        } catch (const Exception&) {
            text = Text; // a reference that cannot be resolved is shown as written
        }
    }
    if (Item >= 0 && Item < ColCount()) {
        const TStrGrid2Column& column = FModel.Column(Item);
        // Tag must be tested before it is used, and kdstNone is ruled out because KDSType()
        // becomes the index into KDSVal below.
        if (column.Editor == TGridEditorKind::Calc && column.Visible && column.Tag && column.Tag->KDSType() != TKDSType::kdstNone) {
            try {
                text = FormatNumberText(column.Tag->KDSVal[static_cast<std::size_t>(column.Tag->KDSType())],
                                        column.Tag->KDSOndalikTipi == TKDSOndalikTipi::notSifirGosterme, ParseFloatText(text));
            } catch (const Exception&) {
                // the text stays as it was
            }
        }
    }
    return text;
}

// An override held by the model wins over the stored value. The handler runs last, so it receives
// text that has already been through the display rules.
QString TStrGrid2::DisplayText(int Record, int Item) const
{
    QString text;
    if (!FModel.HasDisplayOverride(Record, Item, &text))
        text = FModel.ShownValueText(Record, Item);
    text = ApplyDisplayRules(Item, text);
    if (OnGetDisplayText)
        OnGetDisplayText(Record, Item, text);
    return text;
}

// ---- Sorting, grouping and the filter row --------------------------------------------------

QModelIndex TStrGrid2::IndexOfRecord(int Record, int Item) const
{
    // A record without a row gives an invalid index, so callers must check isValid() before using
    // it.
    const int row = FModel.RowOfRecord(Record);
    return row < 0 ? QModelIndex() : FModel.index(row, Item);
}

bool TStrGrid2::ColumnGrouped(int Item) const
{
    const auto& keys = GroupKeys();
    return std::any_of(keys.begin(), keys.end(), [Item](const TGridSortKey& k) { return k.Column == Item; });
}

void TStrGrid2::Rearrange()
{
    // The focus is remembered as a record, not a row, because rearranging can move that record to
    // another row. It has to be read before the model changes.
    const int focus = FocusedRecord();
    FModel.Flush();
    FModel.Rearrange();
    ArrangementChanged(focus);
}

// Call this after the model's rows are settled, since it looks up the focused record's new row. A
// negative FocusRecord leaves the current cell alone.
void TStrGrid2::ArrangementChanged(int FocusRecord)
{
    QHeaderView* header = FView->horizontalHeader();
    const auto& sort = SortKeys();
    {
        // The sign shows the first sort column; grids that follow the
        // sorting hear it from the header.
        header->setSortIndicatorShown(!sort.empty());
        // Section -1 means no sorted column. With several keys the header can show just the first.
        header->setSortIndicator(sort.empty() ? -1 : sort.front().Column,
                                 !sort.empty() && sort.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    QList<TGridGroupByBox::TLevel> levels;
    for (const TGridSortKey& k : GroupKeys())
        levels.append({k.Column < ColCount() ? FModel.Column(k.Column).Caption : QString(), k.Descending});
    FGroupingBox->SetLevels(levels);
    // A grouped column is hidden even when its Visible flag is set, because its value appears in
    // the group row. Removing the grouping brings it back, as the flag itself is not changed.
    for (int item = 0; item < ColCount(); ++item)
        FView->setColumnHidden(item, !FModel.Column(item).Visible || ColumnGrouped(item));
    if (FocusRecord >= 0) {
        // A Col outside the columns falls back to column 0, not to the nearest one: with 5
        // columns, both -1 and 7 give 0.
        const QModelIndex i = IndexOfRecord(FocusRecord, std::max(Col, 0) < ColCount() ? std::max(Col, 0) : 0);
        if (i.isValid())
            FView->setCurrentIndex(i);
    }
    // This follows the hiding of columns above, so the filter row is laid out against the current
    // set of visible columns.
    LayoutFilterRow();
    FView->viewport()->update();
}

void TStrGrid2::SetSortKeys(std::vector<TGridSortKey> Keys)
{
    FModel.Arrangement().SetSortKeys(std::move(Keys));
    Rearrange();
}

void TStrGrid2::SetGroupKeys(std::vector<TGridSortKey> Keys)
{
    FModel.Arrangement().SetGroupKeys(std::move(Keys));
    Rearrange();
}

// This checks the range alone, so code can sort a column whose Sorting flag is off; HeaderClicked
// refuses such a column.
void TStrGrid2::SortByColumn(int Item, bool Descending, bool Add)
{
    if (Item < 0 || Item >= ColCount())
        return;
    SetSortKeys(GridKeysSortedBy(SortKeys(), Item, Descending, Add));
}

void TStrGrid2::ClearSorting(int Item)
{
    SetSortKeys(GridKeysWithout(SortKeys(), Item));
}

void TStrGrid2::HeaderClicked(int Item, Qt::KeyboardModifiers Modifiers)
{
    if (Item < 0 || Item >= ColCount() || !FModel.Column(Item).Sorting || FCustomDataType)
        return;
    SetSortKeys(GridKeysAfterHeaderClick(SortKeys(), Item, Modifiers));
}

void TStrGrid2::GroupByColumn(int Item, int Position)
{
    if (Item < 0 || Item >= ColCount() || !FModel.Column(Item).Sorting)
        return;
    // The new keys are built first but applied last, so the expanded state is already forgotten
    // when SetGroupKeys rearranges the rows.
    std::vector<TGridSortKey> keys = GridKeysGroupedBy(GroupKeys(), Item, Position);
    // A new grouping shows its groups collapsed; the box lets it be undone.
    FModel.Arrangement().ForgetExpanded();
    // The header menu uses this same call to switch the box, so it is made here just when the box
    // is hidden.
    if (!GroupingBoxVisible())
        SetGrouping(FGroupingItem);
    SetGroupKeys(std::move(keys));
}

void TStrGrid2::RemoveGroupLevel(int Level)
{
    std::vector<TGridSortKey> keys = GroupKeys();
    if (Level < 0 || Level >= static_cast<int>(keys.size()))
        return;
    // Deeper levels move up by one: removing level 1 of 0, 1, 2 turns the old level 2 into level
    // 1.
    keys.erase(keys.begin() + Level);
    SetGroupKeys(std::move(keys));
}

void TStrGrid2::ClearGrouping() { SetGroupKeys({}); }

void TStrGrid2::ExpandAll(bool Expand)
{
    const int focus = FocusedRecord();
    FModel.Arrangement().SetAllExpanded(Expand);
    // Record order does not depend on which groups are open, so announcing the changed rows is
    // enough and no Rearrange is needed.
    FModel.RowsChanged();
    ArrangementChanged(focus);
}

void TStrGrid2::ExpandGroupRow(int Row, std::optional<bool> Expand)
{
    const int group = FModel.Arrangement().GroupOfRow(Row);
    if (group < 0)
        return;
    // Without a value for Expand the group is toggled. A request for the state it already has ends
    // below without touching the view.
    const bool expand = Expand.value_or(!FModel.Arrangement().Group(group).Expanded);
    if (expand == FModel.Arrangement().Group(group).Expanded)
        return;
    // The column is read before the rows change, and is -1 when there is no current cell, hence
    // the lower bound of 0.
    const int column = std::max(FView->currentIndex().column(), 0);
    FModel.Arrangement().SetExpanded(group, expand);
    FModel.RowsChanged();
    // The row is looked up again from the group number, which then receives the focus in the same
    // column, limited to the last one.
    const int row = FModel.Arrangement().RowOfGroup(group);
    if (row >= 0)
        FView->setCurrentIndex(FModel.index(row, std::min(column, ColCount() - 1)));
    FView->viewport()->update();
}

void TStrGrid2::SetColumnFilter(int Item, const TGridFilterCondition& Condition)
{
    FModel.SetFilter(Item, Condition);
    // The filter row may not exist, and it is updated just when its condition differs, so an equal
    // one is not written back.
    if (FFilterRow && FFilterRow->Condition(Item) != Condition)
        FFilterRow->SetCondition(Item, Condition);
    Rearrange();
    FilterChanged();
}

QString TStrGrid2::GroupRowCaption(int Group) const
{
    const TGridGroup& g = FModel.Arrangement().Group(Group);
    // Begin is a position in the arranged order, so it is translated to a record number first.
    // That first record supplies the group's value: caption "City" and text "Paris" give "City :
    // Paris", then the record count in brackets.
    const int record = FModel.Arrangement().ArrangedRecord(g.Begin);
    const QString caption = g.Column < ColCount() ? FModel.Column(g.Column).Caption.trimmed() : QString();
    return caption + QStringLiteral(" : ") + DisplayText(record, g.Column) + QStringLiteral("  (")
         + GridOwnText(TGridOwnText::RecordCount).arg(g.RecordCount()) + u')';
}

bool TStrGrid2::GroupRowInfo(int Row, TGridGroupRowInfo& Info) const
{
    // For a row that is not a group row, Info is left untouched and the result is false.
    const int group = FModel.Arrangement().GroupOfRow(Row);
    if (group < 0)
        return false;
    const TGridGroup& g = FModel.Arrangement().Group(group);
    Info.Level = g.Level;
    Info.Expanded = g.Expanded;
    Info.Caption = GroupRowCaption(group);
    return true;
}

void TStrGrid2::FillHeaderMenu(int Item, QMenu& Menu)
{
    if (Item < 0 || Item >= ColCount())
        return;
    TGridHeaderMenuState state;
    TGridHeaderMenuActions actions;
    SetGridSortGroupEntries(*this, Item, FModel.Column(Item).Sorting, state, actions);
    state.GroupByBoxVisible = GroupingBoxVisible();
    state.FilterRowVisible = FilterRowVisible();
    for (int c = 0; c < ColCount(); ++c) {
        const TStrGrid2Column& column = FModel.Column(c);
        // Fixed columns and those marked as hidden from customization are not offered, so the menu
        // cannot hide them.
        if (!column.HiddenFromCustomization && c >= FFixedCols)
            state.Columns.append({c, column.Caption, column.Visible});
    }
    actions.SwitchGroupByBox = [this] { SetGrouping(FGroupingItem); };
    actions.SwitchFilterRow = [this] { SwitchFilterRow(FFilterRowItem); };
    // Item is captured by value because the action can run after this method has returned. The
    // grid itself must outlive these actions, as they hold its pointer.
    actions.BestFit = [this, Item] { FView->resizeColumnToContents(Item); };
    actions.BestFitAll = [this] { SetAutoSizeColumns(); };
    actions.ShowColumn = [this](int Column, bool Visible) {
        FModel.Column(Column).Visible = Visible;
        ApplyColumnToView(Column);
    };
    FillGridHeaderMenu(Menu, state, actions);
}

void TStrGrid2::CustomDrawCell(QPainter& Painter, TGridCellDraw& Cell, bool& Done)
{
    ViewCustomDrawCell(Painter, Cell, Done);
}

void TStrGrid2::ViewCustomDrawCell(QPainter& ACanvas, TGridCellDraw& AViewInfo, bool& ADone)
{
    // The selection colour is set before the handler is called, so the handler can still replace
    // it.
    if (AViewInfo.Selected)
        AViewInfo.Background = QColor(0xA4, 0xA0, 0xA0);
    if (OnCustomDrawCell)
        OnCustomDrawCell(*this, ACanvas, AViewInfo, ADone);
}

QString TStrGrid2::EmptyText() const { return GridText(TGridTextGroup::Grid, QStringLiteral("<No data to display>")); }

} // namespace kvx
