#include "services/workflow_lib.h"

#include "core/basis_class.h"
#include "core/lookup_trees.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/text_scrambler.h"
#include "core/thread_contexts.h"
#include "database/query_cache.h"
#include "database/routine_data_access.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/shared_library.h"

#include <QMutex>

#include <array>

namespace kvx {

namespace {

constexpr std::array<const char*, 8> DurumCodes = {"B", "O", "R", "G", "S", "N", "I", "M"};
constexpr std::array<const char*, 3> OpCodes = {"I", "U", "N"};

QMutex& ClockLock()
{
    static QMutex lock;
    return lock;
}

TWorkflowClock& Clock()
{
    static TWorkflowClock clock;
    return clock;
}

// "PathGoster" of the path library: context, user, module, program, record
// status, the result buffer (256 characters), the query, the table and the
// three flags; a failure status carries the library's text.
using TPathGosterFn = kvx_status (*)(kvx_data_global, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     kvx_char16*, std::int32_t, void*, kvx_text, std::int32_t, std::int32_t,
                                     std::int32_t);

} // namespace

QString WFDurumCode(TWFDurum Durum) { return QLatin1String(DurumCodes[static_cast<size_t>(Durum)]); }

QString WFDBOpTypeCode(TWFDBOpType Type) { return QLatin1String(OpCodes[static_cast<size_t>(Type)]); }

TWFDBOpType WFDBOpTypeFromCode(const QString& Code)
{
    for (size_t i = 0; i < OpCodes.size(); ++i)
        if (Code == QLatin1String(OpCodes[i]))
            return static_cast<TWFDBOpType>(i);
    return TWFDBOpType::wfOpInsert;
}

int WFDelegationTypeCode(TWFDelegationType Type) { return static_cast<int>(Type) - 1; }
int WFMailTypeCode(TWFMailType Type) { return static_cast<int>(Type) - 1; }

TWFDelegationType GetWFDelegationType(int Code)
{
    if (Code >= -1 && Code <= static_cast<int>(TWFDelegationType::wfDelegateToDefine) - 1)
        return static_cast<TWFDelegationType>(Code + 1);
    return TWFDelegationType::wfDelegateToNext;
}

TWFMailType GetWFMailType(int Code)
{
    if (Code >= -1 && Code <= static_cast<int>(TWFMailType::wfmailRecordOwner) - 1)
        return static_cast<TWFMailType>(Code + 1);
    return TWFMailType::wfmailNext;
}

std::int32_t GetUsersModulNo()
{
    const TBasisClass* session = CurrentBasisClass();
    const TKovaraProgram line = session ? session->KovaraPrg() : TKovaraProgram::kpSarnit;
    if (line == TKovaraProgram::kpHovanta)
        return 204;
    if (line == TKovaraProgram::kpJelvora)
        return 304;
    return 0;
}

QString ShowWorkflowPath(std::int32_t UserNo, std::int32_t ModuleNo, std::int32_t ProgramNo, std::int32_t RecStatus,
                         TXQuery* Query, const QString& TableName, std::int32_t Flag1, std::int32_t Flag2,
                         std::int32_t Flag3)
{
    const TBasisClass& session = RequireSession(QStringLiteral("The workflow path"));
    TModuleHandle dll = LoadDLL(session.OrtakProgDir() + QStringLiteral("Pandrel.DLL"));
    if (!dll)
        return QString();
    QString path;
    try {
        auto show = reinterpret_cast<TPathGosterFn>(ResolveInModule(dll, "PathGoster"));
        if (show) {
            std::array<kvx_char16, 256> buffer{};
            const TDLLContext context;
            CallSupportDLL(dll, [&] {
                return show(context.Get(), UserNo, ModuleNo, ProgramNo, RecStatus, buffer.data(),
                            static_cast<std::int32_t>(buffer.size()), Query, reinterpret_cast<kvx_text>(TableName.utf16()),
                            Flag1, Flag2, Flag3);
            });
            path = QString::fromUtf16(buffer.data());
        }
    } catch (...) {
        UnloadGenelDLL(dll);
        throw;
    }
    UnloadGenelDLL(dll);
    return path;
}

QString GetUserNameCached(TBinaryTree* Tree, const QString& UserNo)
{
    const QString key = QStringLiteral("Kul") + UserNo;
    if (Tree) {
        std::int32_t at = 0;
        const std::int32_t found = Tree->FindIndex(key, at);
        if (found >= 0 && Tree->GetNode(found))
            return Tree->GetNode(found)->Data;
    }
    QString name;
    try {
        bool ok = false;
        const int number = UserNo.trimmed().toInt(&ok);
        TBasisClass* session = CurrentBasisClass();
        if (ok && number >= 0 && session) {
            TXQuery q;
            if (q.RecSQL(QStringLiteral("SELECT KULLANICI_ISIM FROM KULLANP") + NoLockHint() + QStringLiteral(" WHERE ") +
                         session->WhereXValue() + QStringLiteral(" AND KULLANICI_NO=") + QString::number(number))) {
                name = q.FieldByName(QStringLiteral("KULLANICI_ISIM"))->AsString();
                ScrambleTextWithDefaults(name, true, true);
            }
        }
    } catch (...) {
        // A name is decoration in a mail or a list: a failed lookup leaves it out.
        name.clear();
    }
    if (Tree)
        Tree->Add(key, name);
    return name;
}

bool IsOnlineApprovalSystemOn()
{
    const TXQuery* prm = GetCachedPrmQuery(TKvxModulPrm::PRM_GENEL, nullptr, false, -1);
    if (!prm)
        return false;
    const TXField* f = prm->FindField(QStringLiteral("ISAKIS_ONLINE_ONAY_SISTEMI"));
    return f && f->AsString() == u"E";
}

bool IsWorkflowSameJobContinue()
{
    return HasCustomPrgParam(QStringLiteral("WORKFLOW"), QStringLiteral("ISAKISYOLU_AYNI_ISE_DEVAM_EDILSIN"));
}

// ---- Policies -------------------------------------------------------------------------------

QStringList PolicyTables(TKovaraProgram Line)
{
    if (Line == TKovaraProgram::kpJelvora)
        return {};
    if (Line == TKovaraProgram::kpHovanta)
        return {QStringLiteral("HOVANTAMAS")};
    return QStringLiteral("STSABIT CASABIT MUPLAN FATUIRS STHAR CAHAR MUHAGEC KASA SSATIRAC SERITRA SIPAMAS SIPATRA "
                          "MCEK MSEN BCEK BSEN BNKHESTRA TEKLIFMAS TEKLIFTRA BNKHESSABIT BNKLOGTRA STHAR_EKR ISEMRI "
                          "STOKFIAT BNKODEEMIR CARISK DEKOMAS DEKOTRA STOKFIAT ESNSTMAS STOKURM BKMTALEP KULHAKDEVIR "
                          "MASRAFMAS MASRAFTRA")
        .split(u' ');
}

QString AddPolicySQL(const QString& TableName, const QString& PolicyHeader)
{
    const QString br = QStringLiteral("\r\n");
    return QStringLiteral(" BEGIN    DBMS_RLS.ADD_POLICY ") + br +
           QStringLiteral("              (SYS_CONTEXT ('USERENV', 'SESSION_USER'), ") + br +
           QStringLiteral("               ") + SQLQuotedStr(TableName) + QStringLiteral(", ") + br +
           QStringLiteral("               ") + SQLQuotedStr(PolicyHeader + TableName) + QStringLiteral(",") + br +
           QStringLiteral("               SYS_CONTEXT ('USERENV', 'SESSION_USER'),") + br +
           QStringLiteral("               'WFPOLICY',") + br + QStringLiteral("               'SELECT'); ") + br +
           QStringLiteral(" END; ");
}

QString DropPolicySelectSQL(const QString& TableName, const QString& PolicyHeader)
{
    return QStringLiteral("SELECT POLICY_NAME FROM USER_POLICIES WHERE  POLICY_NAME=") +
           SQLQuotedStr(PolicyHeader + TableName);
}

QString DropPolicySQL(const QString& TableName, const QString& PolicyHeader)
{
    return QStringLiteral("BEGIN   DBMS_RLS.DROP_POLICY(SYS_CONTEXT ('USERENV', 'SESSION_USER'),") +
           SQLQuotedStr(TableName) + QStringLiteral(",") + SQLQuotedStr(PolicyHeader + TableName) +
           QStringLiteral("); ") + QStringLiteral("END;");
}

void AddPolicy(const QString& TableName, TXQuery& Query, const QString& PolicyHeader)
{
    Query.Execute(AddPolicySQL(TableName, PolicyHeader));
}

void DropPolicy(const QString& TableName, TXQuery& Query, const QString& PolicyHeader)
{
    if (Query.RecSQL(DropPolicySelectSQL(TableName, PolicyHeader)))
        Query.Execute(DropPolicySQL(TableName, PolicyHeader));
}

void PolicyProcess(TWFPLCProcessType ProcessType)
{
    const TBasisClass& session = RequireSession(QStringLiteral("The workflow policies"));
    TXQuery q;
    q.SetAfterOpenOpr(TAfterOpenOpr::aoFirst);
    q.SetDDLStatement(true);
    for (const QString& table : PolicyTables(session.KovaraPrg())) {
        DropPolicy(table, q, WorkflowPolicyHeader);
        if (ProcessType == TWFPLCProcessType::wfPlcAdd)
            AddPolicy(table, q, WorkflowPolicyHeader);
    }
    q.SetDDLStatement(false);
}

// ---- Clock --------------------------------------------------------------------------------------

TDateTime WorkflowNow()
{
    QMutexLocker guard(&ClockLock());
    return Clock() ? Clock()() : TDateTime::Now();
}

void SetWorkflowClockForTests(TWorkflowClock NewClock)
{
    QMutexLocker guard(&ClockLock());
    Clock() = std::move(NewClock);
}

} // namespace kvx
