/*
 * Reads the tab-separated catalogue into a list of entries and answers look-ups by module and
 * number. Parsing checks each line by itself first, then against the entries already taken, and a
 * rejected line never stops the rest. A hash maps the combined module and number to a position in
 * the list, so list and hash must grow together and entries must keep their places.
 */
#include "plugins/yermali/text_catalog.h"

#include "core/module_table.h"

#include <algorithm>

namespace kvx::texts {

namespace {

// Module in the upper 32 bits, number in the lower: module 255, number 7 gives 0xFF00000007. Going
// through the unsigned 32-bit type keeps a negative number's sign bits out of the module half.
std::uint64_t CatalogKey(std::int32_t Module, std::int32_t Number)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Module)) << 32)
         | static_cast<std::uint32_t>(Number);
}

bool IsKnownModule(std::int32_t Module)
{
    return std::find(ModulNumbers.begin(), ModulNumbers.end(), Module) != ModulNumbers.end();
}

// One line of the catalogue, or the reason it cannot be one.
struct TLineResult {
    TCatalogText Text;
    // Empty means the line is good; otherwise Text may be only partly filled and must not be used.
    QString Error;
};

TLineResult ReadCatalogLine(QStringView Line)
{
    TLineResult r;
    const QList<QStringView> fields = Line.split(u'\t');
    // A tab inside a text has to be written as \t, since a real one would split the field.
    if (fields.size() != 4) {
        r.Error = QStringLiteral("%1 fields instead of 4 (module, number, Turkish, English, one tab apart)")
                      .arg(fields.size());
        return r;
    }
    bool ok = false;
    r.Text.Module = fields[0].trimmed().toInt(&ok);
    if (!ok || !IsKnownModule(r.Text.Module)) {
        r.Error = QStringLiteral("'%1' is not a module code of the module table").arg(fields[0]);
        return r;
    }
    // The two codes are trimmed, the texts are not: blanks around a text are part of it. A number
    // too large for an int fails here too.
    r.Text.Number = fields[1].trimmed().toInt(&ok);
    if (!ok || r.Text.Number <= 0) {
        r.Error = QStringLiteral("'%1' is not a positive text number").arg(fields[1]);
        return r;
    }
    r.Text.Turkish = UnescapeCatalogText(fields[2]);
    r.Text.English = UnescapeCatalogText(fields[3]);
    for (const QString* t : {&r.Text.Turkish, &r.Text.English}) {
        if (t->trimmed().isEmpty()) {
            r.Error = QStringLiteral("text %1 of module %2 has an empty column").arg(r.Text.Number).arg(r.Text.Module);
            return r;
        }
        // Measured after the escapes are read, so a \n in the file counts as two units.
        if (t->size() > MaxTextLength) {
            r.Error = QStringLiteral("text %1 of module %2 is longer than %3 characters")
                          .arg(r.Text.Number)
                          .arg(r.Text.Module)
                          .arg(MaxTextLength);
            return r;
        }
    }
    return r;
}

} // namespace

TCatalogLanguage CatalogLanguageOf(std::uint8_t Language)
{
    return Language == 0 || Language == 4 ? TCatalogLanguage::Turkish : TCatalogLanguage::English;
}

QString UnescapeCatalogText(QStringView Field)
{
    QString out;
    out.reserve(Field.size());
    for (qsizetype i = 0; i < Field.size(); ++i) {
        const QChar c = Field.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == Field.size()) {
            out += c;
            continue;
        }
        switch (Field.at(i + 1).unicode()) {
        case u'n': out += QStringLiteral("\r\n"); ++i; break;
        case u'r': out += u'\r'; ++i; break;
        case u't': out += u'\t'; ++i; break;
        case u'\\': out += u'\\'; ++i; break;
        // Only the backslash is added; the next round adds the character after it, so \x stays \x.
        default: out += c; break;
        }
    }
    return out;
}

TTextCatalog TTextCatalog::Parse(const QByteArray& Utf8, QStringList* Errors)
{
    TTextCatalog catalog;
    // The lines below are views into this string, so it must outlive the loop.
    const QString all = QString::fromUtf8(Utf8);
    int lineNumber = 0;
    for (QStringView line : QStringView(all).split(u'\n')) {
        // Counted before blank and comment lines are skipped, so that messages give the line an
        // editor shows.
        ++lineNumber;
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A "#" starts a comment only as the very first character, not after blanks.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        TLineResult r = ReadCatalogLine(line);
        const std::uint64_t key = CatalogKey(r.Text.Module, r.Text.Number);
        // Checked only for a line that is otherwise good; the key of a failed one may be made of
        // half-read values.
        if (r.Error.isEmpty() && catalog.FIndex.contains(key))
            r.Error = QStringLiteral("text %1 of module %2 is given again (first on line %3)")
                          .arg(r.Text.Number)
                          .arg(r.Text.Module)
                          .arg(catalog.FEntries[catalog.FIndex.value(key)].Line);
        if (!r.Error.isEmpty()) {
            if (Errors)
                Errors->append(QStringLiteral("line %1: %2").arg(lineNumber).arg(r.Error));
            continue;
        }
        r.Text.Line = lineNumber;
        // The size before the append is the position the new entry will get, so this comes before
        // push_back.
        catalog.FIndex.insert(key, catalog.FEntries.size());
        catalog.FEntries.push_back(std::move(r.Text));
    }
    return catalog;
}

// The pointer leads into the catalogue's own list and is valid only as long as that list lives
// unchanged.
const TCatalogText* TTextCatalog::Find(std::int32_t Module, std::int32_t Number) const
{
    const auto it = FIndex.constFind(CatalogKey(Module, Number));
    return it == FIndex.constEnd() ? nullptr : &FEntries[it.value()];
}

QString TTextCatalog::Text(std::int32_t Module, std::int32_t Number, TCatalogLanguage Language) const
{
    const TCatalogText* t = Find(Module, Number);
    if (!t)
        return QString();
    return Language == TCatalogLanguage::English ? t->English : t->Turkish;
}

} // namespace kvx::texts
