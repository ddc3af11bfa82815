// The web browser control on a form showing a page with a resource of its
// own (a style sheet served from res://), left to right and right to left.
#include "controls/web_browser.h"

#include "common/screenshot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// Loads a small HTML page into the browser control and checks its picture and its body text, once
// for each layout direction. SetUp writes the style sheet into a temporary directory and registers
// that directory as the resource module "app" before a browser exists; the page then refers to the
// sheet by a relative path. TearDown unregisters the module while the directory is still there,
// since the fixture's members are destroyed after it.
class WebBrowserScreenshot : public ::testing::TestWithParam<Qt::LayoutDirection> {
protected:
    void SetUp() override
    {
        // Under Xvfb the page is drawn without a GPU.
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        // Opening a file for writing doesn't create its directory, so CSS has to exist first.
        QDir(dir.path()).mkpath(QStringLiteral("CSS"));
        // The file is closed, and its buffer written out, when this local goes at the end of
        // SetUp, ahead of the page load in the test body.
        QFile css(dir.filePath(QStringLiteral("CSS/sayfa.css")));
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write("body{font-family:sans-serif;margin:16px;background:#fff7f0}"
                  "h1{color:#b00020;font-size:20px}td,th{border:1px solid #b00020;padding:4px 8px}"
                  "table{border-collapse:collapse}");
        RegisterResourceModule(QStringLiteral("app"), dir.path());
    }
    void TearDown() override { UnregisterResourceModule(QStringLiteral("app")); }
    QTemporaryDir dir;
};

} // namespace

TEST_P(WebBrowserScreenshot, PageWithItsStyleSheet)
{
    const bool rtl = GetParam() == Qt::RightToLeft;
    QWidget form;
    form.setWindowTitle(QStringLiteral("e-Fatura görüntüleyici"));
    // This mirrors the form's widgets; the page gets its direction separately, from the dir
    // attribute in its HTML.
    form.setLayoutDirection(GetParam());
    form.resize(560, 320);
    auto* layout = new QVBoxLayout(&form);
    auto* browser = new TKvxWebBrowser(&form);
    browser->setObjectName(QStringLiteral("wbFatura"));
    layout->addWidget(browser);
    form.show();
    const QString rows = rtl ? QStringLiteral("<tr><th>کالا</th><th>مقدار</th></tr><tr><td>دفتر</td><td>۳</td></tr>")
                             : QStringLiteral("<tr><th>Ürün</th><th>Miktar</th></tr><tr><td>Defter</td><td>3</td></tr>");
    // The three values go in with one arg call, so a percent sign inside one of them would not be
    // taken for a place marker.
    browser->LoadFromString(QStringLiteral("<html dir=\"%1\"><head><link rel=\"stylesheet\" href=\"CSS/sayfa.css\"></head>"
                                           "<body><h1>%2</h1><table>%3</table></body></html>")
                                .arg(rtl ? QStringLiteral("rtl") : QStringLiteral("ltr"),
                                     rtl ? QStringLiteral("فاکتور ۱۲۳") : QStringLiteral("Fatura 123"), rows));
    kvxtest::SaveScreenshot(form, rtl ? QStringLiteral("web_browser_page_rtl") : QStringLiteral("web_browser_page"));
    kvxtest::ExpectControlsShownWhole(form, {QStringLiteral("wbFatura")});
    // The heading comes first in the body, and its first word has six letters in both languages,
    // so left(6) yields exactly that word.
    EXPECT_EQ(browser->SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText).left(6),
              rtl ? QStringLiteral("فاکتور") : QStringLiteral("Fatura"));
}

// With no name generator the tests are numbered in this order: /0 is left to right, /1 right to
// left.
INSTANTIATE_TEST_SUITE_P(Directions, WebBrowserScreenshot, ::testing::Values(Qt::LeftToRight, Qt::RightToLeft));
