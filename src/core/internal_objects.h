#pragma once
// The auxiliary objects a session owns and shares with the automation layer
// (its report list, its VELQOR program list, its account-code replacements).
//
// They live in a typed registry that belongs to the session, keyed by the
// object's class name in capitals ("TREPORTLIST" ...). Nothing outside the
// session can put an object into it: in particular, no text of the custom
// program parameters (a database row, a script's write) is ever read as the
// address of an object. The registry frees its objects when it is destroyed,
// i.e. with the session.
#include <QMutex>
#include <QString>

#include <map>
#include <memory>

namespace kvx {

// The base of the objects a session keeps in its registry.
class TInternalObject {
public:
    virtual ~TInternalObject() = default;
};

class TInternalObjectRegistry {
public:
    TInternalObjectRegistry() = default;
    TInternalObjectRegistry(const TInternalObjectRegistry&) = delete;
    TInternalObjectRegistry& operator=(const TInternalObjectRegistry&) = delete;

    // The object registered under Key, or null. Keys compare exactly.
    TInternalObject* Find(const QString& key) const
    {
        QMutexLocker lock(&FLock);
        const auto it = FObjects.find(key);
        return it == FObjects.end() ? nullptr : it->second.get();
    }
    // The object under Key when it is a T, else null.
    template <class T>
    T* Find(const QString& key) const
    {
        return dynamic_cast<T*>(Find(key));
    }

    // Registers Obj under Key unless an object is registered there already;
    // returns the registered object (the existing one wins, Obj is then freed).
    // Keeping the first object means a pointer handed out earlier never dangles.
    TInternalObject* Adopt(const QString& key, std::unique_ptr<TInternalObject> obj)
    {
        QMutexLocker lock(&FLock);
        auto& slot = FObjects[key];
        if (!slot)
            slot = std::move(obj);
        return slot.get();
    }

    // The number of registered objects.
    std::size_t Count() const
    {
        QMutexLocker lock(&FLock);
        return FObjects.size();
    }

private:
    mutable QMutex FLock;
    std::map<QString, std::unique_ptr<TInternalObject>> FObjects;
};

} // namespace kvx
