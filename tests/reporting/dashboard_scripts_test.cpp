// Dashboard engine on an embedded company database: the model built from the
// definitions, the widget call texts of every visual type, the export
// records, the page, the data sets' filters and right check.
#include "reporting/dashboard_test_env.h"

#include "core/host_files.h"
#include "platform/codepage_1254.h"
#include "reporting/dashboard/dw_data_source.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class DashboardScripts : public DashboardTest {};

// Expected export texts pass through the program's own formatter, so the tests do not fix its
// separators. The numbers inside the widget calls are spelled out instead, as in 2500.0.
QString Money(double v) { return FormatNumberText(2, false, v); }

} // namespace

TEST_F(DashboardScripts, EveryVisualTypeWritesItsInitAndAddCallsAndExportRecord)
{
    // The expectations rest on three rows in this order: Ege with ADET 3, CIRO 1500.5 and HEDEF
    // 1200; Marmara with 5, 2500 and 3000; O'Neil with 2, 700 and 800.
    const int source = AddSalesSource();
    const QString ege = Money(1500.5), marmara = Money(2500), oneil = Money(700);
    const QString egeH = Money(1200), marmaraH = Money(3000), oneilH = Money(800);
    struct Case {
        VisualDef Visual;
        int WidgetType;
        // Holds what AddWidget and RefreshWidget have in common, so one text serves both checks
        // below.
        QString Data;          // between "[" and "]" of the call
        QString Tail;          // what follows the data
        QString ExportNames;   // empty: no export record
        QString ExportRows;
        // The default lets the other rows leave it out; just the case with both a value field and
        // a target field has a legend call.
        QString SeriesNames = {};   // the legend's names, for bars and a line
    };
    // The tail includes the closing parenthesis and follows the data in AddWidget alone. Without
    // axis captions the last array holds three empty strings.
    const QString noAxes = QStringLiteral(",'','',['','',''])");
    const QString axes = QStringLiteral(",'','',['Bölge','Tutar',''])");
    // The apostrophe in O'Neil is escaped for the script, while the export rows below keep it as
    // it is.
    const QString pieData = QStringLiteral("['Ege',1500.5],['Marmara',2500.0],['O\\'Neil',700.0]");
    const QString pieRows = QStringLiteral("Ege=%1;Marmara=%2;O'Neil=%3;").arg(ege, marmara, oneil);
    // The visual's first number alone does not settle the widget type. For 3, the filled fields
    // decide: one value field gives 2, or 3 with the horizontal flag "1"; value and target give 9;
    // a target alone gives 8; a comma list gives 11. A list makes one array per distinct field, so
    // CIRO,HEDEF yields two arrays, but CIRO,CIRO yields a single one with each row doubled. The
    // gauge reads the first row only.
    const Case cases[] = {
        {{0, QStringLiteral("Toplam"), QStringLiteral("CIRO")}, 6, QStringLiteral("'%1'").arg(ege), noAxes, {}, {}},
        {{0, QStringLiteral("Adet"), QStringLiteral("ADET")}, 6, QStringLiteral("'3'"), noAxes, {}, {}},
        {{1, QStringLiteral("Gösterge"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, 10,
         QStringLiteral("1500.5,'Ege',0,3000,1000,2000,3000"), noAxes, {}, {}},
        {{2, QStringLiteral("Pasta"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, 1, pieData, noAxes,
         QStringLiteral("BOLGE;CIRO"), pieRows},
        {{7, QStringLiteral("Halka"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, 4, pieData, noAxes,
         QStringLiteral("BOLGE;CIRO"), pieRows},
        {{3, QStringLiteral("Yatay"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("1"),
          QStringLiteral("Bölge"), QStringLiteral("Tutar")},
         3, QStringLiteral("[[1500.5,'Ege'],[2500.0,'Marmara'],[700.0,'O\\'Neil']]"), axes, QStringLiteral("BOLGE;CIRO"),
         pieRows},
        {{3, QStringLiteral("Çubuk"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("0"),
          QStringLiteral("Bölge"), QStringLiteral("Tutar")},
         2, pieData, axes, QStringLiteral("BOLGE;CIRO"), pieRows},
        {{3, QStringLiteral("İki seri"), QStringLiteral("CIRO"), QStringLiteral("HEDEF"), QStringLiteral("BOLGE"),
          QStringLiteral("0"), QStringLiteral("Bölge"), QStringLiteral("Tutar")},
         9,
         QStringLiteral("[%1],[['Ege',1200.0],['Marmara',3000.0],['O\\'Neil',800.0]]").arg(pieData), axes,
         QStringLiteral("BOLGE;CIRO;HEDEF"),
         QStringLiteral("Ege=%1=%2;Marmara=%3=%4;O'Neil=%5=%6;").arg(ege, egeH, marmara, marmaraH, oneil, oneilH),
         QStringLiteral("['CIRO','HEDEF']")},
        {{3, QStringLiteral("Hedef çizgisi"), {}, QStringLiteral("HEDEF"), QStringLiteral("BOLGE"), QStringLiteral("0"),
          QStringLiteral("Bölge"), QStringLiteral("Tutar")},
         8, QStringLiteral("[['Ege',1200.0,''],['Marmara',3000.0,''],['O\\'Neil',800.0,'']]"), axes,
         QStringLiteral("BOLGE;HEDEF"), QStringLiteral("Ege=%1;Marmara=%2;O'Neil=%3;").arg(egeH, marmaraH, oneilH)},
        {{3, QStringLiteral("Alanlar"), QStringLiteral("CIRO,HEDEF"), {}, QStringLiteral("BOLGE"), QStringLiteral("0"),
          QStringLiteral("Bölge"), QStringLiteral("Tutar")},
         11,
         QStringLiteral("[['Ege',1500.5,'CIRO'],['Marmara',2500.0,'CIRO'],['O\\'Neil',700.0,'CIRO']],"
                        "[['Ege',1200.0,'HEDEF'],['Marmara',3000.0,'HEDEF'],['O\\'Neil',800.0,'HEDEF']]"),
         axes, QStringLiteral("BOLGE;CIRO;HEDEF"),
         QStringLiteral("Ege=%1=%2;Marmara=%3=%4;O'Neil=%5=%6;").arg(ege, egeH, marmara, marmaraH, oneil, oneilH)},
        {{3, QStringLiteral("Aynı alan"), QStringLiteral("CIRO,CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("0")},
         11,
         QStringLiteral("[['Ege',1500.5,'CIRO'],['Ege',1500.5,'CIRO'],['Marmara',2500.0,'CIRO'],['Marmara',2500.0,'CIRO'],"
                        "['O\\'Neil',700.0,'CIRO'],['O\\'Neil',700.0,'CIRO']]"),
         QStringLiteral(",'','',['','',''])"), QStringLiteral("BOLGE;CIRO;CIRO"),
         QStringLiteral("Ege=%1=%1;Marmara=%2=%2;O'Neil=%3=%3;").arg(ege, marmara, oneil)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Visual.Title.toStdString());
        const int id = AddVisual(c.Visual, source);
        // The engine takes the dictionary by address, so the dictionary is declared first and
        // outlives it. An empty list means no filter lines for this visual.
        const TFilterDict dict{{id, {}}};
        TDWEngine engine(&dict);
        const QString qid = QStringLiteral("'%1'").arg(id);
        const QString title = TDWEngine::QuotedJs(c.Visual.Title);
        EXPECT_EQ(engine.InitWidgetStr(0, id),
                  QStringLiteral("InitWidget(%1,%2,%3,true,[''])").arg(qid, title).arg(c.WidgetType));
        TExportDataDict exports;
        QString script;
        // The first argument, 7, does not appear in the script; it becomes the front part of the
        // export key, as in 7_12 for visual 12.
        engine.AddWidgetStr(7, id, script, false, exports);
        EXPECT_EQ(script, QStringLiteral("AddWidget(%1,%2,%3,[%4]").arg(qid, title).arg(c.WidgetType).arg(c.Data) + c.Tail);
        EXPECT_EQ(engine.SeriesNamesStr(id),
                  c.SeriesNames.isEmpty() ? QString() : QStringLiteral("SetWidgetSeriesNames(%1,%2)").arg(qid, c.SeriesNames));
        const QString key = QStringLiteral("7_%1").arg(id);
        // Fatal on a wrong count, because at() below would throw for a missing key.
        ASSERT_EQ(exports.count(key), c.ExportNames.isEmpty() ? 0u : 1u);
        if (!c.ExportNames.isEmpty()) {
            EXPECT_EQ(exports.at(key).fSutunIsim, c.ExportNames);
            EXPECT_EQ(exports.at(key).fSutunDeger, c.ExportRows);
        }
        TExportDataDict again;
        // With the flag true the call becomes RefreshWidget, which has neither title nor axes. The
        // script variable still holds the AddWidget text, so the comparison also shows that it is
        // replaced and not appended to.
        engine.AddWidgetStr(7, id, script, true, again);
        EXPECT_EQ(script, QStringLiteral("RefreshWidget(%1,%2,[%3])").arg(qid).arg(c.WidgetType).arg(c.Data));
    }
}

TEST_F(DashboardScripts, TableListsItsColumnsAndNumberedRowsUpToTenFields)
{
    // The source text starts at the column list, without the word SELECT.
    const int narrow = AddVisual({5, QStringLiteral("Tablo")}, AddKovaraSource(QStringLiteral("BOLGE, ADET FROM DWSATIS ORDER BY SIRA")));
    QStringList eleven;
    // The same field under the aliases A1 to A11 gives eleven distinct columns, one more than a
    // table shows.
    for (int i = 1; i <= 11; ++i)
        eleven << QStringLiteral("ADET A%1").arg(i);
    const int wide = AddVisual({5, QStringLiteral("Geniş")}, AddKovaraSource(eleven.join(u',') + QStringLiteral(" FROM DWSATIS")));
    const TFilterDict dict{{narrow, {}}, {wide, {}}};
    TDWEngine engine(&dict);
    TExportDataDict exports;
    QString script;
    engine.AddWidgetStr(0, narrow, script, false, exports);
    // Each row starts with its number, counted from 1, and the cells are quoted even for numeric
    // fields. The second array describes the columns and carries no entry for the row number.
    EXPECT_EQ(script, QStringLiteral("AddWidget('%1','Tablo',5,[[1,'Ege','3'],[2,'Marmara','5'],[3,'O\\'Neil','2']], "
                                     "[['BOLGE',70,false,true],['ADET',70,false,true]])")
                          .arg(narrow));
    EXPECT_EQ(exports.at(QStringLiteral("0_%1").arg(narrow)).fSutunIsim, QStringLiteral("BOLGE;ADET"));
    // The export leaves out the row number: the first column comes before '=', the next after it.
    EXPECT_EQ(exports.at(QStringLiteral("0_%1").arg(narrow)).fSutunDeger, QStringLiteral("Ege=3;Marmara=5;O'Neil=2;"));

    engine.AddWidgetStr(0, wide, script, false, exports);
    // Beyond ten fields no rows are written at all, while the column list still goes out and stops
    // at ten entries.
    EXPECT_TRUE(script.startsWith(QStringLiteral("AddWidget('%1','Geniş',5,[], [").arg(wide))) << script.toStdString();
    EXPECT_EQ(script.count(QStringLiteral(",70,false,true]")), 10);
}

TEST_F(DashboardScripts, HeadersLegendsAndExportsReadTheDataSetsCaptionsWhateverCaseTheDesignerWrote)
{
    // The aliases set the captions that must appear in the output. The cases below name the same
    // columns in another case, such as BÖLGE or hedef.
    const int source =
        AddKovaraSource(QStringLiteral("BOLGE AS [Bölge], CIRO AS [Ciro], HEDEF AS [Hedef] FROM DWSATIS ORDER BY SIRA"));
    const struct {
        VisualDef Visual;
        QString ExportNames;
        QString SeriesNames;   // empty: the visual has no legend call
        QString Fragment;      // a piece of the AddWidget call
    } cases[] = {
        {{3, QStringLiteral("İki"), QStringLiteral("CIRO"), QStringLiteral("hedef"), QStringLiteral("BÖLGE")},
         QStringLiteral("Bölge;Ciro;Hedef"), QStringLiteral("['Ciro','Hedef']"), QStringLiteral("['Ege',1500.5]")},
        {{3, QStringLiteral("Alanlar"), QStringLiteral("ciro,HEDEF"), {}, QStringLiteral("bölge")},
         QStringLiteral("Bölge;Ciro;Hedef"), {}, QStringLiteral("['Ege',1500.5,'Ciro']")},
        {{2, QStringLiteral("Pasta"), QStringLiteral("Ciro"), {}, QStringLiteral("Bölge")}, QStringLiteral("Bölge;Ciro"),
         {}, QStringLiteral("['Ege',1500.5]")},
        {{5, QStringLiteral("Tablo")}, QStringLiteral("Bölge;Ciro;Hedef"), {},
         QStringLiteral("[['Bölge',70,false,true],['Ciro',70,false,true],['Hedef',70,false,true]]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Visual.Title.toStdString());
        const int id = AddVisual(c.Visual, source);
        const TFilterDict dict{{id, {}}};
        TDWEngine engine(&dict);
        TExportDataDict exports;
        QString script;
        engine.AddWidgetStr(0, id, script, false, exports);
        // Only a piece is compared, since the full calls are covered by the tests above. The list
        // visual carries its caption in every data row, hence 'Ciro' inside the fragment.
        EXPECT_TRUE(script.contains(c.Fragment)) << script.toStdString();
        EXPECT_EQ(exports.at(QStringLiteral("0_%1").arg(id)).fSutunIsim, c.ExportNames);
        // The area visual gets no legend call although it has two series, because its rows already
        // name them.
        EXPECT_EQ(engine.SeriesNamesStr(id), c.SeriesNames.isEmpty() ? QString()
                                                                      : QStringLiteral("SetWidgetSeriesNames('%1',%2)")
                                                                            .arg(id)
                                                                            .arg(c.SeriesNames));
    }
}

TEST_F(DashboardScripts, QuotingEscapesEveryCharacterThatWouldEndTheString)
{
    // The backslash has to be doubled as well as the quote escaped, and CR and LF become
    // two-character escapes because a raw line break would end a script string. The result
    // includes the surrounding quotes.
    EXPECT_EQ(TDWEngine::QuotedJs(QStringLiteral("a'b\\c\r\nd")), QStringLiteral("'a\\'b\\\\c\\r\\nd'"));
}

TEST_F(DashboardScripts, MissingVisualsAndEmptyResultsGiveNoDataOrEmptyBrackets)
{
    // The condition 1=0 keeps the columns but returns no row, so the field names still resolve.
    const int empty = AddKovaraSource(QStringLiteral("BOLGE, CIRO, HEDEF FROM DWSATIS WHERE 1=0"));
    const int horizontal = AddVisual({3, QStringLiteral("H"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("1")}, empty);
    const int two = AddVisual({3, QStringLiteral("T"), QStringLiteral("CIRO"), QStringLiteral("HEDEF"), QStringLiteral("BOLGE")}, empty);
    const int pie = AddVisual({2, QStringLiteral("P"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, empty);
    const int noLabel = AddVisual({2, QStringLiteral("N"), QStringLiteral("CIRO")}, empty);
    const TFilterDict dict{{horizontal, {}}, {two, {}}, {pie, {}}, {noLabel, {}}};
    TDWEngine engine(&dict);
    TExportDataDict exports;
    // The empty texts differ by shape. Horizontal bars bring their own inner bracket and two
    // series bring two, while the pie's rows stand directly in the bracket that AddWidgetStr
    // writes around them, so nothing is left.
    EXPECT_EQ(engine.BuildWidgetData(0, horizontal, exports), QStringLiteral("[]"));
    EXPECT_EQ(engine.BuildWidgetData(0, two, exports), QStringLiteral("[],[]"));
    EXPECT_EQ(engine.BuildWidgetData(0, pie, exports), QString());
    // Cleared so that the check below speaks for the visual without a label field alone, which
    // must leave no export record.
    exports.clear();
    EXPECT_EQ(engine.BuildWidgetData(0, noLabel, exports), QString());
    EXPECT_TRUE(exports.empty());
    EXPECT_EQ(engine.InitWidgetStr(0, 9999), QString());
    // A visual that the engine does not know leaves the caller's text as it was, so the caller
    // cannot take an empty script as the sign of a missing visual.
    QString script = QStringLiteral("unchanged");
    engine.AddWidgetStr(0, 9999, script, false, exports);
    EXPECT_EQ(script, QStringLiteral("unchanged"));
}

TEST_F(DashboardScripts, FiveFilteredVisualsFillTwoTabsOfFourAndOne)
{
    const int source = AddSalesSource();
    TFilterDict dict;
    // The dictionary is a list of pairs that keeps its order, and that order decides the
    // placement.
    for (int i = 0; i < 5; ++i)
        dict.emplaceBack(AddVisual({2, QStringLiteral("V%1").arg(i), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE")}, source), QStringList());
    TDWEngine engine(&dict);
    // Fatal, because both tabs are indexed right after.
    ASSERT_EQ(engine.SekmeList.size(), 2u);
    EXPECT_EQ(engine.SekmeList[0]->BASLIK, QStringLiteral("Sekme-1"));
    EXPECT_EQ(engine.SekmeList[1]->BASLIK, QStringLiteral("Sekme-2"));
    QStringList orders;
    for (const TYerlesim* y : engine.YerlesimList)
        orders << QStringLiteral("%1:%2").arg(y->Sekme->INCKEYNO).arg(y->SiraNo);
    // Each entry is tab number and position. Four visuals fill a tab, so the fifth opens tab 2 and
    // its position starts again at 1.
    EXPECT_EQ(orders.join(u' '), QStringLiteral("1:1 1:2 1:3 1:4 2:1"));
    // A tab is written as its number, an underscore and its visuals joined by commas; '#' parts
    // the tabs.
    EXPECT_EQ(engine.PrepareDefaultGraphList(), QStringLiteral("1_%1,%2,%3,%4#2_%5")
                                                    .arg(dict[0].first).arg(dict[1].first).arg(dict[2].first)
                                                    .arg(dict[3].first).arg(dict[4].first));
}

TEST_F(DashboardScripts, UserDashboardReadsTabsInOrderAndKeepsTheFirstPlacementOfAVisual)
{
    const int source = AddSalesSource();
    // The horizontal flags are deliberately odd, empty here and "1x" for the next visual, to show
    // below that they are read as "0" and "1".
    const int a = AddVisual({2, QStringLiteral("A"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("")}, source);
    const int b = AddVisual({3, QStringLiteral("B"), QStringLiteral("CIRO"), {}, QStringLiteral("BOLGE"), QStringLiteral("1x")}, source);
    // The tab with SIRA 2 goes in first, so key order and display order differ and only sorting by
    // SIRA gives the expected result.
    Exec(QStringLiteral("INSERT INTO DWSEKME (BASLIK, SSOUSERID, SIRA) VALUES ('İkinci', 7, 2)"));
    Exec(QStringLiteral("INSERT INTO DWSEKME (BASLIK, SSOUSERID, SIRA) VALUES ('Birinci', 7, 1)"));
    // Relies on the two inserts having received consecutive keys; the later one is the tab shown
    // first.
    const int second = LastId(QStringLiteral("DWSEKME")) - 1, first = second + 1;
    // Visual a is placed in both tabs. In the first it has position 2 and is inserted before b, so
    // the positions must decide the order there too.
    Exec(QStringLiteral("INSERT INTO DWYERLESIM (SEKMEID, GORSELID, SIRANO) VALUES (%1, %2, 2), (%1, %3, 1), (%4, %2, 1)")
             .arg(first).arg(a).arg(b).arg(second));
    TDWEngine engine(7);
    ASSERT_EQ(engine.SekmeList.size(), 2u);
    EXPECT_EQ(engine.SekmeList[0]->BASLIK, QStringLiteral("Birinci"));
    EXPECT_EQ(engine.PrepareDefaultGraphList(), QStringLiteral("%1_%2,%3#%4_%3").arg(first).arg(b).arg(a).arg(second));
    // The placements run b, a, a. The search must return the object of the earlier a, at index 1,
    // and not that of the second tab.
    EXPECT_EQ(engine.FindGorsel(a), engine.YerlesimList[1]->Gorsel.get());
    EXPECT_EQ(engine.FindGorsel(a)->YATAYCUBUK, QStringLiteral("0"));
    EXPECT_EQ(engine.FindGorsel(b)->YATAYCUBUK, QStringLiteral("1"));
    EXPECT_EQ(engine.GrafikBilgiDict.value(QString::number(b)).fGrafikTip, 3);

    // A user without tabs gets an empty engine and an empty list text, not an exception.
    TDWEngine nobody(8);
    EXPECT_TRUE(nobody.YerlesimList.empty());
    EXPECT_EQ(nobody.PrepareDefaultGraphList(), QString());
}

TEST_F(DashboardScripts, PageIsWrittenInTheWorkFolderInItsDeclaredCodePage)
{
    // The argument is put before every resource name, so the expected lines repeat it.
    const QStringList lines = TDWEngine::PageLines(QStringLiteral("res://sulvano.dll/BMP/"));
    EXPECT_EQ(lines.size(), 86);
    EXPECT_EQ(lines.first(), QStringLiteral("<!doctype html>"));
    EXPECT_EQ(lines.at(8), QStringLiteral("    <link rel=\"stylesheet\" type=\"text/css\" href=\"res://sulvano.dll/BMP/jqplcs\" />"));
    EXPECT_EQ(lines.at(9), QStringLiteral("    <script type=\"text/javascript\" src=\"res://sulvano.dll/BMP/jquery\"></script>"));
    EXPECT_TRUE(lines.contains(QStringLiteral("    <input type=\"hidden\" id=\"imageExport\" value=\"\" />")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    <script src=\"res://sulvano.dll/BMP/vis360\"></script>")));
    // The last six of the 86 lines, from index 80. The ready function is empty in the template.
    EXPECT_EQ(lines.mid(80), (QStringList{QStringLiteral("    <script class=\"code\" type=\"text/javascript\">"),
                                          QStringLiteral("    $(document).ready(function () {"), QStringLiteral("    });"),
                                          QStringLiteral("    </script>"), QStringLiteral("  </body>"),
                                          QStringLiteral("</html>")}));

    const TFilterDict none;
    // The engine is a temporary that is gone after this statement; the file it wrote stays and is
    // opened by its returned path.
    const QString file = TDWEngine(&none).GetCustomDataHtml();
    EXPECT_TRUE(file.startsWith(GetWorkTempFolder() + QStringLiteral("KovaraDashboard/Dashboard_")));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".html")));
    QFile page(file);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    // In code page 1254 ı is the byte FD and ş is FE. The literal is split after \xfe because the
    // following "a" is a hex digit and would otherwise be read as part of the escape.
    EXPECT_TRUE(bytes.contains("title=\"D\xfd\xfe" "a Aktar\""));
    // Only the first 86 pieces are compared, since a line break after the last line would add an
    // empty piece to the split.
    EXPECT_EQ(FromCp1254(bytes).split(QStringLiteral("\r\n")).mid(0, 86), lines);
    page.remove();
}

TEST_F(DashboardScripts, EveryResourceThePageNamesIsShipped)
{
    const QString root = QStringLiteral("res://sulvano.dll/BMP/");
    // Captures the name between the resource prefix and the closing quote, for src and href alike.
    // The prefix has to agree with root above, or nothing matches.
    static const QRegularExpression reference(QStringLiteral("(?:src|href)=\"res://sulvano\\.dll/BMP/([^\"]+)\""));
    QStringList missing;
    int named = 0;
    const QDir shipped(TDWEngine::PageResourceFolder() + QStringLiteral("/BMP"));
    for (const QString& line : TDWEngine::PageLines(root)) {
        for (auto m = reference.globalMatch(line); m.hasNext();) {
            const QString name = m.next().captured(1);
            ++named;
            const QFileInfo file(shipped.filePath(name));
            // An empty file counts as missing, since the page could not use it.
            if (!file.isFile() || file.size() == 0)
                missing << name;
        }
    }
    // Without this count a pattern that matches nothing would leave the missing list empty and let
    // the test pass. It counts references, not distinct names, and has to follow when the page
    // gains or loses one.
    EXPECT_EQ(named, 31);
    EXPECT_EQ(missing, QStringList()) << "asked for by the page but not in " << shipped.path().toStdString();
}

// ---- Data sets ---------------------------------------------------------------------------------

class DashboardDataSets : public DashboardTest {
protected:
    // The sales data set with the given filter lines applied.
    QStringList Regions(TVeriSeti& set, const QStringList& lines)
    {
        // Every call refreshes the data set again with just these lines.
        set.Refresh(&lines);
        QStringList out;
        // Walks the rows that pass the filter and leaves the cursor at the end, so a caller that
        // wants to read fields afterwards must refresh again.
        for (TDWClientDataset* ds = set.Dataset(); !ds->Eof(); ds->Next())
            out << ds->AsString(QStringLiteral("BOLGE"));
        return out;
    }
    std::unique_ptr<TVeriSeti> SalesSet()
    {
        const int id = AddSalesSource();
        auto set = std::make_unique<TVeriSeti>();
        set->INCKEYNO = id;
        TXQuery q;
        // Loads the definition row but does not refresh; the rows are fetched when Regions is
        // called.
        q.SetSQLText(QStringLiteral("SELECT * FROM DWVERISETI WHERE INCKEYNO=%1").arg(id));
        q.Open();
        set->LoadFromRow(q, true);
        return set;
    }
};

TEST_F(DashboardDataSets, FilterLinesBecomeConditionsOfTheirOperatorAndFieldType)
{
    auto set = SalesSet();
    struct Case {
        QStringList Lines;
        QString Filter;
        QStringList Regions;
    };
    // A line reads field, operator, flag, query, value. Flag 0 uses the value as written; flag 1
    // runs the query, so ADET below 4 returns 3 and 2 and becomes ADET IN (3,2). Text fields are
    // quoted and numbers are not, and in a list each item is quoted on its own. The negated forms
    // start with a space, which the expected texts keep.
    const Case cases[] = {
        {{QStringLiteral("BOLGE|CO|0||ar")}, QStringLiteral("BOLGE LIKE '%ar%'"), {QStringLiteral("Marmara")}},
        {{QStringLiteral("BOLGE|NC|0||AR")}, QStringLiteral(" NOT BOLGE LIKE '%AR%'"), {QStringLiteral("Ege"), QStringLiteral("O'Neil")}},
        {{QStringLiteral("ADET|EQ|0||5")}, QStringLiteral("ADET = 5"), {QStringLiteral("Marmara")}},
        {{QStringLiteral("ADET|IN|1|ADET FROM DWSATIS WHERE ADET < 4|")}, QStringLiteral("ADET IN (3,2)"),
         {QStringLiteral("Ege"), QStringLiteral("O'Neil")}},
        {{QStringLiteral("ADET|GE|0||3"), QStringLiteral("BOLGE|EQ|0||ege")}, QStringLiteral("ADET >= 3 AND BOLGE = 'ege'"),
         {QStringLiteral("Ege")}},
        {{QStringLiteral("BOLGE|NI|0||Ege,Marmara")}, QStringLiteral(" NOT BOLGE IN ('Ege','Marmara')"), {QStringLiteral("O'Neil")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines.join(u' ').toStdString());
        // This call refreshes the set, so it must come before the filter text is read. One set
        // serves all cases, and each filter therefore has to replace the one before.
        EXPECT_EQ(Regions(*set, c.Lines), c.Regions);
        EXPECT_EQ(set->Dataset()->Filter(), c.Filter);
        // Needed for "ar" and "AR" to match Marmara and for 'ege' to match Ege.
        EXPECT_TRUE(set->Dataset()->FilterCaseInsensitive());
    }
}

TEST_F(DashboardDataSets, EachRefreshStartsFromAnEmptyFilter)
{
    auto set = SalesSet();
    const QStringList lines{QStringLiteral("ADET|GT|0||2")};
    EXPECT_EQ(Regions(*set, lines).size(), 2);
    EXPECT_EQ(Regions(*set, lines).size(), 2);
    // Conditions piling up would read ADET > 2 AND ADET > 2 and still return two rows, so the row
    // counts alone would not show it.
    EXPECT_EQ(set->Dataset()->Filter(), QStringLiteral("ADET > 2"));
    EXPECT_EQ(Regions(*set, {}).size(), 3);
}

TEST_F(DashboardDataSets, LinesThatYieldNoConditionAreLeftOut)
{
    auto set = SalesSet();
    // The first line's query returns no value and the second has an unknown operator. Neither may
    // leave an empty condition or a stray AND, so only ADET < 5 remains, which Ege with 3 and
    // O'Neil with 2 satisfy.
    const QStringList lines{QStringLiteral("ADET|EQ|1|ADET FROM DWSATIS WHERE 1=0|"), QStringLiteral("ADET|XX|0||1"),
                            QStringLiteral("ADET|LT|0||5")};
    EXPECT_EQ(Regions(*set, lines), (QStringList{QStringLiteral("Ege"), QStringLiteral("O'Neil")}));
    EXPECT_EQ(set->Dataset()->Filter(), QStringLiteral("ADET < 5"));
}

TEST_F(DashboardDataSets, RightCheckCountsTheDataSetsRows)
{
    const int id = AddSalesSource();
    EXPECT_TRUE(TVeriSeti::CustomWidgetHakKontrol(id));
    // An id without a definition gives false and no exception.
    EXPECT_FALSE(TVeriSeti::CustomWidgetHakKontrol(id + 100));
}

TEST_F(DashboardDataSets, ExternalPasswordIsRestoredAndEveryConnectionValueStaysInItsAttribute)
{
    QString stored = QStringLiteral("Gizli;Şifre}1");
    // Works in place: true scrambles, false restores, and both need the same key.
    ScramblePassword(stored, true, DashboardPasswordKey());
    EXPECT_NE(stored, QStringLiteral("Gizli;Şifre}1"));
    // The scrambled text keeps the length of the plain one, 13 characters here.
    EXPECT_EQ(stored.size(), 13);
    QString plain = stored;
    ScramblePassword(plain, false, DashboardPasswordKey());
    EXPECT_EQ(plain, QStringLiteral("Gizli;Şifre}1"));
    // The key 12345 raises an exception instead of returning a wrong text.
    EXPECT_THROW(ScramblePassword(plain, false, 12345), Exception);

    // Every value stands in braces and a closing brace inside it is doubled, so the password ends
    // in three: two for its own and one that closes the attribute. The semicolon and "Server="
    // thus remain part of PWD. The address is split at its comma into Server and Port.
    EXPECT_EQ(BuildExternalConnectionString(QStringLiteral("MUH"), QStringLiteral("p;Server=evil}"), QStringLiteral("sa"),
                                            QStringLiteral("db.example.com,1433")),
              QStringLiteral("Driver={FreeTDS};Server={db.example.com};Port={1433};Database={MUH};UID={sa};"
                             "PWD={p;Server=evil}}};TDS_Version=7.4;ClientCharset=UTF-8"));
}

TEST_F(DashboardDataSets, RestHeadersNeedTheirClosingMark)
{
    TPRClient client;
    // Entries end at "--", so the single hyphen in Accept-Language does not split it. X-Son has no
    // closing mark and is dropped, which leaves two.
    ParseRestHeaders(QStringLiteral("Accept||application/json--Accept-Language||tr--X-Son||kayıp"), client);
    ASSERT_EQ(client.Params().size(), 2);
    EXPECT_EQ(client.Params().at(0).Name, QStringLiteral("Accept"));
    EXPECT_EQ(client.Params().at(1).Value, QStringLiteral("tr"));
}

TEST_F(DashboardDataSets, ExternalSqlServerSourceReadsItsQuery)
{
    // The test needs a reachable SQL Server and is skipped, not failed, when the variable is
    // empty.
    const QString server = qEnvironmentVariable("KVX_TEST_MSSQL_SERVER");
    if (server.isEmpty())
        GTEST_SKIP() << "No test SQL Server is configured (set KVX_TEST_MSSQL_SERVER, KVX_TEST_MSSQL_USER, "
                        "KVX_TEST_MSSQL_PASSWORD and KVX_TEST_MSSQL_DATABASE to run this test).";
    QString scrambled = qEnvironmentVariable("KVX_TEST_MSSQL_PASSWORD");
    // The column holds the scrambled form, so the password is converted with the same key before
    // it is stored.
    ScramblePassword(scrambled, true, DashboardPasswordKey());
    // VERIKAYNAGI 1 selects the external server. The doubled quotes belong to the SQL literal, so
    // the stored query is 1 AS BIR, 'iki' AS IKI, again without SELECT.
    Exec(QStringLiteral("INSERT INTO DWVERISETI (KOD, VERIKAYNAGI, VTSORGU, VTADI, VTSUNUCUADRESI, VTKULADI, VTSUNUCUSIFRE) "
                        "VALUES ('X', 1, '1 AS BIR, ''iki'' AS IKI', %1, %2, %3, %4)")
             .arg(SQLQuotedStr(qEnvironmentVariable("KVX_TEST_MSSQL_DATABASE", QStringLiteral("master"))),
                  SQLQuotedStr(server), SQLQuotedStr(qEnvironmentVariable("KVX_TEST_MSSQL_USER")), SQLQuotedStr(scrambled)));
    TVeriSeti set;
    TXQuery q;
    q.SetSQLText(QStringLiteral("SELECT * FROM DWVERISETI WHERE INCKEYNO=%1").arg(LastId(QStringLiteral("DWVERISETI"))));
    q.Open();
    set.LoadFromRow(q, true);
    set.Refresh(nullptr);
    // Fatal, since the field below can be read only from an existing row.
    ASSERT_EQ(set.Dataset()->RecordCount(), 1);
    EXPECT_EQ(set.Dataset()->AsString(QStringLiteral("IKI")), QStringLiteral("iki"));
}
