#pragma once
// The product family's e-invoice component as an automation object.
//
// The component is a plug-in library (kovara/kvx_einvoice.h) in the session's
// common program folder. RegisterEInvoiceComponentFactory puts a creator for
// its class id into the automation layer's factory table (once per process;
// CreateEInvoiceFacade of the party update calls it before the first
// creation). Each creation, on the creating thread:
//   - finds "Morvanta.DLL" in the calling thread's session's Ortak64ProgDir
//     (without regard to letter case, see platform/shared_library.h) and
//     loads it; a missing file or entry point fails with a text that names
//     the folder and the file;
//   - asks the connection-settings library for the connection string of the
//     session's key and hands it to the component's create call;
//   - wraps the component in an object with the interface _Morvanta, which
//     frees the component and unloads the library on its last Release.
// A failing status of a call is returned as the call's status, with the
// library's text as the thread's error information, so OleCheck raises it
// with that text.
#include "platform/automation.h"

#include <QString>
#include <QUuid>

#include <cstdint>

namespace kvx {

// The component's class and interface ids.
const QUuid& CLASS_CoMorvanta();
const QUuid& IID__Morvanta();

inline const QString EInvoiceComponentLibraryName = QStringLiteral("Morvanta.DLL");

// The calls the party update makes, in its order.
struct _Morvanta : virtual IUnknown {
    KVX_INTERFACE_ID("{8E4C2F61-7A3D-3B95-A06E-1D7F3C9B5E24}")
    virtual HRESULT Set_BranchCode(std::int16_t Value) = 0;
    // The code the caller identifies itself by (the party update passes 999).
    virtual HRESULT Set_CallerCode(std::int32_t Value) = 0;
    virtual HRESULT Set_CompanyIdentifier(const QString& Value) = 0;
    // Fills KOVARA's TMPEFATCARI and TMPEIRSCARI with the registered users.
    virtual HRESULT FillPartyWorkTables() = 0;
};
using _MorvantaPtr = IPtr<_Morvanta>;

// Registers the creator of CLASS_CoMorvanta; later calls do nothing.
void RegisterEInvoiceComponentFactory();

// The library file of the calling thread's session's common program folder;
// empty when there is none.
QString FindEInvoiceComponentLibrary();

} // namespace kvx
