#pragma once
// The compiler of the embedded database: resolves a statement's names
// against the catalog, types every expression by SQL Server's rules
// (precedence, implicit conversions, collation, padding, NULLs) and writes
// the SQLite statements that give SQL Server's answer. Literals, variables,
// parameters and session values (@@ROWCOUNT, SCOPE_IDENTITY(), GETDATE() ...)
// become bound values, so that a compiled statement serves every statement of
// its shape. Whatever it cannot translate faithfully it refuses (40517),
// naming the construct.
#include "platform/dbclient.h"
#include "platform/sqlengine/parse/ast.h"
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/compile/plan.h"
#include "platform/sqlengine/values/values.h"

#include <QByteArray>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace kvx::standin {

// What the compiler needs of the session.
struct TCompileContext {
    TCatalog* Catalog = nullptr;
    const TTokenList* Tokens = nullptr;
    const TStatement* Statement = nullptr;
    std::vector<TVariableInfo>* Variables = nullptr;    // of the batch
    const QSet<QString>* TableVariables = nullptr;      // the table variables the batch declares (NameKey)
    QHash<QString, TSqlType>* ParamTypes = nullptr;     // client parameters by name
    bool RowCountActive = false;                        // SET ROWCOUNT n > 0 now
    QString IdentityInsertTable;                        // SET IDENTITY_INSERT ... ON now ("SCHEMA.TABLE")
    bool AllowDeferral = true;                          // false when the statement runs
    bool InTrigger = false;
    QString TriggerTable;                               // inserted / deleted belong to it
    QString TriggerSchema;
    QString InsertedTable, DeletedTable;                // their temp tables
};

// Compiles one simple statement (not IF / WHILE / BEGIN ... END, whose parts
// the executor compiles one by one). Raises EDBClientError with the error
// SQL Server gives at compile time; a statement that names an object that
// does not exist yet comes back Deferred.
TPlanPtr CompileStatement(const TCompileContext& ctx);

// Declares a batch's variables in order of appearance (DECLARE), so that a
// use before its declaration fails as on SQL Server (137).
int DeclareVariable(std::vector<TVariableInfo>& vars, const QString& name, const TSqlType& type);
int FindVariable(const std::vector<TVariableInfo>& vars, const QString& name);

// The SQLite query a view's T-SQL definition compiles to now (its columns
// in order), for a view written again.
QString CompileViewQuery(TCatalog& catalog, TTableInfo& view);

// The literal of a statement as a value of its own type.
TValue LiteralValue(const TTokenList& tokens, const TLiteral& literal);
TSqlType LiteralType(const TTokenList& tokens, const TLiteral& literal);

} // namespace kvx::standin
