#pragma once
// The product family's stored procedures, written in C++ for the embedded
// database (a real company database has them in T-SQL):
//   KSP_SETQUERYINFO (info, statement)      keeps the query information of the
//                                           connection, runs statement when given
//   KSP_INTERNALLOGISLE (object, kind, xml, extra, info)   one row of KVXINTERNALLOG
//   KSP_EXCEPTIONLOG (9 arguments)          one row of KVXEXCEPTIONLOG
//   KSP_WDKVXSESGUNCELLE / _EX (13 arguments)  the client's row of KVXSESSION
//                                           (one per client machine and process)
//   KSP_KVXSESSIL                           removes the client's row
//   KSP_INDEXMAINTANCE (table, fill)        rebuilds the table's indexes
//   sp_set_session_context (key, value [, read_only])  SESSION_CONTEXT(key)
//   sp_getapplock (resource, 'Exclusive', 'Transaction' [, timeout ms])
//                                           the transaction takes the write lock
//                                           of the database file that holds the
//                                           resource's database ("KOVARA..T":
//                                           the common file); 0 granted, -1 timed
//                                           out, -3 deadlock victim, -999 without
//                                           a transaction
// An unknown procedure fails as on SQL Server (2812).
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/parse/ast.h"
#include "platform/sqlengine/values/types.h"

#include <QVariantList>

namespace kvx::standin {

struct TProcArg {
    QString Name;     // @name of a named argument, empty for a positional one
    QVariant Value;   // invalid for NULL / DEFAULT
    TSqlType Type;    // the argument's own type (NULL: the value's)
};

struct TExecCall {
    QString Procedure;   // without schema or database
    QList<TProcArg> Args;
};

class IProcedureHost {
public:
    virtual ~IProcedureHost() = default;
    virtual TStandinState& State() = 0;
    // Runs one SQLite statement with the values bound to ?1, ?2 ...
    virtual qint64 ExecNative(const QString& sql, const QVariantList& values) = 0;
    // Runs a T-SQL batch, discarding its rows.
    virtual void ExecTSql(const QString& tsql) = 0;
    // Takes the write lock of a database file (schema main or KOVARA) for the
    // open transaction, waiting at most timeoutMs (< 0: the session's wait).
    // SQLite's result code: OK, or a lock held by another; a failure of the
    // storage raises its error.
    virtual int TakeWriteLock(const QString& schema, qint64 timeoutMs) = 0;
};

// Raises EDBClientError with SQL Server's numbers for unknown procedures and
// wrong argument lists; the procedure's return code.
int CallStoredProcedure(IProcedureHost& host, const TExecCall& call);

// sp_executesql, which the executor runs itself (any schema written before it).
bool IsExecuteSql(const TNameParts& procedure);
// The name ERROR_PROCEDURE() gives an error a procedure raised: the
// family's as "dbo.NAME", SQL Server's own as "sys.name".
QString ProcedureErrorName(const QString& procedure);

} // namespace kvx::standin
