// The script library "KvxScript.DLL": each form that runs scripts gets an
// engine id from SetRunTimeScriptEngine, which runs the form's stored script
// and ties its handlers to the form's events; RemoveRunTimeScriptEngine
// unties them again; OpenScriptDesigner lets an administrator write the
// script and, once saved, starts it anew on the open form.
//
// The library stays loaded while a form's script lives: its handlers are
// objects of this library.
#include "plugins/kvxscript/form_script.h"
#include "plugins/kvxscript/script_designer.h"
#include "plugins/entry_guard.h"

#include "automation/script/script_wrapper.h"
#include "core/kovara_data_bridge.h"
#include "platform/exception.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_support_dll.h>

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace {

using kvx::Exception;
using kvx::script::TFormScript;

thread_local QString tScriptLastError;

template <typename F>
kvx_status GuardedScriptCall(F&& Body) noexcept
{
    return kvx::plugins::GuardedEntry(tScriptLastError, "script library", [&] {
        Body();
        return KVX_S_OK;
    });
}

QHash<int32_t, QPointer<TFormScript>>& FormScripts()
{
    static QHash<int32_t, QPointer<TFormScript>> scripts;
    return scripts;
}

// The form behind the bridge the framework hands over.
QWidget* BridgeForm(kvx_form Bridge)
{
    auto* bridge = static_cast<kvx::IKovaraDataBridge*>(Bridge);
    auto* form = bridge ? dynamic_cast<QWidget*>(bridge) : nullptr;
    if (!form)
        throw Exception(QStringLiteral("The script library was called without a form"));
    if (QThread::currentThread() != qApp->thread())
        throw Exception(QStringLiteral("A form's script runs on the program's GUI thread only"));
    return form;
}

int32_t AddFormScript(QWidget* Form)
{
    static int32_t lastId = 0;
    // The program registers the wrappers' classes at start; a host that did
    // not gets them here, as a script cannot reach a control without them.
    kvx::RegisterScriptProxies();
    auto* script = new TFormScript(Form);
    script->setParent(Form);   // goes with the form, whoever frees it
    const int32_t id = ++lastId;
    FormScripts().insert(id, script);
    script->Start();
    return id;
}

} // namespace

KVX_EXPORT kvx_status SetRunTimeScriptEngine(kvx_data_global, kvx_form bridge, int32_t* engine_id)
{
    return GuardedScriptCall([&] {
        if (!engine_id)
            throw Exception(QStringLiteral("SetRunTimeScriptEngine was called without a place for the engine id"));
        *engine_id = AddFormScript(BridgeForm(bridge));
    });
}

KVX_EXPORT kvx_status RemoveRunTimeScriptEngine(kvx_data_global, int32_t engine_id)
{
    return GuardedScriptCall([&] {
        if (const QPointer<TFormScript> script = FormScripts().take(engine_id))
            delete script.data();
    });
}

KVX_EXPORT kvx_status OpenScriptDesigner(kvx_data_global, kvx_form bridge, kvx_bool* result)
{
    return GuardedScriptCall([&] {
        QWidget* form = BridgeForm(bridge);
        bool saved = false;
        kvx::script::TScriptDesigner designer(form->windowTitle(), kvx::script::ReadFormScript(form),
                                              [form, &saved](const QString& text) {
                                                  kvx::script::WriteFormScript(form, text);
                                                  saved = true;
                                              },
                                              form);
        designer.exec();
        if (saved)
            for (const QPointer<TFormScript>& script : std::as_const(FormScripts()))
                if (script && script->Form() == form)
                    script->Restart();
        if (result)
            *result = saved ? 1 : 0;
    });
}

KVX_EXPORT kvx_bool KovaraDLLCanUnLoad()
{
    for (const QPointer<TFormScript>& script : std::as_const(FormScripts()))
        if (script)
            return 0;
    return 1;
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* buffer, int32_t capacity)
{
    return kvx::CopyToUtf16Buffer(tScriptLastError, buffer, capacity);
}
