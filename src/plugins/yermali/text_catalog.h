#pragma once
// The text catalogue of the message-text library: every user-facing text of
// the family by module code and number, in Turkish and in English.
//
// The catalogue is plain UTF-8 text, one text a line, four fields separated
// by one tab each:
//
//     <module code> TAB <number> TAB <Turkish> TAB <English>
//
// Blank lines and lines starting with "#" are skipped. A text may hold the
// escapes \n (line break), \r, \t and \\; any other backslash stands for
// itself. Module codes are those of the family's module table (255 is the
// common module); numbers are positive. A text holds at most 255 UTF-16 units
// once its escapes are read, the most the framework's buffer takes.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kvx::texts {

inline constexpr int MaxTextLength = 255;

enum class TCatalogLanguage { Turkish, English };

// The column a session's language number reads: Turkish for Turkish (0) and
// Azerbaijani (4), whose users read Turkish; English for every other language.
TCatalogLanguage CatalogLanguageOf(std::uint8_t Language);

struct TCatalogText {
    std::int32_t Module = 0;
    std::int32_t Number = 0;
    QString Turkish;
    QString English;
    int Line = 0;   // 1-based line of the catalogue it came from
};

class TTextCatalog {
public:
    // Reads a catalogue. A line that breaks the rules above is left out and
    // described in Errors ("line <n>: <why>") when Errors is given; a second
    // line for the same module and number is an error too (the first stays).
    static TTextCatalog Parse(const QByteArray& Utf8, QStringList* Errors = nullptr);

    // The entry of a module and number, or null.
    const TCatalogText* Find(std::int32_t Module, std::int32_t Number) const;
    // The text in a language; empty when the catalogue has none.
    QString Text(std::int32_t Module, std::int32_t Number, TCatalogLanguage Language) const;
    const std::vector<TCatalogText>& Entries() const { return FEntries; }

private:
    std::vector<TCatalogText> FEntries;
    QHash<std::uint64_t, std::size_t> FIndex;
};

// A catalogue field with its escapes read.
QString UnescapeCatalogText(QStringView Field);

} // namespace kvx::texts
