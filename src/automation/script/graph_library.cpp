/*
 * Draws on a QImage for scripts through brush, pen, font, rectangle, point and canvas objects. The
 * drawing state (colors, styles, font, pen position, lock count) lives in TCanvas and its brush
 * and pen, while the script objects only refer to it and raise an error when it is gone. A drawing
 * call builds a short-lived TCanvasPainter from that state, so a changed setting takes effect with
 * the next call. Rectangles from scripts have their right and bottom edges outside the area, which
 * Box and the one-pixel adjustments translate into Qt's terms.
 */
#include "automation/script/graph_library.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <vector>

namespace kvx {

// Red sits in the lowest byte and blue in the third: 0xFF8000 becomes red 0, green 128, blue 255.
// Bits 24 to 31 are dropped and the result is opaque.
QColor ColorOfTColor(std::uint32_t Color)
{
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

// Inverse of ColorOfTColor: red 0, green 128, blue 255 gives 0xFF8000. Alpha is lost and the top
// byte stays 0.
std::uint32_t TColorOfColor(const QColor& Color)
{
    return std::uint32_t(Color.red()) | (std::uint32_t(Color.green()) << 8) | (std::uint32_t(Color.blue()) << 16);
}

TCanvas::TCanvas(QImage* Image, QObject* Parent)
    : QObject(Parent), FImage(Image), FBrush(new TBrush(this)), FPen(new TPen(this))
{
}

namespace {

// Last is itself allowed. Setters call this before storing, so a rejected value leaves the old one
// in place.
void CheckRange(int Value, int Last, const char* What)
{
    if (Value < 0 || Value > Last)
        throw Exception(QStringLiteral("Invalid %1: %2").arg(QLatin1String(What)).arg(Value));
}

// The style is used as an index without a check here; TKvxBrush::SetStyle admits only 0 to 7,
// which matches the eight entries. Extending one means extending the other.
Qt::BrushStyle QtBrushStyle(int Style)
{
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
                                            Qt::BDiagPattern, Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return styles[Style];
}

// Nine entries for the 0 to 8 that TKvxPen::SetStyle admits. Styles 6 and 7 draw as solid lines, 8
// as dots and 5 draws no line.
Qt::PenStyle QtPenStyle(int Style)
{
    static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,   Qt::DashDotLine,
                                          Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine, Qt::SolidLine,
                                          Qt::DotLine};
    return styles[Style];
}

// A painter on the canvas's image with its pen, brush and font.
class TCanvasPainter : public QPainter {
public:
    explicit TCanvasPainter(TCanvas& c) : QPainter(c.Image())
    {
        // Painting cannot begin on a null image, for example; the error is raised before any
        // drawing call can be silently lost.
        if (!isActive())
            throw Exception(QStringLiteral("Canvas does not allow drawing"));
        const TPen& p = *c.Pen();
        QColor penColor = ColorOfTColor(p.Color);
        // Modes 0 and 1 only replace the pen color. The others listed set the composition mode of
        // the whole painter, so they affect brush fills and images as well as lines. An unlisted
        // mode keeps Qt's default and paints the pen's own color.
        switch (p.Mode) {
        case 0: penColor = Qt::black; break;  // pmBlack
        case 1: penColor = Qt::white; break;  // pmWhite
        case 3: setCompositionMode(RasterOp_NotDestination); break;
        case 10: setCompositionMode(RasterOp_SourceOrDestination); break;
        case 12: setCompositionMode(RasterOp_SourceAndDestination); break;
        case 14: setCompositionMode(RasterOp_SourceXorDestination); break;
        default: break;
        }
        // A width of 0 would mean a cosmetic pen to Qt, which ignores scaling, so at least 1 is
        // used.
        QPen pen(penColor, std::max(1, p.Width), QtPenStyle(p.Style));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        setPen(pen);
        setBrush(QBrush(ColorOfTColor(c.Brush()->Color), QtBrushStyle(c.Brush()->Style)));
        setFont(c.Font);
    }
};

// The rectangle of a rectangle object of this library.
QRect RectOf(const IDispatchPtr& r)
{
    // A null pointer fails the cast too, so a missing rectangle raises the same error as a foreign
    // object.
    auto* rect = dynamic_cast<TKvxRect*>(r.get());
    if (!rect)
        throw Exception(QStringLiteral("The rectangle is not a rectangle object of the graph library"));
    return rect->Rect();
}

// The platform's rectangle (right and bottom outside) as a Qt rectangle.
QRect Box(int X1, int Y1, int X2, int Y2) { return QRect(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1)); }

// Angle (degrees, counter-clockwise from 3 o'clock) of P seen from the centre of R.
double AngleOf(const QRect& r, QPoint p)
{
    // The y difference is negated because image rows grow downwards. For a 10 by 10 rectangle at
    // the origin the centre is (5, 5), so the point (5, 0) gives 90 degrees. Only the direction
    // counts, not the distance, and results lie between -180 and 180.
    const QPointF c = QRectF(r).center();
    return qRadiansToDegrees(std::atan2(-(p.y() - c.y()), p.x() - c.x()));
}

} // namespace

// ---- TGraphObject ----------------------------------------------------------------------------------------

TGraphObject::TGraphObject(const QUuid& Iid)
    : TScriptAutoObject(QString::fromLatin1(KvxGraphLibraryFile), LIBID_KvxGraphLibrary50(), Iid)
{
}

// ---- TKvxBrush ---------------------------------------------------------------------------------------------

TKvxBrush::TKvxBrush(TBrush* ABrush) : TGraphObject(IBrush::IID()), FBrush(ABrush) {}

void* TKvxBrush::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IBrush::IID()}, static_cast<IBrush*>(this));
}

// Members reach the brush through here rather than through FBrush, so a script that keeps this
// object after the brush has gone gets an error instead of a null access.
TBrush& TKvxBrush::Brush() const
{
    if (!FBrush)
        RaiseObjectGone();
    return *FBrush;
}

int TKvxBrush::Color()
{
    return Guard([&] { return int(Brush().Color); });
}
void TKvxBrush::SetColor(int v)
{
    Guard([&] { Brush().Color = std::uint32_t(v); });
}
int TKvxBrush::Style()
{
    return Guard([&] { return Brush().Style; });
}
void TKvxBrush::SetStyle(int v)
{
    Guard([&] {
        CheckRange(v, 7, "brush style");
        Brush().Style = v;
    });
}
int TKvxBrush::Handle()
{
    return Guard([&] { return ObjectHandle(&Brush()); });
}
void TKvxBrush::SetHandle(int v)
{
    Guard([&] {
        // The cast gives null for a handle of another kind of object, such as a pen.
        auto* other = qobject_cast<TBrush*>(ObjectOfHandle(v));
        if (!other)
            throw Exception(QStringLiteral("Invalid brush handle"));
        // Values are copied and the two brushes stay separate: a later change to the other brush
        // does not show here.
        Brush().Color = other->Color;
        Brush().Style = other->Style;
    });
}
// Unlike Handle, this answers 0 for a vanished brush instead of raising an error.
int TKvxBrush::GetObject() { return FBrush ? ObjectHandle(FBrush.data()) : 0; }

// ---- TKvxPen -------------------------------------------------------------------------------------------------

TKvxPen::TKvxPen(TPen* APen) : TGraphObject(IPen::IID()), FPen(APen) {}

void* TKvxPen::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IPen::IID()}, static_cast<IPen*>(this));
}

// Same rule as for the brush: the check is repeated on each access because the pen can vanish
// between two script calls.
TPen& TKvxPen::Pen() const
{
    if (!FPen)
        RaiseObjectGone();
    return *FPen;
}

int TKvxPen::Color()
{
    return Guard([&] { return int(Pen().Color); });
}
void TKvxPen::SetColor(int v)
{
    Guard([&] { Pen().Color = std::uint32_t(v); });
}
int TKvxPen::Mode()
{
    return Guard([&] { return Pen().Mode; });
}
void TKvxPen::SetMode(int v)
{
    Guard([&] {
        CheckRange(v, 15, "pen mode");
        Pen().Mode = v;
    });
}
int TKvxPen::Style()
{
    return Guard([&] { return Pen().Style; });
}
void TKvxPen::SetStyle(int v)
{
    Guard([&] {
        CheckRange(v, 8, "pen style");
        Pen().Style = v;
    });
}
int TKvxPen::Width()
{
    return Guard([&] { return Pen().Width; });
}
void TKvxPen::SetWidth(int v)
{
    // Zero and negative widths are stored as 1, so reading the property back can give a different
    // value from the one set.
    Guard([&] { Pen().Width = std::max(1, v); });
}
int TKvxPen::Handle()
{
    return Guard([&] { return ObjectHandle(&Pen()); });
}
void TKvxPen::SetHandle(int v)
{
    Guard([&] {
        // Takes over the other pen's four settings as a snapshot; this object goes on referring to
        // its own pen.
        auto* other = qobject_cast<TPen*>(ObjectOfHandle(v));
        if (!other)
            throw Exception(QStringLiteral("Invalid pen handle"));
        Pen().Color = other->Color;
        Pen().Mode = other->Mode;
        Pen().Style = other->Style;
        Pen().Width = other->Width;
    });
}
int TKvxPen::GetObject() { return FPen ? ObjectHandle(FPen.data()) : 0; }

// ---- TKvxRect, TKvxPoint ------------------------------------------------------------------------------------

TKvxRect::TKvxRect(int Left, int Top, int Right, int Bottom)
    : TGraphObject(IRect::IID()), FLeft(Left), FTop(Top), FRight(Right), FBottom(Bottom)
{
}

void* TKvxRect::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IRect::IID()}, static_cast<IRect*>(this));
}

TKvxPoint::TKvxPoint(QPoint APoint) : TGraphObject(IPoint::IID()), FPoint(APoint) {}

void* TKvxPoint::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IPoint::IID()}, static_cast<IPoint*>(this));
}

// ---- TKvxCanvas ----------------------------------------------------------------------------------------------

TKvxCanvas::TKvxCanvas(TCanvas* ACanvas)
    : TGraphObject(ICanvas::IID()), FCanvas(ACanvas), FBrush(new TKvxBrush(ACanvas->Brush())),
      FPen(new TKvxPen(ACanvas->Pen()))
{
}

void* TKvxCanvas::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {ICanvas::IID()}, static_cast<ICanvas*>(this));
}

// Checks the image as well as the canvas, which is why callers dereference Image() without a test
// of their own.
TCanvas& TKvxCanvas::Canvas() const
{
    if (!FCanvas || !FCanvas->Image())
        RaiseObjectGone();
    return *FCanvas;
}

// Hands out the wrapper made in the constructor, so repeated reads give the same object. No check
// is needed here, since the wrapper makes its own on use.
IDispatchPtr TKvxCanvas::Brush() { return FBrush; }
IDispatchPtr TKvxCanvas::Pen() { return FPen; }
int TKvxCanvas::CopyMode()
{
    return Guard([&] { return Canvas().CopyMode; });
}
void TKvxCanvas::SetCopyMode(int v)
{
    Guard([&] { Canvas().CopyMode = v; });
}
IDispatchPtr TKvxCanvas::Font()
{
    return Guard([&] {
        // The font object may outlive the canvas, so its two callbacks hold a guarded pointer and
        // test it on each call. Reads and writes go straight to the canvas's font, so a change
        // made through the font object reaches the next text drawn or measured.
        QPointer<TCanvas> c(&Canvas());
        return IDispatchPtr(new TKvxOleFont(
            [c] {
                if (!c)
                    RaiseObjectGone();
                return c->Font;
            },
            [c](const QFont& f) {
                if (!c)
                    RaiseObjectGone();
                c->Font = f;
            }));
    });
}
int TKvxCanvas::TextFlags()
{
    return Guard([&] { return Canvas().TextFlags; });
}
void TKvxCanvas::SetTextFlags(int v)
{
    Guard([&] { Canvas().TextFlags = v; });
}
int TKvxCanvas::Pixels(int X, int Y)
{
    return Guard([&] {
        const QImage& img = *Canvas().Image();
        // Outside the surface the platform answers CLR_INVALID.
        if (!img.valid(X, Y))
            return int(0xFFFFFFFF);
        // A real pixel uses only the low 24 bits, so it cannot be confused with the answer for a
        // point outside, which is -1 as an int.
        return int(TColorOfColor(img.pixelColor(X, Y)));
    });
}
void TKvxCanvas::SetPixels(int X, int Y, int Value)
{
    Guard([&] {
        QImage& img = *Canvas().Image();
        // Points outside the image are ignored without an error.
        if (img.valid(X, Y))
            img.setPixelColor(X, Y, ColorOfTColor(std::uint32_t(Value)));
    });
}
IDispatchPtr TKvxCanvas::PenPos()
{
    // The point is a copy of the current position; a later MoveTo or LineTo does not change it.
    return Guard([&] { return IDispatchPtr(new TKvxPoint(Canvas().PenPos)); });
}
int TKvxCanvas::CanvasOrientation()
{
    return Guard([&] {
        // Called only for its check, so a vanished canvas raises an error rather than answering 0.
        Canvas();
        return 0;
    });
}
int TKvxCanvas::LockCount()
{
    return Guard([&] { return Canvas().LockCount; });
}
int TKvxCanvas::Handle()
{
    return Guard([&] { return ObjectHandle(&Canvas()); });
}
void TKvxCanvas::SetHandle(int v)
{
    Guard([&] {
        // Only the canvas's own current handle is accepted, so writing back what Handle returned
        // works, while binding to another canvas is refused.
        if (ObjectOfHandle(v) != &Canvas())
            throw Exception(QStringLiteral("Invalid device context handle"));
    });
}
IDispatchPtr TKvxCanvas::ClipRect()
{
    return Guard([&] {
        const QImage& img = *Canvas().Image();
        // Width and height serve as the outside edges: a 100 by 50 image gives 0, 0, 100, 50.
        return IDispatchPtr(new TKvxRect(0, 0, img.width(), img.height()));
    });
}
void TKvxCanvas::Unlock()
{
    Guard([&] {
        TCanvas& c = Canvas();
        // An Unlock without a matching Lock has no effect, which keeps the count from going
        // negative.
        if (c.LockCount > 0)
            --c.LockCount;
    });
}
bool TKvxCanvas::TryLock()
{
    return Guard([&] {
        TCanvas& c = Canvas();
        // Succeeds only from a count of 0, whereas Lock nests: after two Lock calls, TryLock fails
        // until Unlock has been called twice.
        if (c.LockCount > 0)
            return false;
        c.LockCount = 1;
        return true;
    });
}
int TKvxCanvas::TextWidth(const QString& Text)
{
    return Guard([&] { return QFontMetrics(Canvas().Font).horizontalAdvance(Text); });
}
int TKvxCanvas::TextHeight(const QString& Text)
{
    return Guard([&] { return QFontMetrics(Canvas().Font).boundingRect(Text).height(); });
}
void TKvxCanvas::TextRect(const IDispatchPtr& Rect, int X, int Y, const QString& Text)
{
    Guard([&] {
        // The rectangle is resolved before the painter starts, so a wrong object raises its error
        // with the image untouched.
        const QRect clip = RectOf(Rect);
        TCanvasPainter p(Canvas());
        p.setClipRect(clip);
        // Drawing into a box makes X, Y the top left corner of the text instead of its baseline.
        // The box is far larger than needed so that only the clip rectangle cuts the text.
        p.drawText(QRect(X, Y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, Text);
    });
}
void TKvxCanvas::TextOut(int X, int Y, const QString& Text)
{
    Guard([&] {
        TCanvas& c = Canvas();
        {
            TCanvasPainter p(c);
            const QFontMetrics fm(c.Font);
            // Style 1 is the empty brush: the text is then drawn over the existing pixels, with no
            // background behind it.
            if (c.Brush()->Style != 1)
                p.fillRect(QRect(X, Y, fm.horizontalAdvance(Text), fm.height()), p.brush());
            p.drawText(QRect(X, Y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, Text);
        }
        // The position moves to the end of the text on the same line: text 42 pixels wide drawn at
        // X = 10 leaves it at 52. If drawing raises an error, the position stays as it was.
        c.PenPos = QPoint(X + QFontMetrics(c.Font).horizontalAdvance(Text), Y);
    });
}
void TKvxCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3)
{
    Guard([&] {
        TCanvasPainter p(Canvas());
        // X3 and Y3 are the full width and height of the corner ellipse, while Qt wants radii: 10
        // becomes 5.
        p.drawRoundedRect(Box(X1, Y1, X2, Y2), X3 / 2.0, Y3 / 2.0);
    });
}
void TKvxCanvas::Refresh()
{
    Guard([&] { Canvas(); });
}
void TKvxCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    Guard([&] {
        TCanvasPainter p(Canvas());
        const QRect r = Box(X1, Y1, X2, Y2);
        // Filled separately because the outline below is one pixel smaller each way; with no pen,
        // this fill alone must cover the whole box.
        p.fillRect(r, p.brush());
        if (p.pen().style() != Qt::NoPen)
            p.drawRect(r.adjusted(0, 0, -1, -1));
    });
}
void TKvxCanvas::Pie(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4)
{
    DrawArc(TArcKind::Pie, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TKvxCanvas::Chord(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4)
{
    DrawArc(TArcKind::Chord, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TKvxCanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4)
{
    DrawArc(TArcKind::Arc, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
// Shared by Arc, Chord and Pie. The arc runs counter-clockwise from the direction of X3, Y3 to
// that of X4, Y4, seen from the centre; neither point has to lie on the ellipse.
void TKvxCanvas::DrawArc(TArcKind Kind, int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4)
{
    Guard([&] {
        TCanvasPainter p(Canvas());
        const QRect r = Box(X1, Y1, X2, Y2).adjusted(0, 0, -1, -1);
        const double start = AngleOf(r, QPoint(X3, Y3));
        double span = AngleOf(r, QPoint(X4, Y4)) - start;
        // Keeps the sweep counter-clockwise: from 90 to 0 degrees the difference is -90, which
        // becomes 270. Two points in the same direction give 360, the full ellipse.
        if (span <= 0)
            span += 360;
        // Qt counts angles in sixteenths of a degree, so a start of 90 becomes 1440 and a span of
        // 270 becomes 4320.
        const int a = qRound(start * 16), s = qRound(span * 16);
        switch (Kind) {
        case TArcKind::Arc: p.drawArc(r, a, s); break;
        case TArcKind::Chord: p.drawChord(r, a, s); break;
        case TArcKind::Pie: p.drawPie(r, a, s); break;
        }
    });
}
void TKvxCanvas::MoveTo(int X, int Y)
{
    Guard([&] { Canvas().PenPos = QPoint(X, Y); });
}
void TKvxCanvas::Lock()
{
    Guard([&] { ++Canvas().LockCount; });
}
void TKvxCanvas::LineTo(int X, int Y)
{
    Guard([&] {
        TCanvas& c = Canvas();
        {
            // The line needs the old position as its start, so PenPos is moved only afterwards,
            // and stays put if the painter cannot be opened.
            TCanvasPainter p(c);
            p.drawLine(c.PenPos, QPoint(X, Y));
        }
        c.PenPos = QPoint(X, Y);
    });
}
bool TKvxCanvas::HandleAllocated()
{
    // A null image answers false, but a canvas that is gone raises an error.
    return Guard([&] { return !Canvas().Image()->isNull(); });
}
void TKvxCanvas::FrameRect(const IDispatchPtr& Rect)
{
    Guard([&] {
        const QRect r = RectOf(Rect);
        TCanvasPainter p(Canvas());
        const QBrush b = p.brush();
        // The frame is four strips, one pixel thick, painted with the brush; the pen's color and
        // width play no part. Qt's right() and bottom() are the last column and row inside, so the
        // frame stays within the rectangle.
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), b);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), b);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), b);
    });
}
void TKvxCanvas::FloodFill(int X, int Y, int Color, int FillStyle)
{
    Guard([&] {
        CheckRange(FillStyle, 1, "fill style");
        TCanvas& c = Canvas();
        QImage& img = *c.Image();
        if (!img.valid(X, Y))
            return;
        // Alpha is masked off here and in the comparisons below, so pixels match by red, green and
        // blue alone.
        const QRgb target = ColorOfTColor(std::uint32_t(Color)).rgb() & 0xFFFFFF;
        const QRgb fill = ColorOfTColor(c.Brush()->Color).rgb();
        // fsSurface fills the area of the given color, fsBorder the area up to it.
        const auto inside = [&](int x, int y) {
            const QRgb p = img.pixel(x, y) & 0xFFFFFF;
            return FillStyle == 0 ? p == target : p != target;
        };
        // Nothing is done when the start pixel is not in the area or already has the fill color.
        if (!inside(X, Y) || (img.pixel(X, Y) & 0xFFFFFF) == (fill & 0xFFFFFF))
            return;
        // An explicit stack replaces recursion, so a large area cannot exhaust the call stack.
        std::vector<QPoint> stack{QPoint(X, Y)};
        while (!stack.empty()) {
            const QPoint pt = stack.back();
            stack.pop_back();
            // A pixel can be pushed by several neighbours, so it is tested when popped. The fill
            // color test ends the loop for fill style 1, where a painted pixel would still count
            // as inside; it also means that pixels already in the fill color stop the spread.
            if (!img.valid(pt) || !inside(pt.x(), pt.y()) || (img.pixel(pt) & 0xFFFFFF) == (fill & 0xFFFFFF))
                continue;
            img.setPixel(pt, fill);
            // Only the four direct neighbours are followed, so areas touching at a corner stay
            // separate.
            stack.insert(stack.end(), {pt + QPoint(1, 0), pt - QPoint(1, 0), pt + QPoint(0, 1), pt - QPoint(0, 1)});
        }
    });
}
void TKvxCanvas::FillRect(const IDispatchPtr& Rect)
{
    Guard([&] {
        const QRect r = RectOf(Rect);
        TCanvasPainter p(Canvas());
        p.fillRect(r, p.brush());
    });
}
void TKvxCanvas::Ellipse(int X1, int Y1, int X2, int Y2)
{
    Guard([&] {
        TCanvasPainter p(Canvas());
        // Shrunk by one pixel each way, as in Rectangle, to keep a one-pixel outline inside the
        // box.
        p.drawEllipse(Box(X1, Y1, X2, Y2).adjusted(0, 0, -1, -1));
    });
}
void TKvxCanvas::DrawFocusRect(const IDispatchPtr& Rect)
{
    Guard([&] {
        const QRect r = RectOf(Rect);
        TCanvasPainter p(Canvas());
        // Replaces the mode taken from the canvas's pen. Combining white by exclusive or inverts
        // the pixels, so drawing the same rectangle a second time removes it. The changes are made
        // on the painter only and leave the canvas's pen and brush alone.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    });
}
void TKvxCanvas::CopyRect(const IDispatchPtr& Dest, const IDispatchPtr& Canvas, const IDispatchPtr& Source)
{
    Guard([&] {
        const QRect source = RectOf(Source);
        auto* other = dynamic_cast<TKvxCanvas*>(Canvas.get());
        if (!other)
            throw Exception(QStringLiteral("The canvas is not a canvas object of the graph library"));
        // The source area is copied before the painter opens, so a canvas can be copied onto
        // itself even where the two rectangles overlap.
        const QImage from = other->Canvas().Image()->copy(source);
        const QRect dest = RectOf(Dest);
        // The parameter named Canvas hides the method, hence the explicit this.
        TCanvasPainter p(this->Canvas());
        // The copy is stretched to fit: a 10 by 10 source drawn into a 20 by 20 destination is
        // doubled in size.
        p.drawImage(dest, from);
    });
}
int TKvxCanvas::GetObject() { return FCanvas ? ObjectHandle(FCanvas.data()) : 0; }

} // namespace kvx
