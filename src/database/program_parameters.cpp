#include "database/program_parameters.h"

#include "core/basis_class.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"

namespace kvx {

namespace {

TBasisClass& ParameterSession()
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        throw Exception(QStringLiteral("No session object on this thread"));
    return *s;
}

} // namespace

KvxPrgParams::KvxPrgParams(PrgIds prgId) : FPrgId(prgId), FQuery(std::make_unique<TXQuery>())
{
    TBasisClass& s = ParameterSession();
    const QString ordinal = QString::number(static_cast<int>(FPrgId));
    FQuery->SetTableName(QStringLiteral("TBLPRGPRM"));
    FQuery->SetMasterFields({});
    if (FPrgId == PrgIds::piSMS) {
        FQuery->SetMasterFields({s.TblWhrFN(), QStringLiteral("ANAHTAR")});
        FQuery->SetSQLText(QStringLiteral("SELECT * FROM TBLPRGPRM WHERE ") + s.TblWhrFN() + QStringLiteral("=")
                           + SQLQuotedStr(BranchValueText()) + QStringLiteral(" AND PRGID=") + ordinal);
    } else {
        // Company-wide rows never take the session's branch.
        FQuery->DefDBValExceptions() = QStringList{QStringLiteral("SUBE_KODU")};
        FQuery->SetMasterFields({QStringLiteral("ANAHTAR")});
        FQuery->SetSQLText(QStringLiteral("SELECT * FROM TBLPRGPRM WHERE PRGID=") + ordinal);
    }
    FQuery->Open();
}

KvxPrgParams::~KvxPrgParams() = default;

QString KvxPrgParams::BranchValueText() const { return ParameterSession().GetValue(); }

bool KvxPrgParams::FindKey(const QString& keyValue)
{
    if (FPrgId == PrgIds::piDev)
        return FQuery->FindKey({keyValue});
    return FQuery->FindKey({BranchValueText(), keyValue});
}

QString KvxPrgParams::GetParam(const QString& keyValue)
{
    if (!FindKey(keyValue))
        return QString();
    return FQuery->FieldByName(QStringLiteral("DEGER"))->AsString();
}

void KvxPrgParams::SaveParam(const QString& keyValue, const QString& value)
{
    TBasisClass& s = ParameterSession();
    const QString ordinal = QString::number(static_cast<int>(FPrgId));
    const bool sms = FPrgId == PrgIds::piSMS;
    const QString branchColumn = sms ? s.TblWhrFN() : QStringLiteral("SUBE_KODU");
    const QString branch = sms ? SQLQuotedStr(BranchValueText()) : QStringLiteral("-1");
    const QString key = SQLQuotedStr(keyValue);
    QString statement;
    if (FindKey(keyValue)) {
        statement = QStringLiteral("UPDATE TBLPRGPRM SET DEGER = ") + SQLQuotedStr(value) + QStringLiteral(" WHERE PRGID = ")
                  + ordinal + QStringLiteral(" AND ANAHTAR = ") + key;
        if (sms)
            statement += QStringLiteral(" AND ") + branchColumn + QStringLiteral(" = ") + branch;
    } else {
        statement = QStringLiteral("INSERT INTO TBLPRGPRM (PRGID, ") + branchColumn + QStringLiteral(", ANAHTAR, DEGER) VALUES (")
                  + ordinal + QStringLiteral(", ") + branch + QStringLiteral(", ") + key + QStringLiteral(", ")
                  + SQLQuotedStr(value) + QLatin1Char(')');
    }
    TXQuery writer;
    writer.Execute(statement);
    FQuery->ReFresh();
}

} // namespace kvx
