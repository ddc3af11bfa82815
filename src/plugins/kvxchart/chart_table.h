#pragma once
// What a chart draws of a table of texts: a label for every row and one
// series for every column of numbers.
#include "../table_cells/table_cells.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kvx::plugins {

struct TChartTable {
    // The name of the labels and of each series (no two alike, none holding
    // a comma, so that the chart's field lists can name them).
    QString LabelName;
    QStringList SeriesNames;
    QStringList Labels;
    // Values[row][series]; a blank cell counts 0.
    QList<QVector<double>> Values;
};

// Reads the table: the first row holds the names when it has a text that is
// not a number; the labels are the first column that is not all numbers (the
// row numbers when every column is); every other column whose cells are
// numbers or blank, with at least one number, is a series. False when no
// series or no row is left.
bool BuildChartTable(const TCellRows& Rows, TChartTable& Table);

} // namespace kvx::plugins
