// The office export of a string grid: the grid's shown texts go to an XLSX
// file in the work temporary folder, which the desktop opens with the user's
// spreadsheet program, as the component grids' own export does. Numbers go
// in as numbers (so that the sheet can add them up), with as many decimals as
// the grid showed; codes with a leading zero stay texts.
//
// Kinds 1 (spreadsheet) and 3 (calculator sheet) are both a spreadsheet
// here; the word-processor kinds (2 and 4) have no counterpart and answer a
// warning the user reads.
#include "../entry_guard.h"
#include "../table_cells/table_cells.h"

#include "controls/grid_helper.h"
#include "controls/str_grid.h"
#include "core/host_files.h"
#include "core/message_texts.h"
#include "core/ui_dll_calls.h"
#include "platform/format_settings.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_grid_dlls.h>

#include <QUuid>

#include <xlsxwriter.h>

#include <map>

namespace {

// Kept per thread: the text has to be fetched on the thread whose call failed.
thread_local QString tLastError;

constexpr int MaxColumnChars = 60;

// Counts the characters after the last decimal separator: with a decimal comma "1.234,50" has its
// comma at 5 of 8 characters, so 8 - 5 - 1 = 2. The text must already have passed as a number and
// be trimmed, or other characters would be counted as decimals.
int Decimals(const QString& Text)
{
    const qsizetype at = Text.lastIndexOf(kvx::FormatSettings().DecimalSeparator);
    return at < 0 ? 0 : static_cast<int>(Text.size() - at - 1);
}

// Owns one workbook with a single sheet. The sheet and the formats belong to the workbook and are
// freed with it, so none of these pointers may be used after Close.
class TXlsxFile {
public:
    explicit TXlsxFile(const QString& FileName) : FName(FileName)
    {
        FBook = workbook_new(FileName.toUtf8().constData());
        if (!FBook)
            throw kvx::Exception(QStringLiteral("The spreadsheet %1 cannot be created.").arg(FileName));
        FSheet = workbook_add_worksheet(FBook, nullptr);
        FBold = workbook_add_format(FBook);
        format_set_bold(FBold);
    }
    // Reached with an open workbook only when an exception came before Close; the result is
    // dropped because a destructor must not throw.
    ~TXlsxFile()
    {
        if (FBook)
            workbook_close(FBook);
    }
    // A copy would close the same workbook a second time.
    TXlsxFile(const TXlsxFile&) = delete;
    TXlsxFile& operator=(const TXlsxFile&) = delete;

    void Write(const kvx::plugins::TCellRows& Rows, int TitleRows)
    {
        std::map<int, int> widths;
        for (int r = 0; r < Rows.size(); ++r)
            for (int c = 0; c < Rows[r].size(); ++c) {
                WriteCell(r, c, Rows[r][c], r < TitleRows);
                // A column not met before starts at 0 in the map. Title texts count towards the
                // width as well.
                widths[c] = std::max(widths[c], static_cast<int>(Rows[r][c].size()));
            }
        // Two characters of room are added before the cap: a longest text of 12 gives width 14,
        // while 58 or more gives 60.
        for (const auto& [column, chars] : widths)
            worksheet_set_column(FSheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                                 std::min(chars + 2, MaxColumnChars), nullptr);
    }

    void Close()
    {
        const lxw_error rc = workbook_close(FBook);
        // workbook_close frees the workbook even when it fails, so the pointer is cleared before
        // the throw; otherwise the destructor would close it again.
        FBook = nullptr;
        if (rc != LXW_NO_ERROR)
            throw kvx::Exception(QStringLiteral("The spreadsheet %1 cannot be written: %2")
                                     .arg(FName, QString::fromUtf8(lxw_strerror(rc))));
    }

private:
    // A title such as "2024" stays a bold text, and an empty cell is not written at all.
    void WriteCell(int Row, int Col, const QString& Text, bool Title)
    {
        const auto r = static_cast<lxw_row_t>(Row);
        const auto c = static_cast<lxw_col_t>(Col);
        double value = 0;
        // Trimmed as CellNumber does it, so that a trailing blank is not counted as a decimal.
        if (!Title && kvx::plugins::CellNumber(Text, value))
            worksheet_write_number(FSheet, r, c, value, NumberFormat(Decimals(Text.trimmed())));
        else if (!Text.isEmpty())
            worksheet_write_string(FSheet, r, c, Text.toUtf8().constData(), Title ? FBold : nullptr);
    }

    // Makes one format per number of decimals and reuses it for later cells; 2 gives "#,##0.00", 0
    // gives "#,##0".
    lxw_format* NumberFormat(int Decimals)
    {
        // A reference into the map: a missing entry appears as null, and the assignment below
        // fills it in place.
        lxw_format*& format = FNumberFormats[Decimals];
        if (!format) {
            format = workbook_add_format(FBook);
            // Comma and point here are the file format's own notation, whatever separators the
            // process uses; the spreadsheet program shows its user's.
            const QString pattern =
                QStringLiteral("#,##0") + (Decimals > 0 ? u'.' + QString(Decimals, u'0') : QString());
            format_set_num_format(format, pattern.toUtf8().constData());
        }
        return format;
    }

    QString FName;
    lxw_workbook* FBook = nullptr;
    lxw_worksheet* FSheet = nullptr;
    lxw_format* FBold = nullptr;
    std::map<int, lxw_format*> FNumberFormats;
};

kvx_status ExportToSpreadsheet(QTableView& View)
{
    // The user has been told by the message, so the caller gets success and has nothing more to
    // report.
    if (!kvx::HasGridExportRight()) {
        kvx::ShowMesaj(kvx::MessageTextOrNumber(-7032), 2);
        return KVX_S_OK;
    }
    const auto* grid = qobject_cast<kvx::TStrGrid*>(&View);
    const int titleRows = grid ? grid->FixedRows() : 0;
    // A fresh name for each export, so an earlier one still open in the spreadsheet program is not
    // overwritten.
    const QString file =
        kvx::GetWorkTempFolder() + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".xlsx");
    TXlsxFile xlsx(file);
    xlsx.Write(kvx::plugins::ShownCells(View), titleRows);
    // The file is written only on closing, so this must come before it is opened; a failure throws
    // and nothing is opened.
    xlsx.Close();
    kvx::OpenGridExport(file);
    return KVX_S_OK;
}

} // namespace

KVX_EXPORT kvx_status GridAktar(kvx_data_global, void* Grid, int32_t Kind)
{
    tLastError.clear();
    return kvx::plugins::GuardedEntry(tLastError, "office-export library", [&]() -> kvx_status {
        // The cast from void* is right only if the caller passed a QWidget pointer. A null or
        // another kind of widget ends in the error below.
        auto* view = qobject_cast<QTableView*>(static_cast<QWidget*>(Grid));
        if (!view) {
            tLastError = QStringLiteral("GridAktar was handed no grid");
            return KVX_E_INVALIDARG;
        }
        if (Kind == 1 || Kind == 3)
            return ExportToSpreadsheet(*view);
        tLastError = kvx::GetMessageText(7700, 255);
        return KVX_E_WARNING;
    });
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* Buffer, int32_t Capacity)
{
    return kvx::CopyToUtf16Buffer(tLastError, Buffer, Capacity);
}
