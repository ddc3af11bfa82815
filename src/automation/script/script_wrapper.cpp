#include "automation/script/script_wrapper.h"

#include "automation/query/kvx_com_query.h"
#include "automation/script/control_wrappers.h"
#include "automation/script/script_proxies.h"
#include "core/kovara_warning.h"
#include "database/xquery.h"
#include "forms/form_components.h"
#include "forms/form_hooks.h"

#include <QHash>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMutex>
#include <QDialog>
#include <QGroupBox>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTabWidget>
#include <QWidget>

#include <memory>

namespace kvx {

// ---- Errors ---------------------------------------------------------------------------------------------

void RaiseInvalidTypecast() { throw Exception(QStringLiteral("Invalid class typecast")); }

void RaiseListIndex(int Index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

void RaiseNotSupported() { throw Exception(QStringLiteral("Interface not supported")); }

void RaiseObjectGone() { throw Exception(QStringLiteral("The object behind the wrapper no longer exists")); }

namespace {
[[noreturn]] void RaiseNoProperty(const QString& Name)
{
    throw Exception(QStringLiteral("Property %1 does not exist").arg(Name));
}
[[noreturn]] void RaiseInvalidPropertyType(const QString& TypeName)
{
    throw Exception(QStringLiteral("Invalid property type: %1").arg(TypeName));
}
} // namespace

// ---- Handle table -----------------------------------------------------------------------------------------

namespace {
struct THandleTable {
    QMutex Lock;
    QHash<std::int32_t, QPointer<QObject>> Objects;
    QHash<const QObject*, std::int32_t> Numbers;
    std::int32_t Next = 0;
};
THandleTable& Handles()
{
    static THandleTable table;
    return table;
}
} // namespace

std::int32_t ObjectHandle(QObject* Obj)
{
    if (!Obj)
        return 0;
    THandleTable& t = Handles();
    QMutexLocker lock(&t.Lock);
    const auto it = t.Numbers.constFind(Obj);
    if (it != t.Numbers.constEnd() && t.Objects.value(*it) == Obj)
        return *it;
    const std::int32_t n = ++t.Next;
    t.Objects.insert(n, Obj);
    t.Numbers.insert(Obj, n);
    QObject::connect(Obj, &QObject::destroyed, Obj, [n, Obj] {
        THandleTable& table = Handles();
        QMutexLocker l(&table.Lock);
        table.Objects.remove(n);
        table.Numbers.remove(Obj);
    }, Qt::DirectConnection);
    return n;
}

QObject* ObjectOfHandle(std::int32_t Handle)
{
    if (Handle == 0)
        return nullptr;
    THandleTable& t = Handles();
    QMutexLocker lock(&t.Lock);
    return t.Objects.value(Handle).data();
}

// ---- Class names ------------------------------------------------------------------------------------------

namespace {
// Platform classes a class stands for beyond its own name, in chain order.
QStringList ImpliedAncestors(const QMetaObject* m)
{
    if (m == &QWidget::staticMetaObject)
        return {QStringLiteral("TWinControl"), QStringLiteral("TControl")};
    if (m == &QObject::staticMetaObject)
        return {QStringLiteral("TComponent"), QStringLiteral("TObject")};
    const QString own = KvxClassNameOf(m);
    if (own == QLatin1String("TEdit") || own == QLatin1String("TMemo"))
        return {QStringLiteral("TCustomEdit")};
    if (own == QLatin1String("TKvxWebBrowser"))
        return {QStringLiteral("TWebBrowser")};
    // Qt's string-list object stands for the framework's string list.
    if (m == &QStringListModel::staticMetaObject)
        return {QStringLiteral("TStrings")};
    return {};
}
} // namespace

QStringList ScriptClassChain(const QObject* Obj)
{
    QStringList chain;
    if (!Obj)
        return chain;
    // The framework's query names itself no Qt class of its own.
    if (dynamic_cast<const TXQuery*>(Obj))
        chain.append(QStringLiteral("TXQuery"));
    for (const QMetaObject* m = Obj->metaObject(); m; m = m->superClass()) {
        // A Qt class without a name of its own repeats its base's: keep one.
        const QString own = m == Obj->metaObject() ? KvxClassName(Obj) : KvxClassNameOf(m);
        if (!chain.contains(own) && m != &QObject::staticMetaObject && m != &QWidget::staticMetaObject)
            chain.append(own);
        for (const QString& a : ImpliedAncestors(m)) {
            if (!chain.contains(a))
                chain.append(a);
        }
    }
    return chain;
}

bool ScriptInheritsFrom(const QObject* Obj, const QString& ClassName)
{
    return !ClassName.isEmpty() && ScriptClassChain(Obj).contains(ClassName);
}

// ---- Proxies and the lookup ----------------------------------------------------------------------------------

namespace {
struct TProxyEntry {
    QString Name;
    TProxyCreator Creator;
};
QList<TProxyEntry>& ProxyTable()
{
    static QList<TProxyEntry> table;
    return table;
}

QString ProxyNameFor(const QString& ClassName)
{
    static const std::pair<const char*, const char*> fixed[] = {
        {"TKovaraGrid", "KvxPTXGrid"},         {"TKovaraGrid2", "KvxPTcxXGrid"},
        {"TStrGrid2", "KvxPTcxStrGrid"},       {"TKovaraSpreadSheet", "KvxPRaporBook"},
        {"TKovaraCxGrid", "KvxPTcxKovaraGrid"}, {"TKovaraCxGridBase", "KvxPTcxBaseGrid"},
    };
    for (const auto& [cls, proxy] : fixed) {
        if (ClassName == QLatin1String(cls))
            return QString::fromLatin1(proxy);
    }
    return QStringLiteral("KvxP") + ClassName;
}
} // namespace

void RegisterScriptProxies()
{
    if (!ProxyTable().isEmpty())
        return;
    for (auto& [name, creator] : ScriptProxyList())
        ProxyTable().append({name, std::move(creator)});
}

void UnregisterScriptProxies() { ProxyTable().clear(); }

QStringList RegisteredProxyNames()
{
    QStringList names;
    for (const TProxyEntry& e : ProxyTable())
        names.append(e.Name);
    return names;
}

TProxyCreator FindProxy(const QString& ProxyName)
{
    for (const TProxyEntry& e : ProxyTable()) {
        if (e.Name == ProxyName)
            return e.Creator;
    }
    return {};
}

IDispatchPtr GetScriptWrapper(QObject* Obj)
{
    if (!Obj)
        return {};
    for (const QString& cls : ScriptClassChain(Obj)) {
        if (const TProxyCreator proxy = FindProxy(ProxyNameFor(cls)))
            return proxy(Obj);
    }
    return {};
}

void InstallScriptWrappers()
{
    RegisterScriptProxies();
    // Scripts hand the grids automation query objects as their sources.
    InstallGridCommonQueries();
    TFormHooks hooks = FormHooks();
    hooks.WrapObject = [](QObject* Obj) { return GetScriptWrapper(Obj); };
    SetFormHooks(std::move(hooks));
}

// ---- Base --------------------------------------------------------------------------------------------------------

void* TScriptAutoObject::AnswerInterfaces(const QUuid& Iid, std::initializer_list<QUuid> Ids, void* Self)
{
    for (const QUuid& id : Ids) {
        if (id == Iid)
            return Self;
    }
    return TBasisAutoIntfObject::GetInterface(Iid);
}

KvxRootObject::KvxRootObject(QObject* Root, const QUuid& KvxIID)
    : TScriptAutoObject(QString::fromLatin1(KovaraCOMLibraryFile), LIBID_KovaraCOMLibraryScript(), KvxIID),
      FRoot(Root)
{
}

QObject* KvxRootObject::RootNamed(const QString& ClassName) const
{
    if (!FRoot)
        RaiseObjectGone();
    if (!ScriptInheritsFrom(FRoot.data(), ClassName))
        RaiseInvalidTypecast();
    return FRoot.data();
}

// ---- KvxTObject -----------------------------------------------------------------------------------------------------

KvxTObject::KvxTObject(QObject* Root, bool OwnsRoot) : KvxTObject(Root, IKvxTObject::IID())
{
    FOwnsRoot = OwnsRoot;
}

KvxTObject::KvxTObject(QObject* Root, const QUuid& KvxIID) : KvxRootObject(Root, KvxIID) {}

KvxTObject::~KvxTObject()
{
    if (FOwnsRoot)
        delete Root();
}

void* KvxTObject::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTObject::IID())
        return static_cast<IKvxTObject*>(this);
    return KvxRootObject::GetInterface(iid);
}

QString KvxTObject::ObjClassName()
{
    return Guard([&] {
        if (!Root())
            RaiseObjectGone();
        return KvxClassName(Root());
    });
}

void KvxTObject::InvokeEvent(const QString& EventName)
{
    Guard([&] {
        QObject* obj = Root();
        if (!obj)
            RaiseObjectGone();
        const QVariant v = obj->property(EventName.toLatin1().constData());
        if (v.isValid()) {
            if (v.metaType() != QMetaType::fromType<TNotifyEvent>())
                RaiseInvalidPropertyType(QString::fromLatin1(v.metaType().name()));
            if (const auto h = v.value<TNotifyEvent>().Handler)
                h(obj);
            return;
        }
        // A Qt object's events are its signals: "OnClick" runs the handlers
        // of clicked(). Only signals without arguments, so that no handler
        // is called with arguments missing.
        // The signal bears the event's name, or its past form ("OnClick":
        // clicked()).
        const QString event = EventName.startsWith(QLatin1String("On")) ? EventName.mid(2) : EventName;
        const QStringList names{event, event + QStringLiteral("ed"), event + QLatin1Char('d')};
        const QMetaObject* mo = obj->metaObject();
        for (int i = 0; i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal ||
                !names.contains(QString::fromLatin1(m.name()), Qt::CaseInsensitive))
                continue;
            if (m.parameterCount() == 0) {
                m.invoke(obj, Qt::DirectConnection);
                return;
            }
        }
        RaiseNoProperty(EventName);
    });
}

int KvxTObject::GetObject() { return ObjectHandle(Root()); }

// ---- KvxTComponent ---------------------------------------------------------------------------------------------------

KvxTComponent::KvxTComponent(QObject* Root) : KvxTComponent(Root, IKvxTComponent::IID()) {}
KvxTComponent::KvxTComponent(QObject* Root, const QUuid& KvxIID) : KvxTObject(Root, KvxIID) {}

void* KvxTComponent::GetInterface(const QUuid& iid)
{
    if (iid == IKvxTComponent::IID())
        return static_cast<IKvxTComponent*>(this);
    return KvxTObject::GetInterface(iid);
}

QObject* KvxTComponent::GetKvxComponent() const
{
    // Every Qt object is a component here.
    if (!Root())
        RaiseObjectGone();
    return Root();
}

namespace {
// Widgets that only hold other controls; the children of any other control
// are its own parts.
bool IsContainer(const QObject* w)
{
    const QMetaObject* m = w->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject || m == &QDialog::staticMetaObject ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QTabWidget*>(w) ||
           qobject_cast<const QStackedWidget*>(w) || qobject_cast<const QSplitter*>(w) ||
           qobject_cast<const QScrollArea*>(w) || !w->isWidgetType();
}
} // namespace

QList<QObject*> ScriptComponents(const QObject* Owner)
{
    QList<QObject*> list = OwnedComponents(Owner);
    list.removeIf([Owner](const QObject* c) {
        const QString name = c->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            return true;
        for (const QObject* p = c->parent(); p && p != Owner; p = p->parent()) {
            if (!IsContainer(p))
                return true;
        }
        return false;
    });
    return list;
}

QObject* ComponentOwner(const QObject* Component)
{
    for (QObject* o = Component ? Component->parent() : nullptr; o; o = o->parent()) {
        if (IsComponentOwner(o) || (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()))
            return o;
    }
    return nullptr;
}

QString KvxTComponent::ObjClassName()
{
    return Guard([&] { return KvxClassName(GetKvxComponent()); });
}

bool KvxTComponent::HasParent()
{
    return Guard([&] { return GetKvxComponent()->isWidgetType(); });
}

IDispatchPtr KvxTComponent::Components(int Index)
{
    return Guard([&] {
        const QList<QObject*> owned = ScriptComponents(GetKvxComponent());
        if (Index < 0 || Index >= owned.size())
            RaiseListIndex(Index);
        return GetScriptWrapperAs<IKvxTComponent>(owned[Index]);
    });
}

int KvxTComponent::ComponentCount()
{
    return Guard([&] { return int(ScriptComponents(GetKvxComponent()).size()); });
}

int KvxTComponent::ComponentIndex()
{
    return Guard([&] {
        QObject* c = GetKvxComponent();
        const QObject* owner = ComponentOwner(c);
        return owner ? int(ScriptComponents(owner).indexOf(c)) : -1;
    });
}

IDispatchPtr KvxTComponent::Owner()
{
    return Guard([&] { return GetScriptWrapperAs<IKvxTComponent>(ComponentOwner(GetKvxComponent())); });
}

int KvxTComponent::Tag()
{
    return Guard([&] { return ComponentTag(GetKvxComponent()); });
}

void KvxTComponent::SetTag(int Value)
{
    Guard([&] { SetComponentTag(GetKvxComponent(), Value); });
}

QString KvxTComponent::Name()
{
    return Guard([&] { return GetKvxComponent()->objectName(); });
}

namespace {
// The published property of Obj named Name (case-insensitive); -1 when none.
int FindProperty(const QObject* Obj, const QString& Name)
{
    const QMetaObject* mo = Obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        if (QString::fromLatin1(mo->property(i).name()).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IsObjectType(QMetaType t) { return t.flags().testFlag(QMetaType::PointerToQObject); }

QVariant ReadPropertyValue(QObject* obj, const QString& Name)
{
    if (Name.compare(QLatin1String("Tag"), Qt::CaseInsensitive) == 0)
        return ComponentTag(obj);
    if (Name.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
        QString caption;
        if (ReadCaption(obj, caption))
            return caption;
    }
    const QVariant dyn = obj->property(Name.toLatin1().constData());
    if (dyn.isValid() && obj->metaObject()->indexOfProperty(Name.toLatin1().constData()) < 0) {
        if (dyn.metaType() == QMetaType::fromType<TNotifyEvent>())
            return QStringLiteral("TNotifyEvent");
        return dyn;
    }
    const int index = FindProperty(obj, Name);
    if (index < 0)
        RaiseNoProperty(Name);
    const QMetaProperty p = obj->metaObject()->property(index);
    const QVariant v = p.read(obj);
    if (IsObjectType(p.metaType())) {
        QObject* held = v.value<QObject*>();
        if (!held)
            return QVariant::fromValue(nullptr);
        return QVariant::fromValue(GetScriptWrapper(held));
    }
    // A published string list is handed out as a string list object that
    // reads and writes the property itself, as the framework's TStrings
    // properties (a grid's SQL) are.
    if (p.metaType().id() == QMetaType::QStringList) {
        QPointer<QObject> target(obj);
        const QByteArray name = p.name();
        return QVariant::fromValue(NewControlLines(
            obj, [target, name] { return target->property(name.constData()).toStringList(); },
            [target, name](const QStringList& Lines) {
                if (!target->setProperty(name.constData(), Lines))
                    throw Exception(QStringLiteral("Property %1 is read-only").arg(QString::fromLatin1(name)));
            }));
    }
    if (p.metaType().id() == QMetaType::QFont) {
        QPointer<QObject> target(obj);
        const QByteArray name = p.name();
        return QVariant::fromValue(IDispatchPtr(new TKvxOleFont(
            [target, name] { return target ? target->property(name.constData()).value<QFont>() : QFont(); },
            [target, name](const QFont& f) {
                if (!target)
                    RaiseObjectGone();
                target->setProperty(name.constData(), f);
            })));
    }
    if (p.isEnumType() || p.isFlagType())
        return v.toInt();
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return v;
    case QMetaType::QColor:
        return v.toString();
    default:
        RaiseInvalidPropertyType(QString::fromLatin1(p.typeName()));
    }
}

void WritePropertyValue(QObject* obj, const QString& Name, const QVariant& Value)
{
    if (Name.compare(QLatin1String("Tag"), Qt::CaseInsensitive) == 0) {
        SetComponentTag(obj, Value.toInt());
        return;
    }
    if (Name.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0 && WriteCaption(obj, Value.toString()))
        return;
    const int index = FindProperty(obj, Name);
    if (index < 0) {
        const QVariant dyn = obj->property(Name.toLatin1().constData());
        if (dyn.isValid() && dyn.metaType() == QMetaType::fromType<TNotifyEvent>())
            RaiseInvalidPropertyType(QStringLiteral("TNotifyEvent"));
        if (dyn.isValid()) {
            obj->setProperty(Name.toLatin1().constData(), Value);
            return;
        }
        RaiseNoProperty(Name);
    }
    const QMetaProperty p = obj->metaObject()->property(index);
    if (IsObjectType(p.metaType()))
        RaiseInvalidPropertyType(QString::fromLatin1(p.typeName()));
    if (!p.isWritable())
        throw Exception(QStringLiteral("Property %1 is read-only").arg(Name));
    QVariant v = Value;
    if (p.isEnumType() && Value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const int n = p.enumerator().keysToValue(Value.toString().toLatin1().constData(), &ok);
        if (!ok)
            throw Exception(QStringLiteral("Invalid property value: %1").arg(Value.toString()));
        v = n;
    }
    if (!p.write(obj, v))
        throw Exception(QStringLiteral("Invalid property value: %1").arg(Value.toString()));
}
} // namespace

QVariant KvxTComponent::PropertyValue(const QString& Name)
{
    return Guard([&]() -> QVariant {
        try {
            return ReadPropertyValue(GetKvxComponent(), Name);
        } catch (const EKovaraWarning&) {
            throw;
        } catch (const Exception& e) {
            RaiseWarning(e.Message());
        }
    });
}

void KvxTComponent::SetPropertyValue(const QString& Name, const QVariant& Value)
{
    Guard([&] {
        QVariant v = Value;
        // An object handed in by a script cannot be written this way.
        if (v.metaType() == QMetaType::fromType<IDispatchPtr>())
            RaiseInvalidPropertyType(QStringLiteral("IDispatch"));
        WritePropertyValue(GetKvxComponent(), Name, v);
    });
}

IDispatchPtr KvxTComponent::ComponentList(const QString& ClassName)
{
    return Guard([&] {
        QList<QPointer<QObject>> list;
        for (QObject* c : ScriptComponents(GetKvxComponent())) {
            if (ScriptInheritsFrom(c, ClassName))
                list.append(c);
        }
        return IDispatchPtr(new KvxComponentList(std::move(list)));
    });
}

// ---- KvxComponentList ----------------------------------------------------------------------------------------------------

KvxComponentList::KvxComponentList(QList<QPointer<QObject>> Components)
    : TScriptAutoObject(QString::fromLatin1(KovaraCOMLibraryFile), LIBID_KovaraCOMLibraryScript(),
                        IKvxComponentList::IID()),
      FCompList(std::move(Components))
{
}

void* KvxComponentList::GetInterface(const QUuid& iid)
{
    return AnswerInterfaces(iid, {IKvxComponentList::IID()}, static_cast<IKvxComponentList*>(this));
}

int KvxComponentList::Count()
{
    return Guard([&] { return int(FCompList.size()); });
}

IDispatchPtr KvxComponentList::Items(int Index)
{
    return Guard([&] {
        if (Index < 0 || Index >= FCompList.size())
            RaiseListIndex(Index);
        return GetScriptWrapper(FCompList[Index].data());
    });
}

// ---- TKvxOleFont ------------------------------------------------------------------------------------------------------------

TKvxOleFont::TKvxOleFont(std::function<QFont()> Read, std::function<void(const QFont&)> Write)
    : TScriptAutoObject(QString::fromLatin1(KovaraCOMLibraryFile), LIBID_KovaraCOMLibraryScript(), IFontDisp::IID()),
      FRead(std::move(Read)), FWrite(std::move(Write))
{
}

void* TKvxOleFont::GetInterface(const QUuid& iid)
{
    if (iid == IFont::IID())
        return static_cast<IFont*>(this);
    return AnswerInterfaces(iid, {IFontDisp::IID()}, static_cast<IFontDisp*>(this));
}

template <class F>
void TKvxOleFont::Change(F&& f)
{
    Guard([&] {
        QFont font = FRead();
        f(font);
        FWrite(font);
    });
}

QString TKvxOleFont::Name()
{
    return Guard([&] { return FRead().family(); });
}
void TKvxOleFont::SetName(const QString& v)
{
    Change([&](QFont& f) { f.setFamily(v); });
}
double TKvxOleFont::Size()
{
    return Guard([&] { return FRead().pointSizeF(); });
}
void TKvxOleFont::SetSize(double v)
{
    Change([&](QFont& f) {
        if (v <= 0)
            throw Exception(QStringLiteral("Invalid font size"));
        f.setPointSizeF(v);
    });
}
bool TKvxOleFont::Bold()
{
    return Guard([&] { return FRead().bold(); });
}
void TKvxOleFont::SetBold(bool v)
{
    Change([&](QFont& f) { f.setBold(v); });
}
bool TKvxOleFont::Italic()
{
    return Guard([&] { return FRead().italic(); });
}
void TKvxOleFont::SetItalic(bool v)
{
    Change([&](QFont& f) { f.setItalic(v); });
}
bool TKvxOleFont::Underline()
{
    return Guard([&] { return FRead().underline(); });
}
void TKvxOleFont::SetUnderline(bool v)
{
    Change([&](QFont& f) { f.setUnderline(v); });
}
bool TKvxOleFont::Strikethrough()
{
    return Guard([&] { return FRead().strikeOut(); });
}
void TKvxOleFont::SetStrikethrough(bool v)
{
    Change([&](QFont& f) { f.setStrikeOut(v); });
}

// ---- Event properties --------------------------------------------------------------------------------------------------------

void SetNotifyEvent(QObject* Obj, const char* Name, std::function<void(QObject* Sender)> Handler)
{
    Obj->setProperty(Name, QVariant::fromValue(TNotifyEvent{std::move(Handler)}));
}

} // namespace kvx
