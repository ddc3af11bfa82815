#include "controls/tag_wizard.h"

#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "platform/app_exception_hook.h"
#include "platform/codepage_1254.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

namespace kvx {

namespace {

constexpr int kCaptionText = 6133;
constexpr int kPlaceholderText = 6134;
constexpr int kHintText = 7403;
const QString kResourceModule = QStringLiteral("Bemrosa.dll");
const QString kPageModule = QStringLiteral("kovaratagwizard");

} // namespace

TfrmTagWizard::TfrmTagWizard(QObject* AOwner, const TKovaraTagDetailItem& pTagDetailBaseItem)
    : TKvxForm(AOwner, -1, -1), FSession(std::make_unique<TTagWizardSession>(pTagDetailBaseItem))
{
    setObjectName(QStringLiteral("frmTagWizard"));
    SetCaption(TextOrDesign(kCaptionText, kCommonModule, "Etiket Sihirbazı"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    KvxWebBrowser1 = new TKvxWebBrowser(this);
    KvxWebBrowser1->setObjectName(QStringLiteral("KvxWebBrowser1"));
    layout->addWidget(KvxWebBrowser1, 1);
    // The page shows the tags alone; the hint says how they are made.
    auto* hint = new QLabel(TextOrDesign(kHintText, kCommonModule,
                                         "Yeni bir etiketi yazıp Enter tuşuna basın; silmek için yanındaki × "
                                         "işaretine tıklayın."),
                            this);
    hint->setObjectName(QStringLiteral("lblIpucu"));
    hint->setWordWrap(true);
    hint->setContentsMargins(8, 4, 8, 8);
    layout->addWidget(hint);
    resize(371, 203);
    connect(KvxWebBrowser1->page(), &QWebEnginePage::navigationRequested, this,
            [this](QWebEngineNavigationRequest& Request) {
                bool cancel = false;
                try {
                    BeforeNavigate(Request.url(), cancel);
                } catch (...) {
                    cancel = true;
                    HandleException(std::current_exception(), this);
                }
                if (cancel)
                    Request.reject();
                else
                    Request.accept();
            });
}

TfrmTagWizard::~TfrmTagWizard() = default;

QString TfrmTagWizard::ScriptString(const QString& Text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : Text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\'': out += QStringLiteral("\\'"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default:
            // Also "<" and the line separators: the text never ends the script
            // element or the line, whatever the page's code page.
            if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'<' || c == u'>' || c == u'&')
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'\'';
}

QStringList TfrmTagWizard::PageLines(const QString& R, const QStringList& Tags, const QString& Placeholder)
{
    const auto script = [&R](const char* Name) {
        return QStringLiteral("    <script type=\"text/javascript\" src=\"") + R + u'/' + QLatin1String(Name)
               + QStringLiteral("\"></script>");
    };
    QStringList initial;
    for (const QString& tag : Tags)
        initial << ScriptString(tag);
    return {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<head>"),
        QStringLiteral("   <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\">"),
        QStringLiteral("   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-9\" />"),
        QStringLiteral("   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1254\" />"),
        QStringLiteral("   <meta http-equiv=\"Content-Type\" content=\"text/css; charset=utf-8\" />"),
        QStringLiteral("    <link rel=\"stylesheet\" type=\"text/css\" href=\"") + R + QStringLiteral("/csTagEditor\" />"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("    <div><textarea id=\"TagEditControl\"></textarea></div>"),
        script("jquery11"),
        script("jqueryui"),
        script("jqTagEditor"),
        QStringLiteral("    <script>"),
        QStringLiteral("        (function($){var proto=$.ui.autocomplete.prototype,initSource=proto._initSource;"
                       "function filter(array,term){var matcher=new RegExp($.ui.autocomplete.escapeRegex(term),\"i\");"
                       "return $.grep(array,function(value){return matcher.test($(\"<div>\").html(value.label||value.value||value).text());});}"
                       "$.extend(proto,{_initSource:function(){if(this.options.html&&$.isArray(this.options.source)){"
                       "this.source=function(request,response){response(filter(this.options.source,request.term));};}"
                       "else{initSource.call(this);}},_renderItem:function(ul,item){return $(\"<li></li>\").data(\"item.autocomplete\",item)"
                       ".append($(\"<a></a>\")[this.options.html?\"html\":\"text\"](item.label)).appendTo(ul);}});})(jQuery);"),
        QStringLiteral("        $(function() {"),
        QStringLiteral("            $('#TagEditControl').tagEditor({"),
        QStringLiteral("                initialTags: [") + initial.join(u',') + QStringLiteral("],"),
        QStringLiteral("                placeholder: ") + ScriptString(Placeholder + QStringLiteral("...")) + u',',
        QStringLiteral("                beforeTagSave: function(field, editor, tags, tag, val) {"),
        QStringLiteral("                    window.location.href = 'InsertVal_' + val;"),
        QStringLiteral("                },"),
        QStringLiteral("                beforeTagDelete: function(field, editor, tags, val) {"),
        QStringLiteral("                    window.location.href = 'DeleteVal_' + val;"),
        QStringLiteral("                }"),
        QStringLiteral("            });"),
        QStringLiteral("        });"),
        QStringLiteral("    </script>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

QString TfrmTagWizard::PageFileName()
{
    const TBasisClass* session = CurrentBasisClass();
    return PageFolder() + QString::number(session ? session->MainFormHandle() : 0) + QStringLiteral(".html");
}

QString TfrmTagWizard::PageFolder()
{
    // A folder of its own: the browser is given this folder, nothing else of
    // the temporary folder.
    const QString folder = GetWorkTempFolder() + QStringLiteral("KovaraTagWizard/");
    QDir().mkpath(folder);
    return folder;
}

QString TfrmTagWizard::ResourceFolder()
{
    // The installation root, else the program's folder and, for a test
    // program inside the build tree, the folders above it.
    QStringList roots;
    if (const TBasisClass* session = CurrentBasisClass(); session && !session->RootProgDir().isEmpty())
        roots << session->RootProgDir();
    QDir dir(QCoreApplication::applicationDirPath());
    do
        roots << dir.path();
    while (roots.size() < 4 && dir.cdUp());
    for (const QString& root : roots) {
        const QString folder = QDir(root).filePath(QStringLiteral("Bemrosa"));
        if (QFileInfo(folder + QStringLiteral("/BMP")).isDir())
            return folder;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Bemrosa"));
}

void TfrmTagWizard::LoadPage()
{
    RegisterResourceModule(kResourceModule, ResourceFolder());
    const QString r = QStringLiteral("res://") + kResourceModule.toLower() + QStringLiteral("/BMP");
    const QString file = PageFileName();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("The tag wizard page %1 cannot be written: %2").arg(file, out.errorString()));
    // The page declares windows-1254 first; what it holds beyond ASCII is
    // escaped in its script anyway.
    out.write(ToCp1254(PageLines(r, FSession->TagValues(), TextOrDesign(kPlaceholderText, kCommonModule, "Etiket"))
                           .join(QStringLiteral("\r\n"))
                       + QStringLiteral("\r\n")));
    if (!out.commit())
        throw Exception(QStringLiteral("The tag wizard page %1 cannot be written: %2").arg(file, out.errorString()));
    // Served by the scheme handler like its scripts, so that the page and
    // its scripts share one origin.
    RegisterResourceModule(kPageModule, PageFolder());
    KvxWebBrowser1->NavigateToURL(QStringLiteral("res://") + kPageModule + u'/' + QFileInfo(file).fileName());
}

void TfrmTagWizard::BeforeNavigate(const QUrl& Target, bool& Cancel)
{
    const QString target = Target.toString(QUrl::FullyEncoded);
    if (target.endsWith(QStringLiteral(".html")))
        return;
    Cancel = true;
    FSession->HandleNavigation(target);
}

void TfrmTagWizard::ShowWizard(QObject* AOwner, const TKovaraTagDetailItem& pTagDetailBaseItem)
{
    std::unique_ptr<TfrmTagWizard> wizard(CreateForm<TfrmTagWizard>(AOwner, pTagDetailBaseItem));
    wizard->LoadPage();
    wizard->ShowModal();
}



void InstallTagWizard()
{
    SetTagWizardShower([](QObject* Owner, const TKovaraTagDetailItem& Item) { TfrmTagWizard::ShowWizard(Owner, Item); });
}

} // namespace kvx
