#pragma once
// Work done as another user of the machine, for the tests of file rights:
// the data folder is shared by the service's user and the members of its
// group, and what one of them leaves behind must not stop the other. The
// users need no entry in the system's user list: a forked child takes their
// numbers (setresuid), so only root can do it; a test without root skips.
//
//     const QString answer = kvx::test::RunAs(kvx::test::kMember, [&] { ... return QString(); });
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <functional>
#include <string>
#include <vector>
#include <utility>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvx::test {

struct TOtherUser {
    uid_t Uid;
    gid_t Gid;              // the user's own group
    gid_t Member;           // a group it belongs to as well (the data folder's), or its own
};

// The group of the data folder, the service's user and a member of the
// group, each with a group of its own, and a user outside the group.
inline constexpr gid_t kDataGroup = 64100;
inline constexpr TOtherUser kService{64101, 64101, kDataGroup};
inline constexpr TOtherUser kMember{64102, 64102, kDataGroup};
inline constexpr TOtherUser kOutsider{64103, 64103, 64103};

inline bool MayChangeUser()
{
    return ::geteuid() == 0;
}

// A data folder the group shares, made as Path in a test's own temporary
// folder: its owner Owner, its group the data group's, Mode (not setgid
// unless Mode says so: the group of what is made in it is then the
// program's to give). The temporary folder it is in, its maker's alone, may
// then be entered by everyone. Whether all of it was done.
inline bool MakeSharedFolder(const QString& Path, uid_t Owner, mode_t Mode)
{
    if (!QDir().mkpath(Path))
        return false;
    const QString above = QFileInfo(Path).absolutePath();
    if (above != QDir::tempPath() && ::chmod(QFile::encodeName(above).constData(), 0755) != 0)
        return false;
    return ::chown(QFile::encodeName(Path).constData(), Owner, kDataGroup) == 0
           && ::chmod(QFile::encodeName(Path).constData(), Mode) == 0;
}

// Becomes User in this process, umask 022 (as a login shell gives): for a
// forked child or a program about to start.
inline void BecomeUser(const TOtherUser& User)
{
    const gid_t groups[] = {User.Gid, User.Member};
    if (::setgroups(2, groups) != 0 || ::setresgid(User.Gid, User.Gid, User.Gid) != 0
        || ::setresuid(User.Uid, User.Uid, User.Uid) != 0)
        ::_exit(126);
    ::umask(022);
}

// Runs Body in a forked child as User; what it returns, or "(the child
// failed)" when the child did not end well.
inline QString RunAs(const TOtherUser& User, const std::function<QString()>& Body)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return QStringLiteral("(no pipe)");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        BecomeUser(User);
        const QByteArray answer = Body().toUtf8();
        for (qsizetype at = 0; at < answer.size();) {
            const ssize_t n = ::write(pipe[1], answer.constData() + at, static_cast<size_t>(answer.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("(the child failed)");
    return QString::fromUtf8(answer);
}

// A program started as User.
inline void StartAs(QProcess& Process, const TOtherUser& User)
{
    Process.setChildProcessModifier([User] { BecomeUser(User); });
}

#if defined(KVX_BINARY_DIR) && defined(KVX_SOURCE_DIR)
// The build's unattended program and tools, with what they load, laid out in
// Folder as the installation lays them out, for other users to start: the
// build may lie where only its maker may enter (a clone in root's home, mode
// 0700), and Folder (made by the test in a folder everyone may enter) is
// reached wherever the build lies. Files are linked where the file system allows it and
// copied otherwise. Folder with a slash, or an empty string when a file
// could not be placed.
inline QString ProgramsForOtherUsers(const QString& Folder)
{
    const QString build = QStringLiteral(KVX_BINARY_DIR "/");
    std::vector<std::pair<QString, QString>> files;   // from, to (under Folder)
    for (const char* name : {"efatcari", "libkvx_platform.so", "libkvx_sqlengine.so", "libkvx_core.so",
                             "libkvx_database.so", "libkvx_app.so", "Ortak/KvxDBXC.DLL", "Ortak/Yermali.DLL"})
        files.emplace_back(build + QLatin1String(name), QLatin1String(name));
    for (const char* tool : {"kvx-makedb", "kvx-sql"})
        files.emplace_back(build + QStringLiteral("src/tools/") + QLatin1String(tool), QLatin1String(tool));
    for (const char* script : {"kovara_common.sql", "company.sql"})
        files.emplace_back(QStringLiteral(KVX_SOURCE_DIR "/db/") + QLatin1String(script),
                           QStringLiteral("db/") + QLatin1String(script));
    for (const QString& name : QDir(build + QStringLiteral("KvxTLB")).entryList(QDir::Files))
        files.emplace_back(build + QStringLiteral("KvxTLB/") + name, QStringLiteral("KvxTLB/") + name);
    for (const auto& [from, name] : files) {
        const QString to = Folder + u'/' + name;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            return QString();
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0
            && !QFile::copy(from, to))
            return QString();
    }
    return Folder + u'/';
}
#endif

} // namespace kvx::test
