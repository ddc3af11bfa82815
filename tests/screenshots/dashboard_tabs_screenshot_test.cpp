// Per-form visuals spread over two tabs (four visuals a tab), the second tab
// open: its page is loaded when the user turns to it.
#include "reporting/dashboard_test_env.h"

#include "common/screenshot.h"
#include "reporting/dashboard/dashboard_browser.h"
#include "reporting/dashboard/form_visuals_dialog.h"

#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kvx;
using namespace kvx::test;

namespace {

class DashboardTabsScreenshot : public DashboardTest {};

// Every visual of the tab's page holds its data, no widget thread runs.
bool TabFilled(TfrmFormBazindaGorsel& Dialog, TDashboardBrowser& Page, const QStringList& Ids)
{
    if (!Page.HasDocument() || Dialog.RunningThreadCount() > 0)
        return false;
    return std::all_of(Ids.begin(), Ids.end(), [&](const QString& id) {
        return !Page.ExecScript(QStringLiteral("WidgetSummary('%1')").arg(id)).toString().isEmpty();
    });
}

} // namespace

TEST_F(DashboardTabsScreenshot, SixVisualsMakeTwoTabsAndTheSecondOpensWithItsOwn)
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");   // no GPU under Xvfb
    auto dict = FourVisuals(true);
    const int source = AddSalesSource(true);
    // A target in money beside a count: two measures, two value axes.
    for (const VisualDef& v : {VisualDef{2, QStringLiteral("Bölge adetleri"), QStringLiteral("Adet"), {}, QStringLiteral("Bölge")},
                               VisualDef{3, QStringLiteral("Hedef ve adet"), QStringLiteral("Hedef"), QStringLiteral("Adet"),
                                         QStringLiteral("Bölge"), QStringLiteral("0"), QStringLiteral("Bölge"),
                                         QStringLiteral("Hedef")}})
        dict->emplaceBack(AddVisual(v, source), QStringList());
    QStringList secondTab;
    int index = 0;
    for (const auto& entry : *dict)
        if (index++ >= 4)
            secondTab << QString::number(entry.first);
    std::unique_ptr<TfrmFormBazindaGorsel> dialog(
        TBasisKvxForm::CreateForm<TfrmFormBazindaGorsel>(nullptr, std::move(dict)));
    dialog->resize(1100, 640);
    dialog->show();
    QTabWidget* tabs = dialog->PageControl();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Sekme-1"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Sekme-2"));

    tabs->setCurrentIndex(1);
    TDashboardBrowser* page = dialog->GetCurrentBrowser();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TabFilled(*dialog, *page, secondTab); }, 30000));
    kvxtest::SaveScreenshot(*dialog, QStringLiteral("dashboard_two_tabs"));
    kvxtest::ExpectControlsShownWhole(*dialog, {QStringLiteral("pgMain"), page->objectName()});
}
