// Dashboards in the embedded browser (offscreen): the page draws every visual
// type, the chart form answers its card commands, and the per-form visuals
// dialog loads its tabs once and keeps its widget threads in hand.
#include "reporting/dashboard_test_env.h"

#include "common/http_test_server.h"
#include "common/memory_grid_layout_store.h"
#include "common/modal_window.h"
#include "controls/grid_layout_store.h"
#include "controls/kvx_grid_box.h"
#include "controls/cxgrid.h"
#include "reporting/dashboard/chart_form.h"
#include "reporting/dashboard/dashboard_commands.h"
#include "reporting/dashboard/dashboard_browser.h"
#include "reporting/dashboard/form_visuals_dialog.h"
#include "platform/format_settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace kvx;
using namespace kvx::test;

namespace {

// Lets the event loop run until Done holds (or the test's patience ends).
bool WaitUntil(const std::function<bool()>& Done, int Ms = 20000)
{
    QDeadlineTimer deadline(Ms);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Series types and point counts a widget of the page holds.
QString Summary(TDashboardBrowser& Browser, int Id)
{
    const QJsonObject s = QJsonDocument::fromJson(
                              Browser.ExecScript(QStringLiteral("WidgetSummary('%1')").arg(Id)).toString().toUtf8())
                              .object();
    QStringList parts;
    for (const QJsonValue& v : s.value(QStringLiteral("series")).toArray()) {
        QString part = QStringLiteral("%1:%2").arg(v[QStringLiteral("type")].toString()).arg(v[QStringLiteral("points")].toInt());
        if (const int axis = v[QStringLiteral("axis")].toInt())
            part += QStringLiteral("@%1").arg(axis);   // drawn on a value axis of its own
        parts << part;
    }
    return parts.join(u' ');
}

class DashboardForms : public DashboardTest {
protected:
    // The program installs a store of saved grid layouts at start; the export
    // grid reads its saved layout from one.
    const kvxtest::ScopedMemoryGridLayoutStore Layouts;
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }
};

} // namespace

TEST_F(DashboardForms, PageDrawsEveryVisualType)
{
    const int source = AddSalesSource();
    Exec(QStringLiteral("INSERT INTO DWVERISETI (KOD, VERIKAYNAGI, RCURL) VALUES ('W', 3, 'about:blank')"));
    const int web = LastId(QStringLiteral("DWVERISETI"));
    struct Case {
        VisualDef Visual;
        QString Drawn;
    };
    const Case cases[] = {
        {{0, QStringLiteral("Toplam"), QStringLiteral("CIRO")}, QStringLiteral("value:1")},
        {{1, QStringLiteral("Gösterge"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, QStringLiteral("gauge:1")},
        {{2, QStringLiteral("Pasta"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, QStringLiteral("pie:3")},
        {{7, QStringLiteral("Halka"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, QStringLiteral("pie:3")},
        {{3, QStringLiteral("Yatay"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("1")}, QStringLiteral("bar:3")},
        {{3, QStringLiteral("Çubuk"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, QStringLiteral("bar:3")},
        {{3, QStringLiteral("İki"), QStringLiteral("CIRO"), QStringLiteral("HEDEF"), QStringLiteral("BOLGE")}, QStringLiteral("bar:3 line:3")},
        // A count beside amounts: the line gets a value axis of its own.
        {{3, QStringLiteral("Adet"), QStringLiteral("HEDEF"), QStringLiteral("ADET"), QStringLiteral("BOLGE")}, QStringLiteral("bar:3 line:3@1")},
        {{3, QStringLiteral("Çizgi"), {}, QStringLiteral("HEDEF"), QStringLiteral("BOLGE")}, QStringLiteral("line:3")},
        {{3, QStringLiteral("Alanlar"), QStringLiteral("CIRO,HEDEF"), {}, QStringLiteral("BOLGE")}, QStringLiteral("bar:3 bar:3")},
        {{4, QStringLiteral("Ağaç"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, QStringLiteral("treemap:3")},
        {{5, QStringLiteral("Tablo")}, QStringLiteral("table:3")},
        {{6, QStringLiteral("Radar"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, QStringLiteral("radar:3")},
        {{8, QStringLiteral("Sayfa")}, QStringLiteral("page:1")},
    };
    TFilterDict dict;
    for (const Case& c : cases)
        dict.emplaceBack(AddVisual(c.Visual, c.Visual.Type == 8 ? web : source), QStringList());
    TDWEngine engine(&dict);
    TDashboardBrowser browser;
    browser.resize(900, 700);
    browser.show();
    browser.NavigateToPage(engine.GetCustomDataHtml());
    ASSERT_TRUE(WaitUntil([&] { return browser.HasDocument(); }));
    ASSERT_EQ(browser.ExecScript(QStringLiteral("typeof echarts + typeof AddWidget")).toString(),
              QStringLiteral("objectfunction"))
        << "the page's scripts did not load";
    TExportDataDict exports;
    for (int i = 0; i < static_cast<int>(dict.size()); ++i) {
        const int id = dict[i].first;
        SCOPED_TRACE(cases[i].Visual.Title.toStdString());
        browser.ExecScript(engine.InitWidgetStr(0, id));
        QString script;
        engine.AddWidgetStr(0, id, script, false, exports);
        browser.ExecScript(script);
        EXPECT_EQ(Summary(browser, id), cases[i].Drawn);
    }
}

TEST_F(DashboardForms, ChartFormShowsTheExportGridAndSavesTheChartImage)
{
    const int source = AddKovaraSource(QStringLiteral("BOLGE, CIRO FROM DWSATIS WHERE SIRA < 3 ORDER BY SIRA"));
    TDWEngineForTest test(AddVisual({2, QStringLiteral("Pasta"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, source));
    const int id = test.Yerlesim.Gorsel->INCKEYNO;
    std::unique_ptr<TFrmCustomGrafik> form(TBasisKvxForm::CreateForm<TFrmCustomGrafik>(nullptr, test.Yerlesim, nullptr));
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->WidgetsLoaded(); }));
    TDashboardBrowser& browser = *form->CustomBrowser();
    EXPECT_EQ(Summary(browser, id), QStringLiteral("pie:2"));

    // The grid an "Export_" command shows for this widget.
    TKvxGridBoxParams params;
    FillExportDataGrid(form->ExportDataList().at(QStringLiteral("0_%1").arg(id)), params);
    QStringList grid{QString::number(params.Columns.size()), QString::number(params.ListSource.size())};
    for (const TGridColumn& c : params.Columns)
        grid << c.Caption;
    EXPECT_EQ(grid, (QStringList{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("BOLGE"), QStringLiteral("CIRO")}));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pasta.png"));
    bool saved = false;
    QTimer driver;
    QElapsedTimer asked;
    asked.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Every save dialog on screen, wherever it stands among the windows
        // (a window an earlier test of the program left can be the modal one).
        bool dialogs = false;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            dialogs = true;
            if (asked.elapsed() > 30000) {
                // Never wait for ever: the test fails saying what it saw.
                ADD_FAILURE() << "the save dialog stays open: " << dialog->selectedFiles().join(u',').toStdString();
                dialog->reject();
                continue;
            }
            kvxtest::ChooseFile(*dialog, file);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
        if (QWidget* w = QApplication::activeModalWidget(); w && !dialogs) {
            saved = true;
            w->close();
        }
    });
    driver.start(20);
    browser.ExecScript(QStringLiteral("location.href='ImageExport_%1'").arg(id));
    WaitUntil([&] { return QFileInfo::exists(file) && QApplication::activeModalWidget() == nullptr; }, 10000);
    driver.stop();
    QImage image(file);
    ASSERT_FALSE(image.isNull()) << "no PNG was written";
    EXPECT_GT(image.width(), 100);
}

TEST_F(DashboardForms, TheExportCommandOfACardShowsItsRowsInTheSelectionGrid)
{
    const int source = AddKovaraSource(QStringLiteral("BOLGE, CIRO FROM DWSATIS WHERE SIRA < 3 ORDER BY SIRA"));
    TDWEngineForTest test(AddVisual({2, QStringLiteral("Pasta"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, source));
    const int id = test.Yerlesim.Gorsel->INCKEYNO;
    std::unique_ptr<TFrmCustomGrafik> form(TBasisKvxForm::CreateForm<TFrmCustomGrafik>(nullptr, test.Yerlesim, nullptr));
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->WidgetsLoaded(); }));

    QStringList shown;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TfrmKvxGridBox*>(QApplication::activeModalWidget());
        if (!box || !shown.isEmpty())
            return;
        shown << box->Caption() << QString::number(box->Grid()->RowCount());
        box->close();
    });
    driver.start(20);
    form->CustomBrowser()->ExecScript(QStringLiteral("location.href='Export_%1'").arg(id));
    const bool closed = WaitUntil([&] { return !shown.isEmpty() && QApplication::activeModalWidget() == nullptr; }, 10000);
    driver.stop();
    ASSERT_TRUE(closed) << "the export grid did not come up and go";
    EXPECT_EQ(shown, (QStringList{QStringLiteral("T255/6584"), QStringLiteral("2")}));
}

TEST_F(DashboardForms, TheExportGridRightAlignsItsColumnsOfNumbers)
{
    SetFormatSettings(TFormatSettings::Turkish());
    const auto english = qScopeGuard([] { ResetFormatSettings(); });
    TGridData_Rec record;
    record.fSutunIsim = QStringLiteral("Kod;Bölge;Ciro;Adet;Not");
    record.fSutunDeger = QStringLiteral("120.01=Ege=1.500,50=3=;120.02=Marmara=-12.500,00=12=;120.03=İç Anadolu=0,5=1234=;");
    TKvxGridBoxParams params;
    FillExportDataGrid(record, params);
    ASSERT_EQ(params.Columns.size(), 5);
    // A code with a dot is no number; a column without a filled cell stays as it is.
    const bool right[] = {false, false, true, true, false};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(params.Columns[c].Alignment.testFlag(Qt::AlignRight), right[c]) << params.Columns[c].Caption.toStdString();
}

TEST_F(DashboardForms, ChartFormCancelsEveryAddressButItsPage)
{
    TDWEngineForTest test(AddVisual({2, QStringLiteral("P"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, AddSalesSource()));
    std::unique_ptr<TFrmCustomGrafik> form(TBasisKvxForm::CreateForm<TFrmCustomGrafik>(nullptr, test.Yerlesim, nullptr));
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->WidgetsLoaded(); }));
    TDashboardBrowser& browser = *form->CustomBrowser();
    const QUrl page = browser.url();
    for (const auto& [target, cancelled] : {std::pair{"https://example.com/", true}, std::pair{"Bilinmeyen_1", true},
                                            std::pair{"file:///tmp/Dashboard_1.html#x", true},
                                            std::pair{"file:///tmp/Dashboard_1.html", false},
                                            std::pair{"file:///tmp/Dashboard_1.html#", false}}) {
        bool cancel = !cancelled;
        browser.OnBeforeNavigate2(&browser, QString::fromLatin1(target), cancel);
        EXPECT_EQ(cancel, cancelled) << target;
    }
    browser.ExecScript(QStringLiteral("location.href='https://example.com/'"));
    QApplication::processEvents();
    EXPECT_EQ(browser.url(), page);
}

TEST_F(DashboardForms, DialogFillsTheSecondTabOnceWhenItIsFirstShown)
{
    auto dict = FourVisuals();
    dict->emplaceBack(AddVisual({2, QStringLiteral("Beşinci"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")},
                                AddSalesSource()),
                      QStringList());
    const int fifth = dict->last().first;
    const int first = dict->first().first;
    std::unique_ptr<TfrmFormBazindaGorsel> dialog(
        TBasisKvxForm::CreateForm<TfrmFormBazindaGorsel>(nullptr, std::move(dict)));
    dialog->show();
    ASSERT_EQ(dialog->PageControl()->count(), 2);
    EXPECT_EQ(dialog->LoadedTabs(), QStringList{QStringLiteral("1")});
    ASSERT_TRUE(WaitUntil([&] { return dialog->GetCurrentBrowser()->HasDocument() && dialog->RunningThreadCount() == 0
                                       && dialog->ExportRecord(QStringLiteral("1_%1").arg(first)).fSutunIsim.size() > 0; }));
    EXPECT_EQ(Summary(*dialog->GetCurrentBrowser(), first), QStringLiteral("pie:3"));

    auto* second = dialog->PageControl()->widget(1)->findChild<TDashboardBrowser*>();
    EXPECT_FALSE(second->HasDocument()) << "the second tab's page was loaded before it was shown";
    dialog->PageControl()->setCurrentIndex(1);
    ASSERT_TRUE(WaitUntil([&] { return second->HasDocument() && dialog->RunningThreadCount() == 0
                                       && !Summary(*second, fifth).isEmpty(); }));
    EXPECT_EQ(Summary(*second, fifth), QStringLiteral("pie:3"));
    const QUrl secondPage = second->url();

    dialog->PageControl()->setCurrentIndex(0);
    dialog->PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(dialog->RunningThreadCount(), 0);
    EXPECT_EQ(second->url(), secondPage);
    EXPECT_EQ(dialog->LoadedTabs(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(DashboardForms, DialogRefusesToCloseWhileWidgetThreadsRunAndJoinsThemWhenDestroyed)
{
    QSemaphore release;
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    kvxtest::HttpTestServer server;
    server.Handle(QStringLiteral("/yavas"), [&](const QString&) {
        ++asked;
        release.acquire();
        ++answered;
        kvxtest::HttpResponse answer;
        answer.contentType = "application/json";
        answer.body = R"([{"BOLGE":"Ege","CIRO":1}])";
        return answer;
    });
    Exec(QStringLiteral("INSERT INTO DWVERISETI (KOD, VERIKAYNAGI, RCMETHOD, RCURL, RCAUTHMETHOD) VALUES ('Y', 2, 2, %1, 0)")
             .arg(SQLQuotedStr(server.BaseAddress() + QStringLiteral("/yavas"))));
    const int slow = LastId(QStringLiteral("DWVERISETI"));
    const auto dialogWithSlowWidget = [&] {
        auto dict = std::make_unique<TFilterDict>();
        dict->emplaceBack(AddVisual({2, QStringLiteral("Yavaş"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, slow), QStringList());
        dict->emplaceBack(AddVisual({2, QStringLiteral("Hızlı"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, AddSalesSource()), QStringList());
        return std::unique_ptr<TfrmFormBazindaGorsel>(
            TBasisKvxForm::CreateForm<TfrmFormBazindaGorsel>(nullptr, std::move(dict)));
    };

    auto dialog = dialogWithSlowWidget();
    dialog->show();
    // The fast widget is done and the slow one waits for its answer (its
    // step begun): the fast one's end may come before the slow one's start.
    ASSERT_TRUE(WaitUntil([&] { return dialog->RunningThreadCount() == 1 && asked.load() == 1; }));
    EXPECT_FALSE(dialog->PageControl()->isEnabled());
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    release.release();
    ASSERT_TRUE(WaitUntil([&] { return dialog->RunningThreadCount() == 0; }));
    EXPECT_TRUE(dialog->PageControl()->isEnabled());
    EXPECT_TRUE(dialog->close());

    auto doomed = dialogWithSlowWidget();
    doomed->show();
    // Destroyed while its slow widget's thread waits for the answer.
    ASSERT_TRUE(WaitUntil([&] { return asked.load() == 2; }));
    // Let go from the event loop, which turns only inside the destructor's
    // wait for the thread: the answer comes while the dialog is going.
    QTimer::singleShot(0, [&] { release.release(); });
    doomed.reset();
    // The slow widget's thread got its answer before the dialog was gone.
    EXPECT_EQ(answered.load(), 2);
}
