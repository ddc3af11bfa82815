#include "app/work_table_file_lock.h"

#include "app/update_texts.h"

#include "app/failure_text.h"
#include "app/run_lock.h"
#include "core/debug_log.h"
#include "platform/dbclient.h"
#include "platform/dbclient_backend.h"
#include "platform/file_locks.h"
#include "platform/file_rights.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace kvx {

namespace {

const QString kFileLockCategory = QStringLiteral("RunLock");
constexpr int kPollMilliseconds = 50;

// A lock file of the data folder, which every user of the folder's group
// opens: made readable and writable by the group, whoever makes it first.
int OpenLockFile(const QString& Path)
{
    const int fd = OpenGroupFile(Path);
    if (fd < 0) {
        const int error = errno;
        throw ERunFileError(UpdateText(8045, "Çalıştırma kilidi dosyası %1 açılamadı: %2").arg(Path, SystemErrorWords(error)),
                            error, Path, MissingRightToUse(Path, TFileRight::ReadWrite));
    }
    return fd;
}

// True once the lock is taken, false when the wait is over.
bool LockWithin(int Fd, const QString& Path, QDeadlineTimer Deadline)
{
    bool announced = false;
    for (;;) {
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            throw ERunFileError(UpdateText(8046, "Çalıştırma kilidi dosyası %1 kilitlenemedi: %2").arg(Path, SystemErrorWords(error)),
                                error, Path);
        if (Deadline.hasExpired())
            return false;
        if (!announced) {
            WriteDebugLog(kFileLockCategory, QStringLiteral("Waiting for another run's lock ") + Path);
            announced = true;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kPollMilliseconds, Deadline.remainingTime())));
    }
}

} // namespace

QString TWorkTableFileLock::LockFilePath(const TDBConnection& Connection, const QString& WorkTable)
{
    const QString folder = dbclient_detail::ParseConnectionString(Connection.ConnectionString())
                               .value(QStringLiteral("DATADIR"));
    if (folder.isEmpty())
        throw Exception(UpdateText(8047, "Bağlantı, %1 çalıştırma kilidi için bir veri klasörü adlandırmıyor.")
                            .arg(WorkTable));
    return QDir(folder).filePath(QStringLiteral("KOVARA.") + WorkTable + QStringLiteral(".lock"));
}

TWorkTableFileLock::TWorkTableFileLock(const TDBConnection& Connection, QStringList WorkTables, int WaitSeconds)
{
    WorkTables.sort();
    WorkTables.removeDuplicates();
    const int wait = WaitSeconds >= 0 ? WaitSeconds : RunLockWaitSeconds(Connection.CommandTimeout());
    const QDeadlineTimer deadline(qint64(wait) * 1000);
    try {
        for (const QString& table : WorkTables) {
            const QString path = LockFilePath(Connection, table);
            const int fd = OpenLockFile(path);
            FFiles.push_back(fd);
            if (!LockWithin(fd, path, deadline)) {
                // Who held it, asked now: it may end before the failure is told.
                const qint64 holder = FileWriteLockHolder(path, TFileLockKind::Flock).value_or(0);
                throw ERunLockBusy(RunLockBusyText(), path, holder, holder ? ProcessProgramName(holder) : QString(),
                                   holder ? ProcessUserName(holder) : QString());
            }
            WriteDebugLog(kFileLockCategory, QStringLiteral("Run lock taken ") + path);
        }
    } catch (...) {
        Release();
        throw;
    }
}

TWorkTableFileLock::~TWorkTableFileLock() { Release(); }

void TWorkTableFileLock::Release() noexcept
{
    // Closing the descriptor gives its lock back.
    while (!FFiles.empty()) {
        ::close(FFiles.back());
        FFiles.pop_back();
    }
}

} // namespace kvx
