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

constexpr char TextReferenceMarker[] = "__@@##__";

quint64 CellKey(int Record, int Item) { return (quint64(quint32(Record)) << 32) | quint32(Item); }

[[noreturn]] void RaiseConvert(const QString& Text, const char* Kind)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(Text, QString::fromLatin1(Kind)));
}

// A value in the storage form of a column's type.
// A value that already has its storage form is returned as it is (a text
// shares its data), so that loading many rows costs no conversions.
QVariant ConvertValue(TGridValueType Type, const QVariant& Value)
{
    if (Value.isNull())
        return {};
    const int typeId = Value.typeId();
    switch (Type) {
    case TGridValueType::Smallint:
    case TGridValueType::Integer:
    case TGridValueType::Word:
    case TGridValueType::LargeInt: {
        if (typeId == QMetaType::LongLong)
            return Value;
        if (typeId != QMetaType::QString)
            return Value.toLongLong();
        const QString text = Value.toString();
        bool ok = false;
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok)
            RaiseConvert(text, "integer value");
        return n;
    }
    case TGridValueType::Float:
    case TGridValueType::Currency:
    case TGridValueType::FMTBcd: {
        if (typeId == QMetaType::Double)
            return Value;
        if (typeId != QMetaType::QString)
            return Value.toDouble();
        return StrToFloat(Value.toString().trimmed());
    }
    case TGridValueType::Boolean: {
        if (typeId == QMetaType::Bool)
            return Value;
        const QString text = Value.toString();
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("e"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("h") || t.isEmpty())
            return false;
        RaiseConvert(text, "Boolean value");
    }
    case TGridValueType::DateTime:
        // Dates and times keep their value: they sort by it.
        if (typeId == QMetaType::QDate || typeId == QMetaType::QDateTime || typeId == QMetaType::QTime)
            return Value;
        [[fallthrough]];
    default:
        if (typeId == QMetaType::QString)
            return Value;
        return Value.toString();
    }
}

} // namespace

bool IsNumericValueType(TGridValueType Type)
{
    switch (Type) {
    case TGridValueType::Smallint:
    case TGridValueType::Integer:
    case TGridValueType::Word:
    case TGridValueType::Float:
    case TGridValueType::Currency:
    case TGridValueType::LargeInt:
    case TGridValueType::FMTBcd:
        return true;
    default:
        return false;
    }
}

TDisplayKind DisplayKindOfValueType(TGridValueType Type)
{
    switch (Type) {
    case TGridValueType::Smallint: case TGridValueType::Integer: case TGridValueType::Word:
    case TGridValueType::LargeInt:
        return TDisplayKind::Integer;
    case TGridValueType::Float: case TGridValueType::FMTBcd: return TDisplayKind::Number;
    case TGridValueType::Currency: return TDisplayKind::Money;
    case TGridValueType::DateTime: return TDisplayKind::DateTime;
    default: return TDisplayKind::Auto;
    }
}

TGridValueType ValueTypeOfFieldType(int FieldType)
{
    switch (FieldType) {
    case ftString: case ftBoolean: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftTypedBinary: case ftFixedChar: case ftOraBlob: case ftOraClob:
        return TGridValueType::String;
    case ftSmallint: case ftBytes: case ftVarBytes:
        return TGridValueType::Smallint;
    case ftInteger: case ftAutoInc:
        return TGridValueType::Integer;
    case ftWord:
        return TGridValueType::Word;
    case ftFloat:
        return TGridValueType::Float;
    case ftCurrency: case ftBCD:
        return TGridValueType::Currency;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return TGridValueType::DateTime;
    case ftWideString:
        return TGridValueType::WideString;
    case ftLargeint:
        return TGridValueType::LargeInt;
    case ftFMTBcd:
        return TGridValueType::FMTBcd;
    default:
        return TGridValueType::Variant;
    }
}

// ---- Columns -------------------------------------------------------------------------------

TStrColumn2::TStrColumn2(IStrColumnOwner* Owner, int Index, std::int16_t) : TStrColumnBase(Owner, Index, 0) {}

int TStrColumns2::IndexOf(const QString& Value) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i).DataField().compare(Value, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TStrColumns2::OrderIndexOf(const QString& Value) const
{
    const int item = IndexOf(Value);
    if (item < 0)
        return -1;
    const auto* grid = dynamic_cast<TStrGrid2*>(XstrGrid());
    if (!grid)
        return -1;
    const QString title = Items(item).Title().trimmed();
    for (int c = 0; c < grid->Model().ItemCount(); ++c)
        if (grid->Model().Column(c).Caption.trimmed().compare(title, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

TStrColumn2* TStrColumns2::GetItemByOrderindex(int AnIndex) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i).OrderIndex == AnIndex)
            return &Items(i);
    return nullptr;
}

// ---- Model ---------------------------------------------------------------------------------

TStrGrid2Model::TStrGrid2Model(TStrGrid2& Grid) : FGrid(Grid) {}

int TStrGrid2Model::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FAnnounced; }
int TStrGrid2Model::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ItemCount(); }

QVariant TStrGrid2Model::data(const QModelIndex& Index, int Role) const
{
    const int record = FArrangement.RecordOfRow(Index.row());
    if (record < 0)
        return {};   // a group row: the view draws it
    const TStrGrid2Column& column = Column(Index.column());
    const bool check = column.Editor == TGridEditorKind::CheckBox;
    switch (Role) {
    case Qt::DisplayRole: {
        if (check)
            return {};
        QString text = FGrid.DisplayText(record, Index.column());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text;
    }
    case Qt::EditRole:
        return Value(record, Index.column());
    case Qt::CheckStateRole:
        if (!check)
            return {};
        return Value(record, Index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (column.RightAligned ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant TStrGrid2Model::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Role != Qt::DisplayRole)
        return {};
    if (Orientation == Qt::Horizontal && Section >= 0 && Section < ItemCount())
        return Column(Section).Caption;
    return QString();
}

Qt::ItemFlags TStrGrid2Model::flags(const QModelIndex& Index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FArrangement.RecordOfRow(Index.row()) >= 0 && Column(Index.column()).Editor == TGridEditorKind::CheckBox)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void TStrGrid2Model::Grown()
{
    for (TGridColumnStore& store : FStores)
        if (store.Count() < FRecordCount)
            store.Resize(FRecordCount);
    FArrangement.Appended(FRecordCount);
    QueueFlush();
}

void TStrGrid2Model::AppendRecords(int Count)
{
    if (Count <= 0)
        return;
    FRecordCount += Count;
    Grown();
}

void TStrGrid2Model::QueueFlush()
{
    if (FFlushQueued)
        return;
    FFlushQueued = true;
    // Each announcement costs the view time in proportion to the rows it
    // shows: a few rows go at once, many at a time, at most four times a
    // second, so that a long fetch does not keep the event loop busy.
    if (FAnnounced < kImmediateRows) {
        QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(kAnnouncePeriodMs, this, [this] {
        if (FFlushQueued)
            Flush();
    });
}

void TStrGrid2Model::AppendFilledRecords(std::vector<std::vector<QVariant>> Records)
{
    // Converted before any is appended: a value a column refuses leaves the
    // grid as it was.
    const std::size_t items = FColumns.size();
    for (std::vector<QVariant>& record : Records) {
        record.resize(items);
        for (std::size_t i = 0; i < items; ++i)
            if (record[i].isValid())
                record[i] = ConvertValue(FColumns[i].ValueType, record[i]);
    }
    if (Records.empty())
        return;
    const int first = FRecordCount;
    FRecordCount += static_cast<int>(Records.size());
    for (std::size_t i = 0; i < items; ++i) {
        TGridColumnStore& store = FStores[i];
        store.Resize(FRecordCount);
        for (std::size_t r = 0; r < Records.size(); ++r)
            if (Records[r][i].isValid())
                store.Set(first + static_cast<int>(r), Records[r][i]);
    }
    Grown();
}

void TStrGrid2Model::AppendColumns(std::vector<TGridColumnStore>& Fields, const std::vector<int>& FieldOfItem, int Rows)
{
    if (Rows <= 0)
        return;
    FRecordCount += Rows;
    for (std::size_t i = 0; i < FStores.size(); ++i) {
        const int field = i < FieldOfItem.size() ? FieldOfItem[i] : -1;
        if (field >= 0 && static_cast<std::size_t>(field) < Fields.size())
            FStores[i].AppendColumn(std::move(Fields[static_cast<std::size_t>(field)]));
    }
    Grown();
}

void TStrGrid2Model::Flush()
{
    FFlushQueued = false;
    const int rows = FArrangement.RowCount();
    if (FAnnounced >= rows)
        return;
    beginInsertRows(QModelIndex(), FAnnounced, rows - 1);
    FAnnounced = rows;
    endInsertRows();
}

void TStrGrid2Model::EndFill()
{
    FArrangement.Appended(FRecordCount);
    FAnnounced = FArrangement.RowCount();
    endResetModel();
}

void TStrGrid2Model::AddColumn(TStrGrid2Column Column)
{
    beginInsertColumns(QModelIndex(), ItemCount(), ItemCount());
    FColumns.push_back(std::move(Column));
    FStores.emplace_back();
    FStores.back().Resize(FRecordCount);
    endInsertColumns();
}

void TStrGrid2Model::ColumnChanged(int Item)
{
    Q_EMIT headerDataChanged(Qt::Horizontal, Item, Item);
    if (FAnnounced > 0)
        Q_EMIT dataChanged(index(0, Item), index(FAnnounced - 1, Item));
}

void TStrGrid2Model::DeleteRecord(int Record)
{
    if (Record < 0 || Record >= FRecordCount)
        return;
    Flush();
    const bool identity = FArrangement.Identity();
    if (identity)
        beginRemoveRows(QModelIndex(), Record, Record);
    for (TGridColumnStore& store : FStores)
        store.Erase(Record);
    --FRecordCount;
    if (!FOverrides.isEmpty()) {
        // Keys are positional: shift the ones below the removed record.
        QHash<quint64, QString> kept;
        for (auto it = FOverrides.cbegin(); it != FOverrides.cend(); ++it) {
            const int r = int(it.key() >> 32);
            const int c = int(it.key() & 0xFFFFFFFFu);
            if (r != Record)
                kept.insert(CellKey(r > Record ? r - 1 : r, c), it.value());
        }
        FOverrides = std::move(kept);
    }
    if (identity) {
        FArrangement.Reset(FRecordCount);
        FAnnounced = FRecordCount;
        endRemoveRows();
    } else {
        Rearrange();
    }
}

void TStrGrid2Model::ClearRecords()
{
    beginResetModel();
    for (TGridColumnStore& store : FStores)
        store.Clear();
    FRecordCount = 0;
    FOverrides.clear();
    FArrangement.Reset(0);
    FAnnounced = 0;
    endResetModel();
}

QVariant TStrGrid2Model::Value(int Record, int Item) const
{
    if (Record < 0 || Record >= FRecordCount || Item < 0 || Item >= ItemCount())
        return {};
    return FStores[static_cast<std::size_t>(Item)].Get(Record);
}

void TStrGrid2Model::SetValue(int Record, int Item, const QVariant& V)
{
    if (Record < 0 || Record >= RecordCount() || Item < 0 || Item >= ItemCount())
        throw Exception(QStringLiteral("Grid index out of range: column %1, record %2.").arg(Item).arg(Record));
    const QVariant converted = ConvertValue(Column(Item).ValueType, V);
    FStores[static_cast<std::size_t>(Item)].Set(Record, converted);
    FArrangement.RecordsChanged();
    if (!FOverrides.isEmpty())
        FOverrides.remove(CellKey(Record, Item));
    const int row = RowOfRecord(Record);
    if (row >= 0 && row < FAnnounced) {
        const QModelIndex i = index(row, Item);
        Q_EMIT dataChanged(i, i);
    }
}

void TStrGrid2Model::SetDisplayOverride(int Record, int Item, const QString& Text)
{
    FOverrides.insert(CellKey(Record, Item), Text);
    const int row = RowOfRecord(Record);
    if (row >= 0 && row < FAnnounced) {
        const QModelIndex i = index(row, Item);
        Q_EMIT dataChanged(i, i);
    }
}

bool TStrGrid2Model::HasDisplayOverride(int Record, int Item, QString* Text) const
{
    if (FOverrides.isEmpty())
        return false;
    const auto it = FOverrides.constFind(CellKey(Record, Item));
    if (it == FOverrides.cend())
        return false;
    *Text = it.value();
    return true;
}

QString TStrGrid2Model::ValueText(int Record, int Item) const
{
    const QVariant v = Value(Record, Item);
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        return FloatToStr(v.toDouble());
    default:
        return v.toString();
    }
}

QString TStrGrid2Model::ShownValueText(int Record, int Item) const
{
    const QVariant v = Value(Record, Item);
    if (v.typeId() == QMetaType::UnknownType || v.typeId() == QMetaType::Bool)
        return ValueText(Record, Item);
    return DisplayValue(v, DisplayKindOfValueType(Column(Item).ValueType));
}

std::size_t TStrGrid2Model::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const TGridColumnStore& store : FStores)
        bytes += store.MemoryBytes();
    return bytes;
}

void TStrGrid2Model::ShrinkToFit()
{
    for (TGridColumnStore& store : FStores)
        store.ShrinkToFit();
}

int TStrGrid2Model::RowOfRecord(int Record) const
{
    const int row = FArrangement.RowOfRecord(Record);
    return row < FAnnounced ? row : -1;
}

void TStrGrid2Model::Rearrange()
{
    beginResetModel();
    std::vector<int> passing;
    const bool filtered = FilterActive();
    if (filtered) {
        const TGridCollation collation = SessionGridCollation();
        for (int r = 0; r < FRecordCount; ++r) {
            bool pass = true;
            for (auto it = FFilters.cbegin(); pass && it != FFilters.cend(); ++it) {
                if (it.key() >= ItemCount())
                    continue;
                pass = GridFilterAccepts(it.value(), FGrid.DisplayText(r, it.key()), Value(r, it.key()),
                                         IsNumericValueType(Column(it.key()).ValueType), collation);
            }
            if (pass)
                passing.push_back(r);
        }
    }
    FArrangement.Arrange(*this, filtered ? &passing : nullptr, SessionGridCollation());
    FAnnounced = FArrangement.RowCount();
    FFlushQueued = false;
    endResetModel();
}

void TStrGrid2Model::RowsChanged()
{
    beginResetModel();
    FAnnounced = FArrangement.RowCount();
    endResetModel();
}

void TStrGrid2Model::SetFilter(int Item, const TGridFilterCondition& Condition)
{
    // A chosen operator stays while its value is still empty.
    if (Condition.Active() || Condition.Operator != TGridFilterOperator::Contains)
        FFilters.insert(Item, Condition);
    else
        FFilters.remove(Item);
}

bool TStrGrid2Model::FilterActive() const
{
    for (const TGridFilterCondition& c : FFilters)
        if (c.Active())
            return true;
    return false;
}

void TStrGrid2Model::ClearFilters() { FFilters.clear(); }

TGridKeyKind TStrGrid2Model::KeyKind(int Item) const
{
    if (Item < 0 || Item >= ItemCount())
        return TGridKeyKind::Text;
    const TGridValueType type = Column(Item).ValueType;
    if (IsNumericValueType(type) || type == TGridValueType::Boolean || type == TGridValueType::DateTime
        || FStores[static_cast<std::size_t>(Item)].IsNumeric())
        return TGridKeyKind::Number;
    return TGridKeyKind::Text;
}

bool TStrGrid2Model::NumberKey(int Record, int Item, double& Value) const
{
    const TGridColumnStore& store = FStores[static_cast<std::size_t>(Item)];
    if (store.Kind() != TGridStoreKind::Text)
        return store.Number(Record, Value);
    // Numbers and dates kept as texts: by their value.
    if (store.IsNull(Record))
        return false;
    const std::string_view t = store.Text(Record);
    const QString text = QString::fromUtf8(t.data(), qsizetype(t.size())).trimmed();
    if (Column(Item).ValueType == TGridValueType::DateTime) {
        TDateTime date;
        if (!TryStrToDateTime(text, date))
            return false;
        Value = date.Value();
        return true;
    }
    return TryStrToFloat(text, Value);
}

bool TStrGrid2Model::TextKey(int Record, int Item, std::string_view& Text, QByteArray& Scratch) const
{
    const TGridColumnStore& store = FStores[static_cast<std::size_t>(Item)];
    if (store.IsNull(Record))
        return false;
    if (store.Kind() == TGridStoreKind::Text) {
        Text = store.Text(Record);
        return true;
    }
    Scratch = ValueText(Record, Item).toUtf8();
    Text = std::string_view(Scratch.constData(), std::size_t(Scratch.size()));
    return true;
}

QString TStrGrid2Model::GroupValueText(int Record, int Item) const { return FGrid.DisplayText(Record, Item); }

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

// ---- Display -------------------------------------------------------------------------------

QString TStrGrid2::ApplyDisplayRules(int Item, const QString& Text) const
{
    QString text = Text;
    if (text.startsWith(QLatin1String(TextReferenceMarker), Qt::CaseInsensitive)) {
        try {
            const QString rest = text.mid(int(sizeof(TextReferenceMarker)) - 1);
            const qsizetype comma = rest.indexOf(QLatin1Char(','));
            bool ok = false;
            if (comma >= 0) {
                const int module = rest.left(comma).trimmed().toInt(&ok);
                bool numberOk = false;
                const int number = rest.mid(comma + 1).trimmed().toInt(&numberOk);
                if (ok && numberOk) {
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
    const int focus = FocusedRecord();
    FModel.Flush();
    FModel.Rearrange();
    ArrangementChanged(focus);
}

void TStrGrid2::ArrangementChanged(int FocusRecord)
{
    QHeaderView* header = FView->horizontalHeader();
    const auto& sort = SortKeys();
    {
        // The sign shows the first sort column; grids that follow the
        // sorting hear it from the header.
        header->setSortIndicatorShown(!sort.empty());
        header->setSortIndicator(sort.empty() ? -1 : sort.front().Column,
                                 !sort.empty() && sort.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    QList<TGridGroupByBox::TLevel> levels;
    for (const TGridSortKey& k : GroupKeys())
        levels.append({k.Column < ColCount() ? FModel.Column(k.Column).Caption : QString(), k.Descending});
    FGroupingBox->SetLevels(levels);
    for (int item = 0; item < ColCount(); ++item)
        FView->setColumnHidden(item, !FModel.Column(item).Visible || ColumnGrouped(item));
    if (FocusRecord >= 0) {
        const QModelIndex i = IndexOfRecord(FocusRecord, std::max(Col, 0) < ColCount() ? std::max(Col, 0) : 0);
        if (i.isValid())
            FView->setCurrentIndex(i);
    }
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
    std::vector<TGridSortKey> keys = GridKeysGroupedBy(GroupKeys(), Item, Position);
    // A new grouping shows its groups collapsed; the box lets it be undone.
    FModel.Arrangement().ForgetExpanded();
    if (!GroupingBoxVisible())
        SetGrouping(FGroupingItem);
    SetGroupKeys(std::move(keys));
}

void TStrGrid2::RemoveGroupLevel(int Level)
{
    std::vector<TGridSortKey> keys = GroupKeys();
    if (Level < 0 || Level >= static_cast<int>(keys.size()))
        return;
    keys.erase(keys.begin() + Level);
    SetGroupKeys(std::move(keys));
}

void TStrGrid2::ClearGrouping() { SetGroupKeys({}); }

void TStrGrid2::ExpandAll(bool Expand)
{
    const int focus = FocusedRecord();
    FModel.Arrangement().SetAllExpanded(Expand);
    FModel.RowsChanged();
    ArrangementChanged(focus);
}

void TStrGrid2::ExpandGroupRow(int Row, std::optional<bool> Expand)
{
    const int group = FModel.Arrangement().GroupOfRow(Row);
    if (group < 0)
        return;
    const bool expand = Expand.value_or(!FModel.Arrangement().Group(group).Expanded);
    if (expand == FModel.Arrangement().Group(group).Expanded)
        return;
    const int column = std::max(FView->currentIndex().column(), 0);
    FModel.Arrangement().SetExpanded(group, expand);
    FModel.RowsChanged();
    const int row = FModel.Arrangement().RowOfGroup(group);
    if (row >= 0)
        FView->setCurrentIndex(FModel.index(row, std::min(column, ColCount() - 1)));
    FView->viewport()->update();
}

void TStrGrid2::SetColumnFilter(int Item, const TGridFilterCondition& Condition)
{
    FModel.SetFilter(Item, Condition);
    if (FFilterRow && FFilterRow->Condition(Item) != Condition)
        FFilterRow->SetCondition(Item, Condition);
    Rearrange();
    FilterChanged();
}

QString TStrGrid2::GroupRowCaption(int Group) const
{
    const TGridGroup& g = FModel.Arrangement().Group(Group);
    const int record = FModel.Arrangement().ArrangedRecord(g.Begin);
    const QString caption = g.Column < ColCount() ? FModel.Column(g.Column).Caption.trimmed() : QString();
    return caption + QStringLiteral(" : ") + DisplayText(record, g.Column) + QStringLiteral("  (")
         + GridOwnText(TGridOwnText::RecordCount).arg(g.RecordCount()) + u')';
}

bool TStrGrid2::GroupRowInfo(int Row, TGridGroupRowInfo& Info) const
{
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
    state.Sortable = FModel.Column(Item).Sorting;
    for (const TGridSortKey& k : SortKeys())
        if (k.Column == Item)
            state.SortState = k.Descending ? 2 : 1;
    for (const TGridSortKey& k : GroupKeys())
        if (k.Column == Item)
            state.SortState = k.Descending ? 2 : 1;
    state.AnySorting = !SortKeys().empty();
    state.ColumnGrouped = ColumnGrouped(Item);
    state.AnyGrouping = !GroupKeys().empty();
    state.GroupByBoxVisible = GroupingBoxVisible();
    state.FilterRowVisible = FilterRowVisible();
    for (int c = 0; c < ColCount(); ++c) {
        const TStrGrid2Column& column = FModel.Column(c);
        if (!column.HiddenFromCustomization && c >= FFixedCols)
            state.Columns.append({c, column.Caption, column.Visible});
    }
    TGridHeaderMenuActions actions;
    actions.Sort = [this, Item](int Order) {
        if (ColumnGrouped(Item)) {
            std::vector<TGridSortKey> keys = GroupKeys();
            for (TGridSortKey& k : keys)
                if (k.Column == Item)
                    k.Descending = Order == 2;
            SetGroupKeys(std::move(keys));
            return;
        }
        SortByColumn(Item, Order == 2);
    };
    actions.ClearSorting = [this] { ClearSorting(); };
    actions.Group = [this, Item](bool Group) {
        if (Group) {
            GroupByColumn(Item, -1);
            return;
        }
        const auto& keys = GroupKeys();
        for (int level = 0; level < static_cast<int>(keys.size()); ++level)
            if (keys[static_cast<std::size_t>(level)].Column == Item)
                RemoveGroupLevel(level);
    };
    actions.ClearGrouping = [this] { ClearGrouping(); };
    actions.ExpandAll = [this](bool Expand) { ExpandAll(Expand); };
    actions.SwitchGroupByBox = [this] { SetGrouping(FGroupingItem); };
    actions.SwitchFilterRow = [this] { SwitchFilterRow(FFilterRowItem); };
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
    if (AViewInfo.Selected)
        AViewInfo.Background = QColor(0xA4, 0xA0, 0xA0);
    if (OnCustomDrawCell)
        OnCustomDrawCell(*this, ACanvas, AViewInfo, ADone);
}

QString TStrGrid2::EmptyText() const { return GridText(TGridTextGroup::Grid, QStringLiteral("<No data to display>")); }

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
