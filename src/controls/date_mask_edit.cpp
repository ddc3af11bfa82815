#include "controls/date_mask_edit.h"

#include "controls/control_rules.h"
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "database/internal_log.h"
#include "platform/app_exception_hook.h"
#include "platform/format_settings.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>

namespace kvx {

namespace {

TDateClock& Clock()
{
    static TDateClock clock;
    return clock;
}

bool IranCultureSession()
{
    const TBasisClass* s = CurrentBasisClass();
    return s && s->KovaraCulture() == TKovaraCulture::kcIran;
}

} // namespace

QString GetDateEditMask()
{
    QString mask = QStringLiteral("!");
    bool day = false, month = false;
    for (const QChar c : FormatSettings().ShortDateFormat) {
        const QChar u = c.unicode() < 128 ? c.toUpper() : c;
        if (u == u'D') {
            mask += day ? u'0' : u'9';
            day = true;
        } else if (u == u'M') {
            mask += month ? u'0' : u'9';
            month = true;
        } else if (u == u'Y') {
            mask += u'0';
        } else {
            mask += u'/';
        }
    }
    return mask + QStringLiteral(";1;_");
}

TDateClock SetDateEditClockForTests(TDateClock NewClock)
{
    TDateClock old = std::move(Clock());
    Clock() = std::move(NewClock);
    return old;
}

TDateTime DateEditToday()
{
    return Clock() ? Clock()() : TDateTime::FromDate(QDate::currentDate());
}

QString CompleteDateFromToday(const QString& Text, QChar Blank)
{
    const QString today = DateToStr(DateEditToday());
    QString out = Text;
    for (qsizetype i = 0; i < out.size() && i < today.size(); ++i) {
        if (out[i] == Blank)
            out[i] = today[i];
    }
    return out;
}

TKvxMaskEdit::TKvxMaskEdit(QWidget* Parent) : TMaskEdit(Parent) {}

bool TKvxMaskEdit::IsDateEdit() const
{
    return !IranCultureSession() && IsMasked() && EditMask() == GetDateEditMask();
}

bool TKvxMaskEdit::IsBlank() const
{
    QString t = EditText();
    t.replace(MaskBlank(), u' ');
    t.replace(FormatSettings().DateSeparator, u' ');
    return t.trimmed().isEmpty();
}

void TKvxMaskEdit::ValidateDate()
{
    if (!IsDateEdit() || (IsBlank() && FAllowNullDate))
        return;
    const QString completed = CompleteDateFromToday(EditText(), MaskBlank());
    TDateTime date;
    if (!TryStrToDate(completed, date)) {
        if (isEnabled() && isVisible())
            setFocus(Qt::OtherFocusReason);
        RaiseWarning(MessageTextOrNumber(-2577));
    }
    setText(completed);
    if (FixCenturyOfDate(date))
        setText(DateToStr(date));
}

void TKvxMaskEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Right && (e->modifiers() & Qt::ControlModifier) && !FLastValue.isNull()) {
        setText(FLastValue.toString());
        PostFocusNextControl(this);
        e->accept();
        return;
    }
    TMaskEdit::keyPressEvent(e);
}

void TKvxMaskEdit::focusOutEvent(QFocusEvent* e)
{
    if (!FocusLeftControl(e)) {
        TMaskEdit::focusOutEvent(e);
        return;
    }
    TMaskEdit::focusOutEvent(e);
    try {
        ValidateDate();
    } catch (...) {
        // The date stays for the user to correct; the warning is shown.
        PostFocusBack(this);
        HandleException(std::current_exception(), this);
        return;
    }
    if (OnExit)
        OnExit(this);
    AssignVariantText(FLastValue, EditText());
}

} // namespace kvx
