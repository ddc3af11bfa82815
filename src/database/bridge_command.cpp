#include "database/bridge_command.h"

#include "core/sl_basis_class_intf.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"

namespace kvx {

TBridgeCommand::TBridgeCommand()
    : TBasisAutoIntfObject(QStringLiteral("SLWdBridge.tlb"), LIBID_SLWDBridge(), IBridgeCommand::IID())
{
}

TBridgeCommand::~TBridgeCommand() = default;

void* TBridgeCommand::GetInterface(const QUuid& iid)
{
    if (iid == IBridgeCommand::IID())
        return static_cast<IBridgeCommand*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

HRESULT TBridgeCommand::Execute()
{
    return SafeCall([this] {
        // A query of its own for every run: a failed statement leaves nothing
        // behind for the next one.
        TXQuery query;
        query.SetDDLStatement(true);
        query.Execute(FCommandText);
    });
}

HRESULT TBridgeCommand::Get_CommandText(QString* value)
{
    return SafeCall([&] {
        if (!value)
            throw EOleSysError(StatusText(E_POINTER), E_POINTER);
        *value = FCommandText;
    });
}

HRESULT TBridgeCommand::Set_CommandText(const QString& value)
{
    return SafeCall([&] { FCommandText = value; });
}

void TBridgeCommand::ExecuteCommand() { DispatchResult(Execute()); }

QString TBridgeCommand::disp_GetCommandText()
{
    QString v;
    DispatchResult(Get_CommandText(&v));
    return v;
}

void TBridgeCommand::disp_SetCommandText(const QString& v) { DispatchResult(Set_CommandText(v)); }

IBridgeCommandPtr TBridgeCommand::GetNewBridgeCommand()
{
    if (const ISLGlobalPtr host = CurrentSLGlobal()) {
        IBridgeCommandPtr command;
        ClearErrorInfo();
        OleCheck(host->GetNewBridgeCommand(&command));
        if (!command)
            throw EOleSysError(StatusText(E_POINTER), E_POINTER);
        return command;
    }
    return IBridgeCommandPtr(new TBridgeCommand());
}

} // namespace kvx
