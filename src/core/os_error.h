#pragma once
// Raising the failure of an operating-system call with the system's error code.
#include "platform/rtl_exceptions.h"

namespace kvx {

// Raises EOSError for errorCode (errno when 0 or omitted) with the system's text.
[[noreturn]] void RaiseLastOSError(int errorCode = 0);

} // namespace kvx
