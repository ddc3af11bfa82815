#include "core/os_error.h"

#include <cerrno>
#include <cstring>

namespace kvx {

void RaiseLastOSError(int errorCode)
{
    const int code = errorCode ? errorCode : errno;
    throw EOSError(QString::fromLocal8Bit(std::strerror(code)), code);
}

} // namespace kvx
