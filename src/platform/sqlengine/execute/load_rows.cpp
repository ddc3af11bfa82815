#include "platform/sqlengine/execute/load_rows.h"

#include "platform/owned_temporary_file.h"
#include "platform/sqlengine/common/errors.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/storage_errors.h"

#include <QDir>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace kvx::standin {

namespace {

// A row's values one after another, each a kind and its bytes: a number in
// 8 bytes, a text (UTF-8 or, as BindValue binds one with surrogates, UTF-16)
// or bytes after their length in 4.
enum : char { kNull = 'N', kInt = 'I', kReal = 'R', kUtf8 = 'T', kUtf16 = 'U', kBlob = 'B' };

void AppendSized(std::string& row, char kind, const char* data, std::size_t size)
{
    const auto n = static_cast<std::uint32_t>(size);
    row += kind;
    row.append(reinterpret_cast<const char*>(&n), sizeof n);
    row.append(data, size);
}

void AppendValue(std::string& row, const TValue& v)
{
    switch (v.K) {
    case TValue::Kind::Null: row += kNull; return;
    case TValue::Kind::Int:
        row += kInt;
        row.append(reinterpret_cast<const char*>(&v.I), sizeof v.I);
        return;
    case TValue::Kind::Real:
        row += kReal;
        row.append(reinterpret_cast<const char*>(&v.R), sizeof v.R);
        return;
    case TValue::Kind::Blob: AppendSized(row, kBlob, v.B.constData(), static_cast<std::size_t>(v.B.size())); return;
    case TValue::Kind::Text: {
        const bool surrogates = std::any_of(v.S.begin(), v.S.end(), [](QChar c) { return c.isSurrogate(); });
        if (surrogates) {
            AppendSized(row, kUtf16, reinterpret_cast<const char*>(v.S.utf16()), static_cast<std::size_t>(v.S.size()) * 2);
        } else {
            const QByteArray utf8 = v.S.toUtf8();
            AppendSized(row, kUtf8, utf8.constData(), static_cast<std::size_t>(utf8.size()));
        }
        return;
    }
    }
}

// The next value of a row and its kind; Row moves past it.
std::string_view NextValue(std::string_view& row, char& kind)
{
    kind = row[0];
    std::size_t size = 0, at = 1;
    if (kind == kInt || kind == kReal) {
        size = 8;
    } else if (kind != kNull) {
        std::uint32_t n = 0;
        std::memcpy(&n, row.data() + 1, sizeof n);
        size = n;
        at += sizeof n;
    }
    const std::string_view value = row.substr(at, size);
    row.remove_prefix(at + size);
    return value;
}

// The UTF-16 length of text given as UTF-8, as Qt reads it, or -1 when Qt
// would not read the bytes as they are: bytes that are no UTF-8 (replaced)
// or a byte-order mark in front (dropped).
qsizetype Utf16LengthAsIs(const unsigned char* s, qsizetype n)
{
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return -1;
    auto follows = [&](qsizetype i) { return i < n && (s[i] & 0xC0) == 0x80; };
    qsizetype units = 0;
    for (qsizetype i = 0; i < n;) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                units += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            ++units;
        } else if (c >= 0xC2 && c < 0xE0 && follows(i + 1)) {
            i += 2;
            ++units;
        } else if (c >= 0xE0 && c < 0xF0 && follows(i + 1) && follows(i + 2)) {
            const unsigned cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return -1;
            i += 3;
            ++units;
        } else if (c >= 0xF0 && c < 0xF5 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
            const unsigned cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return -1;
            i += 4;
            units += 2;
        } else {
            return -1;
        }
    }
    return units;
}

constexpr std::size_t kKept = 8192;   // conversions a column keeps at most
constexpr int kTrial = 16384;         // new values after which keeping them must have paid

} // namespace

// ---- Columns -------------------------------------------------------------------

TLoadColumn::TLoadColumn(const TSqlType& type, const TConvertContext& ctx, bool emptyIsNull)
    : FType(type), FCtx(ctx), FEmptyIsNull(emptyIsNull), FAsIs(type.IsText())
{
}

void TLoadColumn::Append(std::string& row, const TLoadValue& value)
{
    if (value.IsNull() || (value.Size == 0 && FEmptyIsNull)) {
        row += kNull;
        return;
    }
    if (FAsIs && value.Size <= std::numeric_limits<int>::max()) {
        const qsizetype units = Utf16LengthAsIs(reinterpret_cast<const unsigned char*>(value.Data), value.Size);
        const bool unlimited = FType.IsMax() || FType.IsLob();
        // A text to cut (or whose cut fails) and one Qt reads otherwise: the conversion decides.
        if (units >= 0 && (unlimited || units <= FType.Length)) {
            const qsizetype pad = FType.IsFixedText() && !unlimited ? FType.Length - units : 0;
            AppendSized(row, kUtf8, value.Data, static_cast<std::size_t>(value.Size));
            if (pad > 0) {
                row.append(static_cast<std::size_t>(pad), ' ');
                const auto n = static_cast<std::uint32_t>(value.Size + pad);
                std::memcpy(row.data() + row.size() - n - sizeof n, &n, sizeof n);
            }
            return;
        }
    }
    const std::string_view bytes(value.Data, static_cast<std::size_t>(value.Size));
    // A number for a decimal column, as amounts come, is read from its bytes
    // as the conversion reads its text; any other text (one to refuse, one
    // with a blank outside ASCII) takes the conversion.
    if (FType.Kind == TSqlKind::Decimal) {
        TUnits units = 0;
        if (ParseUnits(bytes, FType.Scale, units) == TParseResult::Ok && UnitsFitType(units, FType)) {
            AppendValue(row, DecimalValue(units, FType));
            return;
        }
    }
    AppendConverted(row, bytes);
}

void TLoadColumn::AppendConverted(std::string& row, std::string_view bytes)
{
    if (FKeeping) {
        if (const auto found = FKept.find(bytes); found != FKept.end()) {
            ++FHits;
            row += found->second;
            return;
        }
        if (++FMisses == kTrial && FHits < kTrial / 4) {
            FKeeping = false;   // mostly new values: keeping them costs more than it saves
            FKept = {};
        }
    }
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const int n = static_cast<int>(text.size());
    // The type a string literal of this text has.
    const TSqlType literal = TSqlType::Of(TSqlKind::VarChar, n > 8000 ? kMaxLength : n);
    const TValue value = ConvertValue(TValue::Text(text), literal, FType, TConvertMode::Assign, 0, FCtx);
    const std::size_t at = row.size();
    AppendValue(row, value);
    if (FKeeping) {
        if (FKept.size() >= kKept)
            FKept.clear();
        FKept.emplace(std::string(bytes), row.substr(at));
    }
}

void BindLoadRow(sqlite3_stmt* stmt, std::string_view row, const std::vector<int>& parameter)
{
    for (const int p : parameter) {
        char kind = 0;
        const std::string_view v = NextValue(row, kind);
        switch (kind) {
        case kNull: sqlite3_bind_null(stmt, p); break;
        case kInt: {
            sqlite3_int64 i = 0;
            std::memcpy(&i, v.data(), sizeof i);
            sqlite3_bind_int64(stmt, p, i);
            break;
        }
        case kReal: {
            double d = 0;
            std::memcpy(&d, v.data(), sizeof d);
            sqlite3_bind_double(stmt, p, d);
            break;
        }
        case kUtf8: sqlite3_bind_text(stmt, p, v.data(), static_cast<int>(v.size()), SQLITE_STATIC); break;
        case kUtf16: sqlite3_bind_text16(stmt, p, v.data(), static_cast<int>(v.size()), SQLITE_STATIC); break;
        default: sqlite3_bind_blob(stmt, p, v.data(), static_cast<int>(v.size()), SQLITE_STATIC); break;
        }
    }
}

// ---- Sorting -------------------------------------------------------------------

namespace {

// Runs of this many bytes are sorted in memory: the sort's memory stays a
// few MB whatever the load's size.
std::size_t gRunBytes = 12 * 1024 * 1024;
// Writes go out in blocks of this size; the merge reads each run in blocks
// that share a few MB, however many runs there are.
constexpr qint64 kWriteBytes = 256 * 1024;
constexpr qint64 kMergeBytes = 4 * 1024 * 1024;
constexpr qint64 kLeastReadBytes = 16 * 1024;

struct TRecord {
    std::int64_t Number;
    std::string_view Row;
};

constexpr std::size_t kHead = sizeof(std::int64_t) + sizeof(std::uint32_t);
// In the file each record follows its entry's key prefix, so that the merge
// of the runs compares numbers as the sort of a run does.
constexpr std::size_t kKeyBytes = 2 * sizeof(std::uint64_t);

TRecord RecordAt(const char* at)
{
    TRecord r;
    std::uint32_t size = 0;
    std::memcpy(&r.Number, at, sizeof r.Number);
    std::memcpy(&size, at + sizeof r.Number, sizeof size);
    r.Row = std::string_view(at + kHead, size);
    return r;
}

// A key's value as UTF-8, converted into Keep when it is UTF-16.
std::string_view AsUtf8(char kind, std::string_view v, QByteArray& keep)
{
    if (kind != kUtf16)
        return v;
    keep = QString::fromUtf16(reinterpret_cast<const char16_t*>(v.data()), static_cast<qsizetype>(v.size() / 2)).toUtf8();
    return std::string_view(keep.constData(), static_cast<std::size_t>(keep.size()));
}

// Qt's errorString() carries no more than errno, and after a buffered write
// often only "Unknown error": the system's reason is told from errno.
[[noreturn]] void RaiseFileError(const QFileDevice& file, const QString& folder)
{
    const int error = errno;
    throw TemporaryFileError(folder, error,
                             QStringLiteral("the sort's temporary file '%1' failed").arg(QDir::toNativeSeparators(file.fileName())));
}

// The name of a load's temporary files, before the maker's mark.
const QString kLoadFilePrefix = QStringLiteral("kvx_load");

} // namespace

// Reads one run's records back from the file, a block at a time.
class TLoadRowSorter::TRunReader {
public:
    TRunReader(QTemporaryFile& file, const QString& folder, const TRun& run, qint64 blockBytes)
        : FFile(file), FFolder(folder), FAt(run.Begin), FEnd(run.End), FBlockBytes(blockBytes)
    {
    }

    // The next record; false after the run's last.
    bool Next()
    {
        FPos += FCurrent;
        FCurrent = 0;
        if (FBuffer.size() - FPos < kKeyBytes + kHead || FBuffer.size() - FPos < kKeyBytes + kHead + RowSize())
            Fill();
        if (FBuffer.size() == FPos)
            return false;
        const char* at = FBuffer.data() + FPos;
        std::memcpy(&FKey.High, at, sizeof FKey.High);
        std::memcpy(&FKey.Low, at + sizeof FKey.High, sizeof FKey.Low);
        FRecord = RecordAt(at + kKeyBytes);
        FCurrent = kKeyBytes + kHead + FRecord.Row.size();
        return true;
    }
    const TRecord& Record() const { return FRecord; }
    const TCollatedPrefix& Key() const { return FKey; }

private:
    std::size_t RowSize() const
    {
        std::uint32_t size = 0;
        std::memcpy(&size, FBuffer.data() + FPos + kKeyBytes + sizeof(std::int64_t), sizeof size);
        return size;
    }
    void Fill()
    {
        FBuffer.erase(0, FPos);
        FPos = 0;
        // At least the next whole record, whatever its size.
        std::size_t wanted = static_cast<std::size_t>(FBlockBytes);
        if (FBuffer.size() >= kKeyBytes + kHead)
            wanted = std::max<std::size_t>(wanted, kKeyBytes + kHead + RowSize());
        const std::size_t had = FBuffer.size();
        const qint64 n = std::min<qint64>(static_cast<qint64>(wanted), FEnd - FAt);
        if (n <= 0)
            return;
        FBuffer.resize(had + static_cast<std::size_t>(n));
        errno = 0;
        if (!FFile.seek(FAt) || FFile.read(FBuffer.data() + had, n) != n)
            RaiseFileError(FFile, FFolder);
        FAt += n;
    }

    QTemporaryFile& FFile;
    const QString& FFolder;
    qint64 FAt, FEnd;        // what is left of the run in the file
    qint64 FBlockBytes;
    std::string FBuffer;
    std::size_t FPos = 0;    // the current record in the buffer
    std::size_t FCurrent = 0;
    TRecord FRecord{};
    TCollatedPrefix FKey;
};

void SetLoadRunBytesForTests(std::size_t bytes)
{
    gRunBytes = bytes;
}

TLoadRowSorter::TLoadRowSorter(std::vector<TLoadKeyColumn> keys) : FKeys(std::move(keys))
{
    FRun.reserve(gRunBytes + 64 * 1024);
}

TLoadRowSorter::~TLoadRowSorter() = default;

int TLoadRowSorter::Compare(std::string_view a, std::string_view b, std::size_t Keys) const
{
    for (std::size_t i = 0; i < FKeys.size() && i < Keys; ++i) {
        const TLoadKeyColumn& key = FKeys[i];
        char ka = 0, kb = 0;
        const std::string_view va = NextValue(a, ka), vb = NextValue(b, kb);
        int c = 0;
        if (ka == kNull || kb == kNull) {
            c = ka == kb ? 0 : ka == kNull ? -1 : 1;
        } else {
            QByteArray keepA, keepB;
            const std::string_view ta = AsUtf8(ka, va, keepA), tb = AsUtf8(kb, vb, keepB);
            if (key.Binary) {
                const int m = std::memcmp(ta.data(), tb.data(), std::min(ta.size(), tb.size()));
                c = m != 0 ? m : ta.size() == tb.size() ? 0 : ta.size() < tb.size() ? -1 : 1;
            } else {
                c = CollatedCompare(key.Collation, ta, tb);
            }
        }
        if (c != 0)
            return key.Descending ? -c : c;
    }
    return 0;
}

TCollatedPrefix TLoadRowSorter::KeyPrefix(std::string_view row) const
{
    const TLoadKeyColumn& key = FKeys.front();
    char kind = 0;
    const std::string_view v = NextValue(row, kind);
    TCollatedPrefix p;   // NULL first
    if (kind != kNull) {
        QByteArray keep;
        const std::string_view t = AsUtf8(kind, v, keep);
        p = key.Binary ? BytePrefix(t) : CollatedPrefix(key.Collation, t);
    }
    if (key.Descending) {
        p.High = ~p.High;
        p.Low = ~p.Low;
    }
    return p;
}

void TLoadRowSorter::Add(std::int64_t number, std::string_view row)
{
    if (!FRows.empty() && FRun.size() + kHead + row.size() > gRunBytes)
        WriteRun();
    const auto size = static_cast<std::uint32_t>(row.size());
    FRows.push_back({KeyPrefix(row), static_cast<std::uint32_t>(FRun.size())});
    FRun.append(reinterpret_cast<const char*>(&number), sizeof number);
    FRun.append(reinterpret_cast<const char*>(&size), sizeof size);
    FRun.append(row);
}

void TLoadRowSorter::SortRun()
{
    // Rows of equal keys keep the order they came in.
    std::stable_sort(FRows.begin(), FRows.end(), [this](const TEntry& a, const TEntry& b) {
        if (a.Key != b.Key)
            return a.Key < b.Key;
        return Compare(RecordAt(FRun.data() + a.At).Row, RecordAt(FRun.data() + b.At).Row) < 0;
    });
}

void TLoadRowSorter::Write(const char* data, qint64 size)
{
    errno = 0;
    if (FFile->write(data, size) != size)
        RaiseFileError(*FFile, FFolder);
}

void TLoadRowSorter::WriteRun()
{
    SortRun();
    if (!FFile) {
        // Beside SQLite's own temporary files: where a load's sorting goes is where its sorts go.
        FFolder = SqliteTemporaryFolder();
        if (FFolder.isEmpty())
            FFolder = QDir::tempPath();
        // A run that is killed leaves it behind; the next start removes it.
        FFile = std::make_unique<TOwnedTemporaryFile>(FFolder, kLoadFilePrefix);
        errno = 0;
        if (!FFile->open())
            RaiseFileError(*FFile, FFolder);
    }
    TRun run;
    run.Begin = FRuns.empty() ? 0 : FRuns.back().End;
    std::string block;
    block.reserve(static_cast<std::size_t>(kWriteBytes) + 4096);
    for (const TEntry& e : FRows) {
        const TRecord r = RecordAt(FRun.data() + e.At);
        block.append(reinterpret_cast<const char*>(&e.Key.High), sizeof e.Key.High);
        block.append(reinterpret_cast<const char*>(&e.Key.Low), sizeof e.Key.Low);
        block.append(FRun.data() + e.At, kHead + r.Row.size());
        if (block.size() >= static_cast<std::size_t>(kWriteBytes)) {
            Write(block.data(), static_cast<qint64>(block.size()));
            block.clear();
        }
    }
    Write(block.data(), static_cast<qint64>(block.size()));
    run.End = FFile->pos();
    FRuns.push_back(run);
    FRun.clear();
    FRows.clear();
}

void TLoadRowSorter::Take(const std::function<void(std::int64_t number, std::string_view row)>& take)
{
    if (FRuns.empty()) {
        SortRun();
        for (const TEntry& e : FRows) {
            const TRecord r = RecordAt(FRun.data() + e.At);
            take(r.Number, r.Row);
        }
        return;
    }
    if (!FRows.empty())
        WriteRun();
    FRun = std::string();   // the readers' buffers take the memory now
    std::vector<std::unique_ptr<TRunReader>> readers;
    const qint64 blockBytes = std::max(kLeastReadBytes, kMergeBytes / static_cast<qint64>(FRuns.size()));
    for (const TRun& run : FRuns)
        readers.push_back(std::make_unique<TRunReader>(*FFile, FFolder, run, blockBytes));
    // The runs by their next rows, as a heap with the first on top; of equal
    // rows the earlier run's. The keys' prefixes decide most comparisons.
    auto before = [&](std::size_t a, std::size_t b) {
        const TRunReader& ra = *readers[a];
        const TRunReader& rb = *readers[b];
        if (ra.Key() != rb.Key())
            return ra.Key() < rb.Key();
        const int c = Compare(ra.Record().Row, rb.Record().Row);
        return c != 0 ? c < 0 : a < b;
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i]->Next())
            heap.push_back(i);
    std::sort(heap.begin(), heap.end(), before);   // a sorted array is a heap
    while (!heap.empty()) {
        const std::size_t i = heap.front();
        take(readers[i]->Record().Number, readers[i]->Record().Row);
        // The top's run moves on (or leaves the heap) and sinks to its place:
        // one pass down the heap for each row.
        if (!readers[i]->Next()) {
            heap.front() = heap.back();
            heap.pop_back();
        }
        for (std::size_t at = 0;;) {
            std::size_t first = at;
            const std::size_t left = 2 * at + 1, right = left + 1;
            if (left < heap.size() && before(heap[left], heap[first]))
                first = left;
            if (right < heap.size() && before(heap[right], heap[first]))
                first = right;
            if (first == at)
                break;
            std::swap(heap[at], heap[first]);
            at = first;
        }
    }
}

} // namespace kvx::standin

namespace kvx {

int RemoveLoadFilesOfEndedRuns()
{
    const QString folder = standin::SqliteTemporaryFolder();
    return folder.isEmpty() ? 0 : RemoveTemporaryFilesOfEndedProcesses(folder, standin::kLoadFilePrefix);
}

} // namespace kvx
