#pragma once
// One object per process, made on first use and freed on demand (the end of
// the program, or a test that wants it read again). Making it and freeing it
// are serialised; the object itself guards nothing.
#include <QMutex>

#include <memory>

namespace kvx {

template <class T>
class TProcessWide {
public:
    // The object, made by Make() when there is none (a failure of Make leaves
    // none, and the next call tries again).
    template <class F>
    T& Get(F&& Make)
    {
        QMutexLocker guard(&FLock);
        if (!FObject)
            FObject = Make();
        return *FObject;
    }
    void Reset()
    {
        QMutexLocker guard(&FLock);
        FObject.reset();
    }

private:
    QMutex FLock;
    std::unique_ptr<T> FObject;
};

} // namespace kvx
