#include "automation/query/workplace_workflow.h"

#include <mutex>

namespace kvx {

namespace {

std::mutex& WorkflowLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IWorkplaceWorkflow>& Installed()
{
    static std::shared_ptr<IWorkplaceWorkflow> workflow;
    return workflow;
}

} // namespace

std::shared_ptr<IWorkplaceWorkflow> SetWorkplaceWorkflow(std::shared_ptr<IWorkplaceWorkflow> Workflow)
{
    std::lock_guard<std::mutex> guard(WorkflowLock());
    return std::exchange(Installed(), std::move(Workflow));
}

std::shared_ptr<IWorkplaceWorkflow> WorkplaceWorkflow()
{
    std::lock_guard<std::mutex> guard(WorkflowLock());
    return Installed();
}

} // namespace kvx
