#pragma once
// One-byte length-prefixed strings of a fixed capacity, the layout of a string
// field inside a fixed-size record: a length byte followed by N one-byte
// characters, sizeof == N + 1, no padding.
//
// The code page is a template parameter: Cp1254 (Turkish Windows code page,
// the default, what the family's key files and connection keys hold) or Latin1.
// Characters the code page lacks are stored as '?'. Setting a text longer than
// N characters keeps its first N characters. Bytes after the length are always
// zero, so two strings holding the same text are equal byte for byte.
#include "platform/codepage_1254.h"
#include "platform/fixed_record.h"

#include <QString>

#include <cstdint>
#include <cstring>

namespace kvx {

enum class ShortStringCodePage { Cp1254, Latin1 };

template <std::size_t N, ShortStringCodePage CP = ShortStringCodePage::Cp1254>
struct ShortString {
    static_assert(N >= 1 && N <= 255, "a one-byte length holds at most 255 characters");
    static constexpr std::size_t Capacity = N;

    std::uint8_t Len = 0;
    char Chars[N] = {};

    ShortString() = default;
    explicit ShortString(const QString& text) { Set(text); }

    // Stores the text, cut to N characters; the rest of the field is zeroed.
    void Set(const QString& text)
    {
        QByteArray bytes = Encode(text);
        if (bytes.size() > static_cast<qsizetype>(N))
            bytes.truncate(static_cast<qsizetype>(N));
        std::memset(Chars, 0, N);
        std::memcpy(Chars, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        Len = static_cast<std::uint8_t>(bytes.size());
    }

    // The stored text. A length byte above N (a damaged record) reads as N.
    QString ToString() const
    {
        const std::size_t n = Length();
        if constexpr (CP == ShortStringCodePage::Cp1254)
            return FromCp1254(Chars, static_cast<qsizetype>(n));
        else
            return QString::fromLatin1(Chars, static_cast<qsizetype>(n));
    }

    std::size_t Length() const noexcept { return Len <= N ? Len : N; }
    bool IsEmpty() const noexcept { return Len == 0; }
    QByteArray Bytes() const { return QByteArray(Chars, static_cast<qsizetype>(Length())); }
    void Clear() noexcept
    {
        Len = 0;
        std::memset(Chars, 0, N);
    }

    friend bool operator==(const ShortString& a, const ShortString& b) noexcept
    {
        return std::memcmp(&a, &b, sizeof(ShortString)) == 0;
    }

private:
    static QByteArray Encode(const QString& text)
    {
        if constexpr (CP == ShortStringCodePage::Cp1254) {
            return ToCp1254(text);
        } else {
            QByteArray out;
            out.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                    ++i;
                out.append(c.unicode() <= 0xFF && !c.isSurrogate() ? static_cast<char>(c.unicode()) : '?');
            }
            return out;
        }
    }
};

static_assert(sizeof(ShortString<50>) == 51 && alignof(ShortString<50>) == 1);
static_assert(FixedRecordType<ShortString<38>>);

} // namespace kvx
