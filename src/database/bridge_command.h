#pragma once
// The bridge command of a module that runs alone (TBridgeCommand) and the
// call that hands out a bridge command (GetNewBridgeCommand).
//
// A TBridgeCommand carries one statement; Execute runs it through a new query
// object of the calling thread, marked as a DDL statement (so no query
// information is sent with it), on the session's pooled connection. The query
// is freed after the run, also when the statement fails; a failed run leaves
// the command usable. It binds the dispatch interface IBridgeCommand of the
// type library "SLWdBridge.tlb"; by name the command is reached as
// "ExecuteCommand" and "CommandText".
//
// The local command lives with the query object it runs on, below the session
// of the business area that registers its client through it.
#include "core/basis_auto_intf.h"
#include "core/bridge_command_intf.h"

namespace kvx {

class TBridgeCommand : public TBasisAutoIntfObject, public virtual IBridgeCommand {
    Q_OBJECT
    Q_PROPERTY(QString CommandText READ disp_GetCommandText WRITE disp_SetCommandText)
public:
    // Raises when the type library cannot be loaded.
    TBridgeCommand();

    HRESULT Execute() override;
    HRESULT Get_CommandText(QString* value) override;
    HRESULT Set_CommandText(const QString& value) override;

    Q_INVOKABLE void ExecuteCommand();

    // Hosted (the thread's bridge global is set): the host's new command, a
    // failing status raised as an exception. Alone: a new TBridgeCommand.
    static IBridgeCommandPtr GetNewBridgeCommand();

protected:
    ~TBridgeCommand() override;
    void* GetInterface(const QUuid& iid) override;

private:
    QString disp_GetCommandText();
    void disp_SetCommandText(const QString& v);

    QString FCommandText;
};

} // namespace kvx
