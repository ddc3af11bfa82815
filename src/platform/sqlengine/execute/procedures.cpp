#include "platform/sqlengine/execute/procedures.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/values/values.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <string>
#include <unordered_map>

namespace kvx::standin {

namespace {

// A parameter as the procedure declares it: its name and type ("" takes any value as it is).
struct TParameter {
    const char* Name;
    const char* Type;
};

// A declared parameter type, parsed once a thread: a call converts each of
// its arguments, and parsing the declaration cost more than the conversion.
const TSqlType& DeclaredType(const char* declared)
{
    thread_local std::unordered_map<std::string, TSqlType> types;
    auto it = types.find(declared);
    if (it == types.end())
        it = types.emplace(declared, TypeFromDeclared(QLatin1String(declared))).first;
    return it->second;
}

// An argument given to a parameter of the type: converted as SQL Server
// passes it (a text cut to the parameter's length; 8114 for a value that
// does not convert), in the form the table stores.
QVariant AsParameter(const QVariant& given, const TSqlType& type, const char* declared)
{
    if (!given.isValid() || given.isNull() || !*declared)
        return given;
    const TSqlType from = type.IsNull() ? TypeOfVariant(given) : type, to = DeclaredType(declared);
    TValue v;
    try {
        v = ConvertValue(ValueOfVariant(given, from), from, to, TConvertMode::Cast, 0, {});
    } catch (const EDBClientError&) {
        throw CataloguedError(8114, {from.Name().section(u'(', 0, 0), to.Name().section(u'(', 0, 0)});
    }
    switch (v.K) {
    case TValue::Kind::Int: return QVariant(static_cast<qlonglong>(v.I));
    case TValue::Kind::Real: return QVariant(v.R);
    case TValue::Kind::Text: return QVariant(v.S);
    case TValue::Kind::Blob: return QVariant(v.B);
    default: return QVariant();
    }
}

// Arguments by position or by @name onto the declared parameter list, each
// converted to its parameter's type.
QVariantList BindArgs(const TExecCall& call, const std::vector<TParameter>& params, int required)
{
    const int count = static_cast<int>(params.size());
    QVariantList values(count);
    QList<bool> given(count, false);
    int pos = 0;
    for (const TProcArg& a : call.Args) {
        int idx = pos;
        if (!a.Name.isEmpty()) {
            idx = -1;
            for (int i = 0; i < count; ++i)
                if (a.Name.compare(QLatin1String(params[static_cast<size_t>(i)].Name), Qt::CaseInsensitive) == 0)
                    idx = i;
            if (idx < 0)
                throw CataloguedError(8145, {a.Name, call.Procedure});
        } else {
            ++pos;
        }
        if (idx >= count)
            throw CataloguedError(8144, {call.Procedure});
        values[idx] = AsParameter(a.Value, a.Type, params[static_cast<size_t>(idx)].Type);
        given[idx] = true;
    }
    for (int i = 0; i < required; ++i)
        if (!given[i])
            throw CataloguedError(201, {call.Procedure, QLatin1String(params[static_cast<size_t>(i)].Name)});
    return values;
}

QString Now() { return CanonicalDateTime(RoundedToDateTime(QDateTime::currentDateTime())); }

// The query information the session logs with, and a statement to run under it.
int SetQueryInfo(IProcedureHost& s, const TExecCall& call)
{
    TStandinState& st = s.State();
    const QVariantList v = BindArgs(call, {{"@INFO", "NVARCHAR(MAX)"}, {"@SQL", "NVARCHAR(MAX)"}}, 1);
    st.QueryInfo = v[0].toString();
    if (v[1].isValid() && !v[1].toString().trimmed().isEmpty())
        s.ExecTSql(v[1].toString());
    return 0;
}

// One row of the internal log.
int WriteInternalLog(IProcedureHost& s, const TExecCall& call)
{
    TStandinState& st = s.State();
    const QVariantList v = BindArgs(call,
                                    {{"@NESNEADI", "VARCHAR(128)"}, {"@LOGTIPI", "CHAR(1)"}, {"@LOGXML", "NVARCHAR(MAX)"},
                                     {"@EKBILGI", "NVARCHAR(MAX)"}, {"@SORGUBILGISI", "NVARCHAR(MAX)"}},
                                    3);
    s.ExecNative(QStringLiteral("INSERT INTO main.KVXINTERNALLOG (NESNEADI, LOGTIPI, LOGXML, EKBILGI, SORGUBILGISI, SPID, "
                                "KAYITTARIHI) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
                 {v[0], v[1], v[2], v[3], v[4].isValid() ? v[4] : QVariant(st.QueryInfo), st.Spid, Now()});
    return 0;
}

// One row of the exception log.
int WriteExceptionLog(IProcedureHost& s, const TExecCall& call)
{
    const QVariantList v = BindArgs(call,
                                    {{"@TBLWHRVALUE", "VARCHAR(50)"}, {"@MODUL_NO", "INT"}, {"@PROGRAM_NO", "INT"},
                                     {"@KULLANICI_NO", "INT"}, {"@LOGINNAME", "VARCHAR(128)"}, {"@CLIENTNAME", "VARCHAR(128)"},
                                     {"@MODULADI", "VARCHAR(260)"}, {"@MODULVERSIYON", "VARCHAR(50)"}, {"@MESAJ", "NVARCHAR(MAX)"}},
                                    9);
    QVariantList values = v;
    values << Now();
    s.ExecNative(QStringLiteral("INSERT INTO main.KVXEXCEPTIONLOG (TBLWHRVALUE, MODUL_NO, PROGRAM_NO, KULLANICI_NO, "
                                "LOGINNAME, CLIENTNAME, MODULADI, MODULVERSIYON, MESAJ, KAYITTARIHI) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
                 values);
    return 0;
}

// The session row of this client, written or brought up to date.
int UpdateSession(IProcedureHost& s, const TExecCall& call)
{
    TStandinState& st = s.State();
    const QVariantList v = BindArgs(call,
                                    {{"@KULLANICI_NO", "INT"}, {"@KULLANICI_ADI", "VARCHAR(50)"}, {"@ISLETME_KODU", "SMALLINT"},
                                     {"@SUBE_KODU", "SMALLINT"}, {"@MERKEZMI", "CHAR(1)"}, {"@LOGTUTULSUN", "CHAR(1)"},
                                     {"@ILERIGUVENLIK", "CHAR(1)"}, {"@KULLANICI_GRUBU", "INT"}, {"@WORKPLACE", "CHAR(1)"},
                                     {"@CARIKULTIPI", "SMALLINT"}, {"@SUBELIMUHASEBE", "SMALLINT"}, {"@ESNEKYAP", "CHAR(1)"},
                                     {"@OTURUMKONTROL", "VARCHAR(255)"}},
                                    13);
    // One row per client (machine and process): a client whose pooled
    // connection was closed and opened again keeps its one row.
    QVariantList values;
    values << st.Spid;
    values << v;
    const bool ex = call.Procedure.toUpper().endsWith(QStringLiteral("_EX"));
    values << (ex ? QStringLiteral("E") : QStringLiteral("H")) << st.HostName << st.HostProcess << Now();
    s.ExecNative(QStringLiteral(
                     "INSERT INTO main.KVXSESSION (SPID, KULLANICI_NO, KULLANICI_ADI, ISLETME_KODU, SUBE_KODU, MERKEZMI, "
                     "LOGTUTULSUN, ILERIGUVENLIK, KULLANICI_GRUBU, WORKPLACE, CARIKULTIPI, SUBELIMUHASEBE, ESNEKYAP, "
                     "OTURUMKONTROL, EXMODU, HOSTNAME, HOSTPROCESS, GIRISTARIHI, SONISLEMTARIHI) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?18) "
                     "ON CONFLICT(HOSTNAME, HOSTPROCESS) DO UPDATE SET SPID = excluded.SPID, "
                     "KULLANICI_NO = excluded.KULLANICI_NO, "
                     "KULLANICI_ADI = excluded.KULLANICI_ADI, ISLETME_KODU = excluded.ISLETME_KODU, "
                     "SUBE_KODU = excluded.SUBE_KODU, MERKEZMI = excluded.MERKEZMI, LOGTUTULSUN = excluded.LOGTUTULSUN, "
                     "ILERIGUVENLIK = excluded.ILERIGUVENLIK, KULLANICI_GRUBU = excluded.KULLANICI_GRUBU, "
                     "WORKPLACE = excluded.WORKPLACE, CARIKULTIPI = excluded.CARIKULTIPI, "
                     "SUBELIMUHASEBE = excluded.SUBELIMUHASEBE, ESNEKYAP = excluded.ESNEKYAP, "
                     "OTURUMKONTROL = excluded.OTURUMKONTROL, EXMODU = excluded.EXMODU, "
                     "SONISLEMTARIHI = excluded.SONISLEMTARIHI"),
                 values);
    return 0;
}

// The session row of this client, removed.
int DropSession(IProcedureHost& s, const TExecCall& call)
{
    TStandinState& st = s.State();
    BindArgs(call, {}, 0);
    s.ExecNative(QStringLiteral("DELETE FROM main.KVXSESSION WHERE HOSTNAME = ?1 AND HOSTPROCESS = ?2"),
                 {st.HostName, st.HostProcess});
    return 0;
}

// A table's indexes, rebuilt.
int RebuildIndexes(IProcedureHost& s, const TExecCall& call)
{
    const QVariantList v = BindArgs(call, {{"@TABLENAME", "NVARCHAR(776)"}, {"@FILLFACTOR", "INT"}}, 1);
    const QString table = v[0].toString();
    s.ExecTSql(QStringLiteral("DBCC DBREINDEX ('") + QString(table).replace(u'\'', QStringLiteral("''")) +
               QStringLiteral("', '', 70)"));
    return 0;
}

// A value of the session context.
int SetSessionContext(IProcedureHost& s, const TExecCall& call)
{
    TStandinState& st = s.State();
    const QVariantList v = BindArgs(call, {{"@KEY", "NVARCHAR(128)"}, {"@VALUE", ""}, {"@READ_ONLY", "BIT"}}, 2);
    const QString key = v[0].toString();
    if (key.isEmpty())
        throw CataloguedError(15664);
    st.SessionContext.insert(key, v[1]);
    return 0;
}

// An application lock: the database file's write lock, held by the transaction.
int GetAppLock(IProcedureHost& s, const TExecCall& call)
{
    TStandinState& st = s.State();
    const QVariantList v = BindArgs(call, {{"@RESOURCE", "NVARCHAR(255)"}, {"@LOCKMODE", "VARCHAR(32)"}, {"@LOCKOWNER", "VARCHAR(32)"},
                                           {"@LOCKTIMEOUT", "INT"}, {"@DBPRINCIPAL", "NVARCHAR(128)"}}, 2);
    // Locks here are the database files' own write locks, held by a transaction.
    const QString owner = v[2].isValid() ? v[2].toString() : QStringLiteral("Transaction");
    if (v[1].toString().compare(QStringLiteral("Exclusive"), Qt::CaseInsensitive) != 0 ||
        owner.compare(QStringLiteral("Transaction"), Qt::CaseInsensitive) != 0)
        RefuseForm(QStringLiteral("sp_getapplock other than Exclusive for the Transaction"));
    if (st.TranCount == 0)
        return -999;
    const QString resource = v[0].toString();
    const bool common = resource.startsWith(QStringLiteral("KOVARA."), Qt::CaseInsensitive);
    const int rc = s.TakeWriteLock(common ? st.CommonSchema : QStringLiteral("main"), v[3].isValid() ? v[3].toLongLong() : -1);
    return rc == SQLITE_OK ? 0 : rc == SQLITE_BUSY_SNAPSHOT ? -3 : -1;
}

using TProcedure = int (*)(IProcedureHost&, const TExecCall&);

// The stored procedures this database has, by name in upper case.
const QHash<QString, TProcedure>& Procedures()
{
    static const QHash<QString, TProcedure> procedures = {
        {QStringLiteral("KSP_SETQUERYINFO"), &SetQueryInfo},
        {QStringLiteral("KSP_INTERNALLOGISLE"), &WriteInternalLog},
        {QStringLiteral("KSP_EXCEPTIONLOG"), &WriteExceptionLog},
        {QStringLiteral("KSP_WDKVXSESGUNCELLE"), &UpdateSession},
        {QStringLiteral("KSP_WDKVXSESGUNCELLE_EX"), &UpdateSession},
        {QStringLiteral("KSP_KVXSESSIL"), &DropSession},
        {QStringLiteral("KSP_INDEXMAINTANCE"), &RebuildIndexes},
        {QStringLiteral("SP_SET_SESSION_CONTEXT"), &SetSessionContext},
        {QStringLiteral("SP_GETAPPLOCK"), &GetAppLock},
    };
    return procedures;
}

} // namespace


bool IsExecuteSql(const TNameParts& procedure)
{
    return !procedure.isEmpty() && procedure.last().compare(QLatin1String("sp_executesql"), Qt::CaseInsensitive) == 0;
}

QString ProcedureErrorName(const QString& procedure)
{
    const bool system = procedure.startsWith(QLatin1String("sp_"), Qt::CaseInsensitive);
    return system ? QStringLiteral("sys.") + procedure.toLower() : QStringLiteral("dbo.") + procedure.toUpper();
}

int CallStoredProcedure(IProcedureHost& s, const TExecCall& call)
{
    // The family's procedures are objects of the database, named as its
    // collation compares names; SQL Server's own (sp_...) answer to their
    // name in any case.
    const bool system = call.Procedure.startsWith(QLatin1String("sp_"), Qt::CaseInsensitive);
    // A name written as the table has it (the program's own calls, one a
    // statement it posts) is found without comparing it to every name.
    auto it = Procedures().constFind(call.Procedure);
    for (auto p = Procedures().constBegin(); it == Procedures().constEnd() && p != Procedures().constEnd(); ++p)
        if (system ? p.key().compare(call.Procedure, Qt::CaseInsensitive) == 0 : SameName(p.key(), call.Procedure))
            it = p;
    if (it == Procedures().constEnd())
        throw CataloguedError(2812, {call.Procedure});
    return (*it)(s, call);
}
} // namespace kvx::standin
