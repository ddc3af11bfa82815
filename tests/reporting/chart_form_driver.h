#pragma once
// Working the chart form that a call brings up modally: waiting (bounded) for
// its widgets to be drawn before a test reads it.
#include "common/modal_window.h"
#include "reporting/dashboard/chart_form.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>

namespace kvx::test {

// Runs Show, which must bring up the chart form; Read sees the form once its
// widgets are drawn (at most 30 s), then the form is closed. False, with a
// test failure, when no chart form came up or it was not drawn.
inline bool WorkChartForm(const std::function<void()>& Show, const std::function<void(TFrmCustomGrafik&)>& Read)
{
    bool drawn = false;
    const bool came = kvxtest::WorkModalWindow(Show, [&](QWidget& window) {
        auto* form = qobject_cast<TFrmCustomGrafik*>(&window);
        if (!form) {
            ADD_FAILURE() << "not the chart form: " << window.metaObject()->className();
            window.close();
            return;
        }
        const QDeadlineTimer deadline(30000);
        while (!form->WidgetsLoaded() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        drawn = form->WidgetsLoaded();
        if (drawn)
            Read(*form);
        form->close();
    });
    EXPECT_TRUE(came) << "no chart form came up";
    EXPECT_TRUE(drawn) << "the chart was not drawn";
    return came && drawn;
}

} // namespace kvx::test
