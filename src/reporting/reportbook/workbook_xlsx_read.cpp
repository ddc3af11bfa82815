#include "reporting/reportbook/workbook_xlsx.h"

#include "reporting/reportbook/number_format.h"
#include "reporting/reportbook/sheet_formula.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

namespace kvx::reportbook {

namespace {

// Reads one part of the archive as a stream of XML tokens, feeding the
// reader chunk by chunk so that a large sheet is never held whole.
class TPartReader {
public:
    TPartReader(unzFile Zip, const QString& Part, const QString& FileName) : FZip(Zip), FPart(Part), FFile(FileName)
    {
        if (unzLocateFile(FZip, Part.toUtf8().constData(), 0) != UNZ_OK)
            Fail(QStringLiteral("the part %1 is missing").arg(Part));
        if (unzOpenCurrentFile(FZip) != UNZ_OK)
            Fail(QStringLiteral("the part %1 cannot be opened").arg(Part));
        FOpen = true;
    }
    ~TPartReader()
    {
        if (FOpen)
            unzCloseCurrentFile(FZip);
    }

    // The next start element, or false at the end of the part.
    bool NextStart()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = Next();
            if (t == QXmlStreamReader::StartElement)
                return true;
            if (t == QXmlStreamReader::EndDocument)
                return false;
        }
    }

    QXmlStreamReader::TokenType Next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = FXml.readNext();
            if (t == QXmlStreamReader::DTD)
                Fail(QStringLiteral("the part %1 carries a document type declaration").arg(FPart));
            if (t != QXmlStreamReader::Invalid)
                return t;
            if (FXml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                Fail(QStringLiteral("the part %1 is not well-formed XML (%2)").arg(FPart, FXml.errorString()));
            if (!Feed()) {
                if (FXml.tokenType() == QXmlStreamReader::EndDocument || FEnded)
                    return QXmlStreamReader::EndDocument;
                Fail(QStringLiteral("the part %1 ends too early").arg(FPart));
            }
        }
    }

    // The text up to the end of the current element, inner elements included.
    QString Text()
    {
        QString text;
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType t = Next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::Characters)
                text += FXml.text();
            else if (t == QXmlStreamReader::EndDocument)
                Fail(QStringLiteral("the part %1 ends too early").arg(FPart));
        }
        return text;
    }

    QStringView Name() const { return FXml.name(); }
    QString Attr(const char* name) const { return FXml.attributes().value(QLatin1String(name)).toString(); }
    // An attribute by its local name, whatever its prefix ("r:id").
    QString LocalAttr(const char* name) const
    {
        for (const QXmlStreamAttribute& a : FXml.attributes())
            if (a.name() == QLatin1String(name))
                return a.value().toString();
        return QString();
    }
    bool HasAttr(const char* name) const { return FXml.attributes().hasAttribute(QLatin1String(name)); }
    bool IsEnd(const char* name) const
    {
        return FXml.tokenType() == QXmlStreamReader::EndElement && FXml.name() == QLatin1String(name);
    }

    [[noreturn]] void Fail(const QString& why) const
    {
        throw EReportBookError(QStringLiteral("The file %1 is not a readable XLSX workbook: %2.").arg(FFile, why));
    }

private:
    bool Feed()
    {
        if (FEnded)
            return false;
        char buffer[65536];
        const int n = unzReadCurrentFile(FZip, buffer, sizeof buffer);
        if (n < 0)
            Fail(QStringLiteral("the part %1 cannot be unpacked").arg(FPart));
        if (n == 0) {
            FEnded = true;
            return false;
        }
        FXml.addData(QByteArray(buffer, n));
        return true;
    }

    unzFile FZip;
    QString FPart;
    QString FFile;
    QXmlStreamReader FXml;
    bool FOpen = false;
    bool FEnded = false;
};

std::uint32_t ColorOf(const QString& argb)
{
    // "FFRRGGBB" to 0x00BBGGRR.
    bool ok = false;
    const std::uint32_t v = argb.right(6).toUInt(&ok, 16);
    if (!ok)
        return NoColor;
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

int IndexOf(const QString& value, std::initializer_list<const char*> names, int fallback)
{
    int i = 0;
    for (const char* n : names) {
        if (value == QLatin1String(n))
            return i;
        ++i;
    }
    return fallback;
}

const std::initializer_list<const char*> PatternNames = {
    "solid", "darkGray", "mediumGray", "lightGray", "gray125", "gray0625", "darkHorizontal", "darkVertical",
    "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown", "lightUp",
    "lightGrid", "lightTrellis"};
const std::initializer_list<const char*> BorderNames = {
    "none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed", "dashDot",
    "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};

QString BuiltInFormat(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 14: return QStringLiteral("dd.mm.yyyy");
    case 20: return QStringLiteral("hh:mm");
    case 21: return QStringLiteral("hh:mm:ss");
    case 22: return QStringLiteral("dd.mm.yyyy hh:mm");
    case 49: return QStringLiteral("@");
    default: return QString();
    }
}

struct TFontRec {
    QString Name = QStringLiteral("Calibri");
    int Size = 11;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    std::uint32_t Color = 0;
    int CharSet = 1;
};

struct TFillRec {
    int Style = -1; // -1: no fill
    std::uint32_t FG = NoColor, BG = NoColor;
};

struct TBorderRec {
    TBorderLine Line[BorderSideCount] = {};
    std::uint32_t Color[BorderSideCount] = {0, 0, 0, 0};
};

class TXlsxReader {
public:
    TXlsxReader(unzFile Zip, const QString& FileName, TWorkbook& Target) : FZip(Zip), FFile(FileName), FBook(Target) {}

    void Read()
    {
        ReadRelations();
        ReadStrings();
        ReadStyles();
        ReadWorkbook();
    }

private:
    void ReadRelations()
    {
        TPartReader r(FZip, QStringLiteral("xl/_rels/workbook.xml.rels"), FFile);
        while (r.NextStart())
            if (r.Name() == u"Relationship") {
                QString target = r.Attr("Target");
                if (target.startsWith(u'/'))
                    target = target.mid(1);
                else
                    target.prepend(QStringLiteral("xl/"));
                FTargets.insert(r.Attr("Id"), target);
            }
    }

    bool HasPart(const char* part) const { return unzLocateFile(FZip, part, 0) == UNZ_OK; }

    void ReadStrings()
    {
        if (!HasPart("xl/sharedStrings.xml"))
            return;
        TPartReader r(FZip, QStringLiteral("xl/sharedStrings.xml"), FFile);
        while (r.NextStart())
            if (r.Name() == u"si")
                FStrings << SharedString(r, "si");
    }

    void ReadStyles()
    {
        if (!HasPart("xl/styles.xml")) {
            FXfStyles.push_back(FBook.InternStyle(TCellStyle()));
            return;
        }
        TPartReader r(FZip, QStringLiteral("xl/styles.xml"), FFile);
        QString section;
        while (r.NextStart()) {
            const QStringView n = r.Name();
            if (n == u"numFmt")
                FFormats.insert(r.Attr("numFmtId").toInt(), r.Attr("formatCode"));
            else if (n == u"fonts" || n == u"fills" || n == u"borders" || n == u"cellXfs" || n == u"cellStyleXfs")
                section = n.toString();
            else if (n == u"font" && section == u"fonts")
                FFonts.push_back(ReadFont(r));
            else if (n == u"fill" && section == u"fills")
                FFills.push_back(ReadFill(r));
            else if (n == u"border" && section == u"borders")
                FBorders.push_back(ReadBorder(r));
            else if (n == u"xf" && section == u"cellXfs")
                FXfStyles.push_back(FBook.InternStyle(ReadXf(r)));
        }
        if (FXfStyles.empty())
            FXfStyles.push_back(FBook.InternStyle(TCellStyle()));
    }

    static TFontRec ReadFont(TPartReader& r)
    {
        TFontRec f;
        for (;;) {
            const auto t = r.Next();
            if (t == QXmlStreamReader::StartElement) {
                const QStringView n = r.Name();
                const QString val = r.Attr("val");
                if (n == u"name") f.Name = val;
                else if (n == u"sz") f.Size = int(std::lround(val.toDouble()));
                else if (n == u"b") f.Bold = val != u"0" && val != u"false";
                else if (n == u"i") f.Italic = val != u"0" && val != u"false";
                else if (n == u"u") f.Underline = val != u"none";
                else if (n == u"strike") f.Strike = val != u"0" && val != u"false";
                else if (n == u"color" && r.HasAttr("rgb")) f.Color = ColorOf(r.Attr("rgb"));
                else if (n == u"charset") f.CharSet = val.toInt();
            } else if (r.IsEnd("font") || t == QXmlStreamReader::EndDocument) {
                return f;
            }
        }
    }

    static TFillRec ReadFill(TPartReader& r)
    {
        TFillRec f;
        for (;;) {
            const auto t = r.Next();
            if (t == QXmlStreamReader::StartElement) {
                if (r.Name() == u"patternFill")
                    f.Style = IndexOf(r.Attr("patternType"), PatternNames, -1);
                else if (r.Name() == u"fgColor" && r.HasAttr("rgb"))
                    f.FG = ColorOf(r.Attr("rgb"));
                else if (r.Name() == u"bgColor" && r.HasAttr("rgb"))
                    f.BG = ColorOf(r.Attr("rgb"));
            } else if (r.IsEnd("fill") || t == QXmlStreamReader::EndDocument) {
                if (f.Style == 0) {
                    // A solid fill shows its foreground colour: our background.
                    f.BG = f.FG;
                    f.FG = NoColor;
                }
                return f;
            }
        }
    }

    static TBorderRec ReadBorder(TPartReader& r)
    {
        TBorderRec b;
        int side = -1;
        for (;;) {
            const auto t = r.Next();
            if (t == QXmlStreamReader::StartElement) {
                const QStringView n = r.Name();
                side = n == u"left" ? bsLeft : n == u"top" ? bsTop : n == u"right" ? bsRight
                     : n == u"bottom" ? bsBottom : (n == u"color" ? side : -1);
                if (n == u"color" && side >= 0 && r.HasAttr("rgb"))
                    b.Color[side] = ColorOf(r.Attr("rgb"));
                else if (side >= 0 && r.HasAttr("style"))
                    b.Line[side] = TBorderLine(IndexOf(r.Attr("style"), BorderNames, 0));
            } else if (r.IsEnd("border") || t == QXmlStreamReader::EndDocument) {
                return b;
            }
        }
    }

    TCellStyle ReadXf(TPartReader& r)
    {
        TCellStyle s;
        const int fontId = r.Attr("fontId").toInt();
        const int fillId = r.Attr("fillId").toInt();
        const int borderId = r.Attr("borderId").toInt();
        const int numFmtId = r.Attr("numFmtId").toInt();
        if (fontId >= 0 && fontId < int(FFonts.size())) {
            const TFontRec& f = FFonts[fontId];
            s.FontName = f.Name;
            s.FontSize = std::int16_t(f.Size);
            s.Bold = f.Bold;
            s.Italic = f.Italic;
            s.Underline = f.Underline;
            s.Strikeout = f.Strike;
            s.FontColor = f.Color == NoColor ? 0 : f.Color;
            s.FontCharSet = f.CharSet;
        }
        if (fillId >= 0 && fillId < int(FFills.size()) && FFills[fillId].Style >= 0 &&
            (FFills[fillId].FG != NoColor || FFills[fillId].BG != NoColor)) {
            s.FillStyle = std::int16_t(FFills[fillId].Style);
            s.FillFG = FFills[fillId].FG;
            s.FillBG = FFills[fillId].BG;
        }
        if (borderId >= 0 && borderId < int(FBorders.size()))
            for (int i = 0; i < BorderSideCount; ++i) {
                s.Border[i] = FBorders[borderId].Line[i];
                s.BorderColor[i] = FBorders[borderId].Color[i];
            }
        s.NumberFormat = FFormats.contains(numFmtId) ? FFormats.value(numFmtId) : BuiltInFormat(numFmtId);
        for (;;) {
            const auto t = r.Next();
            if (t == QXmlStreamReader::StartElement && r.Name() == u"alignment") {
                s.HorzAlign = THorzAlign(IndexOf(r.Attr("horizontal"),
                                                 {"general", "left", "center", "right", "fill", "justify", "distributed"}, 0));
                s.VertAlign = TVertAlign(IndexOf(r.Attr("vertical"), {"top", "center", "bottom", "justify", "distributed"}, 2));
                s.WordWrap = r.Attr("wrapText") == u"1" || r.Attr("wrapText") == u"true";
            } else if (r.IsEnd("xf") || t == QXmlStreamReader::EndDocument) {
                return s;
            }
        }
    }

    void ReadWorkbook()
    {
        TPartReader r(FZip, QStringLiteral("xl/workbook.xml"), FFile);
        int active = 0;
        std::vector<std::pair<QString, QString>> sheets;
        while (r.NextStart()) {
            if (r.Name() == u"workbookView" && r.HasAttr("activeTab"))
                active = r.Attr("activeTab").toInt();
            else if (r.Name() == u"sheet")
                sheets.emplace_back(r.Attr("name"), r.LocalAttr("id"));
        }
        if (sheets.empty())
            r.Fail(QStringLiteral("it holds no sheet"));
        for (const auto& [name, id] : sheets) {
            if (!FTargets.contains(id))
                r.Fail(QStringLiteral("the sheet \"%1\" has no part").arg(name));
            ReadSheet(FBook.AddSheet(name), FTargets.value(id));
        }
        FBook.SetActiveIndex(std::clamp(active, 0, FBook.SheetCount() - 1));
    }

    std::uint32_t StyleOfXf(int xf) const
    {
        return xf >= 0 && xf < int(FXfStyles.size()) ? FXfStyles[xf] : FXfStyles.front();
    }

    void ReadSheet(TSheet& sheet, const QString& part)
    {
        TPartReader r(FZip, part, FFile);
        int row = -1, col = -1;
        while (r.NextStart()) {
            const QStringView n = r.Name();
            if (n == u"row") {
                row = r.HasAttr("r") ? r.Attr("r").toInt() - 1 : row + 1;
                col = -1;
                if (row < 0)
                    r.Fail(QStringLiteral("a row number is not valid"));
                if (r.Attr("customHeight") == u"1" || r.HasAttr("hidden")) {
                    TSheetRow& info = sheet.Row(row);
                    if (r.Attr("customHeight") == u"1")
                        info.Height = int(std::lround(r.Attr("ht").toDouble() / 0.75));
                    info.Hidden = r.Attr("hidden") == u"1" || r.Attr("hidden") == u"true";
                }
            } else if (n == u"c") {
                if (r.HasAttr("r")) {
                    if (!ParseCellReference(r.Attr("r"), row, col))
                        r.Fail(QStringLiteral("the cell reference \"%1\" is not valid").arg(r.Attr("r")));
                } else {
                    ++col;
                }
                ReadCell(r, sheet, row, col);
            } else if (n == u"col") {
                ReadColumn(r, sheet);
            } else if (n == u"mergeCell") {
                ReadMerge(r, sheet);
            } else if (n == u"pane" && r.Attr("state").startsWith(QStringLiteral("frozen"))) {
                sheet.SetFreezeAt(QPoint(int(r.Attr("xSplit").toDouble()), int(r.Attr("ySplit").toDouble())));
            } else if (n == u"sheetView" && r.HasAttr("zoomScale")) {
                sheet.SetZoom(r.Attr("zoomScale").toInt());
            } else if (n == u"selection" && r.HasAttr("sqref")) {
                ReadSelection(r, sheet);
            }
        }
    }

    void ReadColumn(TPartReader& r, TSheet& sheet)
    {
        const int first = r.Attr("min").toInt() - 1, last = r.Attr("max").toInt() - 1;
        if (first < 0 || last < first)
            r.Fail(QStringLiteral("a column range is not valid"));
        // A range up to the last column of the sheet only sets the default.
        if (last - first > 1024)
            return;
        for (int c = first; c <= last; ++c) {
            TSheetColumn& info = sheet.Column(c);
            if (r.HasAttr("width") && r.Attr("customWidth") != u"0")
                info.Width = ColumnCharsToWidth(r.Attr("width").toDouble());
            info.Hidden = r.Attr("hidden") == u"1" || r.Attr("hidden") == u"true";
            if (r.HasAttr("style"))
                info.NumberFormat = FBook.Style(StyleOfXf(r.Attr("style").toInt())).NumberFormat;
        }
    }

    static bool ParseRange(const QString& ref, QRect& out)
    {
        const QStringList parts = ref.split(u':');
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (!ParseCellReference(parts.first(), r1, c1))
            return false;
        r2 = r1;
        c2 = c1;
        if (parts.size() > 1 && !ParseCellReference(parts[1], r2, c2))
            return false;
        out = QRect(QPoint(c1, r1), QPoint(c2, r2));
        return true;
    }

    static void ReadMerge(TPartReader& r, TSheet& sheet)
    {
        QRect m;
        if (!ParseRange(r.Attr("ref"), m))
            r.Fail(QStringLiteral("the merged range \"%1\" is not valid").arg(r.Attr("ref")));
        sheet.Merged().push_back(m);
    }

    static void ReadSelection(TPartReader& r, TSheet& sheet)
    {
        QRect s;
        if (ParseRange(r.Attr("sqref").section(u' ', 0, 0), s))
            sheet.SetSelection({s});
    }

    void ReadCell(TPartReader& r, TSheet& sheet, int row, int col)
    {
        const QString type = r.Attr("t");
        const std::uint32_t style = StyleOfXf(r.Attr("s").toInt());
        QString value, formula;
        bool hasValue = false, hasFormula = false;
        for (;;) {
            const auto t = r.Next();
            if (t == QXmlStreamReader::StartElement) {
                if (r.Name() == u"v") {
                    value = r.Text();
                    hasValue = true;
                } else if (r.Name() == u"f") {
                    formula = r.Text();
                    hasFormula = true;
                } else if (r.Name() == u"is") {
                    value = SharedString(r, "is");
                    hasValue = true;
                }
            } else if (r.IsEnd("c") || t == QXmlStreamReader::EndDocument) {
                break;
            }
        }
        TSheetCell& cell = sheet.Cell(row, col, style);
        cell.Style = style;
        if (hasFormula && !formula.isEmpty()) {
            sheet.SetFormulaUnchecked(row, col, u'=' + formula);
            return;
        }
        if (!hasValue)
            return;
        if (type == u"s") {
            bool ok = false;
            const int i = value.toInt(&ok);
            if (!ok || i < 0 || i >= FStrings.size())
                r.Fail(QStringLiteral("the cell %1%2 names a shared text that is not there").arg(ColumnName(col)).arg(row + 1));
            sheet.SetText(row, col, FStrings[i]);
        } else if (type == u"inlineStr" || type == u"str") {
            sheet.SetText(row, col, value);
        } else if (type == u"b") {
            sheet.SetBoolean(row, col, value == u"1");
        } else if (type == u"e") {
            sheet.SetError(row, col, value);
        } else {
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (!ok)
                r.Fail(QStringLiteral("the cell %1%2 holds no number").arg(ColumnName(col)).arg(row + 1));
            sheet.SetNumber(row, col, d, IsDateStyle(style) ? TCellType::DateTime : TCellType::Float);
        }
    }

    // Whether a style shows dates, asked once per style.
    bool IsDateStyle(std::uint32_t style)
    {
        if (style >= FDateStyles.size())
            FDateStyles.resize(style + 1, -1);
        if (FDateStyles[style] < 0)
            FDateStyles[style] = IsDateFormat(FBook.Style(style).NumberFormat) ? 1 : 0;
        return FDateStyles[style] == 1;
    }

    static QString SharedString(TPartReader& r, const char* end)
    {
        QString text;
        for (;;) {
            const auto t = r.Next();
            if (t == QXmlStreamReader::StartElement && r.Name() == u"t")
                text += r.Text();
            else if (t == QXmlStreamReader::StartElement && r.Name() == u"rPh")
                r.Text();
            else if (r.IsEnd(end) || t == QXmlStreamReader::EndDocument)
                return text;
        }
    }

    unzFile FZip;
    QString FFile;
    TWorkbook& FBook;
    QHash<QString, QString> FTargets;
    QStringList FStrings;
    QHash<int, QString> FFormats;
    std::vector<TFontRec> FFonts;
    std::vector<TFillRec> FFills;
    std::vector<TBorderRec> FBorders;
    std::vector<std::uint32_t> FXfStyles;
    std::vector<int> FDateStyles;
};

} // namespace

void ReadXlsx(TWorkbook& Book, const QString& FileName)
{
    if (!QFile::exists(FileName))
        throw EReportBookError(QStringLiteral("The file %1 does not exist.").arg(FileName));
    unzFile zip = unzOpen64(QFile::encodeName(FileName).constData());
    if (!zip)
        throw EReportBookError(
            QStringLiteral("The file %1 is not a readable XLSX workbook: it is not a zip archive.").arg(FileName));
    TWorkbook loaded;
    try {
        TXlsxReader(zip, FileName, loaded).Read();
    } catch (...) {
        unzClose(zip);
        throw;
    }
    unzClose(zip);
    Book.TakeContentOf(loaded);
}

} // namespace kvx::reportbook
