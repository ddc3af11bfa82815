#include "controls/grid_arrangement.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <numeric>

namespace kvx {

namespace {

// Doubles as unsigned integers of the same order; 0 is left for Null.
std::uint64_t OrderedNumberKey(double Value)
{
    std::uint64_t u = 0;
    std::memcpy(&u, &Value, sizeof u);
    u = (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
    return u == 0 ? 1 : u;
}

template <class TItemVector>
void SortItems(TItemVector& Items, std::size_t Begin, std::size_t End, bool Descending)
{
    using T = typename TItemVector::value_type;
    if (Descending)
        std::sort(Items.begin() + std::ptrdiff_t(Begin), Items.begin() + std::ptrdiff_t(End),
                  [](const T& a, const T& b) { return a.Key != b.Key ? a.Key > b.Key : a.Tie < b.Tie; });
    else
        std::sort(Items.begin() + std::ptrdiff_t(Begin), Items.begin() + std::ptrdiff_t(End),
                  [](const T& a, const T& b) { return a.Key != b.Key ? a.Key < b.Key : a.Tie < b.Tie; });
}

const QChar kPathSeparator(0x1F);

} // namespace

std::vector<TGridSortKey> GridKeysSortedBy(std::vector<TGridSortKey> Keys, int Column, bool Descending, bool Add)
{
    if (!Add)
        Keys.clear();
    const auto it = std::find_if(Keys.begin(), Keys.end(), [Column](const TGridSortKey& k) { return k.Column == Column; });
    if (it != Keys.end())
        it->Descending = Descending;
    else
        Keys.push_back({Column, Descending});
    return Keys;
}

std::vector<TGridSortKey> GridKeysWithout(std::vector<TGridSortKey> Keys, int Column)
{
    std::erase_if(Keys, [Column](const TGridSortKey& k) { return Column < 0 || k.Column == Column; });
    return Keys;
}

std::vector<TGridSortKey> GridKeysAfterHeaderClick(std::vector<TGridSortKey> Keys, int Column,
                                                   Qt::KeyboardModifiers Modifiers)
{
    if (Modifiers & Qt::ControlModifier)
        return GridKeysWithout(std::move(Keys), Column);
    const auto it = std::find_if(Keys.begin(), Keys.end(), [Column](const TGridSortKey& k) { return k.Column == Column; });
    const bool sortedBy = it != Keys.end();
    const bool turned = sortedBy && !it->Descending;
    if (Modifiers & Qt::ShiftModifier)
        return GridKeysSortedBy(std::move(Keys), Column, turned, true);
    const bool alone = sortedBy && Keys.size() == 1;
    return GridKeysSortedBy(std::move(Keys), Column, alone && turned, false);
}

std::vector<TGridSortKey> GridKeysGroupedBy(std::vector<TGridSortKey> Keys, int Column, int Position)
{
    std::erase_if(Keys, [Column](const TGridSortKey& k) { return k.Column == Column; });
    const int at = Position < 0 ? static_cast<int>(Keys.size()) : std::min(Position, static_cast<int>(Keys.size()));
    Keys.insert(Keys.begin() + at, TGridSortKey{Column, false});
    return Keys;
}

void TGridArrangement::Reset(int Count)
{
    FReusable = false;
    FIdentity = true;
    FCount = std::max(Count, 0);
    FOrder = {};
    FItems = {};
    FGroups.clear();
    FTopGroups.clear();
    FRows = {};
    FRowOfRecordValid = false;
}

void TGridArrangement::Appended(int NewRecordCount)
{
    if (FIdentity) {
        FCount = NewRecordCount;
        return;
    }
    const int first = FCount;
    FCount = NewRecordCount;
    FReusable = false;
    for (int r = first; r < NewRecordCount; ++r) {
        FOrder.push_back(r);
        if (Grouped())
            FRows.push_back(r);
    }
    FRowOfRecordValid = false;
}

void TGridArrangement::Arrange(const IGridRecordSource& Source, const std::vector<int>* Passing,
                               TGridCollation Collation)
{
    const std::vector<TGridSortKey> previousKeys = FKeys;
    const bool samePassing = FReusable && Collation == FCollation && FCount == Source.RecordCount()
                          && (Passing ? *Passing == FPassingUsed : FPassingUsed.empty() && !FIdentity);
    FCollation = Collation;
    FCount = Source.RecordCount();
    FRowOfRecordValid = false;
    FGroups.clear();
    FTopGroups.clear();
    FRows = {};
    FKeys = FGroupKeys;
    for (const TGridSortKey& k : FSortKeys) {
        const bool grouped = std::any_of(FGroupKeys.begin(), FGroupKeys.end(),
                                         [&](const TGridSortKey& g) { return g.Column == k.Column; });
        if (!grouped)
            FKeys.push_back(k);
    }
    FIdentity = !Passing && FKeys.empty();
    FReusable = !FIdentity;
    FPassingUsed = Passing ? *Passing : std::vector<int>{};
    if (FIdentity) {
        FOrder = {};
        return;
    }
    // The last order already sorted by the keys that now follow new ones
    // (grouping a sorted grid): only the new keys are sorted, keeping it.
    const bool keepOrder = samePassing && !previousKeys.empty() && previousKeys.size() < FKeys.size()
                        && std::equal(previousKeys.begin(), previousKeys.end(), FKeys.end() - std::ptrdiff_t(previousKeys.size()));
    if (!keepOrder) {
        if (Passing) {
            FOrder = *Passing;
        } else {
            FOrder.resize(static_cast<std::size_t>(FCount));
            std::iota(FOrder.begin(), FOrder.end(), 0);
        }
    }
    FSortedKeyCount = keepOrder ? FKeys.size() - previousKeys.size() : FKeys.size();
    if (!FKeys.empty() && FOrder.size() > 1) {
        FItems.resize(FOrder.size());
        for (std::size_t i = 0; i < FOrder.size(); ++i)
            FItems[i] = {0, FOrder[i], 0, keepOrder ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(FOrder[i]), 0};
        FChunks.assign(FKeys.size(), {});
        SortRange(Source, 0, FItems.size(), 0);
        for (std::size_t i = 0; i < FOrder.size(); ++i)
            FOrder[i] = FItems[i].Record;
        FItems = {};
        FChunks = {};
    }
    if (Grouped()) {
        BuildGroups(Source, 0, 0, static_cast<int>(FOrder.size()), -1);
        Flatten();
    }
}

void TGridArrangement::SortRange(const IGridRecordSource& Source, std::size_t Begin, std::size_t End,
                                 std::size_t KeyIndex)
{
    if (End - Begin < 2)
        return;
    if (KeyIndex >= FSortedKeyCount) {
        // Equal by every key sorted: record order (or the last order).
        std::sort(FItems.begin() + std::ptrdiff_t(Begin), FItems.begin() + std::ptrdiff_t(End),
                  [](const TItem& a, const TItem& b) { return a.Tie < b.Tie; });
        return;
    }
    const TGridSortKey& key = FKeys[KeyIndex];
    if (Source.KeyKind(key.Column) == TGridKeyKind::Text) {
        BuildTextChunks(Source, Begin, End, KeyIndex);
        SortText(Source, Begin, End, KeyIndex);
        return;
    }
    for (std::size_t i = Begin; i < End; ++i) {
        double v = 0;
        FItems[i].Key = Source.NumberKey(FItems[i].Record, key.Column, v) ? OrderedNumberKey(v) : 0;
    }
    SortItems(FItems, Begin, End, key.Descending);
    for (std::size_t run = Begin; run < End;) {
        std::size_t next = run + 1;
        while (next < End && FItems[next].Key == FItems[run].Key)
            ++next;
        if (next - run > 1)
            SortRange(Source, run, next, KeyIndex + 1);
        run = next;
    }
}

void TGridArrangement::SortText(const IGridRecordSource& Source, std::size_t Begin, std::size_t End,
                                std::size_t KeyIndex)
{
    const TGridSortKey& key = FKeys[KeyIndex];
    const std::uint64_t* chunks = FChunks[KeyIndex].data();
    for (;;) {
        // The next four letters of every text of the range.
        bool allEqual = true;
        for (std::size_t i = Begin; i < End; ++i) {
            TItem& item = FItems[i];
            item.Key = chunks[std::size_t(item.Base) + item.Pos];
            // A text that ended stays on its last chunk (0 at its end).
            if (item.Key & 0xFFFF)
                ++item.Pos;
            allEqual = allEqual && item.Key == FItems[Begin].Key;
        }
        if (!allEqual)
            break;
        if ((FItems[Begin].Key & 0xFFFF) == 0) {
            // Every text ended, equal throughout.
            SortRange(Source, Begin, End, KeyIndex + 1);
            return;
        }
    }
    SortItems(FItems, Begin, End, key.Descending);
    for (std::size_t run = Begin; run < End;) {
        std::size_t next = run + 1;
        while (next < End && FItems[next].Key == FItems[run].Key)
            ++next;
        if (next - run > 1) {
            if ((FItems[run].Key & 0xFFFF) == 0)
                SortRange(Source, run, next, KeyIndex + 1);
            else
                SortText(Source, run, next, KeyIndex);
        }
        run = next;
    }
}

void TGridArrangement::BuildTextChunks(const IGridRecordSource& Source, std::size_t Begin, std::size_t End,
                                       std::size_t KeyIndex)
{
    const int column = FKeys[KeyIndex].Column;
    std::vector<std::uint64_t>& chunks = FChunks[KeyIndex];
    chunks.assign(1, 0);
    QByteArray scratch;
    auto add = [&](int Record) -> std::uint32_t {
        std::string_view text;
        if (!Source.TextKey(Record, column, text, scratch))
            return 0;
        const std::size_t base = chunks.size();
        if (base > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("grid sort keys");
        AppendGridCollationKey(text, FCollation, chunks);
        return static_cast<std::uint32_t>(base);
    };
    const std::size_t count = End - Begin;
    {
        // Room for the chunks from a sample of the texts, so that the array
        // is not copied while it grows.
        std::size_t sampleChunks = 0;
        const std::size_t sample = std::min<std::size_t>(count, 64);
        for (std::size_t i = 0; i < sample; ++i) {
            std::string_view text;
            if (Source.TextKey(FItems[Begin + i * count / sample].Record, column, text, scratch))
                sampleChunks += text.size() / 4 + 2;
        }
        chunks.reserve(1 + (sampleChunks * count / std::max<std::size_t>(sample, 1)) * 9 / 8);
    }
    if (count * 4 >= static_cast<std::size_t>(FCount)) {
        // Most records: read their texts in record order, where they lie.
        constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
        std::vector<std::uint32_t> baseOf(static_cast<std::size_t>(FCount), kUnused);
        for (std::size_t i = Begin; i < End; ++i)
            baseOf[static_cast<std::size_t>(FItems[i].Record)] = 0;
        for (std::size_t r = 0; r < baseOf.size(); ++r)
            if (baseOf[r] != kUnused)
                baseOf[r] = add(static_cast<int>(r));
        for (std::size_t i = Begin; i < End; ++i)
            FItems[i].Base = baseOf[static_cast<std::size_t>(FItems[i].Record)];
    } else {
        for (std::size_t i = Begin; i < End; ++i)
            FItems[i].Base = add(FItems[i].Record);
    }
    for (std::size_t i = Begin; i < End; ++i)
        FItems[i].Pos = 0;
}

bool TGridArrangement::KeysEqual(const IGridRecordSource& Source, int A, int B, const TGridSortKey& Key) const
{
    if (Source.KeyKind(Key.Column) == TGridKeyKind::Number) {
        double a = 0, b = 0;
        const bool hasA = Source.NumberKey(A, Key.Column, a);
        const bool hasB = Source.NumberKey(B, Key.Column, b);
        return hasA == hasB && (!hasA || a == b);
    }
    QByteArray scratchA, scratchB;
    std::string_view a, b;
    const bool hasA = Source.TextKey(A, Key.Column, a, scratchA);
    const bool hasB = Source.TextKey(B, Key.Column, b, scratchB);
    if (!hasA || !hasB)
        return (hasA ? a.empty() : true) && (hasB ? b.empty() : true);
    return GridCollatedEqual(a, b, FCollation);
}

void TGridArrangement::BuildGroups(const IGridRecordSource& Source, int Level, int Begin, int End, int Parent)
{
    const TGridSortKey& key = FGroupKeys[static_cast<std::size_t>(Level)];
    const bool text = Source.KeyKind(key.Column) == TGridKeyKind::Text;
    QByteArray headScratch, scratch;
    for (int run = Begin; run < End;) {
        int next = run + 1;
        if (text) {
            // The group's first text is read once, each other text once.
            std::string_view head;
            const bool hasHead = Source.TextKey(FOrder[static_cast<std::size_t>(run)], key.Column, head, headScratch);
            for (; next < End; ++next) {
                std::string_view other;
                const bool has = Source.TextKey(FOrder[static_cast<std::size_t>(next)], key.Column, other, scratch);
                const bool equal = hasHead && has ? GridCollatedEqual(head, other, FCollation)
                                                  : (!hasHead || head.empty()) && (!has || other.empty());
                if (!equal)
                    break;
            }
        } else {
            while (next < End && KeysEqual(Source, FOrder[static_cast<std::size_t>(run)],
                                           FOrder[static_cast<std::size_t>(next)], key))
                ++next;
        }
        const int index = static_cast<int>(FGroups.size());
        TGridGroup g;
        g.Level = Level;
        g.Column = key.Column;
        g.Begin = run;
        g.End = next;
        g.Parent = Parent;
        g.Path = (Parent >= 0 ? FGroups[static_cast<std::size_t>(Parent)].Path + kPathSeparator : QString())
               + QString::number(key.Column) + u':'
               + Source.GroupValueText(FOrder[static_cast<std::size_t>(run)], key.Column).toLower();
        const auto known = FExpanded.constFind(g.Path);
        g.Expanded = known != FExpanded.cend() ? *known : FAllExpanded;
        FGroups.push_back(std::move(g));
        if (Parent >= 0)
            FGroups[static_cast<std::size_t>(Parent)].Children.push_back(index);
        else
            FTopGroups.push_back(index);
        if (Level + 1 < static_cast<int>(FGroupKeys.size()))
            BuildGroups(Source, Level + 1, run, next, index);
        run = next;
    }
}

void TGridArrangement::Flatten()
{
    FRows.clear();
    for (int g : FTopGroups)
        FlattenGroup(g, false, FRows);
    FRowOfRecordValid = false;
}

void TGridArrangement::FlattenGroup(int Group, bool All, std::vector<int>& Rows) const
{
    const TGridGroup& g = FGroups[static_cast<std::size_t>(Group)];
    Rows.push_back(-(Group + 1));
    if (!g.Expanded && !All)
        return;
    if (!g.Children.empty()) {
        for (int child : g.Children)
            FlattenGroup(child, All, Rows);
        return;
    }
    Rows.insert(Rows.end(), FOrder.begin() + g.Begin, FOrder.begin() + g.End);
}

std::vector<int> TGridArrangement::RowsAllExpanded() const
{
    std::vector<int> rows;
    if (!Grouped()) {
        rows.reserve(static_cast<std::size_t>(ArrangedCount()));
        for (int i = 0; i < ArrangedCount(); ++i)
            rows.push_back(ArrangedRecord(i));
        return rows;
    }
    for (int g : FTopGroups)
        FlattenGroup(g, true, rows);
    return rows;
}

int TGridArrangement::RowCount() const
{
    if (FIdentity)
        return FCount;
    return Grouped() ? static_cast<int>(FRows.size()) : static_cast<int>(FOrder.size());
}

int TGridArrangement::RecordOfRow(int Row) const
{
    if (Row < 0 || Row >= RowCount())
        return -1;
    if (FIdentity)
        return Row;
    if (!Grouped())
        return FOrder[static_cast<std::size_t>(Row)];
    const int v = FRows[static_cast<std::size_t>(Row)];
    return v >= 0 ? v : -1;
}

int TGridArrangement::GroupOfRow(int Row) const
{
    if (FIdentity || !Grouped() || Row < 0 || Row >= RowCount())
        return -1;
    const int v = FRows[static_cast<std::size_t>(Row)];
    return v < 0 ? -v - 1 : -1;
}

int TGridArrangement::RowOfRecord(int Record) const
{
    if (FIdentity)
        return Record >= 0 && Record < FCount ? Record : -1;
    if (Record < 0 || Record >= FCount)
        return -1;
    if (!FRowOfRecordValid) {
        FRowOfRecord.assign(static_cast<std::size_t>(FCount), -1);
        const int rows = RowCount();
        for (int r = 0; r < rows; ++r) {
            const int rec = RecordOfRow(r);
            if (rec >= 0 && rec < FCount)
                FRowOfRecord[static_cast<std::size_t>(rec)] = r;
        }
        FRowOfRecordValid = true;
    }
    return FRowOfRecord[static_cast<std::size_t>(Record)];
}

int TGridArrangement::RowOfGroup(int Group) const
{
    const auto it = std::find(FRows.begin(), FRows.end(), -(Group + 1));
    return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

int TGridArrangement::ArrangedRecord(int Index) const
{
    if (Index < 0 || Index >= ArrangedCount())
        return -1;
    return FIdentity ? Index : FOrder[static_cast<std::size_t>(Index)];
}

void TGridArrangement::SetExpanded(int Group, bool Expanded)
{
    if (Group < 0 || Group >= GroupCount())
        return;
    TGridGroup& g = FGroups[static_cast<std::size_t>(Group)];
    g.Expanded = Expanded;
    FExpanded.insert(g.Path, Expanded);
    Flatten();
}

void TGridArrangement::SetAllExpanded(bool Expanded)
{
    FAllExpanded = Expanded;
    FExpanded.clear();
    for (TGridGroup& g : FGroups)
        g.Expanded = Expanded;
    Flatten();
}

void TGridArrangement::ForgetExpanded()
{
    FExpanded.clear();
    FAllExpanded = false;
}

} // namespace kvx
