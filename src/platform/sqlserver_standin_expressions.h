#pragma once
// Expressions of the statements that read and change data, turned into
// SQLite so that they give SQL Server's answer:
//
//  * a + b and a - b become KVX_ADD(a, b) and KVX_SUBTRACT(a, b) (unless both
//    are number literals): the functions look at the values and join texts,
//    add numbers, move a date-time by days (GETDATE() - 1), turn a text that
//    meets a number into that number, and fail where the answer would depend
//    on types the values do not show.
//  * A comparison (=, <>, <, >, <=, >=, !<, !>, IN, BETWEEN) in which neither
//    side is a column compares under the Turkish case-insensitive collation,
//    as every text comparison on the server does; a column brings its own
//    (texts the Turkish one, date-times the date-time one).
//  * CAST(x AS DATETIME | SMALLDATETIME | DATETIME2) and CAST(x AS DATE) give
//    the canonical date-time text (or the server's conversion error);
//    CAST(x AS TIME | DATETIMEOFFSET) is refused.
//
// Text inside literals, quoted names and comments is never touched.
#include <QString>

namespace kvx::standin {

QString RewriteExpressions(const QString& sql);

} // namespace kvx::standin
