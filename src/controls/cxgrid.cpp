// Views and grid of the framework's component grid.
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

namespace {

HWND OwnerFormWindow(const QWidget* w)
{
    for (const QObject* p = w; p; p = p->parent()) {
        if (const auto* form = qobject_cast<const TBasisKvxForm*>(p))
            return form->Handle();
    }
    return 0;
}

// The editors of the column kinds.
class TKovaraCxGridDelegate : public TGridCellDelegate {
public:
    TKovaraCxGridDelegate(TKovaraCxGridBase& Grid, TKovaraCxGridTableView* View, QObject* Parent)
        : TGridCellDelegate(Grid, Parent), FView(View)
    {
        RecordOfRow = [View](int Row) { return View->DataController()->RecordIndexOfRow(Row); };
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TKovaraCxGridColumn* c = FView->Columns(index.column());
        if (!c)
            return QStyledItemDelegate::createEditor(parent, option, index);
        switch (c->Editor) {
        case TCxEditorKind::Calc:
        case TCxEditorKind::FloatSpin: {
            auto* e = new QDoubleSpinBox(parent);
            e->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
            e->setDecimals(c->Decimals >= 0 ? c->Decimals : 6);
            e->setGroupSeparatorShown(false);
            e->setButtonSymbols(QAbstractSpinBox::NoButtons);
            return e;
        }
        case TCxEditorKind::Spin: {
            auto* e = new QSpinBox(parent);
            e->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            return e;
        }
        case TCxEditorKind::Date: {
            auto* e = new QDateEdit(parent);
            e->setCalendarPopup(true);
            return e;
        }
        case TCxEditorKind::ImageCombo: {
            auto* e = new QComboBox(parent);
            e->addItems(c->Items);
            return e;
        }
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QVariant v = index.data(Qt::EditRole);
        if (auto* e = qobject_cast<QDateEdit*>(editor)) {
            bool ok = false;
            const double d = v.toDouble(&ok);
            e->setDate(v.metaType().id() == QMetaType::QDate ? v.toDate() : TDateTime(ok ? d : 2.0).ToDate());
            return;
        }
        if (auto* e = qobject_cast<QComboBox*>(editor)) {
            e->setCurrentText(v.toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* e = qobject_cast<QDateEdit*>(editor)) {
            model->setData(index, TDateTime::FromDate(e->date()).Value(), Qt::EditRole);
            return;
        }
        if (auto* e = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, e->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TKovaraCxGridTableView* FView;
};

} // namespace

// ---- TKovaraCxGridTableView --------------------------------------------------------------------

TKovaraCxGridTableView::TKovaraCxGridTableView(QObject* Parent)
    : QObject(Parent), FDataController(new TKovaraCxDataController(this))
{
}

TKovaraCxGridTableView::~TKovaraCxGridTableView() = default;

TKovaraCxGridColumn* TKovaraCxGridTableView::Columns(int Index) const
{
    return Index >= 0 && Index < ColumnCount() ? FColumns[static_cast<size_t>(Index)].get() : nullptr;
}

TKovaraCxGridColumn* TKovaraCxGridTableView::ColumnByName(const QString& Name) const
{
    for (const auto& c : FColumns) {
        if (c->Name == Name)
            return c.get();
    }
    return nullptr;
}

int TKovaraCxGridTableView::IndexOf(const TKovaraCxGridColumn* Column) const
{
    for (int i = 0; i < ColumnCount(); ++i) {
        if (FColumns[static_cast<size_t>(i)].get() == Column)
            return i;
    }
    return -1;
}

TKovaraCxGridColumn* TKovaraCxGridTableView::CreateColumn()
{
    FColumns.push_back(std::make_unique<TKovaraCxGridColumn>());
    FColumns.back()->Name = objectName() + QStringLiteral("Column%1").arg(FColumns.size());
    FDataController->Refresh();
    emit ColumnsChanged();
    return FColumns.back().get();
}

void TKovaraCxGridTableView::DeleteColumn(int Index)
{
    if (Index < 0 || Index >= ColumnCount())
        return;
    FColumns.erase(FColumns.begin() + Index);
    FDataController->Refresh();
    emit ColumnsChanged();
}

void TKovaraCxGridTableView::ClearColumns()
{
    FColumns.clear();
    FDataController->Refresh();
    emit ColumnsChanged();
}

void TKovaraCxGridTableView::OptionsChanged()
{
    emit ViewOptionsChanged();
}

void TKovaraCxGridTableView::ApplyKovaraOptions()
{
    const HWND form = FOwnerGrid ? OwnerFormWindow(FOwnerGrid) : 0;
    for (const auto& column : FColumns) {
        TKovaraCxGridColumn& c = *column;
        TKovaraCxColumnOptions& o = c.KovaraOptions();
        o.KDSOndalikTipi = static_cast<TKDSOndalikTipi>(GetControlKDSOndalikTipi(form));
        if (o.KDSType != kdstNone && !o.KDSTypeCustom)
            GetControlKDSValues(form, o.KDSVal);
        const bool number = o.GridColumnType == TKovara_GridColumType::CtypeInt ||
                            o.GridColumnType == TKovara_GridColumType::CtypeDouble;
        const bool kds = o.KDSType != kdstNone && number;
        if (kds) {
            c.Editor = TCxEditorKind::Calc;
            c.Decimals = o.KDSVal[static_cast<size_t>(o.KDSType)];
            c.DisplayFormat = KDSDisplayFormat(c.Decimals);
        }
        c.Editing = o.EnableEditing;
        switch (o.GridColumnType) {
        case TKovara_GridColumType::CtypeString:
            c.Editor = TCxEditorKind::Text;
            break;
        case TKovara_GridColumType::CtypeInt:
        case TKovara_GridColumType::CtypeDouble:
            c.ValueType = o.GridColumnType == TKovara_GridColumType::CtypeInt ? TCxValueType::Integer
                                                                              : TCxValueType::Float;
            if (!kds)
                c.Editor = TCxEditorKind::Text;
            c.Alignment = Qt::AlignRight | Qt::AlignVCenter;
            break;
        case TKovara_GridColumType::CtypeDate:
            c.ValueType = TCxValueType::DateTime;
            break;
        case TKovara_GridColumType::CtypeBoolean:
            c.ValueType = TCxValueType::Boolean;
            c.Editor = TCxEditorKind::CheckBox;
            c.Alignment = Qt::AlignCenter;
            c.CheckedText = TextOrDefault(-1558, -1, QString());
            c.UncheckedText = TextOrDefault(-1559, -1, QString());
            c.ImmediatePost = true;
            break;
        case TKovara_GridColumType::CtypeDropDown:
            c.ValueType = TCxValueType::String;
            c.Editor = TCxEditorKind::ImageCombo;
            c.ImmediatePost = true;
            break;
        default:
            break;
        }
    }
    FDataController->Refresh();
    emit ColumnsChanged();
}

void TKovaraCxGridTableView::CheckAll(int AColumn, bool AValue, bool DoBeginUpdate)
{
    if (DoBeginUpdate && FOwnerGrid)
        FOwnerGrid->BeginUpdate();
    auto work = [&] {
        for (int row = 0; row < FDataController->RowCountVisible(); ++row)
            FDataController->SetValue(FDataController->RecordIndexOfRow(row), AColumn, AValue);
        ApplyChanges();
    };
    TryFinally(work, [&] {
        if (DoBeginUpdate && FOwnerGrid)
            FOwnerGrid->EndUpdate();
    });
}

void TKovaraCxGridTableView::ClearItems()
{
    while (FDataController->RecordCount() > 0) {
        const int before = FDataController->RecordCount();
        FDataController->DeleteRecord(0);
        if (FDataController->RecordCount() == before)
            break;   // the source kept the row
    }
}

void TKovaraCxGridTableView::ApplyColumnGrouping()
{
    std::vector<std::pair<int, int>> grouped;   // group index, column
    for (int i = 0; i < ColumnCount(); ++i)
        if (FColumns[static_cast<size_t>(i)]->GroupIndex >= 0)
            grouped.emplace_back(FColumns[static_cast<size_t>(i)]->GroupIndex, i);
    std::sort(grouped.begin(), grouped.end());
    std::vector<TGridSortKey> keys;
    for (const auto& [index, column] : grouped)
        keys.push_back({column, false});
    FDataController->SetGroupKeys(std::move(keys));
    emit ColumnsChanged();
}

void TKovaraCxGridTableView::Loaded()
{
    ApplyKovaraOptions();
    ApplyColumnGrouping();
    if (FOwnerGrid)
        FOwnerGrid->LoadLayoutGrid();
}

// ---- TKovaraCxGridBase --------------------------------------------------------------------------

TKovaraCxGridBase::TKovaraCxGridBase(QWidget* Parent) : QWidget(Parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FGroupBox = new TGridGroupByBox(*this, static_cast<IGridViewOwner*>(this), this);
    FGroupBox->hide();
    FGroupBox->OnToggleOrder = [this](int Level) {
        std::vector<TGridSortKey> keys = DataController()->GroupKeys();
        if (Level < 0 || Level >= static_cast<int>(keys.size()))
            return;
        keys[static_cast<std::size_t>(Level)].Descending = !keys[static_cast<std::size_t>(Level)].Descending;
        const int focus = FocusedRecordIndex();
        DataController()->SetGroupKeys(std::move(keys));
        RowsRearranged(focus);
    };
    FGroupBox->OnMoveLevel = [this](int Level, int Position) {
        std::vector<TGridSortKey> keys = DataController()->GroupKeys();
        if (Level < 0 || Level >= static_cast<int>(keys.size()))
            return;
        const TGridSortKey key = keys[static_cast<std::size_t>(Level)];
        keys.erase(keys.begin() + Level);
        if (Position > Level)
            --Position;
        keys.insert(keys.begin() + std::clamp(Position, 0, static_cast<int>(keys.size())), key);
        const int focus = FocusedRecordIndex();
        DataController()->SetGroupKeys(std::move(keys));
        RowsRearranged(focus);
    };
    FTable = new TGridTableView(*this, this);
    FTable->setObjectName(QStringLiteral("Table"));
    FTable->setAlternatingRowColors(false);
    FTable->verticalHeader()->setDefaultSectionSize(22);
    FTable->verticalHeader()->setFixedWidth(14);
    FFilterRow = new TGridFilterRow(*FTable, QStringLiteral("FilterEdit%1"), this);
    FFilterRow->setFixedHeight(24);
    FFilterRow->hide();
    FFilterRow->ColumnFilterable = [this](int Column) {
        const TKovaraCxGridColumn* c = FView ? FView->Columns(Column) : nullptr;
        return c && c->Filtering;
    };
    FFilterRow->OnChanged = [this](int Column, const TGridFilterCondition& Condition) {
        const int focus = FocusedRecordIndex();
        DataController()->SetFilterCondition(Column, Condition);
        RowsRearranged(focus);
    };
    FFooter = new QLabel(this);
    FFooter->setObjectName(QStringLiteral("Footer"));
    FFooter->setContentsMargins(6, 3, 6, 3);
    FFooter->hide();
    layout->addWidget(FGroupBox);
    layout->addWidget(FFilterRow);
    layout->addWidget(FTable, 1);
    layout->addWidget(FFooter);
    FTable->installEventFilter(this);
    FTable->viewport()->installEventFilter(this);
    FFilterRow->installEventFilter(this);
    connect(FTable, &QTableView::doubleClicked, this, [this](const QModelIndex& Index) {
        if (DataController()->RecordIndexOfRow(Index.row()) >= 0)
            GridDblClick();
    });
    connect(FTable->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int size) {
        if (TKovaraCxGridColumn* c = FView ? FView->Columns(i) : nullptr)
            if (size > 0)
                c->Width = size;
        LayoutFilterRow();
    });
    connect(FTable->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { LayoutFilterRow(); });
    connect(FTable->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LayoutFilterRow(); });
    SetView(new TKovaraCxGridTableView(this));
}

TKovaraCxGridBase::~TKovaraCxGridBase()
{
    // The view goes first, while the grid is whole: its last model signals
    // must not reach a grid that is half gone.
    FTable->setModel(nullptr);
    disconnect(FView, nullptr, this, nullptr);
    disconnect(FView->DataController(), nullptr, this, nullptr);
    delete FView;
    FView = nullptr;
}

void TKovaraCxGridBase::SetView(TKovaraCxGridTableView* AView)
{
    TKovaraCxGridTableView* old = FView;
    FView = AView;
    FView->setParent(this);
    FView->FOwnerGrid = this;
    if (FView->objectName().isEmpty())
        FView->setObjectName(objectName() + QStringLiteral("View1"));
    delete FTable->itemDelegate();
    FTable->setItemDelegate(new TKovaraCxGridDelegate(*this, FView, FTable));
    FTable->setModel(FView->DataController());
    connect(FView, &TKovaraCxGridTableView::ColumnsChanged, this, &TKovaraCxGridBase::SyncColumns);
    connect(FView, &TKovaraCxGridTableView::ViewOptionsChanged, this, &TKovaraCxGridBase::SyncOptions);
    connect(FView->DataController(), &QAbstractItemModel::modelReset, this, [this] {
        SyncColumns();
        UpdateFooter();
    });
    connect(FView->DataController(), &QAbstractItemModel::dataChanged, this, [this] { UpdateFooter(); });
    delete old;
    SyncColumns();
    SyncOptions();
}

void TKovaraCxGridBase::DoRefreshColumns() {}

void TKovaraCxGridBase::SyncColumns()
{
    if (!FView)
        return;
    QHeaderView* header = FTable->horizontalHeader();
    const int count = FView->ColumnCount();
    for (int i = 0; i < count; ++i) {
        const TKovaraCxGridColumn* c = FView->Columns(i);
        FTable->setColumnHidden(i, !c->Visible);
        if (!FView->ColumnAutoWidth && header->sectionSize(i) != c->Width) {
            const QSignalBlocker block(header);
            header->resizeSection(i, c->Width);
        }
    }
    header->setSectionResizeMode(QHeaderView::Interactive);
    FitColumnsToWidth();
    FFilterRow->SetColumnCount(count);
    for (int i = 0; i < count; ++i)
        FFilterRow->SetCondition(i, DataController()->FilterCondition(i));
    for (int i = 0; i < count; ++i)
        if (ColumnGrouped(i))
            FTable->setColumnHidden(i, true);
    DoRefreshColumns();
    LayoutFilterRow();
}

void TKovaraCxGridBase::SyncOptions()
{
    FGroupBox->setVisible(FView->GroupByBox);
    FFilterRow->setVisible(FView->FilterRowVisible);
    FFooter->setVisible(FView->FooterVisible);
    FTable->verticalHeader()->setVisible(FView->RowIndicator);
    FTable->setSelectionMode(FView->MultiSelect ? QAbstractItemView::ExtendedSelection
                                                : QAbstractItemView::SingleSelection);
    FTable->setSelectionBehavior(FView->CellSelect ? QAbstractItemView::SelectItems
                                                   : QAbstractItemView::SelectRows);
    FTable->setEditTriggers(FView->Editing ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::SelectedClicked
                                           : QAbstractItemView::NoEditTriggers);
    FTable->horizontalHeader()->setSectionsMovable(FView->ColumnMoving);
    FTable->setWordWrap(FView->CellAutoHeight);
    FTable->verticalHeader()->setSectionResizeMode(FView->CellAutoHeight ? QHeaderView::ResizeToContents
                                                                         : QHeaderView::Fixed);
    FTable->setTabKeyNavigation(true);
    SyncColumns();
    UpdateFooter();
}

void TKovaraCxGridBase::LayoutFilterRow()
{
    if (FView)
        FFilterRow->Layout();
}

void TKovaraCxGridBase::UpdateFooter()
{
    if (!FView || !FView->FooterVisible)
        return;
    QStringList parts;
    const TKovaraCxDataController* dc = DataController();
    for (int i = 0; i < FView->ColumnCount(); ++i) {
        const TKovaraCxGridColumn* c = FView->Columns(i);
        if (c->Summary == TCxSummaryKind::None)
            continue;
        double sum = 0, min = 0, max = 0;
        int n = 0;
        for (int row = 0; row < dc->RowCountVisible(); ++row) {
            const QVariant v = dc->Value(dc->RecordIndexOfRow(row), i);
            if (!v.isValid() || v.isNull())
                continue;
            const double d = v.toDouble();
            min = n == 0 ? d : std::min(min, d);
            max = n == 0 ? d : std::max(max, d);
            sum += d;
            ++n;
        }
        double value = 0;
        switch (c->Summary) {
        case TCxSummaryKind::Sum: value = sum; break;
        case TCxSummaryKind::Min: value = min; break;
        case TCxSummaryKind::Max: value = max; break;
        case TCxSummaryKind::Count: value = n; break;
        case TCxSummaryKind::Average: value = n ? sum / n : 0; break;
        case TCxSummaryKind::None: break;
        }
        const int decimals = c->Summary == TCxSummaryKind::Count ? 0 : dc->ShownDecimals(i);
        parts << c->Caption + QStringLiteral(": ") + DisplayNumber(value, decimals);
    }
    FFooter->setText(parts.join(QStringLiteral("    ")));
}

QLineEdit* TKovaraCxGridBase::FilterEdit(int ColumnIndex) const { return FFilterRow->Edit(ColumnIndex); }

void TKovaraCxGridBase::BeginUpdate()
{
    DataController()->BeginUpdate();
}

void TKovaraCxGridBase::EndUpdate()
{
    DataController()->EndUpdate();
}

int TKovaraCxGridBase::RowCount() const
{
    return DataController()->RowCountVisible();
}

void TKovaraCxGridBase::SetRowCount(int Count)
{
    DataController()->SetRecordCount(Count);
}

QVariant TKovaraCxGridBase::GetCellValue(int ACol, int ARow) const
{
    if (DataController()->GroupOfRow(ARow) >= 0)
        return 0;   // a group row holds no record
    const int record = DataController()->RecordIndexOfRow(ARow);
    return record < 0 ? QVariant() : DataController()->Value(record, ACol);
}

void TKovaraCxGridBase::SetCells(int ACol, int ARow, const QVariant& Value)
{
    TKovaraCxDataController* dc = DataController();
    while (ARow >= dc->RecordCount()) {
        const int before = dc->RecordCount();
        dc->AppendRecord();
        if (dc->RecordCount() == before)
            return;   // a data source adds rows only through itself
    }
    dc->SetValue(ARow, ACol, Value);
}

void TKovaraCxGridBase::SetCellValue(int ACol, int ARow, const QVariant& Value)
{
    const int record = DataController()->RecordIndexOfRow(ARow);
    if (record >= 0)
        DataController()->SetValue(record, ACol, Value);
}

void TKovaraCxGridBase::DeleteRow(int ARowIndex)
{
    BeginUpdate();
    TryFinally([&] { DataController()->DeleteRecord(ARowIndex); }, [&] { EndUpdate(); });
}

void TKovaraCxGridBase::SelectRow(int ARowIndex)
{
    TKovaraCxDataController* dc = DataController();
    if (ARowIndex >= 0 && ARowIndex < dc->RecordCount()) {
        dc->ClearFilter();
        const int column = std::max(FTable->currentIndex().column(), 0);
        FTable->setCurrentIndex(dc->index(dc->RowOfRecord(ARowIndex), column));
    }
    if (ARowIndex >= 0 && ARowIndex < dc->RowCountVisible())
        FTable->selectionModel()->select(dc->index(ARowIndex, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TKovaraCxGridBase::DeSelectRow(int ARowIndex)
{
    TKovaraCxDataController* dc = DataController();
    if (ARowIndex >= 0 && ARowIndex < dc->RowCountVisible())
        FTable->selectionModel()->select(dc->index(ARowIndex, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void TKovaraCxGridBase::ClearItems()
{
    FView->ClearItems();
}

void TKovaraCxGridBase::ApplyBestFit()
{
    BeginUpdate();
    TryFinally([&] { FTable->resizeColumnsToContents(); }, [&] { EndUpdate(); });
}

int TKovaraCxGridBase::FocusedRecordIndex() const
{
    const QModelIndex i = FTable->currentIndex();
    return i.isValid() ? DataController()->RecordIndexOfRow(i.row()) : -1;
}

int TKovaraCxGridBase::FocusedColumnIndex() const
{
    const QModelIndex i = FTable->currentIndex();
    return i.isValid() ? i.column() : -1;
}

void TKovaraCxGridBase::CopyFocusedCellToClipboard()
{
    const int record = FocusedRecordIndex();
    const int column = FocusedColumnIndex();
    if (record < 0 || column < 0)
        return;
    const QVariant v = DataController()->Value(record, column);
    QApplication::clipboard()->setText(v.isValid() && !v.isNull() ? v.toString() : QString());
}

void TKovaraCxGridBase::FitColumnsToWidth()
{
    // Columns fitted to the width keep the proportions of their design
    // widths (a list of 172, 56 and 245 pixels stays so in a window of that
    // width), the last one taking what rounding leaves.
    if (!FView || !FView->ColumnAutoWidth)
        return;
    const int available = FTable->viewport()->width();
    QList<int> shown;
    int designed = 0;
    for (int i = 0; i < FView->ColumnCount(); ++i) {
        if (FView->Columns(i)->Visible) {
            shown << i;
            designed += std::max(FView->Columns(i)->Width, 1);
        }
    }
    if (shown.isEmpty() || available <= 0)
        return;
    QHeaderView* header = FTable->horizontalHeader();
    const QSignalBlocker block(header);
    int used = 0;
    for (int k = 0; k < shown.size(); ++k) {
        const int width = k + 1 == shown.size()
                              ? available - used
                              : std::max(FView->Columns(shown[k])->Width, 1) * available / designed;
        header->resizeSection(shown[k], std::max(width, header->minimumSectionSize()));
        used += width;
    }
}

bool TKovaraCxGridBase::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == FTable->viewport() && e->type() == QEvent::Resize)
        FitColumnsToWidth();
    // The filter edits follow the columns once the row has its size.
    if (watched == FFilterRow && (e->type() == QEvent::Show || e->type() == QEvent::Resize))
        LayoutFilterRow();
    if (watched == FTable && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) {
        CopyFocusedCellToClipboard();
        return true;
    }
    if (watched == FTable && e->type() == QEvent::KeyPress && FView->Deleting
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete && !FTable->IsEditing()) {
        DeleteSelectedRecords();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TKovaraCxGridBase::contextMenuEvent(QContextMenuEvent* e)
{
    if (FPopupMenu) {
        FPopupMenu->popup(e->globalPos());
        e->accept();
        return;
    }
    QWidget::contextMenuEvent(e);
}

void TKovaraCxGridBase::SendToExcel()
{
    ExportGridAndOpen(*this);
}

QString TKovaraCxGridBase::CreateExcelFile()
{
    const QString name = GetWorkTempFolder() + QUuid::createUuid().toString(QUuid::WithBraces) +
                         QStringLiteral(".xlsx");
    WriteGridXlsx(*this, name);
    return name;
}

void TKovaraCxGridBase::GenerateDefaultPopup()
{
    TGridPopupItems items;
    items.FilterRow = true;
    items.Layout = fLayoutFromRegistry;
    FPopupMenu = BuildDefaultGridPopup(this, FPopupMenu, items, [this](QAction* a) { MenuItemClick(a); });
}

void TKovaraCxGridBase::MenuItemClick(QAction* Item)
{
    switch (GridPopupTag(Item)) {
    case 1001:
        SendToExcel();
        break;
    case 1002:
        FView->GroupByBox = !FView->GroupByBox;
        Item->setChecked(FView->GroupByBox);
        FView->OptionsChanged();
        break;
    case 1003:
        SaveLayoutGrid();
        break;
    case 1004:
        DeleteLayoutGrid();
        break;
    case 1005:
        FView->FilterRowVisible = !FView->FilterRowVisible;
        Item->setChecked(FView->FilterRowVisible);
        FView->OptionsChanged();
        break;
    default:
        break;
    }
}

QString TKovaraCxGridBase::GetRegKey() const
{
    const TGridLayoutSession s = GridLayoutSession();
    return QStringList{KvxClassName(this), objectName(), ParentFormClassName(this), s.Database, objectName(),
                       s.User, s.ProgramId, s.Module, s.Program}
        .join(QLatin1Char('_'));
}

void TKovaraCxGridBase::LoadLayoutGrid()
{
    if (!fLayoutFromRegistry)
        return;
    const QString key = GetRegKey();
    if (ApplyGridLayoutText(*this, ReadGridLayout(key)) && DataController()->FilterActive()) {
        FView->FilterRowVisible = true;
        FView->OptionsChanged();
    }
}

void TKovaraCxGridBase::SaveLayoutGrid()
{
    if (!fLayoutFromRegistry)
        return;
    const QString key = GetRegKey();
    WriteGridLayout(key, GridLayoutText(*this, key));
}

void TKovaraCxGridBase::DeleteLayoutGrid()
{
    if (fLayoutFromRegistry)
        DeleteGridLayout(GetRegKey());
}

void TKovaraCxGridBase::DisableLayoutOptionsOnPopupMenu()
{
    if (!FPopupMenu)
        return;
    for (QAction* a : FPopupMenu->actions()) {
        if (a->objectName() == QLatin1String("mnInternalSetLayout")) {
            a->setVisible(false);
            return;
        }
    }
}

void TKovaraCxGridBase::Loaded()
{
    GenerateDefaultPopup();
    FView->Loaded();
}

// ---- TKovaraCxGrid --------------------------------------------------------------------------------

void TKovaraCxGrid::SetSQLText(const QString& Value)
{
    if (FSQLText != Value)
        FSQLText = Value;
}

void TKovaraCxGrid::SetControlValues()
{
    if (auto* v = qobject_cast<TKovaraDataBoundedView*>(View()))
        v->SetControlValues();
}

} // namespace kvx
