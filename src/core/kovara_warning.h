#pragma once
// The failure a user is meant to read: refusals, invalid input, missing files.
// It is shown like any other failure; what makes it different is that it keeps
// its class when it comes back out of a support library (support_dll_slots.h).
#include "platform/exception.h"

namespace kvx {

KVX_DECLARE_EXCEPTION(EKovaraWarning, Exception)

// Raises EKovaraWarning with Msg.
[[noreturn]] inline void RaiseWarning(const QString& Msg)
{
    throw EKovaraWarning(Msg);
}

} // namespace kvx
