#pragma once
// What the library shows besides the pick lists, read from the company's own
// tables through the framework: the currency pick list, the quick view, the
// print list, and the user's number-display settings.
#include "plugins/kvxlookup/lookup_query.h"

#include <kovara/kvx_lookup_dll.h>

#include <array>
#include <cstdint>

namespace kvx::lookup {

// The currency pick list over the common database's currency table; its
// return field is the currency's number.
TLookupSelect CurrencySelect();

// The quick view: the rows of "SELECT Fields FROM Tables Condition", every
// column when Fields is blank; the columns are titled by their names. Raises
// kvx::Exception when Tables is blank.
TLookupSelect QuickViewSelect(const QString& Fields, const QString& Tables, const QString& Condition);

// A quick view of one record reads better down the page: one row per field,
// its name and its value. Other row counts are shown as they are.
TLookupRows QuickViewRows(TLookupRows Rows);

// The prints of design kind Kind for the document Key, newest first.
TLookupSelect PrintListSelect(std::int32_t Kind, const QString& Key);

// A company's number-display settings for a user, module and program.
struct TKDSSettings {
    bool Found = false;              // the company holds a row that applies
    std::uint8_t DecimalType = 0;    // 0: decimals always shown
    std::array<std::int16_t, KVX_KDS_VALUE_COUNT> Values{};
};

// Reads the settings row that applies (see kovara/kvx_lookup_dll.h). Nothing
// is found when the program reads no database (Session.open_rows is NULL) or
// the company has no settings table; other read failures raise.
TKDSSettings ReadKDSSettings(const kvx_lookup_session& Session, kvx_data_global Context, std::int32_t User,
                             std::int32_t Module, std::int32_t Program);

} // namespace kvx::lookup
