#pragma once
// What differs between the database types the framework speaks, answered by
// one object per type, chosen once: SQL Server is the base (the embedded
// company database presents as SQL Server), Oracle overrides what differs,
// and the other types keep the few answers the framework gives them.
//
// The dialect of the calling thread's session is CurrentDialect(); the
// dialect of a connection is DialectOf(connection.Dialect()). Statement
// builders ask the dialect a question ("are updates written through a
// join?") instead of testing the database type.
#include "core/kovara_types.h"
#include "platform/field_types.h"
#include "platform/format_settings.h"
#include "platform/tdatetime.h"
#include "core/core_export.h"

#include <QString>

namespace kvx {

using TSqlFormatSettings = TFormatSettings;

class TDatabaseDialect {
public:
    virtual ~TDatabaseDialect() = default;

    virtual TDataBaseType Type() const { return TDataBaseType::dtMsSQL; }
    // Whether the framework knows the type by name only: it reaches no such
    // database and keeps no values in one.
    virtual bool KnownByNameOnly() const { return false; }

    // ---- Functions and literals

    // The null-replacement function's name as a builder puts it after a
    // space (" IsNull"); empty where the type has none known.
    virtual QString IsNullFunctionName() const { return QStringLiteral(" IsNull"); }
    // The call a value is wrapped in to replace a null (" IsNull(").
    virtual QString NullReplacementCall() const { return QStringLiteral(" IsNull("); }
    // The literal of "no value" in a text or date column, with its spaces.
    virtual QString EmptyNonNumericSQL(TFieldType FieldType, bool UseChr0) const;
    // Whether an empty text is written as that literal rather than as ''
    // (where the database reads '' as null).
    virtual bool WritesEmptyTextAsEmptyValue() const { return false; }

    // ---- Dates

    // The date format of date literals: the session's own, or a fixed one.
    virtual QString DateFormat(const QString& SessionFormat) const { return SessionFormat; }
    // A quoted date-and-time literal (the date is a real one: above 0).
    virtual QString DateTimeSQLText(TDateTime Date, const QString& SessionFormat, const TSqlFormatSettings& Format) const;

    // ---- Names and comparison

    // Whether a table of another database can be named at all.
    virtual bool NamesOtherDatabases() const { return true; }
    // Table of another database (Database is not blank).
    virtual QString QualifiedTableName(const QString& Database, const QString& Table) const
    {
        return Database + QStringLiteral("..") + Table;
    }
    // Whether texts and names compare with case.
    virtual bool CaseSensitiveText() const { return false; }
    // Whether a column or table name may hold "#".
    virtual bool NamesMayHoldHash() const { return true; }
    // Who owns the company's data in the family's common tables: its
    // database or its schema user.
    virtual QString CompanyOwnerName(const QString& DataBaseName, const QString& SchemaUserName) const
    {
        Q_UNUSED(SchemaUserName);
        return DataBaseName;
    }

    // ---- Statements

    // A data-definition statement as it is sent (Oracle runs it inside a block).
    virtual QString DdlStatement(const QString& SQL) const { return SQL; }
    // What follows a SELECT of constants only (" FROM DUAL" on Oracle).
    virtual QString ConstantSelectSource() const { return QString(); }
    // Whether an INSERT ... SELECT names its columns (else the table's order).
    virtual bool InsertsNameTheirColumns() const { return false; }
    // Whether object guards are written into the statement itself
    // (IF OBJECT_ID(...)), rather than asked of the catalogue first.
    virtual bool GuardsObjectsInStatements() const { return true; }
    // Whether an UPDATE reaches other tables through FROM ... JOIN (rather
    // than by updating an inline view).
    virtual bool UpdatesThroughJoins() const { return true; }
    // Whether work tables carry a named primary-key constraint, which an
    // older layout may lack.
    virtual bool KeysWorkTablesByConstraint() const { return false; }
    // The statement that deletes repeated (IDENTIFIER, ALIAS) rows of a
    // work table, keeping one of each; empty where the type has none.
    virtual QString DeleteRepeatedWorkRowsSQL(const QString& Table) const;
    // The operator between two queries that keeps the first's rows the
    // second lacks.
    virtual QString SetDifferenceOperator() const { return QStringLiteral("EXCEPT"); }

    // ---- Generated writes

    // The query-information call that opens a generated block (InfoLiteral
    // is the information as a quoted SQL text).
    virtual QString QueryInfoCall(const QString& InfoLiteral) const
    {
        return QStringLiteral("EXEC KSP_SETQUERYINFO ") + InfoLiteral + QStringLiteral(",NULL  \r\n");
    }
    // What closes a block of statements ("BEGIN ... END").
    virtual QString StatementBlockEnd() const { return QStringLiteral(" END"); }
    // The read of the last identity of the session (SequenceName is the
    // sequence that numbers the table, where the type numbers by sequences).
    virtual QString LastIdentitySQL(const QString& SequenceName) const
    {
        Q_UNUSED(SequenceName);
        return QStringLiteral("SELECT @@identity");
    }
    // The read of the identity a row insert just made, written into the same
    // batch as the insert so that a trigger's own inserts do not answer it;
    // empty where the identity comes from a sequence read after the insert.
    virtual QString InsertedIdentitySQL() const { return QStringLiteral("SELECT SCOPE_IDENTITY()"); }
    // Whether a key value of a field of that type is bound as text in the
    // WHERE part of a generated update or delete.
    virtual bool BindsKeyAsText(TFieldType FieldType) const
    {
        Q_UNUSED(FieldType);
        return true;
    }
    // The call of a stored procedure with its argument list (Args written
    // and separated by ","; a name that takes arguments carries its own
    // trailing blank).
    virtual QString StoredProcedureCall(const QString& Name, const QString& Args) const
    {
        return QStringLiteral("EXEC ") + Name + Args;
    }

    // ---- Reading

    // What an ORDER BY item gets so that nulls sort as on SQL Server (first
    // when ascending).
    virtual QString NullsOrderedAsSqlServer(bool Ascending) const
    {
        Q_UNUSED(Ascending);
        return QString();
    }
    // The FROM list of a read that takes no locks (a comma-separated list of
    // table names).
    virtual QString ReadWithoutLocks(const QString& Tables) const { return Tables + QStringLiteral(" With(NoLock) "); }
    // A SELECT (whose select list is SelectList) limited to its first Max rows.
    virtual QString LimitRows(const QString& Select, const QString& SelectList, int Max) const;

    // ---- Application locks (a named lock held by the session)

    // Takes the lock on Resource, waiting up to WaitSeconds. On SQL Server
    // the statement answers one row: the lock procedure's result.
    virtual QString AppLockAcquireSQL(const QString& Resource, int WaitSeconds) const;
    virtual QString AppLockReleaseSQL(const QString& Resource) const;
    // Whether the acquire statement answers a row (else it raises when busy).
    virtual bool AppLockAnswersInRows() const { return true; }

    // ---- Companies

    // Whether another company is another schema reached by logging in as it
    // (rather than another database reached with the session's login).
    virtual bool CompaniesAreSchemas() const { return false; }

    // ---- The framework's own statements

    // Whether statements speak SQL Server's Transact-SQL beyond the common
    // forms: ## work tables, SET LOCK_TIMEOUT, the session context, the
    // server's version, updates of the context table, loads through the bulk
    // loader.
    virtual bool SpeaksTransactSql() const { return true; }
    // Whether statements speak Oracle's PL/SQL beyond the common forms
    // (blocks, packages, the server's ORA- error codes).
    virtual bool SpeaksPlSql() const { return false; }
    // Whether a statement keeps its first rows with ROWNUM in an outer query
    // (Oracle) rather than with TOP.
    virtual bool LimitsRowsByRowNum() const { return false; }
    // A call of one of the family's procedures, as a statement of its own
    // (Args written and separated by ",", empty for none):
    // "EXEC <Name> <Args>".
    virtual QString ProcedureStatement(const QString& Name, const QString& Args) const
    {
        return QStringLiteral("EXEC ") + Name + (Args.isEmpty() ? QString() : QLatin1Char(' ') + Args);
    }
    // The current date and time in a statement.
    virtual QString CurrentDateTimeSQL() const { return QStringLiteral("GETDATE()"); }
    // The first row, in the order of OrderBy, of "SELECT <SelectTail>",
    // whose select list is Columns.
    virtual QString FirstRowSQL(const QString& Columns, const QString& SelectTail, const QString& OrderBy) const
    {
        Q_UNUSED(Columns);
        return QStringLiteral("SELECT  TOP 1 ") + SelectTail + QStringLiteral("\r\nORDER BY ") + OrderBy;
    }
    // Locks the rows of Table that Condition (" WHERE ...", or empty) selects
    // until the transaction ends.
    virtual QString LockRowsSQL(const QString& Table, const QString& Condition) const
    {
        return QStringLiteral("Select Count(*) From ") + Table + QStringLiteral(" (UPDLOCK)") + Condition;
    }
    // The read that opens a connection for a test of it.
    virtual QString ConnectionTestSQL() const { return QStringLiteral("SELECT 'OPENFORTESTCONNECTION' "); }
    // The name the currency table gets in a report's FROM list when the
    // family's current-currency table takes its place; empty where the
    // type keeps the old table.
    virtual QString CurrencyTableAlias() const { return QStringLiteral("YTLDOVIZ AS DOVIZ"); }
    // Whether "[" in a LIKE pattern opens a character class (and so must be
    // escaped to be taken literally).
    virtual bool LikeHasCharacterClasses() const { return true; }
    // Whether a text kept in a blob is stored as UTF-16 bytes (else as
    // Windows-1254 bytes).
    virtual bool StoresBlobTextAsUtf16() const { return true; }
    // The mark of the database's own errors in the framework's messages
    // ("(KovaraMS-<state>,<number>)").
    virtual QString ErrorSourcePrefix() const { return QStringLiteral("KovaraMS-"); }

    // ---- Sessions

    // The date format of a session whose settings name none; empty where the
    // type has no default.
    virtual QString DefaultSessionDateFormat() const { return QStringLiteral("mm/dd/yyyy"); }
    // Whether a session check is made of the main window's handle (else of
    // the program's file name).
    virtual bool ChecksSessionsByWindow() const { return true; }
    // Whether the session row registered in the company database carries the
    // user's name scrambled.
    virtual bool ScramblesSessionUserName() const { return false; }

    // ---- Bulk loads

    // Whether identity values come from a sequence through a trigger, which a
    // load that brings its own values must switch off around the load.
    virtual bool FillsIdentityByTrigger() const { return false; }
    // Whether a table's indexes are rebuilt after a bulk load.
    virtual bool RebuildsIndexesAfterBulkLoad() const { return true; }
};

// The dialect of a database type (types without one of their own get the
// framework's answers for "other" types).
KVX_CORE_EXPORT const TDatabaseDialect& DialectOf(TDataBaseType Type);
// The dialect of the calling thread's session.
KVX_CORE_EXPORT const TDatabaseDialect& CurrentDialect();

// The error number (positive) Oracle's lock block raises when the lock is busy.
inline constexpr int OracleAppLockBusyError = 20101;

} // namespace kvx
