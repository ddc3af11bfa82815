#pragma once
// The SQL dialects the system writes. A connection reports the dialect of its
// server (platform/dbclient.h), and every SQL builder above switches on it;
// the values are stored in settings and records, so they never change.
#include <cstdint>

namespace kvx {

enum class TDataBaseType : std::uint8_t { dtMsSQL = 0, dtReserved = 1, dtOracle = 2, dtAS400 = 3 };

} // namespace kvx
