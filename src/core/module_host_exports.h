#pragma once
// What the module offers a launcher that loads it (kovara/kvx_module_host.h),
// below the widgets: the application's main form, whose main menu lists the
// programs the module offers, the switch that keeps it hidden at start-up,
// the rules by which a menu item counts as a program, the warnings of opening
// one, and the way a failure leaves an export as a status. Walking the menu
// and running an item is the program's module's part (it may use widgets).
#include "core/core_export.h"

#include <kovara/kvx_abi.h>

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

namespace kvx {

// The application's main form: the window whose main menu a launcher lists
// and opens programs from; null when there is none. The slot lets go of a
// form when it is destroyed. Set and read on the GUI thread.
KVX_CORE_EXPORT void SetApplicationMainForm(QObject* Form);
KVX_CORE_EXPORT QObject* ApplicationMainForm();

// Whether the main form is shown when the application starts: true until a
// launcher asks for a hidden start (the module then stays hidden until the
// launcher opens a program).
KVX_CORE_EXPORT bool ShowMainForm();
KVX_CORE_EXPORT void SetShowMainForm(bool Show);

// The top-level items of the main menu (counted from 0) whose items are the
// programs a launcher may list, in this order.
inline constexpr int ProgramMenuFirst = 4;
inline constexpr int ProgramMenuLast = 6;

// A menu item a launcher lists: enabled, visible and named as a program (two
// separators, MenuNameSeparatorCount of core/user_rights.h).
KVX_CORE_EXPORT bool IsListedProgramItem(const QString& Name, bool Enabled, bool Visible);
// The item's line of the program list: "<Name>=<Caption>\r\n".
KVX_CORE_EXPORT QString ProgramListLine(const QString& Name, const QString& Caption);

// The warnings (EKovaraWarning) of opening a program by name: no menu item of
// that name; the item is disabled or hidden (its caption, an empty line and
// text 304 of the common module); the item has nothing to run.
[[noreturn]] KVX_CORE_EXPORT void RaiseNoProgramItem(const QString& Name);
[[noreturn]] KVX_CORE_EXPORT void RaiseProgramItemUnavailable(const QString& Caption);
[[noreturn]] KVX_CORE_EXPORT void RaiseProgramItemWithoutHandler(const QString& Caption);

// Runs the body of an export: KVX_S_OK when it returns, else the status of
// what it raised (a warning KVX_E_WARNING, a silent abort KVX_E_ABORT, any
// other failure KVX_E_FAIL), whose text the calling thread can then fetch
// (LastExportErrorText). Nothing is thrown.
KVX_CORE_EXPORT kvx_status RunExport(const std::function<void()>& Body) noexcept;

// A program item's click handler. An exception must never leave Qt's signal
// delivery (Qt is built without unwinding support), so the handler's failure
// is caught here: inside TriggerProgramItem it is raised again to whoever
// triggered the item (the launcher gets it back from OpenModulProgram);
// after a click it goes to the application's exception handler.
//
// The item is a QAction; these take its type as a parameter because QAction
// lives in Qt Gui, which this layer does not link (only the window side,
// which has actions, instantiates them). The two functions below them do
// the work.
KVX_CORE_EXPORT std::function<void()> GuardedProgramItemHandler(std::function<void()> Handler);
KVX_CORE_EXPORT void TriggerProgramItemBy(const std::function<void()>& Trigger);
template <class TItem>
QMetaObject::Connection ConnectProgramItem(TItem* Item, QObject* Context, std::function<void()> Handler)
{
    return QObject::connect(Item, &TItem::triggered, Context, GuardedProgramItemHandler(std::move(Handler)));
}
// Triggers the item and raises what a handler connected by
// ConnectProgramItem raised meanwhile.
template <class TItem>
void TriggerProgramItem(TItem* Item)
{
    TriggerProgramItemBy([Item] { Item->trigger(); });
}
// The text of the calling thread's last failed export; empty after a success.
KVX_CORE_EXPORT QString LastExportErrorText();

} // namespace kvx
