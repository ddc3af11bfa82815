#pragma once
// The values of one grid column, kept compact: a slot a cell (32 bits for
// texts, Booleans, dates, times and integers that fit; 64 bits for floats,
// date-times and larger integers) and one bit for Null; texts as UTF-8 with a
// length prefix in blocks of up to 1 MB. A column takes the kind of
// the first value written into it (integer, float, Boolean, text, date,
// date-time, time) and keeps every value in that kind's form; a value of
// another kind turns the column into one that keeps each value as it came
// (an integer into a float column is kept as a float). Reading gives the
// value back as it was written: integers as qlonglong, the Qt date and time
// types as they were, texts as QString. A column that never got a value
// holds nothing but its length.
//
// This is what lets a grid hold a million fetched rows in a little more than
// their own size.
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvx {

// UTF-8 texts in blocks, each after its length; a text is known by a 32-bit
// handle (block and offset). Blocks grow from 4 KB to 1 MB; a text that does
// not fit a block is kept on its own.
class TGridTextArena {
public:
    TGridTextArena() = default;
    TGridTextArena(TGridTextArena&&) noexcept = default;
    TGridTextArena& operator=(TGridTextArena&&) noexcept = default;
    std::uint32_t Add(std::string_view Text);
    std::string_view View(std::uint32_t Handle) const;
    void Clear();
    // Forgets every text but keeps the blocks for the texts added next.
    void Recycle();
    // Bytes held.
    std::size_t Capacity() const { return FCapacity; }

private:
    struct TBlock {
        std::unique_ptr<char[]> Data;
        std::uint32_t Size = 0;
        std::uint32_t Used = 0;
    };
    std::vector<TBlock> FBlocks;
    std::vector<TBlock> FSpareBlocks;   // kept by Recycle, the smallest last
    std::vector<std::string> FLarge;
    std::size_t FCapacity = 0;
};

// A growable array of plain numbers for the column slots. Large arrays live
// in pages of their own that grow and shrink by remapping, not by copying:
// a column of a million rows then grows while a fetch goes on without the
// long pause a copy of every slot (and the fresh pages it touches) would
// cost the thread that shows the grid.
template <class T>
class TGridSlotArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TGridSlotArray() = default;
    TGridSlotArray(TGridSlotArray&& Other) noexcept { Swap(Other); }
    TGridSlotArray& operator=(TGridSlotArray&& Other) noexcept
    {
        TGridSlotArray(std::move(Other)).Swap(*this);
        return *this;
    }
    ~TGridSlotArray() { Release(); }

    std::size_t size() const { return FSize; }
    std::size_t capacity() const { return FCapacity; }
    T& operator[](std::size_t i) { return FData[i]; }
    const T& operator[](std::size_t i) const { return FData[i]; }
    // Grows (new elements Fill) or shrinks.
    void resize(std::size_t Count, T Fill = T());
    // One more element at the end: what a fetch does for every cell.
    void push_back(T Value)
    {
        if (FSize == FCapacity)
            Grow();
        FData[FSize++] = Value;
    }
    void assign(std::size_t Count, T Fill);
    void erase_at(std::size_t Index);
    void shrink_to_fit() { Reallocate(FSize); }

private:
    void Swap(TGridSlotArray& Other) noexcept
    {
        std::swap(FData, Other.FData);
        std::swap(FSize, Other.FSize);
        std::swap(FCapacity, Other.FCapacity);
    }
    void Reallocate(std::size_t Capacity);
    void Grow();
    void Release();
    T* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

enum class TGridStoreKind : std::uint8_t { Empty, Integer, Float, Boolean, Text, Date, DateTime, Time, Variant };

class TGridColumnStore {
public:
    TGridColumnStore() = default;
    TGridColumnStore(TGridColumnStore&&) noexcept = default;
    TGridColumnStore& operator=(TGridColumnStore&&) noexcept = default;

    int Count() const { return FCount; }
    TGridStoreKind Kind() const { return FKind; }
    // Grows (new cells Null) or shrinks the column.
    void Resize(int Count);
    void Append(const QVariant& Value);
    // The same for a value at hand, without a QVariant (a text as its UTF-8):
    // what a fetch appends cell by cell.
    void AppendNull() { Resize(FCount + 1); }
    void AppendInteger(qint64 Value);
    void AppendFloat(double Value);
    void AppendBoolean(bool Value);
    void AppendText(std::string_view Utf8);
    // An invalid QVariant is Null.
    void Set(int Row, const QVariant& Value);
    QVariant Get(int Row) const;
    bool IsNull(int Row) const;
    void Erase(int Row);
    void Clear();
    // Appends the cells of another column (taken over; it is left empty,
    // with the room it had where its cells were copied).
    void AppendColumn(TGridColumnStore&& Other);
    // Empties the column but keeps its room, for cells of any kind next.
    void Recycle();

    // Fast reads for sorting: the number of a numeric, Boolean, date or time
    // cell (false for Null and for other kinds); the UTF-8 text of a text cell.
    bool Number(int Row, double& Value) const;
    bool IsNumeric() const;
    std::string_view Text(int Row) const;

    // Bytes the column holds (slots, Null bits, texts and kept values).
    std::size_t MemoryBytes() const;
    // Gives back the room kept for growth (after a fetch).
    void ShrinkToFit();

private:
    static TGridStoreKind KindOf(const QVariant& Value);
    bool Wide() const;                   // 64-bit slots
    std::uint64_t Slot(int Row) const;
    void SetSlot(int Row, std::uint64_t Value);
    std::uint64_t SlotOf(const QVariant& Value);
    // Appends a cell of that kind with that slot when the column keeps the
    // kind or none yet; false (nothing appended) otherwise.
    bool AppendSlot(TGridStoreKind Kind, std::uint64_t Value);
    void Materialize();                  // Empty -> slots of Nulls
    void ConvertTo(TGridStoreKind Kind); // Integer -> Float, anything -> Variant
    void Widen();                        // 32-bit integers -> 64-bit
    void SetNull(int Row, bool Null);

    TGridStoreKind FKind = TGridStoreKind::Empty;
    bool FWideIntegers = false;
    int FCount = 0;
    TGridSlotArray<std::uint32_t> FNarrow;  // texts, Booleans, dates, times, 32-bit integers
    TGridSlotArray<std::uint64_t> FWide;    // floats, date-times, 64-bit integers
    TGridSlotArray<std::uint64_t> FNulls;   // bit set: Null
    std::vector<QVariant> FVariants;     // kind Variant only
    TGridTextArena FTexts;
    std::size_t FWastedText = 0;
};

} // namespace kvx
