/*
 * Supplies the SQL text and the yes-or-no answers that differ between database types; it only
 * builds strings and sends nothing. The base class's longer defaults, written here, speak SQL
 * Server. The Oracle class overrides them, and a third class for the remaining types derives from
 * Oracle and turns many answers back to the base's. DialectOf maps a type to one shared constant
 * object, and CurrentDialect does so for the session's type. Some answers must agree with each
 * other, such as the lock statement and whether it returns a row.
 */
#include "core/database_dialect.h"

#include "core/sql_dialect.h"
#include "core/sql_session_values.h"

#include <QStringList>

namespace kvx {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// Not final, because TOtherDialect inherits from it: an override added or changed here also
// changes those types unless they override it themselves.
class TOracleDialect : public TDatabaseDialect {
public:
    TDataBaseType Type() const override { return TDataBaseType::dtOracle; }

    QString IsNullFunctionName() const override { return QStringLiteral(" NVL"); }
    // The parenthesis is left open; the caller adds the value, the replacement and the closing
    // one.
    QString NullReplacementCall() const override { return QStringLiteral(" NVL("); }
    QString EmptyNonNumericSQL(TFieldType FieldType, bool UseChr0) const override
    {
        // Date fields get 1900-01-01 as a quoted literal, whatever UseChr0 says. For the others
        // the flag decides: Oracle reads '' as null, so CHR(0) is the form that still stores a
        // non-null value.
        if (IsDateTimeFieldType(FieldType))
            return QLatin1Char(' ') + SQLQuotedStr(DateToDBText(TDateTime::FromDate(QDate(1900, 1, 1)))) + QLatin1Char(' ');
        return UseChr0 ? QStringLiteral(" CHR(0) ") : QStringLiteral(" '' ");
    }
    bool WritesEmptyTextAsEmptyValue() const override { return true; }

    // The session's format is ignored, so date literals look the same in every Oracle session.
    QString DateFormat(const QString&) const override { return QStringLiteral("YYYY-MM-DD"); }
    QString DateTimeSQLText(TDateTime Date, const QString& SessionFormat, const TSqlFormatSettings& Format) const override
    {
        // Keeps the seconds, which the base form drops, and leaves the separators alone. The
        // base's slash repair would turn 2024-03-05 into 2024/03/05 wherever the date separator is
        // a dash.
        return SQLQuotedStr(FormatDateTime(DateFormat(SessionFormat) + QStringLiteral(" HH:NN:SS"), Date, Format));
    }

    QString QualifiedTableName(const QString& Database, const QString& Table) const override
    {
        // One dot, because the first part is a schema here; the base's two dots skip the owner
        // between database and table.
        return Database + u'.' + Table;
    }
    bool CaseSensitiveText() const override { return true; }
    bool NamesMayHoldHash() const override { return false; }
    QString CompanyOwnerName(const QString&, const QString& SchemaUserName) const override { return SchemaUserName; }
    bool CompaniesAreSchemas() const override { return true; }
    bool FillsIdentityByTrigger() const override { return true; }
    bool RebuildsIndexesAfterBulkLoad() const override { return false; }

    QString DdlStatement(const QString& SQL) const override
    {
        // PL/SQL does not accept data definition directly in a block, so the statement travels as
        // a string literal: DROP TABLE T becomes EXECUTE IMMEDIATE 'DROP TABLE T'; between BEGIN
        // and END. SQL must be passed unquoted, since the quoting happens here.
        const QChar cr(13);
        return QStringLiteral("BEGIN") + cr + QStringLiteral("EXECUTE IMMEDIATE ") + SQLQuotedStr(SQL) + u';' + cr
               + QStringLiteral("END;");
    }
    QString ConstantSelectSource() const override { return QStringLiteral(" FROM DUAL"); }
    QString NullsOrderedAsSqlServer(bool Ascending) const override
    {
        // Oracle by itself puts nulls last when ascending and first when descending, so both
        // directions need the opposite spelled out.
        return Ascending ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
    }
    QString ReadWithoutLocks(const QString& Tables) const override
    {
        // Oracle queries read without row locks, so no hint is added and only the names are
        // quoted: KVX.STOK, CARI becomes "KVX"."STOK","CARI". Quoted names compare with case, so
        // they must arrive exactly as the catalogue holds them. An alias would end up inside the
        // quotes, so the list must hold bare names.
        QStringList names;
        for (const QString& t : Tables.split(u',')) {
            const QString name = t.trimmed();
            if (!name.isEmpty())
                names << u'"' + QString(name).replace(u'.', QLatin1String("\".\"")) + u'"';
        }
        return names.join(u',');
    }
    QString LimitRows(const QString& Select, const QString& SelectList, int Max) const override
    {
        // The limit sits outside the subquery so that it counts rows after the inner ORDER BY.
        // SelectList is repeated in the outer query, so its names must be ones the inner select
        // exposes, and it must end in a blank because FROM follows it directly.
        return QStringLiteral("SELECT ") + SelectList + QStringLiteral("FROM (") + Select + QStringLiteral(") ")
               + QStringLiteral("WHERE ROWNUM <= ") + QString::number(Max);
    }
    bool InsertsNameTheirColumns() const override { return true; }
    bool GuardsObjectsInStatements() const override { return false; }
    bool UpdatesThroughJoins() const override { return false; }
    bool KeysWorkTablesByConstraint() const override { return true; }
    QString SetDifferenceOperator() const override { return QStringLiteral("MINUS"); }
    QString DeleteRepeatedWorkRowsSQL(const QString& Table) const override
    {
        // Keeps the row with the lowest rowid in each group and compares both columns without case
        // under Turkish rules, so that dotted and dotless i are paired correctly. The sort name is
        // quoted here and then again with the whole statement by DdlStatement, so it must not be
        // quoted by hand a further time.
        const QString sort = SQLQuotedStr(QStringLiteral("NLS_SORT = XTurkish"));
        return DdlStatement(QStringList{QStringLiteral(" DELETE FROM ") + Table,
                                        QStringLiteral(" WHERE rowid not in (SELECT MIN(rowid)"),
                                        QStringLiteral(" FROM ") + Table,
                                        QStringLiteral(" GROUP BY NLS_UPPER(IDENTIFIER,") + sort
                                            + QStringLiteral("), NLS_UPPER(ALIAS, ") + sort + QStringLiteral("))")}
                                .join(kLineBreak));
    }

    QString AppLockAcquireSQL(const QString& Resource, int WaitSeconds) const override
    {
        // REQUEST returns 0 when the lock is granted and 4 when this session already holds it;
        // both pass. A timeout returns 1 and raises the busy number, 20101 written as -20101,
        // which callers can tell apart from the -20102 of other results. The FALSE argument keeps
        // the lock across commits, so it lasts until released or the session ends.
        return LockBlock(
            Resource,
            {QStringLiteral("  R := DBMS_LOCK.REQUEST(H, DBMS_LOCK.X_MODE, %1, FALSE);").arg(WaitSeconds),
             QStringLiteral("  IF R = 1 THEN RAISE_APPLICATION_ERROR(-%1, 'The run lock is held by another session'); "
                            "END IF;")
                 .arg(OracleAppLockBusyError),
             QStringLiteral("  IF R NOT IN (0, 4) THEN RAISE_APPLICATION_ERROR(-20102, 'DBMS_LOCK.REQUEST answered ' || R); "
                            "END IF;")});
    }
    QString AppLockReleaseSQL(const QString& Resource) const override
    {
        // The handle is looked up again from the same resource name, so nothing has to be kept
        // between acquiring and releasing. R is not examined: releasing a lock the session does
        // not hold raises no error.
        return LockBlock(Resource, {QStringLiteral("  R := DBMS_LOCK.RELEASE(H);")});
    }
    bool AppLockAnswersInRows() const override { return false; }
    QString QueryInfoCall(const QString& InfoLiteral) const override
    {
        return QStringLiteral("\r\nKSP_SETQUERYINFO(") + InfoLiteral + QStringLiteral(",NULL ) \r\n");
    }
    QString StatementBlockEnd() const override { return QStringLiteral(" END;"); }
    QString LastIdentitySQL(const QString& SequenceName) const override
    {
        // CURRVAL is defined only after this session has drawn a number from the sequence, so this
        // read must follow the insert on the same connection.
        return QStringLiteral("SELECT ") + SequenceName.trimmed() + QStringLiteral(".CURRVAL FROM DUAL");
    }
    QString InsertedIdentitySQL() const override { return QString(); }
    bool BindsKeyAsText(TFieldType FieldType) const override
    {
        // Date and time keys keep their own type; compared as text, Oracle would convert them by
        // the session's date format.
        return FieldType != ftDate && FieldType != ftTime && FieldType != ftDateTime && FieldType != ftTimeStamp;
    }
    QString StoredProcedureCall(const QString& Name, const QString& Args) const override
    {
        // The parentheses are written even when Args is empty, unlike in ProcedureStatement.
        return QStringLiteral("Begin ") + Name + u'(' + Args + QStringLiteral("); End;");
    }

    bool SpeaksTransactSql() const override { return false; }
    bool SpeaksPlSql() const override { return true; }
    bool LimitsRowsByRowNum() const override { return true; }
    QString ProcedureStatement(const QString& Name, const QString& Args) const override
    {
        return QStringLiteral("BEGIN ") + Name + (Args.isEmpty() ? QString() : u'(' + Args + u')') + QStringLiteral("; END;");
    }
    QString CurrentDateTimeSQL() const override { return QStringLiteral("SYSDATE"); }
    QString FirstRowSQL(const QString& Columns, const QString& SelectTail, const QString& OrderBy) const override
    {
        // ROWNUM is numbered before ORDER BY: the rows are ordered inside,
        // then the first of them taken.
        return QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM (SELECT ") + SelectTail + QStringLiteral("\r\nORDER BY ") + OrderBy
               + QStringLiteral(")\r\nWHERE ROWNUM = 1");
    }
    QString LockRowsSQL(const QString& Table, const QString& Condition) const override
    {
        // Returns the locked rows themselves, where the base returns only their count. Condition
        // brings its own leading blank, as the table name is followed by nothing.
        return QStringLiteral("Select * From ") + Table + Condition + QStringLiteral(" For Update ");
    }
    QString ConnectionTestSQL() const override { return QStringLiteral("SELECT 'OPENFORTESTCONNECTION' FROM DUAL"); }
    QString CurrencyTableAlias() const override { return QStringLiteral("YTLDOVIZ DOVIZ"); }
    bool LikeHasCharacterClasses() const override { return false; }
    bool StoresBlobTextAsUtf16() const override { return false; }
    QString ErrorSourcePrefix() const override { return QStringLiteral("KovaraORA-"); }
    QString DefaultSessionDateFormat() const override { return QStringLiteral("dd/mm/yyyy"); }
    bool ChecksSessionsByWindow() const override { return false; }
    bool ScramblesSessionUserName() const override { return true; }

private:
    // Wraps Body in a block that declares H, the lock handle, and R, the result, and fills H from
    // the resource name before Body runs. ALLOCATE_UNIQUE commits, so a transaction open in the
    // session ends when either lock statement is sent.
    static QString LockBlock(const QString& Resource, const QStringList& Body)
    {
        QStringList lines{QStringLiteral("DECLARE"),
                          QStringLiteral("  H VARCHAR2(128);"),
                          QStringLiteral("  R INTEGER;"),
                          QStringLiteral("BEGIN"),
                          QStringLiteral("  DBMS_LOCK.ALLOCATE_UNIQUE(") + SQLQuotedStr(Resource) + QStringLiteral(", H);")};
        lines << Body << QStringLiteral("END;");
        return lines.join(kLineBreak);
    }
};

// Types the framework knows by name only: no null function of their own and
// no qualified names; empty values and null replacement as on Oracle.
class TOtherDialect final : public TOracleDialect {
public:
    // Type only decides what Type() reports; objects of this class answer everything else alike.
    explicit TOtherDialect(TDataBaseType Type) : FType(Type) {}
    TDataBaseType Type() const override { return FType; }
    // Whatever is not overridden below stays as on Oracle, among others the NVL( call, the quoted
    // table lists, MINUS and the row lock.
    bool KnownByNameOnly() const override { return true; }
    bool SpeaksPlSql() const override { return false; }
    bool LimitsRowsByRowNum() const override { return false; }
    QString IsNullFunctionName() const override { return QString(); }
    bool WritesEmptyTextAsEmptyValue() const override { return false; }
    QString DateFormat(const QString& SessionFormat) const override { return SessionFormat; }
    QString DateTimeSQLText(TDateTime Date, const QString& SessionFormat, const TSqlFormatSettings& Format) const override
    {
        // The base is named explicitly because the direct parent is the Oracle class. DateFormat
        // is still called virtually from there and gives the session's format.
        return TDatabaseDialect::DateTimeSQLText(Date, SessionFormat, Format);
    }
    bool NamesOtherDatabases() const override { return false; }
    bool CaseSensitiveText() const override { return false; }
    QString CompanyOwnerName(const QString& DataBaseName, const QString&) const override { return DataBaseName; }
    bool CompaniesAreSchemas() const override { return false; }
    bool FillsIdentityByTrigger() const override { return false; }
    QString DeleteRepeatedWorkRowsSQL(const QString&) const override { return QString(); }
    QString NullsOrderedAsSqlServer(bool) const override { return QString(); }
    // Max is not applied: the select comes back as written, so its result may hold more rows.
    QString LimitRows(const QString& Select, const QString&, int) const override { return Select; }
    // Constant rows, work-table keys and the run lock as on SQL Server.
    QString ConstantSelectSource() const override { return QString(); }
    bool InsertsNameTheirColumns() const override { return false; }
    bool KeysWorkTablesByConstraint() const override { return false; }
    QString AppLockAcquireSQL(const QString& Resource, int WaitSeconds) const override
    {
        return TDatabaseDialect::AppLockAcquireSQL(Resource, WaitSeconds);
    }
    QString AppLockReleaseSQL(const QString& Resource) const override
    {
        return TDatabaseDialect::AppLockReleaseSQL(Resource);
    }
    // Must stay in step with AppLockAcquireSQL above, which uses the base's row-returning
    // statement; the inherited Oracle answer would make callers expect an error instead.
    bool AppLockAnswersInRows() const override { return true; }
    // The family's procedures and dates as on SQL Server; no default date
    // format and no currency-table rewrite of their own.
    QString ProcedureStatement(const QString& Name, const QString& Args) const override
    {
        return TDatabaseDialect::ProcedureStatement(Name, Args);
    }
    QString CurrentDateTimeSQL() const override { return TDatabaseDialect::CurrentDateTimeSQL(); }
    QString FirstRowSQL(const QString& Columns, const QString& SelectTail, const QString& OrderBy) const override
    {
        return TDatabaseDialect::FirstRowSQL(Columns, SelectTail, OrderBy);
    }
    QString CurrencyTableAlias() const override { return QString(); }
    bool LikeHasCharacterClasses() const override { return true; }
    bool StoresBlobTextAsUtf16() const override { return true; }
    QString DefaultSessionDateFormat() const override { return QString(); }
    bool ScramblesSessionUserName() const override { return false; }

private:
    TDataBaseType FType;
};

} // namespace

QString TDatabaseDialect::EmptyNonNumericSQL(TFieldType, bool) const
{
    // Used for date columns too: SQL Server converts '' to 1900-01-01, the same date the Oracle
    // dialect writes out.
    return QStringLiteral(" '' ");
}

QString TDatabaseDialect::DateTimeSQLText(TDateTime Date, const QString& SessionFormat, const TSqlFormatSettings& Format) const
{
    QString r = FormatDateTime(DateFormat(SessionFormat) + QStringLiteral(" HH:NN"), Date, Format);
    // Brings the literal to slashes and colons whatever separators the settings use: 05.03.2024
    // 14:07 with a dot as date separator becomes 05/03/2024 14:07. Text that already holds the
    // wanted mark is left as it is.
    if (!r.contains(QLatin1Char('/')))
        r.replace(Format.DateSeparator, QLatin1Char('/'));
    if (!r.contains(QLatin1Char(':')))
        r.replace(Format.TimeSeparator, QLatin1Char(':'));
    return SQLQuotedStr(r);
}

QString TDatabaseDialect::DeleteRepeatedWorkRowsSQL(const QString& Table) const
{
    // Numbers the rows of each (IDENTIFIER, ALIAS) pair and deletes through the common table
    // expression, which removes them from the table itself: of three equal rows, 2 and 3 go. The
    // ordering column is equal within a pair, so which row survives is not defined. WITH must
    // begin the batch or follow a semicolon.
    return QStringList{QStringLiteral("WITH TEMP AS"),
                       QStringLiteral("("),
                       QStringLiteral("SELECT *, ROW_NUMBER() OVER (PARTITION BY IDENTIFIER, ALIAS ORDER BY IDENTIFIER) SATNO"),
                       QStringLiteral("FROM ") + Table,
                       QStringLiteral(")"),
                       QStringLiteral("DELETE FROM TEMP"),
                       QStringLiteral("WHERE SATNO > 1")}
        .join(kLineBreak);
}

QString TDatabaseDialect::LimitRows(const QString& Select, const QString&, int Max) const
{
    // ROWCOUNT is a session setting, so the closing reset belongs to the same text; without it
    // later statements on the connection would be cut to Max rows as well. A Max of 0 means no
    // limit here, while the Oracle form then returns no rows.
    return QStringLiteral("SET ROWCOUNT ") + QString::number(Max) + kLineBreak + Select + kLineBreak
           + QStringLiteral("SET ROWCOUNT 0");
}

QString TDatabaseDialect::AppLockAcquireSQL(const QString& Resource, int WaitSeconds) const
{
    // The procedure takes milliseconds, so 30 seconds become 30000; widening before the
    // multiplication keeps large waits from overflowing int. A busy lock raises no error:
    // LOCKRESULT is 0 or 1 when granted and negative otherwise, so the caller must read the row.
    // With the session as owner, the lock outlives transactions.
    return QStringList{QStringLiteral("DECLARE @R int"),
                       QStringLiteral("EXEC @R = KOVARA.dbo.sp_getapplock @Resource = ") + SQLQuotedStr(Resource)
                           + QStringLiteral(", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = ")
                           + QString::number(qint64(WaitSeconds) * 1000),
                       QStringLiteral("SELECT @R AS LOCKRESULT")}
        .join(kLineBreak);
}

QString TDatabaseDialect::AppLockReleaseSQL(const QString& Resource) const
{
    // Resource and owner must match those of the acquire, and it must run on the same connection.
    return QStringLiteral("EXEC KOVARA.dbo.sp_releaseapplock @Resource = ") + SQLQuotedStr(Resource)
           + QStringLiteral(", @LockOwner = 'Session'");
}

const TDatabaseDialect& DialectOf(TDataBaseType Type)
{
    // Built at the first call, which the language makes thread-safe, and kept until the program
    // ends, so callers may hold the returned reference.
    static const TDatabaseDialect sqlServer;
    static const TOracleDialect oracle;
    static const TOtherDialect reserved(TDataBaseType::dtReserved);
    static const TOtherDialect as400(TDataBaseType::dtAS400);
    switch (Type) {
    case TDataBaseType::dtMsSQL: return sqlServer;
    case TDataBaseType::dtOracle: return oracle;
    case TDataBaseType::dtAS400: return as400;
    case TDataBaseType::dtReserved: break;
    }
    // Reached by the reserved type and by a value outside the enumeration. With no default label
    // above, compilers that check switches can point out a new type that has no case.
    return reserved;
}

const TDatabaseDialect& CurrentDialect()
{
    // Looked up anew at each call, so the answer follows the calling thread's session; a reference
    // kept from earlier does not.
    return DialectOf(CurrentSqlSessionValues()->DataBaseType());
}

} // namespace kvx
