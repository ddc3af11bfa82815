#pragma once
// The failure of an operating-system call, carrying the system's error code.
#include "platform/exception.h"

namespace kvx {

class EOSError : public Exception {
public:
    EOSError(QString message, int errorCode)
        : Exception(std::move(message)), FErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }
    QString ClassName() const override { return QStringLiteral("EOSError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EOSError(*this); }

private:
    int FErrorCode;
};

// Raises EOSError for errorCode (errno when 0 or omitted) with the system's text.
[[noreturn]] void RaiseLastOSError(int errorCode = 0);

} // namespace kvx
