#pragma once
// The failure a user is meant to read: refusals, invalid input, missing files.
#include "platform/exception.h"

namespace kvx {

KVX_DECLARE_EXCEPTION(EKovaraWarning, Exception)

} // namespace kvx
