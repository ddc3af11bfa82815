#include "app/run_temporary_files.h"

#include "platform/owned_temporary_file.h"
#include "platform/sqlengine/embedded_database.h"

#include <QDir>

namespace kvx {

namespace {

const QString kListFilePrefix = QStringLiteral("efatcari-list");

} // namespace

QString RunTemporaryFolder()
{
    const QString named = qEnvironmentVariable("TMPDIR");
    return QDir::cleanPath(named.isEmpty() ? QStringLiteral("/tmp") : QDir(named).absolutePath());
}

std::unique_ptr<QTemporaryFile> NewListFile()
{
    return std::make_unique<TOwnedTemporaryFile>(RunTemporaryFolder(), kListFilePrefix);
}

void RemoveTemporaryFilesOfEndedRuns()
{
    RemoveTemporaryFilesOfEndedProcesses(RunTemporaryFolder(), kListFilePrefix);
    RemoveLoadFilesOfEndedRuns();
}

} // namespace kvx
