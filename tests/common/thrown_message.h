#pragma once
// The text of the failure a call raises, for tests that pin both the
// exception's type and its message.
#include <QString>

#include <gtest/gtest.h>

#include <memory>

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

// What F raised, kept as its own class (E or a descendant of E), for tests
// that look at more than the message; fails the test, and gives an empty E,
// when F raises nothing. Any other exception passes on.
template <class E, class F>
std::unique_ptr<E> Raised(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return std::unique_ptr<E>(static_cast<E*>(e.Clone()));
    }
    ADD_FAILURE() << "nothing was raised";
    return std::make_unique<E>(QString());
}

} // namespace kvxtest
