#pragma once
// The hooks through which the layers below the forms reach widgets. Those
// layers do not link Qt Widgets, so that a widget call in them fails to
// build; the GUI part (gui/gui_part.h, library kvx_gui) fills these in.
//
// There are two, because the program chooses its application object only
// after it has read its command line:
//   - the widget application factory, installed once at start by a program
//     that can show windows; CreateApplication asks it for the application
//     of a run with windows;
//   - the widget hooks, installed while a QApplication runs (by the widget
//     application itself, or by a test beside its own QApplication).
// Without widget hooks there are no widgets: the run is headless
// (headless_mode.h), a box goes to the headless log and no control has the
// focus.
#include "platform/messages.h"
#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QCoreApplication;
class QObject;
class QUrl;

namespace kvx {

struct TWidgetHooks {
    // Shows a message box and returns the answer (message_box.h). Called on
    // the GUI thread.
    std::function<int(const QString& text, const QString& caption, UINT flags)> ShowMessageBox;
    // The "text" property of the application's focused widget; an invalid
    // value when no widget has the focus.
    std::function<QVariant()> FocusedControlText;
    // Readies a control for a new text: false for a disabled or hidden
    // widget; otherwise a widget that takes the focus gets it, and true. An
    // object that is not a widget: true.
    std::function<bool(QObject* control)> PrepareControlForText;
    // A JPEG (quality 90) of the application's active window as it draws
    // itself; empty without one. Called on the GUI thread.
    std::function<QByteArray()> ActiveWindowJpeg;
    // The GUI application's layout direction (read and set).
    std::function<bool()> IsRightToLeft;
    std::function<void(bool rightToLeft)> SetRightToLeft;
    // Opens a document or address with the desktop's opener; whether it did.
    std::function<bool(const QUrl& url)> OpenUrl;
    // Whether the user holds the Ctrl key down now.
    std::function<bool()> ControlKeyDown;
    // Sets the application's override cursor to a Qt::CursorShape, replacing
    // the one it set before (one level), or restores the normal cursor when
    // `shape` is negative. Called on the GUI thread.
    std::function<void(int shape)> SetOverrideCursor;
};

// Installs the hooks and returns the previous ones; TWidgetHooks{} removes
// them. Safe on any thread.
KVX_PLATFORM_EXPORT TWidgetHooks SetWidgetHooks(TWidgetHooks hooks);
// A copy of the installed hooks.
KVX_PLATFORM_EXPORT TWidgetHooks WidgetHooks();
// True while boxes can be shown (a ShowMessageBox hook is installed).
bool HasWidgetHooks();

// The installed hooks' answers; without hooks no widget has the focus (an
// invalid value) and every control is ready (true).
KVX_PLATFORM_EXPORT QVariant FocusedControlText();
KVX_PLATFORM_EXPORT bool PrepareControlForText(QObject* control);

// The application's layout direction. Qt keeps it in Qt Gui, which the
// layers below the forms do not load (an unattended run maps no window
// library); so it is kept here, and handed to the GUI application through
// the widget hooks: while they are installed it is that application's own,
// and the GUI part applies a right-to-left direction set before it came.
KVX_PLATFORM_EXPORT void SetApplicationRightToLeft(bool rightToLeft);
KVX_PLATFORM_EXPORT bool ApplicationIsRightToLeft();

using TApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
// Installs the factory of the widget application and returns the previous one.
KVX_PLATFORM_EXPORT TApplicationFactory SetWidgetApplicationFactory(TApplicationFactory factory);
// The application object of a run: the installed factory's widget application
// when the run shows windows; otherwise, or without a factory, a
// QCoreApplication. `argc` must outlive the application.
KVX_PLATFORM_EXPORT std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv, bool withWindows);

} // namespace kvx
