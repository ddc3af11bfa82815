#pragma once
// IBridgeCommand: a small automation object that carries one SQL or PL/SQL
// statement and runs it as a data-definition statement (no query information
// is sent with it). When the module runs inside a hosting application the
// host hands out the command (ISLGlobal::GetNewBridgeCommand), so that the
// host runs the statement on its own connection; a module running alone uses
// its own implementation (database/bridge_command.h).
//
// Operations in slot order: Execute, then the command text's getter and
// setter. Every operation returns a status; a failure carries the exception's
// message as the thread's error information.
#include "platform/automation.h"

#include <QString>

namespace kvx {

struct IBridgeCommand : virtual IDispatch {
    KVX_INTERFACE_ID("{77147CEE-48B5-46C3-9579-2080CE5BFB26}")
    virtual HRESULT Execute() = 0;
    virtual HRESULT Get_CommandText(QString* value) = 0;
    virtual HRESULT Set_CommandText(const QString& value) = 0;
};

using IBridgeCommandPtr = IPtr<IBridgeCommand>;

} // namespace kvx
