#pragma once
// The small enumerations every layer shares. Their numeric values are stored in
// registry values, database rows and fixed records, so they never change.
#include "platform/database_type.h"

#include <cstdint>

namespace kvx {

// Product lines of the family.
enum class TKovaraProgram : std::uint8_t {
    kpSarnit = 0, kpHovanta = 1, kpJelvora = 2, kpUlvadra = 3, kpBresko = 4,
    kpVELQOR = 5, kpYedek2 = 6, kpYedek3 = 7, kpYedek4 = 8, kpKovara = 9
};

enum class TOperatingSystem : std::uint8_t { osWindows, osLinux, osUnix, osReserved1, osReserved2 };

enum class TKovaraCulture : std::uint8_t {
    kcTurkey, kcEnglish, kcIran, kcRussian, kcAzeri, kcUkrayna, kcEgypt
};

enum class TKovaraAppEnv : std::uint8_t { kaeWindows, kaeWEB, kaeConsole };

enum class TKovaraApplicationType : std::uint8_t { katDefaultApp, katTravixNative, katTravixRest };

enum class TLookUpType : std::uint8_t { lutDefault, lutNoSort, lutLikeDOS };

} // namespace kvx
