/*
 * Runs the script stored for a form's class and calls its handlers when the form or its components
 * raise events. TFormScript runs the text in the form's engine, then searches that engine's global
 * object for functions with "_On" in their names. Component handlers are tied to Qt signals, form
 * handlers to an event filter, and both end in Fire. Stopping cuts these ties first and then
 * detaches the engine.
 */
#include "plugins/kvxscript/form_script.h"

#include "automation/registry/kovara_registry.h"
#include "automation/script/script_engine.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "forms/form_components.h"

#include <QEvent>
#include <QJSValueIterator>
#include <QMetaMethod>

#include <functional>

namespace kvx::script {

namespace {

constexpr int MessageTypeError = 32;
const QString FormHandlerPrefix = QStringLiteral("Form_On");

// The receiver of one event: runs its handler, whatever the signal carries.
class TScriptEventSlot : public QObject {
    Q_OBJECT

public:
    TScriptEventSlot(QObject* Parent, std::function<void()> Run) : QObject(Parent), FRun(std::move(Run)) {}

public slots:
    // Qt lets a slot take fewer arguments than the signal carries, so this one fits every signal.
    void Run() { FRun(); }

private:
    std::function<void()> FRun;
};

IKvxRegistryPtr OpenScriptKey(const QObject* Form)
{
    IKvxRegistryPtr store(new KovaraRegistry(CurrentStackGlobal(), true));
    OleCheck(store->OpenKey(FormScriptKey(Form), false));
    return store;
}

// The signal of Component an event name stands for: "OnClick" is clicked(),
// "OnTextChanged" textChanged(...); the event's own name, or its past form.
QMetaMethod EventSignal(const QObject* Component, const QString& Event)
{
    // "Click" also tries "Clicked", and "Close" tries "Closed"; the odd forms, such as "Closeed",
    // simply match nothing.
    const QStringList names{Event, Event + QStringLiteral("ed"), Event + QLatin1Char('d')};
    const QMetaObject* mo = Component->metaObject();
    QMetaMethod found;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Signal || !names.contains(QString::fromLatin1(m.name()), Qt::CaseInsensitive))
            continue;
        // Among matching signals the one with the fewest parameters wins, and the earlier one on a
        // tie: clicked() is taken over clicked(bool).
        if (!found.isValid() || m.parameterCount() < found.parameterCount())
            found = m;
    }
    return found;
}

void ReportScriptFailure(const QString& Where, const TScriptResult& Result)
{
    QString text = QStringLiteral("Formun betiği durduruldu (%1):\n%2").arg(Where, Result.Error);
    if (Result.Line > 0)
        text += QStringLiteral("\nSatır: %1").arg(Result.Line);
    ShowMesaj(text, MessageTypeError);
}

} // namespace

QString FormScriptKey(const QObject* Form) { return QStringLiteral("FormScripts\\") + KvxClassName(Form); }

QString ReadFormScript(const QObject* Form)
{
    QString text;
    OleCheck(OpenScriptKey(Form)->ReadString(QStringLiteral("Script"), &text));
    return text;
}

void WriteFormScript(const QObject* Form, const QString& Text)
{
    OleCheck(OpenScriptKey(Form)->WriteString(QStringLiteral("Script"), Text));
}

TScriptSyntax CheckScriptSyntax(const QString& Text)
{
    // Compiled as the body of a function that is never called, in an engine
    // that sees nothing of the program; the time limit ends a text that
    // closes the function early and loops.
    TScriptEngine checker;
    // The line break before the closing brace keeps a // comment on the last line of Text from
    // swallowing it.
    const TScriptResult r = checker.Run(QStringLiteral("(function () {\n") + Text + QStringLiteral("\n})"), 1000);
    if (r.Ok)
        return {};
    return {std::max(r.Line - 1, 1), r.Error};
}

TFormScript::TFormScript(QObject* Form) : FForm(Form) {}

TFormScript::~TFormScript()
{
    Unbind();
    // FForm is a QPointer and turns null when the form is gone, so only a living form is asked to
    // drop its engine.
    if (FForm)
        DetachRunTimeScriptEngine(FForm);
}

bool TFormScript::Start()
{
    if (!FForm)
        return false;
    const QString text = ReadFormScript(FForm);
    // No stored script counts as success: there is nothing to run or tie.
    if (text.trimmed().isEmpty())
        return true;
    const TScriptResult r = AttachRunTimeScriptEngine(FForm).Run(text);
    if (!r.Ok) {
        ReportScriptFailure(KvxClassName(FForm), r);
        return false;
    }
    // Has to follow the run, because running the text is what defines the handler functions.
    BindHandlers();
    return true;
}

bool TFormScript::Restart()
{
    Unbind();
    // A fresh engine forgets the old globals; otherwise a handler deleted from the text would
    // still be found and tied.
    if (FForm)
        DetachRunTimeScriptEngine(FForm);
    return Start();
}

void TFormScript::BindHandlers()
{
    QJSValueIterator it(AttachRunTimeScriptEngine(FForm).Engine().globalObject());
    while (it.hasNext()) {
        it.next();
        // BindHandler's false is ignored, so a function whose component or signal does not exist
        // just stays an ordinary function.
        if (it.value().isCallable() && it.name().contains(QStringLiteral("_On")))
            BindHandler(it.name());
    }
    if (!FFormHandlers.isEmpty())
        FForm->installEventFilter(this);
}

bool TFormScript::BindHandler(const QString& Handler)
{
    // Tested before any component lookup, so these names belong to the form's own events. The rest
    // of the name is not checked, and eventFilter fires only Show and Close.
    if (Handler.startsWith(FormHandlerPrefix)) {
        FFormHandlers << Handler;
        return true;
    }
    // For "btnKaydet_OnClick" at is 9, the component is "btnKaydet" and the event, from position
    // 12, is "Click".
    const int at = Handler.indexOf(QStringLiteral("_On"));
    const QString name = Handler.left(at);
    QObject* component = FForm->objectName() == name ? FForm.data() : FForm->findChild<QObject*>(name);
    if (!component)
        return false;
    const QMetaMethod signal = EventSignal(component, Handler.mid(at + 3));
    if (!signal.isValid())
        return false;
    auto* slot = new TScriptEventSlot(this, [this, Handler] { Fire(Handler); });
    // The signal is known only at run time, hence the connection by QMetaMethod instead of a
    // member pointer.
    FConnections << connect(component, signal, slot, slot->metaObject()->method(slot->metaObject()->indexOfSlot("Run()")));
    return true;
}

void TFormScript::Unbind()
{
    for (const QMetaObject::Connection& c : std::as_const(FConnections))
        disconnect(c);
    FConnections.clear();
    qDeleteAll(findChildren<TScriptEventSlot*>(Qt::FindDirectChildrenOnly));
    if (FForm && !FFormHandlers.isEmpty())
        FForm->removeEventFilter(this);
    // Cleared last, since the test above uses the list to tell whether the filter was installed.
    FFormHandlers.clear();
}

bool TFormScript::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FForm && (Event->type() == QEvent::Show || Event->type() == QEvent::Close)) {
        const QString handler = FormHandlerPrefix + (Event->type() == QEvent::Show ? QStringLiteral("Show")
                                                                                    : QStringLiteral("Close"));
        if (FFormHandlers.contains(handler))
            Fire(handler);
    }
    // The form still handles the event itself, after the handler; a Form_OnClose handler cannot
    // hold back the closing.
    return false;
}

void TFormScript::Fire(const QString& Handler)
{
    TScriptEngine* engine = FForm ? RunTimeScriptEngine(FForm) : nullptr;
    if (!engine)
        return;
    // The call is evaluated as text, such as "btnKaydet_OnClick()". A failure is reported but the
    // tie stays, so the next event runs the handler again.
    const TScriptResult r = engine->Run(Handler + QStringLiteral("()"), HandlerTimeLimitMs);
    if (!r.Ok)
        ReportScriptFailure(Handler, r);
}

} // namespace kvx::script

#include "form_script.moc"
