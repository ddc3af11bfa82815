// The lock files that keep two runs of the component route apart on the
// embedded database.
#include "app/failure_text.h"
#include "app/run_lock.h"
#include "app/work_table_file_lock.h"
#include "common/other_user.h"
#include "platform/dbclient.h"
#include "platform/file_locks.h"
#include "platform/file_rights.h"
#include "platform/sqlengine/embedded_database.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace kvx {
namespace {

class WorkTableFileLock : public ::testing::Test {
protected:
    // Another run's hold on Tables, or its refusal's message.
    QString TryHold(const QStringList& Tables)
    {
        try {
            const TWorkTableFileLock hold(Connection, Tables, 0);
        } catch (const ERunLockBusy& e) {
            return e.Message();
        }
        return QStringLiteral("held");
    }

    QTemporaryDir Dir;
    // Never opened: the lock needs only the data folder it names.
    TDBConnection Connection{EmbeddedConnectionString(Dir.path(), QStringLiteral("TESTCO"))};
};

TEST_F(WorkTableFileLock, AHeldTableRefusesAnotherRunUntilItIsReleased)
{
    auto first = std::make_unique<TWorkTableFileLock>(Connection, QStringList{"TMPEIRSCARI", "TMPEFATCARI"}, 0);
    EXPECT_TRUE(QFile::exists(Dir.path() + QStringLiteral("/KOVARA.TMPEFATCARI.lock")));
    EXPECT_EQ(TWorkTableFileLock::LockFilePath(Connection, QStringLiteral("TMPEIRSCARI")),
              Dir.path() + QStringLiteral("/KOVARA.TMPEIRSCARI.lock"));
    EXPECT_EQ(TryHold({"TMPEFATCARI"}), RunLockBusyText());
    EXPECT_EQ(TryHold({"TMPEIRSCARI"}), RunLockBusyText());
    EXPECT_EQ(TryHold({"LOGEFATCARI"}), QStringLiteral("held"));
    first->Release();
    EXPECT_EQ(TryHold({"TMPEFATCARI", "TMPEIRSCARI"}), QStringLiteral("held"));
    // Releasing twice, and then destroying, is harmless.
    first->Release();
    first.reset();
}

// A lock file held beyond the wait is named with the process that held it;
// only an update's hold is told as another update running.
TEST_F(WorkTableFileLock, ALockHeldBeyondTheWaitNamesItsFileAndItsHolder)
{
    const QString lockFile = Dir.path() + QStringLiteral("/KOVARA.TMPEFATCARI.lock");
    // The system's flock(1) under the program name an update has.
    const QString asUpdate = Dir.path() + QStringLiteral("/efatcari");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/flock"), asUpdate));
    struct Case {
        QString Program;
        QString Sentence;   // %1: the lock file, %2: the holder's PID, %3: its user
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin/flock"),
         QStringLiteral("%1 dosyası başka bir programın kilidinde kaldı ve bekleme süresi doldu (flock, PID %2, "
                        "kullanıcı %3); hiçbir şey değiştirilmedi. O bittikten sonra yeniden deneyin.")},
        {asUpdate, QStringLiteral("Bu veritabanında başka bir cari güncellemesi sürüyor (kilit: %1 dosyası; tutan: "
                                  "efatcari, PID %2, kullanıcı %3); o bittikten sonra yeniden deneyin.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Program.toStdString());
        QProcess holder;
        // It keeps the lock to itself (-o) and ends when its input does.
        holder.start(c.Program, {QStringLiteral("-o"), lockFile, QStringLiteral("cat")});
        ASSERT_TRUE(holder.waitForStarted());
        while (FileWriteLockHolder(lockFile, TFileLockKind::Flock) != holder.processId())
            QThread::msleep(10);
        try {
            const TWorkTableFileLock lock(Connection, {"TMPEFATCARI"}, 0);
            ADD_FAILURE() << "the lock was given";
        } catch (const ERunLockBusy& e) {
            EXPECT_EQ(UpdateFailureSentence(UpdateFailureOf(e)),
                      c.Sentence.arg(lockFile, QString::number(holder.processId()), CurrentUserName()));
        }
        holder.kill();
        holder.waitForFinished();
    }
}

// A run that gets one table and not the next must not keep the first.
TEST_F(WorkTableFileLock, ARefusedRunKeepsNoneOfItsTables)
{
    const TWorkTableFileLock despatch(Connection, {"TMPEIRSCARI"}, 0);
    EXPECT_EQ(TryHold({"TMPEFATCARI", "TMPEIRSCARI"}), RunLockBusyText());
    EXPECT_EQ(TryHold({"TMPEFATCARI"}), QStringLiteral("held"));
}

// Every member of the data folder's group takes the same lock files: the one
// who makes a lock file leaves it the group's to write, whatever the umask;
// one the group may not write fails a member's run with the file, its
// owner and the right it lacks, not as another run's lock.
TEST_F(WorkTableFileLock, ALockFileIsTheGroupsAndOneThatIsNotIsNamedWithItsOwner)
{
    using namespace kvx::test;
    if (!MayChangeUser())
        GTEST_SKIP() << "the files of other users need root";
    ASSERT_TRUE(MakeSharedFolder(Dir.path(), kService.Uid, 0770));
    const QString lockFile = Dir.path() + QStringLiteral("/KOVARA.TMPEFATCARI.lock");
    const auto hold = [&] {
        try {
            const TWorkTableFileLock lock(Connection, {"TMPEFATCARI"}, 0);
            return QStringLiteral("held");
        } catch (const ERunFileError& e) {
            const TUpdateFailure f = UpdateFailureOf(e);
            return UpdateFailureSentence(f) + u'\n' + e.Message();
        }
    };
    EXPECT_EQ(RunAs(kService, [&] {
                  ::umask(077);
                  return hold();
              }),
              QStringLiteral("held"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(lockFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, kDataGroup);
    EXPECT_EQ(RunAs(kMember, hold), QStringLiteral("held"));

    ASSERT_EQ(::chmod(QFile::encodeName(lockFile).constData(), 0640), 0);
    const QString refused = RunAs(kMember, hold);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("%1 dosyası için yazma izni yok (sahibi %2, grubu ")
                                       .arg(lockFile, UserName(kService.Uid))))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("izinleri rw-r-----; çalıştıran kullanıcı %1)").arg(UserName(kMember.Uid))))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("Çalıştırma kilidi dosyası %1 açılamadı: izin yok (Permission denied)")
                                     .arg(lockFile)))
        << refused.toStdString();
}

} // namespace
} // namespace kvx
