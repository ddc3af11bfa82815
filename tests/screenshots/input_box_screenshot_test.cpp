// The input box: one text with a warning and a lookup button, and a range of
// two dates.
#include "forms/input_box.h"

#include "forms/form_test_env.h"

#include "common/screenshot.h"

#include <QDateTimeEdit>
#include <QLineEdit>

using namespace kvx;
using namespace kvx::test;

namespace {

class InputBoxScreenshot : public FormSession {};

} // namespace

TEST_F(InputBoxScreenshot, TextWithWarningAndLookup)
{
    std::unique_ptr<TfrmInputBox> box(TfrmInputBox::FormOlustur(
        nullptr, QStringLiteral("Cari Kodu"), TInputType::iString, QStringLiteral("Kod en fazla 15 karakter olabilir."),
        nullptr, QStringLiteral("120.01.001"), [] {}, {}, false, {}, 15));
    box->FormShow();
    kvxtest::SaveScreenshot(*box, QStringLiteral("input_box_text"));
    kvxtest::ExpectControlsShownWhole(*box, {"lblUyari", "edtString", "rhb1", "btnTamam", "btnIptal"});
    EXPECT_EQ(box->edtString->text(), QStringLiteral("120.01.001"));
}

TEST_F(InputBoxScreenshot, RangeOfDates)
{
    std::unique_ptr<TfrmInputBox> box(TfrmInputBox::FormOlustur(nullptr, QStringLiteral("Tarih Aralığı"), TInputType::iDate,
                                                                 QString(), nullptr, QStringLiteral("14.12.2026"), {}, {},
                                                                 true, {}, 0));
    box->FormShow();
    kvxtest::SaveScreenshot(*box, QStringLiteral("input_box_date_range"));
    kvxtest::ExpectControlsShownWhole(*box, {"lblBaslangic", "lblBitis", "edtDateTime", "edtDateTime2", "btnTamam",
                                             "btnIptal"});
}
