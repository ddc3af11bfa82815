// The chart library: a grid's, a report book sheet's or the clipboard's
// numbers shown as a bar chart (one series per column of numbers, grouped
// when there are several) on the dashboards' chart form, modally. The form is
// the program's; only the table it draws comes from here.
//
// A table without numbers makes no chart: the call answers a warning the user
// reads, and the chart's result stays false.
#include "../entry_guard.h"
#include "chart_table.h"

#include "controls/str_grid.h"
#include "core/message_texts.h"
#include "platform/utf16_text.h"
#include "reporting/dashboard/chart_form.h"
#include "reporting/reportbook/rapor_book_intf.h"

#include <kovara/kvx_grid_dlls.h>

#include <QApplication>
#include <QClipboard>
#include <QTableView>

namespace {

thread_local QString tLastError;

// The id of the one visual the form shows.
constexpr int ChartVisualId = 1;

std::unique_ptr<kvx::TDWClientDataset> ChartRows(const kvx::plugins::TChartTable& Table)
{
    auto rows = std::make_unique<kvx::TDWClientDataset>();
    QList<kvx::TDWField> fields{{Table.LabelName, kvx::ftString, {}}};
    for (const QString& name : Table.SeriesNames)
        fields.append({name, kvx::ftFloat, {}});
    rows->SetFields(fields);
    for (qsizetype r = 0; r < Table.Labels.size(); ++r) {
        QVector<QVariant> values{Table.Labels[r]};
        for (double v : Table.Values[r])
            values << v;
        rows->AppendRow(std::move(values));
    }
    return rows;
}

// Shows the chart of Rows; false (with the warning's text kept) when they
// hold no numbers.
bool ShowChart(const kvx::plugins::TCellRows& Rows, const QString& Title, QObject* Owner)
{
    kvx::plugins::TChartTable table;
    if (!kvx::plugins::BuildChartTable(Rows, table))
        return false;
    kvx::TYerlesim placement;
    placement.Gorsel = std::make_unique<kvx::TGorsel>();
    kvx::TGorsel& visual = *placement.Gorsel;
    visual.INCKEYNO = ChartVisualId;
    visual.GORSELTIPI = kvx::TGorselTipi::gtCubukCizgi;
    visual.BASLIK = Title;
    visual.BASLIK_SAHASI = table.LabelName;
    visual.SAHALAR1 = table.SeriesNames.join(u',');
    visual.XSAHABASLIK = table.LabelName;
    visual.YSAHABASLIK = table.SeriesNames.size() == 1 ? table.SeriesNames.first() : QString();
    visual.VERISETI = std::make_unique<kvx::TVeriSeti>();
    visual.VERISETI->SetGivenRows(ChartRows(table));
    kvx::ShowCustomGrafik(Owner, placement, nullptr);
    return true;
}

// Runs a chart entry: Result tells whether a chart was shown; a table
// without numbers is a warning.
template <typename Body>
kvx_status ChartEntry(kvx_bool* Result, Body&& MakeChart)
{
    tLastError.clear();
    return kvx::plugins::GuardedEntry(tLastError, "chart library", [&]() -> kvx_status {
        if (!Result) {
            tLastError = QStringLiteral("The chart entry was handed no result");
            return KVX_E_INVALIDARG;
        }
        *Result = 0;
        if (!MakeChart()) {
            tLastError = kvx::GetMessageText(7701, 255);
            return KVX_E_WARNING;
        }
        *Result = 1;
        return KVX_S_OK;
    });
}

QString TitleOr(const QWidget* Widget, int TextNumber)
{
    const QString title = Widget && Widget->window() ? Widget->window()->windowTitle().trimmed() : QString();
    return title.isEmpty() ? kvx::GetMessageText(TextNumber, 255) : title;
}

// The used range of the book's active sheet.
kvx::plugins::TCellRows SheetCells(kvx::reportbook::IRaporBook& Book)
{
    kvx::plugins::TCellRows rows;
    const int lastRow = Book.GetLastRow() + 1;
    const int lastCol = Book.GetLastCol();
    for (int r = 1; r <= lastRow; ++r) {
        QStringList row;
        for (int c = 1; c <= lastCol; ++c)
            row << Book.GetTextRC(r, c);
        if (std::any_of(row.begin(), row.end(), [](const QString& t) { return !t.trimmed().isEmpty(); }))
            rows << row;
    }
    return rows;
}

} // namespace

KVX_EXPORT kvx_status PrepChartByGrid(void* Grid, kvx_data_global, kvx_bool* Result)
{
    return ChartEntry(Result, [&] {
        auto* view = qobject_cast<QTableView*>(static_cast<QWidget*>(Grid));
        if (!view)
            throw kvx::Exception(QStringLiteral("PrepChartByGrid was handed no grid"));
        kvx::plugins::TCellRows rows = kvx::plugins::ShownCells(*view);
        // A string grid's fixed columns hold row titles, not values.
        if (const auto* grid = qobject_cast<kvx::TStrGrid*>(view))
            for (QStringList& row : rows)
                row.remove(0, std::min<qsizetype>(grid->FixedCols(), row.size()));
        return ShowChart(rows, TitleOr(view, 2494), view->window());
    });
}

KVX_EXPORT kvx_status PrepChartByReport(void* ReportBook, kvx_data_global, kvx_bool* Result)
{
    return ChartEntry(Result, [&] {
        auto* book = static_cast<kvx::reportbook::IRaporBook*>(ReportBook);
        if (!book)
            throw kvx::Exception(QStringLiteral("PrepChartByReport was handed no report book"));
        QWidget* control = book->GetControl();
        return ShowChart(SheetCells(*book), TitleOr(control, 2494), control ? control->window() : nullptr);
    });
}

KVX_EXPORT kvx_status PrepChartByClipboard(kvx_data_global, kvx_bool* Result)
{
    return ChartEntry(Result, [&] {
        return ShowChart(kvx::plugins::CellsOfText(QApplication::clipboard()->text()), kvx::GetMessageText(7702, 255),
                         QApplication::activeWindow());
    });
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* Buffer, int32_t Capacity)
{
    return kvx::CopyToUtf16Buffer(tLastError, Buffer, Capacity);
}
