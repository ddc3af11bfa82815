#pragma once
// Text comparison of the embedded database, and of the grids that sort as it
// does: the collations a COLLATE clause may name, each a family of letter
// weights (Turkish or Latin1_General) with its sensitivities.
//
// Every character weighs three ways: a primary weight (the letter: upper and
// lower case, and accented forms, share it), an accent weight and a case
// weight (lower case 0, upper case 1, so that a _CS_ collation orders
// lower case first, as SQL Server does). Texts compare by primary weights over
// the whole text first, then (_AS) by the first accent that differs, then
// (_CS) by the first case that differs; trailing blanks never count. _BIN and
// _BIN2 compare code points.
//
// Weights. Turkish: the letters in the order of the Turkish alphabet
// a b c ç d e f g ğ h ı i j k l m n o ö p q r s ş t u ü v w x y z, with I the
// capital of ı and İ the capital of i. Latin1_General: a to z, with ç ğ ö ş ü
// as c g o s u carrying an accent, ı as i carrying one and İ as I with a dot.
// Other accented letters (é è ê ë á à â ä í ì î ï ó ò ô ú ù û ñ ...) weigh as
// their base letter plus the accent of their canonical decomposition, in both
// families; ø đ ł ħ ŧ as o d l h t with a stroke. Blanks, punctuation and
// symbols of Latin-1 and Latin Extended come first, then digits, then the
// letters. Everything else (other scripts, other symbols, letters such as ß,
// æ, œ that SQL Server expands) follows the letters in code-point order of
// its lower case, with upper and lower case told apart only by the case
// weight.
#include "platform/sqlengine/sqlengine_export.h"

#include <QString>

#include <cstdint>
#include <string_view>

struct sqlite3;

namespace kvx::standin {

enum class TCollationFamily : std::uint8_t { Turkish, Latin1 };

// An index into the table of collations the database builds.
using TCollationId = std::uint8_t;
// The databases' own collation, Turkish_CI_AS: literals and variables take it.
constexpr TCollationId kDatabaseCollation = 0;

struct TCollation {
    const char* Name;         // as SQL Server spells it
    const char* SqliteName;   // the SQLite collation columns and comparisons name
    TCollationFamily Family;
    bool CaseSensitive;
    bool AccentSensitive;
    bool Binary;              // _BIN / _BIN2: code points
};

const TCollation& CollationOf(TCollationId id);

// What a COLLATE name is: built (Id set), a name SQL Server knows that the
// database does not build (Known), or no collation at all.
struct TCollationLookup {
    int Id = -1;
    bool Known = false;
};
KVX_SQLENGINE_EXPORT TCollationLookup LookUpCollation(const QString& name);
// The collation of a SQLite collation name read back from a table (the
// database's own for an unknown one).
TCollationId CollationOfSqliteName(const char* sqliteName);

struct TCharWeight {
    std::uint16_t Primary = 0;   // 1..0xFFFF
    std::uint8_t Accent = 0;     // 0: none
    std::uint8_t Case = 0;       // 0 lower, 1 upper
};
// Primary weights from this value on are shared by many characters, which
// then differ by code point of their lower case.
constexpr std::uint16_t kSharedPrimary = 0xFFFF;
KVX_SQLENGINE_EXPORT TCharWeight CharWeight(char32_t codePoint, TCollationFamily family);
// The weights of the family's characters U+0000..U+FFFF, indexed by code
// point, for loops that weigh many (past U+FFFF: kSharedPrimary, no accent).
KVX_SQLENGINE_EXPORT const TCharWeight* CharWeightTable(TCollationFamily family);

// <0, 0 or >0 under the collation; texts are UTF-8.
KVX_SQLENGINE_EXPORT int CollatedCompare(TCollationId id, std::string_view a, std::string_view b);
// The same comparison weighed one character at a time from the start,
// without the shortcuts CollatedCompare takes (skipping equal bytes, ASCII
// weighed without decoding): what those must always agree with.
KVX_SQLENGINE_EXPORT int CollatedCompareByCharacters(TCollationId id, std::string_view a, std::string_view b);

// The beginning of a text's order under a collation as two numbers: where
// two texts' prefixes differ, the texts order as their prefixes; texts of
// equal prefixes may still differ and are compared whole. A sort compares
// these side by side instead of reaching for every text it compares.
struct TCollatedPrefix {
    std::uint64_t High = 0, Low = 0;
    friend auto operator<=>(const TCollatedPrefix&, const TCollatedPrefix&) = default;
};
KVX_SQLENGINE_EXPORT TCollatedPrefix CollatedPrefix(TCollationId id, std::string_view text);
// The first sixteen bytes, for texts compared byte by byte as they are.
KVX_SQLENGINE_EXPORT TCollatedPrefix BytePrefix(std::string_view bytes);
KVX_SQLENGINE_EXPORT int CollatedCompare(TCollationId id, const QString& a, const QString& b);

// What a character is under a collation as one value: characters match when
// their keys are equal and order (LIKE ranges) as their keys.
std::uint64_t CharKey(char32_t codePoint, TCollationId id);

// UPPER and LOWER under a collation: the Turkish ones pair i with İ and ı with I.
QString CollatedUpper(const QString& s, TCollationId collation);
QString CollatedLower(const QString& s, TCollationId collation);
// SQL Server LIKE (% _ [set] [^set] [a-z], optional escape): trailing blanks
// of the pattern count, those of the text only in a Unicode LIKE (unicode:
// the text, the pattern or the escape is nchar or nvarchar).
bool SqlServerLike(const QString& text, const QString& pattern, QChar escape = QChar(),
                   TCollationId collation = kDatabaseCollation, bool unicode = false);
// Position (0-based) of needle in hay from start under the collation; -1 when absent.
qsizetype CollatedIndexOf(const QString& hay, const QString& needle, qsizetype start, TCollationId collation);

// Registers every built collation on a connection under its SQLite name.
void RegisterCollations(sqlite3* db);
// Rebuilds the indexes of a database file (schema of the connection) when
// they were ordered by weights older than these, and marks the file as
// ordered by these: an index in another order than its collation's misses
// rows. An SQLite result code.
int ReorderOlderIndexes(sqlite3* db, const QString& schema);

} // namespace kvx::standin
