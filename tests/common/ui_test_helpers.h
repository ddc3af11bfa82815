#pragma once
// Helpers of the tests of boxes, headless mode and the GUI thread.
#include "platform/headless_mode.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace kvx::test {

// Headless for the duration of a test, collecting the headless log's lines.
class HeadlessLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHeadless(true);
        FPrevious = SetHeadlessLogSinkForTests([this](const QString& line) { Lines << line; });
    }
    void TearDown() override
    {
        SetHeadlessLogSinkForTests(FPrevious);
        ResetHeadless();
    }
    QStringList Lines;

private:
    HeadlessLogSink FPrevious;
};

// Runs `f` on another thread while this (GUI) thread keeps dispatching events,
// as a GUI thread does while a worker needs it.
template <typename F>
auto OnOtherThreadPumping(F f)
{
    auto result = std::async(std::launch::async, std::move(f));
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return result.get();
}

} // namespace kvx::test
