#pragma once
// Reading the published registered-user list without holding it in memory.
//
// The list is one XML document. Its users are all elements named "User"
// anywhere in it, in document order (the order of their start tags, also for
// a User inside another). Of each user, the first direct child element of
// each of the names "Identifier", "Alias", "Title", "Type" and "RegisterTime"
// is read as its text: every character of its content, child elements'
// content included, unchanged. Element names are compared exactly, prefix
// included.
//
// The document is read as a stream (QXmlStreamReader), so its size does not
// matter. A document type declaration or an entity reference the XML standard
// does not define makes the document invalid: nothing from outside the
// document and no declared entity is ever expanded.
#include "platform/exception.h"

#include <QString>
#include <QXmlStreamReader>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class QIODevice;

namespace kvx {

// A document that is not well-formed, is cut short, or carries a DTD or an
// undefined entity reference.
KVX_DECLARE_EXCEPTION(EUserListFormatError, Exception)

struct TListUser {
    enum TField { fIdentifier, fAlias, fTitle, fType, fRegisterTime, FieldCount };
    std::array<QString, FieldCount> Values;
    std::array<bool, FieldCount> Present{};

    static const char16_t* FieldName(int Field);
};

class TUserListReader {
public:
    // Reads from the device's current position; the device stays the caller's.
    explicit TUserListReader(QIODevice& Device);

    // The next user in document order; false after the last one. Raises
    // EUserListFormatError when the document turns out to be invalid.
    bool Next(TListUser& User);

    // Reads the whole remaining document and returns the number of users,
    // without keeping their values. Raises EUserListFormatError.
    std::int64_t CountUsers();

private:
    struct TPendingUser {
        TListUser User;
        bool Complete = false;
    };
    struct TFrame {
        std::int64_t UserSeq = -1;     // this element is the user of that number
        std::int64_t CaptureSeq = -1;  // this element's text goes to that user ...
        int CaptureField = -1;         // ... as that field
    };

    // Reads tokens until a user is complete or the document ends.
    bool Advance();
    [[noreturn]] void Fail(const QString& Reason);
    TPendingUser& Pending(std::int64_t Seq) { return FPending[static_cast<size_t>(Seq - FFirstPendingSeq)]; }

    QXmlStreamReader FXml;
    bool FKeepValues = true;
    std::vector<TFrame> FStack;
    std::deque<TPendingUser> FPending;
    std::int64_t FFirstPendingSeq = 0;
    std::int64_t FNextSeq = 0;
    int FOpenCaptures = 0;
};

} // namespace kvx
