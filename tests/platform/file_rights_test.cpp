// Rights of the files a group shares in the data folder: what a user makes
// there stays the group's whatever the umask, and a right that is missing
// is told with the file's owner.
#include "common/other_user.h"
#include "platform/file_rights.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvx;
using namespace kvx::test;

namespace {

struct stat StatOf(const QString& Path)
{
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0) << Path.toStdString();
    return st;
}

// A shared folder as the package makes it: the data group's, the group's
// rights, entered by everyone on the way.
class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!MayChangeUser())
            GTEST_SKIP() << "the files of other users need root";
        ASSERT_TRUE(Work.isValid());
        Folder = Work.path() + QStringLiteral("/data");
        ASSERT_TRUE(MakeSharedFolder(Folder, 0, 0770));
    }
    QString In(const char* Name) const { return Folder + u'/' + QLatin1String(Name); }

    QTemporaryDir Work;
    QString Folder;
};

// Made by a member whose own group is another and whose umask would take
// the group's rights: the file is the folder's group's, 0660, through either
// way of making it; a file that was there keeps its rights.
TEST_F(SharedFolder, AFileAMemberMakesIsTheFoldersGroupsWhateverTheUmask)
{
    const QString answer = RunAs(kMember, [&] {
        ::umask(077);
        QString failed;
        if (CreateGroupFile(In("made")) != 0)
            failed += QStringLiteral("CreateGroupFile ");
        const int fd = OpenGroupFile(In("opened"));
        if (fd < 0)
            failed += QStringLiteral("OpenGroupFile ");
        ::close(fd);
        const int again = OpenGroupFile(In("opened"));   // there now: opened, not made
        ::close(again);
        return failed;
    });
    EXPECT_EQ(answer, QString());
    for (const char* name : {"made", "opened"}) {
        SCOPED_TRACE(name);
        const struct stat st = StatOf(In(name));
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, kDataGroup);
        EXPECT_EQ(st.st_uid, kMember.Uid);
    }
    QFile kept(In("kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    ASSERT_EQ(::chmod(QFile::encodeName(kept.fileName()).constData(), 0600), 0);
    EXPECT_EQ(CreateGroupFile(kept.fileName()), 0);
    EXPECT_EQ(StatOf(kept.fileName()).st_mode & 07777, 0600u);
}

// A side file takes its database file's group and group rights when this
// process made it; another user's stays as it is.
TEST_F(SharedFolder, ASideFileTakesItsDatabaseFilesGroupOnlyWhenItIsThisUsers)
{
    const QString database = In("DB.sqlite");
    ASSERT_EQ(CreateGroupFile(database), 0);
    ASSERT_EQ(::chown(QFile::encodeName(database).constData(), kService.Uid, kDataGroup), 0);
    const QString own = database + QStringLiteral("-shm");
    const QString others = database + QStringLiteral("-wal");
    EXPECT_EQ(RunAs(kMember,
                    [&] {
                        for (const QString& path : {own, others}) {
                            const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_RDWR, 0600);
                            ::close(fd);
                        }
                        return QString();
                    }),
              QString());
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), kOutsider.Uid, kOutsider.Gid), 0);
    EXPECT_EQ(RunAs(kMember, [&] {
                  ShareLike(own, database);
                  ShareLike(others, database);
                  return QString();
              }),
              QString());
    EXPECT_EQ(StatOf(own).st_gid, kDataGroup);
    EXPECT_EQ(StatOf(own).st_mode & 07777, 0660u);
    EXPECT_EQ(StatOf(others).st_gid, kOutsider.Gid);
    EXPECT_EQ(StatOf(others).st_mode & 07777, 0600u);
}

// The right a user lacks, on the file, on a folder on its way, or on the
// folder a file would be made in; told in words a message can carry and be
// read back from.
TEST_F(SharedFolder, AMissingRightIsToldWithTheOwnerAndReadBack)
{
    struct Case {
        const char* What;
        const char* Path;       // under the folder
        mode_t FolderMode;
        mode_t FileMode;        // 0: no file
        TFileRight Wanted;
        const char* Missing;    // the place it is missing on, "" for none
        TFileRight Right;
    };
    const Case cases[] = {
        {"the group may read and write", "f", 0770, 0660, TFileRight::ReadWrite, "", {}},
        {"the group may only read", "f", 0770, 0640, TFileRight::ReadWrite, "f", TFileRight::Write},
        {"only the owner", "f", 0770, 0600, TFileRight::ReadWrite, "f", TFileRight::ReadWrite},
        {"a folder the group may not enter", "f", 0700, 0660, TFileRight::ReadWrite, ".", TFileRight::Enter},
        {"a file to make where the group may not write", "new", 0750, 0, TFileRight::ReadWrite, ".", TFileRight::Write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = In(c.Path);
        QFile::remove(path);
        if (c.FileMode) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kService.Uid, kDataGroup), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.FileMode), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), c.FolderMode), 0);
        const QString answer = RunAs(kMember, [&] {
            const auto m = MissingRightToUse(path, c.Wanted);
            return m ? m->Path + u'\n' + RightsText(*m) : QString();
        });
        ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), 0770), 0);
        if (!*c.Missing) {
            EXPECT_EQ(answer, QString());
            continue;
        }
        const QString place = QDir::cleanPath(In(c.Missing));
        EXPECT_EQ(answer.section(u'\n', 0, 0), place);
        const auto read = ParseRightsText(QStringLiteral("Permission denied on database 'D' (file 'x'): y. ") + answer.section(u'\n', 1));
        ASSERT_TRUE(read.has_value()) << answer.toStdString();
        EXPECT_EQ(read->Right, c.Right);
        EXPECT_EQ(read->User, UserName(kMember.Uid));
        EXPECT_EQ(read->Owner, UserName(place == Folder ? 0 : kService.Uid));
        EXPECT_EQ(read->Folder, place == Folder);
    }
}

// A symbolic link (to a folder, or to a file) inside a folder the user may
// not enter: that folder is the one on the way, not a file that is missing.
TEST_F(SharedFolder, ALinkIntoAFolderTheUserMayNotEnterLeadsToThatFolder)
{
    QFile file(In("f"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkpath(In("sub")));
    ASSERT_TRUE(QFile::link(In("sub"), Work.path() + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(In("f"), Work.path() + QStringLiteral("/linked-file")));
    ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), 0700), 0);
    for (const QString& path : {Work.path() + QStringLiteral("/linked-folder/f"), Work.path() + QStringLiteral("/linked-file")}) {
        SCOPED_TRACE(path.toStdString());
        const QString answer = RunAs(kMember, [&] {
            const auto m = FolderNotEntered(path);
            return m && m->Right == TFileRight::Enter ? m->Path : QString();
        });
        EXPECT_EQ(answer, Folder);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), 0770), 0);
    EXPECT_FALSE(FolderNotEntered(Work.path() + QStringLiteral("/linked-folder/f")).has_value());
}

} // namespace
