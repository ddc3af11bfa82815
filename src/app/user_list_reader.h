#pragma once
// Reading the published registered-user list without holding it in memory.
//
// The list is one XML document whose root element is "UserList" (any other
// root, an HTML page or an error document, is not a list). Its users are all
// elements named "User" anywhere in it, in document order (the order of their start tags, also for
// a User inside another). Of each user, the first direct child element of
// each of the names "Identifier", "Alias", "Title", "Type" and "RegisterTime"
// is read as its text: every character of its content, child elements'
// content included, unchanged. Element names are compared exactly, prefix
// included.
//
// The document is read as a stream (QXmlStreamReader), so the number of users
// does not matter; of each value only the first characters up to the field's
// limit are kept (SetValueLimit), however long the element's text is. A document type declaration or an entity reference the XML standard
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

// A document that is not well-formed, is cut short, carries a DTD or an
// undefined entity reference, or is not a registered-user list.
KVX_DECLARE_EXCEPTION(EUserListFormatError, Exception)

// The root element every registered-user list has.
inline const QString UserListRootElement = QStringLiteral("UserList");

struct TListUser {
    enum TField { fIdentifier, fAlias, fTitle, fType, fRegisterTime, FieldCount };
    std::array<QString, FieldCount> Values;
    std::array<bool, FieldCount> Present{};
    // The element's text was longer than the reader's limit for the field:
    // Values holds its first characters only.
    std::array<bool, FieldCount> Cut{};

    static const char16_t* FieldName(int Field);
};

class TUserListReader {
public:
    // Reads from the device's current position; the device stays the caller's.
    explicit TUserListReader(QIODevice& Device);

    // The next user in document order; false after the last one. Raises
    // EUserListFormatError when the document turns out to be invalid.
    bool Next(TListUser& User);

    // Keep at most Chars characters (UTF-16 units) of the field's text; a
    // longer text sets the user's Cut flag. Without a limit the whole text is kept.
    void SetValueLimit(int Field, qsizetype Chars) { FLimits[static_cast<size_t>(Field)] = Chars; }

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

    // The text of the field, kept up to its limit.
    void Capture(TListUser& User, int Field, QStringView Text) const;

    QXmlStreamReader FXml;
    std::array<qsizetype, TListUser::FieldCount> FLimits;
    bool FRootSeen = false;
    bool FKeepValues = true;
    std::vector<TFrame> FStack;
    std::deque<TPendingUser> FPending;
    std::int64_t FFirstPendingSeq = 0;
    std::int64_t FNextSeq = 0;
    int FOpenCaptures = 0;
};

} // namespace kvx
