#pragma once
// Passing texts to and from support libraries as UTF-16 (kovara/kvx_abi.h).
#include <kovara/kvx_abi.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvx {

// The text as a zero-terminated UTF-16 pointer for a call into a library. It is
// valid while `text` lives unchanged; never null.
inline kvx_text Utf16Arg(const QString& text)
{
    return reinterpret_cast<kvx_text>(text.utf16());
}

// The text up to its first zero; null gives an empty text.
inline QString FromUtf16(kvx_text text)
{
    if (!text)
        return QString();
    qsizetype n = 0;
    while (text[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(text), n);
}

// As above, reading at most maxLength units (for buffers that may lack a zero).
inline QString FromUtf16(kvx_text text, qsizetype maxLength)
{
    if (!text || maxLength <= 0)
        return QString();
    qsizetype n = 0;
    while (n < maxLength && text[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(text), n);
}

// A zero-filled buffer a library writes a returned text into.
class Utf16Buffer {
public:
    explicit Utf16Buffer(std::int32_t capacity = 256)
        : FData(static_cast<std::size_t>(capacity > 0 ? capacity : 1), u'\0') {}

    kvx_char16* Data() noexcept { return FData.data(); }
    std::int32_t Capacity() const noexcept { return static_cast<std::int32_t>(FData.size()); }
    // The text up to the first zero (or the whole buffer when a library left none).
    QString Text() const { return FromUtf16(FData.data(), static_cast<qsizetype>(FData.size())); }
    void Clear() noexcept { std::fill(FData.begin(), FData.end(), u'\0'); }

private:
    std::vector<kvx_char16> FData;
};

// Copies `text` into a caller's buffer by the conventions of kvx_abi.h (for
// entry points this program exports itself): at most capacity - 1 units and a
// zero; KVX_S_TRUNCATED when it was cut.
inline kvx_status CopyToUtf16Buffer(const QString& text, kvx_char16* buffer, std::int32_t capacity)
{
    if (!buffer || capacity <= 0)
        return KVX_E_INVALIDARG;
    qsizetype n = std::min<qsizetype>(text.size(), capacity - 1);
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate())
        --n;   // never leave half a character
    for (qsizetype i = 0; i < n; ++i)
        buffer[i] = text.at(i).unicode();
    buffer[n] = 0;
    return n < text.size() ? KVX_S_TRUNCATED : KVX_S_OK;
}

} // namespace kvx
