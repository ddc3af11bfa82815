#include "services/wf_obj_process.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/sql_text_analysis.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "services/html_mail.h"
#include "services/online_approval.h"
#include "services/wf_delegator_form.h"
#include "services/workflow_objects.h"

#include <QScopeGuard>

#include <cmath>
#include <set>
#include <vector>

namespace kvx {

namespace {


TBasisClass& ProcessSession() { return RequireSession(QStringLiteral("The approval workflow")); }

QString BranchLiteral() { return ProcessSession().ValueState(); }

QString Text(const TXQuery& q, const char* Name) { return q.FieldByName(QLatin1String(Name))->AsString(); }
std::int32_t Int(const TXQuery& q, const char* Name) { return q.FieldByName(QLatin1String(Name))->AsInteger(); }

// The waiting rows a selection yields, one query per row, so that handling a
// row (which inserts the next rows) never runs under an open cursor.
std::vector<std::int32_t> SelectedRowKeys(const QString& SQL)
{
    std::vector<std::int32_t> keys;
    TXQuery q;
    if (q.RecSQL(SQL))
        for (; !q.Eof(); q.Next())
            keys.push_back(Int(q, "INCKEYNO"));
    return keys;
}

bool OpenRow(TXQuery& q, const QString& SQL, std::int32_t Key)
{
    return q.RecSQL(SQL + QStringLiteral("\r\n AND (WORKFLOWTRA.INCKEYNO =") + QString::number(Key) + QStringLiteral(")"));
}

bool IsHoliday(TDateTime Day)
{
    TXQuery q;
    return q.RecSQL(QStringLiteral("SELECT * FROM ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TAKVIMTRA")) +
                    QStringLiteral(" WHERE TARIH=") + DateToSQLText(false, Day));
}

} // namespace

void WFObjProcess::GetSQLText(WfObjProcessCaller ProcessCaller, const QString& PathKodu, QString& SQL, std::int32_t OnayNum)
{
    QStringList lines = {
        QStringLiteral("SELECT WORKFLOWTRA.*, WORKFLOWTRA.PATHKODU PATHCODE, WORKFLOWTRA.KULLANICINO USERCODE, "),
        QStringLiteral(" WORKPATHTRA.SIRA THEORDER, WORKPATHTRA.SURE DELAYTIME,"),
        QStringLiteral(" WORKPATHTRA.TAKVIMEBAKILSIN, WORKPATHTRA.OVERDUETIPI ADMINORNEXT, WORKPATHTRA.C_YEDEK1 ISADMIN"),
        QStringLiteral(" FROM WORKFLOWTRA"),
        QStringLiteral(" LEFT OUTER JOIN WORKPATHTRA ON ( (WORKFLOWTRA.SUBE_KODU=WORKPATHTRA.SUBE_KODU)"),
        QStringLiteral(" AND (WORKFLOWTRA.PATHKODU=WORKPATHTRA.PATHKODU)"),
        QStringLiteral(" AND (WORKFLOWTRA.KULLANICINO=WORKPATHTRA.KULLANICINO))"),
        QStringLiteral(" WHERE (DURUMU=") + SQLQuotedStr(QStringLiteral("B")) + QStringLiteral(")"),
        QStringLiteral(" AND WORKFLOWTRA.SUBE_KODU=") + BranchLiteral()};
    if (ProcessCaller == WfObjProcessCaller::wfCallRedelegate) {
        lines << QStringLiteral(" AND ( WORKPATHTRA.SURE > 0 ) AND ( WORKPATHTRA.SIRA < 255 )");
    } else if (ProcessCaller == WfObjProcessCaller::wfCallPathChange) {
        lines << QStringLiteral(" AND (WORKFLOWTRA.PATHKODU =") + SQLQuotedStr(PathKodu) + QStringLiteral(")");
        if (OnayNum != 0)
            lines << QStringLiteral(" AND (WORKFLOWTRA.ONAYNUMARASI =") + QString::number(OnayNum) + QStringLiteral(")");
    }
    SQL = lines.join(QStringLiteral("\r\n"));
}

void WFObjProcess::ObjProcess(TWFDurum durum, TXQuery& XQ, std::unique_ptr<TOperationalBehavior> OpBehavior)
{
    TWorkFlowTra tra;
    tra.PATHKODU = Text(XQ, "PATHKODU");
    tra.ONAYNUMARASI = Int(XQ, "ONAYNUMARASI");
    tra.MODULNO = Int(XQ, "MODULNO");
    tra.PROGRAMNO = Int(XQ, "PROGRAMNO");
    tra.INCKEYNO = Int(XQ, "INCKEYNO");
    tra.ACIKLAMA = Text(XQ, "ACIKLAMA");
    tra.KULLANICINO = Int(XQ, "KULLANICINO");
    tra.DBOPTYPE = WFDBOpTypeFromCode(Text(XQ, "DBOPTYPE"));
    tra.ILKACIKLAMA = Text(XQ, "ILKACIKLAMA");
    tra.WFONTABLES = Text(XQ, "WFONTABLES");
    tra.S_YEDEK1 = Text(XQ, "S_YEDEK1");
    tra.S_YEDEK2 = Text(XQ, "S_YEDEK2");
    switch (durum) {
    case TWFDurum::wfDOnaylanmis:
    case TWFDurum::wfDImzaliOnay:
        tra.DURUMU = TWFDurum::wfDOnaylanmis;
        tra.WFPROCESSTYPE = TWFProcessType::wfProOnay;
        break;
    case TWFDurum::wfDRed:
        tra.DURUMU = TWFDurum::wfDRed;
        tra.WFPROCESSTYPE = TWFProcessType::wfProRed;
        break;
    case TWFDurum::wfDDelayed:
        tra.DURUMU = TWFDurum::wfDDelayed;
        tra.WFPROCESSTYPE = TWFProcessType::wfProDelayed;
        break;
    case TWFDurum::wfPathTreeChanged:
        tra.DURUMU = TWFDurum::wfPathTreeChanged;
        tra.WFPROCESSTYPE = TWFProcessType::wfProBackAssignment;
        break;
    default:
        break;
    }
    tra.OpBehavior = OpBehavior ? std::move(OpBehavior)
                                : std::make_unique<TOperationalBehavior>(tra.PATHKODU, tra.KULLANICINO, WFDurumCode(durum));
    const QString pdf = PrepareDocumentPdf(XQ);
    const bool complete = tra.ExecMainProcess(TWFProcessType::wfProNone);
    XQ.EnabledInternalEdit();
    XQ.FieldByName(QStringLiteral("CIKISZAMANI"))->SetAsDateTime(tra.CIKISZAMANI);
    XQ.FieldByName(QStringLiteral("KAPKULLANICINO"))->SetAsInteger(tra.KULLANICINO);
    XQ.DisableInternalEdit();
    if (ProcessSession().EPosta_Uygulamasi() != u'E' || !tra.OpBehavior->Email ||
        !IsCurrentUserInTheWorkPath(tra.PATHKODU, tra.WFPROCESSTYPE))
        return;
    std::unique_ptr<TOnlineApproval> link;
    try {
        link = tra.DoOnlineApprovalSystemOperations();
    } catch (const std::exception&) {
        link.reset();   // the mail goes without personal links
    }
    SendApprovalMail(&XQ, nullptr, tra.WFPROCESSTYPE, tra.OpBehavior->EmailType, tra.OpBehavior->EmailReceiver, complete,
                     nullptr, pdf, link.get());
}

std::unique_ptr<TOperationalBehavior> WFObjProcess::CreateTheOpBehavior(WfObjProcessCaller ProcessCaller, TXQuery& Query)
{
    const QString path = Text(Query, "PATHCODE");
    const std::int32_t user = Int(Query, "USERCODE");
    bool design = false;
    QString designId;
    bool mail = false;
    {
        TXQuery op;
        if (op.RecSQL(QStringLiteral("SELECT * FROM TBLWORKPATHOPERATOR WHERE") + ProcessSession().WhereXValue() +
                      QStringLiteral(" AND MASPATHCODE=") + SQLQuotedStr(path) + QStringLiteral(" AND MASUSERCODE=") +
                      QString::number(user) + QStringLiteral(" AND STATUS=") + SQLQuotedStr(QStringLiteral("O")))) {
            design = Text(op, "EMAILDESIGN") == u"E";
            designId = Text(op, "EMAILDESIGNID");
            mail = Text(op, "EMAIL") == u"E";
        }
    }
    auto b = std::make_unique<TOperationalBehavior>(QStringLiteral("O"));
    auto set = [&](TWFDelegationType d, std::int32_t delegated, bool email, TWFMailType m, std::int32_t receiver) {
        b->SetValues(path, user, QStringLiteral("O"), WFDelegationTypeCode(d), delegated, email, WFMailTypeCode(m),
                     receiver, design, designId);
    };
    switch (ProcessCaller) {
    case WfObjProcessCaller::wfCallRedelegate:
        if (Text(Query, "ADMINORNEXT") == u"Y")
            set(TWFDelegationType::wfDelegateToDefine, 255, true, TWFMailType::wfmailDefine, 255);
        else
            set(TWFDelegationType::wfDelegateToNext, -1, mail, TWFMailType::wfmailNext, -1);
        break;
    case WfObjProcessCaller::wfCallPathChange:
        set(TWFDelegationType::wfDelegateToDefine, GetTheOrderOfPathCreator(Int(Query, "INCKEYNO")), mail,
            TWFMailType::wfmailPreEveryone, -1);
        break;
    case WfObjProcessCaller::wfCallDefault:
        break;
    }
    return b;
}

TDateTime WFObjProcess::DueTime(TDateTime EntryTime, std::int32_t DelayMinutes, bool UseCalendar)
{
    // Any delay is a plain span of minutes: no upper limit.
    double due = EntryTime.Value() + static_cast<double>(DelayMinutes) / 1440.0;
    if (UseCalendar)
        while (IsHoliday(TDateTime(std::floor(due))))
            due = std::floor(due) + 1.0;
    return TDateTime(due);
}

void WFObjProcess::DelegateExpiredWorks()
{
    TBasisClass& session = ProcessSession();
    const bool wasAdmin = session.AdminMi();
    session.SetAdminMi(true);
    const auto restore = qScopeGuard([&] { session.SetAdminMi(wasAdmin); });
    try {
        QString sql;
        GetSQLText(WfObjProcessCaller::wfCallRedelegate, QString(), sql, 0);
        for (const std::int32_t key : SelectedRowKeys(sql)) {
            TXQuery row;
            if (!OpenRow(row, sql, key) || Text(row, "ISADMIN") == u"E")
                continue;
            const TDateTime due = DueTime(row.FieldByName(QStringLiteral("GIRISZAMANI"))->AsDateTime(),
                                          Int(row, "DELAYTIME"), Text(row, "TAKVIMEBAKILSIN") == u"E");
            if (WorkflowNow().Value() > due.Value())
                ObjProcess(TWFDurum::wfDDelayed, row, CreateTheOpBehavior(WfObjProcessCaller::wfCallRedelegate, row));
        }
    } catch (const Exception& e) {
        ShowMesaj(MessageTextOrNumber(202, kWorkflowModule) + e.Message(), 32);
    }
}

void WFObjProcess::DelegateBackToCreators(const QString& Pathcode)
{
    QString sql;
    GetSQLText(WfObjProcessCaller::wfCallPathChange, Pathcode, sql, 0);
    for (const std::int32_t key : SelectedRowKeys(sql)) {
        TXQuery row;
        if (OpenRow(row, sql, key))
            ObjProcess(TWFDurum::wfPathTreeChanged, row, CreateTheOpBehavior(WfObjProcessCaller::wfCallPathChange, row));
    }
}

std::int32_t WFObjProcess::GetTheOrderOfPathCreator(std::int32_t WorkPathTraIncKeyNo)
{
    std::set<std::int32_t> seen;
    std::int32_t key = WorkPathTraIncKeyNo;
    TXQuery q;
    // A chain that leads back to a row already seen has no creator: 1.
    while (seen.insert(key).second) {
        const QStringList sql = {
            QStringLiteral("SELECT WORKFLOWTRA.INCKEYNO WorkPathTraIncKeyNo, ONCEKIINCKEYNO, WORKPATHTRA.SIRA THEORDER FROM WORKFLOWTRA"),
            QStringLiteral(" LEFT OUTER JOIN WORKPATHTRA ON ( (WORKFLOWTRA.SUBE_KODU=WORKPATHTRA.SUBE_KODU)"),
            QStringLiteral(" AND (WORKFLOWTRA.PATHKODU=WORKPATHTRA.PATHKODU)"),
            QStringLiteral(" AND (WORKFLOWTRA.KULLANICINO=WORKPATHTRA.KULLANICINO))"),
            QStringLiteral(" WHERE INCKEYNO=") + QString::number(key),
            QStringLiteral(" AND WORKFLOWTRA.SUBE_KODU=") + BranchLiteral()};
        if (!q.RecSQL(sql.join(QStringLiteral("\r\n"))))
            return 1;
        const std::int32_t previous = Int(q, "ONCEKIINCKEYNO");
        if (previous == 0)
            return Int(q, "THEORDER");
        key = previous;
    }
    return 1;
}

std::int32_t WFObjProcess::PreviusInckeyno(std::int32_t WorkPathTraIncKeyNo)
{
    TXQuery q;
    if (q.RecSQL(QStringLiteral("SELECT ONCEKIINCKEYNO FROM WORKFLOWTRA") + NoLockHint() + QStringLiteral("\r\n WHERE INCKEYNO=") +
                 QString::number(WorkPathTraIncKeyNo) + QStringLiteral("\r\n AND WORKFLOWTRA.SUBE_KODU=") + BranchLiteral()))
        return Int(q, "ONCEKIINCKEYNO");
    return 0;
}

bool WFObjProcess::IsCurrentUserInTheWorkPath(const QString& currentPathCode, TWFProcessType opType)
{
    QString sql = QStringLiteral("SELECT * FROM WORKPATHTRA WHERE  PATHKODU=") + SQLQuotedStr(currentPathCode) +
                  QStringLiteral("\r\n AND KULLANICINO=") + QString::number(ProcessSession().Kovara_User()) +
                  QStringLiteral("\r\n AND SUBE_KODU=") + BranchLiteral();
    if (opType == TWFProcessType::wfProRed)
        sql += QStringLiteral("\r\n AND SIRA<>1");
    TXQuery q;
    return q.RecSQL(sql);
}

QString WFObjProcess::PrepareUserWorkPathSQL(std::int32_t pOnayNum)
{
    TBasisClass& s = ProcessSession();
    const QString where = QStringLiteral("PATHKODU FROM WORKFLOWTRA WHERE ") + s.WhereXValue() +
                          QStringLiteral("\r\nAND ONAYNUMARASI =") + QString::number(pOnayNum) + QStringLiteral("\r\nAND DURUMU = ") +
                          SQLQuotedStr(QStringLiteral("B"));
    return DialectOf(s.DataBaseType()).FirstRowSQL(QStringLiteral("PATHKODU"), where, QStringLiteral("INCKEYNO DESC"));
}

bool WFObjProcess::PrepareUserWorkPath(std::int32_t pOnayNum, std::int32_t& pFirstUserNo, QString& pCurrentPath)
{
    TXQuery q;
    if (q.RecSQL(PrepareUserWorkPathSQL(pOnayNum)))
        pCurrentPath = Text(q, "PATHKODU");
    if (q.RecSQL(QStringLiteral("SELECT WORKPATHTRA.KULLANICINO FROM WORKPATHTRA\r\nWHERE PATHKODU = ") +
                 SQLQuotedStr(pCurrentPath) + QStringLiteral("\r\nAND SUBE_KODU = ") + BranchLiteral() +
                 QStringLiteral("\r\nORDER BY SIRA ASC")))
        pFirstUserNo = Int(q, "KULLANICINO");
    return true;
}

bool WFObjProcess::CheckAndUpdatePath(const QString& pNewPathCode, std::int32_t pOnayNum, const QString&, TXQuery*,
                                      const QString& pCurrentPath, std::int32_t pKullaniciNo)
{
    if (pNewPathCode.isEmpty())
        return false;
    if (pCurrentPath.isEmpty())
        return true;
    const bool same = CompareDBText(pNewPathCode, pCurrentPath) == 0;
    if (same && IsWorkflowSameJobContinue())
        return true;
    QString sql;
    GetSQLText(WfObjProcessCaller::wfCallPathChange, pCurrentPath, sql, pOnayNum);
    for (const std::int32_t key : SelectedRowKeys(sql)) {
        TXQuery row;
        if (OpenRow(row, sql, key))
            ObjProcess(TWFDurum::wfPathTreeChanged, row, CreateTheOpBehavior(WfObjProcessCaller::wfCallPathChange, row));
    }
    if (!same) {
        TXQuery q;
        q.Execute(QStringLiteral("UPDATE WORKFLOWTRA SET PATHKODU = ") + SQLQuotedStr(pNewPathCode) +
                  QStringLiteral(" WHERE PATHKODU = ") + SQLQuotedStr(pCurrentPath) + QStringLiteral(" AND SUBE_KODU = ") +
                  ProcessSession().GetValue() + QStringLiteral(" AND KULLANICINO = ") + QString::number(pKullaniciNo) +
                  QStringLiteral(" AND ONAYNUMARASI = ") + QString::number(pOnayNum) + QStringLiteral(" AND DURUMU = ") +
                  SQLQuotedStr(QStringLiteral("B")));
    }
    return false;
}

void WFObjProcess::UpgradeSystemForObjProcess()
{
    TXQuery q;
    if (q.RecSQL(QStringLiteral("SELECT * FROM TBLWORKPATHOPERATOR")))
        return;
    struct TOldRow {
        QString Branch, Path;
        bool HasUser;
        std::int32_t Order, User, ExType;
        QString Flag;
    };
    std::vector<TOldRow> rows;
    if (q.RecSQL(QStringLiteral("SELECT TBLWORKPATH.SUBE_KODU BRANCHCODE, TBLWORKPATH.PATHKODU PATHCODE, SIRA WPORDER,  "
                                "KULLANICINO USERCODE, GONDERIMSEKLI EXEMAILTYPE, TBLWORKPATH.C_YEDEK1 EMAIL FROM TBLWORKPATH "
                                "LEFT OUTER JOIN TBLWORKPATHTRA ON ((TBLWORKPATHTRA.SUBE_KODU=TBLWORKPATH.SUBE_KODU) AND  "
                                "(TBLWORKPATHTRA.PATHKODU=TBLWORKPATH.PATHKODU)) ")))
        for (; !q.Eof(); q.Next())
            rows.push_back({Text(q, "BRANCHCODE"), Text(q, "PATHCODE"), !q.FieldByName(QStringLiteral("USERCODE"))->IsNull(),
                            Int(q, "WPORDER"), Int(q, "USERCODE"), Int(q, "EXEMAILTYPE"), Text(q, "EMAIL")});
    q.Close();
    TXQuery w;
    auto insert = [&w](const QString& branch, const QString& path, std::int32_t user, const QString& status,
                       const QString& flag, std::int32_t code) {
        w.Execute(QStringList{QStringLiteral("INSERT INTO WORKPATHOPERATOR"),
                              QStringLiteral("( SUBE_KODU, MASPATHCODE, MASUSERCODE, STATUS, DELEGATIONTYPE, DELEGATEDUSER, "
                                             "EMAIL, EMAILTYPE, EMAILRECEIVER, EMAILDESIGN, EMAILDESIGNID)"),
                              QStringLiteral("VALUES"),
                              QStringLiteral("( ") + branch + QStringLiteral(",") + SQLQuotedStr(path) + QStringLiteral(",") +
                                  QString::number(user) + QStringLiteral(",") + SQLQuotedStr(status) + QStringLiteral(",") +
                                  QStringLiteral("-1,") + QStringLiteral("-1,") + SQLQuotedStr(flag) + QStringLiteral(",") +
                                  QString::number(code) + QStringLiteral(",") + QStringLiteral("-1,") + SQLQuotedStr(QStringLiteral("H")) +
                                  QStringLiteral(",") + SQLQuotedStr(QString()) + QStringLiteral(" )")}
                      .join(QStringLiteral("\r\n")));
    };
    TTransactionGuard tx(QueryConnection(w));
    QString lastBranch, lastPath;
    std::int32_t maxOrder = -1;
    std::int32_t code = 1;
    bool first = true;
    for (const TOldRow& r : rows) {
        const QString& branch = r.Branch;
        const QString& path = r.Path;
        const QString& flag = r.Flag;
        const std::int32_t exType = r.ExType;
        if (first || branch != lastBranch || path != lastPath) {
            first = false;
            lastBranch = branch;
            lastPath = path;
            maxOrder = -1;
            if (w.RecSQL(QStringLiteral("SELECT MAX(SIRA) MaxOrder FROM WORKPATHTRA WHERE SUBE_KODU=") + branch +
                         QStringLiteral(" AND PATHKODU=") + SQLQuotedStr(path)) &&
                !w.FieldByName(QStringLiteral("MaxOrder"))->IsNull())
                maxOrder = Int(w, "MaxOrder");
            w.Close();
            const std::int32_t pathCode = exType == 1 ? 3 : 1;
            for (const char* status : {"O", "R"})
                insert(branch, path, -1, QLatin1String(status), flag, pathCode);
        }
        if (!r.HasUser)
            continue;   // a path without users has no user rows
        QString userFlag = flag;
        if (flag != u"E" || exType == 0) {
            code = 1;
        } else if (exType == 1) {
            const bool last = r.Order == maxOrder;
            code = last ? 3 : 1;
            if (!last)
                userFlag = QStringLiteral("H");
        }
        for (const char* status : {"O", "R"})
            insert(branch, path, r.User, QLatin1String(status), userFlag, code);
    }
    tx.Commit();
}

void WFObjProcess::RunJob(WfBLType BLType)
{
    if (BLType == WfBLType::wfBLSystemUpgrade)
        UpgradeSystemForObjProcess();
    else
        DelegateExpiredWorks();
}

void WFObjProcess::DoStartWfBL(WfBLType BLType)
{
    const QString line = GetMessageText(BLType == WfBLType::wfBLSystemUpgrade ? 207 : 206, kWorkflowModule);
    ShowDelegatorWindow(GetMessageText(834, 255), QStringList{line}, BLType);
}

} // namespace kvx
