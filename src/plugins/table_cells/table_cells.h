#pragma once
// The texts of a table as the user sees it, and the numbers among them.
#include <QList>
#include <QString>
#include <QStringList>

class QTableView;

namespace kvx::plugins {

// Rows of texts: what a table view shows (its hidden rows and columns left
// out), a sheet's used range or the clipboard's lines.
using TCellRows = QList<QStringList>;

// The view's texts, row by row, title rows included; rows whose shown cells
// are all blank are left out.
TCellRows ShownCells(const QTableView& View);

// Tab-separated lines (what a spreadsheet puts on the clipboard); blank
// lines are left out and a line ending "\r\n" loses its "\r".
TCellRows CellsOfText(const QString& Text);

// Whether Text is a number as a user types or a grid shows it: the process's
// decimal separator, thousand separators between digit groups, an optional
// sign. A code with a leading zero ("0042") is text, not a number, so that it
// keeps its zero.
bool CellNumber(const QString& Text, double& Value);

} // namespace kvx::plugins
