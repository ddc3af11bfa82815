// The string grid at list scale. Fills N records x 10 columns (default
// 100,000: two texts and eight numbers a record) through the grid's cell
// writes, exports them to XLSX, and in the same run writes the same cells
// with libxlsxwriter directly (the floor: the texts already in UTF-8 and the
// numbers as doubles, the same constant-memory mode). Prints the fill time,
// the export time, the floor and the ratio export / floor, and the peak
// memory (resident set) of the filled grid.
//
//   kvx-bench-str-grid [N]
#include "spreadsheet_bench_data.h"

#include "controls/str_grid2.h"
#include "platform/field_types.h"
#include "platform/format_settings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <xlsxwriter.h>

using namespace kvx;
using namespace kvxbench;

namespace {

double Floor(const QString& file, int n)
{
    // The cells as the floor gets them: ready to write.
    std::vector<std::string> codes, titles;
    codes.reserve(std::size_t(n));
    titles.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        codes.push_back(Code(i).toStdString());
        titles.push_back(Title(i).toStdString());
    }
    const auto start = Clock::now();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (int c = 0; c < Columns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), ("Kolon" + std::to_string(c)).c_str(), nullptr);
    for (int i = 0; i < n; ++i) {
        worksheet_write_string(ws, lxw_row_t(i + 1), 0, codes[std::size_t(i)].c_str(), nullptr);
        worksheet_write_string(ws, lxw_row_t(i + 1), 1, titles[std::size_t(i)].c_str(), nullptr);
        for (int c = 2; c < Columns; ++c)
            worksheet_write_number(ws, lxw_row_t(i + 1), lxw_col_t(c), Amount(i, c), nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        std::fprintf(stderr, "the floor could not write %s\n", qPrintable(file));
        std::exit(1);
    }
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    if (!dir.isValid() || n <= 0) {
        std::fprintf(stderr, "usage: kvx-bench-str-grid [N]   (needs a temporary folder)\n");
        return 2;
    }
    try {
        // The numbers' texts, made before the clock starts: a screen has them.
        std::vector<QString> amounts;
        amounts.reserve(std::size_t(n) * (Columns - 2));
        for (int i = 0; i < n; ++i)
            for (int c = 2; c < Columns; ++c)
                amounts.push_back(FloatToStr(Amount(i, c)));

        TStrGrid2 grid;
        grid.SetSaveLayoutEnable(false);
        for (int c = 0; c < Columns; ++c)
            grid.StrColumns().Add().SetTitle(QStringLiteral("Kolon%1").arg(c));
        grid.InitGrid2();
        grid.resize(800, 600);
        grid.show();
        QCoreApplication::processEvents();

        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            // Column 0 is the grid's fixed column; the data starts at 1.
            grid.SetCells(1, i, Code(i));
            grid.SetCells(2, i, Title(i));
            for (int c = 2; c < Columns; ++c)
                grid.WriteTypedCell(c + 1, i, ftFloat, amounts[std::size_t(i) * (Columns - 2) + std::size_t(c - 2)]);
        }
        QCoreApplication::processEvents(); // the view takes the new records
        const double fill = Seconds(start);
        const double peak = PeakMB();

        start = Clock::now();
        grid.ExportToXlsxFile(dir.filePath(QStringLiteral("grid.xlsx")));
        const double exported = Seconds(start);
        const double floor = Floor(dir.filePath(QStringLiteral("floor.xlsx")), n);

        std::printf("records x columns          %d x %d\n", n, Columns);
        std::printf("fill (cell writes)         %.3f s\n", fill);
        std::printf("peak memory, filled grid   %.1f MB\n", peak);
        std::printf("export to XLSX             %.3f s\n", exported);
        std::printf("floor (libxlsxwriter)      %.3f s\n", floor);
        std::printf("export / floor             %.2f\n", exported / floor);
        std::printf("export file                %lld bytes, floor %lld bytes\n",
                    QFileInfo(dir.filePath(QStringLiteral("grid.xlsx"))).size(),
                    QFileInfo(dir.filePath(QStringLiteral("floor.xlsx"))).size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvx-bench-str-grid: %s\n", e.what());
        return 1;
    }
    return 0;
}
