#pragma once
// The general failures of the run-time library that many layers raise and catch
// by class: the silent abort, conversion errors, list index errors and a class
// name that was never registered. Messages follow the wording users of the
// family's programs already know from these failures.
#include "platform/exception.h"

#include <QString>
#include <cstdint>

namespace kvx {

// The silent abort: unwinds the current operation without any message box.
// Through an automation call it becomes the status 0xA0004004.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    explicit EAbort(QString message, int helpContext = 0) : Exception(std::move(message), helpContext) {}
    QString ClassName() const override { return QStringLiteral("EAbort"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EAbort(*this); }
};

// An operating-system or automation failure that carries its error or status code.
class EOSError : public Exception {
public:
    EOSError(QString message, std::int32_t errorCode, int helpContext = 0)
        : Exception(std::move(message), helpContext), FErrorCode(errorCode) {}
    std::int32_t ErrorCode() const noexcept { return FErrorCode; }
    void SetErrorCode(std::int32_t c) noexcept { FErrorCode = c; }
    QString ClassName() const override { return QStringLiteral("EOSError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EOSError(*this); }

private:
    std::int32_t FErrorCode;
};

// A text that should hold a number, date or the like and does not.
KVX_DECLARE_EXCEPTION(EConvertError, Exception)

// An index outside a list.
KVX_DECLARE_EXCEPTION(EListError, Exception)

// Integer arithmetic that does not fit its type ("Integer overflow").
KVX_DECLARE_EXCEPTION(EIntOverflow, Exception)

// A class looked up by name that was never registered.
KVX_DECLARE_EXCEPTION(EClassNotFound, Exception)

// Floating-point failures: a value that does not fit the type it is kept in
// ("Floating point overflow"), and an operation without a result, such as
// rounding a NaN or a value outside the integer range ("Invalid floating point
// operation").
KVX_DECLARE_EXCEPTION(EOverflow, Exception)
KVX_DECLARE_EXCEPTION(EInvalidOp, Exception)

// "'X' is not a valid integer value"
inline EConvertError InvalidIntegerError(const QString& text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// "List index out of bounds (N)"
inline EListError ListIndexError(qsizetype index)
{
    return EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Whole-number conversion of a text; a text that is not a whole number raises
// EConvertError.
inline int StrToInt(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw InvalidIntegerError(text);
    return v;
}

} // namespace kvx
