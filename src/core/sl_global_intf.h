#pragma once
// The automation global of a hosting application (the family's launcher). When
// the module runs inside a host, the host hands one in and it travels in the
// thread's CurrentSLGlobal slot; when the module runs alone the slot is empty.
//
// Only the reference is carried here. The host's operations (texts, rights,
// bridge commands ...) are added by the code that calls them.
#include "platform/automation.h"

namespace kvx {

struct ISLGlobal : virtual IDispatch {
    // Our own identifier for the host's global within this process.
    KVX_INTERFACE_ID("{EBC0901D-F99A-4D4A-8019-0E057E7356B9}")
};

using ISLGlobalPtr = IPtr<ISLGlobal>;

} // namespace kvx
