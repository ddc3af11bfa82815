#include "reporting/reportbook/frozen_panes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace kvx::reportbook {

namespace {

// Darker than the grid's lines, so that the frozen edge reads as an edge.
const QColor kFreezeLineColor(0x40, 0x40, 0x40);

QWidget* MakeFreezeLine(QWidget& Parent, const char* Name)
{
    auto* line = new QWidget(&Parent);
    line->setObjectName(QString::fromLatin1(Name));
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, kFreezeLineColor);
    line->setPalette(p);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->hide();
    return line;
}

// The height of the first Count rows, or width of the first Count columns,
// as the grid shows them.
int FrozenExtent(const QHeaderView& Header, int Count)
{
    int extent = 0;
    for (int i = 0; i < std::min(Count, Header.count()); ++i)
        if (!Header.isSectionHidden(i))
            extent += Header.sectionSize(i);
    return extent;
}

} // namespace

TFrozenPanes::TFrozenPanes(QTableView& Grid)
    : QObject(&Grid), FGrid(Grid), FTop(MakePane("FrozenRows", true, false)),
      FLeft(MakePane("FrozenColumns", false, true)), FCorner(MakePane("FrozenCorner", false, false)),
      FRowLine(MakeFreezeLine(Grid, "FreezeRowLine")), FColLine(MakeFreezeLine(Grid, "FreezeColumnLine"))
{
    // The panes follow the grid; they have no scroll bars of their own.
    connect(FGrid.horizontalScrollBar(), &QScrollBar::valueChanged, FTop->horizontalScrollBar(), &QScrollBar::setValue);
    connect(FGrid.verticalScrollBar(), &QScrollBar::valueChanged, FLeft->verticalScrollBar(), &QScrollBar::setValue);
    connect(FGrid.horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Col, int, int Size) {
        for (QTableView* pane : {FTop, FLeft, FCorner})
            pane->setColumnWidth(Col, Size);
        Place();
    });
    connect(FGrid.verticalHeader(), &QHeaderView::sectionResized, this, [this](int Row, int, int Size) {
        for (QTableView* pane : {FTop, FLeft, FCorner})
            pane->setRowHeight(Row, Size);
        Place();
    });
    connect(FGrid.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { KeepOutOfPanes(Current); });
    FGrid.installEventFilter(this);
    FGrid.viewport()->installEventFilter(this);
}

QTableView* TFrozenPanes::MakePane(const char* Name, bool RowNumbers, bool ColumnTitles)
{
    auto* pane = new QTableView(&FGrid);
    pane->setObjectName(QString::fromLatin1(Name));
    pane->setModel(FGrid.model());
    pane->setSelectionModel(FGrid.selectionModel());
    pane->setSelectionMode(FGrid.selectionMode());
    // The keyboard stays with the grid, and a pane never scrolls to the
    // grid's current cell: it shows its frozen cells whatever is current.
    pane->setFocusPolicy(Qt::NoFocus);
    pane->setAutoScroll(false);
    pane->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pane->setFrameShape(QFrame::NoFrame);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->verticalHeader()->setVisible(RowNumbers);
    pane->horizontalHeader()->setVisible(ColumnTitles);
    pane->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pane->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pane->viewport()->installEventFilter(this);
    connect(pane, &QTableView::doubleClicked, &FGrid, &QTableView::doubleClicked);
    pane->hide();
    return pane;
}

void TFrozenPanes::SetFreeze(int Rows, int Cols, const std::vector<QRect>& Spans)
{
    FRows = std::max(0, Rows);
    FCols = std::max(0, Cols);
    for (QTableView* pane : {FTop, FLeft, FCorner})
        CopyLook(*pane, Spans);
    Place();
}

void TFrozenPanes::CopyLook(QTableView& Pane, const std::vector<QRect>& Spans) const
{
    Pane.setFont(FGrid.font());
    Pane.setShowGrid(FGrid.showGrid());
    Pane.setGridStyle(FGrid.gridStyle());
    const QHeaderView* columns = FGrid.horizontalHeader();
    const QHeaderView* rows = FGrid.verticalHeader();
    Pane.horizontalHeader()->setDefaultSectionSize(columns->defaultSectionSize());
    Pane.verticalHeader()->setDefaultSectionSize(rows->defaultSectionSize());
    for (int c = 0; c < columns->count(); ++c) {
        Pane.setColumnWidth(c, columns->sectionSize(c));
        Pane.setColumnHidden(c, columns->isSectionHidden(c));
    }
    for (int r = 0; r < rows->count(); ++r) {
        Pane.setRowHeight(r, rows->sectionSize(r));
        Pane.setRowHidden(r, rows->isSectionHidden(r));
    }
    Pane.clearSpans();
    for (const QRect& s : Spans)
        if (s.width() > 1 || s.height() > 1)
            Pane.setSpan(s.top(), s.left(), s.height(), s.width());
}

void TFrozenPanes::Place()
{
    const QHeaderView* columns = FGrid.horizontalHeader();
    const QHeaderView* rows = FGrid.verticalHeader();
    const QRect view = FGrid.viewport()->geometry();   // in the grid, below and right of the headers
    const int titles = columns->isVisible() ? columns->height() : 0;
    const int numbers = rows->isVisible() ? rows->width() : 0;
    const int height = std::min(FrozenExtent(*rows, FRows), view.height());
    const int width = std::min(FrozenExtent(*columns, FCols), view.width());
    const int left = view.left() - numbers;
    const int top = view.top() - titles;

    FTop->verticalHeader()->setFixedWidth(numbers);
    FTop->setGeometry(left, view.top(), numbers + view.width(), height);
    FLeft->horizontalHeader()->setFixedHeight(titles);
    FLeft->setGeometry(view.left(), top, width, titles + view.height());
    FCorner->setGeometry(view.left(), view.top(), width, height);
    FRowLine->setGeometry(left, view.top() + height - 1, numbers + view.width(), 1);
    FColLine->setGeometry(view.left() + width - 1, top, 1, titles + view.height());

    FTop->horizontalScrollBar()->setValue(FGrid.horizontalScrollBar()->value());
    FLeft->verticalScrollBar()->setValue(FGrid.verticalScrollBar()->value());
    FTop->setVisible(height > 0);
    FLeft->setVisible(width > 0);
    FCorner->setVisible(height > 0 && width > 0);
    FRowLine->setVisible(height > 0);
    FColLine->setVisible(width > 0);
    for (QWidget* w : {static_cast<QWidget*>(FTop), static_cast<QWidget*>(FLeft), static_cast<QWidget*>(FCorner),
                       FRowLine, FColLine})
        w->raise();
}

void TFrozenPanes::KeepOutOfPanes(const QModelIndex& Current)
{
    if (!Current.isValid())
        return;
    // Scrolled by the grid's own rule first; then, when the cell lies under
    // a pane, by as much as the pane covers of it.
    const int height = FrozenExtent(*FGrid.verticalHeader(), FRows);
    const int y = FGrid.rowViewportPosition(Current.row());
    if (Current.row() >= FRows && FRows > 0 && y < height) {
        QScrollBar* bar = FGrid.verticalScrollBar();
        bar->setValue(FGrid.verticalScrollMode() == QAbstractItemView::ScrollPerItem
                          ? bar->value() - (FGrid.verticalHeader()->visualIndexAt(height) - FGrid.verticalHeader()->visualIndexAt(y))
                          : bar->value() - (height - y));
    }
    const int width = FrozenExtent(*FGrid.horizontalHeader(), FCols);
    const int x = FGrid.columnViewportPosition(Current.column());
    if (Current.column() >= FCols && FCols > 0 && x < width) {
        QScrollBar* bar = FGrid.horizontalScrollBar();
        bar->setValue(FGrid.horizontalScrollMode() == QAbstractItemView::ScrollPerItem
                          ? bar->value() - (FGrid.horizontalHeader()->visualIndexAt(width) -
                                            FGrid.horizontalHeader()->visualIndexAt(x))
                          : bar->value() - (width - x));
    }
}

bool TFrozenPanes::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Wheel:
        // The wheel over a pane scrolls the grid, which the panes follow.
        if (Watched != FGrid.viewport()) {
            QCoreApplication::sendEvent(FGrid.viewport(), Event);
            return true;
        }
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
        if (Watched == &FGrid || Watched == FGrid.viewport())
            Place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
}

} // namespace kvx::reportbook
