#include "database/company_switch.h"

#include "core/basis_class.h"
#include "core/routine_helpers.h"
#include "core/database_dialect.h"
#include "core/kovara_hash.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"
#include "platform/exception.h"

namespace kvx {

namespace {

TBasisClass& Session() { return RequireSession(QStringLiteral("A company switch")); }

void SwitchBack(TXQuery& Query) { Query.SetDefaultDataBase(true); }

// The installation's, from its security settings (core/kovara_hash.h).
QString CompanySchemaPassword() { return DBPasswordSettings().CompanySchemaPassword; }

} // namespace

void SwitchMultiLogin(TXQuery& Query, TKovaraProgram NP, TDataBaseType DBType, const QString& DBName,
                      const QString& DBUserName, const QString& DBPassWord)
{
    Query.Close();
    Query.SetDefaultDataBase(false);
    Query.SetDataBaseType(DBType);
    Query.SetKovaraProgram(NP);
    Query.SetDBHostName(Session().DB_HostName());
    Query.SetDataBaseName(DBName);
    Query.SetUserName(DBUserName);
    Query.SetPassWord(DBPassWord);
    Query.SetIPSSessionId(QString());
}

void SwitchMultiLogin(TXQuery& Query, TKovaraProgram NP, TDataBaseType DBType, const QString& DBHostName,
                      const QString& DBName, const QString& DBUserName, const QString& DBPassWord)
{
    SwitchMultiLogin(Query, NP, DBType, DBName, DBUserName, DBPassWord);
    Query.SetDBHostName(DBHostName);
}

void SwitchMultiLogin(TXQuery& Query, const QString& SirketIsmi)
{
    Query.Close();
    if (SirketIsmi.isEmpty()) {
        SwitchBack(Query);
        return;
    }
    TBasisClass& s = Session();
    const QString company = SirketIsmi.toUpper();
    if (DialectOf(s.DataBaseType()).CompaniesAreSchemas()) {
        if (company == s.DB_UserName().toUpper()) {
            SwitchBack(Query);
            return;
        }
        SwitchMultiLogin(Query, s.KovaraPrg(), s.DataBaseType(), s.DataBaseName(), SirketIsmi, CompanySchemaPassword());
    } else {
        if (company == s.DataBaseName().toUpper()) {
            SwitchBack(Query);
            return;
        }
        SwitchMultiLogin(Query, s.KovaraPrg(), s.DataBaseType(), SirketIsmi, s.DB_UserName(), s.DB_PassWord());
    }
    Query.SetDBHostName(s.DB_HostName());
}

void SwitchIPS(TXQuery& Query, TKovaraProgram NP, TDataBaseType DBType, const QString& DBName,
               const QString& DBUserName, const QString& DBPassWord, const QString& IPSSessionId)
{
    SwitchMultiLogin(Query, NP, DBType, DBName, DBUserName, DBPassWord);
    Query.SetIPSSessionId(IPSSessionId);
}

void SwitchIPS(TXQuery& Query, TKovaraProgram NP, TDataBaseType DBType, const QString& DBHostName,
               const QString& DBName, const QString& DBUserName, const QString& DBPassWord,
               const QString& IPSSessionId)
{
    SwitchMultiLogin(Query, NP, DBType, DBHostName, DBName, DBUserName, DBPassWord);
    Query.SetIPSSessionId(IPSSessionId);
}

void SwitchIPS(TXQuery& Query, const QString& SirketIsmi, const QString& IPSSessionId)
{
    SwitchMultiLogin(Query, SirketIsmi);
    Query.SetIPSSessionId(IPSSessionId);
}

} // namespace kvx
