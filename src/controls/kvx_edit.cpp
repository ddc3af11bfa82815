#include "controls/kvx_edit.h"

#include "controls/control_rules.h"
#include "core/lookup_dll_calls.h"
#include "core/sql_dialect.h"
#include "database/internal_log.h"
#include "forms/basis_kvx_form.h"
#include "platform/format_settings.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace kvx {

bool IsNumericKind(TTypeOfField Kind)
{
    return Kind == TTypeOfField::taByte || Kind == TTypeOfField::taDouble || Kind == TTypeOfField::taInteger;
}

namespace {

HWND FormWindowOf(QWidget* Control)
{
    TBasisKvxForm* form = GetOwnerForm(Control);
    return form ? form->Handle() : 0;
}

} // namespace

TKDSOndalikTipi ControlKDSOndalikTipi(QWidget* Control)
{
    return GetControlKDSOndalikTipi(FormWindowOf(Control)) != 0 ? TKDSOndalikTipi::notSifirGosterme
                                                               : TKDSOndalikTipi::notTamGoster;
}

bool ControlKDSDecimals(QWidget* Control, TKDSType Kind, std::int16_t& Decimals)
{
    TKDSVal values{};
    if (Kind == TKDSType::kdstNone || !GetControlKDSValues(FormWindowOf(Control), values))
        return false;
    Decimals = values[static_cast<size_t>(Kind)];
    return true;
}

char16_t TypedChar(const QKeyEvent* Event)
{
    if (Event->matches(QKeySequence::Paste))
        return chCtrlV;
    if (Event->matches(QKeySequence::Cut))
        return chCtrlX;
    if (Event->matches(QKeySequence::Copy))
        return chCtrlC;
    switch (Event->key()) {
    case Qt::Key_Backspace: return chBackspace;
    case Qt::Key_Escape: return chEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter: return chEnter;
    default: break;
    }
    const QString t = Event->text();
    return t.size() == 1 && t[0] >= u' ' ? t[0].unicode() : char16_t(0);
}

void ReformatNumberEdit(QLineEdit& Edit, int WParam, const std::function<QString(double)>& Format)
{
    const QString saved = Edit.text();
    if (saved.isEmpty())
        return;
    try {
        if (WParam < 2)
            Edit.setText(Format(ParseFloatText(saved)));
        Edit.setCursorPosition(int(Edit.text().size()));
    } catch (const std::exception&) {
        Edit.setText(saved);
    }
}

QString NumberEditText(double X, bool Untrimmed, std::uint8_t Decimal, bool Focused, TKDSOndalikTipi Tipi)
{
    if (Untrimmed)
        return FormatNumberText(-1, false, X);
    return FormatNumberText(Decimal, Focused || Tipi == TKDSOndalikTipi::notSifirGosterme, X);
}

TKvxEdit::TKvxEdit(QWidget* Parent) : TCustomMaskEdit(Parent) {}

void TKvxEdit::SetAlignment(Qt::Alignment v)
{
    FAlignment = v;
    setAlignment(v | Qt::AlignVCenter);
}

void TKvxEdit::Loaded()
{
    if (FTypeOfField != TTypeOfField::taDouble)
        FDecimal = 0;
    if (!IsNumericKind(FTypeOfField) || FTypeOfField == TTypeOfField::taByte)
        FComma = false;
    // QLineEdit's "no limit" is its default maximum.
    if (maxLength() == 32767) {
        switch (FTypeOfField) {
        case TTypeOfField::taByte: setMaxLength(3); break;
        case TTypeOfField::taChar: setMaxLength(1); break;
        case TTypeOfField::taDouble: setMaxLength(24); break;
        case TTypeOfField::taInteger: setMaxLength(7); break;
        case TTypeOfField::taString: break;
        }
    }
    FKDSOndalikTipi = ControlKDSOndalikTipi(this);
    std::int16_t decimals = 0;
    if (ControlKDSDecimals(this, FKDSType, decimals))
        FDecimal = static_cast<std::uint8_t>(decimals & 0xFF);
}

void TKvxEdit::SetText(const QString& Text)
{
    if (Text == text())
        return;
    setText(Text);
    if (!Text.trimmed().isEmpty() && IsNumericKind(FTypeOfField) && FComma)
        Reformat(0);
}

double TKvxEdit::GetAsFloat() const { return ParseFloatText(text()); }
int TKvxEdit::GetAsInteger() const { return static_cast<int>(std::trunc(GetAsFloat())); }

bool TKvxEdit::DecimalsAllowed() const
{
    return FTypeOfField == TTypeOfField::taDouble && (FKDSType == TKDSType::kdstNone || FDecimal > 0);
}

bool TKvxEdit::FilterChar(char16_t Ch)
{
    if (FReadOnly)
        return false;
    const QChar sep = FormatSettings().DecimalSeparator;
    const bool numeric = IsNumericKind(FTypeOfField);
    const bool digit = Ch >= u'0' && Ch <= u'9';
    if (numeric && !(Ch == chBackspace || Ch == chCtrlV || Ch == chCtrlX || Ch == u'+' || Ch == u'-' || digit
                     || Ch == sep))
        return false;
    if (Ch == chEscape) {
        if (!FLastValue.isNull())
            setText(FLastValue.toString());
        selectAll();
        return false;
    }
    if (!numeric)
        return true;
    const QString t = text();
    const int caret = cursorPosition();
    if (!DecimalsAllowed() && Ch == sep)
        return false;
    if (Ch == u'-' && (caret != 0 || t.contains(u'-')))
        return false;
    if (Ch == u'+') {
        if (FTypeOfField == TTypeOfField::taDouble) {
            setText(t + QStringLiteral("000"));
            setCursorPosition(int(text().size()));
        }
        return false;
    }
    // 1-based position of the separator, 0 when there is none.
    const int p = int((t.indexOf(sep) + 1) % 256);
    if (DecimalsAllowed() && p > 0) {
        if (Ch == sep)
            return false;
        if (digit && FDecimal > 0 && caret >= p && t.size() - p >= FDecimal)
            return false;
    }
    if (FComma)
        PostReformat(Ch == sep || Ch == u'-' || (p > 0 && p <= caret) ? 2 : 1);
    return true;
}

void TKvxEdit::PostReformat(int WParam)
{
    // Handled once the character is in the text.
    PostToControl(this, [this, WParam] { Reformat(WParam); });
}

void TKvxEdit::Reformat(int WParam)
{
    ReformatNumberEdit(*this, WParam, [this](double x) {
        const bool untrimmed =
            FDecimal == 0 || (FKDSOndalikTipi == TKDSOndalikTipi::notSifirGosterme && FracPartOf(x) == 0);
        return NumberEditText(x, untrimmed, FDecimal, FFocused, FKDSOndalikTipi);
    });
}

void TKvxEdit::keyPressEvent(QKeyEvent* e)
{
    if (FReadOnly && e->key() == Qt::Key_Delete) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Right && (e->modifiers() & Qt::ControlModifier)) {
        if (!FLastValue.isNull()) {
            setText(FLastValue.toString());
            PostFocusNextControl(this);
        }
        e->accept();
        return;
    }
    const char16_t ch = TypedChar(e);
    if (ch != 0 && !FilterChar(ch)) {
        e->accept();
        return;
    }
    TCustomMaskEdit::keyPressEvent(e);
    // A pasted number is kept as the plain number.
    if (ch == chCtrlV && IsNumericKind(FTypeOfField)) {
        const QString plain = FloatToStr(ParseFloatText(text()));
        SetText(plain);
    }
}

void TKvxEdit::focusInEvent(QFocusEvent* e)
{
    FFocused = true;
    if (!(FAlignment & Qt::AlignLeft))
        update();
    TCustomMaskEdit::focusInEvent(e);
}

void TKvxEdit::focusOutEvent(QFocusEvent* e)
{
    if (!FocusLeftControl(e)) {
        TCustomMaskEdit::focusOutEvent(e);
        return;
    }
    BeforeExit();
    AssignVariantText(FLastValue, text());
    if (FTypeOfField == TTypeOfField::taByte && !text().isEmpty()) {
        const double v = ParseFloatText(text());
        if (v < 0 || v > 255) {
            // The exit is refused silently: the focus comes back.
            PostFocusBack(this);
            TCustomMaskEdit::focusOutEvent(e);
            return;
        }
    }
    FFocused = false;
    TCustomMaskEdit::focusOutEvent(e);
    if (FComma && IsNumericKind(FTypeOfField) && !text().trimmed().isEmpty())
        Reformat(0);
    if (OnExit)
        OnExit(this);
    AfterExit();
}

void TKvxEdit::changeEvent(QEvent* e)
{
    TCustomMaskEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        SyncCaptionLabel(this);
}

} // namespace kvx
