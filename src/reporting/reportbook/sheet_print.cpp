#include "reporting/reportbook/sheet_print.h"

#include "reporting/reportbook/sheet_view.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>

// qpdf's headers ask which of its pointer transitions the caller is ready for.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>

namespace kvx::reportbook {

namespace {

constexpr double SheetDpi = 96.0;

struct TPageSpan {
    int First = 0;
    int Last = -1; // inclusive
};

// The visible positions 0..count-1 split into pages of at most Room
// (device units), with forced breaks before the positions in Breaks.
std::vector<TPageSpan> Paginate(int count, double room, const std::function<double(int)>& size,
                                const std::vector<int>& breaks)
{
    std::vector<TPageSpan> pages;
    TPageSpan current;
    double used = 0;
    for (int i = 0; i < count; ++i) {
        const double s = size(i);
        const bool forced = current.Last >= current.First &&
                            std::find(breaks.begin(), breaks.end(), i) != breaks.end();
        if (current.Last >= current.First && (forced || used + s > room)) {
            pages.push_back(current);
            current = TPageSpan{i, i - 1};
            used = 0;
        }
        current.Last = i;
        used += s;
    }
    if (current.Last >= current.First)
        pages.push_back(current);
    if (pages.empty())
        pages.push_back(TPageSpan{0, -1});
    return pages;
}

class TSheetPages {
public:
    TSheetPages(const TSheet& Sheet, const TPrintSettings& Settings, QRectF Page, double Dpi)
        : FSheet(Sheet), FSettings(Settings), FPage(Page)
    {
        FScale = Dpi / SheetDpi;
        FBand = 0.3 * Dpi; // header and footer bands, 0.3 inch each
        const int rows = Sheet.LastRow() + 1;
        const int cols = Sheet.LastColumn() + 1;
        double width = 0;
        for (int c = 0; c < cols; ++c)
            width += ColumnWidth(c);
        const double room = FPage.width();
        if (Settings.FitToPage && width * FScale > room && width > 0)
            FScale = room / width;
        std::vector<int> breaks;
        for (int b : Settings.PageBreaks)
            if (b > 1)
                breaks.push_back(b - 1);
        FRowPages = Paginate(rows, FPage.height() - 2 * FBand, [&](int r) { return RowHeight(r) * FScale; }, breaks);
        FColPages = Paginate(cols, room, [&](int c) { return ColumnWidth(c) * FScale; }, {});
    }

    int Count() const { return int(FRowPages.size() * FColPages.size()); }

    // The cells are drawn in two passes, as a spreadsheet prints them: first
    // every cell's fill, borders and grid lines, then the texts, so that a
    // text may run on into empty neighbours and a merged range shows its
    // first cell's text over the whole range.
    void Draw(QPainter& p, int index) const
    {
        const TPageSpan rows = FRowPages[index / FColPages.size()];
        const TPageSpan cols = FColPages[index % FColPages.size()];
        DrawBands(p, index + 1);
        const TPageGeometry g = Geometry(rows, cols);
        for (const bool texts : {false, true}) {
            for (int r = rows.First; r <= rows.Last; ++r) {
                for (int c = cols.First; c <= cols.Last; ++c) {
                    const QRect* merge = MergeAt(r, c);
                    if (merge && (merge->top() != r || merge->left() != c))
                        continue;   // drawn with the range's first cell
                    const QRectF rect = merge ? g.Span(*merge) : g.Span(QRect(c, r, 1, 1));
                    if (rect.width() <= 0 || rect.height() <= 0)
                        continue;
                    if (texts)
                        DrawCellText(p, rect, r, c, merge ? nullptr : &g);
                    else
                        DrawCellBack(p, rect, r, c);
                }
            }
        }
    }

private:
    // Where the rows and columns of one page stand on it.
    struct TPageGeometry {
        TPageSpan Rows, Cols;
        std::vector<double> X, Y;   // left/top edge of each, and the end after the last
        QRectF Span(const QRect& Cells) const
        {
            const int c0 = std::clamp(Cells.left(), Cols.First, Cols.Last + 1) - Cols.First;
            const int c1 = std::clamp(Cells.right() + 1, Cols.First, Cols.Last + 1) - Cols.First;
            const int r0 = std::clamp(Cells.top(), Rows.First, Rows.Last + 1) - Rows.First;
            const int r1 = std::clamp(Cells.bottom() + 1, Rows.First, Rows.Last + 1) - Rows.First;
            return QRectF(QPointF(X[c0], Y[r0]), QPointF(X[c1], Y[r1]));
        }
    };

    TPageGeometry Geometry(const TPageSpan& Rows, const TPageSpan& Cols) const
    {
        TPageGeometry g{Rows, Cols, {FPage.left()}, {FPage.top() + FBand}};
        for (int c = Cols.First; c <= Cols.Last; ++c)
            g.X.push_back(g.X.back() + ColumnWidth(c) * FScale);
        for (int r = Rows.First; r <= Rows.Last; ++r)
            g.Y.push_back(g.Y.back() + RowHeight(r) * FScale);
        return g;
    }

    const QRect* MergeAt(int r, int c) const
    {
        for (const QRect& m : FSheet.Merged())
            if ((m.width() > 1 || m.height() > 1) && m.contains(c, r))
                return &m;
        return nullptr;
    }

    // A neighbour a text may run into: no text and no part of a merge.
    bool IsEmptyForOverflow(int r, int c) const
    {
        return !MergeAt(r, c) && TSheetTableModel::DisplayText(FSheet, r, c, FSettings.ShowZeroValues).isEmpty();
    }

    double ColumnWidth(int c) const { return FSheet.ColumnHidden(c) ? 0 : FSheet.ColumnWidth(c); }
    double RowHeight(int r) const { return FSheet.RowHidden(r) ? 0 : FSheet.RowHeight(r); }

    void DrawBands(QPainter& p, int number) const
    {
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(9);
        p.setFont(f);
        p.setPen(Qt::black);
        const QRectF top(FPage.left(), FPage.top(), FPage.width(), FBand);
        p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, FSettings.HeaderLeft);
        p.drawText(top, Qt::AlignHCenter | Qt::AlignVCenter, FSettings.HeaderCenter);
        p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, FSettings.HeaderRight);
        QString footer = FSettings.FooterRight;
        footer.replace(PageNumberField, QString::number(number));
        const QRectF bottom(FPage.left(), FPage.bottom() - FBand, FPage.width(), FBand);
        p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, footer);
    }

    void DrawCellBack(QPainter& p, const QRectF& rect, int r, int c) const
    {
        const TSheetCell* cell = FSheet.FindCell(r, c);
        if (FSettings.GridLines) {
            p.setPen(QPen(QColor(192, 192, 192), 0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect);
        }
        if (!cell)
            return;
        const TCellStyle& s = FSheet.StyleOf(*cell);
        if (s.HasFill())
            p.fillRect(rect, ColorFromRGB(s.FillBG != NoColor ? s.FillBG : s.FillFG));
        DrawBorders(p, rect, s);
    }

    // Page: the page's geometry when the text may run on into empty
    // neighbours on the same page (a plain text that does not wrap), else null.
    void DrawCellText(QPainter& p, QRectF rect, int r, int c, const TPageGeometry* Page) const
    {
        const TSheetCell* cell = FSheet.FindCell(r, c);
        if (!cell)
            return;
        const TCellStyle& s = FSheet.StyleOf(*cell);
        const QString text = TSheetTableModel::DisplayText(FSheet, r, c, FSettings.ShowZeroValues);
        if (text.isEmpty())
            return;
        QFont f = StyleFont(s);
        f.setPixelSize(std::max(1, int(std::lround(s.FontSize * SheetDpi / 72.0 * FScale))));
        p.setFont(f);
        p.setPen(ColorFromRGB(s.FontColor));
        int align = Qt::AlignVCenter;
        switch (s.HorzAlign) {
        case THorzAlign::Center: align |= Qt::AlignHCenter; break;
        case THorzAlign::Right: align |= Qt::AlignRight; break;
        case THorzAlign::General:
            align |= FSheet.Value(*cell).Kind == TCellValue::TKind::Number ? Qt::AlignRight : Qt::AlignLeft;
            break;
        default: align |= Qt::AlignLeft; break;
        }
        if (s.WordWrap)
            align |= Qt::TextWordWrap;
        const double pad = 2 * FScale;
        const bool isText = FSheet.Value(*cell).Kind != TCellValue::TKind::Number;
        if (Page && isText && !s.WordWrap) {
            // A text wider than its cell runs on over empty cells: rightwards
            // when it starts at the left, leftwards when it ends at the right.
            const double wanted = QFontMetricsF(f, p.device()).horizontalAdvance(text) + 2 * pad;
            const bool toRight = !(align & (Qt::AlignRight | Qt::AlignHCenter));
            const bool toLeft = (align & Qt::AlignRight) != 0;
            for (int n = c + 1; toRight && rect.width() < wanted && n <= Page->Cols.Last && IsEmptyForOverflow(r, n); ++n)
                rect.setRight(Page->X[n + 1 - Page->Cols.First]);
            for (int n = c - 1; toLeft && rect.width() < wanted && n >= Page->Cols.First && IsEmptyForOverflow(r, n); --n)
                rect.setLeft(Page->X[n - Page->Cols.First]);
        }
        p.save();
        p.setClipRect(rect);
        p.drawText(rect.adjusted(pad, 0, -pad, 0), align, text);
        p.restore();
    }

    void DrawBorders(QPainter& p, const QRectF& rect, const TCellStyle& s) const
    {
        const QLineF lines[BorderSideCount] = {
            QLineF(rect.topLeft(), rect.bottomLeft()), QLineF(rect.topLeft(), rect.topRight()),
            QLineF(rect.topRight(), rect.bottomRight()), QLineF(rect.bottomLeft(), rect.bottomRight())};
        for (int i = 0; i < BorderSideCount; ++i) {
            if (s.Border[i] == TBorderLine::None)
                continue;
            const bool thick = s.Border[i] == TBorderLine::Medium || s.Border[i] == TBorderLine::Thick;
            p.setPen(QPen(ColorFromRGB(s.BorderColor[i]), (thick ? 2 : 1) * FScale));
            p.drawLine(lines[i]);
        }
    }

    const TSheet& FSheet;
    const TPrintSettings& FSettings;
    QRectF FPage;
    double FScale = 1;
    double FBand = 0;
    std::vector<TPageSpan> FRowPages;
    std::vector<TPageSpan> FColPages;
};

QPageLayout A4Layout(bool landscape)
{
    return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

} // namespace

QString FooterRightPart(const QString& Footer)
{
    return Footer == QStringLiteral("&R&P") ? PageNumberField : Footer;
}

int PrintSheet(const TSheet& Sheet, const TPrintSettings& Settings, QPagedPaintDevice& Device, QPainter& Painter)
{
    const int dpi = Device.logicalDpiY();
    const QRectF page = Device.pageLayout().paintRectPixels(dpi);
    const TSheetPages pages(Sheet, Settings, QRectF(QPointF(0, 0), page.size()), dpi);
    for (int i = 0; i < pages.Count(); ++i) {
        if (i > 0)
            Device.newPage();
        pages.Draw(Painter, i);
    }
    return pages.Count();
}

int CountPages(const TSheet& Sheet, const TPrintSettings& Settings)
{
    const int dpi = 300;
    const QRectF page = A4Layout(Settings.Landscape).paintRectPixels(dpi);
    return TSheetPages(Sheet, Settings, QRectF(QPointF(0, 0), page.size()), dpi).Count();
}

QByteArray RenderPdf(const TSheet& Sheet, const TPrintSettings& Settings)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageLayout(A4Layout(Settings.Landscape));
        writer.setTitle(Settings.Caption);
        writer.setCreator(Settings.Caption);
        QPainter painter(&writer);
        PrintSheet(Sheet, Settings, writer, painter);
    }
    return pdf;
}

void WritePdf(const QByteArray& Pdf, const QString& FileName, const QString& UserPassword)
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EReportBookError(QStringLiteral("The file %1 cannot be created: %2").arg(FileName, file.errorString()));
    if (UserPassword.isEmpty()) {
        file.write(Pdf);
    } else {
        std::string encrypted;
        try {
            QPDF document;
            document.processMemoryFile("report", Pdf.constData(), std::size_t(Pdf.size()));
            QPDFWriter writer(document);
            writer.setOutputMemory();
            QByteArray owner(32, '\0');
            QRandomGenerator::system()->generate(owner.begin(), owner.end());
            const QByteArray user = UserPassword.toUtf8();
            writer.setR6EncryptionParameters(user.constData(), owner.toHex().constData(), false, false, true, false,
                                             false, false, qpdf_r3p_none, true);
            writer.write();
            std::shared_ptr<Buffer> out(writer.getBufferSharedPointer());
            encrypted.assign(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
        } catch (const std::exception& e) {
            throw EReportBookError(QStringLiteral("The PDF file %1 cannot be protected: %2")
                                       .arg(FileName, QString::fromLocal8Bit(e.what())));
        }
        file.write(encrypted.data(), qint64(encrypted.size()));
    }
    if (!file.commit())
        throw EReportBookError(QStringLiteral("The file %1 cannot be written: %2").arg(FileName, file.errorString()));
}

} // namespace kvx::reportbook
