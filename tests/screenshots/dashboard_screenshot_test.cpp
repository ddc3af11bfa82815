// The per-form visuals dialog with a pie, a bar-line, a gauge and a table
// visual, drawn once every widget is filled.
#include "reporting/dashboard_test_env.h"

#include "common/screenshot.h"
#include "reporting/dashboard/dashboard_browser.h"
#include "reporting/dashboard/form_visuals_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

class DashboardScreenshot : public DashboardTest {
protected:
    void SetUp() override
    {
        // Under Xvfb the page is drawn without a GPU.
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
};

bool WaitUntil(const std::function<bool()>& Done)
{
    QDeadlineTimer deadline(30000);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST_F(DashboardScreenshot, DialogWithPieBarLineGaugeAndTable)
{
    auto dict = FourVisuals(true);
    QStringList ids;
    for (const auto& entry : *dict)
        ids << QString::number(entry.first);
    std::unique_ptr<TfrmFormBazindaGorsel> dialog(
        TBasisKvxForm::CreateForm<TfrmFormBazindaGorsel>(nullptr, std::move(dict)));
    dialog->resize(1100, 760);
    dialog->show();
    TDashboardBrowser* browser = dialog->GetCurrentBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        if (!browser->HasDocument() || dialog->RunningThreadCount() > 0)
            return false;
        for (const QString& id : ids)
            if (browser->ExecScript(QStringLiteral("WidgetSummary('%1')").arg(id)).toString().isEmpty())
                return false;
        return true;
    }));
    // The first grab after drawing can be half-painted: wait for two equal ones.
    QImage previous;
    WaitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 200);
        const QImage now = dialog->grab().toImage();
        const bool same = now == previous;
        previous = now;
        return same;
    });
    kvxtest::SaveScreenshot(*dialog, QStringLiteral("dashboard_form_visuals"));
    kvxtest::ExpectControlsShownWhole(*dialog, {QStringLiteral("pgMain"), QStringLiteral("Browser1")});
    EXPECT_TRUE(dialog->PageControl()->isEnabled());
    EXPECT_EQ(dialog->PageControl()->tabText(0), QStringLiteral("Sekme-1"));
    // The page writes numbers as the Turkish session does.
    EXPECT_EQ(browser->ExecScript(QStringLiteral("document.querySelector('table.widget-table tbody td:nth-child(2)')"
                                                 ".textContent"))
                  .toString(),
              QStringLiteral("1.500,50"));   // with the decimals of its column
}
