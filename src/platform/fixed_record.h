#pragma once
// Fixed-size records: plain structs whose bytes are the stored or exchanged
// form (key files, connection keys, records handed to other programs). They are
// built from one-byte fields only (uint8_t, char arrays, ShortString), so they
// have no padding and no alignment needs; each record type static_asserts its
// size where it is declared.
//
// Records are zero-filled before they are set, and compared byte for byte.
#include <QByteArray>

#include <cstring>
#include <type_traits>

namespace kvx {

template <typename T>
concept FixedRecordType = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> && alignof(T) == 1;

template <FixedRecordType T>
void ZeroFill(T& record) noexcept
{
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

template <FixedRecordType T>
bool RecordEquals(const T& a, const T& b) noexcept
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <FixedRecordType T>
QByteArray RecordBytes(const T& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(T));
}

// Fills the record from exactly sizeof(T) bytes; false (record zero-filled)
// when the size differs, so a short or long file is never half-read.
template <FixedRecordType T>
bool RecordFromBytes(const QByteArray& bytes, T& record) noexcept
{
    if (bytes.size() != static_cast<qsizetype>(sizeof(T))) {
        ZeroFill(record);
        return false;
    }
    std::memcpy(static_cast<void*>(&record), bytes.constData(), sizeof(T));
    return true;
}

} // namespace kvx
