#include "automation/script/script_engine.h"

#include "automation/script/script_wrapper.h"
#include "forms/form_components.h"
#include "platform/type_library.h"

#include <QHash>
#include <QScopeGuard>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace kvx {

namespace {

enum TMemberKind { mkUnknown = 0, mkProperty = 1, mkMethod = 2, mkIndexedPut = 3 };

// The description of the failure the last call recorded, or the status's text.
QString FailureText(HRESULT hr)
{
    const auto info = GetErrorInfo();
    if (info && !info->Description.isEmpty())
        return info->Description;
    return StatusText(hr);
}

} // namespace

// One automation object as the script engine holds it. Scripts never see
// this object itself, only the stand-in object the engine builds around it.
class TScriptDispatchHandle : public QObject {
    Q_OBJECT
public:
    TScriptDispatchHandle(TScriptEngine& Engine, IDispatchPtr Obj) : FEngine(&Engine), FObj(std::move(Obj)) {}

    IDispatchPtr Object() const { return FObj; }

    Q_INVOKABLE int kind(const QString& Name)
    {
        DISPID id;
        return Resolve(Name, &id);
    }

    Q_INVOKABLE QString typeName() const { return InterfaceName(); }

    // The error text of a name the object does not list.
    Q_INVOKABLE QString missing(const QString& Name) const
    {
        return QStringLiteral("%1 has no member %2").arg(InterfaceName(), Name);
    }

    Q_INVOKABLE bool has(const QString& Name)
    {
        DISPID id;
        return Resolve(Name, &id) != mkUnknown;
    }

    Q_INVOKABLE QJSValue get(const QString& Name) { return Invoke(Name, DISPATCH_PROPERTYGET, {}); }

    Q_INVOKABLE void put(const QString& Name, const QJSValue& Value)
    {
        DISPID id;
        const int k = Resolve(Name, &id);
        if (k != mkProperty) {
            Throw(k == mkUnknown ? QStringLiteral("%1 has no member %2").arg(InterfaceName(), Name)
                                 : QStringLiteral("%1 of %2 cannot be assigned").arg(Name, InterfaceName()));
            return;
        }
        Invoke(Name, DISPATCH_PROPERTYPUT, {FromScript(Value)});
    }

    Q_INVOKABLE QJSValue call(const QString& Name, int Kind, const QJSValue& Args)
    {
        QVariantList args;
        const int n = Args.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < n; ++i)
            args.append(FromScript(Args.property(quint32(i))));
        if (Kind == mkIndexedPut)
            return Invoke(Name.mid(3), DISPATCH_PROPERTYPUT, args);
        return Invoke(Name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
    }

private:
    QString InterfaceName() const
    {
        std::shared_ptr<const TTypeInfo> info;
        if (Succeeded(FObj->GetTypeInfo(0, &info)) && info)
            return info->Name;
        return QStringLiteral("The object");
    }

    // The kind of member Name is, and its dispatch id.
    int Resolve(const QString& Name, DISPID* Id) const
    {
        QList<DISPID> ids;
        if (Succeeded(FObj->GetIDsOfNames({Name}, &ids)) && !ids.isEmpty()) {
            *Id = ids.first();
            std::shared_ptr<const TTypeInfo> info;
            // An object without type information names properties only (the
            // base form's default wrapper, a browser's document).
            if (Failed(FObj->GetTypeInfo(0, &info)) || !info)
                return mkProperty;
            if (const auto* obj = dynamic_cast<const QObject*>(FObj.get())) {
                const QByteArray canonical = info->NameOfId(*Id).toLatin1();
                return obj->metaObject()->indexOfProperty(canonical.constData()) >= 0 ? mkProperty : mkMethod;
            }
            return mkMethod;
        }
        if (Name.size() > 3 && Name.startsWith(QLatin1String("Set"))) {
            ids.clear();
            if (Succeeded(FObj->GetIDsOfNames({Name.mid(3)}, &ids)) && !ids.isEmpty()) {
                *Id = ids.first();
                return mkIndexedPut;
            }
        }
        return mkUnknown;
    }

    QJSValue Invoke(const QString& Name, std::uint16_t Flags, const QVariantList& Args)
    {
        QList<DISPID> ids;
        HRESULT hr = FObj->GetIDsOfNames({Name}, &ids);
        if (Failed(hr) || ids.isEmpty()) {
            Throw(QStringLiteral("%1 has no member %2").arg(InterfaceName(), Name));
            return {};
        }
        QVariant result;
        hr = FObj->Invoke(ids.first(), Flags, Args, &result);
        if (Failed(hr)) {
            const QString text = FailureText(hr);
            Throw(hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH
                      ? QStringLiteral("%1.%2: %3").arg(InterfaceName(), Name, text)
                      : text);
            return {};
        }
        return ToScript(result);
    }

    QVariant FromScript(const QJSValue& v) const
    {
        if (v.isUndefined() || v.isNull())
            return {};
        if (auto* h = qobject_cast<TScriptDispatchHandle*>(v.toQObject()))
            return QVariant::fromValue(h->Object());
        return v.toVariant();
    }

    QJSValue ToScript(const QVariant& v) const
    {
        if (!v.isValid())
            return QJSValue(QJSValue::UndefinedValue);
        if (v.metaType() == QMetaType::fromType<IDispatchPtr>())
            return FEngine->ToScript(v.value<IDispatchPtr>());
        if (v.metaType() == QMetaType::fromType<std::nullptr_t>() || v.isNull())
            return QJSValue(QJSValue::NullValue);
        return FEngine->Engine().toScriptValue(v);
    }

    void Throw(const QString& Message) const { FEngine->Engine().throwError(Message); }

    TScriptEngine* FEngine;
    IDispatchPtr FObj;
};

// The form's components by name, for GetComponentObject.
class TScriptComponentFinder : public QObject {
    Q_OBJECT
public:
    explicit TScriptComponentFinder(TScriptEngine& Engine) : FEngine(&Engine) {}

    Q_INVOKABLE QJSValue find(const QString& Name)
    {
        QObject* form = FEngine->Form();
        if (!form)
            return QJSValue(QJSValue::NullValue);
        QObject* c = Name == KvxClassName(form) ? form : FindOwnedComponent(form, Name);
        return FEngine->ToScript(GetScriptWrapper(c));
    }

private:
    TScriptEngine* FEngine;
};

namespace {
// Builds the stand-in object of a handle: member reads, writes and calls go
// to the handle; objects passed back in are exchanged for their handles.
const char MakeObjectScript[] = R"JS(
(function () {
    var handles = new WeakMap();
    function unwrap(v) {
        var h = (typeof v === 'object' && v !== null) ? handles.get(v) : undefined;
        return h === undefined ? v : h;
    }
    return function (h) {
        var p = new Proxy(Object.create(null), {
            get: function (t, name) {
                if (typeof name !== 'string' || name === 'then' || name === 'toJSON')
                    return undefined;
                if (name === 'toString')
                    return function () { return h.typeName(); };
                var k = h.kind(name);
                if (k === 0)
                    throw new TypeError(h.missing(name));
                if (k === 1)
                    return h.get(name);
                return function () { return h.call(name, k, Array.prototype.map.call(arguments, unwrap)); };
            },
            set: function (t, name, value) {
                h.put(String(name), unwrap(value));
                return true;
            },
            has: function (t, name) { return typeof name === 'string' && h.has(name); },
            ownKeys: function () { return []; },
            defineProperty: function () { return false; },
            deleteProperty: function () { return false; },
            getPrototypeOf: function () { return null; },
            setPrototypeOf: function () { return false; }
        });
        handles.set(p, h);
        return p;
    };
})()
)JS";
} // namespace

TScriptEngine::TScriptEngine(QObject* Form) : FEngine(std::make_unique<QJSEngine>()), FForm(Form)
{
    // No installExtensions: the engine keeps to the language's own objects.
    FMakeObject = FEngine->evaluate(QString::fromUtf8(MakeObjectScript));
    if (Form) {
        FEngine->globalObject().setProperty(QStringLiteral("Form"), ToScript(GetScriptWrapper(Form)));
        QJSValue finder = FEngine->newQObject(new TScriptComponentFinder(*this));
        FEngine->globalObject().setProperty(QStringLiteral("GetComponentObject"),
                                            FEngine->evaluate(QStringLiteral("(function (f) { return function (name) "
                                                                             "{ return f.find(String(name)); }; })"))
                                                .call({finder}));
    }
}

TScriptEngine::~TScriptEngine() = default;

QJSValue TScriptEngine::ToScript(const IDispatchPtr& Obj)
{
    if (!Obj)
        return QJSValue(QJSValue::NullValue);
    return FMakeObject.call({FEngine->newQObject(new TScriptDispatchHandle(*this, Obj))});
}

TScriptResult TScriptEngine::Run(const QString& Script, int TimeLimitMs)
{
    TScriptResult result;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool interrupted = false;
    // The watchdog stops a script that runs past its time limit; it is told
    // and joined whichever way the evaluation ends, since a thread destroyed
    // while it runs ends the process.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> l(lock);
        if (!finished.wait_for(l, std::chrono::milliseconds(TimeLimitMs), [&] { return done; })) {
            interrupted = true;
            FEngine->setInterrupted(true);
        }
    });
    const auto stopWatchdog = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> l(lock);
            done = true;
        }
        finished.notify_all();
        watchdog.join();
        FEngine->setInterrupted(false);
    });
    QStringList trace;
    QJSValue value;
    try {
        value = FEngine->evaluate(Script, QStringLiteral("script"), 1, &trace);
    } catch (const std::exception& e) {
        result.Error = QString::fromLocal8Bit(e.what());
        return result;
    } catch (...) {
        result.Error = QStringLiteral("The script failed with an unknown error");
        return result;
    }
    if (AfterEvaluationForTests)
        AfterEvaluationForTests();
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    // The limit can pass after the script's last step, before the watchdog
    // hears that it finished: only an evaluation that failed was stopped.
    if (interrupted && (value.isError() || !trace.isEmpty())) {
        result.Error = QStringLiteral("The script ran longer than %1 ms and was stopped").arg(TimeLimitMs);
        return result;
    }
    if (!trace.isEmpty() || value.isError()) {
        result.Error = value.isError() ? value.property(QStringLiteral("message")).toString() : value.toString();
        if (result.Error.isEmpty())
            result.Error = value.toString();
        // A line of the engine's own helpers would mislead the script's writer.
        if (value.isError() && value.property(QStringLiteral("fileName")).toString().endsWith(QLatin1String("script")))
            result.Line = value.property(QStringLiteral("lineNumber")).toInt();
        return result;
    }
    result.Ok = true;
    result.Value = value;
    return result;
}

// ---- Engines of forms -----------------------------------------------------------------------------------------

namespace {
QHash<QObject*, std::shared_ptr<TScriptEngine>>& FormEngines()
{
    static QHash<QObject*, std::shared_ptr<TScriptEngine>> engines;
    return engines;
}
} // namespace

TScriptEngine& AttachRunTimeScriptEngine(QObject* Form)
{
    auto& engines = FormEngines();
    if (const auto it = engines.constFind(Form); it != engines.constEnd())
        return **it;
    auto engine = std::make_shared<TScriptEngine>(Form);
    engines.insert(Form, engine);
    QObject::connect(Form, &QObject::destroyed, [Form] { FormEngines().remove(Form); });
    return *engine;
}

TScriptEngine* RunTimeScriptEngine(QObject* Form)
{
    const auto it = FormEngines().constFind(Form);
    return it == FormEngines().constEnd() ? nullptr : it->get();
}

void DetachRunTimeScriptEngine(QObject* Form) { FormEngines().remove(Form); }

} // namespace kvx

#include "script_engine.moc"
