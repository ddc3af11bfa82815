// The workplace services' approval workflow behind the automation query
// object's hook.
#include "services/workflow_test_env.h"

#include "automation/query/workplace_workflow.h"
#include "automation/query/workplace_workflow_services.h"

namespace kvx::test {
namespace {

class WorkplaceWorkflowServicesTest : public WorkflowTestBase {
protected:
    // The services are installed behind a hook shared by the whole program, so the destructor
    // takes them out again for the tests that follow.
    WorkplaceWorkflowServicesTest() { InstallWorkplaceWorkflowServices(); }
    ~WorkplaceWorkflowServicesTest() override { SetWorkplaceWorkflow(nullptr); }
};

TEST_F(WorkplaceWorkflowServicesTest, ADocumentStepWritesItsFirstWaitingRow)
{
    const std::shared_ptr<IWorkplaceWorkflow> workflow = WorkplaceWorkflow();
    // The pointer is used right below, so a missing service has to end the test here.
    ASSERT_TRUE(workflow);
    TXQuery document;
    // Without the family's path library no document takes a path.
    EXPECT_TRUE(workflow->ShowWorkflowPath(10, 7, 1, TDataSetState::dsInsert, document, QStringLiteral("TBLSIPAMAS")).isEmpty());

    TWorkplaceDocumentStep step;
    step.PathCode = QStringLiteral("P1");
    step.ModuleNo = 7;
    step.ProgramNo = 1;
    step.Description = QStringLiteral("Sipariş");
    step.TableName = QStringLiteral("TBLSIPAMAS");
    const std::int32_t number = workflow->StartDocument(step, document);
    EXPECT_GT(number, 0);
    step.Inserting = false;
    step.ApprovalNo = number;
    workflow->StartDocument(step, document);
    // Sorting by INCKEYNO fixes the order of the two rows, which the list comparison depends on.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ONAYNUMARASI, PATHKODU, MODULNO, DURUMU, KULLANICINO, DBOPTYPE, ILKACIKLAMA, "
                                  "WFONTABLES FROM TBLWORKFLOWTRA ORDER BY INCKEYNO")),
              QStringList({QStringLiteral("%1|P1|7|B|10|I|Sipariş|TBLSIPAMAS").arg(number),
                           QStringLiteral("%1|P1|7|B|10|U|Sipariş|TBLSIPAMAS").arg(number)}));
}

} // namespace
} // namespace kvx::test
