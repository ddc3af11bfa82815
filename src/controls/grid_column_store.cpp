#include "controls/grid_column_store.h"

#include "platform/exception.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kvx {

namespace {

constexpr int kOffsetBits = 20;
constexpr std::uint32_t kMaxBlockSize = 1u << kOffsetBits;
constexpr std::uint32_t kFirstBlockSize = 4096;
constexpr std::uint32_t kLargeBlock = (1u << (32 - kOffsetBits)) - 1;   // the handle's block of texts kept alone
constexpr std::uint32_t kEmptyText = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxLarge = (1u << kOffsetBits) - 1;

std::uint64_t DoubleBits(double d)
{
    std::uint64_t u = 0;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double BitsDouble(std::uint64_t u)
{
    double d = 0;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

bool IsIntegerType(int Id)
{
    switch (Id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

// The bytes of a length as a prefix (7 bits a byte, the high bit: more).
int PutLength(char* To, std::uint32_t Length)
{
    int n = 0;
    while (Length >= 0x80) {
        To[n++] = static_cast<char>((Length & 0x7F) | 0x80);
        Length >>= 7;
    }
    To[n++] = static_cast<char>(Length);
    return n;
}

std::uint32_t GetLength(const char*& From)
{
    std::uint32_t length = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned char>(*From++);
        length |= std::uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return length;
        shift += 7;
    }
}

} // namespace

// ---- Text arena ----------------------------------------------------------------------------------

std::uint32_t TGridTextArena::Add(std::string_view Text)
{
    const auto length = static_cast<std::uint32_t>(Text.size());
    if (length == 0)
        return kEmptyText;
    const std::uint32_t needed = length + 5;
    if (needed > kMaxBlockSize || FBlocks.size() >= kLargeBlock) {
        if (FLarge.size() >= kMaxLarge)
            throw Exception(QStringLiteral("A grid column cannot hold more text."));
        FLarge.emplace_back(Text);
        FCapacity += FLarge.back().capacity();
        return (kLargeBlock << kOffsetBits) | static_cast<std::uint32_t>(FLarge.size() - 1);
    }
    if ((FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < needed) && !FSpareBlocks.empty()
        && FSpareBlocks.back().Size >= needed) {
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.push_back(std::move(FSpareBlocks.back()));
        FSpareBlocks.pop_back();
    }
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < needed) {
        const std::uint32_t last = FBlocks.empty() ? kFirstBlockSize / 2 : FBlocks.back().Size;
        const std::uint32_t size = std::max(std::min(last * 2, kMaxBlockSize), needed);
        TBlock block;
        block.Data.reset(new char[size]);
        block.Size = size;
        FCapacity += size;
        FBlocks.push_back(std::move(block));
    }
    TBlock& block = FBlocks.back();
    const std::uint32_t offset = block.Used;
    char* at = block.Data.get() + offset;
    const int prefix = PutLength(at, length);
    std::memcpy(at + prefix, Text.data(), length);
    block.Used += static_cast<std::uint32_t>(prefix) + length;
    return (static_cast<std::uint32_t>(FBlocks.size() - 1) << kOffsetBits) | offset;
}

std::string_view TGridTextArena::View(std::uint32_t Handle) const
{
    if (Handle == kEmptyText)
        return {};
    const std::uint32_t block = Handle >> kOffsetBits;
    const std::uint32_t offset = Handle & (kMaxBlockSize - 1);
    if (block == kLargeBlock)
        return FLarge[offset];
    const char* at = FBlocks[block].Data.get() + offset;
    const std::uint32_t length = GetLength(at);
    return {at, length};
}

void TGridTextArena::Clear()
{
    FBlocks.clear();
    FSpareBlocks.clear();
    FLarge.clear();
    FCapacity = 0;
}

void TGridTextArena::Recycle()
{
    FSpareBlocks.reserve(FSpareBlocks.size() + FBlocks.size());
    while (!FBlocks.empty()) {
        FBlocks.back().Used = 0;
        FSpareBlocks.push_back(std::move(FBlocks.back()));
        FBlocks.pop_back();
    }
    std::sort(FSpareBlocks.begin(), FSpareBlocks.end(),
              [](const TBlock& a, const TBlock& b) { return a.Size > b.Size; });
    for (const std::string& text : FLarge)
        FCapacity -= text.capacity();
    FLarge.clear();
}

// ---- Slot arrays ---------------------------------------------------------------------------------

namespace {

// From this size on an array has pages of its own (mmap), which grow in place
// or move without copying (mremap).
constexpr std::size_t kOwnPagesBytes = std::size_t(1) << 20;

std::size_t PageRounded(std::size_t Bytes)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (Bytes + page - 1) / page * page;
}

// Moves a buffer of Old bytes (kept by malloc below kOwnPagesBytes, in own
// pages from there on) to one of New bytes; null for New == 0.
void* ReallocateSlots(void* Data, std::size_t Old, std::size_t New)
{
    const bool oldPages = Old >= kOwnPagesBytes, newPages = New >= kOwnPagesBytes;
    if (New == 0) {
        if (oldPages)
            munmap(Data, PageRounded(Old));
        else
            std::free(Data);
        return nullptr;
    }
    void* to = nullptr;
    if (oldPages && newPages) {
        to = mremap(Data, PageRounded(Old), PageRounded(New), MREMAP_MAYMOVE);
        if (to == MAP_FAILED)
            throw std::bad_alloc();
        return to;
    }
    if (!oldPages && !newPages) {
        to = std::realloc(Data, New);
        if (!to)
            throw std::bad_alloc();
        return to;
    }
    if (newPages) {
        to = mmap(nullptr, PageRounded(New), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (to == MAP_FAILED)
            throw std::bad_alloc();
    } else {
        to = std::malloc(New);
        if (!to)
            throw std::bad_alloc();
    }
    if (Data)
        std::memcpy(to, Data, std::min(Old, New));
    ReallocateSlots(Data, Old, 0);
    return to;
}

} // namespace

template <class T>
void TGridSlotArray<T>::Reallocate(std::size_t Capacity)
{
    if (Capacity == FCapacity)
        return;
    FData = static_cast<T*>(ReallocateSlots(FData, FCapacity * sizeof(T), Capacity * sizeof(T)));
    FCapacity = Capacity;
    FSize = std::min(FSize, Capacity);
}

template <class T>
void TGridSlotArray<T>::Release()
{
    Reallocate(0);
    FSize = 0;
}

template <class T>
void TGridSlotArray<T>::Grow()
{
    // A fetch hands its rows over thousands at a time, each chunk's columns
    // new: they start with room for a few dozen rather than growing from one.
    constexpr std::size_t kLeast = 64;
    Reallocate(std::max(kLeast, FCapacity + FCapacity / 2));
}

template <class T>
void TGridSlotArray<T>::resize(std::size_t Count, T Fill)
{
    if (Count > FCapacity)
        Reallocate(std::max(Count, FCapacity + FCapacity / 2));
    for (std::size_t i = FSize; i < Count; ++i)
        FData[i] = Fill;
    FSize = Count;
}

template <class T>
void TGridSlotArray<T>::assign(std::size_t Count, T Fill)
{
    FSize = 0;
    resize(Count, Fill);
}

template <class T>
void TGridSlotArray<T>::erase_at(std::size_t Index)
{
    if (Index >= FSize)
        return;
    std::memmove(FData + Index, FData + Index + 1, (FSize - Index - 1) * sizeof(T));
    --FSize;
}

template class TGridSlotArray<std::uint32_t>;
template class TGridSlotArray<std::uint64_t>;

// ---- Column --------------------------------------------------------------------------------------

TGridStoreKind TGridColumnStore::KindOf(const QVariant& Value)
{
    const int id = Value.typeId();
    if (IsIntegerType(id))
        return TGridStoreKind::Integer;
    switch (id) {
    case QMetaType::Double: case QMetaType::Float: return TGridStoreKind::Float;
    case QMetaType::Bool: return TGridStoreKind::Boolean;
    case QMetaType::QString: return TGridStoreKind::Text;
    case QMetaType::QDate: return TGridStoreKind::Date;
    case QMetaType::QTime: return TGridStoreKind::Time;
    case QMetaType::QDateTime:
        // Only local times come back exactly from their milliseconds.
        return Value.toDateTime().timeSpec() == Qt::LocalTime ? TGridStoreKind::DateTime : TGridStoreKind::Variant;
    default: return TGridStoreKind::Variant;
    }
}

bool TGridColumnStore::Wide() const
{
    return FKind == TGridStoreKind::Float || FKind == TGridStoreKind::DateTime
        || (FKind == TGridStoreKind::Integer && FWideIntegers);
}

std::uint64_t TGridColumnStore::Slot(int Row) const
{
    const auto r = static_cast<std::size_t>(Row);
    if (Wide())
        return FWide[r];
    // Narrow integers are kept as 32-bit two's complement.
    return FKind == TGridStoreKind::Integer || FKind == TGridStoreKind::Date
               ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(FNarrow[r])))
               : FNarrow[r];
}

void TGridColumnStore::SetSlot(int Row, std::uint64_t Value)
{
    const auto r = static_cast<std::size_t>(Row);
    if (FKind == TGridStoreKind::Integer && !FWideIntegers) {
        const auto v = static_cast<std::int64_t>(Value);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            Widen();
    }
    if (Wide())
        FWide[r] = Value;
    else
        FNarrow[r] = static_cast<std::uint32_t>(Value);
}

void TGridColumnStore::Widen()
{
    FWide.assign(FNarrow.size(), 0);
    for (std::size_t r = 0; r < FNarrow.size(); ++r)
        FWide[r] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(FNarrow[r])));
    FNarrow = TGridSlotArray<std::uint32_t>();
    FWideIntegers = true;
}

std::uint64_t TGridColumnStore::SlotOf(const QVariant& Value)
{
    switch (FKind) {
    case TGridStoreKind::Integer: return static_cast<std::uint64_t>(Value.toLongLong());
    case TGridStoreKind::Float: return DoubleBits(Value.toDouble());
    case TGridStoreKind::Boolean: return Value.toBool() ? 1 : 0;
    case TGridStoreKind::Text: {
        const QByteArray utf8 = Value.toString().toUtf8();
        return FTexts.Add(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    case TGridStoreKind::Date: return static_cast<std::uint64_t>(Value.toDate().toJulianDay());
    case TGridStoreKind::DateTime: return static_cast<std::uint64_t>(Value.toDateTime().toMSecsSinceEpoch());
    case TGridStoreKind::Time: return static_cast<std::uint64_t>(Value.toTime().msecsSinceStartOfDay());
    default: return 0;
    }
}

void TGridColumnStore::SetNull(int Row, bool Null)
{
    const std::uint64_t bit = std::uint64_t(1) << (Row & 63);
    std::uint64_t& word = FNulls[static_cast<std::size_t>(Row) >> 6];
    word = Null ? (word | bit) : (word & ~bit);
}

bool TGridColumnStore::IsNull(int Row) const
{
    if (Row < 0 || Row >= FCount || FKind == TGridStoreKind::Empty)
        return true;
    if (FKind == TGridStoreKind::Variant)
        return !FVariants[static_cast<std::size_t>(Row)].isValid();
    return (FNulls[static_cast<std::size_t>(Row) >> 6] >> (Row & 63)) & 1;
}

void TGridColumnStore::Materialize()
{
    if (Wide())
        FWide.assign(static_cast<std::size_t>(FCount), 0);
    else
        FNarrow.assign(static_cast<std::size_t>(FCount), 0);
    FNulls.assign((static_cast<std::size_t>(FCount) + 63) / 64, ~std::uint64_t(0));
}

void TGridColumnStore::Resize(int Count)
{
    Count = std::max(Count, 0);
    if (FKind == TGridStoreKind::Variant) {
        FVariants.resize(static_cast<std::size_t>(Count));
    } else if (FKind != TGridStoreKind::Empty) {
        if (Wide())
            FWide.resize(static_cast<std::size_t>(Count), 0);
        else
            FNarrow.resize(static_cast<std::size_t>(Count), 0);
        FNulls.resize((static_cast<std::size_t>(Count) + 63) / 64, ~std::uint64_t(0));
        for (int r = FCount; r < Count && (r & 63); ++r)
            SetNull(r, true);
    }
    FCount = Count;
    if (FCount == 0)
        Clear();
}

void TGridColumnStore::Clear()
{
    FKind = TGridStoreKind::Empty;
    FWideIntegers = false;
    FCount = 0;
    FNarrow = TGridSlotArray<std::uint32_t>();
    FWide = TGridSlotArray<std::uint64_t>();
    FNulls = TGridSlotArray<std::uint64_t>();
    FVariants = {};
    FTexts.Clear();
    FWastedText = 0;
}

void TGridColumnStore::Recycle()
{
    FKind = TGridStoreKind::Empty;
    FWideIntegers = false;
    FCount = 0;
    FNarrow.resize(0);
    FWide.resize(0);
    FNulls.resize(0);
    FVariants.clear();
    FTexts.Recycle();
    FWastedText = 0;
}

void TGridColumnStore::ShrinkToFit()
{
    FNarrow.shrink_to_fit();
    FWide.shrink_to_fit();
    FNulls.shrink_to_fit();
    FVariants.shrink_to_fit();
}

void TGridColumnStore::ConvertTo(TGridStoreKind Kind)
{
    if (Kind == TGridStoreKind::Float && FKind == TGridStoreKind::Integer) {
        TGridSlotArray<std::uint64_t> floats;
        floats.assign(static_cast<std::size_t>(FCount), 0);
        for (int r = 0; r < FCount; ++r)
            floats[static_cast<std::size_t>(r)] = DoubleBits(double(static_cast<std::int64_t>(Slot(r))));
        FNarrow = TGridSlotArray<std::uint32_t>();
        FWide = std::move(floats);
        FKind = Kind;
        FWideIntegers = false;
        return;
    }
    std::vector<QVariant> values(static_cast<std::size_t>(FCount));
    for (int r = 0; r < FCount; ++r)
        values[static_cast<std::size_t>(r)] = Get(r);
    FNarrow = TGridSlotArray<std::uint32_t>();
    FWide = TGridSlotArray<std::uint64_t>();
    FNulls = TGridSlotArray<std::uint64_t>();
    FTexts.Clear();
    FWastedText = 0;
    FVariants = std::move(values);
    FKind = TGridStoreKind::Variant;
}

void TGridColumnStore::Append(const QVariant& Value)
{
    Resize(FCount + 1);
    Set(FCount - 1, Value);
}

bool TGridColumnStore::AppendSlot(TGridStoreKind Kind, std::uint64_t Value)
{
    if (FKind == TGridStoreKind::Empty) {
        FKind = Kind;
        Materialize();
    } else if (FKind != Kind) {
        return false;
    }
    const auto row = static_cast<std::size_t>(FCount);
    if (FKind == TGridStoreKind::Integer && !FWideIntegers) {
        const auto v = static_cast<std::int64_t>(Value);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            Widen();
    }
    if (Wide())
        FWide.push_back(Value);
    else
        FNarrow.push_back(static_cast<std::uint32_t>(Value));
    // A fetch appends every cell here: the row's Null bit is cleared in place.
    if (FNulls.size() <= row >> 6)
        FNulls.resize((row >> 6) + 1, 0);
    else
        FNulls[row >> 6] &= ~(std::uint64_t(1) << (row & 63));
    ++FCount;
    return true;
}

void TGridColumnStore::AppendInteger(qint64 Value)
{
    if (!AppendSlot(TGridStoreKind::Integer, static_cast<std::uint64_t>(Value)))
        Append(Value);
}

void TGridColumnStore::AppendFloat(double Value)
{
    if (!AppendSlot(TGridStoreKind::Float, DoubleBits(Value)))
        Append(Value);
}

void TGridColumnStore::AppendBoolean(bool Value)
{
    if (!AppendSlot(TGridStoreKind::Boolean, Value ? 1 : 0))
        Append(Value);
}

void TGridColumnStore::AppendText(std::string_view Utf8)
{
    if (FKind == TGridStoreKind::Empty || FKind == TGridStoreKind::Text)
        AppendSlot(TGridStoreKind::Text, FTexts.Add(Utf8));
    else
        Append(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

void TGridColumnStore::Set(int Row, const QVariant& Value)
{
    if (Row < 0 || Row >= FCount)
        return;
    if (!Value.isValid()) {
        if (FKind == TGridStoreKind::Variant)
            FVariants[static_cast<std::size_t>(Row)] = QVariant();
        else if (FKind != TGridStoreKind::Empty)
            SetNull(Row, true);
        return;
    }
    const TGridStoreKind kind = KindOf(Value);
    if (FKind == TGridStoreKind::Empty) {
        FKind = kind;
        if (kind == TGridStoreKind::Variant)
            FVariants.resize(static_cast<std::size_t>(FCount));
        else
            Materialize();
    } else if (FKind != kind && FKind != TGridStoreKind::Variant) {
        if (FKind == TGridStoreKind::Integer && kind == TGridStoreKind::Float)
            ConvertTo(TGridStoreKind::Float);
        else if (!(FKind == TGridStoreKind::Float && kind == TGridStoreKind::Integer))
            ConvertTo(TGridStoreKind::Variant);
    }
    if (FKind == TGridStoreKind::Variant) {
        FVariants[static_cast<std::size_t>(Row)] = Value;
        return;
    }
    if (FKind == TGridStoreKind::Text && !IsNull(Row)) {
        FWastedText += FTexts.View(static_cast<std::uint32_t>(Slot(Row))).size();
        if (FWastedText > (std::size_t(1) << 20) && FWastedText * 2 > FTexts.Capacity()) {
            // Rewritten texts leave their old bytes behind: copy the live ones.
            TGridTextArena live;
            for (int r = 0; r < FCount; ++r)
                if (!IsNull(r) && r != Row)
                    FNarrow[static_cast<std::size_t>(r)] = live.Add(FTexts.View(FNarrow[static_cast<std::size_t>(r)]));
            FTexts = std::move(live);
            FWastedText = 0;
        }
    }
    SetSlot(Row, SlotOf(Value));
    SetNull(Row, false);
}

QVariant TGridColumnStore::Get(int Row) const
{
    if (IsNull(Row))
        return {};
    if (FKind == TGridStoreKind::Variant)
        return FVariants[static_cast<std::size_t>(Row)];
    const std::uint64_t s = Slot(Row);
    switch (FKind) {
    case TGridStoreKind::Integer: return qlonglong(static_cast<std::int64_t>(s));
    case TGridStoreKind::Float: return BitsDouble(s);
    case TGridStoreKind::Boolean: return s != 0;
    case TGridStoreKind::Text: {
        const std::string_view t = FTexts.View(static_cast<std::uint32_t>(s));
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case TGridStoreKind::Date: return QDate::fromJulianDay(static_cast<qint64>(static_cast<std::int64_t>(s)));
    case TGridStoreKind::DateTime: return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(s));
    case TGridStoreKind::Time: return QTime::fromMSecsSinceStartOfDay(static_cast<int>(s));
    default: return {};
    }
}

void TGridColumnStore::Erase(int Row)
{
    if (Row < 0 || Row >= FCount)
        return;
    if (FKind == TGridStoreKind::Variant) {
        FVariants.erase(FVariants.begin() + Row);
    } else if (FKind != TGridStoreKind::Empty) {
        if (FKind == TGridStoreKind::Text && !IsNull(Row))
            FWastedText += FTexts.View(static_cast<std::uint32_t>(Slot(Row))).size();
        if (Wide())
            FWide.erase_at(static_cast<std::size_t>(Row));
        else
            FNarrow.erase_at(static_cast<std::size_t>(Row));
        for (int r = Row; r + 1 < FCount; ++r)
            SetNull(r, (FNulls[static_cast<std::size_t>(r + 1) >> 6] >> ((r + 1) & 63)) & 1);
        FNulls.resize((static_cast<std::size_t>(FCount - 1) + 63) / 64);
    }
    --FCount;
    if (FCount == 0)
        Clear();
}

void TGridColumnStore::AppendColumn(TGridColumnStore&& Other)
{
    if (Other.FCount == 0)
        return;
    if (FCount == 0) {
        *this = std::move(Other);
        Other.Clear();
        return;
    }
    if (Other.FKind == TGridStoreKind::Empty) {
        Resize(FCount + Other.FCount);
        Other.Recycle();
        return;
    }
    if (FKind == TGridStoreKind::Empty) {
        FKind = Other.FKind;
        FWideIntegers = Other.FWideIntegers;
        if (FKind == TGridStoreKind::Variant)
            FVariants.resize(static_cast<std::size_t>(FCount));
        else
            Materialize();
    }
    const bool numbers = (FKind == TGridStoreKind::Float || FKind == TGridStoreKind::Integer)
                      && (Other.FKind == TGridStoreKind::Float || Other.FKind == TGridStoreKind::Integer);
    if ((FKind != Other.FKind && !numbers) || FKind == TGridStoreKind::Variant) {
        if (FKind != TGridStoreKind::Variant)
            ConvertTo(TGridStoreKind::Variant);
        FVariants.reserve(FVariants.size() + static_cast<std::size_t>(Other.FCount));
        for (int r = 0; r < Other.FCount; ++r)
            FVariants.push_back(Other.Get(r));
        FCount += Other.FCount;
        Other.Recycle();
        return;
    }
    if (FKind == TGridStoreKind::Integer && Other.FKind == TGridStoreKind::Float)
        ConvertTo(TGridStoreKind::Float);
    if (FKind == TGridStoreKind::Integer && Other.FWideIntegers && !FWideIntegers)
        Widen();
    const int base = FCount;
    Resize(FCount + Other.FCount);
    for (int r = 0; r < Other.FCount; ++r) {
        if (Other.IsNull(r))
            continue;
        std::uint64_t s = Other.Slot(r);
        if (FKind == TGridStoreKind::Text)
            s = FTexts.Add(Other.FTexts.View(static_cast<std::uint32_t>(s)));
        else if (FKind == TGridStoreKind::Float && Other.FKind == TGridStoreKind::Integer)
            s = DoubleBits(double(static_cast<std::int64_t>(s)));
        SetSlot(base + r, s);
        SetNull(base + r, false);
    }
    Other.Recycle();
}

bool TGridColumnStore::IsNumeric() const
{
    switch (FKind) {
    case TGridStoreKind::Integer: case TGridStoreKind::Float: case TGridStoreKind::Boolean:
    case TGridStoreKind::Date: case TGridStoreKind::DateTime: case TGridStoreKind::Time:
        return true;
    default:
        return false;
    }
}

bool TGridColumnStore::Number(int Row, double& Value) const
{
    if (IsNull(Row))
        return false;
    if (FKind == TGridStoreKind::Variant) {
        bool ok = false;
        Value = FVariants[static_cast<std::size_t>(Row)].toDouble(&ok);
        return ok;
    }
    const std::uint64_t s = Slot(Row);
    switch (FKind) {
    case TGridStoreKind::Float: Value = BitsDouble(s); return true;
    case TGridStoreKind::Integer:
    case TGridStoreKind::Boolean:
    case TGridStoreKind::Date:
    case TGridStoreKind::DateTime:
    case TGridStoreKind::Time: Value = double(static_cast<std::int64_t>(s)); return true;
    default: return false;
    }
}

std::string_view TGridColumnStore::Text(int Row) const
{
    if (FKind != TGridStoreKind::Text || IsNull(Row))
        return {};
    return FTexts.View(FNarrow[static_cast<std::size_t>(Row)]);
}

std::size_t TGridColumnStore::MemoryBytes() const
{
    return FNarrow.capacity() * sizeof(std::uint32_t) + FWide.capacity() * sizeof(std::uint64_t)
         + FNulls.capacity() * sizeof(std::uint64_t) + FVariants.capacity() * sizeof(QVariant) + FTexts.Capacity();
}

} // namespace kvx
