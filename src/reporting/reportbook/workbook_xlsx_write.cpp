/*
 * Saves a workbook as an xlsx file through libxlsxwriter. WriteXlsx builds the file under a
 * temporary name beside the target and renames it over the target only once the library has closed
 * it without error, so a save that fails earlier leaves the old report as it was. In between,
 * TXlsxWriter takes the sheets in order and writes each one's layout, then its merged ranges, then
 * its rows. Library formats are made on first use and shared through two caches. A sheet name or
 * cell the library refuses ends the save with an EReportBookError.
 */
#include "reporting/reportbook/workbook_xlsx.h"

#include "reporting/reportbook/sheet_formula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace kvx::reportbook {

namespace {

// The file's colours are 0xRRGGBB, where 0 means "not set": black is written
// as libxlsxwriter's own black.
lxw_color_t FileColor(std::uint32_t rgb)
{
    // Swaps the lowest and highest of the three bytes, since the book keeps red in the lowest:
    // 0x0000FF becomes 0xFF0000.
    const lxw_color_t c = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    return c == 0 ? lxw_color_t(LXW_COLOR_BLACK) : c;
}

// Indexed by TCellStyle::FillStyle, so the order gives stored numbers their meaning. Entry 0 must
// stay the solid fill, which ApplyFill treats apart.
constexpr std::uint8_t Patterns[] = {
    LXW_PATTERN_SOLID,          LXW_PATTERN_DARK_GRAY,       LXW_PATTERN_MEDIUM_GRAY,    LXW_PATTERN_LIGHT_GRAY,
    LXW_PATTERN_GRAY_125,       LXW_PATTERN_GRAY_0625,       LXW_PATTERN_DARK_HORIZONTAL, LXW_PATTERN_DARK_VERTICAL,
    LXW_PATTERN_DARK_DOWN,      LXW_PATTERN_DARK_UP,         LXW_PATTERN_DARK_GRID,      LXW_PATTERN_DARK_TRELLIS,
    LXW_PATTERN_LIGHT_HORIZONTAL, LXW_PATTERN_LIGHT_VERTICAL, LXW_PATTERN_LIGHT_DOWN,    LXW_PATTERN_LIGHT_UP,
    LXW_PATTERN_LIGHT_GRID,     LXW_PATTERN_LIGHT_TRELLIS,
};

// Indexed by the number of THorzAlign, so both must keep the same order; Format looks entries up
// without a range test.
constexpr std::uint8_t HorzAligns[] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT, LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT,
                                       LXW_ALIGN_FILL, LXW_ALIGN_JUSTIFY, LXW_ALIGN_DISTRIBUTED};
// Indexed by TVertAlign under the same rule.
constexpr std::uint8_t VertAligns[] = {LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER, LXW_ALIGN_VERTICAL_BOTTOM,
                                       LXW_ALIGN_VERTICAL_JUSTIFY, LXW_ALIGN_VERTICAL_DISTRIBUTED};

void ApplyFill(lxw_format* f, const TCellStyle& s)
{
    if (!s.HasFill())
        return;
    // A number outside the 18 entries, such as -1 or 18, falls back to the solid fill.
    const int style = s.FillStyle >= 0 && s.FillStyle < int(std::size(Patterns)) ? s.FillStyle : 0;
    format_set_pattern(f, Patterns[style]);
    // FillBG wins and FillFG is the fallback. The library paints a solid pattern that has only a
    // background in that colour.
    if (style == 0) {
        // A solid fill shows one colour.
        format_set_bg_color(f, FileColor(s.FillBG != NoColor ? s.FillBG : s.FillFG));
        return;
    }
    if (s.FillFG != NoColor)
        format_set_fg_color(f, FileColor(s.FillFG));
    if (s.FillBG != NoColor)
        format_set_bg_color(f, FileColor(s.FillBG));
}

void ApplyBorders(lxw_format* f, const TCellStyle& s)
{
    using TSetter = void (*)(lxw_format*, std::uint8_t);
    using TColorSetter = void (*)(lxw_format*, lxw_color_t);
    // The order left, top, right, bottom must match the index of Border and BorderColor, and the
    // colour table below must follow it too.
    static constexpr TSetter setters[BorderSideCount] = {format_set_left, format_set_top, format_set_right,
                                                          format_set_bottom};
    static constexpr TColorSetter colors[BorderSideCount] = {format_set_left_color, format_set_top_color,
                                                             format_set_right_color, format_set_bottom_color};
    for (int i = 0; i < BorderSideCount; ++i) {
        if (s.Border[i] == TBorderLine::None)
            continue;
        // The enum's number goes out unchanged as the library's border style, so TBorderLine has
        // to keep the library's numbering.
        setters[i](f, std::uint8_t(s.Border[i]));
        if (s.BorderColor[i] != 0)
            colors[i](f, FileColor(s.BorderColor[i]));
    }
}

// Writes one book into one open library workbook and owns neither. WriteXlsx closes the
// lxw_workbook after Write returns or throws, and that also frees the formats the caches point to,
// so an object serves a single file.
class TXlsxWriter {
public:
    TXlsxWriter(const TWorkbook& Book, lxw_workbook* File) : FBook(Book), FFile(File) {}

    void Write()
    {
        for (int i = 0; i < FBook.SheetCount(); ++i)
            WriteSheet(FBook.Sheet(i), i == FBook.ActiveIndex());
    }

private:
    // Gives the library format for a style index, made once and then taken from FFormats; without
    // the cache each cell would add another format to the workbook. Attributes at their default
    // are not set, which leaves the library's own defaults in force.
    lxw_format* Format(std::uint32_t index)
    {
        auto it = FFormats.constFind(index);
        if (it != FFormats.constEnd())
            return it.value();
        const TCellStyle& s = FBook.Style(index);
        lxw_format* f = workbook_add_format(FFile);
        // The UTF-8 temporary dies with the statement, which is enough because the library copies
        // the name into the format.
        format_set_font_name(f, s.FontName.toUtf8().constData());
        format_set_font_size(f, s.FontSize);
        if (s.Bold)
            format_set_bold(f);
        if (s.Italic)
            format_set_italic(f);
        if (s.Underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (s.Strikeout)
            format_set_font_strikeout(f);
        if (s.FontColor != 0)
            format_set_font_color(f, FileColor(s.FontColor));
        // The library takes the character set as one byte; without the upper limit 256 would be
        // cut down to 0.
        if (s.FontCharSet > 0 && s.FontCharSet < 256)
            format_set_font_charset(f, std::uint8_t(s.FontCharSet));
        if (s.HorzAlign != THorzAlign::General)
            format_set_align(f, HorzAligns[int(s.HorzAlign)]);
        if (s.VertAlign != TVertAlign::Bottom)
            format_set_align(f, VertAligns[int(s.VertAlign)]);
        if (s.WordWrap)
            format_set_text_wrap(f);
        ApplyFill(f, s);
        ApplyBorders(f, s);
        if (!s.NumberFormat.isEmpty())
            format_set_num_format(f, s.NumberFormat.toUtf8().constData());
        FFormats.insert(index, f);
        return f;
    }

    // A column's default format carries a number format and nothing else of a style. Columns with
    // equal codes share one format, and an empty code gives nullptr, meaning no format.
    lxw_format* ColumnFormat(const QString& code)
    {
        if (code.isEmpty())
            return nullptr;
        TCellStyle s;
        s.NumberFormat = code;
        auto it = FColumnFormats.constFind(code);
        if (it != FColumnFormats.constEnd())
            return it.value();
        lxw_format* f = workbook_add_format(FFile);
        format_set_num_format(f, code.toUtf8().constData());
        FColumnFormats.insert(code, f);
        return f;
    }

    // Turns a library error into an exception that names the cell. Both indexes count from 0 and
    // the message counts rows from 1, so row 4 is reported as 5.
    static void Check(lxw_error rc, const TSheet& sheet, int row, int col)
    {
        if (rc != LXW_NO_ERROR)
            throw EReportBookError(QStringLiteral("The cell %1%2 of the sheet \"%3\" cannot be written: %4")
                                       .arg(ColumnName(col)).arg(row + 1).arg(sheet.Caption(),
                                                                               QString::fromUtf8(lxw_strerror(rc))));
    }

    // Rows() has to deliver rising row numbers: in the constant-memory mode the library refuses a
    // cell in a row it has already passed, and Check would then end the save.
    void WriteSheet(const TSheet& sheet, bool active)
    {
        const QByteArray name = sheet.Caption().toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(FFile, name.constData());
        if (!ws)
            throw EReportBookError(QStringLiteral("The sheet name \"%1\" cannot be written to the file (at most 31 "
                                                  "characters, none of [ ] : * ? / \\, each name once).")
                                       .arg(sheet.Caption()));
        if (active)
            worksheet_activate(ws);
        WriteLayout(sheet, ws);
        // Merges go before the cells because the library fills the whole range itself, with the
        // empty text first and blanks after it. WriteCell then overwrites these with the real
        // content; in the reverse order that content would be lost. One-cell ranges are left out,
        // as the library refuses them.
        for (const QRect& m : sheet.Merged())
            if (m.width() > 1 || m.height() > 1)
                worksheet_merge_range(ws, m.top(), lxw_col_t(m.left()), m.bottom(), lxw_col_t(m.right()), "",
                                      Format(0));
        // Row by row, options first: in the constant-memory mode a row is
        // written out as soon as a later one starts.
        for (const auto& [r, row] : sheet.Rows()) {
            if (row.Height >= 0 || row.Hidden) {
                lxw_row_col_options options{};
                options.hidden = row.Hidden;
                // The library wants points, so a height of 20 is written as 15. A row that is only
                // hidden has a negative height and gets the default one.
                worksheet_set_row_opt(ws, r, row.Height < 0 ? LXW_DEF_ROW_HEIGHT : row.Height * 0.75, nullptr,
                                      &options);
            }
            // Gaps are skipped, not written as blanks, so the column's own format still shows
            // there.
            for (int c = 0; c < int(row.Cells.size()); ++c)
                if (row.Cells[c].Exists)
                    WriteCell(sheet, ws, r, c, row.Cells[c]);
        }
    }

    void WriteLayout(const TSheet& sheet, lxw_worksheet* ws)
    {
        for (const auto& [c, col] : sheet.Columns()) {
            if (col.Width < 0 && !col.Hidden && col.NumberFormat.isEmpty())
                continue;
            lxw_row_col_options options{};
            options.hidden = col.Hidden;
            // The call needs a width, so a column that is only hidden or formatted is given the
            // default one.
            worksheet_set_column_opt(ws, lxw_col_t(c), lxw_col_t(c),
                                     col.Width < 0 ? LXW_DEF_COL_WIDTH : ColumnWidthToChars(col.Width),
                                     ColumnFormat(col.NumberFormat), &options);
        }
        // Only the first selected range is written. A negative corner is passed over, since
        // lxw_col_t is unsigned and would turn -1 into a huge column.
        if (!sheet.Selection().empty()) {
            const QRect s = sheet.Selection().front();
            if (s.top() >= 0 && s.left() >= 0)
                worksheet_set_selection(ws, s.top(), lxw_col_t(s.left()), s.bottom(), lxw_col_t(s.right()));
        }
        // The point holds the column in x and the row in y, while the library wants the row first:
        // x 1 and y 2 freeze two rows and one column. A negative x means no frozen panes.
        if (sheet.FreezeAt().x() >= 0)
            worksheet_freeze_panes(ws, sheet.FreezeAt().y(), lxw_col_t(sheet.FreezeAt().x()));
        if (sheet.Zoom() != 100 && sheet.Zoom() >= 10 && sheet.Zoom() <= 400)
            worksheet_set_zoom(ws, std::uint16_t(sheet.Zoom()));
    }

    void WriteCell(const TSheet& sheet, lxw_worksheet* ws, int r, int c, const TSheetCell& cell)
    {
        lxw_format* f = Format(cell.Style);
        const lxw_col_t col = lxw_col_t(c);
        switch (cell.Type) {
        // A blank cell is written for the sake of its format; the library ignores blanks that have
        // none.
        case TCellType::Blank: Check(worksheet_write_blank(ws, r, col, f), sheet, r, c); break;
        case TCellType::Boolean: Check(worksheet_write_boolean(ws, r, col, cell.Number != 0, f), sheet, r, c); break;
        case TCellType::Text:
        case TCellType::Error:
            Check(worksheet_write_string(ws, r, col, cell.Text.toUtf8().constData(), f), sheet, r, c);
            break;
        case TCellType::Formula: {
            // The current result is stored beside the formula, so a program that does not
            // recalculate still has a value to show.
            const TCellValue v = sheet.Value(cell);
            // Drops the first character, the equals sign: "=A1+B1" is passed on as "A1+B1".
            const QByteArray formula = cell.Text.mid(1).toUtf8();
            if (v.Kind == TCellValue::TKind::Number || v.Kind == TCellValue::TKind::Boolean ||
                v.Kind == TCellValue::TKind::Empty)
                Check(worksheet_write_formula_num(ws, r, col, formula.constData(), f, v.Number), sheet, r, c);
            else
                Check(worksheet_write_formula_str(ws, r, col, formula.constData(), f, v.Text.toUtf8().constData()),
                      sheet, r, c);
            break;
        }
        default: Check(worksheet_write_number(ws, r, col, cell.Number, f), sheet, r, c); break;
        }
    }

    const TWorkbook& FBook;
    lxw_workbook* FFile;
    QHash<std::uint32_t, lxw_format*> FFormats;
    // Kept apart from FFormats because these formats have no style index in the book.
    QHash<QString, lxw_format*> FColumnFormats;
};

} // namespace

// Both branches meet at 12 pixels, which give 1 character; 6 pixels give 0.5 and 75 give 10.
double ColumnWidthToChars(int Pixels)
{
    // The file counts characters of the default font (7 pixels each) plus
    // 5 pixels of padding; libxlsxwriter adds the padding back.
    return Pixels <= 12 ? Pixels / 12.0 : (Pixels - 5) / 7.0;
}

// Has no padding term: a width that already includes the padding, such as 10.7109375, gives 75
// pixels.
int ColumnCharsToWidth(double Chars) { return int(std::lround(Chars * 7.0)); }

void WriteXlsx(const TWorkbook& Book, const QString& FileName)
{
    if (Book.SheetCount() == 0)
        throw EReportBookError(QStringLiteral("A book without sheets cannot be saved to %1.").arg(FileName));
    const QFileInfo target(FileName);
    // The temporary file lies in the target's directory so that the final rename stays within one
    // file system. Until auto-removal is switched off, each exception below also deletes it.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw EReportBookError(QStringLiteral("The file %1 cannot be created: %2").arg(FileName, temp.errorString()));
    temp.close();
    const QByteArray path = QFile::encodeName(temp.fileName());
    // Cells go out row by row, holding little memory; merged ranges need the
    // whole sheet in memory, so a book with any keeps the default mode.
    bool merges = false;
    // The mode holds for the whole book, so one merged range on one sheet decides for all sheets.
    for (int i = 0; i < Book.SheetCount(); ++i)
        merges = merges || !Book.Sheet(i).Merged().empty();
    lxw_workbook_options options{};
    options.constant_memory = merges ? LXW_FALSE : LXW_TRUE;
    lxw_workbook* file = workbook_new_opt(path.constData(), &options);
    if (!file)
        throw EReportBookError(QStringLiteral("The file %1 cannot be created.").arg(FileName));
    try {
        TXlsxWriter(Book, file).Write();
    } catch (...) {
        // Closing is also what frees the library's workbook, so it is needed here although the
        // file is about to be discarded.
        workbook_close(file);
        throw;
    }
    const lxw_error rc = workbook_close(file);
    if (rc != LXW_NO_ERROR)
        throw EReportBookError(QStringLiteral("The file %1 cannot be written: %2")
                                   .arg(FileName, QString::fromUtf8(lxw_strerror(rc))));
    // rename() replaces an existing file in one step.
    if (std::rename(path.constData(), QFile::encodeName(FileName).constData()) != 0)
        throw EReportBookError(QStringLiteral("The file %1 cannot be replaced: %2")
                                   .arg(FileName, QString::fromLocal8Bit(std::strerror(errno))));
    // Comes only after the rename: earlier, a failed rename would leave the temporary file behind.
    temp.setAutoRemove(false);
    // The temporary file was private; the report is an ordinary file.
    QFile(FileName).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace kvx::reportbook
