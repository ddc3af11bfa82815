#pragma once
// The rewrite rules of the embedded database: each turns one T-SQL form that
// the system sends into SQLite. They are applied at the one point where a
// statement reaches the embedded connection (platform/sqlserver_standin.cpp);
// a statement no rule knows passes unchanged. Rules work on tokens, so text
// inside literals, quoted names and comments is never touched.
#include "platform/sqlserver_standin_functions.h"
#include "platform/sqlserver_standin_parser.h"

#include <QStringList>
#include <QVariant>

#include <optional>

namespace kvx::standin {

struct TRewriteContext {
    QString CompanyDatabase;                       // the company database (schema main)
    QString CommonSchema = QStringLiteral("KOVARA");   // where KOVARA.. names go
};

// --- rules on every statement's text --------------------------------------

// KOVARA..T -> KOVARA.T (schema of the common database), COMPANY..T and
// COMPANY.dbo.T -> main.T, tempdb..T -> temp.T, dbo.T -> T.
QString RewriteQualifiedNames(const QString& sql, const TRewriteContext& ctx);
// Table hints: WITH (NOLOCK), With(NoLock), (UPDLOCK), WITH (ROWLOCK, UPDLOCK) ...
QString RemoveTableHints(const QString& sql);
// ISNULL(a, b) -> IFNULL(a, b) (ISNULL is an operator word in SQLite).
QString RewriteIsNull(const QString& sql);
// @@IDENTITY and SCOPE_IDENTITY() -> the last identity value inserted (NULL
// when none; inserts into tables without an IDENTITY column leave it),
// @@SPID, @@TRANCOUNT and @@ROWCOUNT -> the connection's values.
QString RewriteSessionVariables(const QString& sql);
// N'text' -> 'text'.
QString RewriteNationalStrings(const QString& sql);
// Names holding "#" (#SESSIONID, A.#ANAHTAR1) -> "#SESSIONID", A."#ANAHTAR1".
QString QuoteHashNames(const QString& sql);
// SELECT [DISTINCT] TOP n ... -> SELECT [DISTINCT] ... LIMIT n, for every
// SELECT of the statement; a TOP in one SELECT of a UNION limits that SELECT
// only. TOP ... PERCENT and TOP ... WITH TIES are refused.
QString RewriteTopToLimit(const QString& sql);
// All of the above, in that order.
QString ApplyTextRules(const QString& sql, const TRewriteContext& ctx);

// --- rules by statement form -----------------------------------------------

// SET ROWCOUNT n: the row limit put on the following SELECTs (0 = none).
QString ApplyRowCount(const QString& select, int rowCount);
// SET ROWCOUNT n on a modification already in SQLite's form: UPDATE and
// DELETE change at most n rows (chosen through a row id subquery), INSERT ...
// SELECT / VALUES inserts at most n rows. Other forms are refused.
QString ApplyRowCountToModification(const QString& sqliteSql, int rowCount);

// Failures of the rewrite step, as the server reports them (EDBClientError).
[[noreturn]] void RaiseServerError(int native, const QString& state, const QString& text);
// A form that cannot run faithfully here: error kUnsupportedFormError naming it.
[[noreturn]] void RefuseForm(const QString& form);
// An object name and nothing else: name, schema.name, db.schema.name or
// db..name, each part a plain or bracketed identifier.
bool IsPlainObjectName(const QString& text);

struct TSetOption {
    QString Option;   // ROWCOUNT, LOCK_TIMEOUT, NOCOUNT, DATEFORMAT, ANSI_NULLS, TRANSACTION ...
    QString Value;    // the rest, upper case ("250", "-1", "ON", "DMY", "ISOLATION LEVEL READ COMMITTED")
};
// SET <option> <value>; empty for SET @variable and for options SQL Server has not.
std::optional<TSetOption> ParseSetOption(const QString& sql);

enum class TTransactionVerb { Begin, Commit, Rollback, Save };
struct TTransactionStatement {
    TTransactionVerb Verb;
    QString Name;
};
// BEGIN TRAN[SACTION] [name], COMMIT [TRAN [name]], ROLLBACK [TRAN [name]], SAVE TRAN name.
std::optional<TTransactionStatement> ParseTransactionStatement(const QString& sql);

struct TProcArg {
    QString Name;     // @name of a named argument, empty for a positional one
    QVariant Value;   // text, integer, double, or invalid for NULL / DEFAULT
};
struct TExecCall {
    QString Procedure;   // without schema or database
    QList<TProcArg> Args;
};
// EXEC[UTE] name [arg, ...] with literal arguments.
std::optional<TExecCall> ParseExec(const QString& sql);

// IF <condition>: the SELECT that evaluates the condition to 1 or 0.
QString RewriteIfCondition(const QString& condition);

struct TSelectInto {
    QString Target;      // new table
    QString SelectSql;   // the SELECT without INTO
};
// SELECT ... INTO T FROM ...: the table to create and the SELECT that fills it.
std::optional<TSelectInto> ParseSelectInto(const QString& sql);

// WITH X AS (SELECT ... FROM T ...) DELETE FROM X WHERE ... (and UPDATE X SET
// ...): the statement on T through its row ids; empty when the form is not
// one of these.
std::optional<QString> RewriteCteModification(const QString& sql);

// UPDATE T SET ... FROM T A JOIN ... WHERE ...: run unchanged, SQLite would
// join a second copy of T and update every row; the rewrite updates exactly
// the rows of T that the FROM ... WHERE selects, each column set from its own
// joined row. Also strips the table prefix from SET columns (SET A.X = ...).
std::optional<QString> RewriteUpdateFrom(const QString& sql);

// INSERT INTO T [(cols)] SELECT a, b UNION ALL SELECT c, d ...: SQLite allows
// 500 terms in a compound SELECT, the system sends up to 1,000. Terms without
// FROM become rows of one VALUES list; other forms with more than maxTerms
// terms are split into several INSERTs (run together by the caller).
// Empty when the statement is not such an INSERT or needs no change.
// (Multi-row inserts of literals usually take the faster road of
// platform/sqlserver_standin_literal_insert.h.)
std::optional<QStringList> RewriteInsertUnionAll(const QString& sql, int maxTerms = 500);

// CREATE TABLE in the SQL Server form -> SQLite: text columns compare with the
// Turkish case-insensitive collation, (N)(VAR)CHAR(n) lengths are enforced,
// date-time columns compare as dates, IDENTITY becomes an autoincrement key,
// storage clauses (CLUSTERED, ON [PRIMARY], WITH (...)) go. The seed of an
// IDENTITY(seed, 1) column comes back in identitySeed (1 when none); an
// increment other than 1 or a seed below 1 is refused.
std::optional<QString> RewriteCreateTable(const QString& sql, qint64* identitySeed = nullptr);
// One column definition, as above (also for ALTER TABLE ... ADD).
QString RewriteColumnDefinition(const QString& def, bool* identity = nullptr, qint64* identitySeed = nullptr);
// ALTER TABLE T ADD <column definition>.
std::optional<QString> RewriteAlterTableAdd(const QString& sql);
// CREATE [UNIQUE] [CLUSTERED|NONCLUSTERED] INDEX ... [WITH (...)] [ON [PRIMARY]].
std::optional<QString> RewriteCreateIndex(const QString& sql);
// TRUNCATE TABLE T -> DELETE FROM T.
std::optional<QString> RewriteTruncateTable(const QString& sql);
// DBCC DBREINDEX ('T', '', n) -> REINDEX T; a first argument that is not an
// object name (IsPlainObjectName) fails with 2501 and runs nothing.
std::optional<QString> RewriteDbccReindex(const QString& sql);

// Names used by the rewrites and the connection.
inline constexpr const char* kTurkishCollation = "TURKISH_CI_AS";
inline constexpr const char* kDateTimeCollation = "KVX_DATETIME";
inline constexpr const char* kLengthConstraintPrefix = "KVX_LEN_";

} // namespace kvx::standin
