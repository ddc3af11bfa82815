#pragma once
// Refusals the statement's text alone decides (USE of another database, SET
// options whose other value changes answers, DBCC commands, SQL Server's own
// procedures this database does not have): raised while the batch compiles,
// so that none of it runs.
#include "platform/sqlengine/parse/ast.h"

#include <QSet>
#include <QString>

namespace kvx::standin {

void CheckStatementForm(const TStatement& st, const QString& companyDatabase);
// SET LANGUAGE and the options whose other value would change answers; the
// executor checks a value given as an expression when it has it.
void CheckOptionValue(const TSetOption& o, const QString& value);
// The DBCC commands that change no answer: they run as nothing.
const QSet<QString>& HarmlessDbcc();
// A procedure of SQL Server's own (sp_rename, sp_help, xp_cmdshell ...) this
// database does not have: refused by name when the statement compiles.
void CheckProcedureName(const TNameParts& procedure);

} // namespace kvx::standin
