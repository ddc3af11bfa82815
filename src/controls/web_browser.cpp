#include "controls/web_browser.h"

#include "core/host_files.h"
#include "core/routine_helpers.h"
#include "platform/shared_library.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineHistory>
#include <QJsonValue>
#include <QMimeDatabase>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <optional>

#include <unistd.h>

namespace kvx {

namespace {

const QByteArray ResScheme = QByteArrayLiteral("res");
// The engine refuses a document set directly above 2 MB; larger ones are
// served through the scheme handler.
constexpr qsizetype DirectDocumentLimit = 1900 * 1024;

struct TResourceRegistry {
    QHash<QString, QString> Folders;     // lower-cased module -> folder
    QHash<QUrl, QByteArray> Documents;   // published documents
};

TResourceRegistry& Registry()
{
    static TResourceRegistry registry;
    return registry;
}

// The file below Folder that Path names, or empty when it leaves the folder.
QString FileBelow(const QString& Folder, const QString& Path)
{
    const QString root = QFileInfo(Folder).canonicalFilePath();
    if (root.isEmpty() || Path.isEmpty())
        return {};
    const QString file = QFileInfo(root + u'/' + Path).canonicalFilePath();
    if (file.isEmpty() || !file.startsWith(root + u'/') || !QFileInfo(file).isFile())
        return {};
    return file;
}

void InstallSchemeHandler(QWebEngineProfile* Profile)
{
    if (Profile->urlSchemeHandler(ResScheme))
        return;
    // Owned by the application: profiles may outlive any one browser.
    Profile->installUrlSchemeHandler(ResScheme, new TKvxResourceSchemeHandler(qApp));
}

} // namespace

void RegisterWebBrowserSchemes()
{
    QWebEngineUrlScheme scheme(ResScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed
                    | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void RegisterResourceModule(const QString& Module, const QString& Folder)
{
    Registry().Folders.insert(Module.toLower(), Folder);
}

void UnregisterResourceModule(const QString& Module) { Registry().Folders.remove(Module.toLower()); }

namespace {

// The type a resource is sent with. The family's resources carry no file
// extension ("jquery11", "csTagEditor"), and the browser takes a style sheet
// only as text/css: such a file goes as the type its request asks for
// first, or else as what its contents look like. Their texts are UTF-8,
// whatever the page that uses them is written in.
QByteArray ReplyType(const QString& File, const QByteArray& Accept)
{
    const QMimeDatabase types;
    const QMimeType byName = types.mimeTypeForFile(File, QMimeDatabase::MatchExtension);
    if (!byName.isDefault())
        return byName.name().toUtf8();
    QByteArray type = Accept.split(',').value(0).split(';').value(0).trimmed();
    if (type.isEmpty() || type.contains('*'))
        type = types.mimeTypeForFile(File, QMimeDatabase::MatchContent).name().toUtf8();
    if (type.startsWith("text/"))
        type += ";charset=UTF-8";
    return type;
}

} // namespace

void TKvxResourceSchemeHandler::requestStarted(QWebEngineUrlRequestJob* Job)
{
    const QUrl url = Job->requestUrl();
    const auto document = Registry().Documents.constFind(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment));
    if (document != Registry().Documents.constEnd()) {
        auto* buffer = new QBuffer(Job);
        buffer->setData(*document);
        Job->reply("text/html;charset=UTF-8", buffer);
        return;
    }
    const QString folder = Registry().Folders.value(url.host().toLower());
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    const QString file = folder.isEmpty() ? QString() : FileBelow(folder, path);
    if (file.isEmpty()) {
        Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* source = new QFile(file, Job);
    if (!source->open(QIODevice::ReadOnly)) {
        Job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    Job->reply(ReplyType(file, Job->requestHeaders().value(QByteArrayLiteral("Accept"))), source);
}

// ---- TKvxWebBrowser --------------------------------------------------------------------------

namespace {

// The browser's processes refuse to start as root with their sandbox on.
void PrepareEngineProcess()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

TKvxWebBrowser::TKvxWebBrowser(QWidget* Parent) : QWebEngineView((PrepareEngineProcess(), Parent))
{
    InstallSchemeHandler(page()->profile());
    connect(page(), &QWebEnginePage::loadStarted, this, [this] { FReadyState = READYSTATE_LOADING; });
    // A failed or refused load ends too: the page is then complete (an
    // error page or the page before), not waiting for ever.
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool) { FReadyState = READYSTATE_COMPLETE; });
}

TKvxWebBrowser::~TKvxWebBrowser()
{
    if (!FPublishedDocument.isEmpty())
        Registry().Documents.remove(FPublishedDocument);
}

void TKvxWebBrowser::WaitFor(const std::function<bool()>& Done, const QString& What)
{
    QDeadlineTimer deadline(WaitTimeoutMs);
    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(5);
    while (!Done()) {
        if (deadline.hasExpired())
            throw EKvxWebBrowser(QStringLiteral("The browser gave up waiting for %1 of %2 after %3 ms")
                                     .arg(What, url().toString(), QString::number(WaitTimeoutMs)));
        loop.exec();
    }
}

template <typename T>
T TKvxWebBrowser::RunAndWait(const std::function<void(const std::function<void(const T&)>&)>& Start,
                             const QString& What)
{
    // Shared with the callback, which may come after a wait that gave up.
    auto result = std::make_shared<std::optional<T>>();
    Start([result](const T& Value) { *result = Value; });
    WaitFor([&] { return result->has_value(); }, What);
    return **result;
}

QVariant TKvxWebBrowser::RunScript(const QString& Script)
{
    return RunAndWait<QVariant>([&](const auto& Done) { page()->runJavaScript(Script, Done); },
                                QStringLiteral("a script"));
}

// ---- Addresses -------------------------------------------------------------------------------

int TKvxWebBrowser::NavigateFlagsFor(const QString& URL)
{
    static const char* const local[] = {"res://", "file://", "about:", "javascript:", "mailto:"};
    int flags = navNoHistory;
    for (const char* prefix : local)
        if (URL.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return flags | navNoReadFromCache | navNoWriteToCache;
    return flags;
}

QString TKvxWebBrowser::URLEncode(const QString& Text)
{
    QString out;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == u' ')
            out += u'+';
        else if (u == u'-' || u == u'.' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z')
                 || (u >= u'A' && u <= u'Z'))
            out += c;
        else
            out += u'%' + QStringLiteral("%1").arg(static_cast<uint>(u), 2, 16, QChar(u'0')).toUpper();
    }
    return out;
}

QString TKvxWebBrowser::ResourceURL(const QString& ModuleFileName, const TResourceName& Name,
                                    const TResourceName& Type)
{
    QString url = QStringLiteral("res://") + URLEncode(ModuleFileName);
    if (!Type.IsEmpty())
        url += u'/' + URLEncode(Type.Text());
    return url + u'/' + URLEncode(Name.Text());
}

// ---- Navigation ------------------------------------------------------------------------------

void TKvxWebBrowser::NavigateToURL(const QString& URL)
{
    FReadyState = READYSTATE_LOADING;
    load(QUrl(URL));
    WaitFor([this] { return FReadyState > 2; }, QStringLiteral("the page"));
    if (NavigateFlagsFor(URL) & navNoHistory)
        history()->clear();
}

TKvxWebDocument* TKvxWebBrowser::Document()
{
    if (!HasDocument())
        return nullptr;
    if (!FDocument)
        FDocument = new TKvxWebDocument(*this);
    return FDocument;
}

// ---- The document --------------------------------------------------------------------------

TKvxWebDocument::TKvxWebDocument(TKvxWebBrowser& Browser) : QObject(&Browser), FBrowser(Browser)
{
    setObjectName(QStringLiteral("Document"));
}

QString TKvxWebDocument::Ask(const QString& Script) const { return FBrowser.RunScript(Script).toString(); }
QString TKvxWebDocument::Title() const { return Ask(QStringLiteral("document.title")); }
QString TKvxWebDocument::URL() const { return Ask(QStringLiteral("document.URL")); }
QString TKvxWebDocument::ReadyState() const { return Ask(QStringLiteral("document.readyState")); }
QString TKvxWebDocument::BodyHTML() const
{
    return Ask(QStringLiteral("document.body ? document.body.innerHTML : ''"));
}
QString TKvxWebDocument::BodyText() const
{
    return Ask(QStringLiteral("document.body ? document.body.innerText : ''"));
}
void TKvxWebDocument::SetBodyHTML(const QString& HTML)
{
    // The text reaches the page as a JSON string, never as script.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{HTML}).toJson(QJsonDocument::Compact));
    Ask(QStringLiteral("if (document.body) document.body.innerHTML = %1[0]; ''").arg(quoted));
}

bool TKvxWebBrowser::NavigateToLocalFile(const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        return false;
    NavigateToURL(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()).toString());
    return true;
}

void TKvxWebBrowser::NavigateToResource(const QString& ModuleFileName, const TResourceName& Name,
                                        const TResourceName& Type)
{
    NavigateToURL(ResourceURL(ModuleFileName, Name, Type));
}

void TKvxWebBrowser::NavigateToResource(void* ModuleHandle, const TResourceName& Name, const TResourceName& Type)
{
    NavigateToResource(ModuleFileName(ModuleHandle), Name, Type);
}

void TKvxWebBrowser::WaitUntilReady()
{
    WaitFor([this] { return FReadyState >= READYSTATE_INTERACTIVE; }, QStringLiteral("the page"));
}

// ---- Loading ---------------------------------------------------------------------------------

void TKvxWebBrowser::LoadBytes(const QByteArray& Html)
{
    if (!FPublishedDocument.isEmpty()) {
        Registry().Documents.remove(FPublishedDocument);
        FPublishedDocument.clear();
    }
    FReadyState = READYSTATE_LOADING;
    if (Html.size() <= DirectDocumentLimit) {
        setContent(Html, QStringLiteral("text/html;charset=UTF-8"), DocumentBaseURL);
    } else {
        FPublishedDocument = DocumentBaseURL.resolved(
            QUrl(QStringLiteral("kvx-document-%1.html").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
        Registry().Documents.insert(FPublishedDocument, Html);
        load(FPublishedDocument);
    }
    WaitFor([this] { return FReadyState == READYSTATE_COMPLETE; }, QStringLiteral("the document"));
}

void TKvxWebBrowser::LoadFromStream(QIODevice& Stream) { LoadBytes(Stream.readAll()); }

void TKvxWebBrowser::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKvxWebBrowser(QStringLiteral("The page %1 cannot be read: %2").arg(FileName, file.errorString()));
    LoadFromStream(file);
}

void TKvxWebBrowser::LoadFromString(const QString& Text) { LoadBytes(Text.toUtf8()); }

// ---- Saving ----------------------------------------------------------------------------------

QString TKvxWebBrowser::SaveToString(TKvxWebBrowserSaveStyle Style)
{
    if (!HasDocument())
        return {};
    if (Style == TKvxWebBrowserSaveStyle::wbsAll) {
        return RunAndWait<QString>([&](const auto& Done) { page()->toHtml(Done); },
                                   QStringLiteral("the document's text"));
    }
    const QString property =
        Style == TKvxWebBrowserSaveStyle::wbsBodyHTML ? QStringLiteral("innerHTML") : QStringLiteral("innerText");
    return RunScript(QStringLiteral("document.body ? document.body.%1 : ''").arg(property)).toString();
}

void TKvxWebBrowser::SaveToStream(QIODevice& Stream, TKvxWebBrowserSaveStyle Style)
{
    if (!HasDocument())
        return;
    const QString text = SaveToString(Style);
    QByteArray bytes;
    if (Style == TKvxWebBrowserSaveStyle::wbsAll) {
        bytes = text.toUtf8();
    } else {
        QStringEncoder utf16(QStringConverter::Utf16LE);
        bytes = utf16.encode(text);
    }
    if (Stream.write(bytes) != bytes.size())
        throw EKvxWebBrowser(QStringLiteral("The page could not be written: %1").arg(Stream.errorString()));
}

void TKvxWebBrowser::SaveToFile(const QString& FileName, TKvxWebBrowserSaveStyle Style)
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EKvxWebBrowser(QStringLiteral("%1 cannot be written: %2").arg(FileName, file.errorString()));
    SaveToStream(file, Style);
    if (!file.commit())
        throw EKvxWebBrowser(QStringLiteral("%1 cannot be written: %2").arg(FileName, file.errorString()));
}

void TKvxWebBrowser::WriteDoc(const QString& HTML)
{
    const QString literal = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{HTML}).toJson(QJsonDocument::Compact));
    RunScript(QStringLiteral("(function(){document.open();try{document.write(%1[0]);}finally{document.close();}})()")
                  .arg(literal));
    if (FReadyState == READYSTATE_UNINITIALIZED)
        FReadyState = READYSTATE_COMPLETE;
}

// ---- Printing --------------------------------------------------------------------------------

void TKvxWebBrowser::PrintOn(QPrinter& Printer)
{
    if (FPageLayout)
        Printer.setPageLayout(*FPageLayout);
    QObject connections;  // ends the connection with this call
    const bool ok = RunAndWait<bool>(
        [&](const auto& Done) {
            connect(this, &QWebEngineView::printFinished, &connections, Done);
            print(&Printer);
        },
        QStringLiteral("printing"));
    if (!ok)
        throw EKvxWebBrowser(QStringLiteral("The page %1 could not be printed").arg(url().toString()));
}

void TKvxWebBrowser::Print()
{
    if (IsDesktopWebStyle()) {
        WaitFor([this] { return FReadyState == READYSTATE_COMPLETE; }, QStringLiteral("the page"));
        const QString file = GetWorkTempFolder() + NewGuidText() + QStringLiteral(".html");
        SaveToFile(file, TKvxWebBrowserSaveStyle::wbsAll);
        SendWebAction(TWebActionType::webActionDownload, file, QString(), QString(), QString(), QString());
        return;
    }
    PrintWODlg(true);
}

void TKvxWebBrowser::PrintWODlg(bool PromptUser)
{
    if (!HasDocument())
        return;
    QPrinter printer(QPrinterInfo::defaultPrinter());
    // The page's title heads the printed pages, as the platform's browser does.
    printer.setDocName(title());
    if (PromptUser) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    } else if (!printer.isValid() || QPrinterInfo::defaultPrinter().isNull()) {
        throw EKvxWebBrowser(QStringLiteral("No printer is set up to print %1").arg(url().toString()));
    }
    PrintOn(printer);
}

void TKvxWebBrowser::PageSetup()
{
    QPrinter printer;
    if (FPageLayout)
        printer.setPageLayout(*FPageLayout);
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        FPageLayout = std::make_unique<QPageLayout>(printer.pageLayout());
}

void TKvxWebBrowser::PrintToPDF(const QString& FileName)
{
    const QPageLayout layout = FPageLayout ? *FPageLayout
                                           : QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                                         QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    QObject connections;  // ends the connection with this call
    const bool ok = RunAndWait<bool>(
        [&](const auto& Done) {
            connect(page(), &QWebEnginePage::pdfPrintingFinished, &connections,
                    [Done](const QString&, bool Success) { Done(Success); });
            page()->printToPdf(FileName, layout);
        },
        QStringLiteral("the PDF file"));
    if (!ok)
        throw EKvxWebBrowser(QStringLiteral("The page %1 could not be printed to %2").arg(url().toString(), FileName));
}

} // namespace kvx
