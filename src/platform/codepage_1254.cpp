#include "platform/codepage_1254.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kvx {

namespace {

// Bytes 0x80..0xFF. Bytes below 0x80 are ASCII. Bytes 0xA0..0xFF follow
// Latin-1 except for the six Turkish letters at 0xD0, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE.
constexpr std::array<char16_t, 128> kHigh = {
    // 0x80
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
    // 0x90
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
    // 0xA0
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    // 0xB0
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    // 0xC0
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    // 0xD0
    0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
    // 0xE0
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    // 0xF0
    0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,
};

// The same table sorted by character, for encoding.
using Pair = std::pair<char16_t, unsigned char>;
constexpr std::array<Pair, 128> MakeReverse()
{
    std::array<Pair, 128> r{};
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        r[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(r.begin(), r.end());
    return r;
}
constexpr std::array<Pair, 128> kReverse = MakeReverse();

bool Lookup(char16_t ch, unsigned char& byte)
{
    if (ch < 0x80) {
        byte = static_cast<unsigned char>(ch);
        return true;
    }
    const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), Pair{ch, 0});
    if (it == kReverse.end() || it->first != ch)
        return false;
    byte = it->second;
    return true;
}

} // namespace

QChar Cp1254ToChar(unsigned char byte)
{
    return byte < 0x80 ? QChar(byte) : QChar(kHigh[byte - 0x80]);
}

unsigned char CharToCp1254(char16_t ch)
{
    unsigned char b = '?';
    return Lookup(ch, b) ? b : static_cast<unsigned char>('?');
}

bool IsCp1254Char(char16_t ch)
{
    unsigned char b;
    return Lookup(ch, b);
}

QByteArray ToCp1254(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // One character, one '?': the pair stands for a single code point.
            out.append('?');
            ++i;
            continue;
        }
        out.append(static_cast<char>(CharToCp1254(c.unicode())));
    }
    return out;
}

QString FromCp1254(const char* bytes, qsizetype length)
{
    QString out;
    out.resize(length);
    QChar* d = out.data();
    for (qsizetype i = 0; i < length; ++i)
        d[i] = Cp1254ToChar(static_cast<unsigned char>(bytes[i]));
    return out;
}

QString FromCp1254(const QByteArray& bytes)
{
    return FromCp1254(bytes.constData(), bytes.size());
}

} // namespace kvx
