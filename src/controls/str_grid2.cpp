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

// ---- View ----------------------------------------------------------------------------------

TStrGrid2View::TStrGrid2View(TStrGrid2& Grid) : TGridTableView(Grid, &Grid), FGrid(Grid) {}

void TStrGrid2View::keyPressEvent(QKeyEvent* Event)
{
    if (GroupRowKey(Event))
        return;
    FGrid.ViewKeyDown(*Event);
    if (!Event->text().isEmpty() || Event->matches(QKeySequence::Copy))
        FGrid.ViewKeyPress(*Event);
    if (!Event->isAccepted() || Event->matches(QKeySequence::Copy))
        return;
    QTableView::keyPressEvent(Event);
}

void TStrGrid2View::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (GroupRowDoubleClick(Event))
        return;
    QTableView::mouseDoubleClickEvent(Event);
    FGrid.ViewDblClick();
}

void TStrGrid2View::mousePressEvent(QMouseEvent* Event)
{
    const QModelIndex index = indexAt(Event->position().toPoint());
    const bool groupRow = index.isValid() && FGrid.RecordOfRow(index.row()) < 0;
    TGridTableView::mousePressEvent(Event);
    if (!groupRow)
        FGrid.ViewMouseDown(*Event);
}

void TStrGrid2View::contextMenuEvent(QContextMenuEvent* Event)
{
    FGrid.GridContextPopup();
    if (FGrid.PopupMenu() && !FGrid.CustomDataType())
        FGrid.PopupMenu()->popup(Event->globalPos());
}

void TStrGrid2View::currentChanged(const QModelIndex& Current, const QModelIndex& Previous)
{
    QTableView::currentChanged(Current, Previous);
    FGrid.SelectionChanged();
}

// ---- Grid ----------------------------------------------------------------------------------

TStrGrid2::TStrGrid2(QWidget* Owner)
    : QWidget(Owner), FModel(*this), FStrColumns(this, 0)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FGroupingBox = new TGridGroupByBox(*this, static_cast<IGridViewOwner*>(this), this);
    FGroupingBox->hide();
    FGroupingBox->OnToggleOrder = [this](int Level) {
        std::vector<TGridSortKey> keys = GroupKeys();
        if (Level >= 0 && Level < static_cast<int>(keys.size())) {
            keys[static_cast<std::size_t>(Level)].Descending = !keys[static_cast<std::size_t>(Level)].Descending;
            SetGroupKeys(std::move(keys));
        }
    };
    FGroupingBox->OnMoveLevel = [this](int Level, int Position) {
        std::vector<TGridSortKey> keys = GroupKeys();
        if (Level < 0 || Level >= static_cast<int>(keys.size()))
            return;
        const TGridSortKey key = keys[static_cast<std::size_t>(Level)];
        keys.erase(keys.begin() + Level);
        if (Position > Level)
            --Position;
        keys.insert(keys.begin() + std::clamp(Position, 0, static_cast<int>(keys.size())), key);
        SetGroupKeys(std::move(keys));
    };
    layout->addWidget(FGroupingBox);
    FView = new TStrGrid2View(*this);
    FFilterRow = new TGridFilterRow(*FView, QStringLiteral("Filter%1"), this);
    FFilterRow->hide();
    FFilterRow->ColumnFilterable = [this](int Item) { return Item < ColCount() && FModel.Column(Item).Filtering; };
    FFilterRow->OnChanged = [this](int Item, const TGridFilterCondition& Condition) {
        SetColumnFilter(Item, Condition);
    };
    layout->addWidget(FFilterRow);
    layout->addWidget(FView);

    FView->setModel(&FModel);
    auto* delegate = new TGridCellDelegate(*this, FView);
    delegate->RecordOfRow = [this](int Row) { return FModel.RecordOfRow(Row); };
    FView->setItemDelegate(delegate);
    FView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FView->setSelectionBehavior(QAbstractItemView::SelectItems);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->horizontalHeader()->setSectionsMovable(true);
    FView->horizontalHeader()->setMinimumSectionSize(0);
    FView->verticalHeader()->setDefaultSectionSize(std::max(FDefaultRowHeight, fontMetrics().height() + 6));
    FView->verticalHeader()->setMinimumSectionSize(1);
    FView->verticalHeader()->setFixedWidth(12);
    QPalette p = FView->palette();
    p.setColor(QPalette::Highlight, QColor(0xA0, 0xA0, 0xA4));
    p.setColor(QPalette::HighlightedText, Qt::black);
    FView->setPalette(p);
    FView->setAlternatingRowColors(false);
    connect(FView->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        OrderRefresh();
        LayoutFilterRow();
    });
    connect(FView->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { LayoutFilterRow(); });
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LayoutFilterRow(); });

    FKvxEdit = new TKvxEdit(this);
    FKvxEdit->setVisible(false);
    FKvxEdit->setFrame(false);
    QPalette ep = FKvxEdit->palette();
    ep.setColor(QPalette::Base, gridcolors::clBackground);
    ep.setColor(QPalette::Text, gridcolors::clWindow);
    FKvxEdit->setPalette(ep);
    FKvxEdit->move(0, FDefaultRowHeight + GridLineWidth);
    FKvxEdit->OnExit = [this](TKvxEdit* Sender) { OnDefaultKvxEditExit(Sender); };

    BuildPopupItems();
    if (qApp)
        FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

TStrGrid2::~TStrGrid2()
{
    disconnect(FFocusWatch);
    // The items belong to the grid; a screen's popup must not keep them.
    if (FPopupMenu && FPopupMenu != FOwnPopupMenu.get()) {
        for (QAction* a : FMenuList)
            FPopupMenu->removeAction(a);
    }
}

void TStrGrid2::Loaded()
{
    FLoaded = true;
    FAutoHint = toolTip().isEmpty() && GridStyledDrawing();
    FKvxEdit->setFixedHeight(FDefaultRowHeight > 13 ? FDefaultRowHeight : 14);
    RefreshColumnsKDSValues();
}

void TStrGrid2::SetFixedColEnable(bool v)
{
    FFixedColEnable = v;
    if (ColCount() > 0 && FFixedCols > 0) {
        FModel.Column(0).Visible = v;
        FModel.Column(0).HiddenFromCustomization = !v;
        ApplyColumnToView(0);
    }
}

void TStrGrid2::SetIndicator(bool v)
{
    FIndicator = v;
    FView->verticalHeader()->setVisible(v);
}

void TStrGrid2::SetDefaultRowHeight(int v)
{
    FDefaultRowHeight = v;
    FView->verticalHeader()->setDefaultSectionSize(std::max(v, fontMetrics().height() + 6));
}

bool TStrGrid2::CustomColumnsEnabled()
{
    if (GridCtrlKeyDown())
        FCustomColumnsEnabled = false;
    return FCustomColumnsEnabled;
}

int TStrGrid2::SelectedRecord()
{
    FModel.Flush();
    FSelectedRecord = -1;
    if (FView->selectionModel())
        for (const QModelIndex& i : FView->selectionModel()->selectedIndexes())
            if (const int record = FModel.RecordOfRow(i.row()); record >= 0) {
                FSelectedRecord = record;
                break;
            }
    return FSelectedRecord;
}

// ---- Cells ---------------------------------------------------------------------------------

QString TStrGrid2::Cells(int ACol, int ARow) const
{
    if (ARow < 0 || ACol < 0 || ARow >= RowCount() || ACol >= ColCount())
        return QString();
    return FModel.ValueText(ARow, ACol);
}

void TStrGrid2::SetCells(int ACol, int ARow, const QString& Value) { WriteTypedCell(ACol, ARow, ftString, Value); }

QString TStrGrid2::FilteredCells(int ACol, int ARow) const
{
    const_cast<TStrGrid2Model&>(FModel).Flush();
    const int record = FModel.Arrangement().ArrangedRecord(ARow);
    return record < 0 ? QString() : Cells(ACol, record);
}

void TStrGrid2::SetFilteredCells(int ACol, int ARow, const QString& Value)
{
    FModel.Flush();
    const int arranged = FModel.Arrangement().ArrangedRecord(ARow);
    const int record = arranged >= 0 ? arranged : ARow;
    WriteTypedCell(ACol, record, ftString, Value);
}

void TStrGrid2::WriteTypedCell(int ACol, int ARow, int FieldType, const QString& Text)
{
    EnsureCell(ARow, ACol, 0, nullptr);
    TStrGrid2Column& column = FModel.Column(ACol);
    const TGridValueType typeBefore = column.ValueType;
    const bool alignedBefore = column.RightAligned;
    QVariant value;
    bool write = ARow >= 0;
    switch (FieldType) {
    case ftSmallint: case ftInteger: case ftFloat: case ftBytes: case ftVarBytes: case ftAutoInc: case ftLargeint:
        if (write) {
            column.ValueType = ValueTypeOfFieldType(FieldType);
            column.RightAligned = true;
            const QChar separator = FormatSettings().ThousandSeparator;
            value = separator.isNull() ? Text : QString(Text).remove(separator);
        }
        break;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
        column.ValueType = TGridValueType::DateTime;
        TDateTime date;
        if (write && TryStrToDateTime(Text, date))
            value = DateToDBText(date);
        else
            write = false;
        break;
    }
    default:
        if (write) {
            column.ValueType = ValueTypeOfFieldType(FieldType);
            value = Text;
        }
    }
    if (column.ValueType != typeBefore || column.RightAligned != alignedBefore)
        FModel.ColumnChanged(ACol);
    if (!write)
        return;
    try {
        FModel.SetValue(ARow, ACol, value);
    } catch (const Exception&) {
        FModel.SetDisplayOverride(ARow, ACol, Text);
    }
    if (Text.contains(QLatin1Char('\n')))
        AdjustMultiLineRow(ARow);
}

void TStrGrid2::EnsureCell(int ARow, int ACol, int, TStrColumn2* Item)
{
    if (ARow >= RowCount()) {
        FModel.AppendRecords(ARow - RowCount() + 1);
        LastCol = 0;
    }
    while (ACol >= ColCount()) {
        const int index = ColCount();
        TStrGrid2Column column;
        column.Name = QStringLiteral("Col%1").arg(index + 2);
        column.Width = FDefaultColWidth;
        if (Item && index == ACol) {
            if (Item->CustomColType() == ctCheckBox) {
                column.Name = QStringLiteral("chk%1_%2").arg(index).arg(Item->DataField());
                column.ValueType = TGridValueType::Boolean;
                column.Editor = TGridEditorKind::CheckBox;
            } else if (Item->CustomColType() == ctButton) {
                column.Name = QStringLiteral("btn%1_%2").arg(index).arg(Item->DataField());
                column.Editor = TGridEditorKind::Button;
                column.Editing = true;
            }
            column.Width = Item->Width();
            column.Caption = Item->Title();
            column.Visible = Item->ColVisible();
            column.HiddenFromCustomization = !column.Visible;
        }
        if (index < FFixedCols) {
            column.Width = 2;
            column.Caption.clear();
            column.Sorting = column.Filtering = column.Moving = false;
            column.Visible = FFixedColEnable;
            column.HiddenFromCustomization = !column.Visible;
        }
        column.Tag = Item && index == ACol ? Item : nullptr;
        FModel.AddColumn(column);
        ApplyColumnToView(index);
    }
}

void TStrGrid2::ApplyColumnToView(int Item)
{
    const TStrGrid2Column& column = FModel.Column(Item);
    FView->setColumnHidden(Item, !column.Visible || ColumnGrouped(Item));
    if (column.Width > 0)
        FView->setColumnWidth(Item, column.Width);
    FModel.ColumnChanged(Item);
    LayoutFilterRow();
}

void TStrGrid2::AdjustMultiLineRow(int Record)
{
    FModel.Flush();
    const int lines = [&] {
        int most = 1;
        for (int c = 0; c < ColCount(); ++c)
            most = std::max<int>(most, int(DisplayText(Record, c).count(QLatin1Char('\n'))) + 1);
        return most;
    }();
    const int row = FModel.RowOfRecord(Record);
    if (row >= 0)
        FView->setRowHeight(row, std::max(FView->verticalHeader()->defaultSectionSize(),
                                          lines * fontMetrics().lineSpacing() + 6));
}

TStrColumn2& TStrGrid2::Cols(int Index)
{
    TStrColumn2& item = FStrColumns.Items(Index);
    if (Index + 1 < ColCount())
        item.SetTitle(FModel.Column(Index + 1).Caption);
    return item;
}

std::unique_ptr<TRowsManager> TStrGrid2::Rows(int Index) { return std::make_unique<TRowsManager>(*this, Index); }

int TStrGrid2::ColWidths(int Index) const
{
    if (Index < 0 || Index >= ColCount())
        return FDefaultColWidth;
    return FView->columnWidth(Index);
}

void TStrGrid2::SetColWidths(int Index, int Width)
{
    if (Index < 0 || Index >= ColCount())
        return;
    TStrGrid2Column& column = FModel.Column(Index);
    if (Width > 0) {
        column.Width = Width;
        // A width given to a hidden column shows it again, so that a column
        // hidden by its rights can come back.
        column.Visible = Index >= FFixedCols || FFixedColEnable;
    } else {
        column.Visible = false;
    }
    ApplyColumnToView(Index);
}

void TStrGrid2::SetColCount(int v)
{
    if (ColCount() == 0 || ColCount() >= v)
        return;
    TStrColumn2& item = FStrColumns.Add();
    item.OrderIndex = FStrColumns.Count() + FFixedCols;
    EnsureCell(-1, item.OrderIndex, 0, &item);
    TStrGrid2Column column;
    column.Name = QStringLiteral("Col%1").arg(ColCount() + 2);
    column.Caption = item.Title();
    column.Visible = item.ColVisible();
    column.Width = FDefaultColWidth;
    FModel.AddColumn(column);
    ApplyColumnToView(ColCount() - 1);
    ApplyBestFitColumns(false);
}

int TStrGrid2::LeftCol() const
{
    const int c = FView->columnAt(0);
    return c < 0 ? 0 : c;
}

void TStrGrid2::SetLeftCol(int v)
{
    if (v < 0 || v >= ColCount())
        return;
    FView->horizontalScrollBar()->setValue(FView->columnViewportPosition(v) + FView->horizontalScrollBar()->value());
}

// ---- Operations ----------------------------------------------------------------------------

void TStrGrid2::InitGrid2()
{
    ClearAllLines();
    for (int i = 0; i < FStrColumns.Count(); ++i) {
        TStrColumn2& item = FStrColumns.Items(i);
        item.OrderIndex = i + FFixedCols;
        EnsureCell(-1, item.OrderIndex, item.Level(), nullptr);
        TStrGrid2Column& column = FModel.Column(item.OrderIndex);
        column.Caption = item.Title();
        column.Visible = item.ColVisible();
        column.HiddenFromCustomization = !column.Visible;
        column.Tag = &item;
        if (item.Width() > 0)
            column.Width = item.Width();
        ApplyColumnToView(item.OrderIndex);
    }
    if (FSaveLayoutEnable)
        LoadLayoutGrid();
}

void TStrGrid2::ClearAllLines() { FModel.ClearRecords(); }

void TStrGrid2::AddNewCol(const TStrColumn2& Column)
{
    TStrGrid2Column column;
    column.Name = QStringLiteral("Col%1").arg(ColCount() + 2);
    column.Caption = Column.Title();
    column.Visible = Column.ColVisible();
    column.Width = 60;
    FModel.AddColumn(column);
    ApplyColumnToView(ColCount() - 1);
}

void TStrGrid2::CheckAllValue(bool Value, int CheckBoxColItemIndex)
{
    FModel.Flush();
    const TGridArrangement& rows = FModel.Arrangement();
    for (int i = 0; i < rows.ArrangedCount(); ++i)
        FModel.SetValue(rows.ArrangedRecord(i), CheckBoxColItemIndex, Value);
}

void TStrGrid2::CheckRowValue(bool Value, int CheckBoxColItemIndex, int Row)
{
    FModel.SetValue(Row, CheckBoxColItemIndex, Value);
}

TCheckedValueList TStrGrid2::GetCheckedValueList(int ACheckBoxColIndex, int AValueColIndex, bool WithQuated) const
{
    TCheckedValueList list;
    for (int r = 0; r < RowCount(); ++r) {
        const QVariant& checked = FModel.Value(r, ACheckBoxColIndex);
        if (checked.typeId() != QMetaType::Bool || !checked.toBool())
            continue;
        QString text = FModel.ValueText(r, AValueColIndex);
        if (WithQuated) {
            list.Delimiter = u',';
            text = SQLQuotedStr(text);
        }
        list.Strings.append(text);
        list.Objects.append(r);
    }
    return list;
}

bool TStrGrid2::ShowKvxEdit(int MouseX)
{
    int x = 0;
    for (int c = 0; c < FFixedCols && c < ColCount(); ++c)
        x += ColWidths(c);
    for (int c = LeftCol(); c < ColCount(); ++c) {
        const int w = ColWidths(c);
        if (MouseX >= x && MouseX <= x + w) {
            FKvxEdit->setProperty("Tag", c);
            FKvxEdit->clear();
            FKvxEdit->setGeometry(x + GridLineWidth, FDefaultRowHeight + GridLineWidth, w + GridLineWidth,
                                  FKvxEdit->height());
            FKvxEdit->show();
            FKvxEdit->setFocus();
            return true;
        }
        x += w + GridLineWidth;
    }
    return false;
}

void TStrGrid2::OnDefaultKvxEditExit(QObject*)
{
    try {
        const QString text = FKvxEdit->text();
        const int col = FKvxEdit->property("Tag").toInt();
        if (!text.isEmpty()) {
            for (int r = 0; r < RowCount(); ++r) {
                if (Cells(col, r) == text) {
                    Row = r;
                    Col = col;
                    break;
                }
            }
        }
    } catch (...) {
        FKvxEdit->hide();
        throw;
    }
    FKvxEdit->hide();
    if (FView->isEnabled() && FView->isVisible())
        FView->setFocus();
    FView->viewport()->update();
}

void TStrGrid2::SelectAndFocusCell(int R, int C)
{
    FView->setFocus();
    Row = R;
    Col = C;
}

void TStrGrid2::SetFixedColWidth(int TextWidth)
{
    SetColWidths(0, fontMetrics().horizontalAdvance(QString::number(TextWidth)));
    FFixedColWidth = static_cast<std::uint8_t>(TextWidth);
}

void TStrGrid2::RefreshColumnsKDSValues() { RefreshColumnsKDSValuesOf(this, FStrColumns); }

LRESULT TStrGrid2::ColumnRightsMessage(WPARAM Record)
{
    try {
        const TColumnRights rights = ReadColumnRightsRecord(Record);
        TStrColumn2* item = FStrColumns.GetItemByOrderindex(rights.Column);
        if (!item)
            throw Exception(QStringLiteral("No column shows in grid column %1.").arg(rights.Column));
        item->SetColVisible(rights.Visible);
        item->SetColEnabled(rights.Enabled);
        if (!item->ColVisible() && rights.Column < ColCount()) {
            FModel.Column(rights.Column).HiddenFromCustomization = true;
            FModel.Column(rights.Column).Visible = false;
            ApplyColumnToView(rights.Column);
        }
    } catch (const Exception& e) {
        RaiseColumnRightsFailure(e.Message());
    }
    return 1;
}

HWND TStrGrid2::Handle()
{
    if (!FMessageWindow)
        FMessageWindow = ColumnRightsWindow(this, [this](WPARAM Record) { return ColumnRightsMessage(Record); });
    return FMessageWindow->Handle();
}


// ---- Hooks of the view ---------------------------------------------------------------------

int TStrGrid2::FocusedRecord() const
{
    const QModelIndex current = FView->currentIndex();
    return current.isValid() ? FModel.RecordOfRow(current.row()) : -1;
}

int TStrGrid2::FocusedItem() const
{
    const QModelIndex current = FView->currentIndex();
    return current.isValid() ? current.column() : -1;
}

void TStrGrid2::ViewKeyDown(QKeyEvent& Key)
{
    if (OnKeyDown)
        OnKeyDown(*this, Key);
}

void TStrGrid2::ViewKeyPress(QKeyEvent& Key)
{
    if (Key.matches(QKeySequence::Copy) || Key.text() == QString(QChar(3))) {
        const int record = FocusedRecord();
        const int item = FocusedItem();
        if (record >= 0 && item >= 0)
            QApplication::clipboard()->setText(FModel.ValueText(record, item));
    }
    if (OnKeyPress)
        OnKeyPress(*this, Key);
}

void TStrGrid2::FilterChanged()
{
    if (OnFilter)
        OnFilter(*this);
}

void TStrGrid2::SelectionChanged()
{
    const QModelIndex current = FView->currentIndex();
    Row = current.isValid() ? current.row() : -1;
    Col = current.isValid() ? current.column() : -1;
    if (OnSelectionChanged)
        OnSelectionChanged(*this);
}

void TStrGrid2::ViewDblClick()
{
    const int record = FocusedRecord();
    const int item = FocusedItem();
    if (record >= 0 && item >= 0 && FModel.Column(item).Editor == TGridEditorKind::CheckBox)
        FModel.SetValue(record, item, !FModel.Value(record, item).toBool());
    if (OnDblClick)
        OnDblClick(*this);
}

void TStrGrid2::ViewMouseDown(QMouseEvent& Event)
{
    const int item = FocusedItem();
    if (item < 0 || FModel.Column(item).Editor != TGridEditorKind::Text)
        return;
    if (FView->isEnabled() && FView->isVisible())
        FView->setFocus();
    if (OnMouseDown)
        OnMouseDown(*this, Event);
}

void TStrGrid2::OrderRefresh()
{
    for (int i = 0; i < FStrColumns.Count(); ++i)
        FStrColumns.Items(i).OrderIndex = FStrColumns.OrderIndexOf(FStrColumns.Items(i).DataField());
}

void TStrGrid2::FocusChanged(QWidget* Now)
{
    if (!Now || ColCount() == 0 || !GridStyledDrawing())
        return;
    for (int i = 0; i < FStrColumns.Count(); ++i) {
        if (FStrColumns.Items(i).FocusControl == Now) {
            SetLeftCol(i + FFixedCols);
            return;
        }
    }
}

void TStrGrid2::SetSkin(const QString& ASkinName)
{
    if (ASkinName == FSkinName)
        return;
    FSkinName = ASkinName;
    ApplyLookAndFeel(this, ASkinName);
}

void TStrGrid2::SetColumnFontFamily(const QString& Family)
{
    if (Family.isEmpty())
        return;
    QFont f = FView->font();
    f.setFamily(Family);
    FView->setFont(f);
}

// ---- Columns' notifications ----------------------------------------------------------------

void TStrGrid2::ColumnTitleChanged(TStrColumnBase& Column)
{
    const int at = static_cast<TStrColumn2&>(Column).OrderIndex;
    if (ColCount() > 0 && at >= 0 && at < ColCount()) {
        FModel.Column(at).Caption = Column.Title();
        FModel.ColumnChanged(at);
    }
}

void TStrGrid2::ColumnWidthChanged(TStrColumnBase& Column)
{
    const int at = Column.Index() + FFixedCols;
    if (at < ColCount())
        SetColWidths(at, Column.Width());
}

void TStrGrid2::ColumnLookChanged(TStrColumnBase&) { FView->viewport()->update(); }

// ---- Widget --------------------------------------------------------------------------------

void TStrGrid2::paintEvent(QPaintEvent* Event)
{
    if (!FCustomDataType && ColCount() > 1) {
        if (FFixedCols == 0)
            FFixedCols = 1;
        if (FModel.Column(0).Visible && FView->columnWidth(0) != FFixedColWidth)
            FView->setColumnWidth(0, FFixedColWidth);
    }
    QWidget::paintEvent(Event);
}

void TStrGrid2::showEvent(QShowEvent* Event)
{
    if (!FLoaded)
        Loaded();
    QWidget::showEvent(Event);
    LayoutFilterRow();
}

void TStrGrid2::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    LayoutFilterRow();
}

// ---- Rows manager --------------------------------------------------------------------------

void TRowsManager::Add(const QString& Value)
{
    FGrid.SetCells(FGrid.LastCol, FRow, Value);
    ++FGrid.LastCol;
}

int TRowsManager::IndexOf(const QString& Value) const
{
    for (int c = FGrid.ColCount() - 1; c >= 0; --c)
        if (FGrid.Cells(c, FRow) == Value)
            return c;
    return -1;
}

void TRowsManager::Clear()
{
    if (FRow < 0 || FRow >= FGrid.RowCount())
        return;
    for (int c = 0; c < FGrid.ColCount(); ++c)
        FGrid.SetCells(c, FRow, QString());
}

void TRowsManager::SetText(const QString& Value)
{
    constexpr int MaxColumnCount = 0; // the grid never sets one
    const QStringList lines = Value.split(QStringLiteral("\n"));
    for (int c = 0; c < std::min<int>(int(lines.size()), MaxColumnCount); ++c)
        FGrid.SetCells(c, FRow, lines[c]);
}

} // namespace kvx
