#include "controls/tag_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPalette>

namespace kvx {

namespace {

// Room kept for the inline editor after the last tag.
constexpr int EditorRoom = 64;
const QString CloseMark = QStringLiteral(" \u00D7");

bool IsBlank(QChar C) { return C.unicode() >= 1 && C.unicode() <= u' '; }

} // namespace

QString JoinDelimited(const QStringList& Items)
{
    QStringList parts;
    for (const QString& item : Items) {
        const bool quote = std::any_of(item.begin(), item.end(), [](QChar c) {
            return c.unicode() <= u' ' || c == u',' || c == u'"';
        });
        parts << (quote ? u'"' + QString(item).replace(u'"', QStringLiteral("\"\"")) + u'"' : item);
    }
    return parts.join(u',');
}

QStringList SplitDelimited(const QString& Text)
{
    QStringList items;
    qsizetype p = 0;
    const qsizetype n = Text.size();
    auto skipBlanks = [&] {
        while (p < n && IsBlank(Text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n && Text[p] != QChar(0)) {
        QString item;
        if (Text[p] == u'"') {
            ++p;
            while (p < n) {
                if (Text[p] == u'"') {
                    if (p + 1 < n && Text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += Text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && Text[p].unicode() > u' ' && Text[p] != u',')
                ++p;
            item = Text.mid(start, p - start);
        }
        items << item;
        skipBlanks();
        if (p < n && Text[p] == u',') {
            if (p + 1 == n)
                items << QString();
            do
                ++p;
            while (p < n && IsBlank(Text[p]));
        }
    }
    return items;
}

TTagEditor::TTagEditor(QWidget* Parent) : QWidget(Parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FBgColor = palette().color(QPalette::Base);
    FBorderColor = palette().color(QPalette::WindowText);
    FEditorColor = palette().color(QPalette::Base);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("TagEditorInput"));
    FEdit->setFrame(false);
    FEdit->hide();
    FEdit->installEventFilter(this);
}

// ---- Tags ------------------------------------------------------------------------------------

QStringList TTagEditor::Tags() const
{
    QStringList captions;
    for (const TTag& tag : FTags)
        captions << tag.Caption;
    return captions;
}

void TTagEditor::SetTags(const QStringList& Value)
{
    FTags.clear();
    for (const QString& caption : Value)
        FTags.append({caption, 0});
    Changed();
}

QString TTagEditor::DelimitedText() const { return JoinDelimited(Tags()); }

void TTagEditor::SetDelimitedText(const QString& Text) { SetTags(SplitDelimited(Text)); }

void TTagEditor::Changed()
{
    FLayoutValid = false;
    update();
    if (OnChange)
        OnChange(this);
}

void TTagEditor::RemoveTag(int Index, QObject* Sender)
{
    const QString caption = FTags.at(Index).Caption;
    FTags.removeAt(Index);
    Changed();
    if (OnTagRemoved)
        OnTagRemoved(Sender, Index, caption);
}

// ---- Appearance ------------------------------------------------------------------------------

#define KVX_TAG_EDITOR_SETTER(Name, Type, Field)                                                                       \
    void TTagEditor::Set##Name(Type Value)                                                                             \
    {                                                                                                                  \
        if (Field == Value)                                                                                            \
            return;                                                                                                    \
        Field = Value;                                                                                                 \
        FLayoutValid = false;                                                                                          \
        update();                                                                                                      \
    }
KVX_TAG_EDITOR_SETTER(BgColor, const QColor&, FBgColor)
KVX_TAG_EDITOR_SETTER(BorderColor, const QColor&, FBorderColor)
KVX_TAG_EDITOR_SETTER(TagBgColor, const QColor&, FTagBgColor)
KVX_TAG_EDITOR_SETTER(TagBorderColor, const QColor&, FTagBorderColor)
KVX_TAG_EDITOR_SETTER(TextColor, const QColor&, FTextColor)
KVX_TAG_EDITOR_SETTER(EditorColor, const QColor&, FEditorColor)
KVX_TAG_EDITOR_SETTER(Spacing, int, FSpacing)
KVX_TAG_EDITOR_SETTER(TagHeight, int, FTagHeight)
KVX_TAG_EDITOR_SETTER(MultiLine, bool, FMultiLine)
#undef KVX_TAG_EDITOR_SETTER

void TTagEditor::SetAutoHeight(bool Value)
{
    if (FAutoHeight == Value)
        return;
    FAutoHeight = Value;
    if (!Value) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    FLayoutValid = false;
    update();
}

void TTagEditor::SetTabStop(bool Value) { setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus); }

// ---- Layout ----------------------------------------------------------------------------------

int TTagEditor::EditorHeight() const { return FEdit->sizeHint().height(); }

QRect TTagEditor::Shown(const QRect& Logical) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return Logical;
    return QRect(width() - Logical.x() - Logical.width(), Logical.y(), Logical.width(), Logical.height());
}

QRect TTagEditor::EditorRect() const
{
    return Shown(QRect(FEditPos.x(), FEditPos.y(), std::max(0, width() - FEditPos.x() - FSpacing), EditorHeight()));
}

// Places every tag from (Spacing, Spacing), wrapping in multi-line mode;
// LimitWidth > 0 caps each tag's width. Returns the number of rows.
int TTagEditor::PlaceRow(int Width, bool WithClose, int LimitWidth)
{
    const QFontMetrics metrics(font());
    FBoxes.clear();
    int x = FSpacing;
    int y = FSpacing;
    int rows = 1;
    for (const TTag& tag : FTags) {
        int w = metrics.horizontalAdvance(WithClose ? tag.Caption + CloseMark : tag.Caption) + 2 * FSpacing;
        if (LimitWidth > 0)
            w = std::min(w, LimitWidth);
        if (FMultiLine && x > FSpacing && x + w + FSpacing > Width) {
            x = FSpacing;
            y += FTagHeight + FSpacing;
            ++rows;
        }
        const QRect box(x, y, w, FActualTagHeight);
        FBoxes.append({box, QPoint(box.x() + box.width() - FCloseBtnWidth - FSpacing, y)});
        x += w + FSpacing;
    }
    return rows;
}

void TTagEditor::Relayout()
{
    const int width = this->width();
    FCloseBtnWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("\u00D7"));
    FShrunk = false;
    FNumRows = 1;
    if (FMultiLine) {
        FActualTagHeight = FTagHeight;
        FNumRows = PlaceRow(width, true, 0);
    } else {
        FActualTagHeight = height() - 2 * FSpacing;
        PlaceRow(width, true, 0);
        auto rowEnd = [&] { return FBoxes.isEmpty() ? 0 : FBoxes.last().Box.x() + FBoxes.last().Box.width(); };
        if (width < rowEnd() + EditorRoom) {
            FShrunk = true;
            PlaceRow(width, false, 0);
            if (width < rowEnd() + EditorRoom && !FTags.isEmpty())
                PlaceRow(width, false,
                         (width - 2 * FSpacing - EditorRoom) / static_cast<int>(FTags.size()) - FSpacing);
        }
    }
    const int h = (FActualTagHeight - EditorHeight()) / 2;
    if (FBoxes.isEmpty()) {
        FEditPos = QPoint(FSpacing, FSpacing + h);
    } else {
        const QRect last = FBoxes.last().Box;
        FEditPos = QPoint(last.x() + last.width() + FSpacing, last.y() + h);
        if (FMultiLine && width < FEditPos.x() + EditorRoom) {
            FEditPos = QPoint(FSpacing, last.y() + FTagHeight + FSpacing + h);
            ++FNumRows;
        }
    }
    FLayoutValid = true;
    if (FMultiLine && FAutoHeight) {
        const int wanted = FSpacing + (FTagHeight + FSpacing) * FNumRows;
        if (wanted != height())
            setFixedHeight(wanted);
    }
    if (FEdit->isVisible())
        FEdit->setGeometry(EditorRect());
}

void TTagEditor::EnsureLayout()
{
    if (!FLayoutValid)
        Relayout();
}

int TTagEditor::NumRows()
{
    EnsureLayout();
    return FNumRows;
}

bool TTagEditor::Shrunk()
{
    EnsureLayout();
    return FShrunk;
}

QRect TTagEditor::TagRect(int Index)
{
    EnsureLayout();
    return Shown(FBoxes.value(Index).Box);
}

void TTagEditor::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FLayoutValid = false;
}

void TTagEditor::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::LayoutDirectionChange) {
        if (FEdit->isVisible())
            FEdit->setGeometry(EditorRect());
        update();
    }
}

void TTagEditor::paintEvent(QPaintEvent*)
{
    EnsureLayout();
    QPainter painter(this);
    painter.fillRect(rect(), FBgColor);
    painter.setPen(FBorderColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    // In a right-to-left layout the caption reads from the right and its
    // close mark stands at the box's left end.
    painter.setLayoutDirection(layoutDirection());
    const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    for (int i = 0; i < FBoxes.size(); ++i) {
        const QRect box = Shown(FBoxes[i].Box);
        painter.setPen(FTagBorderColor);
        painter.setBrush(FTagBgColor);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(FTextColor);
        const QRect textRect = box.adjusted(FSpacing, 0, -FSpacing, 0);
        const QString caption = FShrunk ? FTags[i].Caption : FTags[i].Caption + CloseMark;
        // The box was sized by the same measure: a caption that fits is
        // drawn whole (the shaper may round the last pixel the other way).
        const QFontMetrics metrics(font());
        const bool fits = metrics.horizontalAdvance(caption) <= textRect.width();
        const QRect room = layoutDirection() == Qt::RightToLeft ? textRect.adjusted(fits ? -FSpacing : 0, 0, 0, 0)
                                                                 : textRect.adjusted(0, 0, fits ? FSpacing : 0, 0);
        painter.drawText(room, start | Qt::AlignVCenter | Qt::TextSingleLine,
                         fits ? caption : metrics.elidedText(caption, Qt::ElideRight, textRect.width()));
    }
}

// ---- Mouse -----------------------------------------------------------------------------------

std::uint32_t TTagEditor::HitTest(QPoint Point)
{
    EnsureLayout();
    // The layout is kept left to right; a point of a mirrored one is mirrored back.
    if (layoutDirection() == Qt::RightToLeft)
        Point.setX(width() - 1 - Point.x());
    if (Point.x() >= FEditPos.x() && Point.y() >= FEditPos.y())
        return HitEditor;
    for (int i = 0; i < FBoxes.size(); ++i) {
        const QRect box = FBoxes[i].Box;
        // Edges included, as the boxes are drawn.
        if (Point.x() < box.x() || Point.x() > box.x() + box.width() || Point.y() < box.y()
            || Point.y() > box.y() + box.height())
            continue;
        const QPoint close = FBoxes[i].CloseButton;
        if (!FShrunk && Point.x() >= close.x() && Point.x() < close.x() + FCloseBtnWidth && Point.y() >= close.y()
            && Point.y() < close.y() + FActualTagHeight)
            return static_cast<std::uint32_t>(i) + HitCloseButton;
        return static_cast<std::uint32_t>(i);
    }
    return HitNothing;
}

void TTagEditor::mousePressEvent(QMouseEvent* Event)
{
    FMouseDownClickInfo = HitTest(Event->position().toPoint());
    if (FMouseDownClickInfo != HitEditor)
        setFocus(Qt::MouseFocusReason);
}

void TTagEditor::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    const std::uint32_t hit = HitTest(Event->position().toPoint());
    if (hit != FMouseDownClickInfo || hit == HitNothing)
        return;
    if (hit == HitEditor) {
        ShowEditor();
    } else if (hit >= HitCloseButton) {
        const int index = static_cast<int>(hit - HitCloseButton);
        if (index >= TagCount())
            return;
        bool canRemove = !OnRemoveConfirm;
        if (OnRemoveConfirm)
            OnRemoveConfirm(this, index, FTags[index].Caption, canRemove);
        if (canRemove)
            RemoveTag(index, this);
    } else if (OnTagClick && static_cast<int>(hit) < TagCount()) {
        OnTagClick(this, static_cast<int>(hit), FTags[static_cast<int>(hit)].Caption);
    }
}

// ---- Inline editor ---------------------------------------------------------------------------

void TTagEditor::ShowEditor()
{
    EnsureLayout();
    QPalette p = FEdit->palette();
    p.setColor(QPalette::Base, FEditorColor);
    FEdit->setPalette(p);
    FEdit->clear();
    FEdit->setGeometry(EditorRect());
    FEdit->show();
    FEdit->setFocus(Qt::OtherFocusReason);
}

void TTagEditor::HideEditor()
{
    // Emptied first: hiding moves the focus away, and a focus-out of an
    // editor with text would accept that text again.
    FEdit->clear();
    FEdit->hide();
}

bool TTagEditor::AcceptEditorText()
{
    QString text = FEdit->text();
    int object = 0;
    if (OnBeforeAccept)
        OnBeforeAccept(this, text, object);
    if (TrimInput)
        text = text.trimmed();
    if (text.isEmpty())
        return false;
    if (!AllowDuplicates
        && std::any_of(FTags.begin(), FTags.end(),
                       [&](const TTag& t) { return t.Caption.compare(text, Qt::CaseInsensitive) == 0; }))
        return false;
    FTags.append({text, object});
    HideEditor();
    Changed();
    if (OnTagAdded)
        OnTagAdded(this, TagCount(), text);
    return true;
}

// True when the key was used up.
bool TTagEditor::EditorKey(QKeyEvent* Event)
{
    const QString typed = Event->text();
    const bool empty = FEdit->text().isEmpty();
    if (typed == QLatin1String(" ") && empty && NoLeadingSpaceInput)
        return true;
    const bool endsTag = (typed == QLatin1String(" ") && SpaceAccepts) || (typed == QLatin1String(",") && CommaAccepts)
                         || (typed == QLatin1String(";") && SemicolonAccepts);
    if (Event->key() == Qt::Key_Backspace && empty) {
        if (!FTags.isEmpty())
            RemoveTag(TagCount() - 1, FEdit);
        return true;
    }
    if (endsTag || Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // A refused text is dropped too: the editor opens again empty.
        AcceptEditorText();
        ShowEditor();
        return true;
    }
    if (Event->key() == Qt::Key_Escape) {
        HideEditor();
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

bool TTagEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FEdit) {
        if (Event->type() == QEvent::KeyPress)
            return EditorKey(static_cast<QKeyEvent*>(Event));
        if (Event->type() == QEvent::FocusOut && FEdit->isVisible()) {
            if (FEdit->text().isEmpty())
                HideEditor();
            else
                AcceptEditorText();
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---- Keys and clipboard ----------------------------------------------------------------------

void TTagEditor::keyPressEvent(QKeyEvent* Event)
{
    const bool ctrl = Event->modifiers().testFlag(Qt::ControlModifier);
    switch (Event->key()) {
    case Qt::Key_End:
        ShowEditor();
        return;
    case Qt::Key_Insert:
        PasteFromClipboard();
        return;
    case Qt::Key_Delete:
        ClearTags();
        return;
    default:
        break;
    }
    if (ctrl && Event->key() == Qt::Key_C) {
        CopyToClipboard();
        return;
    }
    if (ctrl && Event->key() == Qt::Key_V) {
        PasteFromClipboard();
        return;
    }
    if (ctrl && Event->key() == Qt::Key_X) {
        CutToClipboard();
        return;
    }
    if (!Event->text().isEmpty() && Event->text()[0].isPrint()) {
        ShowEditor();
        QKeyEvent typed(QEvent::KeyPress, Event->key(), Event->modifiers(), Event->text());
        QApplication::sendEvent(FEdit, &typed);
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TTagEditor::focusInEvent(QFocusEvent* Event)
{
    QWidget::focusInEvent(Event);
    update();
}

void TTagEditor::focusOutEvent(QFocusEvent* Event)
{
    QWidget::focusOutEvent(Event);
    update();
}

void TTagEditor::CutToClipboard()
{
    QApplication::clipboard()->setText(DelimitedText());
    ClearTags();
}

void TTagEditor::CopyToClipboard() { QApplication::clipboard()->setText(DelimitedText()); }

void TTagEditor::PasteFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const QString pasted = data->text();
    SetDelimitedText(FTags.isEmpty() ? pasted : DelimitedText() + u',' + pasted);
}

void TTagEditor::ClearTags()
{
    FTags.clear();
    Changed();
}

} // namespace kvx
