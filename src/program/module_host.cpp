// The entry points through which the family's launcher, after loading the
// module, works with its main form (kovara/kvx_module_host.h): it lists the
// programs of the main menu, opens one by name, closes the main form, asks for
// its window and keeps it hidden at start-up. The rules are in
// core/module_host_exports.h; this part knows the widgets.
//
// The main menu is the main form's menu bar (a QMainWindow's, else a menu bar
// placed directly on the form); its items are QActions, an item's sub-items
// the actions of its menu. An item's click handler is what the program
// connected to its triggered signal.
#include "core/module_host_exports.h"
#include "platform/exception.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_module_host.h>

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QThread>
#include <QToolButton>
#include <QWidget>

namespace {

using namespace kvx;

// The number of receivers of an object's signal. QObject keeps the question
// to itself and its descendants; a pointer to the member, formed inside one,
// may be used on any object.
struct SignalReceivers : QObject {
    static int Of(const QObject* object, const char* signal)
    {
        int (QObject::*receivers)(const char*) const = &SignalReceivers::receivers;
        return (object->*receivers)(signal);
    }
};

// Whether something of the program runs when the item is clicked. Qt's own
// widgets that show an action (each menu, menu bar and tool button; a torn-off
// copy of a menu does not) connect to its triggered signal themselves; only
// the receivers beyond those are the program's.
bool HasClickHandler(const QAction* item)
{
    int shownBy = 0;
    for (const QObject* shower : item->associatedObjects())
        if ((qobject_cast<const QMenu*>(shower) && !shower->inherits("QTornOffMenu"))
            || qobject_cast<const QMenuBar*>(shower) || qobject_cast<const QToolButton*>(shower))
            ++shownBy;
    return SignalReceivers::Of(item, SIGNAL(triggered(bool))) > shownBy;
}

// Widgets belong to the thread that runs the application; a launcher that
// calls from another one gets an error instead of a crash.
void RequireGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        throw Exception(QStringLiteral(
            "The module's main form can be reached only from the thread that runs the application"));
}

QWidget* MainFormWidget() { return qobject_cast<QWidget*>(ApplicationMainForm()); }

QMenuBar* MainMenu(QObject* form)
{
    if (const auto* window = qobject_cast<QMainWindow*>(form))
        if (auto* bar = qobject_cast<QMenuBar*>(window->menuWidget()))
            return bar;
    return form ? form->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<QAction*> SubItems(const QAction* item)
{
    const QMenu* menu = item->menu();
    return menu ? menu->actions() : QList<QAction*>();
}

// Depth first in menu order; every item with sub-items is walked into,
// whatever its own state.
void AddListedItems(const QList<QAction*>& items, QString& list)
{
    for (const QAction* item : items) {
        if (IsListedProgramItem(item->objectName(), item->isEnabled(), item->isVisible()))
            list += ProgramListLine(item->objectName(), item->text());
        AddListedItems(SubItems(item), list);
    }
}

QString ActiveProgramList()
{
    RequireGuiThread();
    const QMenuBar* menu = MainMenu(ApplicationMainForm());
    if (!menu)
        return QString();
    const QList<QAction*> top = menu->actions();
    QString list;
    for (int i = ProgramMenuFirst; i <= ProgramMenuLast && i < top.size(); ++i)
        AddListedItems(SubItems(top.at(i)), list);
    return list;
}

// The component of that name among everything the form owns, letter case
// aside; an empty name names nothing.
QObject* FindOwnedComponent(const QObject* form, const QString& name)
{
    if (!form || name.isEmpty())
        return nullptr;
    const QList<QObject*> owned = form->findChildren<QObject*>();
    for (QObject* component : owned)
        if (component->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return component;
    return nullptr;
}

void OpenProgram(const QString& name)
{
    RequireGuiThread();
    QObject* form = ApplicationMainForm();
    auto* item = qobject_cast<QAction*>(FindOwnedComponent(form, name));
    if (!item)
        RaiseNoProgramItem(name);
    if (!item->isEnabled() || !item->isVisible())
        RaiseProgramItemUnavailable(item->text());
    if (!HasClickHandler(item))
        RaiseProgramItemWithoutHandler(item->text());
    // The handler may close the form.
    const QPointer<QWidget> window = qobject_cast<QWidget*>(form);
    TriggerProgramItem(item);
    if (window)
        window->raise();
}

} // namespace

KVX_EXPORT kvx_status GetActiveProgramList(kvx_char16* List, int32_t Capacity, int32_t* Length)
{
    QString list;
    const kvx_status status = RunExport([&] { list = ActiveProgramList(); });
    if (KVX_FAILED(status))
        return status;
    if (Length)
        *Length = static_cast<int32_t>(list.size());
    if (!List && Capacity == 0)
        return list.isEmpty() ? KVX_S_OK : KVX_S_TRUNCATED;
    return CopyToUtf16Buffer(list, List, Capacity);
}

KVX_EXPORT kvx_status OpenModulProgram(kvx_text Name)
{
    return RunExport([&] { OpenProgram(FromUtf16(Name)); });
}

KVX_EXPORT kvx_status CloseActiveModulForm(void)
{
    return RunExport([] {
        RequireGuiThread();
        if (QWidget* form = MainFormWidget())
            form->close();
    });
}

KVX_EXPORT uint32_t GetMainformHandle(void)
{
    uint32_t handle = 0;
    RunExport([&] {
        RequireGuiThread();
        if (QWidget* form = MainFormWidget())
            handle = static_cast<uint32_t>(form->winId());   // creates the window when it has none yet
    });
    return handle;
}

KVX_EXPORT void DoNotShowMainForm(void)
{
    SetShowMainForm(false);
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* Buffer, int32_t Capacity)
{
    try {
        return CopyToUtf16Buffer(LastExportErrorText(), Buffer, Capacity);
    } catch (...) {
        return KVX_E_OUTOFMEMORY;
    }
}
