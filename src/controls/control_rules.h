#pragma once
// Small rules the framework's edits and combo boxes share.
//
// - Caption labels: a control's label is the component named after it plus
//   "_L"; a copy of a control named with "__" and a final digit ("edtKod__2")
//   drives the label of the original ("edtKod_L").
// - Moving on: Ctrl+Right puts the last value back and moves the focus to the
//   next control of the form, posted so that the key is handled first.
#include <QString>

#include <functional>

class QFocusEvent;
class QWidget;

namespace kvx {

// The name of the label that follows a control of that name.
QString CaptionLabelName(const QString& ControlName);
// Gives the control's caption label (owned by the control's form) the
// control's enabled state; nothing when there is no such label.
void SyncCaptionLabel(QWidget* Control);
// True when the focus really left the control: a window that merely lost
// the activation (or opened a popup) keeps its focus control, so its exit
// checks do not run.
bool FocusLeftControl(const QFocusEvent* Event);
// Posts a focus move to the control after Control in its window's tab order.
void PostFocusNextControl(QWidget* Control);
// Posts the focus back to Control: an exit it refuses takes effect once Qt
// has finished moving the focus away.
void PostFocusBack(QWidget* Control);
// Runs Step on Control once the key being handled has reached its text.
void PostToControl(QWidget* Control, std::function<void()> Step);

} // namespace kvx
