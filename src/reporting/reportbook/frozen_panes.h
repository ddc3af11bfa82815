#pragma once
// Frozen panes of a table view: the first rows and columns stay in place
// while the rest scrolls, with a dark line where the frozen part ends, as
// spreadsheet programs show them.
//
// Three panes lie over the grid, each a view of the same model sharing its
// selection: "FrozenRows" (the first rows with their row numbers, scrolled
// sideways with the grid), "FrozenColumns" (the first columns with their
// titles, scrolled up and down with the grid) and "FrozenCorner" where the
// two meet; the lines are "FreezeRowLine" and "FreezeColumnLine". Only the
// grid takes the keyboard; a click in a pane selects in the grid.
#include <QObject>
#include <QRect>

#include <vector>

class QModelIndex;
class QTableView;
class QWidget;

namespace kvx::reportbook {

class TFrozenPanes final : public QObject {
public:
    // The panes are children of Grid and live as long as it does.
    explicit TFrozenPanes(QTableView& Grid);

    // Freezes the rows above Rows and the columns left of Cols (0: none of
    // them), and takes the grid's section sizes and font; Spans are the
    // grid's merged cells (x column, y row), which a view cannot list.
    void SetFreeze(int Rows, int Cols, const std::vector<QRect>& Spans);
    int FrozenRows() const { return FRows; }
    int FrozenCols() const { return FCols; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QTableView* MakePane(const char* Name, bool RowNumbers, bool ColumnTitles);
    void CopyLook(QTableView& Pane, const std::vector<QRect>& Spans) const;
    void Place();
    // A cell the keyboard reached under a pane is scrolled out from under it.
    void KeepOutOfPanes(const QModelIndex& Current);

    QTableView& FGrid;
    QTableView* FTop;
    QTableView* FLeft;
    QTableView* FCorner;
    QWidget* FRowLine;
    QWidget* FColLine;
    int FRows = 0;
    int FCols = 0;
};

} // namespace kvx::reportbook
