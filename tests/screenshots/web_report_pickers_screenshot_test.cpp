// The web report schedule's weekday and month pickers, with some names
// ticked, and what the schedule shows after them.
#include "reporting/drafts/rapor_taslak_engine.h"
#include "reporting/drafts/web_quillet_dialogs.h"

#include "common/modal_window.h"
#include "common/screenshot.h"
#include "dialog_session.h"
#include "core/basis_class.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reporting;

namespace {

// A weekly collections report about to be published.
struct TCollectionsReport {
    // Declared first, so the session exists before the client, report and draft are built and is
    // destroyed after them.
    kvxtest::TDialogSession Session;
    TWebQuilletClient Client{QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("AYSE"), QString(),
                             QStringLiteral("TRTR"), QStringLiteral("DEMO"), QString()};
    TWebQuilletReportObject Report;
    TRaporTaslakBilgi Draft{TRaporTaslakTipi::rttModulRaporlari};
    TCollectionsReport()
    {
        Report.FName = QStringLiteral("Haftalık tahsilat listesi");
        Draft.RapForDataAciklama = QStringLiteral("Tahsilat raporu taslağı");
    }
};

} // namespace

TEST(WebReportPickersScreenshot, WeekdaysAndMonthsArePickedByTheirNames)
{
    TCollectionsReport r;
    // The form is built from parts of r, which is declared before it and so outlives it.
    TWebQuiletScheduleForm form(r.Client, r.Report, r.Draft);
    form.show();

    const struct {
        // The index to select in cbSiklik, 1 for the weekday picker and 2 for the month picker.
        int Frequency;
        QPushButton* Button;
        QLabel* Shown;
        const char* Shot;
        // The number of names the picker must list: 7 weekdays or 12 months.
        int Rows;
    } pickers[] = {{1, form.btnGunler, form.lblGunler, "web_report_weekday_picker", 7},
                   {2, form.btnAylar, form.lblAylar, "web_report_month_picker", 12}};
    for (const auto& p : pickers) {
        SCOPED_TRACE(p.Shot);
        form.cbSiklik->setCurrentIndex(p.Frequency);
        QStringList ticked;
        // The click doesn't return until the picker is closed, so the work callback has to end it
        // on every path: by OK normally, by close when the expected widgets are missing.
        const bool opened = kvxtest::WorkModalWindow([&] { p.Button->click(); }, [&](QWidget& box) {
            auto* list = box.findChild<QListWidget*>(QStringLiteral("lstNames"));
            auto* buttons = box.findChild<QDialogButtonBox*>(QStringLiteral("Buttons"));
            if (!list || !buttons) {
                ADD_FAILURE() << "not the picker";
                box.close();
                return;
            }
            EXPECT_EQ(list->count(), p.Rows);
            // Rows with gaps between them, all within the shorter list of 7, so a picker returning
            // a continuous range would be noticed.
            for (int row : {0, 2, 4}) {
                list->item(row)->setCheckState(Qt::Checked);
                ticked << list->item(row)->text();
            }
            kvxtest::SaveScreenshot(box, QString::fromLatin1(p.Shot));
            kvxtest::ExpectControlsShownWhole(box, {QStringLiteral("lstNames"), QStringLiteral("Buttons")});
            // Qt's own words come from its Turkish translation.
            EXPECT_NE(buttons->button(QDialogButtonBox::Ok)->text().remove(u'&'), QStringLiteral("OK"));
            // OK rather than close, because the ticked names have to be taken over into the form.
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        ASSERT_TRUE(opened);
        // The label must show the names in list order, joined by semicolons without spaces: rows
        // 0, 2 and 4 give "first;third;fifth".
        EXPECT_EQ(p.Shown->text(), ticked.join(u';'));
    }
    // The months came last in the loop, so the form is pictured with the month frequency selected.
    kvxtest::SaveScreenshot(form, QStringLiteral("web_report_schedule_months_picked"));
}
