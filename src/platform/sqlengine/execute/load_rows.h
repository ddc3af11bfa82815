#pragma once
// The rows of a bulk load on their way from the caller's bytes to the
// prepared INSERT (see EmbeddedLoadTextRows): each value in the form it is
// bound in, a row's values one after another in one buffer, and the rows put
// in the order of a key of the table when the load may store them so.
#include "platform/sqlengine/values/collation.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/values/values.h"

#include <QTemporaryFile>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace kvx::standin {

// How one column of a load takes its texts, with the result an INSERT of the
// text as a string literal gives. A text column takes text that fits as its
// UTF-8 bytes, as they are (a fixed-length one padded); any other text, and
// every value of other types, goes through the conversion of the literal to
// the column's type. A column repeats its values (a constant, a type, a
// date): their conversions are kept, while that pays.
class TLoadColumn {
public:
    TLoadColumn(const TSqlType& type, const TConvertContext& ctx, bool emptyIsNull);

    // Appends the value's bound form to Row; raises the conversion's error.
    void Append(std::string& row, const TLoadValue& value);

private:
    void AppendConverted(std::string& row, std::string_view bytes);

    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    TSqlType FType;
    TConvertContext FCtx;
    bool FEmptyIsNull;
    bool FAsIs;
    bool FKeeping = true;
    int FHits = 0, FMisses = 0;
    std::unordered_map<std::string, std::string, THash, std::equal_to<>> FKept;   // text: bound form
};

// Binds a row of bound forms (as TLoadColumn appends them) to the statement's
// parameters; Parameter[k] is the parameter (from 1) of the row's k-th value.
// Texts are bound where they lie: the row must outlive the statement's step.
void BindLoadRow(sqlite3_stmt* stmt, std::string_view row, const std::vector<int>& parameter);

// Where a key column lies in a load's rows and how it orders.
struct TLoadKeyColumn {
    bool Binary = false;                      // bytes, SQLite's BINARY
    TCollationId Collation = kDatabaseCollation;
    bool Descending = false;
};

// Rows in the order of a key: the first Keys.size() values of each row (texts
// or NULL, NULL first), rows of equal keys in the order they came. Rows are
// kept in memory in runs of a few MB, each run sorted when full and written
// to a temporary file beside SQLite's own; the runs are merged as the rows
// are taken. A failure of the file raises it as one of "tempdb" (a full
// disk 1105).
class TLoadRowSorter {
public:
    explicit TLoadRowSorter(std::vector<TLoadKeyColumn> keys);
    ~TLoadRowSorter();
    TLoadRowSorter(const TLoadRowSorter&) = delete;
    TLoadRowSorter& operator=(const TLoadRowSorter&) = delete;

    // Number is the row's place in the source, given back with it.
    void Add(std::int64_t number, std::string_view row);
    // Every row added, in key order; take(number, row) for each. Take may
    // raise: the rows after it stay untaken.
    void Take(const std::function<void(std::int64_t number, std::string_view row)>& take);
    // The order of two rows by their first Keys key values (all of them
    // unless fewer are asked for).
    int Compare(std::string_view a, std::string_view b, std::size_t Keys = SIZE_MAX) const;

private:
    struct TRun {
        qint64 Begin = 0, End = 0;   // bytes of the file
    };
    class TRunReader;

    // A record of the run: where it begins, and the beginning of its first
    // key's order, which decides most comparisons without the record.
    struct TEntry {
        TCollatedPrefix Key;
        std::uint32_t At = 0;
    };

    TCollatedPrefix KeyPrefix(std::string_view row) const;
    void SortRun();
    void WriteRun();
    void Write(const char* data, qint64 size);

    std::vector<TLoadKeyColumn> FKeys;
    std::string FRun;                         // records: number, size, row
    std::vector<TEntry> FRows;                // the run's records
    QString FFolder;
    std::unique_ptr<QTemporaryFile> FFile;
    std::vector<TRun> FRuns;
};

// The size of a sorted run (12 MB): tests make it small to sort through the file.
void SetLoadRunBytesForTests(std::size_t bytes);

} // namespace kvx::standin
