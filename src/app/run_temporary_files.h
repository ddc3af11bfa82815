#pragma once
// The temporary files of a run outside the database: the downloaded list
// (in TMPDIR) and, through the embedded database, the runs of its sorted
// load. Both are as large as the list. A run that is killed leaves them
// behind wherever no private temporary folder is cleaned after it (a start
// from cron with TMPDIR=/var/tmp, a user's window), so each names its maker
// and stays locked while it is used (platform/owned_temporary_file.h), and
// every start removes those whose run has ended.
#include "app/app_export.h"

#include <QTemporaryFile>

#include <memory>

namespace kvx {

// The temporary folder the run's own files go to: TMPDIR, or /tmp without
// it. Unlike QDir::tempPath(), a TMPDIR that is not there is kept as it is
// named (Qt gives an empty path for it, which is the current folder).
KVX_APP_EXPORT QString RunTemporaryFolder();

// A new temporary file for the downloaded list, in the temporary folder
// (TMPDIR); not opened yet.
KVX_APP_EXPORT std::unique_ptr<QTemporaryFile> NewListFile();

// Removes the list files and the load files that runs since ended left in
// the temporary folders; what may not be removed stays.
KVX_APP_EXPORT void RemoveTemporaryFilesOfEndedRuns();

} // namespace kvx
