#include "platform/exact_numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvx::standin {

namespace {

using TU128 = unsigned __int128;

constexpr std::array<TU128, 39> kTens = [] {
    std::array<TU128, 39> t{};
    t[0] = 1;
    for (size_t i = 1; i < t.size(); ++i)
        t[i] = t[i - 1] * 10;
    return t;
}();

// Values kept exact in 128 bits are below 2^127.
constexpr TU128 kSignedLimit = TU128(1) << 127;

TU128 Magnitude(TUnits v) { return v < 0 ? TU128(0) - TU128(v) : TU128(v); }

// An unsigned integer of 256 bits, four 64-bit words, least significant first:
// room for the product of two 38-digit numbers (76 digits).
struct TU256 {
    std::uint64_t W[4] = {0, 0, 0, 0};

    static TU256 Of(TU128 v)
    {
        TU256 r;
        r.W[0] = static_cast<std::uint64_t>(v);
        r.W[1] = static_cast<std::uint64_t>(v >> 64);
        return r;
    }
    bool FitsU128() const { return W[2] == 0 && W[3] == 0; }
    TU128 Low() const { return (TU128(W[1]) << 64) | W[0]; }
    bool IsZero() const { return (W[0] | W[1] | W[2] | W[3]) == 0; }
    int Compare(const TU256& o) const
    {
        for (int i = 3; i >= 0; --i)
            if (W[i] != o.W[i])
                return W[i] < o.W[i] ? -1 : 1;
        return 0;
    }
    void Add(const TU256& o)
    {
        unsigned carry = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t a = W[i], sum = a + o.W[i] + carry;
            carry = (sum < a || (carry && sum == a)) ? 1 : 0;
            W[i] = sum;
        }
    }
    void Subtract(const TU256& o)
    {
        unsigned borrow = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t a = W[i], b = o.W[i];
            const std::uint64_t d = a - b - borrow;
            borrow = (a < b || (a == b && borrow)) ? 1 : 0;
            W[i] = d;
        }
    }
    // False when the result passes 256 bits.
    bool MultiplySmall(std::uint64_t m)
    {
        TU128 carry = 0;
        for (std::uint64_t& w : W) {
            const TU128 p = TU128(w) * m + carry;
            w = static_cast<std::uint64_t>(p);
            carry = p >> 64;
        }
        return carry == 0;
    }
    int BitLength() const
    {
        for (int i = 3; i >= 0; --i)
            if (W[i] != 0)
                return i * 64 + 64 - __builtin_clzll(W[i]);
        return 0;
    }
    bool Bit(int i) const { return (W[i / 64] >> (i % 64)) & 1U; }
    void ShiftLeftOne()
    {
        for (int i = 3; i > 0; --i)
            W[i] = (W[i] << 1) | (W[i - 1] >> 63);
        W[0] <<= 1;
    }
    void ShiftRight(int n)
    {
        while (n >= 64) {
            W[0] = W[1], W[1] = W[2], W[2] = W[3], W[3] = 0;
            n -= 64;
        }
        if (n == 0)
            return;
        for (int i = 0; i < 3; ++i)
            W[i] = (W[i] >> n) | (W[i + 1] << (64 - n));
        W[3] >>= n;
    }
};

TU256 Product(TU128 a, TU128 b)
{
    const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
    TU256 r;
    const TU128 p00 = TU128(a0) * b0, p01 = TU128(a0) * b1, p10 = TU128(a1) * b0, p11 = TU128(a1) * b1;
    r.W[0] = static_cast<std::uint64_t>(p00);
    TU128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
    r.W[1] = static_cast<std::uint64_t>(mid);
    TU128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<std::uint64_t>(p11);
    r.W[2] = static_cast<std::uint64_t>(high);
    r.W[3] = static_cast<std::uint64_t>((high >> 64) + (p11 >> 64));
    return r;
}

// n / d and n % d, bit by bit (d not zero): for the rare values past 128 bits.
void DivideWide(const TU256& n, const TU256& d, TU256& quotient, TU256& rest)
{
    quotient = TU256();
    rest = TU256();
    for (int i = n.BitLength() - 1; i >= 0; --i) {
        rest.ShiftLeftOne();
        rest.W[0] |= n.Bit(i) ? 1U : 0U;
        if (rest.Compare(d) >= 0) {
            rest.Subtract(d);
            quotient.W[i / 64] |= std::uint64_t(1) << (i % 64);
        }
    }
}

// 10^n in 256 bits (n <= 77).
TU256 WideTen(int n)
{
    TU256 r = TU256::Of(kTens[static_cast<size_t>(std::min(n, 38))]);
    for (int i = 38; i < n; ++i)
        r.MultiplySmall(10);
    return r;
}

// n / 10^k rounded or truncated; false when the quotient passes 127 bits.
bool ShrinkWide(const TU256& n, int k, TRounding rounding, TU128& out)
{
    TU256 q = n, rest;
    if (k > 0) {
        const TU256 divisor = WideTen(k);
        DivideWide(n, divisor, q, rest);
        if (rounding == TRounding::HalfAwayFromZero) {
            rest.ShiftLeftOne();
            if (rest.Compare(divisor) >= 0)
                for (std::uint64_t& w : q.W)   // q + 1 (q is far below 2^256)
                    if (++w != 0)
                        break;
        }
    }
    if (!q.FitsU128() || q.Low() >= kSignedLimit)
        return false;
    out = q.Low();
    return true;
}

TUnits Signed(TU128 magnitude, bool negative) { return negative ? -TUnits(magnitude) : TUnits(magnitude); }

} // namespace

TUnits TenPower(int n) { return TUnits(kTens[static_cast<size_t>(std::clamp(n, 0, 38))]); }

bool FitsDigits(TUnits units, int digits) { return Magnitude(units) < kTens[static_cast<size_t>(std::clamp(digits, 0, 38))]; }

bool Rescale(TUnits units, int from, int to, TRounding rounding, TUnits& out)
{
    if (units == 0 || to == from) {
        out = units;
        return true;
    }
    const TU128 m = Magnitude(units);
    if (to > from) {
        const int k = to - from;
        TU128 r = 0;
        if (k > 38 || __builtin_mul_overflow(m, kTens[static_cast<size_t>(k)], &r) || r >= kSignedLimit)
            return false;
        out = Signed(r, units < 0);
        return true;
    }
    const int k = from - to;
    if (k > 38) {
        out = 0;   // |units| < 2^127 < 5 * 10^38
        return true;
    }
    const TU128 divisor = kTens[static_cast<size_t>(k)];
    TU128 q = m / divisor;
    if (rounding == TRounding::HalfAwayFromZero && (m % divisor) * 2 >= divisor)
        ++q;
    out = Signed(q, units < 0);
    return true;
}

bool AddUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out)
{
    const int common = std::max(sa, sb);
    TUnits x = 0, y = 0, sum = 0;
    if (Rescale(a, sa, common, TRounding::Truncate, x) && Rescale(b, sb, common, TRounding::Truncate, y) &&
        !__builtin_add_overflow(x, y, &sum))
        return Rescale(sum, common, scale, TRounding::HalfAwayFromZero, out);
    // Past 128 bits at the common scale (each below 10^76): the magnitudes in
    // 256 bits, the larger's sign.
    TU256 m = TU256::Of(Magnitude(a)), n = TU256::Of(Magnitude(b));
    for (int i = sa; i < common; ++i)
        m.MultiplySmall(10);
    for (int i = sb; i < common; ++i)
        n.MultiplySmall(10);
    bool negative = a < 0;
    if ((a < 0) == (b < 0)) {
        m.Add(n);
    } else if (m.Compare(n) >= 0) {
        m.Subtract(n);
    } else {
        n.Subtract(m);
        m = n;
        negative = b < 0;
    }
    TU128 r = 0;
    if (!ShrinkWide(m, std::max(common - scale, 0), TRounding::HalfAwayFromZero, r))
        return false;
    out = Signed(r, negative);
    return true;
}

bool MultiplyUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out)
{
    const bool negative = (a < 0) != (b < 0);
    const TU128 ma = Magnitude(a), mb = Magnitude(b);
    TU128 p = 0;
    if (!__builtin_mul_overflow(ma, mb, &p) && p < kSignedLimit)
        return Rescale(Signed(p, negative), sa + sb, scale, TRounding::HalfAwayFromZero, out);
    TU256 wide = Product(ma, mb);
    const int drop = sa + sb - scale;
    if (drop < 0) {
        for (int i = 0; i < -drop; ++i)
            if (!wide.MultiplySmall(10))
                return false;
    }
    TU128 q = 0;
    if (!ShrinkWide(wide, std::max(drop, 0), TRounding::HalfAwayFromZero, q))
        return false;
    out = Signed(q, negative);
    return true;
}

bool DivideUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out)
{
    const bool negative = (a < 0) != (b < 0);
    const TU128 ma = Magnitude(a), mb = Magnitude(b);
    // a / b * 10^scale = (ma * 10^shift) / mb
    const int shift = scale - sa + sb;
    if (ma == 0) {
        out = 0;
        return true;
    }
    if (shift >= 0) {
        TU128 n = 0;
        if (shift <= 38 && !__builtin_mul_overflow(ma, kTens[static_cast<size_t>(shift)], &n)) {
            const TU128 q = n / mb;
            if (q >= kSignedLimit)
                return false;
            out = Signed(q, negative);
            return true;
        }
        // ma * 10^shift past 256 bits (78 digits or more) over a divisor of at
        // most 39 digits cannot fit 128 bits.
        if (shift > 77)
            return false;
        TU256 n256 = TU256::Of(ma);
        for (int i = 0; i < shift; ++i)
            if (!n256.MultiplySmall(10))
                return false;
        TU256 q, rest;
        DivideWide(n256, TU256::Of(mb), q, rest);
        if (!q.FitsU128() || q.Low() >= kSignedLimit)
            return false;
        out = Signed(q.Low(), negative);
        return true;
    }
    // The divisor grows instead: mb * 10^-shift.
    TU256 d = TU256::Of(mb);
    for (int i = 0; i < -shift; ++i)
        if (!d.MultiplySmall(10)) {
            out = 0;
            return true;
        }
    TU256 q, rest;
    DivideWide(TU256::Of(ma), d, q, rest);
    out = Signed(q.Low(), negative);
    return true;
}

bool RemainderUnits(TUnits a, int sa, TUnits b, int sb, int scale, TUnits& out)
{
    // Both at the larger scale: each below 10^76, within 256 bits.
    const int common = std::max(sa, sb);
    TUnits x = 0, y = 0;
    if (Rescale(a, sa, common, TRounding::Truncate, x) && Rescale(b, sb, common, TRounding::Truncate, y))
        return Rescale(x % y, common, scale, TRounding::HalfAwayFromZero, out);
    TU256 n = TU256::Of(Magnitude(a)), d = TU256::Of(Magnitude(b));
    for (int i = sa; i < common; ++i)
        n.MultiplySmall(10);
    for (int i = sb; i < common; ++i)
        d.MultiplySmall(10);
    TU256 q, rest;
    DivideWide(n, d, q, rest);
    TU128 r = 0;
    if (scale >= common) {
        for (int i = common; i < scale; ++i)
            if (!rest.MultiplySmall(10))
                return false;
        if (!rest.FitsU128() || rest.Low() >= kSignedLimit)
            return false;
        r = rest.Low();
    } else if (!ShrinkWide(rest, common - scale, TRounding::HalfAwayFromZero, r)) {
        return false;
    }
    out = Signed(r, a < 0);
    return true;
}

void EncodeOrdered(TUnits units, unsigned char* out)
{
    TU128 u = TU128(units) ^ kSignedLimit;
    for (int i = kOrderedBytes - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(u & 0xFF);
        u >>= 8;
    }
}

TUnits DecodeOrdered(const unsigned char* in)
{
    TU128 u = 0;
    for (int i = 0; i < kOrderedBytes; ++i)
        u = (u << 8) | in[i];
    return TUnits(u ^ kSignedLimit);
}

int UnitsChars(TUnits units, int scale, char* buf)
{
    char digits[48];
    int n = 0;
    for (TU128 m = Magnitude(units); m != 0; m /= 10)
        digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    while (n <= scale)
        digits[n++] = '0';
    int k = 0;
    if (units < 0)
        buf[k++] = '-';
    while (n > 0) {
        if (n == scale)
            buf[k++] = '.';
        buf[k++] = digits[--n];
    }
    return k;
}

QString UnitsText(TUnits units, int scale)
{
    char buf[48];
    return QString::fromLatin1(buf, UnitsChars(units, scale, buf));
}

namespace {

// A blank around a number: for UTF-16 text what QChar counts as one, for
// bytes the ASCII ones (a byte outside ASCII is neither a blank nor a digit).
bool IsBlank(QChar c) { return c.isSpace(); }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char16_t Unit(QChar c) { return c.unicode(); }
char16_t Unit(char c) { return static_cast<unsigned char>(c); }

template <class Text>
TParseResult ParseUnitsOf(const Text& text, int scale, TUnits& out)
{
    qsizetype i = 0, end = text.size();
    while (i < end && IsBlank(text[i]))
        ++i;
    while (end > i && IsBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (Unit(text[i]) == u'+' || Unit(text[i]) == u'-'))
        negative = Unit(text[i++]) == u'-';
    TU128 units = 0;
    int digits = 0;          // significant digits taken into units
    int fraction = -1;       // digits after the point so far (-1: no point yet)
    bool any = false, overflow = false;
    int roundDigit = -1;     // the first digit past the scale
    for (; i < end; ++i) {
        const char16_t c = Unit(text[i]);
        if (c == u'.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (c < u'0' || c > u'9')
            return TParseResult::Syntax;
        any = true;
        if (fraction >= 0 && fraction >= scale) {
            if (roundDigit < 0)
                roundDigit = c - u'0';
            continue;
        }
        if (fraction >= 0)
            ++fraction;
        if (units == 0 && c == u'0')
            continue;
        if (++digits > kMaxDecimalDigits)
            overflow = true;
        else
            units = units * 10 + static_cast<unsigned>(c - u'0');
    }
    if (!any)
        return TParseResult::Syntax;
    // The scale's digits the text left out are zeros.
    for (int k = std::max(fraction, 0); k < scale; ++k) {
        if (units != 0 && ++digits > kMaxDecimalDigits)
            overflow = true;
        units *= overflow ? 1 : 10;
    }
    if (overflow)
        return TParseResult::Overflow;
    if (roundDigit >= 5)
        ++units;
    if (units >= kTens[38])
        return TParseResult::Overflow;
    out = Signed(units, negative);
    return TParseResult::Ok;
}

} // namespace

TParseResult ParseUnits(QStringView text, int scale, TUnits& out)
{
    return ParseUnitsOf(text, scale, out);
}

TParseResult ParseUnits(std::string_view text, int scale, TUnits& out)
{
    return ParseUnitsOf(text, scale, out);
}

double UnitsToDouble(TUnits units, int scale)
{
    // Both exact as doubles: one correctly rounded division.
    if (Magnitude(units) < (TU128(1) << 53) && scale <= 22) {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return static_cast<double>(static_cast<std::int64_t>(units)) / kPowers[scale];
    }
    char buf[64];
    int n = 0;
    if (units < 0)
        buf[n++] = '-';
    char digits[48];
    int d = 0;
    for (TU128 m = Magnitude(units); m != 0; m /= 10)
        digits[d++] = static_cast<char>('0' + static_cast<int>(m % 10));
    while (d > 0)
        buf[n++] = digits[--d];
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "e%d", -scale);
    return std::strtod(buf, nullptr);
}

float UnitsToFloat(TUnits units, int scale)
{
    char buf[64];
    int n = UnitsChars(units, scale, buf);
    buf[n] = '\0';
    return std::strtof(buf, nullptr);
}

bool DoubleToUnits(double value, int scale, TUnits& out)
{
    if (!std::isfinite(value))
        return false;
    if (value == 0.0) {
        out = 0;
        return true;
    }
    // value = mantissa * 2^exponent, mantissa a 53-bit integer.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    TU256 n = Product(mantissa, kTens[static_cast<size_t>(std::clamp(scale, 0, 38))]);
    TU128 q = 0;
    if (exponent >= 0) {
        if (exponent >= 128)
            return false;
        for (int i = 0; i < exponent; ++i) {
            n.ShiftLeftOne();
            if (n.W[3] >> 63)
                return false;
        }
        if (!n.FitsU128() || n.Low() >= kSignedLimit)
            return false;
        q = n.Low();
    } else {
        const int shift = -exponent;
        if (shift >= n.BitLength() + 1) {
            out = 0;
            return true;
        }
        // The bits shifted out decide the rounding: half is the highest of them.
        const bool half = n.Bit(shift - 1);
        n.ShiftRight(shift);
        if (!n.FitsU128() || n.Low() >= kSignedLimit)
            return false;
        q = n.Low() + (half ? 1 : 0);
    }
    if (q >= kTens[38])
        return false;
    out = Signed(q, value < 0);
    return true;
}

} // namespace kvx::standin
