#include "controls/kvx_button.h"

#include "controls/resource.h"
#include "core/command_switches.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "database/internal_log.h"
#include "forms/form_components.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace kvx {

namespace {

QImage DisabledGlyph(const QImage& Png, TPngOptions Options)
{
    QImage image = Png.convertToFormat(QImage::Format_ARGB32);
    if (Options.testFlag(TPngOption::pngGrayscaleOnDisabled)) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
            }
        }
    }
    if (Options.testFlag(TPngOption::pngBlendOnDisabled)) {
        QImage blended(image.size(), QImage::Format_ARGB32_Premultiplied);
        blended.fill(Qt::transparent);
        QPainter painter(&blended);
        painter.setOpacity(0.5);
        painter.drawImage(0, 0, image);
        painter.end();
        return blended;
    }
    return image;
}

} // namespace

QIcon MakeGlyphIcon(const QImage& Png, TPngOptions Options)
{
    if (Png.isNull())
        return QIcon();
    QIcon icon(QPixmap::fromImage(Png));
    icon.addPixmap(QPixmap::fromImage(DisabledGlyph(Png, Options)), QIcon::Disabled);
    return icon;
}

bool IsDirectionalGlyph(TKvxButtonType Type)
{
    switch (Type) {
    case kbtnOk: case kbtnNext: case kbtnPrior: return true;
    default: return false;
    }
}

QImage KvxButtonGlyph(TKvxButtonType Type)
{
    QImage png;
    if (Type != kbtnCustom)
        TKovaraResourceObj::Instance().GetPNGImage(png, KvxButtonResourceName(Type));
    return png;
}

// ---- TKvxBitButton ---------------------------------------------------------------------------

TKvxBitButton::TKvxBitButton(QWidget* Parent) : TKvxGlyphButton<TBitBtn>(Parent)
{
    // A default button's look follows the focus moving between the other
    // controls of its window, not only its own.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
        if (isDefault() && ((Old && Old->window() == window()) || (Now && Now->window() == window())))
            update();
    });
}

bool TKvxBitButton::IsFocused() const
{
    if (hasFocus())
        return true;
    if (!isDefault())
        return false;
    const QWidget* focused = QApplication::focusWidget();
    return !(focused && focused->window() == window() && qobject_cast<const QPushButton*>(focused));
}

void TKvxBitButton::paintEvent(QPaintEvent* Event)
{
    Q_UNUSED(Event);
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool focused = IsFocused();
    if (focused || isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (focused && isDefault()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        // Drawn whether the focus came by mouse or by keyboard (styles
        // otherwise show it only after a key moved the focus).
        frame.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        frame.rect = rect().adjusted(3, 3, -3, -3);
        frame.backgroundColor = palette().color(QPalette::Button);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
    }
}

void TKvxBitButton::GlyphAssigned(bool ByType)
{
    if (ByType && HasCommandSwitch(QStringLiteral("NOTHEME")))
        setProperty("HelpKeyword", QStringLiteral("-999"));
}

// ---- TKvxSpeedButton -------------------------------------------------------------------------

TKvxSpeedButton::TKvxSpeedButton(QWidget* Parent) : TKvxGlyphButton<QToolButton>(Parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TKvxSpeedButton::GlyphAssigned(bool) { FImageFromAction = false; }

void TKvxSpeedButton::UpdateGlyph()
{
    setToolButtonStyle(PngImage().isNull() ? Qt::ToolButtonTextOnly
                       : text().isEmpty()  ? Qt::ToolButtonIconOnly
                                           : Qt::ToolButtonTextBesideIcon);
    TKvxGlyphButton<QToolButton>::UpdateGlyph();
}

void TKvxSpeedButton::SetAction(QAction* Action)
{
    setDefaultAction(Action);
    TakeActionImage();
}

void TKvxSpeedButton::actionEvent(QActionEvent* Event)
{
    QToolButton::actionEvent(Event);
    if (Event->type() == QEvent::ActionChanged && Event->action() == defaultAction())
        TakeActionImage();
}

void TKvxSpeedButton::TakeActionImage()
{
    QAction* action = defaultAction();
    if (action && !action->icon().isNull() && (PngImage().isNull() || FImageFromAction)) {
        TakePngImage(action->icon().pixmap(iconSize()).toImage());
        FImageFromAction = true;
    }
    // The action's icon replaced ours on the platform button; show the glyph again.
    UpdateGlyph();
}

void TKvxSpeedButton::SelectMultipleValues(const TRehberCall& Call) { SelectMultipleRehberValues(Call); }

// ---- TRehberBtn ------------------------------------------------------------------------------

TRehberBtn::TRehberBtn(QWidget* Parent) : TKvxSpeedButton(Parent)
{
    setFixedSize(22, 22);
    setText(QStringLiteral("NR"));
    // Connected before any handler of the screen, so the choice is in the
    // edit when the screen's own OnClick runs.
    connect(this, &QAbstractButton::clicked, this, &TRehberBtn::RunLookup);
    LoadLookUpIcon();
}

bool TRehberBtn::UsesSingleChoice() const
{
    return !FMultipleChoice || HasCustomPrgParam(QStringLiteral("REHBER"), QStringLiteral("STANDART"));
}

void TRehberBtn::LoadLookUpIcon()
{
    setText(QString());
    QFont f = font();
    if (UsesSingleChoice()) {
        f.setBold(false);
        SetPngImage(QImage());
        SetKvxButtonType(kbtnCustom);
        SetKvxButtonType(kbtnRehber);
    } else {
        SetPngImage(QImage());
        SetKvxButtonType(kbtnCustom);
        setText(QStringLiteral("..."));
        f.setBold(true);
        f.setPointSize(8);
    }
    setFont(f);
    UpdateGlyph();
}

void TRehberBtn::SetMultipleChoice(bool Value)
{
    if (Value == FMultipleChoice)
        return;
    FMultipleChoice = Value;
    LoadLookUpIcon();
}

void TRehberBtn::SetLUFormCaption(const QString& Value)
{
    FFormCaption = Value;
    setToolTip(TranslateTextRef(Value, true));
}

void TRehberBtn::showEvent(QShowEvent* Event)
{
    TKvxSpeedButton::showEvent(Event);
    if (FHintApplied)
        return;
    FHintApplied = true;
    const int tag = ComponentTag(this);
    if (FFormCaption.isEmpty() && toolTip().isEmpty() && tag != 0)
        setToolTip(GetCurrentMessageText(tag));
}

void TRehberBtn::Click() { click(); }

TRehberCall TRehberBtn::LookupCall() const
{
    const QWidget* form = window() != this ? window() : nullptr;
    TRehberCall call;
    call.CallerKey = GetThisModuleFileName() + (form ? u'_' + KvxClassName(form) : QString()) + u'_' + objectName();
    call.TableName = LUTableName;
    for (int i = 0; i < LookupColumns; ++i)
        call.Columns[i] = {FieldName[i], TranslateTextRef(DispStr[i], true), FieldType[i]};
    if (LUReturnFieldId < LookupColumns)
        call.ReturnField = FieldName[LUReturnFieldId];
    call.FormCaption = TranslateTextRef(FFormCaption, true);
    call.Restriction = LURestriction;
    return call;
}

void TRehberBtn::RunLookup()
{
    SetLookupResultText(QString());
    ResultStr.clear();
    const QWidget* form = window() != this ? window() : nullptr;
    CallSetRehberControlName(form ? KvxClassName(form) + u'.' + objectName() : QString());
    if (LUTableName.isEmpty() || FieldName[0].isEmpty())
        return;
    if (UsesSingleChoice())
        ShowRehber(LookupCall());
    else
        SelectMultipleValues(LookupCall());
    ResultStr = LookupResultText();
    SetControlText(LUCustomEdit.data(), ResultStr);
}

} // namespace kvx
