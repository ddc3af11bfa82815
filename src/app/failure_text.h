#pragma once
// What a user reads of a failure of the party update.
//
// The database layer's messages quote the statement that failed ("DBQuery : "
// and "SQL : " sections); for a batch of a thousand list rows that is more
// than a hundred kilobytes, and the cause is buried at its end. A user needs
// the cause; the statement belongs in the trace (core/debug_log.h).
#include <QString>

namespace kvx {

// At most this many lines and characters per line of a failure summary.
inline constexpr int FailureSummaryLines = 3;
inline constexpr int FailureSummaryLineLength = 300;

// The short form of a failure message, without any quoted statement:
//   - the text before the first "DBQuery : " or "SQL : " section (for
//     instance a route's marker and heading, or a classified error's
//     heading), followed on the same line by
//   - the database's own message: the first line tagged the way the
//     database layer tags the server's and the client's messages
//     ("(KovaraMS-<state>,<number>)", "(KovaraORA-...)", "(KovaraADO)").
//     Without such a line the text before the section stands alone, and
//     when there is none, the last line of the section (where the layer
//     appends an error it did not classify) is the cause.
// A message without a quoted statement keeps its text. Line breaks become
// "\n", empty lines go, and the result is cut to FailureSummaryLines lines of
// FailureSummaryLineLength characters; a cut is marked with "…".
QString FailureSummary(const QString& Message);

// Writes the whole message to the trace under the category "efatcari" and
// returns its summary.
QString TraceFailure(const QString& Message);

} // namespace kvx
