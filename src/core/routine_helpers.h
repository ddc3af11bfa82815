#pragma once
// Value, text and colour helpers of the routine library, and the parts of its
// database helpers that need no query object (the log-key texts and the
// notification service's address). The helpers that hold a query object live
// in database/routine_data_access.h.
#include "platform/tdatetime.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

namespace kvx {

class TBasisClass;

// The calling thread's session; Exception naming Task when the thread has none.
TBasisClass& RequireSession(const QString& Task);

// ---- Log-key texts -------------------------------------------------------------------

// The key values of a record joined by "#$$#" (the form LOCKEDDATAMAS.KEYDATA
// keeps them in); values 0 to HighIndex, no leading separator.
QString JoinLogKeyData(const QStringList& Values, int HighIndex);
// Back to the values: every "#$$#" becomes ";", then the text is split at ";"
// strictly (blanks do not split; a value in double quotes keeps its ";").
QStringList SplitLogKeyData(const QString& Text);

// ---- Notification service ------------------------------------------------------------

// The custom program parameter NOTIFICATON / PORT (the group is spelled so)
// as a number; 2024 when absent or not a number.
std::int32_t GetNotificationPort();
// The custom program parameter NOTIFICATION / HOST when present, else the
// session's database server, upper-cased. (The family's single-sign-on
// component, whose address would come first, is not part of this system.)
QString GetNotificationHost();

// ---- Values --------------------------------------------------------------------------------

inline QVariant IfThenVar(bool Condition, const QVariant& A, const QVariant& B) { return Condition ? A : B; }
// Empty for an invalid or null value, else its text.
QString VarToText(const QVariant& V);
// The value's text as an integer: 0 for empty or bad text, -1 for a value
// that has no text.
std::int32_t VarToIntDef(const QVariant& V);
// The value as a date-time; Default when its text is empty, it is no
// date-time, or its year is 2001 or earlier. A Default of -9999 stands for the
// framework's empty date (2.0).
TDateTime VarToDateTimeDef(const QVariant& V, TDateTime Default);

// ---- Texts ---------------------------------------------------------------------------------

// A new GUID, 36 characters, without braces.
QString NewGuidText();
// Count characters drawn uniformly from A-Z and 0-9 with the system's random
// source; a Count below 1 raises Exception.
QString RandomAlphaNumeric(int Count);
// CRC-32 (zlib's) of the upper-cased text as 7-bit ASCII bytes (other
// characters become '?'), as an unsigned decimal text: the hash of a form link.
QString TextCRC32(const QString& Text);

// ---- Colours -------------------------------------------------------------------------------

// A colour as the family stores it: red in the low byte, then green, blue.
using TColor = std::int32_t;
inline constexpr TColor clDefault = 0x20000000;
// "RRGGBB", upper-case digits.
QString ColorToHtmlHex(TColor Colour);
// "RRGGBB" back to a colour; clDefault for anything else.
TColor HtmlHexToColor(const QString& Text);

} // namespace kvx
