// The update window whose on-screen window the window system destroys (a
// window manager's forced close) while the update works: Qt is told nothing,
// yet the window closes once the update has finished and the interactive
// start returns, so that the program ends. Needs the X display of a
// screenshot run.
#include "app_window/update_window_env.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <cstdlib>

#include <xcb/xcb.h>

using namespace kvx;
using namespace kvx::test;

namespace {

class UpdateWindowDestroyed : public UpdateWindowTestBase {};

// Destroys a window from a connection of its own, as another X client would;
// the server must have known the window.
void DestroyFromAnotherClient(WId Window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_generic_error_t* error = xcb_request_check(x, xcb_destroy_window_checked(x, xcb_window_t(Window)));
    EXPECT_EQ(error, nullptr) << "the window was not destroyed";
    free(error);
    xcb_disconnect(x);
}

TfrmEFatCari* ShownUpdateWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TfrmEFatCari*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

TEST_F(UpdateWindowDestroyed, WhileWorkingTheWindowClosesWhenTheUpdateEndsAndTheStartReturns)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the window system's own destruction needs the X display";
    Document = ListXml(NumberedUsers(5));
    TGate gate;
    ServeThroughGate(gate);
    bool destroyed = false;
    QTimer step;
    step.setInterval(50);
    QObject::connect(&step, &QTimer::timeout, [&] {
        // Only a window the X server shows can be destroyed there.
        TfrmEFatCari* w = ShownUpdateWindow();
        if (!w || destroyed || !w->windowHandle() || !w->windowHandle()->isExposed())
            return;
        destroyed = true;
        w->btnInt->click();
        ASSERT_TRUE(w->IsWorking());
        DestroyFromAnotherClient(w->winId());
        // The update goes on after the window is gone and is not cut short.
        QTimer::singleShot(300, [&gate] { gate.Open(); });
    });
    step.start();
    // Should the window wait for ever, the test fails instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        ADD_FAILURE() << "the update window did not close after the window system destroyed it";
        if (TfrmEFatCari* w = ShownUpdateWindow(); w && !w->IsWorking())
            w->close();
    });
    giveUp.start(60000);

    ShowUpdateWindow();

    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Parties().size(), 5);
}

} // namespace
