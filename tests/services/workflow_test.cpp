// The approval workflow on the embedded database: a document on the path P1
// (orders 1, 2, 2, 3, 255) from its start to its completion, rejections, the
// undo of a step that fails after its close, two users deciding at once, and
// the online approval link's id on the waiting rows.
#include "workflow_test_env.h"

#include "rest_test_server.h"
#include "core/kovara_warning.h"
#include "database/query_cache.h"
#include "database/xquery.h"
#include "services/online_approval.h"
#include "services/wf_obj_process.h"
#include "services/workflow_objects.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace kvx::test {
namespace {

// Takes documents through the approval path P1 and checks the workflow rows and the state on the
// document tables after each decision. Start writes the first waiting row and the documents that
// carry its approval number; Decide then opens a user's waiting row and hands it to
// WFObjProcess::ObjProcess, which closes it and opens the next order. A decision therefore needs a
// row that is still waiting for that user. The tests at the end need no database and check stored
// codes and the Oracle policy statements.
class WorkflowTest : public WorkflowTestBase {
protected:
    // The hook is static and its lambda captures the fixture, so left in place it would be called
    // in later tests with a destroyed object.
    ~WorkflowTest() override { TWorkFlowTra::SetAfterCloseHookForTests(nullptr); }

    // A new document of user 11 on P1; its approval number.
    std::int32_t Start(const QString& Tables = QStringLiteral("TblSipamas"))
    {
        S().SetKovara_User(11);
        TWorkFlowTra tra;
        tra.PATHKODU = QStringLiteral("P1");
        tra.MODULNO = 5;
        tra.PROGRAMNO = 1;
        tra.DURUMU = TWFDurum::wfDBeklemede;
        tra.DBOPTYPE = TWFDBOpType::wfOpInsert;
        tra.ILKACIKLAMA = QStringLiteral("Sipariş 7");
        tra.WFONTABLES = Tables;
        tra.WFPROCESSTYPE = TWFProcessType::wfProInsert;
        // A plain start returns false. It also fills INCKEYNO, the approval number the two
        // document rows below need, so they can only be inserted after it.
        EXPECT_FALSE(tra.ExecMainProcess(TWFProcessType::wfProNone));
        Exec(QStringLiteral("INSERT INTO TBLSIPAMAS VALUES (7, 'I', %1)").arg(tra.INCKEYNO));
        // This table has two pairs of state and approval number, and both point at the same
        // approval.
        Exec(QStringLiteral("INSERT INTO TBLMCEK VALUES (8, 'I', %1, 'I', %1)").arg(tra.INCKEYNO));
        return tra.INCKEYNO;
    }

    // The waiting row of User, opened as the processing opens it.
    void OpenWaitingRow(TXQuery& Row, std::int32_t Approval, std::int32_t User)
    {
        QString sql;
        // The user condition is appended to the finished text, which works only as long as that
        // text ends inside its WHERE clause.
        WFObjProcess::GetSQLText(WfObjProcessCaller::wfCallPathChange, QStringLiteral("P1"), sql, Approval);
        // ASSERT_TRUE can only stand in a function returning void, so the opened row goes out
        // through the parameter.
        ASSERT_TRUE(Row.RecSQL(sql + QStringLiteral(" AND WORKFLOWTRA.KULLANICINO = %1").arg(User)))
            << "user " << User << " has no waiting row";
    }

    // The session user stays 11 throughout. The closing user recorded is the one of the opened
    // row, which is how a test decides as 21, 22, 31 or 99 without a new login.
    void Decide(std::int32_t Approval, std::int32_t User, TWFDurum Decision)
    {
        TXQuery row;
        OpenWaitingRow(row, Approval, User);
        WFObjProcess::ObjProcess(Decision, row, nullptr);
    }

    // Adds the key, the closing time and the previous key to what FlowRows shows, so a comparison
    // before and after also catches a leftover time, a broken link or a replaced row.
    QStringList FullRows()
    {
        return Rows(QStringLiteral("SELECT INCKEYNO, KULLANICINO, DURUMU, CIKISZAMANI, KAPKULLANICINO, ONCEKIINCKEYNO "
                                   "FROM TBLWORKFLOWTRA ORDER BY INCKEYNO"));
    }
};

TEST_F(WorkflowTest, ADocumentRunsThroughParallelApproversToCompletion)
{
    const std::int32_t approval = Start(QStringLiteral("TblSipamas,TblMCek"));
    EXPECT_GT(approval, 0);
    // The first row's approval number is its own INCKEYNO.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYNUMARASI, DBOPTYPE, PATHKODU FROM TBLWORKFLOWTRA")),
              QStringList{QStringLiteral("%1|I|P1").arg(approval)});
    EXPECT_EQ(FlowRows(), QStringList({"11|B|NULL"}));

    Decide(approval, 11, TWFDurum::wfDOnaylanmis);
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|B|NULL", "22|B|NULL"}));

    // One of the parallel approvers decides for both.
    Decide(approval, 22, TWFDurum::wfDOnaylanmis);
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|O|22", "22|O|22", "31|B|NULL"}));

    Decide(approval, 31, TWFDurum::wfDOnaylanmis);
    EXPECT_EQ(FlowRows().last(), QStringLiteral("99|B|NULL"));
    // With order 255 still waiting the document must stay at I; only the decision of user 99 turns
    // it to A.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYTIPI FROM TBLSIPAMAS")), QStringList({"I"}));

    Decide(approval, 99, TWFDurum::wfDOnaylanmis);
    EXPECT_EQ(FlowRows().last(), QStringLiteral("99|O|99"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYTIPI FROM TBLSIPAMAS")), QStringList({"A"}));
    // TblMCek was named in the table list at the start, so completion has to set both of its state
    // columns.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYTIPI, VONAYTIPI FROM TBLMCEK")), QStringList({"A|A"}));
    // One row for each of the path's five users: the last approval closes its row and opens no
    // other.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLWORKFLOWTRA WHERE ONAYNUMARASI = %1").arg(approval)),
              QStringList({"5"}));
}

// User 21 sits at order 2, so the work goes back to order 1 as a new waiting row for 11, while
// 11's approved row stays as history. The parallel work of 22 closes as R too, and the document
// keeps its state I.
TEST_F(WorkflowTest, ARejectionReturnsTheWorkToTheOrderBelow)
{
    const std::int32_t approval = Start();
    Decide(approval, 11, TWFDurum::wfDOnaylanmis);
    Decide(approval, 21, TWFDurum::wfDRed);
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|R|21", "22|R|21", "11|B|NULL"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYTIPI FROM TBLSIPAMAS")), QStringList({"I"}));
}

// Order 1 has no order below it to return to, so the rejection ends in a warning before any row is
// changed for good.
TEST_F(WorkflowTest, ARejectionByTheFirstUserIsRefusedAndChangesNothing)
{
    const std::int32_t approval = Start();
    const QStringList before = FullRows();
    try {
        Decide(approval, 11, TWFDurum::wfDRed);
        ADD_FAILURE() << "the rejection was accepted";
    } catch (const EKovaraWarning& e) {
        // The text names module 38 and message 185, which tells this refusal from other warnings
        // of the same type.
        EXPECT_EQ(e.Message(), QStringLiteral("T38/185"));
    }
    EXPECT_EQ(FullRows(), before);
}

// The close is committed on a connection of its own, so a later failure cannot roll it back. The
// rows have to be written back to what they were, for the parallel approver as well.
TEST_F(WorkflowTest, AFailureAfterTheCloseRestoresTheClosedRows)
{
    const std::int32_t approval = Start();
    Decide(approval, 11, TWFDurum::wfDOnaylanmis);
    const QStringList before = FullRows();
    // The hook runs after the close and before the next order opens. Its own check shows that both
    // rows really were closed, without which the comparison at the end would prove nothing.
    TWorkFlowTra::SetAfterCloseHookForTests([this] {
        // The close is already committed on its own connection.
        EXPECT_EQ(FlowRows().mid(1), QStringList({"21|O|21", "22|O|21"}));
        throw Exception(QStringLiteral("injected"));
    });
    // Moves the clock off the 10:00 of the earlier steps, so a closing time left by the failed
    // step would stand out in FullRows.
    Now = At(2, 11, 15);
    EXPECT_THROW(Decide(approval, 21, TWFDurum::wfDOnaylanmis), Exception);
    EXPECT_EQ(FullRows(), before);
}

TEST_F(WorkflowTest, TwoUsersDecidingOneApprovalLeaveOneDecision)
{
    const std::int32_t approval = Start();
    Decide(approval, 11, TWFDurum::wfDOnaylanmis);
    // Both parallel approvers have their waiting rows open when they decide.
    TXQuery first, second;
    // Both rows have to be opened before either decision. Opened after the first one, 22's row
    // would no longer be found as waiting.
    OpenWaitingRow(first, approval, 21);
    OpenWaitingRow(second, approval, 22);
    WFObjProcess::ObjProcess(TWFDurum::wfDOnaylanmis, first, nullptr);
    // The first decision has already closed 22's row in the database, although the opened copy was
    // read while it still waited. The late rejection must raise a warning and leave neither an R
    // nor a new row for 11.
    EXPECT_THROW(WFObjProcess::ObjProcess(TWFDurum::wfDRed, second, nullptr), EKovaraWarning);
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|O|21", "22|O|21", "31|B|NULL"}));
}

TEST_F(WorkflowTest, TheCurrentPathOfAnApprovalIsItsNewestWaitingRow)
{
    struct Case {
        TDataBaseType Type;
        const char* Sql;
    };
    // Oracle assigns ROWNUM before it sorts, so the limit stands outside a sorted subquery, where
    // TOP 1 is enough for SQL Server. The texts are compared exactly, double blanks and line ends
    // included.
    for (const Case& c :
         {Case{TDataBaseType::dtMsSQL, "SELECT  TOP 1 PATHKODU FROM WORKFLOWTRA WHERE  (SUBE_KODU = 1) \r\nAND ONAYNUMARASI =4"
                                       "\r\nAND DURUMU = 'B'\r\nORDER BY INCKEYNO DESC"},
          Case{TDataBaseType::dtOracle,
               "SELECT PATHKODU FROM (SELECT PATHKODU FROM WORKFLOWTRA WHERE  (SUBE_KODU = 1) \r\nAND ONAYNUMARASI =4"
               "\r\nAND DURUMU = 'B'\r\nORDER BY INCKEYNO DESC)\r\nWHERE ROWNUM = 1"}}) {
        S().SetDataBaseType(c.Type);
        EXPECT_EQ(WFObjProcess::PrepareUserWorkPathSQL(4), QString::fromUtf8(c.Sql));
    }
    // The loop ends on Oracle, and the statements below run on the embedded database with the SQL
    // Server forms.
    S().SetDataBaseType(TDataBaseType::dtMsSQL);
    const std::int32_t approval = Start();
    std::int32_t first = 0;
    QString path;
    EXPECT_TRUE(WFObjProcess::PrepareUserWorkPath(approval, first, path));
    EXPECT_EQ(path, QStringLiteral("P1"));
    EXPECT_EQ(first, 11);
}

TEST_F(WorkflowTest, TheOnlineLinksIdIsWrittenOnTheApprovalsWaitingRowsOnly)
{
    kvxtest::RestTestServer service;
    ASSERT_TRUE(service.Listen());
    // The service sends back the body it received with ID 901 added, so a 901 in the rows can only
    // have come from this answer.
    service.Answer = [](const kvxtest::RecordedRequest& r) {
        QJsonObject stored = QJsonDocument::fromJson(r.Body).object();
        stored.insert(QStringLiteral("ID"), 901);
        return kvxtest::CannedAnswer{200, "OK", "application/json",
                                     "{\"IsSuccessful\":true,\"ErrorDesc\":\"\",\"ErrorCode\":\"\",\"Data\":"
                                         + QJsonDocument(stored).toJson() + "}",
                                     false};
    };
    Exec(QStringLiteral("INSERT INTO TBLONLINEONAYSETTING (ACTIVE, ONLINEURL) VALUES (1, '%1')").arg(service.Base()));
    Exec(QStringLiteral("INSERT INTO PARAM (SUBE_KODU, ONLINE_ONAY_SISTEMI, ISAKIS_ONLINE_ONAY_SISTEMI) "
                        "VALUES (0, 'E', 'E')"));
    // Settings and query results may be cached from earlier tests, so both are dropped once the
    // new rows are in place.
    TOnlineApprovalGlobalSettings::Finalize();
    GetCacheQueryManager()->ClearAllQuery();
    // Runs on a failed ASSERT as well, which keeps this server's address out of later tests.
    const auto cleanUp = qScopeGuard([] {
        TOnlineApprovalGlobalSettings::Finalize();
        GetCacheQueryManager()->ClearAllQuery();
    });

    const std::int32_t approval = Start();
    // A second approval with a waiting row of its own shows that the link's id is written by
    // approval number and not to every waiting row.
    const std::int32_t other = Start();
    Decide(approval, 11, TWFDurum::wfDOnaylanmis);   // 21 and 22 wait on the first
    TWorkFlowTra tra;
    // The approval number is the only field set on the new object, so the waiting rows must be
    // found from it alone.
    tra.ONAYNUMARASI = approval;
    const auto link = tra.DoOnlineApprovalSystemOperations();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->ID, 901);
    ASSERT_EQ(service.Requests.size(), 1);
    EXPECT_TRUE(service.Requests[0].Body.contains("ONLINE_ONAY_ID")) << service.Requests[0].Body.toStdString();
    // COALESCE shows a missing id as 0. Both waiting rows of the first approval get 901, while its
    // decided row and the other approval's row stay without one.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYNUMARASI - %1, KULLANICINO, DURUMU, COALESCE(ONLINE_ONAY_ID, 0) "
                                  "FROM TBLWORKFLOWTRA ORDER BY INCKEYNO")
                       .arg(approval)),
              QStringList({"0|11|O|0", QStringLiteral("%1|11|B|0").arg(other - approval), "0|21|B|901",
                           "0|22|B|901"}));
}

// An unknown operation code reads as insert, and the match is case-sensitive, so "i" falls back
// too. Unknown delegation and mail numbers such as 7 and -5 read as the "next" value.
TEST(WorkflowCodes, StoredCodesReadBackAndUnknownOnesFallBack)
{
    EXPECT_EQ(WFDBOpTypeFromCode(QStringLiteral("U")), TWFDBOpType::wfOpUpdate);
    EXPECT_EQ(WFDBOpTypeFromCode(QStringLiteral("N")), TWFDBOpType::wfOpNone);
    for (const char* code : {"X", "", "i"})
        EXPECT_EQ(WFDBOpTypeFromCode(QLatin1String(code)), TWFDBOpType::wfOpInsert) << code;
    EXPECT_EQ(WFDelegationTypeCode(TWFDelegationType::wfDelegateToNext), -1);
    EXPECT_EQ(GetWFDelegationType(2), TWFDelegationType::wfDelegateToDefine);
    EXPECT_EQ(GetWFDelegationType(7), TWFDelegationType::wfDelegateToNext);
    EXPECT_EQ(WFMailTypeCode(TWFMailType::wfmailFirst), -1);
    EXPECT_EQ(GetWFMailType(3), TWFMailType::wfmailLast);
    EXPECT_EQ(GetWFMailType(-5), TWFMailType::wfmailNext);
}

TEST(WorkflowPolicies, StatementsAndTablesOfTheProductLines)
{
    // The 35 entries count STOKFIAT twice, so the list must not be reduced to distinct names.
    EXPECT_EQ(PolicyTables(TKovaraProgram::kpSarnit).size(), 35);
    EXPECT_EQ(PolicyTables(TKovaraProgram::kpSarnit).count(QStringLiteral("STOKFIAT")), 2);
    EXPECT_EQ(PolicyTables(TKovaraProgram::kpHovanta), QStringList({"HOVANTAMAS"}));
    EXPECT_TRUE(PolicyTables(TKovaraProgram::kpJelvora).isEmpty());
    // The policy name is the prefix followed by the table name, here WFPLC_STHAR.
    EXPECT_EQ(AddPolicySQL(QStringLiteral("STHAR"), QStringLiteral("WFPLC_")),
              QStringLiteral(" BEGIN    DBMS_RLS.ADD_POLICY \r\n              (SYS_CONTEXT ('USERENV', 'SESSION_USER'), \r\n"
                             "               'STHAR', \r\n               'WFPLC_STHAR',\r\n"
                             "               SYS_CONTEXT ('USERENV', 'SESSION_USER'),\r\n               'WFPOLICY',\r\n"
                             "               'SELECT'); \r\n END; "));
    // A drop finds a policy by name, so it has to be given the prefix the policy was added with;
    // another prefix names another policy on the same table.
    EXPECT_EQ(DropPolicySQL(QStringLiteral("STHAR"), QStringLiteral("VELQORWFPLC_")),
              QStringLiteral("BEGIN   DBMS_RLS.DROP_POLICY(SYS_CONTEXT ('USERENV', 'SESSION_USER'),'STHAR','VELQORWFPLC_STHAR'); END;"));
}

} // namespace
} // namespace kvx::test
