#include "gui/native_window_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <cstdint>

namespace kvx {

namespace {

// X11's DestroyNotify event as it arrives on the wire (the X protocol's
// layout; xcb hands the events over as they are).
constexpr std::uint8_t kXDestroyNotify = 17;
struct TXDestroyNotify {
    std::uint8_t ResponseType;
    std::uint8_t Pad;
    std::uint16_t Sequence;
    std::uint32_t Event;
    std::uint32_t Window;
};

class TNativeWindowWatch final : public QAbstractNativeEventFilter {
public:
    static TNativeWindowWatch& Instance()
    {
        static TNativeWindowWatch* watch = [] {
            auto* w = new TNativeWindowWatch;   // lives as long as the application
            QCoreApplication::instance()->installNativeEventFilter(w);
            return w;
        }();
        return *watch;
    }

    void Watch(QWidget* Window, std::function<void()> Handler)
    {
        FWatched.insert(Window, std::move(Handler));
        QObject::connect(Window, &QObject::destroyed, [this, Window] { FWatched.remove(Window); });
    }

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) override
    {
        if (EventType != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const TXDestroyNotify*>(Message);
        if ((e->ResponseType & 0x7f) != kXDestroyNotify)
            return false;
        // The widget whose native window it is now: a window Qt itself
        // destroys (or makes anew) is no longer found under the old number.
        QWidget* window = QWidget::find(WId(e->Window));
        const auto it = window ? FWatched.find(window) : FWatched.end();
        if (it == FWatched.end())
            return false;
        std::function<void()> handler = std::move(it.value());
        FWatched.erase(it);
        // Not inside the platform's event dispatch: the handler may close
        // windows and end loops.
        QTimer::singleShot(0, window, std::move(handler));
        return false;
    }

private:
    QHash<QWidget*, std::function<void()>> FWatched;
};

} // namespace

void WatchNativeWindowDestroyed(QWidget* Window, std::function<void()> Handler)
{
    TNativeWindowWatch::Instance().Watch(Window, std::move(Handler));
}

} // namespace kvx
