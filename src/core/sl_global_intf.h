#pragma once
// The automation global of a hosting application (the family's launcher). When
// the module runs inside a host, the host hands one in and it travels in the
// thread's CurrentSLGlobal slot; when the module runs alone the slot is empty.
//
// The host's operations (texts, rights, bridge commands ...) are added by the
// code that calls them.
#include "core/bridge_command_intf.h"
#include "platform/automation.h"

#include <QString>

#include <cstdint>

namespace kvx {

struct ISLGlobal : virtual IDispatch {
    // Our own identifier for the host's global within this process.
    KVX_INTERFACE_ID("{EBC0901D-F99A-4D4A-8019-0E057E7356B9}")

    // The host's text of Number in the module ModuleNumber (255: the common
    // module), in the host's language.
    virtual HRESULT GetMessageText(std::int32_t Number, std::int32_t ModuleNumber, QString* Text) = 0;

    // A new bridge command whose execution the host carries out. A host that
    // offers none answers E_NOTIMPL (the default here, so that hosts written
    // before this operation keep building).
    virtual HRESULT GetNewBridgeCommand(IBridgeCommandPtr* Command)
    {
        if (Command)
            *Command = nullptr;
        return E_NOTIMPL;
    }

    // The number-display settings the host keeps for User in (Module,
    // Program): nine decimal counts, kinds 0 to 8, written to Values. A host
    // that offers none answers E_NOTIMPL.
    virtual HRESULT GetUserKDSValues(std::int32_t User, std::int32_t Module, std::int32_t Program,
                                     std::int16_t* Values)
    {
        (void)User, (void)Module, (void)Program, (void)Values;
        return E_NOTIMPL;
    }
};

using ISLGlobalPtr = IPtr<ISLGlobal>;

} // namespace kvx
