#pragma once
// Time-outs that settings give in seconds, as Qt and the clients take them in
// milliseconds in an int. A setting may hold far more seconds than an int of
// milliseconds carries (2,147,483 s, about 24.8 days): such a value is bounded
// there instead of wrapping round to a short or negative time-out.
#include <cstdint>
#include <limits>

namespace kvx {

inline constexpr std::int64_t MaxTimeoutSeconds = std::numeric_limits<int>::max() / 1000;

// Seconds bounded to 0 .. MaxTimeoutSeconds.
constexpr int BoundedTimeoutSeconds(std::int64_t Seconds)
{
    return static_cast<int>(Seconds < 0 ? 0 : Seconds > MaxTimeoutSeconds ? MaxTimeoutSeconds : Seconds);
}

// The bounded seconds in milliseconds.
constexpr int TimeoutMilliseconds(std::int64_t Seconds) { return BoundedTimeoutSeconds(Seconds) * 1000; }

} // namespace kvx
