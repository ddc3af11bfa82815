#include "automation/context_block.h"

#include "core/debug_log.h"

namespace kvx {

TContextBlock::TContextBlock(IStackGlobalPtr StackGlobal) : FStackGlobal(std::move(StackGlobal))
{
    if (FStackGlobal)
        FStackGlobal->EnterIPSBlock();
}

TContextBlock::~TContextBlock()
{
    if (!FStackGlobal)
        return;
    // Leaving runs while a failure of the step may be on its way out; a
    // destructor that raised would end the process instead of reporting it.
    try {
        FStackGlobal->LeaveIPSBlock();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Automation"), QStringLiteral("Leaving the creator's context failed: ")
                                                        + ExceptionMessage(e));
    }
}

} // namespace kvx
