#include "database/ksp_call.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/company_switch.h"
#include "database/db_texts.h"
#include "database/xquery.h"
#include "platform/rtl_exceptions.h"

namespace kvx {

namespace {

QString ArgumentText(const QString& Arg)
{
    const QString rest = Arg.mid(1);
    switch (Arg.at(0).unicode()) {
    case u'$': return SQLQuotedStr(rest);
    case u'#': return rest;
    case u'%': return QStringLiteral("NULL");
    default: break;
    }
    // No caller writes one; guessing how it was meant could run the wrong call.
    throw EKvxDataBaseError(
        QStringLiteral("Stored-procedure argument '%1' must begin with '$' (text), '#' (as written) or '%' (NULL)")
            .arg(Arg));
}

} // namespace

TKSPCall::TKSPCall(QObject* owner) : QObject(owner), FQuery(std::make_unique<TXQuery>(nullptr))
{
    FQuery->SetLog(true);
    if (TBasisClass* session = CurrentBasisClass()) {
        FDatabaseName = session->DataBaseName();
        FUserName = session->DB_UserName();
        FPassWord = session->DB_PassWord();
        FDataBaseType = session->DataBaseType();
        FKovaraProgram = session->KovaraPrg();
    }
}

TKSPCall::~TKSPCall() = default;

const QString& TKSPCall::Params(int Index) const
{
    if (Index < 0 || Index >= ArgCount)
        throw ListIndexError(Index);
    return FArgs[static_cast<size_t>(Index)];
}

void TKSPCall::SetParams(int Index, const QString& Value)
{
    if (Index < 0 || Index >= ArgCount)
        throw ListIndexError(Index);
    QString& arg = FArgs[static_cast<size_t>(Index)];
    if (arg != Value)
        arg = Value;
}

QString TKSPCall::CallText(const TDatabaseDialect& Dialect, const QString& Name, const TArgs& Args)
{
    QStringList written;
    for (const QString& a : Args) {
        if (a.isEmpty())
            break;
        written << ArgumentText(a);
    }
    return Dialect.StoredProcedureCall(Name, written.join(u',')).trimmed();
}

void TKSPCall::Run()
{
    TBasisClass* session = CurrentBasisClass();
    if (FDefaultDataBase && session) {
        FDatabaseName = session->DataBaseName();
        FDataBaseType = session->DataBaseType();
        FUserName = session->DB_UserName();
        FPassWord = session->DB_PassWord();
    }
    QString call;
    try {
        if (!FDefaultDataBase) {
            if (!session)
                throw EKvxDataBaseError(QStringLiteral("A stored-procedure call on another database needs a session"));
            FDataBaseType = session->DataBaseType();
            SwitchMultiLogin(*FQuery, FKovaraProgram, FDataBaseType, FDatabaseName, FUserName, FPassWord);
        } else {
            FQuery->SetDefaultDataBase(true);
        }
        if (!DialectOf(FDataBaseType).CompaniesAreSchemas() && FDatabaseName.isEmpty())
            throw EKvxDataBaseError(DBMessageText(-1409));
        if (FStoredProcName.isEmpty())
            throw EKvxDataBaseError(DBMessageText(-1415));
        call = CallText(DialectOf(FDataBaseType), FStoredProcName, FArgs);
        FQuery->SetSQLText(call);
        FQuery->Execute();
    } catch (const Exception& e) {
        FArgs.fill(QString());
        FQuery->Close();
        if (call.isEmpty())
            throw;
        FQuery->RaiseDBError(e.Message(), FQuery->DataBase(), call);
    }
    FArgs.fill(QString());
    FQuery->Close();
}

} // namespace kvx
