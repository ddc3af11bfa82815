#pragma once
// Exact decimal numbers to 38 digits, as the embedded database keeps and
// computes decimal, numeric and money values: a number is an integer count
// of units of 10^-scale (TUnits), and every operation works on those
// integers, with 256-bit intermediates where a product or a quotient needs
// them. Nothing here goes through a double on the way, except the
// conversions to and from double themselves, which are exact (to units) or
// correctly rounded (from units).
//
// How the values are stored: precision up to 18 (and money, smallmoney) as
// a 64-bit integer of units; precision 19 to 38 as 16 bytes, the units as a
// big-endian two's complement with the sign bit flipped, so that comparing
// the bytes compares the numbers (SQLite's index and ORDER BY order of
// BLOBs). A column's scale is fixed, so values of one column compare as
// their units.
#include "platform/platform_export.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string_view>

namespace kvx::standin {

using TUnits = __int128;

inline constexpr int kMaxDecimalDigits = 38;
inline constexpr int kOrderedBytes = 16;

// 10^n for 0 <= n <= 38.
KVX_PLATFORM_EXPORT TUnits TenPower(int n);
// Whether |units| < 10^digits (digits 0..38).
KVX_PLATFORM_EXPORT bool FitsDigits(TUnits units, int digits);

enum class TRounding : std::uint8_t { HalfAwayFromZero, Truncate };

// units * 10^-from written at scale to: exact when the scale grows, rounded
// or truncated when it shrinks. False when the result passes 128 bits.
KVX_PLATFORM_EXPORT bool Rescale(TUnits units, int from, int to, TRounding rounding, TUnits& out);
// (a * 10^-sa) + (b * 10^-sb) in units of 10^-scale, the exact sum rounded
// half away from zero. False when the result passes 128 bits.
KVX_PLATFORM_EXPORT bool AddUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out);
// (a * 10^-sa) * (b * 10^-sb) in units of 10^-scale, rounded half away from
// zero. False when the result passes 128 bits.
KVX_PLATFORM_EXPORT bool MultiplyUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out);
// (a * 10^-sa) / (b * 10^-sb) in units of 10^-scale, truncated toward zero;
// b is not 0. False when the result passes 128 bits.
KVX_PLATFORM_EXPORT bool DivideUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out);

// The remainder of (a * 10^-sa) / (b * 10^-sb), with a's sign, in units of
// 10^-scale (rounded half away from zero); b is not 0. False when the result
// passes 128 bits.
KVX_PLATFORM_EXPORT bool RemainderUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out);

// The order-preserving 16-byte form and back.
KVX_PLATFORM_EXPORT void EncodeOrdered(TUnits units, unsigned char* out);
KVX_PLATFORM_EXPORT TUnits DecodeOrdered(const unsigned char* in);

// "-1234.50": the units at the scale, with a 0 before the point.
KVX_PLATFORM_EXPORT QString UnitsText(TUnits units, int scale);
// The same as UTF-8 / Latin-1 bytes into buf (at least 42 bytes); returns the length.
KVX_PLATFORM_EXPORT int UnitsChars(TUnits units, int scale, char* buf);

enum class TParseResult : std::uint8_t { Ok, Syntax, Overflow };
// "[+-]digits[.digits]" (blanks around allowed; at least one digit) in units
// of the scale, rounded half away from zero. Overflow: more than 38 digits
// at that scale.
KVX_PLATFORM_EXPORT TParseResult ParseUnits(QStringView text, int scale, TUnits& out);
// The same over UTF-8 bytes: a byte outside ASCII is neither a digit nor a
// blank, so a text with one is a Syntax answer here whatever it says in
// UTF-16.
KVX_PLATFORM_EXPORT TParseResult ParseUnits(std::string_view text, int scale, TUnits& out);

// The double nearest to units * 10^-scale (and the float, for real).
KVX_PLATFORM_EXPORT double UnitsToDouble(TUnits units, int scale);
KVX_PLATFORM_EXPORT float UnitsToFloat(TUnits units, int scale);
// The double's own binary value in units of the scale, rounded half away
// from zero. False when it is not finite or passes 38 digits.
KVX_PLATFORM_EXPORT bool DoubleToUnits(double value, int scale, TUnits& out);

} // namespace kvx::standin
