#include "controls/farsi_date_input.h"

#include "controls/control_rules.h"
#include "controls/date_mask_edit.h"
#include "controls/kvx_edit.h"
#include "core/kovara_warning.h"
#include "core/localization_convert.h"
#include "core/message_texts.h"
#include "platform/app_exception_hook.h"
#include "platform/format_settings.h"

#include <QDateEdit>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QScopeGuard>

#include <utility>

namespace kvx {

namespace {

// Paints the date over the control while it is not being edited.
class TFarsiOverlay : public QWidget {
public:
    TFarsiOverlay(TFarsiInput& Owner, QWidget* Control) : QWidget(Control), FOwner(Owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("FarsiOverlay"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QWidget* control = parentWidget();
        if (control->hasFocus() || FOwner.Editing())
            return;
        const QString date = FOwner.WinCtrlText();
        if (IsIranCultureActive() && !LocalizationConvert::CanBeFarsiDate(date))
            return;
        QPainter p(this);
        QRect r = rect().adjusted(1, 1, -1, -1);
        // A date picker keeps its drop-down button visible.
        if (qobject_cast<QDateTimeEdit*>(control))
            r.setRight(r.right() - 20);
        p.fillRect(r, control->palette().color(QPalette::Base));
        p.setFont(control->font());
        p.setPen(control->isEnabled() ? control->palette().color(QPalette::Text)
                                      : control->palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, FOwner.PaintedText());
    }

private:
    TFarsiInput& FOwner;
};

// The exit event of the framework's edits, for the time the inner edit
// stands in for them.
struct TExitEvent {
    std::function<void()> Fire;
    std::function<void()> Restore;
};

TExitEvent TakeExitEvent(QWidget* Control)
{
    if (auto* e = qobject_cast<TKvxEdit*>(Control)) {
        auto saved = std::move(e->OnExit);
        e->OnExit = nullptr;
        return {[e, saved] { if (saved) saved(e); }, [e, saved] { e->OnExit = saved; }};
    }
    if (auto* m = qobject_cast<TKvxMaskEdit*>(Control)) {
        auto saved = std::move(m->OnExit);
        m->OnExit = nullptr;
        return {[m, saved] { if (saved) saved(m); }, [m, saved] { m->OnExit = saved; }};
    }
    return {};
}

} // namespace

// ---- TDateInput --------------------------------------------------------------------------------

TDateInput::TDateInput(QWidget* Parent) : TMaskEdit(Parent)
{
    setVisible(false);
    setFocusPolicy(Qt::ClickFocus);
}

void TDateInput::focusOutEvent(QFocusEvent* e)
{
    if (OnBeforeExit && FocusLeftControl(e)) {
        try {
            OnBeforeExit();
        } catch (...) {
            HandleException(std::current_exception(), this);
        }
    }
    TMaskEdit::focusOutEvent(e);
}

// ---- TFarsiInput -------------------------------------------------------------------------------

TFarsiInput::TFarsiInput(QWidget* WinCtrl, bool SetHookProc)
    : QObject(WinCtrl->parentWidget() ? static_cast<QObject*>(WinCtrl->parentWidget()) : WinCtrl),
      FWinControl(WinCtrl), FSetHookProc(SetHookProc)
{
    if (SetHookProc)
        WinCtrl->installEventFilter(this);
    FOverlay = new TFarsiOverlay(*this, WinCtrl);
    FOverlay->setGeometry(WinCtrl->rect());
    FDateInput = new TDateInput(WinCtrl->parentWidget());
    FDateInput->setObjectName(WinCtrl->objectName() + QStringLiteral("_FarsiInput"));
    FDateInput->OnBeforeExit = [this] { Commit(); };
    if (WinCtrl->isVisible() && !FDateInput->hasFocus() && WinCtrl->hasFocus())
        StartEditing();
    else
        FOverlay->update();
}

TFarsiInput::~TFarsiInput()
{
    FInProcess = true;
    if (FWinControl)
        FWinControl->removeEventFilter(this);
    delete FDateInput;
}

bool TFarsiInput::IsItDateComponent(const QObject* Component)
{
    if (auto* edit = qobject_cast<const TKvxEdit*>(Component))
        return edit->TypeOfField() == TTypeOfField::taString && edit->EditMask().contains(u'/');
    if (auto* masked = qobject_cast<const TCustomMaskEdit*>(Component))
        return masked->EditMask().contains(u'/');
    return qobject_cast<const QDateEdit*>(Component) != nullptr;
}

bool TFarsiInput::Editing() const { return FDateInput && FDateInput->isVisible(); }

QString TFarsiInput::WinCtrlText() const
{
    QString text;
    if (OnGetWinCtrlText) {
        OnGetWinCtrlText(text);
        return text;
    }
    if (auto* masked = qobject_cast<TCustomMaskEdit*>(FWinControl.data())) {
        // An incomplete masked text shows nothing.
        if (!masked->IsMasked() || masked->text().size() == masked->EditText().size()
            || !masked->EditText().contains(masked->MaskBlank()))
            return masked->EditText();
        return QString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(FWinControl.data()))
        return edit->text();
    if (auto* picker = qobject_cast<QDateEdit*>(FWinControl.data())) {
        const QDate d = picker->date();
        return d.isValid() ? DateToStr(TDateTime::FromDate(d)) : QString();
    }
    return QString();
}

QString TFarsiInput::PaintedText() const
{
    const QString date = WinCtrlText();
    return QLatin1Char(' ') + (IsIranCultureActive() ? LocalizationConvert::StrDateToStrFarsi(date) : date);
}

void TFarsiInput::ClientWndProc(QEvent* Event)
{
    if (!FWinControl)
        return;
    // The painted date covers the control at every size: a form lays its
    // controls out before they are first shown.
    if (Event->type() == QEvent::Resize)
        FOverlay->setGeometry(FWinControl->rect());
    if (FInProcess || !FWinControl->isVisible())
        return;
    FInProcess = true;
    const auto done = qScopeGuard([this] { FInProcess = false; });
    switch (Event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        FOverlay->setGeometry(FWinControl->rect());
        if (Editing())
            AlignInner();
        break;
    case QEvent::FocusIn:
        StartEditing();
        break;
    case QEvent::FocusOut:
    case QEvent::Paint:
        FOverlay->update();
        break;
    default:
        break;
    }
}

bool TFarsiInput::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FWinControl)
        ClientWndProc(Event);
    return QObject::eventFilter(Watched, Event);
}

void TFarsiInput::RefreshInnerControlParent()
{
    if (FWinControl && FDateInput->parentWidget() != FWinControl->parentWidget())
        FDateInput->setParent(FWinControl->parentWidget());
}

void TFarsiInput::AlignInner()
{
    FDateInput->setGeometry(FWinControl->geometry());
}

void TFarsiInput::StartEditing()
{
    if (Editing())
        return;
    QWidget* c = FWinControl;
    FOldTabStop = c->focusPolicy();
    c->setFocusPolicy(Qt::NoFocus);
    TExitEvent exit = TakeExitEvent(c);
    FFireExit = std::move(exit.Fire);
    FRestoreExit = std::move(exit.Restore);
    if (auto* edit = qobject_cast<QLineEdit*>(c))
        FChangeConnection = connect(edit, &QLineEdit::textChanged, this, [this] { WinControlChange(); });
    else if (auto* picker = qobject_cast<QDateEdit*>(c))
        FChangeConnection = connect(picker, &QDateEdit::dateChanged, this, [this] { WinControlChange(); });
    const QString date = WinCtrlText();
    FDateInput->setFont(c->font());
    FDateInput->setPalette(c->palette());
    FDateInput->setText(IsIranCultureActive() ? LocalizationConvert::StrDateToStrFarsi(date) : date);
    auto* edit = qobject_cast<QLineEdit*>(c);
    FDateInput->setFrame(edit ? edit->hasFrame() : true);
    FDateInput->setReadOnly(edit ? edit->isReadOnly() : false);
    // Typed where it was painted: on the right, like the dates beside it.
    FDateInput->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AlignInner();
    FDateInput->show();
    FDateInput->raise();
    FDateInput->setFocus(Qt::OtherFocusReason);
}

void TFarsiInput::SetDateText(TDateTime Value)
{
    if (OnSetWinCtrlText) {
        OnSetWinCtrlText(Value);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(FWinControl.data()))
        edit->setText(DataCheck::IsZeroDate(Value) ? QString() : DateToStr(Value));
    else if (auto* picker = qobject_cast<QDateEdit*>(FWinControl.data()))
        picker->setDate(Value.ToDate());
}

void TFarsiInput::Commit()
{
    if (!FWinControl || !Editing())
        return;
    const QString text = FDateInput->text().trimmed();
    try {
        TDateTime date = DataCheck::GetZeroDate();
        if (IsIranCultureActive()) {
            if (!text.isEmpty())
                date = LocalizationConvert::StrFarsiToDate(text);
        } else if (!text.isEmpty() && !TryStrToDate(text, date)) {
            // A mistyped date must not clear what the control holds.
            RaiseWarning(MessageTextOrNumber(-2577));
        }
        SetDateText(date);
    } catch (...) {
        FDateInput->setFocus(Qt::OtherFocusReason);
        throw;
    }
    FDateInput->hide();
    FWinControl->setFocusPolicy(FOldTabStop);
    if (FRestoreExit)
        std::exchange(FRestoreExit, nullptr)();
    if (FFireExit)
        std::exchange(FFireExit, nullptr)();
    FOverlay->update();
    disconnect(FChangeConnection);
}

void TFarsiInput::WinControlChange()
{
    if (!FWinControl)
        return;
    const QString date = WinCtrlText();
    FDateInput->setText(IsIranCultureActive() ? LocalizationConvert::StrDateToStrFarsi(date) : date);
    // Mirrors the first change only.
    disconnect(FChangeConnection);
}

} // namespace kvx
