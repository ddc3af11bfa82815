#pragma once
// The guard every entry point of a shipped library runs its body in: no
// exception leaves the library; a failure becomes a status, and its text is
// kept in LastError for the library's KvxGetLastErrorText.
#include "platform/exception.h"

#include <kovara/kvx_abi.h>

#include <QString>

namespace kvx::plugins {

// Body returns the entry point's status.
template <typename F>
kvx_status GuardedEntry(QString& LastError, const char* Library, F&& Body) noexcept
{
    try {
        return Body();
    } catch (const std::exception& e) {
        LastError = ExceptionMessage(e);
        return KVX_E_FAIL;
    } catch (...) {
        LastError = QStringLiteral("Unknown exception in the %1").arg(QLatin1String(Library));
        return KVX_E_UNEXPECTED;
    }
}

} // namespace kvx::plugins
