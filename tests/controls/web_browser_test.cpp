/*
 * Drives TKvxWebBrowser with text, local files and res addresses, and reads back what the page
 * became through SaveToString in one of its styles. The results are read straight after the load,
 * with no wait in the test, so the browser itself has to bring the page in within WaitTimeoutMs.
 * Resource pages come from folders registered under a module name outside the browser object, so a
 * test that registers one takes it away again at its end. Printing is checked through the pdftoppm
 * program, which has to be installed.
 */
#include "controls/web_browser.h"

#include "common/thrown_message.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QWebEngineHistory>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const QString Page = QStringLiteral("<html><head><title>Deneme</title></head>"
                                    "<body><h1>Merhaba</h1><p>Şirket listesi</p></body></html>");

void WriteFile(const QString& Path, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Data);
}

} // namespace

TEST(WebBrowserAddresses, UrlEncodingResourceAddressesAndNavigationFlags)
{
    // A blank becomes a plus sign, and escapes carry the character's UTF-16 code in hex: ç is
    // U+00E7 and gives %E7, while ğ in the next check is U+011F and gives the three digits %11F.
    EXPECT_EQ(TKvxWebBrowser::URLEncode(QStringLiteral("a b/ç")), QStringLiteral("a+b%2F%E7"));
    EXPECT_EQ(TKvxWebBrowser::URLEncode(QStringLiteral("A-z.0_9~ğ")), QStringLiteral("A-z.0_9%7E%11F"));
    // Numbers are written with a leading #, itself escaped as %23, and the type goes before the
    // name: name 2 of type 23 gives %2323/%232.
    EXPECT_EQ(TKvxWebBrowser::ResourceURL(QStringLiteral("C:\\x.dll"), 2, 23),
              QStringLiteral("res://C%3A%5Cx.dll/%2323/%232"));
    EXPECT_EQ(TKvxWebBrowser::ResourceURL(QStringLiteral("app"), "rapor.html"), QStringLiteral("res://app/rapor.html"));
    struct Case {
        const char* Url;
        int Flags;
    };
    for (const Case& c : {Case{"about:blank", 14}, Case{"https://www.example.com/", 2}, Case{"RES://app/x", 14},
                          Case{"File:///tmp/x.html", 14}, Case{"javascript:void(0)", 14}, Case{"mailto:a@b.c", 14},
                          Case{"http://res://", 2}}) {
        SCOPED_TRACE(c.Url);
        EXPECT_EQ(TKvxWebBrowser::NavigateFlagsFor(QString::fromLatin1(c.Url)), c.Flags);
    }
}

class WebBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser.resize(640, 480);
        // Bounds the wait, so a page that never arrives fails the test instead of hanging it.
        browser.WaitTimeoutMs = 20000;
    }
    TKvxWebBrowser browser;
};

TEST_F(WebBrowser, LoadedTextIsSavedBackInEachStyle)
{
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QString()) << "no document yet";
    browser.LoadFromString(Page);
    EXPECT_EQ(browser.ReadyState(), TKvxWebBrowser::READYSTATE_COMPLETE);
    // Text is taken as displayed, with a blank line between heading and paragraph. The title lies
    // outside the body and is looked for only under wbsAll.
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("Merhaba\n\nŞirket listesi"));
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyHTML),
              QStringLiteral("<h1>Merhaba</h1><p>Şirket listesi</p>"));
    const QString all = browser.SaveToString(TKvxWebBrowserSaveStyle::wbsAll);
    EXPECT_TRUE(all.contains(QStringLiteral("<title>Deneme</title>"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("<p>Şirket listesi</p>"))) << all.toStdString();
}

TEST_F(WebBrowser, BodyTextIsSavedWholeAsUtf16)
{
    const QString line = QStringLiteral("Satır çğüşöı ");
    const QString body = line.repeated(2000);
    browser.LoadFromString(QStringLiteral("<html><body>%1</body></html>").arg(body));
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    browser.SaveToStream(stream, TKvxWebBrowserSaveStyle::wbsBodyText);
    // 13 characters repeated 2000 times make 26000, and trimming the last blank leaves 25999, so
    // 51998 bytes are due. The exact size also rules out a byte order mark in front.
    EXPECT_EQ(stream.data().size(), 2 * body.trimmed().size());
    QStringDecoder utf16(QStringConverter::Utf16LE);
    EXPECT_EQ(QString(utf16.decode(stream.data())), body.trimmed());
}

TEST_F(WebBrowser, LargeDocumentLoadsThroughTheSchemeHandler)
{
    const QString word = QStringLiteral("hücre ");
    const QString big = QStringLiteral("<html><body><p>%1</p></body></html>").arg(word.repeated(400000));
    // Qt's setHtml cannot show content above 2 MB, so the test has a point only beyond that size:
    // 400000 times 7 UTF-8 bytes is about 2.8 million.
    ASSERT_GT(big.toUtf8().size(), 2 * 1024 * 1024);
    browser.WaitTimeoutMs = 120000;
    browser.LoadFromString(big);
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText).count(QStringLiteral("hücre")), 400000);
}

TEST_F(WebBrowser, ResourceAddressIsServedFromItsModulesFolderOnly)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("modul/HTML/sayfa.html")),
              QStringLiteral("<html><body>Kaynaktan geldi</body></html>").toUtf8());
    // Lies beside modul, outside the registered folder, so its text must not show up in the pages
    // below.
    WriteFile(dir.filePath(QStringLiteral("gizli.html")), QByteArrayLiteral("<html><body>secret</body></html>"));
    RegisterResourceModule(QStringLiteral("KvxTest"), dir.filePath(QStringLiteral("modul")));

    browser.NavigateToURL(QStringLiteral("res://kvxtest/HTML/sayfa.html"));
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("Kaynaktan geldi"));
    // The module is registered as KvxTest and found as kvxtest and KVXTEST. Type and name lead to
    // the same HTML/sayfa.html as the address above.
    browser.NavigateToResource(QStringLiteral("KVXTEST"), "sayfa.html", "HTML");
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("Kaynaktan geldi"));

    // %2E%2E stands for two dots and %2F for a slash. One step up from modul, or two from
    // modul/HTML, would reach gizli.html; the third address names a module that was not
    // registered.
    for (const char* outside : {"res://kvxtest/%2E%2E/gizli.html", "res://kvxtest/HTML/%2E%2E%2F%2E%2E%2Fgizli.html",
                                "res://unknown/HTML/sayfa.html"}) {
        SCOPED_TRACE(outside);
        browser.LoadFromString(QStringLiteral("<html><body>boş</body></html>"));
        browser.NavigateToURL(QString::fromLatin1(outside));
        EXPECT_FALSE(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText).contains(QLatin1String("secret")));
    }
    UnregisterResourceModule(QStringLiteral("KvxTest"));
}

TEST_F(WebBrowser, ResourcesWithoutExtensionGoAsTheTypeTheirRequestAsksFor)
{
    QTemporaryDir dir;
    // Without an extension the file name tells nothing about the content, so the type has to
    // follow from whether a style sheet or a script is requested. The × takes two bytes in UTF-8,
    // so a wrong decoding would show in the reported text.
    WriteFile(dir.filePath(QStringLiteral("modul/BMP/csStil")),
              QStringLiteral("body { color: rgb(1, 2, 3); } body::after { content: \"×\"; }").toUtf8());
    WriteFile(dir.filePath(QStringLiteral("modul/BMP/jsBetik")), QByteArrayLiteral("document.title = 'betik';"));
    // The page reports what its style sheet and script did.
    WriteFile(dir.filePath(QStringLiteral("modul/HTML/sayfa.html")),
              QByteArrayLiteral("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"res://kvxtest/BMP/csStil\">"
                                "<script src=\"res://kvxtest/BMP/jsBetik\"></script></head><body>x<script>"
                                "document.body.textContent = getComputedStyle(document.body).color + ' ' + "
                                "document.title + ' ' + getComputedStyle(document.body, '::after').content;"
                                "</script></body></html>"));
    RegisterResourceModule(QStringLiteral("KvxTest"), dir.filePath(QStringLiteral("modul")));

    browser.NavigateToURL(QStringLiteral("res://kvxtest/HTML/sayfa.html"));
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("rgb(1, 2, 3) betik \"×\""));
    UnregisterResourceModule(QStringLiteral("KvxTest"));
}

TEST_F(WebBrowser, NavigatingForgetsThePagesBefore)
{
    QTemporaryDir dir;
    for (const char* name : {"bir.html", "iki.html"})
        WriteFile(dir.filePath(QString::fromLatin1(name)), Page.toUtf8());
    browser.NavigateToLocalFile(dir.filePath(QStringLiteral("bir.html")));
    browser.NavigateToLocalFile(dir.filePath(QStringLiteral("iki.html")));
    EXPECT_FALSE(browser.history()->canGoBack()) << "the page's Back leads nowhere";
    EXPECT_TRUE(browser.url().toString().endsWith(QLatin1String("iki.html")));
}

TEST_F(WebBrowser, LocalFilesAndWrittenDocuments)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sayfa.html"));
    // Has to run before the file is written: a missing file is answered with false and leaves
    // ReadyState as it was.
    EXPECT_FALSE(browser.NavigateToLocalFile(file));
    EXPECT_EQ(browser.ReadyState(), TKvxWebBrowser::READYSTATE_UNINITIALIZED) << "nothing was navigated";
    WriteFile(file, Page.toUtf8());
    EXPECT_TRUE(browser.NavigateToLocalFile(file));
    EXPECT_TRUE(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText).startsWith(QLatin1String("Merhaba")));

    browser.WriteDoc(QStringLiteral("<p>Yazıldı</p>"));
    EXPECT_EQ(browser.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("Yazıldı"));

    const QString saved = dir.filePath(QStringLiteral("kayit.html"));
    browser.SaveToFile(saved, TKvxWebBrowserSaveStyle::wbsAll);
    // A fresh browser, so the text can only have come through the saved file.
    TKvxWebBrowser other;
    other.LoadFromFile(saved);
    EXPECT_EQ(other.SaveToString(TKvxWebBrowserSaveStyle::wbsBodyText), QStringLiteral("Yazıldı"));
    EXPECT_TRUE(kvxtest::ThrownMessage<EKvxWebBrowser>([&] { other.LoadFromFile(dir.filePath(QStringLiteral("yok.html"))); })
                    .contains(QLatin1String("yok.html")));
}

TEST_F(WebBrowser, WaitingForAPageThatNeverComesEndsWithAClearError)
{
    // Nothing was loaded before, so the wait can end only by its limit, cut here to 0.3 seconds.
    browser.WaitTimeoutMs = 300;
    const QString message = kvxtest::ThrownMessage<EKvxWebBrowser>([&] { browser.WaitUntilReady(); });
    EXPECT_TRUE(message.startsWith(QLatin1String("The browser gave up waiting for the page"))) << message.toStdString();
}

TEST_F(WebBrowser, PrintedPdfRendersItsFirstPage)
{
    browser.LoadFromString(Page);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sayfa.pdf"));
    browser.PrintToPDF(pdf);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));

    const QString shots = QStringLiteral(KVX_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    const QString png = shots + QStringLiteral("/web_browser_pdf_page1");
    // The image folder outlives the run, so an old image is removed first; otherwise it could
    // stand in for one that was not rendered.
    QFile::remove(png + QStringLiteral(".png"));
    QProcess render;
    // With -singlefile pdftoppm writes to the given name plus .png, without a page number, and
    // that is the path read below.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-singlefile"), pdf, png});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.height(), page.width()) << "an A4 page, upright";
}
