#include "platform/sqlengine/compile/statement_forms.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/compile/catalog.h"

#include <QHash>
#include <QRegularExpression>

namespace kvx::standin {

namespace {

bool Is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Options that change no answer (they change plans, locking or what the client is told).
const QSet<QString>& NeutralOptions()
{
    static const QSet<QString> names = {
        QStringLiteral("ANSI_NULLS"), QStringLiteral("ANSI_PADDING"), QStringLiteral("ANSI_WARNINGS"),
        QStringLiteral("CONCAT_NULL_YIELDS_NULL"), QStringLiteral("QUOTED_IDENTIFIER"), QStringLiteral("ANSI_NULL_DFLT_ON"),
        QStringLiteral("ARITHABORT"), QStringLiteral("NUMERIC_ROUNDABORT"), QStringLiteral("CURSOR_CLOSE_ON_COMMIT"),
        QStringLiteral("IMPLICIT_TRANSACTIONS"), QStringLiteral("ARITHIGNORE"), QStringLiteral("FMTONLY"), QStringLiteral("NOEXEC"),
        QStringLiteral("TEXTSIZE"), QStringLiteral("DEADLOCK_PRIORITY"), QStringLiteral("CONTEXT_INFO"), QStringLiteral("STATISTICS"),
        QStringLiteral("SHOWPLAN_ALL"), QStringLiteral("SHOWPLAN_TEXT"), QStringLiteral("SHOWPLAN_XML"),
        QStringLiteral("QUERY_GOVERNOR_COST_LIMIT"), QStringLiteral("ANSI_DEFAULTS"), QStringLiteral("ANSI_NULL_DFLT_OFF"),
        QStringLiteral("FORCEPLAN"), QStringLiteral("PARSEONLY")};
    return names;
}

// The value these options must have for the answers to stay SQL Server's defaults.
QString RequiredValue(const QString& option)
{
    static const QHash<QString, QString> values = {
        {QStringLiteral("ANSI_NULLS"), QStringLiteral("ON")}, {QStringLiteral("ANSI_PADDING"), QStringLiteral("ON")},
        {QStringLiteral("ANSI_WARNINGS"), QStringLiteral("ON")}, {QStringLiteral("CONCAT_NULL_YIELDS_NULL"), QStringLiteral("ON")},
        {QStringLiteral("QUOTED_IDENTIFIER"), QStringLiteral("ON")}, {QStringLiteral("NUMERIC_ROUNDABORT"), QStringLiteral("OFF")},
        {QStringLiteral("IMPLICIT_TRANSACTIONS"), QStringLiteral("OFF")}, {QStringLiteral("ARITHIGNORE"), QStringLiteral("OFF")},
        {QStringLiteral("FMTONLY"), QStringLiteral("OFF")}, {QStringLiteral("NOEXEC"), QStringLiteral("OFF")},
        {QStringLiteral("SHOWPLAN_ALL"), QStringLiteral("OFF")}, {QStringLiteral("SHOWPLAN_TEXT"), QStringLiteral("OFF")},
        {QStringLiteral("SHOWPLAN_XML"), QStringLiteral("OFF")}, {QStringLiteral("PARSEONLY"), QStringLiteral("OFF")},
        {QStringLiteral("ANSI_NULL_DFLT_ON"), QStringLiteral("ON")}, {QStringLiteral("ANSI_NULL_DFLT_OFF"), QStringLiteral("OFF")},
        {QStringLiteral("ANSI_DEFAULTS"), QStringLiteral("ON")}};
    return values.value(option);
}

} // namespace

void CheckOptionValue(const TSetOption& o, const QString& value)
{
    if (o.Option == u"LANGUAGE") {
        if (!Is(value, "us_english") && !Is(value, "english"))
            RefuseForm(QStringLiteral("SET LANGUAGE %1").arg(value));
        return;
    }
    if (!o.Options.isEmpty() && o.Option != u"ROWCOUNT" && o.Option != u"NOCOUNT" && o.Option != u"XACT_ABORT" &&
        o.Option != u"DATEFORMAT" && o.Option != u"DATEFIRST" && o.Option != u"LOCK_TIMEOUT")
        for (const QString& option : o.Options) {
            // SQL Server's options the database does not take.
            static const QSet<QString> refused = {QStringLiteral("FIPS_FLAGGER"), QStringLiteral("OFFSETS"),
                                                  QStringLiteral("REMOTE_PROC_TRANSACTIONS"), QStringLiteral("NO_BROWSETABLE")};
            if (refused.contains(option))
                RefuseForm(QStringLiteral("SET %1").arg(option));
            if (!NeutralOptions().contains(option))
                RaiseCatalogued(195, {option, QStringLiteral("SET option")});
            const QString required = RequiredValue(option);
            if (!required.isEmpty() && !o.Value.isEmpty() && o.Value != required)
                RefuseForm(QStringLiteral("SET %1 %2").arg(option, o.Value));
        }
}

const QSet<QString>& HarmlessDbcc()
{
    static const QSet<QString> harmless = {QStringLiteral("FREEPROCCACHE"), QStringLiteral("DROPCLEANBUFFERS"),
                                           QStringLiteral("SHRINKDATABASE"), QStringLiteral("SHRINKFILE"),
                                           QStringLiteral("UPDATEUSAGE"), QStringLiteral("CHECKDB"), QStringLiteral("CHECKTABLE"),
                                           QStringLiteral("FREESYSTEMCACHE"), QStringLiteral("FREESESSIONCACHE")};
    return harmless;
}

void CheckStatementForm(const TStatement& st, const QString& companyDatabase)
{
    switch (st.Kind) {
    case TStmtKind::Use: {
        const QString name = st.Target.value(0);
        if (!SameName(name, companyDatabase))
            RaiseCatalogued(40508, {companyDatabase, name});
        break;
    }
    case TStmtKind::SetOption:
        // A value given as an expression is known when the statement runs.
        if (!st.SetOption->ValueExpr)
            CheckOptionValue(*st.SetOption, st.SetOption->Value);
        break;
    case TStmtKind::Dbcc: {
        const QString command = st.Target.value(0);
        if (!HarmlessDbcc().contains(command) && command != u"DBREINDEX")
            RefuseForm(QStringLiteral("DBCC %1").arg(command));
        break;
    }
    case TStmtKind::Exec:
        if (st.Exec->Strings.empty())
            CheckProcedureName(st.Exec->Procedure);
        break;
    default: break;
    }
}

void CheckProcedureName(const TNameParts& procedure)
{
    static const QSet<QString> refused = [] {
        QSet<QString> set;
        for (const char* name :
             {"SP_RENAME", "SP_HELP", "SP_HELPTEXT", "SP_HELPINDEX", "SP_HELPCONSTRAINT", "SP_HELPDB", "SP_HELPFILE",
              "SP_HELPUSER", "SP_HELPROLE", "SP_HELPLOGINS", "SP_HELPTRIGGER", "SP_HELPSERVER", "SP_HELPSORT", "SP_WHO",
              "SP_WHO2", "SP_LOCK", "SP_SPACEUSED", "SP_COLUMNS", "SP_TABLES", "SP_STORED_PROCEDURES", "SP_PKEYS", "SP_FKEYS",
              "SP_STATISTICS", "SP_SPECIAL_COLUMNS", "SP_SPROC_COLUMNS", "SP_DATATYPE_INFO", "SP_SERVER_INFO", "SP_DEPENDS",
              "SP_ADDEXTENDEDPROPERTY", "SP_UPDATEEXTENDEDPROPERTY", "SP_DROPEXTENDEDPROPERTY", "SP_CONFIGURE",
              "SP_RECOMPILE", "SP_REFRESHVIEW", "SP_UPDATESTATS", "SP_CREATESTATS", "SP_AUTOSTATS", "SP_MSFOREACHTABLE",
              "SP_MSFOREACHDB", "SP_RELEASEAPPLOCK", "SP_PREPARE", "SP_PREPEXEC", "SP_EXECUTE", "SP_UNPREPARE",
              "SP_DESCRIBE_FIRST_RESULT_SET", "SP_DESCRIBE_UNDECLARED_PARAMETERS", "SP_ADDLOGIN", "SP_DROPLOGIN",
              "SP_ADDUSER", "SP_DROPUSER", "SP_GRANTDBACCESS", "SP_REVOKEDBACCESS", "SP_ADDROLE", "SP_DROPROLE",
              "SP_ADDROLEMEMBER", "SP_DROPROLEMEMBER", "SP_ADDSRVROLEMEMBER", "SP_CHANGEDBOWNER", "SP_DBOPTION",
              "SP_ATTACH_DB", "SP_DETACH_DB", "SP_ADDLINKEDSERVER", "SP_ADDLINKEDSRVLOGIN", "SP_SERVEROPTION",
              "SP_SEND_DBMAIL", "SP_START_JOB", "SP_READERRORLOG", "SP_CYCLE_ERRORLOG", "SP_SETTRIGGERORDER",
              "SP_BINDEFAULT", "SP_UNBINDEFAULT", "SP_BINDRULE", "SP_UNBINDRULE", "SP_ADDTYPE", "SP_DROPTYPE",
              "SP_PROCOPTION", "SP_TABLEOPTION", "SP_INDEXOPTION", "SP_OACREATE", "SP_OAMETHOD", "SP_OAGETPROPERTY",
              "SP_OASETPROPERTY", "SP_OADESTROY", "SP_XML_PREPAREDOCUMENT", "SP_XML_REMOVEDOCUMENT", "SP_GETBINDTOKEN",
              "SP_BINDSESSION", "SP_SETAPPROLE", "SP_UNSETAPPROLE", "SP_MONITOR", "SP_RESETSTATUS", "SP_DROPSERVER",
              "SP_ADDSERVER", "SP_ADDMESSAGE", "SP_DROPMESSAGE", "SP_ALTERMESSAGE", "SP_TRACE_CREATE", "SP_TRACE_SETEVENT",
              "SP_TRACE_SETSTATUS", "SP_CHECK_FOR_SYNC_TRIGGER", "XP_CMDSHELL", "XP_FIXEDDRIVES", "XP_FILEEXIST",
              "XP_DIRTREE", "XP_REGREAD", "XP_REGWRITE", "XP_INSTANCE_REGREAD", "XP_LOGININFO", "XP_MSVER", "XP_SPRINTF",
              "XP_SSCANF", "XP_READERRORLOG", "XP_LOGEVENT"})
            set.insert(QLatin1String(name));
        return set;
    }();
    // The catalog procedures that drivers and tools call come in versions
    // and row-set forms (sp_columns_100, sp_tables_ex, sp_indexes_rowset ...).
    static const QRegularExpression catalogKin(
        QStringLiteral("^SP_(COLUMNS|TABLES|PKEYS|FKEYS|STATISTICS|SPECIAL_COLUMNS|SPROC_COLUMNS|STORED_PROCEDURES|DATATYPE_INFO|"
                       "TABLE_PRIVILEGES|COLUMN_PRIVILEGES|TABLECOLLATIONS|PRIMARYKEYS|FOREIGNKEYS|INDEXES|CATALOGS|LINKEDSERVERS|"
                       "PROCEDURE_PARAMS|PROVIDER_TYPES|SCHEMATA|PRIMARY_KEYS|FOREIGN_KEYS|CHECK_CONSTRAINTS|TABLE_CONSTRAINTS|"
                       "TABLE_STATISTICS2|DESCRIBE_PARAMETER_ENCRYPTION)(_EX)?(_90|_100)?(_MANAGED|_ROWSET2?)?$"));
    if (!procedure.isEmpty() && (refused.contains(procedure.last().toUpper()) || catalogKin.match(procedure.last().toUpper()).hasMatch()))
        RefuseForm(procedure.last());
}

} // namespace kvx::standin
