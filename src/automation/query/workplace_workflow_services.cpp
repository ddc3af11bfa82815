#include "automation/query/workplace_workflow_services.h"

#include "automation/query/workplace_workflow.h"
#include "database/xquery.h"
#include "services/workflow_lib.h"
#include "services/workflow_objects.h"

namespace kvx {

namespace {

class TWorkplaceWorkflowServices final : public IWorkplaceWorkflow {
public:
    QString ShowWorkflowPath(std::int32_t UserNo, std::int32_t ModuleNo, std::int32_t ProgramNo, TDataSetState RecStatus,
                             TXQuery& Query, const QString& TableName) override
    {
        // The document-saving path asks with the flags 1, 0, 0.
        return kvx::ShowWorkflowPath(UserNo, ModuleNo, ProgramNo, static_cast<std::int32_t>(RecStatus), &Query, TableName,
                                     1, 0, 0);
    }

    std::int32_t StartDocument(const TWorkplaceDocumentStep& Step, TXQuery&) override
    {
        TWorkFlowTra tra;
        tra.PATHKODU = Step.PathCode;
        tra.ONAYNUMARASI = Step.ApprovalNo;
        tra.MODULNO = Step.ModuleNo;
        tra.PROGRAMNO = Step.ProgramNo;
        tra.DURUMU = TWFDurum::wfDBeklemede;
        tra.DBOPTYPE = Step.Inserting ? TWFDBOpType::wfOpInsert : TWFDBOpType::wfOpUpdate;
        tra.ILKACIKLAMA = Step.Description;
        tra.WFONTABLES = Step.TableName;
        tra.WFPROCESSTYPE = TWFProcessType::wfProInsert;
        tra.ExecMainProcess(TWFProcessType::wfProNone);
        return tra.INCKEYNO;
    }

    void DropPolicy(TXQuery& DdlQuery, const QString& TableName, const QString& PolicyHeader) override
    {
        kvx::DropPolicy(TableName, DdlQuery, PolicyHeader);
    }

    void AddPolicy(TXQuery& DdlQuery, const QString& TableName, const QString& PolicyHeader) override
    {
        kvx::AddPolicy(TableName, DdlQuery, PolicyHeader);
    }
};

} // namespace

void InstallWorkplaceWorkflowServices() { SetWorkplaceWorkflow(std::make_shared<TWorkplaceWorkflowServices>()); }

} // namespace kvx
