#include "plugins/kvxlookup/lookup_rows_model.h"

#include <QLocale>

namespace kvx::lookup {

TLookupRowsModel::TLookupRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

void TLookupRowsModel::SetRows(TLookupRows Rows)
{
    beginResetModel();
    FRows = std::move(Rows);
    const qsizetype shown = FRows.Captions.size();
    FSearchTexts.clear();
    FSearchTexts.reserve(FRows.Rows.size());
    for (const QStringList& row : FRows.Rows)
        FSearchTexts.push_back(FoldForSearch(row.mid(0, shown).join(QLatin1Char('\n'))));
    FChecked.assign(FRows.Rows.size(), false);
    endResetModel();
}

void TLookupRowsModel::SetCheckable(bool Checkable)
{
    if (Checkable == FCheckable)
        return;
    beginResetModel();
    FCheckable = Checkable;
    endResetModel();
}

QString TLookupRowsModel::ReturnValue(int Row) const
{
    if (Row < 0 || Row >= rowCount())
        return QString();
    return FRows.Rows[static_cast<std::size_t>(Row)].value(FRows.ReturnColumn);
}

int TLookupRowsModel::FindReturnValue(const QString& Value) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (ReturnValue(row) == Value)
            return row;
    return -1;
}

bool TLookupRowsModel::RowMatches(int Row, const QString& FoldedNeedle) const
{
    if (Row < 0 || Row >= rowCount())
        return false;
    return FSearchTexts[static_cast<std::size_t>(Row)].contains(FoldedNeedle);
}

QString TLookupRowsModel::FoldForSearch(const QString& Text)
{
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    return turkish.toUpper(Text);
}

bool TLookupRowsModel::IsChecked(int Row) const
{
    return Row >= 0 && Row < rowCount() && FChecked[static_cast<std::size_t>(Row)];
}

void TLookupRowsModel::SetChecked(int Row, bool Checked)
{
    if (Row < 0 || Row >= rowCount() || FChecked[static_cast<std::size_t>(Row)] == Checked)
        return;
    FChecked[static_cast<std::size_t>(Row)] = Checked;
    const QModelIndex cell = index(Row, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

std::vector<int> TLookupRowsModel::CheckedRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row)
        if (FChecked[static_cast<std::size_t>(row)])
            rows.push_back(row);
    return rows;
}

int TLookupRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.Rows.size());
}

int TLookupRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.Captions.size());
}

QVariant TLookupRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return FRows.Rows[static_cast<std::size_t>(index.row())].value(index.column());
    if (role == Qt::CheckStateRole && FCheckable && index.column() == 0)
        return IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool TLookupRowsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !FCheckable || index.column() != 0
        || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

QVariant TLookupRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    return FRows.Captions.value(section);
}

Qt::ItemFlags TLookupRowsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (FCheckable && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

TLookupFilterModel::TLookupFilterModel(TLookupRowsModel* Rows, QObject* parent)
    : QSortFilterProxyModel(parent), FRows(Rows), FCollator(QLocale(QLocale::Turkish, QLocale::Turkey))
{
    FCollator.setNumericMode(true);
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    setSourceModel(Rows);
}

void TLookupFilterModel::SetSearchText(const QString& Text)
{
    const QString needle = TLookupRowsModel::FoldForSearch(Text.trimmed());
    if (needle == FNeedle)
        return;
    FNeedle = needle;
    invalidateRowsFilter();
}

bool TLookupFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return FRows->RowMatches(sourceRow, FNeedle);
}

bool TLookupFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return FCollator.compare(left.data().toString(), right.data().toString()) < 0;
}

} // namespace kvx::lookup
