// The report book at report scale. Fills N rows x 10 columns (default
// 100,000: two texts and eight numbers a row) through the book's own calls,
// saves them as XLSX, and in the same run writes the same cells with
// libxlsxwriter directly (the floor: one format for texts, one for numbers,
// nothing of the book). Then loads the book's file back into a new book and
// checks a few cells. Prints each phase's time, the ratio save / floor, the
// peak memory (resident set) of each phase, and as the load's floor the time
// QXmlStreamReader alone takes to read the unpacked sheet once.
//
//   kvx-bench-report-book [N]
#include "spreadsheet_bench_data.h"

#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_view.h"

#include <QApplication>
#include <QXmlStreamReader>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <minizip/unzip.h>
#include <xlsxwriter.h>

using namespace kvx;
using namespace kvx::reportbook;
using namespace kvxbench;

namespace {

double Floor(const QString& file, int n)
{
    const auto start = Clock::now();
    // The mode the book saves a sheet without merged ranges in.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* text = workbook_add_format(wb);
    format_set_font_name(text, "Arial");
    format_set_font_size(text, 10);
    lxw_format* number = workbook_add_format(wb);
    format_set_font_name(number, "Arial");
    format_set_font_size(number, 10);
    format_set_num_format(number, "#,###,0.00");
    for (int i = 0; i < n; ++i) {
        worksheet_write_string(ws, i, 0, Code(i).toUtf8().constData(), text);
        worksheet_write_string(ws, i, 1, Title(i).toUtf8().constData(), text);
        for (int c = 2; c < Columns; ++c)
            worksheet_write_number(ws, i, lxw_col_t(c), Amount(i, c), number);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        std::fprintf(stderr, "the floor could not write %s\n", qPrintable(file));
        std::exit(1);
    }
    return Seconds(start);
}

// Unpacks the first sheet of the file and reads its XML tokens, and nothing
// else, with QXmlStreamReader fed chunk by chunk as the book's reader does.
double ReaderFloor(const QString& file)
{
    const auto start = Clock::now();
    unzFile zip = unzOpen64(QFile::encodeName(file).constData());
    long tokens = 0;
    long long bytes = 0;
    if (zip && unzLocateFile(zip, "xl/worksheets/sheet1.xml", 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        QXmlStreamReader reader;
        char buffer[65536];
        for (int got; (got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) {
            bytes += got;
            reader.addData(QByteArray(buffer, got));
            while (reader.readNext() != QXmlStreamReader::Invalid)
                ++tokens;
        }
        unzCloseCurrentFile(zip);
    }
    if (zip)
        unzClose(zip);
    const double s = Seconds(start);
    std::printf("sheet XML                  %lld bytes, %ld tokens\n", bytes, tokens);
    return s;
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
        std::fprintf(stderr, "usage: kvx-bench-report-book [N]   (needs a temporary folder)\n");
        return 2;
    }
    try {
        ResetPeak();
        const double floor = Floor(dir.filePath(QStringLiteral("floor.xlsx")), n);
        const double floorPeak = PeakMB();

        ResetPeak();
        double fill = 0, save = 0;
        {
            QWidget form;
            TRaporBookDevX book(&form);
            book.SetNumberFormat(QStringLiteral("#,###,0.00"));
            auto start = Clock::now();
            for (int i = 0; i < n; ++i) {
                book.SetTextRC(i + 1, 1, Code(i));
                book.SetTextRC(i + 1, 2, Title(i));
                for (int c = 2; c < Columns; ++c)
                    book.SetNumberRC(i + 1, c + 1, Amount(i, c));
            }
            fill = Seconds(start);
            start = Clock::now();
            book.SaveToFile(dir.filePath(QStringLiteral("book.xlsx")));
            save = Seconds(start);
        }
        const double programPeak = PeakMB();

        // The saved book is gone: the load's peak is its own.
        ResetPeak();
        QWidget other;
        TRaporBookDevX loaded(&other);
        const auto start = Clock::now();
        loaded.LoadFromFile(dir.filePath(QStringLiteral("book")));
        const double load = Seconds(start);
        const double loadPeak = PeakMB();
        const int last = n;
        if (loaded.GetTextRC(last, 1) != Code(n - 1) || loaded.GetNumberRC(last, 10) != Amount(n - 1, 9) ||
            loaded.GetLastRow() != n - 1 || loaded.GetLastCol() != Columns)
            throw Exception(QStringLiteral("the loaded book differs from the saved one"));

        const double cells = double(n) * Columns;
        std::printf("cells                      %d x %d = %.0f\n", n, Columns, cells);
        std::printf("floor (libxlsxwriter)      %8.3f s  %10.0f cells/s  peak %7.1f MB\n", floor, cells / floor, floorPeak);
        std::printf("book fill                  %8.3f s  %10.0f cells/s\n", fill, cells / fill);
        std::printf("book save                  %8.3f s  %10.0f cells/s  peak %7.1f MB (fill and save)\n", save,
                    cells / save, programPeak);
        std::printf("book load                  %8.3f s  %10.0f cells/s  peak %7.1f MB\n", load, cells / load, loadPeak);
        std::printf("save / floor               %8.2f\n", save / floor);
        const double reader = ReaderFloor(dir.filePath(QStringLiteral("book.vts")));
        std::printf("XML reader alone (floor)   %8.3f s   load / reader %.2f\n", reader, load / reader);
        std::printf("file sizes                 book %lld bytes, floor %lld bytes\n",
                    QFile(dir.filePath(QStringLiteral("book.vts"))).size(),
                    QFile(dir.filePath(QStringLiteral("floor.xlsx"))).size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionMessage(e)));
        return 1;
    }
    return 0;
}
