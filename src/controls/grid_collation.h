#pragma once
// How the grids compare texts when they sort and group: by the session's
// collation, without regard to case.
//
// Turkish (every session but an English one): the letters in the order of
// the Turkish alphabet, a b c ç d e f g ğ h ı i j k l m n o ö p (q) r s ş t u
// ü v (w x) y z, with "I" the capital of "ı" and "İ" the capital of "i";
// â, î and û count as a, i and u. Latin (an English session): ç, ğ, ö, ş, ü
// and the other accented letters count as their base letter, and I/i/ı/İ are
// one letter. In both, blanks and punctuation come before digits and digits
// before letters; other scripts follow in code-point order. Texts with equal
// weights are then ordered lower case first, then by code units.
//
// Texts are handled as UTF-8 (the grids keep them so); invalid bytes count as
// U+FFFD.
#include <QString>

#include <cstdint>
#include <string_view>

namespace kvx {

enum class TGridCollation : std::uint8_t { Turkish, Latin };

// The collation of the calling thread's session (Turkish without a session).
TGridCollation SessionGridCollation();

// The primary weight of a code point: 1..0xFFFF, equal for the upper and
// lower case of a letter.
std::uint16_t GridCollationWeight(char32_t CodePoint, TGridCollation Collation);

// <0, 0 or >0: by weights, then lower case first, then by code points.
int GridCollatedCompare(std::string_view A, std::string_view B, TGridCollation Collation);
int GridCollatedCompare(const QString& A, const QString& B, TGridCollation Collation);
// True when the texts have the same weights (equal without regard to case).
bool GridCollatedEqual(std::string_view A, std::string_view B, TGridCollation Collation);

// Reads the next four weights of Text from byte Position on (a weight of 0
// past the end), packed big-end first into 64 bits, and moves Position past
// them: texts whose keys compare as integers compare as texts, four letters
// at a time.
std::uint64_t GridCollationChunk(std::string_view Text, std::uint32_t& Position, TGridCollation Collation);

} // namespace kvx
