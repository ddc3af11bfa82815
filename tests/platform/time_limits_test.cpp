#include "platform/time_limits.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeLimits, SecondsFromSettingsAreBoundedBeforeTheyBecomeMilliseconds)
{
    struct Case {
        std::int64_t Seconds;
        int Milliseconds;
    };
    for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{120, 120000}, Case{2147483, 2147483000},
                          Case{2147484, 2147483000}, Case{3000000000LL, 2147483000},
                          Case{std::numeric_limits<std::int64_t>::max(), 2147483000}}) {
        SCOPED_TRACE(c.Seconds);
        EXPECT_EQ(kvx::TimeoutMilliseconds(c.Seconds), c.Milliseconds);
    }
}

} // namespace
