// The report book on a report form: formats, a formula and two sheets; and
// the control's find-and-replace and format-cells dialogs.
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_dialogs.h"
#include "reporting/reportbook/sheet_view.h"
#include "reporting/reportbook/spreadsheet_texts.h"

#include "common/catalog_texts.h"
#include "common/screenshot.h"
#include "platform/format_settings.h"

#include <QAbstractItemModel>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reportbook;

namespace {

void FillReport(TRaporBookDevX& b)
{
    b.SetSheetName(1, QStringLiteral("Bakiye"));
    b.SetNumberFormat(QStringLiteral("#,##0.00"));
    const QStringList header{QStringLiteral("Kod"), QStringLiteral("Ünvan"), QStringLiteral("Borç"),
                             QStringLiteral("Alacak"), QStringLiteral("Bakiye")};
    for (int c = 0; c < header.size(); ++c)
        b.SetTextRC(1, c + 1, header[c]);
    const QStringList names{QStringLiteral("Kovara Ticaret A.Ş."), QStringLiteral("Doğu Gıda Ltd."),
                            QStringLiteral("İnci Tekstil")};
    for (int r = 0; r < names.size(); ++r) {
        b.SetTextRC(r + 2, 1, QStringLiteral("C%1").arg(r + 1, 3, 10, QLatin1Char('0')));
        b.SetTextRC(r + 2, 2, names[r]);
        b.SetNumberRC(r + 2, 3, 1250.5 * (r + 1));
        b.SetNumberRC(r + 2, 4, 800.25 * (r + 2));
        b.SetFormulaRC(r + 1, 4, QStringLiteral("C%1-D%1").arg(r + 2));
    }
    b.SetTextRC(5, 2, QStringLiteral("Toplam"));
    b.SetFormulaRC(4, 4, QStringLiteral("SUM(E2:E4)"));
    b.SetSelection(1, 1, 1, 5);
    auto f = TCellFormat::DefaultCellFormat();
    f->SetFontBold(VARIANT_TRUE);
    f->SetPatternBG(0xF0D8B0);
    f->SetAlignHorizontal(3);
    b.SetCellFormat(f.get());
    b.SetSelection(5, 2, 5, 5);
    b.SetFontBold(true);
    b.SetColWidthAuto(0, 0, 0, 0, 0); // every column as wide as its widest text
    b.SetShowZeroValues(true);
    b.AddSheet();
    b.SetSheetName(2, QStringLiteral("Özet"));
    b.SetTextRC(1, 1, QStringLiteral("Genel toplam"));
    b.SetFormulaRC(0, 1, QStringLiteral("Bakiye!E5"));
    b.EndUpdate();
    b.SetSheet(0);
    b.EndUpdate();
    b.SetActiveCell(5, 5);
}

} // namespace

TEST(ReportBookScreenshot, ReportWithFormatsFormulaAndTwoSheets)
{
    QWidget form;
    form.setObjectName(QStringLiteral("ReportForm"));
    form.setWindowTitle(QStringLiteral("Cari bakiye raporu"));
    form.resize(720, 300);
    TRaporBookDevX book(&form);
    FillReport(book);
    auto* sheet = book.Book();
    ASSERT_EQ(sheet->Tabs()->count(), 2);
    EXPECT_EQ(sheet->Tabs()->tabText(1), QStringLiteral("Özet"));
    const QAbstractItemModel* model = sheet->Grid()->model();
    EXPECT_EQ(model->data(model->index(4, 4)).toString(), FloatToStr(300.75)); // the sum of the formulas above
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("Kod"));
    kvxtest::SaveScreenshot(form, QStringLiteral("report_book"));
    kvxtest::ExpectControlsShownWhole(form, {QStringLiteral("RaporBook"), QStringLiteral("SheetTabs")});
    EXPECT_EQ(sheet->geometry(), form.rect());
}

TEST(ReportBookScreenshot, FindReplaceAndFormatCellsDialogs)
{
    // The dialogs in a Turkish session's words, as the book sets them up.
    LocalizeSpreadSheetStrings(0, [](int Number) { return kvxtest::CatalogText(255, Number); });
    const auto english = qScopeGuard([] { ResetSpreadSheetTexts(); });
    TWorkbook book;
    TSheet& s = book.AddSheet(QStringLiteral("Sayfa1"));
    s.SetText(0, 0, QStringLiteral("Kovara"));
    s.SetSelection({QRect(0, 0, 1, 1)});
    TFindReplaceDialog replace(s, true);
    replace.SetSearchText(QStringLiteral("Kov"));
    replace.SetReplaceText(QStringLiteral("Nov"));
    kvxtest::SaveScreenshot(replace, QStringLiteral("report_book_replace"));
    kvxtest::ExpectControlsShownWhole(replace, {QStringLiteral("ReplaceFindText"), QStringLiteral("ReplaceText"),
                                                QStringLiteral("MatchCase"), QStringLiteral("ReplaceAll")});
    EXPECT_EQ(replace.ReplaceAll(), 1);
    EXPECT_EQ(s.PlainText(0, 0), QStringLiteral("Novara"));

    EXPECT_EQ(replace.windowTitle(), kvxtest::CatalogText(255, 7301));

    TFormatCellsDialog format(s);
    kvxtest::SaveScreenshot(format, QStringLiteral("report_book_format_cells"));
    EXPECT_EQ(format.windowTitle(), kvxtest::CatalogText(255, 7310));
    kvxtest::ExpectControlsShownWhole(format, {QStringLiteral("FontName"), QStringLiteral("FontSize"),
                                               QStringLiteral("Bold"), QStringLiteral("HorzAlign"),
                                               QStringLiteral("NumberFormat"), QStringLiteral("Buttons")});
}
