#include "controls/grid_view.h"

#include "forms/grid_strings.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QToolButton>

namespace kvx {

namespace {

const QString kColumnMime = QStringLiteral("application/x-kvx-grid-column");
const QString kLevelMime = QStringLiteral("application/x-kvx-grid-group-level");
constexpr int kGroupIndent = 16;
constexpr int kSignSize = 9;

QMimeData* NewGridMime(const QString& Type, const void* Grid, int Index)
{
    auto* mime = new QMimeData;
    mime->setData(Type, QByteArray::number(reinterpret_cast<quintptr>(Grid)) + ':' + QByteArray::number(Index));
    return mime;
}

int IndexOfGridMime(const QMimeData* Mime, const QString& Type, const void* Grid)
{
    if (!Mime || !Mime->hasFormat(Type))
        return -1;
    const QList<QByteArray> parts = Mime->data(Type).split(':');
    if (parts.size() != 2 || parts[0].toULongLong() != reinterpret_cast<quintptr>(Grid))
        return -1;
    bool ok = false;
    const int index = parts[1].toInt(&ok);
    return ok ? index : -1;
}

} // namespace

QMimeData* NewGridColumnMime(const void* Grid, int Column) { return NewGridMime(kColumnMime, Grid, Column); }
QMimeData* NewGridGroupLevelMime(const void* Grid, int Level) { return NewGridMime(kLevelMime, Grid, Level); }
int GridColumnOfMime(const QMimeData* Mime, const void* Grid) { return IndexOfGridMime(Mime, kColumnMime, Grid); }
int GridGroupLevelOfMime(const QMimeData* Mime, const void* Grid) { return IndexOfGridMime(Mime, kLevelMime, Grid); }

// ---- Table ---------------------------------------------------------------------------------------

namespace {

// Qt's header shows an ascending sort as SortDown, which the style draws
// pointing down; the user knows ▲ for ascending and ▼ for descending, as
// the family's grids have always shown them.
class TSortSignStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override
    {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(Option);
        if (Element != PE_IndicatorHeaderArrow || !header) {
            QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
            return;
        }
        QStyleOptionHeader turned(*header);
        if (header->sortIndicator == QStyleOptionHeader::SortUp)
            turned.sortIndicator = QStyleOptionHeader::SortDown;
        else if (header->sortIndicator == QStyleOptionHeader::SortDown)
            turned.sortIndicator = QStyleOptionHeader::SortUp;
        QProxyStyle::drawPrimitive(Element, &turned, Painter, Widget);
    }
};

// One for every grid header, made with the application's style.
QStyle* SortSignStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new TSortSignStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

TGridTableView::TGridTableView(IGridViewOwner& Owner, QWidget* Parent) : QTableView(Parent), FOwner(Owner)
{
    QHeaderView* header = horizontalHeader();
    header->setStyle(SortSignStyle());
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->viewport()->installEventFilter(this);
    header->viewport()->setAcceptDrops(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int Section) { FOwner.HeaderClicked(Section, FPressModifiers); });
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& Pos) {
        const int column = horizontalHeader()->logicalIndexAt(Pos);
        if (column >= 0)
            ShowHeaderMenu(column, horizontalHeader()->viewport()->mapToGlobal(Pos));
    });
}

void TGridTableView::ShowHeaderMenu(int Column, const QPoint& GlobalPos)
{
    if (FHeaderMenu)
        FHeaderMenu->deleteLater();
    FHeaderMenu = new QMenu(this);
    FHeaderMenu->setObjectName(QStringLiteral("GridHeaderMenu"));
    FHeaderMenu->setAttribute(Qt::WA_DeleteOnClose);
    FOwner.FillHeaderMenu(Column, *FHeaderMenu);
    FHeaderMenu->popup(GlobalPos);
}

void TGridTableView::StartHeaderDrag(int Column)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(NewGridColumnMime(&FOwner, Column));
    const QHeaderView* header = horizontalHeader();
    const QRect section(header->sectionViewportPosition(Column), 0, header->sectionSize(Column), header->height());
    drag->setPixmap(header->viewport()->grab(section));
    drag->exec(Qt::MoveAction);
}

QRect TGridTableView::ExpandSignRect(int Row) const
{
    TGridGroupRowInfo info;
    if (!FOwner.GroupRowInfo(Row, info))
        return {};
    const int y = rowViewportPosition(Row);
    const int h = rowHeight(Row);
    return QRect(4 + info.Level * kGroupIndent - horizontalOffset(), y + (h - kSignSize) / 2, kSignSize, kSignSize);
}

void TGridTableView::PaintGroupRow(QPainter& Painter, int Row, const TGridGroupRowInfo& Info)
{
    const QRect rect(0, rowViewportPosition(Row), viewport()->width(), rowHeight(Row));
    const bool current = currentIndex().isValid() && currentIndex().row() == Row;
    const QColor fill = current && hasFocus() ? palette().color(QPalette::Highlight).lighter(135)
                                              : QColor(0xEA, 0xEA, 0xEA);
    Painter.fillRect(rect.adjusted(0, 0, 0, -1), fill);
    Painter.setPen(gridStyle() == Qt::NoPen ? QColor(0xC8, 0xC8, 0xC8) : QColor(0xB4, 0xB4, 0xB4));
    Painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    const QRect sign = ExpandSignRect(Row);
    Painter.setPen(QColor(0x50, 0x50, 0x50));
    Painter.setBrush(Qt::white);
    Painter.drawRect(sign);
    const QPoint c = sign.center();
    Painter.drawLine(c.x() - 2, c.y(), c.x() + 2, c.y());
    if (!Info.Expanded)
        Painter.drawLine(c.x(), c.y() - 2, c.x(), c.y() + 2);
    QFont f = font();
    f.setBold(true);
    Painter.setFont(f);
    Painter.setPen(palette().color(QPalette::WindowText));
    const QRect text(sign.right() + 7, rect.top(), rect.width() - sign.right() - 9 + horizontalOffset(), rect.height());
    Painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Info.Caption);
}

void TGridTableView::paintEvent(QPaintEvent* Event)
{
    QTableView::paintEvent(Event);
    QPainter painter(viewport());
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) {
        const QString empty = FOwner.EmptyText();
        if (!empty.isEmpty() && model() && model()->columnCount() > 0) {
            painter.setPen(QColor(0x70, 0x70, 0x70));
            painter.drawText(viewport()->rect().adjusted(4, 10, -4, 0), Qt::AlignHCenter | Qt::AlignTop, empty);
        }
        return;
    }
    int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    if (first < 0)
        return;
    if (last < 0)
        last = rows - 1;
    TGridGroupRowInfo info;
    for (int r = first; r <= last; ++r)
        if (!isRowHidden(r) && FOwner.GroupRowInfo(r, info))
            PaintGroupRow(painter, r, info);
}

void TGridTableView::mousePressEvent(QMouseEvent* Event)
{
    const QModelIndex index = indexAt(Event->position().toPoint());
    if (index.isValid() && Event->button() == Qt::LeftButton
        && ExpandSignRect(index.row()).adjusted(-3, -3, 3, 3).contains(Event->position().toPoint())) {
        setCurrentIndex(index);
        FOwner.ExpandGroupRow(index.row(), std::nullopt);
        Event->accept();
        return;
    }
    QTableView::mousePressEvent(Event);
}

bool TGridTableView::GroupRowDoubleClick(QMouseEvent* Event)
{
    const QModelIndex index = indexAt(Event->position().toPoint());
    TGridGroupRowInfo info;
    if (!index.isValid() || !FOwner.GroupRowInfo(index.row(), info))
        return false;
    FOwner.ExpandGroupRow(index.row(), std::nullopt);
    Event->accept();
    return true;
}

void TGridTableView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (!GroupRowDoubleClick(Event))
        QTableView::mouseDoubleClickEvent(Event);
}

bool TGridTableView::GroupRowKey(QKeyEvent* Event)
{
    const QModelIndex current = currentIndex();
    TGridGroupRowInfo info;
    if (!current.isValid() || !FOwner.GroupRowInfo(current.row(), info))
        return false;
    std::optional<bool> expand;
    switch (Event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Plus: expand = true; break;
    case Qt::Key_Left:
    case Qt::Key_Minus: expand = false; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: break;
    default: return false;
    }
    FOwner.ExpandGroupRow(current.row(), expand);
    Event->accept();
    return true;
}

void TGridTableView::keyPressEvent(QKeyEvent* Event)
{
    if (!GroupRowKey(Event))
        QTableView::keyPressEvent(Event);
}

bool TGridTableView::eventFilter(QObject* Watched, QEvent* Event)
{
    QHeaderView* header = horizontalHeader();
    if (Watched != header->viewport())
        return QTableView::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(Event);
        FPressedSection = e->button() == Qt::LeftButton ? header->logicalIndexAt(e->position().toPoint()) : -1;
        FPressPos = e->position().toPoint();
        FPressModifiers = e->modifiers();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(Event);
        // Up, out of the header: the column goes to the grouping box.
        if (FPressedSection >= 0 && (e->buttons() & Qt::LeftButton) && e->position().y() < -8) {
            const int column = FPressedSection;
            FPressedSection = -1;
            // The header's own move ends where it began (no click, no move).
            const QSignalBlocker block(header);
            QMouseEvent release(QEvent::MouseButtonRelease, FPressPos, header->viewport()->mapToGlobal(FPressPos),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &release);
            StartHeaderDrag(column);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        FPressedSection = -1;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(Event);
        if (GridGroupLevelOfMime(e->mimeData(), &FOwner) >= 0) {
            e->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(Event);
        const int level = GridGroupLevelOfMime(e->mimeData(), &FOwner);
        if (level >= 0) {
            e->acceptProposedAction();
            FOwner.RemoveGroupLevel(level);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QTableView::eventFilter(Watched, Event);
}

// ---- Cells ---------------------------------------------------------------------------------------

TGridCellDelegate::TGridCellDelegate(IGridViewOwner& Owner, QObject* Parent)
    : QStyledItemDelegate(Parent), FOwner(Owner)
{
}

void TGridCellDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    TGridGroupRowInfo group;
    if (FOwner.GroupRowInfo(Index.row(), group))
        return;   // the view draws the group row across the row
    QStyleOptionViewItem opt = Option;
    initStyleOption(&opt, Index);
    TGridCellDraw cell;
    cell.Record = RecordOfRow ? RecordOfRow(Index.row()) : Index.row();
    cell.Column = Index.column();
    cell.Rect = opt.rect;
    cell.Selected = opt.state & QStyle::State_Selected;
    cell.Text = opt.text;
    cell.Font = opt.font;
    cell.Alignment = opt.displayAlignment;
    if (cell.Selected) {
        cell.Background = opt.palette.color(QPalette::Highlight);
        cell.Foreground = opt.palette.color(QPalette::HighlightedText);
    } else {
        cell.Background = opt.backgroundBrush.style() != Qt::NoBrush ? opt.backgroundBrush.color()
                                                                      : opt.palette.color(QPalette::Base);
        cell.Foreground = opt.palette.color(QPalette::Text);
    }
    bool done = false;
    Painter->save();
    FOwner.CustomDrawCell(*Painter, cell, done);
    Painter->restore();
    if (done)
        return;
    opt.text = cell.Text;
    opt.font = cell.Font;
    opt.fontMetrics = QFontMetrics(cell.Font);
    opt.displayAlignment = cell.Alignment;
    opt.rect = cell.Rect;
    if (cell.Selected) {
        opt.palette.setColor(QPalette::Highlight, cell.Background);
        opt.palette.setColor(QPalette::HighlightedText, cell.Foreground);
    } else {
        opt.backgroundBrush = cell.Background;
        opt.palette.setColor(QPalette::Text, cell.Foreground);
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, widget);
}

// ---- Grouping box --------------------------------------------------------------------------------

TGridGroupByBox::TGridGroupByBox(IGridViewOwner& Owner, const void* Grid, QWidget* Parent)
    : QFrame(Parent), FOwner(Owner), FGrid(Grid)
{
    setObjectName(QStringLiteral("GroupByBox"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xD8, 0xD8, 0xD8));
    setPalette(p);
    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(6, 4, 6, 4);
    FLayout->setSpacing(4);
    FPrompt = new QLabel(Prompt(), this);
    FPrompt->setObjectName(QStringLiteral("GroupByBoxPrompt"));
    FPrompt->setStyleSheet(QStringLiteral("color: #505050;"));
    FLayout->addWidget(FPrompt);
    FLayout->addStretch(1);
    setMinimumHeight(30);
}

QString TGridGroupByBox::Prompt() const
{
    return GridText(TGridTextGroup::Grid, QStringLiteral("Drag a column header here to group by that column"));
}

void TGridGroupByBox::SetLevels(const QList<TLevel>& Levels)
{
    FLevels = Levels;
    Rebuild();
}

void TGridGroupByBox::Rebuild()
{
    // The old chips go at the next turn of the event loop (one of them may be
    // the button being clicked); out of the box at once.
    for (QWidget* w : FChips) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    FChips.clear();
    while (FLayout->count() > 1) {
        QLayoutItem* item = FLayout->takeAt(1);
        delete item;
    }
    FPrompt->setText(Prompt());
    FPrompt->setVisible(FLevels.isEmpty());
    for (int level = 0; level < FLevels.size(); ++level) {
        if (level > 0) {
            auto* arrow = new QLabel(QStringLiteral("›"), this);
            FChips.append(arrow);
            FLayout->addWidget(arrow);
        }
        auto* chip = new QFrame(this);
        chip->setObjectName(QStringLiteral("GroupChip%1").arg(level));
        chip->setFrameShape(QFrame::StyledPanel);
        chip->setAutoFillBackground(true);
        QPalette p = chip->palette();
        p.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
        chip->setPalette(p);
        chip->setProperty("KvxGroupLevel", level);
        chip->setCursor(Qt::PointingHandCursor);
        chip->installEventFilter(this);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 1, 2, 1);
        row->setSpacing(4);
        auto* caption = new QLabel(FLevels[level].Caption + (FLevels[level].Descending ? QStringLiteral("  ▼")
                                                                                         : QStringLiteral("  ▲")),
                                   chip);
        caption->setObjectName(QStringLiteral("GroupChipCaption%1").arg(level));
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(caption);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("GroupChipRemove%1").arg(level));
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setToolTip(GridOwnText(TGridOwnText::RemoveFromGrouping));
        connect(remove, &QToolButton::clicked, this, [this, level] { FOwner.RemoveGroupLevel(level); });
        row->addWidget(remove);
        FChips.append(chip);
        FLayout->addWidget(chip);
    }
    FLayout->addStretch(1);
}

int TGridGroupByBox::PositionAt(const QPoint& Pos) const
{
    int position = 0;
    for (QWidget* w : FChips)
        if (w->property("KvxGroupLevel").isValid() && w->geometry().center().x() < Pos.x())
            ++position;
    return position;
}

void TGridGroupByBox::dragEnterEvent(QDragEnterEvent* Event)
{
    if (GridColumnOfMime(Event->mimeData(), FGrid) >= 0 || GridGroupLevelOfMime(Event->mimeData(), FGrid) >= 0)
        Event->acceptProposedAction();
}

void TGridGroupByBox::dragMoveEvent(QDragMoveEvent* Event)
{
    if (GridColumnOfMime(Event->mimeData(), FGrid) >= 0 || GridGroupLevelOfMime(Event->mimeData(), FGrid) >= 0)
        Event->acceptProposedAction();
}

void TGridGroupByBox::dropEvent(QDropEvent* Event)
{
    const int position = PositionAt(Event->position().toPoint());
    const int column = GridColumnOfMime(Event->mimeData(), FGrid);
    const int level = GridGroupLevelOfMime(Event->mimeData(), FGrid);
    if (column < 0 && level < 0)
        return;
    Event->acceptProposedAction();
    if (column >= 0)
        FOwner.GroupByColumn(column, position);
    else if (OnMoveLevel)
        OnMoveLevel(level, position);
}

bool TGridGroupByBox::eventFilter(QObject* Watched, QEvent* Event)
{
    auto* chip = qobject_cast<QWidget*>(Watched);
    if (!chip || !chip->property("KvxGroupLevel").isValid())
        return QFrame::eventFilter(Watched, Event);
    const int level = chip->property("KvxGroupLevel").toInt();
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
        FChipPressed = level;
        FChipPressPos = static_cast<QMouseEvent*>(Event)->position().toPoint();
        return true;
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (FChipPressed == level && (e->position().toPoint() - FChipPressPos).manhattanLength()
                                         >= QApplication::startDragDistance()) {
            FChipPressed = -1;
            auto* drag = new QDrag(chip);
            drag->setMimeData(NewGridGroupLevelMime(FGrid, level));
            drag->setPixmap(chip->grab());
            drag->exec(Qt::MoveAction);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (FChipPressed == level && OnToggleOrder) {
            FChipPressed = -1;
            OnToggleOrder(level);
        }
        return true;
    default:
        return QFrame::eventFilter(Watched, Event);
    }
}

// ---- Header menu ---------------------------------------------------------------------------------

void SetGridSortGroupEntries(IGridViewOwner& Grid, int Column, bool Sortable, TGridHeaderMenuState& State,
                             TGridHeaderMenuActions& Actions)
{
    State.Sortable = Sortable;
    for (const TGridSortKey& k : Grid.SortKeys())
        if (k.Column == Column)
            State.SortState = k.Descending ? 2 : 1;
    for (const TGridSortKey& k : Grid.GroupKeys())
        if (k.Column == Column)
            State.SortState = k.Descending ? 2 : 1;
    State.AnySorting = !Grid.SortKeys().empty();
    State.ColumnGrouped = Grid.ColumnGrouped(Column);
    State.AnyGrouping = !Grid.GroupKeys().empty();
    IGridViewOwner* grid = &Grid;
    Actions.Sort = [grid, Column](int Order) {
        if (grid->ColumnGrouped(Column)) {
            std::vector<TGridSortKey> keys = grid->GroupKeys();
            for (TGridSortKey& k : keys)
                if (k.Column == Column)
                    k.Descending = Order == 2;
            grid->SetGroupKeys(std::move(keys));
            return;
        }
        grid->SortByColumn(Column, Order == 2, false);
    };
    Actions.ClearSorting = [grid] { grid->ClearSorting(-1); };
    Actions.Group = [grid, Column](bool Group) {
        if (Group) {
            grid->GroupByColumn(Column, -1);
            return;
        }
        const auto& keys = grid->GroupKeys();
        for (int level = 0; level < static_cast<int>(keys.size()); ++level)
            if (keys[static_cast<std::size_t>(level)].Column == Column)
                grid->RemoveGroupLevel(level);
    };
    Actions.ClearGrouping = [grid] { grid->ClearGrouping(); };
    Actions.ExpandAll = [grid](bool Expand) { grid->ExpandAll(Expand); };
}

void FillGridHeaderMenu(QMenu& Menu, const TGridHeaderMenuState& State, const TGridHeaderMenuActions& Actions)
{
    auto add = [&](const char* Name, TGridOwnText Text, std::function<void()> Run) {
        QAction* a = Menu.addAction(GridOwnText(Text));
        a->setObjectName(QLatin1String(Name));
        QObject::connect(a, &QAction::triggered, &Menu, std::move(Run));
        return a;
    };
    QAction* asc = add("mnHeaderSortAsc", TGridOwnText::SortAscending, [f = Actions.Sort] { f(1); });
    asc->setCheckable(true);
    asc->setChecked(State.SortState == 1);
    QAction* desc = add("mnHeaderSortDesc", TGridOwnText::SortDescending, [f = Actions.Sort] { f(2); });
    desc->setCheckable(true);
    desc->setChecked(State.SortState == 2);
    QAction* clear = add("mnHeaderClearSort", TGridOwnText::ClearSorting, Actions.ClearSorting);
    asc->setEnabled(State.Sortable);
    desc->setEnabled(State.Sortable);
    clear->setEnabled(State.AnySorting);
    Menu.addSeparator();
    if (State.ColumnGrouped)
        add("mnHeaderUngroup", TGridOwnText::RemoveFromGrouping, [f = Actions.Group] { f(false); });
    else
        add("mnHeaderGroup", TGridOwnText::GroupByThisColumn, [f = Actions.Group] { f(true); })
            ->setEnabled(State.Sortable);
    QAction* box = add("mnHeaderGroupBox", TGridOwnText::GroupByBox, Actions.SwitchGroupByBox);
    box->setCheckable(true);
    box->setChecked(State.GroupByBoxVisible);
    if (State.AnyGrouping) {
        add("mnHeaderExpandAll", TGridOwnText::ExpandAll, [f = Actions.ExpandAll] { f(true); });
        add("mnHeaderCollapseAll", TGridOwnText::CollapseAll, [f = Actions.ExpandAll] { f(false); });
        add("mnHeaderClearGrouping", TGridOwnText::ClearGrouping, Actions.ClearGrouping);
    }
    Menu.addSeparator();
    add("mnHeaderBestFit", TGridOwnText::BestFit, Actions.BestFit);
    add("mnHeaderBestFitAll", TGridOwnText::BestFitAll, Actions.BestFitAll);
    if (Actions.SwitchFilterRow) {
        QAction* filter = add("mnHeaderFilterRow", TGridOwnText::FilterRow, Actions.SwitchFilterRow);
        filter->setCheckable(true);
        filter->setChecked(State.FilterRowVisible);
    }
    if (!State.Columns.isEmpty() && Actions.ShowColumn) {
        QMenu* columns = Menu.addMenu(GridText(TGridTextGroup::Grid, QStringLiteral("Columns")));
        columns->menuAction()->setObjectName(QStringLiteral("mnHeaderColumns"));
        for (const auto& c : State.Columns) {
            QAction* a = columns->addAction(c.Caption);
            a->setCheckable(true);
            a->setChecked(c.Visible);
            QObject::connect(a, &QAction::toggled, &Menu,
                             [f = Actions.ShowColumn, column = c.Column](bool on) { f(column, on); });
        }
    }
}

// ---- Filter row ----------------------------------------------------------------------------------

TGridFilterRow::TGridFilterRow(QTableView& View, const QString& EditName, QWidget* Parent)
    : QWidget(Parent), FView(View), FEditName(EditName)
{
    setObjectName(QStringLiteral("FilterRow"));
}

void TGridFilterRow::SetColumnCount(int Count)
{
    while (static_cast<int>(FCells.size()) > Count) {
        delete FCells.back().Operator;
        delete FCells.back().Edit;
        FCells.pop_back();
    }
    while (static_cast<int>(FCells.size()) < Count) {
        const int column = static_cast<int>(FCells.size());
        TCell cell;
        cell.Operator = new QToolButton(this);
        cell.Operator->setObjectName(QStringLiteral("FilterOperator%1").arg(column));
        cell.Operator->setAutoRaise(true);
        cell.Operator->setText(GridFilterOperatorSign(cell.Op));
        cell.Operator->setToolTip(GridFilterOperatorText(cell.Op));
        cell.Operator->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(cell.Operator);
        menu->setObjectName(QStringLiteral("FilterOperatorMenu%1").arg(column));
        for (TGridFilterOperator op : GridFilterOperators()) {
            QAction* a = menu->addAction(GridFilterOperatorText(op));
            a->setData(static_cast<int>(op));
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, column, op] {
                FCells[static_cast<std::size_t>(column)].Op = op;
                Changed(column);
            });
        }
        connect(menu, &QMenu::aboutToShow, this, [this, column, menu] {
            for (QAction* a : menu->actions())
                a->setChecked(a->data().toInt() == static_cast<int>(FCells[static_cast<std::size_t>(column)].Op));
        });
        cell.Operator->setMenu(menu);
        cell.Edit = new QLineEdit(this);
        cell.Edit->setObjectName(FEditName.arg(column));
        connect(cell.Edit, &QLineEdit::textChanged, this, [this, column] { Changed(column); });
        FCells.push_back(cell);
    }
    Layout();
}

void TGridFilterRow::Changed(int Column)
{
    TCell& cell = FCells[static_cast<std::size_t>(Column)];
    cell.Operator->setText(GridFilterOperatorSign(cell.Op));
    cell.Operator->setToolTip(GridFilterOperatorText(cell.Op));
    if (OnChanged)
        OnChanged(Column, Condition(Column));
}

void TGridFilterRow::SetCondition(int Column, const TGridFilterCondition& Condition)
{
    if (Column < 0 || Column >= static_cast<int>(FCells.size()))
        return;
    TCell& cell = FCells[static_cast<std::size_t>(Column)];
    cell.Op = Condition.Operator;
    cell.Operator->setText(GridFilterOperatorSign(cell.Op));
    cell.Operator->setToolTip(GridFilterOperatorText(cell.Op));
    if (cell.Edit->text() != Condition.Value) {
        const QSignalBlocker block(cell.Edit);
        cell.Edit->setText(Condition.Value);
    }
}

TGridFilterCondition TGridFilterRow::Condition(int Column) const
{
    if (Column < 0 || Column >= static_cast<int>(FCells.size()))
        return {};
    const TCell& cell = FCells[static_cast<std::size_t>(Column)];
    return {cell.Op, cell.Edit->text()};
}

QLineEdit* TGridFilterRow::Edit(int Column) const
{
    return Column >= 0 && Column < static_cast<int>(FCells.size()) ? FCells[static_cast<std::size_t>(Column)].Edit
                                                                   : nullptr;
}

QToolButton* TGridFilterRow::OperatorButton(int Column) const
{
    return Column >= 0 && Column < static_cast<int>(FCells.size())
               ? FCells[static_cast<std::size_t>(Column)].Operator
               : nullptr;
}

void TGridFilterRow::Layout()
{
    const QHeaderView* header = FView.horizontalHeader();
    const int height = header->sizeHint().height() + 4;
    setFixedHeight(height);
    if (isHidden())
        return;
    const int left = FView.frameWidth() + (FView.verticalHeader()->isVisible() ? FView.verticalHeader()->width() : 0);
    for (int c = 0; c < static_cast<int>(FCells.size()); ++c) {
        const TCell& cell = FCells[static_cast<std::size_t>(c)];
        const bool shown = c < (FView.model() ? FView.model()->columnCount() : 0) && !FView.isColumnHidden(c)
                        && (!ColumnFilterable || ColumnFilterable(c));
        cell.Operator->setVisible(shown);
        cell.Edit->setVisible(shown);
        if (!shown)
            continue;
        const int x = left + FView.columnViewportPosition(c);
        const int w = FView.columnWidth(c);
        const int op = std::min(22, w / 3);
        cell.Operator->setGeometry(x, 0, op, height);
        cell.Edit->setGeometry(x + op, 0, w - op, height);
    }
}

bool TGridFilterRow::event(QEvent* Event)
{
    const bool result = QWidget::event(Event);
    if (Event->type() == QEvent::Show || Event->type() == QEvent::Resize)
        Layout();
    return result;
}

} // namespace kvx
