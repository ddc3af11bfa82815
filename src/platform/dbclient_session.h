#pragma once
// What the client knows of a connection's session state, for callers that
// may leave out a statement the session needs no more.
#include "platform/dbclient.h"
#include "platform/platform_export.h"

namespace kvx {

// True when the session is known to keep this query information for its log
// already (the embedded database keeps what KSP_SETQUERYINFO last set); false
// when it keeps another, or when the client cannot know (a server over ODBC).
KVX_PLATFORM_EXPORT bool KeepsQueryInfo(const TDBConnection& connection, const QString& info);

} // namespace kvx
