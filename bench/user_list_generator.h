#pragma once
// Generates a registered-user list of N users in the published shape: 10-digit
// tax numbers and 11-digit national identifiers, several aliases for some
// identifiers, Turkish titles and a few repeated entries. The same N always
// gives the same document, produced in pieces so that no copy of the whole
// document is ever held.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kvxbench {

struct GeneratedUser {
    QString Identifier, Alias, Title, Type, RegisterDate;
};

class UserListGenerator {
public:
    explicit UserListGenerator(std::int64_t count, std::uint64_t variant = 0);
    // The next piece of the XML document; empty once it is complete.
    QByteArray NextPiece();
    // The user at position i (0-based), as the document lists it.
    GeneratedUser UserAt(std::int64_t i) const;
    std::int64_t Count() const { return FCount; }

private:
    std::int64_t FCount;
    std::uint64_t FVariant;
    std::int64_t FNext = -1;   // -1: header not yet written
};

} // namespace kvxbench
