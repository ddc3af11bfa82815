#include "reporting/dashboard/dashboard_browser.h"

#include "reporting/dashboard/dw_engine.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
#include <optional>

namespace kvx {

namespace {

// Hands every navigation of the main frame to the browser's handler first.
class TDashboardPage : public QWebEnginePage {
public:
    TDashboardPage(QWebEngineProfile* Profile, TDashboardBrowser* Browser)
        : QWebEnginePage(Profile, Browser), FBrowser(Browser)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType, bool IsMainFrame) override
    {
        if (!IsMainFrame || !FBrowser->OnBeforeNavigate2)
            return true;
        bool cancel = false;
        FBrowser->OnBeforeNavigate2(FBrowser, Url.toString(), cancel);
        return !cancel;
    }

private:
    TDashboardBrowser* FBrowser;
};

} // namespace

TDashboardBrowser::TDashboardBrowser(QWidget* Parent) : TKvxWebBrowser(Parent)
{
    auto* page = new TDashboardPage(this->page()->profile(), this);
    setPage(page);
    connect(page, &QWebEnginePage::loadStarted, this, [this] { FComplete = false; });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool Ok) {
        if (!Ok)
            return;
        FComplete = true;
        if (OnDocumentComplete)
            OnDocumentComplete(this);
    });
}

void TDashboardBrowser::NavigateToPage(const QString& FileName)
{
    FComplete = false;
    load(QUrl(TDWEngine::PageAddress(FileName)));
}

QVariant TDashboardBrowser::ExecScript(const QString& Script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page()->runJavaScript(Script, [result](const QVariant& v) { *result = v; });
    QDeadlineTimer deadline(WaitTimeoutMs);
    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(5);
    while (!result->has_value()) {
        if (deadline.hasExpired())
            throw EKvxWebBrowser(QStringLiteral("The dashboard page %1 did not answer a script in %2 ms")
                                     .arg(url().toString(), QString::number(WaitTimeoutMs)));
        loop.exec();
    }
    return **result;
}

} // namespace kvx
