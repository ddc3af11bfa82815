#include "controls/control_rules.h"

#include "forms/form_components.h"

#include <QFocusEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace kvx {

QString CaptionLabelName(const QString& ControlName)
{
    QString name = ControlName;
    if (name.contains(QStringLiteral("__")) && !name.isEmpty() && name.back() >= u'0' && name.back() <= u'9')
        name.chop(3);
    return name + QStringLiteral("_L");
}

namespace {

// The form (or frame) that owns the control's components.
QObject* OwnerOf(QWidget* Control)
{
    for (QObject* o = Control->parent(); o; o = o->parent()) {
        if (IsComponentOwner(o) || (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()))
            return o;
    }
    return nullptr;
}

} // namespace

void SyncCaptionLabel(QWidget* Control)
{
    if (!Control || Control->objectName().isEmpty())
        return;
    QObject* owner = OwnerOf(Control);
    if (!owner)
        return;
    if (auto* label = qobject_cast<QWidget*>(FindOwnedComponent(owner, CaptionLabelName(Control->objectName()))))
        label->setEnabled(Control->isEnabled());
}

bool FocusLeftControl(const QFocusEvent* Event)
{
    return Event->reason() != Qt::ActiveWindowFocusReason && Event->reason() != Qt::PopupFocusReason;
}

void PostFocusNextControl(QWidget* Control)
{
    PostToControl(Control, [Control] {
        for (QWidget* w = Control->nextInFocusChain(); w && w != Control; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == Control->window()
                && w->isVisibleTo(Control->window())) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    });
}

void PostToControl(QWidget* Control, std::function<void()> Step)
{
    QPointer<QWidget> alive(Control);
    QMetaObject::invokeMethod(
        Control,
        [alive, Step = std::move(Step)] {
            if (alive)
                Step();
        },
        Qt::QueuedConnection);
}

void PostFocusBack(QWidget* Control)
{
    PostToControl(Control, [Control] { Control->setFocus(Qt::OtherFocusReason); });
}

} // namespace kvx
