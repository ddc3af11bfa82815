#pragma once
// Errors of the embedded database, with SQL Server's SQL states and native
// numbers, and how far each kind of error reaches in a batch.
#include <QString>

namespace kvx {
class EDBClientError;
}

namespace kvx::standin {

// A form the embedded database cannot run faithfully fails with this native
// number (SQL state 42000) and a text naming the form, never with an answer
// that differs from the server's.
inline constexpr int kUnsupportedFormError = 40517;
QString UnsupportedFormText(const QString& form);

// The severity (class) SQL Server gives an error of this number, from the
// error catalogue: 14 a duplicate key, 15 a syntax error, 16 most others.
int SeverityOfError(int native);

// EDBClientError with one record of SQL Server's source (its severity by
// number, state 1; RAISERROR and THROW give both).
EDBClientError ServerError(int native, const QString& state, const QString& text, int severity = 0, int errorState = 1);
// Raises that error. An error the engine itself raises goes through the
// error catalogue (RaiseCatalogued); this one passes an error on.
[[noreturn]] void RaiseServerError(int native, const char* state, const QString& text);
// A form that cannot run faithfully here: kUnsupportedFormError naming it.
EDBClientError RefusalError(const QString& form);
[[noreturn]] void RefuseForm(const QString& form);
// 102 "Incorrect syntax near '...'".
[[noreturn]] void RaiseSyntaxError(const QString& near);

// The error with Line (1 the first of its batch) in its records that name
// none, as the server's messages give it.
EDBClientError WithLine(const EDBClientError& e, int line);
// The line of the batch that source position Pos is on.
int LineAt(QStringView batch, qsizetype pos);

// 8101: an INSERT without a column list into a table whose IDENTITY_INSERT is ON.
[[noreturn]] void RaiseIdentityNeedsColumnList(const QString& table);

// What an error stops, with XACT_ABORT OFF (with XACT_ABORT ON every error
// ends the batch and rolls the transaction back):
//  * Statement: the statement is undone, the batch goes on (constraint
//    violations, truncation, arithmetic overflow, divide by zero ...);
//  * Batch: the rest of the batch does not run, an open transaction stays
//    (compile errors found when a statement runs, refusals);
//  * BatchAndTransaction: the batch ends and an open transaction is rolled
//    back (conversion errors, a transaction ended in a trigger).
// Each number's scope is its entry's in the error catalogue.
enum class TErrorScope { Statement, Batch, BatchAndTransaction };
TErrorScope ScopeOfError(int native);

// A refusal (40517, 40508): it ends the batch as a compile error does, and
// no CATCH takes it, so that no script goes on past a form the database
// cannot answer.
bool IsRefusal(int native);

// Marker of errors raised inside SQLite functions and triggers:
// "KVX|<state>|<native>|<text>" as the SQLite error message.
QByteArray EncodedServerError(const char* state, int native, const QString& text);

} // namespace kvx::standin
