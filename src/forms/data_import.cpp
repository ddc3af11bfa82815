/*
 * Stops a data import at a control that refused its value, taking focus that stayed on the control
 * as the sign of refusal. CheckActiveControl clears the control, cancels its dataset and moves the
 * focus on before it throws EDataImportException, so the screen is already reset when the caller
 * catches it. The exception carries the control as well as its name.
 */
#include "forms/data_import.h"

#include "database/xkvx_set.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSignalBlocker>
#include <QWidget>

namespace kvx {

EDataImportException::EDataImportException(const QString& Msg, QWidget* AWinControl)
    : Exception(Msg + QStringLiteral(" Controlname = ") + (AWinControl ? AWinControl->objectName() : QString())),
      FControl(AWinControl)
{
}

void CheckActiveControl(TBasisKvxForm& Form, QObject* Target, const QString& PropName)
{
    auto* widget = qobject_cast<QWidget*>(Target);
    if (!Form.ImportDataFlag() || !widget || QApplication::focusWidget() != widget)
        return;
    const QMetaObject* meta = Target->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Case is ignored, so Text finds Qt's text property. A read-only or non-string property is
        // left alone.
        if (QString::fromLatin1(property.name()).compare(PropName, Qt::CaseInsensitive) == 0 && property.isWritable()
            && property.metaType().id() == QMetaType::QString) {
            property.write(Target, QString());
            break;
        }
    }
    if (const auto* aware = dynamic_cast<const IKvxDataLinkControl*>(Target); aware && aware->LinkedField())
        aware->LinkedField()->DataSet()->Cancel();
    if (qobject_cast<QLineEdit*>(widget)) {
        // Leaving the edit must not run its exit handling on the refused value.
        const QSignalBlocker blocker(widget);
        // The focus chain is a ring, so the walk ends at the form itself when no control can take
        // the focus.
        for (QWidget* first = Form.nextInFocusChain(); first; first = first->nextInFocusChain()) {
            if ((first->focusPolicy() & Qt::TabFocus) && first->isEnabled() && first->isVisible()) {
                first->setFocus();
                break;
            }
            if (first == &Form)
                break;
        }
    }
    throw EDataImportException(QStringLiteral("Ekran Tarafýnda Hata Alýndý  (CheckActiveControl)"), widget);
}

} // namespace kvx
