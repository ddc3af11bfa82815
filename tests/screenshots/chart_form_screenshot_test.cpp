// The chart form that tests a visual, and the grid its card's export command
// shows, as a Turkish user sees them.
#include "reporting/dashboard_test_env.h"

#include "common/memory_grid_layout_store.h"
#include "common/screenshot.h"
#include "controls/kvx_grid_box.h"
#include "reporting/dashboard/chart_form.h"
#include "reporting/dashboard/dashboard_browser.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

class ChartFormScreenshot : public DashboardTest {
protected:
    void SetUp() override
    {
        // Under Xvfb the page is drawn without a GPU.
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
    // The export grid looks for its saved layout.
    const kvxtest::ScopedMemoryGridLayoutStore Layouts;
};

bool WaitForChart(const std::function<bool()>& Done)
{
    const QDeadlineTimer deadline(30000);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool LooksLikeTextKey(const QString& Text)
{
    return Text.contains(QRegularExpression(QStringLiteral("^T-?\\d+/|\\[\\d+\\]")));
}

} // namespace

TEST_F(ChartFormScreenshot, ChartFormAndItsExportGrid)
{
    // Turnover and target by region, the columns named as the user's data set names them.
    const int source = AddKovaraSource(
        QStringLiteral("BOLGE AS [Bölge], CIRO AS [Ciro], HEDEF AS [Hedef] FROM DWSATIS ORDER BY SIRA"));
    TDWEngineForTest test(AddVisual({3, QStringLiteral("Bölgelere göre ciro ve hedef"), QStringLiteral("Ciro"),
                                     QStringLiteral("Hedef"), QStringLiteral("Bölge"), QStringLiteral("0"),
                                     QStringLiteral("Bölge"), QStringLiteral("Tutar")},
                                    source));
    const int id = test.Yerlesim.Gorsel->INCKEYNO;
    std::unique_ptr<TFrmCustomGrafik> form(TBasisKvxForm::CreateForm<TFrmCustomGrafik>(nullptr, test.Yerlesim, nullptr));
    form->show();
    ASSERT_TRUE(WaitForChart([&] { return form->WidgetsLoaded(); })) << "the chart was not drawn";
    kvxtest::SaveScreenshot(*form, QStringLiteral("chart_form"));
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("CustomBrowser")});
    EXPECT_FALSE(form->windowTitle().isEmpty());
    EXPECT_FALSE(LooksLikeTextKey(form->windowTitle())) << form->windowTitle().toStdString();

    // Made narrow, the chart still names every region under its bars.
    const auto summary = [&] {
        return QJsonDocument::fromJson(form->CustomBrowser()
                                           ->ExecScript(QStringLiteral("WidgetSummary('%1')").arg(id))
                                           .toString()
                                           .toUtf8())
            .object();
    };
    form->resize(260, 360);
    ASSERT_TRUE(WaitForChart([&] { return summary().value(QStringLiteral("width")).toInt() < 300; }))
        << "the chart did not follow its window";
    kvxtest::SaveScreenshot(*form, QStringLiteral("chart_form_narrow"));
    const QJsonObject narrow = summary();
    EXPECT_EQ(narrow.value(QStringLiteral("categories")).toInt(), 3);
    EXPECT_EQ(narrow.value(QStringLiteral("labels")).toInt(), 3);
    form->resize(671, 412);

    // The card's export command shows the widget's rows in the selection grid.
    QString caption;
    int rows = -1;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TfrmKvxGridBox*>(QApplication::activeModalWidget());
        if (!box || rows >= 0)
            return;
        rows = box->Grid()->RowCount();
        caption = box->windowTitle();
        kvxtest::SaveScreenshot(*box, QStringLiteral("chart_export_grid"));
        kvxtest::ExpectControlsShownWhole(*box, {QStringLiteral("Grd")});
        box->close();
    });
    driver.start(20);
    form->CustomBrowser()->ExecScript(QStringLiteral("location.href='Export_%1'").arg(id));
    const bool closed =
        WaitForChart([&] { return rows >= 0 && QApplication::activeModalWidget() == nullptr; });
    driver.stop();
    ASSERT_TRUE(closed) << "the export grid did not come up and go";
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(caption, kvxtest::CatalogText(255, 6584));
}
