#include "services/workflow_objects.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/debug_log.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/shared_library.h"
#include "services/html_mail.h"
#include "services/online_approval.h"
#include "services/wf_obj_process.h"

#include <QMutex>

namespace kvx {

namespace {


std::function<void()>& AfterCloseHook()
{
    static std::function<void()> hook;
    return hook;
}

TBasisClass& WorkflowSession() { return RequireSession(QStringLiteral("The approval workflow")); }

QString Restriction() { return WorkflowSession().WhereXValue(); }

QString Quoted(const QString& Text) { return SQLQuotedStr(Text); }

QString NewStateOf(TWFProcessType Type)
{
    switch (Type) {
    case TWFProcessType::wfProOnay: return QStringLiteral("O");
    case TWFProcessType::wfProRed: return QStringLiteral("R");
    case TWFProcessType::wfProDelayed: return QStringLiteral("G");
    case TWFProcessType::wfProBackAssignment: return QStringLiteral("M");
    default: return QString();
    }
}

bool IsChequeTable(const QString& Table)
{
    for (const char* t : {"TblMCek", "TblBCek", "TblMSen", "TblBSen"})
        if (Table.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "SendMailFromWorkFlowObject" of the invoice-module library: context and
// approval number.
using TSendMailFromWorkFlowFn = kvx_status (*)(kvx_data_global, std::int32_t);

} // namespace

// ---- TOperationalBehavior ---------------------------------------------------------------------

TOperationalBehavior::TOperationalBehavior(const QString& paramStatus)
    : MasPathCode(QStringLiteral("1")), MasUsercode(1), Status(paramStatus), DelegatedUser(-1), EmailReceiver(-1),
      FSetterQuery(std::make_unique<TXQuery>())
{
}

TOperationalBehavior::TOperationalBehavior(const QString& paramMasPathCode, std::int32_t paramMasUserCode,
                                           const QString& paramStatus)
    : MasPathCode(paramMasPathCode), MasUsercode(paramMasUserCode), Status(paramStatus),
      FSetterQuery(std::make_unique<TXQuery>())
{
    if (FSetterQuery->RecSQL(QStringLiteral("SELECT * FROM TBLWORKPATHOPERATOR WHERE") + KeyCondition()))
        UpdateObject(paramMasPathCode, paramMasUserCode, FSetterQuery.get());
    else
        EmailType = GetWFMailType(-1);
}

TOperationalBehavior::~TOperationalBehavior() = default;

QString TOperationalBehavior::KeyCondition() const
{
    return Restriction() + QStringLiteral(" AND MASPATHCODE=") + Quoted(MasPathCode) +
           QStringLiteral(" AND MASUSERCODE=") + QString::number(MasUsercode) + QStringLiteral(" AND STATUS=") + Quoted(Status);
}

void TOperationalBehavior::UpdateObject(const QString& paramMasPathCode, std::int32_t paramMasUserCode, TXQuery* Query)
{
    if (!Query)
        return;
    auto text = [Query](const char* name) { return Query->FieldByName(QLatin1String(name))->AsString(); };
    auto number = [Query](const char* name) { return Query->FieldByName(QLatin1String(name))->AsInteger(); };
    SetValues(paramMasPathCode, paramMasUserCode, text("STATUS"), number("DELEGATIONTYPE"), number("DELEGATEDUSER"),
              text("EMAIL") == u"E", number("EMAILTYPE"), number("EMAILRECEIVER"), text("EMAILDESIGN") == u"E",
              text("EMAILDESIGNID"));
}

void TOperationalBehavior::SetValues(const QString& ValMasPathCode, std::int32_t ValMasUsercode,
                                     const QString& ValStatus, int ValDelegationType, std::int32_t ValDelegatedUser,
                                     bool ValEmail, int ValEmailType, std::int32_t ValEmailReceiver,
                                     bool ValEmailDesign, const QString& ValEmailDesignID)
{
    MasPathCode = ValMasPathCode;
    MasUsercode = ValMasUsercode;
    Status = ValStatus;
    DelegationType = GetWFDelegationType(ValDelegationType);
    DelegatedUser = ValDelegatedUser;
    Email = ValEmail;
    EmailType = GetWFMailType(ValEmailType);
    EmailReceiver = ValEmailReceiver;
    EmailDesign = ValEmailDesign;
    EmailDesignID = ValEmailDesignID;
}

void TOperationalBehavior::DoDeleteObjectFromDB()
{
    FSetterQuery->Execute(QStringLiteral("DELETE FROM WORKPATHOPERATOR WHERE") + KeyCondition());
}

void TOperationalBehavior::WriteObjectToDB()
{
    DoDeleteObjectFromDB();
    const QStringList values = {WorkflowSession().ValueState(),
                                Quoted(MasPathCode),
                                QString::number(MasUsercode),
                                Quoted(Status),
                                QString::number(WFDelegationTypeCode(DelegationType)),
                                QString::number(DelegatedUser),
                                Quoted(Email ? QStringLiteral("E") : QStringLiteral("H")),
                                QString::number(WFMailTypeCode(EmailType)),
                                QString::number(EmailReceiver),
                                Quoted(EmailDesign ? QStringLiteral("E") : QStringLiteral("H")),
                                Quoted(EmailDesignID)};
    FSetterQuery->Execute(QStringLiteral("INSERT INTO WORKPATHOPERATOR\r\n( SUBE_KODU, MASPATHCODE, MASUSERCODE, STATUS, "
                                         "DELEGATIONTYPE, DELEGATEDUSER, EMAIL, EMAILTYPE, EMAILRECEIVER, EMAILDESIGN, "
                                         "EMAILDESIGNID)\r\nVALUES\r\n (") +
                          values.join(u',') + QStringLiteral(" )"));
}

// ---- TWorkFlowTra -----------------------------------------------------------------------------

TWorkFlowTra::TWorkFlowTra()
    : GIRISZAMANI(WorkflowNow()), FIntQuery(std::make_unique<TXQuery>()), FTempQuey(std::make_unique<TXQuery>()),
      FLoopQuery(std::make_unique<TXQuery>())
{
    if (const TBasisClass* session = CurrentBasisClass())
        KULLANICINO = session->Kovara_User();
}

TWorkFlowTra::~TWorkFlowTra() = default;

void TWorkFlowTra::SetAfterCloseHookForTests(std::function<void()> Hook) { AfterCloseHook() = std::move(Hook); }

QString TWorkFlowTra::GetUpdInsValue() const
{
    if (DBOPTYPE == TWFDBOpType::wfOpInsert)
        return QStringLiteral("[") + GetMessageText(2714, kCommonModule) + QStringLiteral("] ");
    if (DBOPTYPE == TWFDBOpType::wfOpUpdate)
        return QStringLiteral("[") + GetMessageText(541, kCommonModule) + QStringLiteral("] ");
    return QString();
}

bool TWorkFlowTra::ExecMainProcess(TWFProcessType wfProcessType)
{
    const auto scope = KPSGlobal::CreateKPSScope(MODULNO, PROGRAMNO);
    if (!OpBehavior)
        OpBehavior = std::make_unique<TOperationalBehavior>(PATHKODU, KULLANICINO, FDURUMU());
    bool complete = false;
    try {
        switch (WFPROCESSTYPE) {
        case TWFProcessType::wfProInsert:
            InsertStep(wfProcessType);
            break;
        case TWFProcessType::wfProOnay:
        case TWFProcessType::wfProRed:
        case TWFProcessType::wfProDelayed:
        case TWFProcessType::wfProBackAssignment:
            complete = ContinueStep();
            break;
        case TWFProcessType::wfProNone:
            break;
        }
        if (FFromTravix)
            MailOfOutsideClient();
    } catch (...) {
        Undo();
        throw;
    }
    return complete;
}

void TWorkFlowTra::InsertStep(TWFProcessType wfProcessType)
{
    const auto scope = KPSGlobal::CreateKPSScope(kWorkflowModule, 3);
    TXQuery& q = *FIntQuery;
    q.SetMasterFields({QStringLiteral("IncKeyNo")});
    q.SetTableName(QStringLiteral("TblWorkFlowTra"));
    const bool readKeyBack = WFPROCESSTYPE == TWFProcessType::wfProInsert && (ONAYNUMARASI < 1 || FFromTravix);
    if (readKeyBack) {
        q.SetSequenceName(QStringLiteral("TBLWORKFLOWTRA_SEQ"));
        q.SetGetLastRecordId(true);
    }
    q.SetSQLText(QStringLiteral("select * From TblWorkFlowTra Where 1=2"));
    q.Open();
    q.Insert();
    auto set = [&q](const char* name, const QVariant& v) { q.FieldByName(QLatin1String(name))->SetValue(v); };
    set("PATHKODU", PATHKODU);
    set("ONAYNUMARASI", ONAYNUMARASI);
    set("MODULNO", MODULNO);
    set("PROGRAMNO", PROGRAMNO);
    set("DURUMU", FDURUMU());
    q.FieldByName(QStringLiteral("GIRISZAMANI"))->SetAsDateTime(GIRISZAMANI);
    // A row not yet left has no exit time (NULL), the form the undo restores.
    if (CIKISZAMANI.Value() > 0)
        q.FieldByName(QStringLiteral("CIKISZAMANI"))->SetAsDateTime(CIKISZAMANI);
    set("ACIKLAMA", ACIKLAMA);
    set("KULLANICINO", KULLANICINO);
    if (KAPKULLANICINO > 0 && !FFromTravix)
        set("KAPKULLANICINO", KAPKULLANICINO);
    set("DBOPTYPE", FDBOPTYPE());
    set("ILKACIKLAMA", ILKACIKLAMA);
    set("ONCEKIINCKEYNO", ONCEKIINCKEYNO);
    set("WFONTABLES", WFONTABLES);
    set("S_YEDEK1", S_YEDEK1);
    set("S_YEDEK2", S_YEDEK2);
    set("RISKONAY", RISKONAY ? QStringLiteral("E") : QStringLiteral("H"));
    q.Post();
    if (readKeyBack)
        INCKEYNO = q.LastRecordId();
    q.Close();

    if (wfProcessType != TWFProcessType::wfProNone)
        MailOnStart(wfProcessType);

    q.SetMasterFields({});
    q.SetTableName(QString());
    q.SetSequenceName(QString());
    q.SetGetLastRecordId(false);
    if (ONAYNUMARASI <= 0) {
        FTempQuey->Execute(QStringLiteral("Update TblWorkFlowTra Set ONAYNUMARASI = ") + QString::number(INCKEYNO) +
                           QStringLiteral(" Where IncKeyNo = ") + QString::number(INCKEYNO));
        ONAYNUMARASI = INCKEYNO;
    }
}

void TWorkFlowTra::MailOnStart(TWFProcessType wfProcessType)
{
    QString sql;
    WFObjProcess::GetSQLText(WfObjProcessCaller::wfCallPathChange, PATHKODU, sql, 0);
    TXQuery pending;
    if (pending.RecSQL(sql))
        OpBehavior = WFObjProcess::CreateTheOpBehavior(WfObjProcessCaller::wfCallRedelegate, pending);
    if (WorkflowSession().EPosta_Uygulamasi() != u'E' || !OpBehavior->Email ||
        !WFObjProcess::IsCurrentUserInTheWorkPath(PATHKODU, WFPROCESSTYPE))
        return;
    std::unique_ptr<TOnlineApproval> link = OnlineLinkOrNone();
    SendApprovalMail(nullptr, this, wfProcessType, OpBehavior->EmailType, OpBehavior->EmailReceiver, false, nullptr,
                     QString(), link.get());
}

std::unique_ptr<TOnlineApproval> TWorkFlowTra::OnlineLinkOrNone()
{
    try {
        return DoOnlineApprovalSystemOperations();
    } catch (const std::exception& e) {
        // The mail goes out without personal links rather than not at all.
        WriteDebugLog(QStringLiteral("Workflow"), QStringLiteral("No online approval link: ") + ExceptionMessage(e));
        return nullptr;
    }
}

bool TWorkFlowTra::ContinueStep()
{
    CIKISZAMANI = WorkflowNow();
    ClosePendingRows();
    if (AfterCloseHook())
        AfterCloseHook()();
    if (WFPROCESSTYPE == TWFProcessType::wfProRed && ONCEKIINCKEYNO == 0)
        ONCEKIINCKEYNO = WFObjProcess::PreviusInckeyno(INCKEYNO);
    if (FLoopQuery->RecSQL(SQLWithNoLock(NextUserSQL()))) {
        InsertNextUsers(*FLoopQuery);
        return false;
    }
    if (WFPROCESSTYPE == TWFProcessType::wfProRed)
        throw EKovaraWarning(MessageTextOrNumber(185, kWorkflowModule));
    CompleteDocuments();
    return true;
}

void TWorkFlowTra::ClosePendingRows()
{
    const QString newState = NewStateOf(WFPROCESSTYPE);
    const QString approval = QStringLiteral(" And OnayNumarasi = ") + QString::number(ONAYNUMARASI);
    TXQuery q;
    q.SetIPSSessionId(QStringLiteral("ABC"));
    if (q.RecSQL(QStringLiteral("SELECT * FROM TblWorkFlowTra") + NoLockHint() + QStringLiteral("Where ") +
                 Restriction() + approval + QStringLiteral(" And Durumu = ") + Quoted(QStringLiteral("B")))) {
        for (; !q.Eof(); q.Next()) {
            TTraData data;
            data.CikisZamani = q.FieldByName(QStringLiteral("CIKISZAMANI"))->AsDateTime();
            data.Durum = q.FieldByName(QStringLiteral("DURUMU"))->AsString();
            data.KapKullaniciNo = QString::number(q.FieldByName(QStringLiteral("KAPKULLANICINO"))->AsInteger());
            WorkFlowTraRollBackDict[q.FieldByName(QStringLiteral("INCKEYNO"))->AsInteger()] = data;
        }
    }
    q.Close();
    // The rows are closed only while the deciding user's own row still waits:
    // whoever closes that row first decides, and a later decision finds it
    // closed instead of deciding the approval a second time.
    const QString ownRowWaits =
        INCKEYNO > 0 ? QStringLiteral(" And EXISTS (SELECT 1 FROM TblWorkFlowTra OWNROW Where OWNROW.IncKeyNo = ") +
                           QString::number(INCKEYNO) + QStringLiteral(" And OWNROW.Durumu = ") + Quoted(QStringLiteral("B")) +
                           QStringLiteral(")")
                     : QString();
    q.Execute(QStringLiteral("Update TblWorkFlowTra Set CIKISZAMANI=") + DateToSQLText(true, CIKISZAMANI) +
              QStringLiteral(",") + QStringLiteral(" Durumu = ") + Quoted(newState) + QStringLiteral(",") +
              QStringLiteral(" KapKullaniciNo   = ") + QString::number(KULLANICINO) + QStringLiteral(" Where ") + Restriction() +
              approval + QStringLiteral(" And Durumu = ") + Quoted(QStringLiteral("B")) + ownRowWaits);
    if (INCKEYNO <= 0)
        return;
    // Keep for the undo only the rows this decision closed.
    std::map<std::int32_t, TTraData> closedHere;
    for (const auto& [key, data] : WorkFlowTraRollBackDict) {
        if (q.RecSQL(QStringLiteral("SELECT DURUMU, KAPKULLANICINO FROM TblWorkFlowTra Where IncKeyNo = ") + QString::number(key)) &&
            q.FieldByName(QStringLiteral("DURUMU"))->AsString() == newState &&
            q.FieldByName(QStringLiteral("KAPKULLANICINO"))->AsInteger() == KULLANICINO)
            closedHere[key] = data;
    }
    const bool decided = closedHere.count(INCKEYNO) != 0;
    WorkFlowTraRollBackDict = std::move(closedHere);
    if (!decided)
        throw EKovaraWarning(QStringLiteral("This approval step was already decided by another user; the decision "
                                            "of user %1 was not recorded.")
                                 .arg(KULLANICINO));
}

QString TWorkFlowTra::NextUserSQL()
{
    TBasisClass& s = WorkflowSession();
    const QString field = s.TblWhrFN();
    const QString value = s.ValueState();
    const QString hint = NoLockHint();
    const QString pathOf = QStringLiteral("TBLWORKPATHTRA.") + field + QStringLiteral("=") + value +
                           QStringLiteral(" AND TBLWORKPATHTRA.PATHKODU=") + Quoted(PATHKODU);
    QString sql;
    if (OpBehavior->DelegationType != TWFDelegationType::wfDelegateToNext) {
        sql = QStringLiteral("SELECT * FROM TBLWORKPATHTRA WHERE ") + pathOf;
        if (OpBehavior->DelegationType == TWFDelegationType::wfDelegateToDefine) {
            sql += QStringLiteral(" AND TBLWORKPATHTRA.SIRA=") + QString::number(OpBehavior->DelegatedUser);
        } else {
            const bool last = OpBehavior->DelegationType == TWFDelegationType::wfDelegateToLast;
            TXQuery q;
            if (q.RecSQL(QStringLiteral("SELECT %1(SIRA) DELEGATEDUSER FROM TBLWORKPATHTRA")
                             .arg(last ? QStringLiteral("MAX") : QStringLiteral("MIN")) +
                         QStringLiteral(" WHERE ") + pathOf))
                sql += QStringLiteral(" AND TBLWORKPATHTRA.SIRA=") +
                       QString::number(q.FieldByName(QStringLiteral("DELEGATEDUSER"))->AsInteger());
        }
    } else {
        const bool forward = WFPROCESSTYPE == TWFProcessType::wfProOnay || WFPROCESSTYPE == TWFProcessType::wfProDelayed;
        sql = QStringLiteral("SELECT TBLWORKPATHTRA.* FROM TBLWORKPATHTRA, (select * from tblworkpathtra where pathkodu = ") +
              Quoted(PATHKODU) + QStringLiteral(" AND KULLANICINO = ") + QString::number(KULLANICINO) + QStringLiteral(" AND ") +
              Restriction() + QStringLiteral(") TMPTBLWORKPATHTRA ") + QStringLiteral(" WHERE ") + pathOf +
              (forward ? QStringLiteral(" AND ( TMPTBLWORKPATHTRA.SIRA < 255 ) AND ( TBLWORKPATHTRA.SIRA > TMPTBLWORKPATHTRA.SIRA )")
                       : QStringLiteral(" AND ( TBLWORKPATHTRA.SIRA < TMPTBLWORKPATHTRA.SIRA )")) +
              (WFPROCESSTYPE == TWFProcessType::wfProOnay ? QStringLiteral(" ORDER BY TBLWORKPATHTRA.SIRA ASC")
                                                          : QStringLiteral(" ORDER BY TBLWORKPATHTRA.SIRA "));
    }
    if (WFPROCESSTYPE == TWFProcessType::wfProRed) {
        TXQuery q;
        const QString highest = QStringLiteral("SELECT SIRA FROM TBLWORKPATHTRA ") + hint + QStringLiteral(" WHERE PATHKODU=") +
                                Quoted(PATHKODU) + QStringLiteral(" AND KULLANICINO=") + Quoted(QString::number(KULLANICINO)) +
                                QStringLiteral("\r\n AND SIRA=(\r\n  SELECT MAX(SIRA) FROM TBLWORKPATHTRA") + hint +
                                QStringLiteral("\r\n  WHERE PATHKODU=") + Quoted(PATHKODU) + QStringLiteral("\r\n)");
        if (q.RecSQL(highest))
            sql = QStringLiteral("SELECT TBLWORKPATHTRA.* FROM TBLWORKPATHTRA\r\nWHERE PATHKODU=") + Quoted(PATHKODU) +
                  QStringLiteral("\r\nAND KULLANICINO=( SELECT KULLANICINO FROM TBLWORKFLOWTRA") + hint +
                  QStringLiteral("  WHERE INCKEYNO=") + Quoted(QString::number(ONCEKIINCKEYNO)) + QStringLiteral(")");
    }
    return sql;
}

bool TWorkFlowTra::InsertNextUsers(TXQuery& Loop)
{
    const int order = Loop.FieldByName(QStringLiteral("SIRA"))->AsInteger();
    for (; !Loop.Eof() && Loop.FieldByName(QStringLiteral("SIRA"))->AsInteger() == order; Loop.Next()) {
        TWorkFlowTra next;
        next.PATHKODU = PATHKODU;
        next.ONAYNUMARASI = ONAYNUMARASI;
        next.MODULNO = MODULNO;
        next.PROGRAMNO = PROGRAMNO;
        next.ACIKLAMA = ACIKLAMA;
        next.DBOPTYPE = DBOPTYPE;
        next.ILKACIKLAMA = ILKACIKLAMA;
        next.WFONTABLES = WFONTABLES;
        next.S_YEDEK1 = S_YEDEK1;
        next.S_YEDEK2 = S_YEDEK2;
        next.FFromTravix = FFromTravix;
        next.CIKISZAMANI = CIKISZAMANI;
        next.DURUMU = TWFDurum::wfDBeklemede;
        next.KULLANICINO = Loop.FieldByName(QStringLiteral("KULLANICINO"))->AsInteger();
        next.ONCEKIINCKEYNO = INCKEYNO;
        next.WFPROCESSTYPE = TWFProcessType::wfProInsert;
        if (FFromTravix)
            next.KAPKULLANICINO = KULLANICINO;
        next.ExecMainProcess(TWFProcessType::wfProNone);
    }
    return false;
}

void TWorkFlowTra::CompleteDocuments()
{
    for (const QString& part : WFONTABLES.split(u',')) {
        const QString table = part.trimmed();
        if (table.isEmpty())
            continue;
        if (IsChequeTable(table))
            FTempQuey->Execute(QStringLiteral("Update ") + table + QStringLiteral(" Set VOnayTipi = ") +
                               Quoted(QStringLiteral("A")) + QStringLiteral(" Where VOnayNum = ") + QString::number(ONAYNUMARASI));
        FTempQuey->Execute(QStringLiteral("Update ") + table + QStringLiteral(" Set OnayTipi = ") +
                           Quoted(QStringLiteral("A")) + QStringLiteral(" Where OnayNum = ") + QString::number(ONAYNUMARASI));
    }
}

void TWorkFlowTra::Undo()
{
    if (WorkFlowTraRollBackDict.empty())
        return;
    try {
        TXQuery q;
        q.SetIPSSessionId(QStringLiteral("ABCD"));
        for (const auto& [key, data] : WorkFlowTraRollBackDict) {
            const QString exit = data.CikisZamani.Value() > TDateTime::EmptyDate
                                     ? QStringLiteral(" CIKISZAMANI=") + DateToSQLText(true, data.CikisZamani) + QStringLiteral(",")
                                     : QStringLiteral(" CIKISZAMANI=null,");
            const QString closer = data.KapKullaniciNo == u"0" ? QStringLiteral(" KapKullaniciNo=null")
                                                               : QStringLiteral(" KapKullaniciNo   = ") + Quoted(data.KapKullaniciNo);
            q.Execute(QStringLiteral(" Update TblWorkFlowTra Set") + exit + QStringLiteral(" Durumu = ") + Quoted(data.Durum) +
                      QStringLiteral(",") + closer + QStringLiteral(" Where ") + Restriction() +
                      QStringLiteral(" And OnayNumarasi = ") + QString::number(ONAYNUMARASI) + QStringLiteral(" And IncKeyNo = ") + QString::number(key));
        }
        WorkFlowTraRollBackDict.clear();
    } catch (const std::exception& e) {
        // The step's own failure is what the caller must see; the failed
        // repair goes to the log with the rows it could not restore.
        WriteDebugLog(QStringLiteral("Workflow"),
                      QStringLiteral("The undo of approval %1 failed: %2").arg(ONAYNUMARASI).arg(ExceptionMessage(e)));
    }
}

void TWorkFlowTra::MailOfOutsideClient()
{
    if (MODULNO != 1 && MODULNO != 40)
        return;
    try {
        TModuleHandle dll = LoadDLL(WorkflowSession().Prog_Dir() + QStringLiteral("Brovanel.DLL"));
        if (!dll)
            return;
        const auto guard = qScopeGuard([dll] { UnloadGenelDLL(dll); });
        if (auto send = reinterpret_cast<TSendMailFromWorkFlowFn>(ResolveInModule(dll, "SendMailFromWorkFlowObject"))) {
            const TDLLContext context;
            CallSupportDLL(dll, [&] { return send(context.Get(), ONAYNUMARASI); });
        }
    } catch (const std::exception& e) {
        // The invoice module's mail never fails an approval.
        WriteDebugLog(QStringLiteral("Workflow"), QStringLiteral("The invoice module's mail failed: ") + ExceptionMessage(e));
    }
}

std::unique_ptr<TOnlineApproval> TWorkFlowTra::DoOnlineApprovalSystemOperations()
{
    if (!TOnlineApproval::isEnabled() || !IsOnlineApprovalSystemOn())
        return nullptr;
    TBasisClass& s = WorkflowSession();
    TOnlineApproval approval;
    approval.COMPANY = DialectOf(s.DataBaseType()).CompanyOwnerName(s.DataBaseName(), s.DB_UserName());
    if (s.KovaraPrg() == TKovaraProgram::kpSarnit)
        approval.BRANCHCODE = s.GetValue().toInt();
    approval.ISLEM_TIPI = TApprovalType::WorkFlow_Approval;
    approval.DURUM = TApprovalStatus::Waiting;
    approval.KAYITTARIHI = WorkflowNow();
    approval.USERID = s.Kovara_User();
    approval.ERPFilter().TableName = QStringLiteral("TBLWORKFLOWTRA");
    approval.ERPFilter().ColumnName = QStringLiteral("ONLINE_ONAY_ID");
    approval.ERPFilter().WhereStr = QStringLiteral("ONAYNUMARASI=") + QString::number(ONAYNUMARASI) + QStringLiteral(" AND DURUMU=") +
                                    Quoted(QStringLiteral("B"));
    std::unique_ptr<TOnlineApproval> link = approval.GenerateLink();
    if (link) {
        TXQuery q;
        q.SetLog(true);
        q.Execute(QStringLiteral("UPDATE WORKFLOWTRA SET ONLINE_ONAY_ID=") + QString::number(link->ID) +
                  QStringLiteral(" WHERE ONAYNUMARASI=") + QString::number(ONAYNUMARASI) + QStringLiteral(" AND DURUMU=") +
                  Quoted(QStringLiteral("B")));
    }
    return link;
}

void TWorkFlowTra::TravixMailGonderimi()
{
    if (!OpBehavior)
        OpBehavior = std::make_unique<TOperationalBehavior>(PATHKODU, KULLANICINO, FDURUMU());
    if (WorkflowSession().EPosta_Uygulamasi() != u'E' || !OpBehavior->Email ||
        !WFObjProcess::IsCurrentUserInTheWorkPath(PATHKODU, WFPROCESSTYPE))
        return;
    std::unique_ptr<TOnlineApproval> link = OnlineLinkOrNone();
    SendApprovalMail(nullptr, this, WFPROCESSTYPE, OpBehavior->EmailType, OpBehavior->EmailReceiver, false, nullptr,
                     QString(), link.get());
}

QString TWorkFlowTra::UpdateConditionSQL(std::int32_t OnayNum, const QString& pUpdateStr, const QString& JoinSQL)
{
    return QStringLiteral(" UPDATE TBLWORKFLOWTRA  SET ") + pUpdateStr + QStringLiteral(" WHERE ") +
           (JoinSQL.isEmpty() ? QStringLiteral(" ONAYNUMARASI    = ") + QString::number(OnayNum)
                              : QStringLiteral(" ONAYNUMARASI IN (") + JoinSQL + QStringLiteral(")")) +
           QStringLiteral(" AND ") + Restriction() + QStringLiteral(" AND DURUMU = ") + Quoted(QStringLiteral("B"));
}

QString TWorkFlowTra::DeleteConditionSQL(std::int32_t OnayNum, const QString& JoinSQL)
{
    const QString comment = QStringLiteral("Kayıt \"") + WorkflowSession().Kovara_User_Name() +
                            QStringLiteral("\" isimli kullanıcı tarafından silindi.");
    return UpdateConditionSQL(OnayNum, QStringLiteral("DURUMU =") + Quoted(QStringLiteral("S")) + QStringLiteral(",ACIKLAMA=") +
                                           Quoted(comment),
                              JoinSQL);
}

void TWorkFlowTra::DeleteCondition(std::int32_t OnayNum, const QString& JoinSQL)
{
    TXQuery q;
    q.Execute(DeleteConditionSQL(OnayNum, JoinSQL));
}

void TWorkFlowTra::UpdateCondition(std::int32_t OnayNum, const QString& pUpdateStr, const QString& JoinSQL)
{
    TXQuery q;
    q.Execute(UpdateConditionSQL(OnayNum, pUpdateStr, JoinSQL));
}

} // namespace kvx
