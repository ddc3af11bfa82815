/*
 * Turns a table view or tab-separated text into rows of strings, and decides whether a single
 * string is a number. Both row readers drop blank rows through the same test, so a row's place in
 * the result can differ from its place in the source. The number test follows the process's
 * separators.
 */
#include "table_cells.h"

#include "platform/format_settings.h"

#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QTableView>

namespace kvx::plugins {

namespace {

// A row without cells counts as blank too, as when every column is hidden.
bool AllBlank(const QStringList& Row)
{
    return std::all_of(Row.begin(), Row.end(), [](const QString& t) { return t.trimmed().isEmpty(); });
}

} // namespace

TCellRows ShownCells(const QTableView& View)
{
    TCellRows rows;
    const QAbstractItemModel* model = View.model();
    if (!model)
        return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (View.isRowHidden(r))
            continue;
        QStringList row;
        // A blank cell in a kept row still takes its place, so the shown columns stay aligned from
        // row to row.
        for (int c = 0; c < model->columnCount(); ++c)
            if (!View.isColumnHidden(c))
                row << model->index(r, c).data(Qt::DisplayRole).toString();
        if (!AllBlank(row))
            rows << row;
    }
    return rows;
}

TCellRows CellsOfText(const QString& Text)
{
    TCellRows rows;
    for (QString line : Text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringList row = line.split(u'\t');
        if (!AllBlank(row))
            rows << row;
    }
    return rows;
}

bool CellNumber(const QString& Text, double& Value)
{
    const TFormatSettings settings = FormatSettings();
    const QString text = Text.trimmed();
    const QString decimal = QRegularExpression::escape(QString(settings.DecimalSeparator));
    const QString thousand =
        settings.ThousandSeparator.isNull() ? QString() : QRegularExpression::escape(QString(settings.ThousandSeparator));
    // Digits in groups of three after the first group, or none at all.
    const QString grouped = thousand.isEmpty() ? QStringLiteral("\\d+")
                                               : QStringLiteral("(?:\\d{1,3}(?:%1\\d{3})+|\\d+)").arg(thousand);
    static thread_local QString lastPattern;
    static thread_local QRegularExpression number;
    const QString pattern = QStringLiteral("^[-+]?%1(?:%2\\d+)?$").arg(grouped, decimal);
    // Compiling a pattern is costly, so each thread keeps its last one until the separators
    // change.
    if (pattern != lastPattern) {
        number.setPattern(pattern);
        lastPattern = pattern;
    }
    if (!number.match(text).hasMatch())
        return false;
    const QString digits = text.startsWith(u'-') || text.startsWith(u'+') ? text.mid(1) : text;
    // With a decimal comma "0,5" passes, since no digit follows its zero; "0042" and "-007" do
    // not.
    if (digits.size() > 1 && digits.at(0) == u'0' && digits.at(1).isDigit())
        return false;
    QString plain = text;
    // The pattern has already checked the grouping, so "1.234,5" can simply become "1234,5".
    if (!settings.ThousandSeparator.isNull())
        plain.remove(settings.ThousandSeparator);
    if (plain.startsWith(u'+'))
        plain.remove(0, 1);
    return TryStrToFloat(plain, Value, settings);
}

} // namespace kvx::plugins
