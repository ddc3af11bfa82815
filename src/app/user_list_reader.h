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
// The document is read as a stream (expat, fed in pieces of 64 KB), so
// neither the number of users nor the length of a text matters: of each value
// only the first characters up to the field's limit are kept (SetValueLimit),
// and the parser hands a long text over in pieces. Values are kept as the
// UTF-8 the parser gives, whatever the document's encoding: the load binds
// them as they are, with no text object a value. A document type
// declaration or an entity reference the XML standard does not define makes
// the document invalid: nothing from outside the document and no declared
// entity is ever expanded. The document may be in UTF-8, UTF-16, ISO-8859-1,
// US-ASCII or a one-byte encoding Qt knows by the name it declares.
#include "platform/exception.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QIODevice;
struct XML_ParserStruct;

namespace kvx {

// A document that is not well-formed, is cut short, carries a DTD or an
// undefined entity reference, or is not a registered-user list.
KVX_DECLARE_EXCEPTION(EUserListFormatError, Exception)

// The root element every registered-user list has.
inline const QString UserListRootElement = QStringLiteral("UserList");

struct TListUser {
    enum TField { fIdentifier, fAlias, fTitle, fType, fRegisterTime, FieldCount };
    // Each element's text, UTF-8.
    std::array<std::string, FieldCount> Values;
    std::array<bool, FieldCount> Present{};
    // The element's text was longer than the reader's limit for the field:
    // Values holds its first characters only (whole characters).
    std::array<bool, FieldCount> Cut{};
    // The UTF-16 units of each value: what limits and columns count.
    std::array<qsizetype, FieldCount> Units{};

    QString Text(int Field) const;
    static const char16_t* FieldName(int Field);
};

class TUserListReader {
public:
    // Reads from the device's current position; the device stays the caller's.
    explicit TUserListReader(QIODevice& Device);
    ~TUserListReader();
    TUserListReader(const TUserListReader&) = delete;
    TUserListReader& operator=(const TUserListReader&) = delete;

    // The next user in document order; false after the last one. Raises
    // EUserListFormatError when the document turns out to be invalid.
    bool Next(TListUser& User);

    // Keep at most Chars characters (UTF-16 units, never half a character) of
    // the field's text; a longer text sets the user's Cut flag. Without a
    // limit the whole text is kept.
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

    struct TParserFree {
        void operator()(XML_ParserStruct* Parser) const;
    };

    // Parses the next piece of the document; false once it has all been parsed.
    bool Advance();
    [[noreturn]] void Fail(const QString& Reason);
    TPendingUser& Pending(std::int64_t Seq) { return FPending[static_cast<size_t>(Seq - FFirstPendingSeq)]; }

    // The parser's events. They run inside expat, which is C: a failure is
    // kept in FFailure and the parser stopped, never thrown through it.
    static void OnStart(void* Self, const char* Name, const char** Attributes);
    static void OnEnd(void* Self, const char* Name);
    static void OnText(void* Self, const char* Text, int Length);
    static void OnDoctype(void* Self, const char* Name, const char* SystemId, const char* PublicId, int HasInternalSubset);
    void StartElement(const char* Name);
    void EndElement();
    void Text(const char* Utf8, int Length);
    void Stop(const QString& Failure);

    // A piece of the field's text, kept up to its limit.
    void Capture(TListUser& User, int Field, const char* Utf8, int Length) const;

    QIODevice& FDevice;
    std::unique_ptr<XML_ParserStruct, TParserFree> FParser;
    bool FDone = false;
    QString FFailure;            // why the events stopped the parser
    bool FNotAList = false;      // ... because the root is not a list
    std::array<qsizetype, TListUser::FieldCount> FLimits;
    bool FRootSeen = false;
    bool FKeepValues = true;
    std::vector<TFrame> FStack;
    std::deque<TPendingUser> FPending;
    std::vector<TListUser> FSpare;   // users handed out before: their values' memory is used again
    std::int64_t FFirstPendingSeq = 0;
    std::int64_t FNextSeq = 0;
    int FOpenCaptures = 0;
};

} // namespace kvx
