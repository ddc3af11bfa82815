// A string grid's numbers drawn by the shipped chart library on the chart
// form, as a Turkish user sees them after "Grafik Hazırla".
#include "reporting/dashboard_test_env.h"

#include "common/modal_window.h"
#include "common/screenshot.h"
#include "controls/sibling_dll_callers.h"
#include "controls/str_grid.h"
#include "platform/format_settings.h"
#include "reporting/dashboard/chart_form.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

class GridChartScreenshot : public DashboardTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
};

} // namespace

TEST_F(GridChartScreenshot, AGridsTurnoverAndTargetByRegion)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bölge Satışları"));
    auto* grid = new TStrGrid(&window);
    // Amounts as the grid shows them, in the session's number format.
    const QList<QStringList> rows{
        {QString(), QStringLiteral("Bölge"), QStringLiteral("Ciro"), QStringLiteral("Hedef")},
        {QStringLiteral("1"), QStringLiteral("Ege"), FloatToStr(1500.5), FloatToStr(1200)},
        {QStringLiteral("2"), QStringLiteral("Marmara"), FloatToStr(2500), FloatToStr(3000)},
        {QStringLiteral("3"), QStringLiteral("İç Anadolu"), FloatToStr(700), FloatToStr(800)},
    };
    grid->SetColCount(4);
    grid->SetRowCount(4);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            grid->SetCells(c, r, rows[r][c]);

    bool drawn = false;
    const bool came = kvxtest::WorkModalWindow(
        [&] { ChartDLLCaller::LoadChartFunction(static_cast<QWidget*>(grid)); },
        [&](QWidget& shown) {
            auto* form = qobject_cast<TFrmCustomGrafik*>(&shown);
            if (!form) {
                ADD_FAILURE() << "not the chart form: " << shown.metaObject()->className();
                shown.close();
                return;
            }
            const QDeadlineTimer deadline(30000);
            while (!form->WidgetsLoaded() && !deadline.hasExpired())
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            drawn = form->WidgetsLoaded();
            if (drawn) {
                kvxtest::SaveScreenshot(*form, QStringLiteral("grid_chart"));
                kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("CustomBrowser")});
            }
            form->close();
        });
    ASSERT_TRUE(came) << "no chart form came up";
    EXPECT_TRUE(drawn) << "the chart was not drawn";
}
