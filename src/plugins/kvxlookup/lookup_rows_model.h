#pragma once
// The rows of a pick list as a table model, and the search over them.
//
// The rows are read once; the search filters them in memory. Each row's shown
// texts are folded for the search when the rows are set, so that a keystroke
// costs one substring test per row.
#include "plugins/kvxlookup/lookup_query.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QSortFilterProxyModel>

#include <vector>

namespace kvx::lookup {

class TLookupRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TLookupRowsModel(QObject* parent = nullptr);

    // Replaces the rows; every row is unchecked.
    void SetRows(TLookupRows Rows);
    // Multiple choice: the first column carries a check box per row.
    void SetCheckable(bool Checkable);
    bool Checkable() const { return FCheckable; }

    // The value the pick list returns for Row.
    QString ReturnValue(int Row) const;
    // The first row whose return value is Value, or -1.
    int FindReturnValue(const QString& Value) const;
    // True when one of the row's shown texts contains Needle, a text folded by
    // FoldForSearch (an empty needle matches every row).
    bool RowMatches(int Row, const QString& FoldedNeedle) const;
    // Texts compared without regard to case, the Turkish way (i/İ, ı/I).
    static QString FoldForSearch(const QString& Text);

    bool IsChecked(int Row) const;
    void SetChecked(int Row, bool Checked);
    // The checked rows, in row order.
    std::vector<int> CheckedRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TLookupRows FRows;
    std::vector<QString> FSearchTexts;  // per row: the folded shown texts, one per line
    std::vector<bool> FChecked;
    bool FCheckable = false;
};

// The rows the search box lets through, in the rows' order until a column
// header asks for sorting (texts holding numbers sort by their value).
class TLookupFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TLookupFilterModel(TLookupRowsModel* Rows, QObject* parent = nullptr);
    void SetSearchText(const QString& Text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    TLookupRowsModel* FRows;
    QString FNeedle;
    QCollator FCollator;
};

} // namespace kvx::lookup
