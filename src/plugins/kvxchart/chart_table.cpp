#include "chart_table.h"

#include "core/message_texts.h"

namespace kvx::plugins {

namespace {

QString Cell(const QStringList& Row, int Col) { return Col < Row.size() ? Row[Col].trimmed() : QString(); }

bool IsNumber(const QString& Text)
{
    double ignored = 0;
    return CellNumber(Text, ignored);
}

// A column of numbers: every cell a number or blank, one number at least.
bool NumberColumn(const TCellRows& Rows, qsizetype First, int Col)
{
    bool any = false;
    for (qsizetype r = First; r < Rows.size(); ++r) {
        const QString text = Cell(Rows[r], Col);
        if (text.isEmpty())
            continue;
        if (!IsNumber(text))
            return false;
        any = true;
    }
    return any;
}

// Names a chart's field lists can hold: no comma, none twice, none blank.
QString UniqueName(QString Name, const QString& Fallback, QStringList& Taken)
{
    Name = Name.simplified().replace(u',', u' ');
    if (Name.isEmpty())
        Name = Fallback;
    QString unique = Name;
    for (int n = 2; Taken.contains(unique, Qt::CaseInsensitive); ++n)
        unique = QStringLiteral("%1 (%2)").arg(Name).arg(n);
    Taken << unique;
    return unique;
}

} // namespace

bool BuildChartTable(const TCellRows& Rows, TChartTable& Table)
{
    Table = TChartTable();
    if (Rows.isEmpty())
        return false;
    int columns = 0;
    for (const QStringList& row : Rows)
        columns = std::max(columns, static_cast<int>(row.size()));
    const QStringList& first = Rows.first();
    const bool named = std::any_of(first.begin(), first.end(), [](const QString& t) {
        return !t.trimmed().isEmpty() && !IsNumber(t.trimmed());
    });
    const qsizetype firstData = named ? 1 : 0;
    if (firstData >= Rows.size())
        return false;
    int labelCol = -1;
    QList<int> series;
    for (int c = 0; c < columns; ++c) {
        if (NumberColumn(Rows, firstData, c))
            series << c;
        else if (labelCol < 0)
            labelCol = c;
    }
    if (series.isEmpty())
        return false;
    QStringList taken;
    const QString columnWord = GetMessageText(7704, 255);
    Table.LabelName = UniqueName(labelCol >= 0 && named ? Cell(first, labelCol) : QString(),
                                 GetMessageText(7703, 255), taken);
    for (int c : series)
        Table.SeriesNames << UniqueName(named ? Cell(first, c) : QString(),
                                        QStringLiteral("%1 %2").arg(columnWord).arg(c + 1), taken);
    for (qsizetype r = firstData; r < Rows.size(); ++r) {
        Table.Labels << (labelCol >= 0 ? Cell(Rows[r], labelCol) : QString::number(r - firstData + 1));
        QVector<double> values;
        for (int c : series) {
            double v = 0;
            CellNumber(Cell(Rows[r], c), v);
            values << v;
        }
        Table.Values << values;
    }
    return true;
}

} // namespace kvx::plugins
