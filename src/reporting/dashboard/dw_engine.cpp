#include "reporting/dashboard/dw_engine.h"

#include "controls/web_browser.h"
#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"
#include "platform/codepage_1254.h"
#include "platform/format_settings.h"
#include "platform/tdatetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace kvx {

namespace {

QString Text(const TXQuery& q, const char* name) { return q.FieldByName(QString::fromLatin1(name))->AsString(); }
double Number(const TXQuery& q, const char* name) { return q.FieldByName(QString::fromLatin1(name))->AsFloat(); }
int Integer(const TXQuery& q, const char* name) { return q.FieldByName(QString::fromLatin1(name))->AsInteger(); }

void Run(TXQuery& q, const QString& sql)
{
    q.Close();
    q.SetSQLText(sql);
    q.Open();
}


} // namespace

// ---- Building --------------------------------------------------------------------------------

TDWEngine::TDWEngine(int SSOUserId)
{
    TXQuery q;
    Run(q, QStringLiteral("SELECT * FROM DWSEKME WHERE SSOUSERID = %1 ORDER BY SIRA ASC").arg(SSOUserId));
    for (; !q.Eof(); q.Next()) {
        auto tab = std::make_unique<TSekme>();
        tab->INCKEYNO = Integer(q, "INCKEYNO");
        tab->BASLIK = Text(q, "BASLIK");
        SekmeList.push_back(std::move(tab));
    }
    for (const auto& tab : SekmeList) {
        Run(q, QStringLiteral("SELECT * FROM DWYERLESIM WHERE SEKMEID=%1 ORDER BY SIRANO").arg(tab->INCKEYNO));
        for (; !q.Eof(); q.Next()) {
            auto placement = std::make_unique<TYerlesim>();
            placement->Sekme = tab.get();
            placement->SiraNo = Integer(q, "SIRANO");
            placement->Gorsel = std::make_unique<TGorsel>();
            placement->Gorsel->INCKEYNO = Integer(q, "GORSELID");
            YerlesimList.push_back(placement.get());
            FOwnYerlesim.push_back(std::move(placement));
        }
    }
    for (TYerlesim* y : YerlesimList)
        LoadGorsel(*y->Gorsel, q);
    LoadVeriSetleri(q);
}

TDWEngine::TDWEngine(int /*SSOUserId*/, TYerlesim& Yerlesim)
{
    RegisterGorsel(*Yerlesim.Gorsel);
    YerlesimList.push_back(&Yerlesim);
}

TDWEngine::TDWEngine(const TFilterDict* FilterDic) : fFilterDic(FilterDic)
{
    int count = 0;
    int order = 0;
    const TSekme* tab = nullptr;
    for (const auto& entry : *FilterDic) {
        if (count % 4 == 0) {
            auto t = std::make_unique<TSekme>();
            t->INCKEYNO = static_cast<int>(SekmeList.size()) + 1;
            t->BASLIK = QStringLiteral("Sekme-%1").arg(t->INCKEYNO);
            tab = t.get();
            SekmeList.push_back(std::move(t));
            order = 0;
        }
        auto placement = std::make_unique<TYerlesim>();
        placement->Sekme = tab;
        placement->SiraNo = ++order;
        placement->Gorsel = std::make_unique<TGorsel>();
        placement->Gorsel->INCKEYNO = entry.first;
        YerlesimList.push_back(placement.get());
        FOwnYerlesim.push_back(std::move(placement));
        ++count;
    }
    TXQuery q;
    for (TYerlesim* y : YerlesimList)
        LoadGorsel(*y->Gorsel, q);
    LoadVeriSetleri(q);
}

TDWEngine::~TDWEngine() = default;

namespace {

// The visual's columns of a DWGORSEL row (or a joined visual-list row, which
// carries no gauge bands).
void LoadGorselFromRow(TGorsel& g, const TXQuery& q, bool WithBands)
{
    g.GORSELTIPI = static_cast<TGorselTipi>(std::clamp(Integer(q, "GORSELTIPI"), 0, 8));
    g.BASLIK = Text(q, "BASLIK");
    g.SAHALAR1 = Text(q, "SAHALAR1");
    g.SAHALAR2 = Text(q, "SAHALAR2");
    g.BASLIK_SAHASI = Text(q, "BASLIK_SAHASI");
    g.GOSTERGE_MAKSDEGER = Number(q, "GOSTERGE_MAKSDEGER");
    g.GOSTERGE_MINSDEGER = Number(q, "GOSTERGE_MINSDEGER");
    if (WithBands) {
        g.GOSTERGE_YESILDEGER1 = Number(q, "GOSTERGE_YESILDEGER1");
        g.GOSTERGE_YESILDEGER2 = Number(q, "GOSTERGE_YESILDEGER2");
        g.GOSTERGE_SARIDEGER1 = Number(q, "GOSTERGE_SARIDEGER1");
        g.GOSTERGE_SARIDEGER2 = Number(q, "GOSTERGE_SARIDEGER2");
        g.GOSTERGE_KIRMIZIDEGER1 = Number(q, "GOSTERGE_KIRMIZIDEGER1");
        g.GOSTERGE_KIRMIZIDEGER2 = Number(q, "GOSTERGE_KIRMIZIDEGER2");
    }
    const QString bar = Text(q, "YATAYCUBUK");
    g.YATAYCUBUK = bar.isEmpty() ? QStringLiteral("0") : bar.left(1);
    g.XSAHABASLIK = Text(q, "XSAHABASLIK");
    g.YSAHABASLIK = Text(q, "YSAHABASLIK");
    g.GORSELSURE = Integer(q, "SURE");
}

} // namespace

void TDWEngine::RegisterGorsel(TGorsel& g)
{
    const QString key = QString::number(g.INCKEYNO);
    TGrafikBilgi_Rec rec;
    rec.fGrafikIndex = g.INCKEYNO;
    rec.fGrafikBaslik = g.BASLIK;
    rec.fGrafikTip = GetWidgetType(g);
    GrafikBilgiDict.insert(key, rec);
    if (!FGorselDict.contains(key))
        FGorselDict.insert(key, &g);
}

void TDWEngine::LoadGorsel(TGorsel& g, TXQuery& q)
{
    Run(q, QStringLiteral("SELECT * FROM DWGORSEL WHERE INCKEYNO=%1").arg(g.INCKEYNO));
    LoadGorselFromRow(g, q, true);
    g.VERISETI = std::make_unique<TVeriSeti>();
    g.VERISETI->INCKEYNO = Integer(q, "VERISETIID");
    g.VERISETI->YetkiVar = true;
    RegisterGorsel(g);
}

void TDWEngine::LoadVeriSetleri(TXQuery& q)
{
    for (TYerlesim* y : YerlesimList) {
        TVeriSeti& v = *y->Gorsel->VERISETI;
        Run(q, QStringLiteral("SELECT * FROM DWVERISETI WHERE INCKEYNO=%1").arg(v.INCKEYNO));
        v.LoadFromRow(q, true);
    }
}

TGorsel* TDWEngine::FindGorsel(int Id) const { return FGorselDict.value(QString::number(Id)); }

const QStringList* TDWEngine::FilterLinesOf(int Id) const
{
    if (!fFilterDic)
        return nullptr;
    for (const auto& entry : *fFilterDic)
        if (entry.first == Id)
            return &entry.second;
    return nullptr;
}

QString TDWEngine::PrepareDefaultGraphList() const
{
    QString result;
    QString group;
    const TSekme* previous = nullptr;
    bool open = false;
    for (const TYerlesim* y : YerlesimList) {
        const QString id = QString::number(y->Gorsel->INCKEYNO);
        if (open && y->Sekme == previous) {
            group += u',' + id;
        } else {
            result += group;
            group = (result.isEmpty() ? QString() : QStringLiteral("#"))
                    + QString::number(y->Sekme ? y->Sekme->INCKEYNO : 0) + u'_' + id;
            open = true;
        }
        previous = y->Sekme;
    }
    return result + group;
}

void TDWEngine::PrepareGorselList(QStringList& List)
{
    List.clear();
    TXQuery q;
    q.SetSQL({QStringLiteral("SELECT G.INCKEYNO GORSELID, VERISETIID, GORSELADI, GORSELTIPI, BASLIK, SAHALAR1, SAHALAR2, BASLIK_SAHASI,"),
              QStringLiteral("GOSTERGE_MAKSDEGER, GOSTERGE_MINSDEGER, YATAYCUBUK, XSAHABASLIK, YSAHABASLIK, SURE, G.KOD GORSELKOD, V.KOD VERIKOD, ACIKLAMA, VERIKAYNAGI, YETKITIPI,"),
              QStringLiteral("VTSUNUCUADRESI, VTKULADI, VTSUNUCUSIFRE, VTADI, VTOBJTIP, VTOBJADI, VTOBJSAHA, VTOBJKISIT, VTSORGU, "),
              QStringLiteral("RCMETHOD, RCURL, RCAUTHMETHOD, RCSTRPRM1, RCSTRPRM2, RCSTRPRM3, RCSTRPRM4, RCSTRPRM5, RCSTRPRM6, RCROOT, RCHEADER, RCQUERYPARAM"),
              QStringLiteral("FROM DWGORSEL G"),
              QStringLiteral("INNER JOIN DWVERISETI V WITH (NOLOCK) ON (G.VERISETIID=V.INCKEYNO)")});
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const int id = Integer(q, "GORSELID");
        List.append(QString::number(id) + u'=' + Text(q, "BASLIK"));
        if (GrafikBilgiDict.contains(QString::number(id)))
            continue;
        auto g = std::make_unique<TGorsel>();
        g->INCKEYNO = id;
        LoadGorselFromRow(*g, q, false);
        g->VERISETI = std::make_unique<TVeriSeti>();
        g->VERISETI->INCKEYNO = Integer(q, "VERISETIID");
        g->VERISETI->LoadFromRow(q, true, QStringLiteral("VERIKOD"));
        RegisterGorsel(*g);
        FUnplaced.push_back(std::move(g));
    }
}

// ---- The page --------------------------------------------------------------------------------

QString TDWEngine::PageFolder() { return GetWorkTempFolder() + QStringLiteral("KovaraDashboard/"); }

QString TDWEngine::PageAddress(const QString& FileName)
{
    return QStringLiteral("res://") + PageModule() + u'/' + QFileInfo(FileName).fileName();
}

QString TDWEngine::PageResourceFolder()
{
    QStringList roots;
    if (const TBasisClass* session = CurrentBasisClass(); session && !session->Prog_Dir().isEmpty())
        roots << session->Prog_Dir();
    // The program's folder, and the build tree's root above a test program.
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 4; ++up) {
        roots << dir.path();
        if (!dir.cdUp())
            break;
    }
    for (const QString& root : roots) {
        const QString folder = QDir(root).filePath(QStringLiteral("Sulvano"));
        if (QFileInfo(folder + QStringLiteral("/BMP")).isDir())
            return folder;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Sulvano"));
}

QStringList TDWEngine::PageLines(const QString& R)
{
    const auto script = [&](const QString& name) {
        return QStringLiteral("    <script type=\"text/javascript\" src=\"") + R + name + QStringLiteral("\"></script>");
    };
    const auto plainScript = [&](const QString& name) {
        return QStringLiteral("    <script src=\"") + R + name + QStringLiteral("\"></script>");
    };
    const auto hidden = [](const QString& id, const QString& value) {
        return QStringLiteral("    <input type=\"hidden\" id=\"%1\" value=\"%2\" />").arg(id, value);
    };
    QStringList l{QStringLiteral("<!doctype html>"), QStringLiteral("<html>"), QStringLiteral("  <head>"),
                  QStringLiteral("    <meta http-equiv=\"X-UA-Compatible\" content=\"IE=9\" />"),
                  QStringLiteral("    <meta http-equiv=\"content-type\" content=\"text/html;charset=windows-1254\"/>"),
                  QStringLiteral("    <meta http-equiv=\"Content-Type\" content=\"text/html;charset=iso-8859-9\" />"),
                  QStringLiteral("    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"),
                  QStringLiteral("    <meta name=\"viewport\" content=\"user-scalable=no, width=device-width, initial-scale=1, maximum-scale=1\">"),
                  QStringLiteral("    <link rel=\"stylesheet\" type=\"text/css\" href=\"") + R + QStringLiteral("jqplcs\" />")};
    for (const char* n : {"jquery", "jpercl"})
        l << script(QString::fromLatin1(n));
    l << QStringLiteral("    <link rel=\"stylesheet\" href=\"") + R + QStringLiteral("vis360cs\" />");
    for (const char* n : {"fab5", "fab3", "scroll"})
        l << script(QString::fromLatin1(n));
    l << QStringLiteral("  </head>") << QStringLiteral("  <body>") << QString();
    l << QStringLiteral("    <input type=\"hidden\" id=\"changeList\" value=\"\" />")
      << hidden(QStringLiteral("widgetNoDataText"), GetMessageText(6586, kCommonModule))
      << hidden(QStringLiteral("TarihText"), GetMessageText(1935, kCommonModule))
      << hidden(QStringLiteral("KodText"), GetMessageText(1935, kCommonModule))
      << hidden(QStringLiteral("DegerText"), GetMessageText(1703, kCommonModule))
      << QStringLiteral("    <input type=\"hidden\" id=\"imageExport\" value=\"\" />");
    l << QStringLiteral("    <section class=\"demo\">") << QStringLiteral("      <div class=\"grid\">")
      << QStringLiteral("      </div>") << QStringLiteral("    </section>");
    l << QStringLiteral("    <template class=\"grid-item-template\" style=\"display:none;\">")
      << QStringLiteral("      <div class=\"muuri-item muuri-shown\" data-id=\"\" data-unique=\"\">")
      << QStringLiteral("        <div class=\"item-content\">")
      << QStringLiteral("          <div class=\"card\" style=padding:0px;\">")
      << QStringLiteral("            <div class=\"chart-title\"></div>")
      << QStringLiteral("            <div class=\"overlay\" style=\"display:none;\">")
      << QStringLiteral("              <div class=\"overlay_loading\">")
      << QStringLiteral("                <img src=\"") + R + QStringLiteral("spinner\"></img>")
      << QStringLiteral("                <span>Yükleniyor..</span>")
      << QStringLiteral("              </div>") << QStringLiteral("            </div>")
      << QStringLiteral("            <div class=\"state-container\" style=\"padding:0px 15px 0px 15px;\">")
      << QStringLiteral("            </div>") << QStringLiteral("            <div class=\"card-image\">")
      << QStringLiteral("              <i class=\"material-icons\">")
      << QStringLiteral("                <a href=\"#\" class=\"export-image\"><img src=\"") + R
             + QStringLiteral("imageexport\" title=\"Grafik Kaydet\"></a>")
      << QStringLiteral("              </i>") << QStringLiteral("            </div>")
      << QStringLiteral("            <div class=\"card-export\">") << QStringLiteral("              <i class=\"material-icons\">")
      << QStringLiteral("                <a href=\"#\" class=\"export-link\"><img src=\"") + R
             + QStringLiteral("export\" title=\"Dışa Aktar\"></a>")
      << QStringLiteral("              </i>") << QStringLiteral("            </div>")
      << QStringLiteral("            <div class=\"card-remove\">") << QStringLiteral("              <i class=\"material-icons\">")
      << QStringLiteral("                <img src=\"") + R + QStringLiteral("fab9\" title=\"Kapat\">")
      << QStringLiteral("              </i>") << QStringLiteral("            </div>") << QStringLiteral("          </div>")
      << QStringLiteral("        </div>") << QStringLiteral("      </div>") << QStringLiteral("    </template>");
    for (const char* n : {"fab7", "fab2", "fab4", "vis360", "jqpljs", "jcntxr", "jcnaxt", "jcatxr", "jhighl", "jpntla",
                          "jcnvol", "jdatax", "jcurre", "jbarre", "jqcnlr"})
        l << plainScript(QString::fromLatin1(n));
    for (const char* n : {"pie", "donut", "tablesort", "bubble", "gauge"})
        l << script(QString::fromLatin1(n));
    l << QStringLiteral("    <script class=\"code\" type=\"text/javascript\">")
      << QStringLiteral("    $(document).ready(function () {") << QStringLiteral("    });")
      << QStringLiteral("    </script>") << QStringLiteral("  </body>") << QStringLiteral("</html>");
    return l;
}

QString TDWEngine::GetCustomDataHtml() const
{
    RegisterResourceModule(PageResourceModule(), PageResourceFolder());
    const QString root = QStringLiteral("res://") + PageResourceModule().toLower() + QStringLiteral("/BMP/");
    // The page is served by the browser's resource handler from a folder of
    // its own below the work folder (a page opened as a local file may not
    // load the resources), so nothing else of the work folder is reachable.
    const QString folder = PageFolder();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("The dashboard page folder %1 cannot be made").arg(folder));
    RegisterResourceModule(PageModule(), folder);
    const QString file = folder + QStringLiteral("Dashboard_") + FloatToStr(TDateTime::Now().Value())
                         + QStringLiteral(".html");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("The dashboard page %1 cannot be written: %2").arg(file, out.errorString()));
    // The page declares windows-1254 first, so it is written in that code page.
    out.write(ToCp1254(PageLines(root).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    if (!out.commit())
        throw Exception(QStringLiteral("The dashboard page %1 cannot be written: %2").arg(file, out.errorString()));
    return file;
}

// ---- Test engine -----------------------------------------------------------------------------

TDWEngineForTest::TDWEngineForTest(int GorselID)
{
    Yerlesim.Gorsel = std::make_unique<TGorsel>();
    TGorsel& g = *Yerlesim.Gorsel;
    g.INCKEYNO = GorselID;
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT * FROM DWGORSEL WHERE INCKEYNO=%1").arg(GorselID));
    q.Open();
    LoadGorselFromRow(g, q, true);
    LoadVeriSeti(Integer(q, "VERISETIID"));
}

TDWEngineForTest::~TDWEngineForTest() = default;

void TDWEngineForTest::LoadVeriSeti(int VeriSetiID)
{
    TGorsel& g = *Yerlesim.Gorsel;
    g.VERISETI = std::make_unique<TVeriSeti>();
    g.VERISETI->INCKEYNO = VeriSetiID;
    g.VERISETI->YetkiVar = true;
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT * FROM DWVERISETI WHERE INCKEYNO=%1").arg(VeriSetiID));
    q.Open();
    g.VERISETI->LoadFromRow(q, false);
}

QList<TDWField> TDWEngineForTest::GetFields()
{
    TVeriSeti& v = *Yerlesim.Gorsel->VERISETI;
    v.Refresh(nullptr);
    const TDWClientDataset* ds = v.Dataset();
    return ds ? ds->Fields() : QList<TDWField>();
}

} // namespace kvx
