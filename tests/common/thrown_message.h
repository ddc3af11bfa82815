#pragma once
// The text of the failure a call raises, for tests that pin both the
// exception's type and its message.
#include <QString>

#include <gtest/gtest.h>

namespace kvxtest {

// The message of the E that F raises; fails the test, and gives an empty
// text, when F raises nothing. Any other exception passes on.
template <class E, class F>
QString ThrownMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing was raised";
    return QString();
}

} // namespace kvxtest
