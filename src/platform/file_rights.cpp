#include "platform/file_rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvx {

namespace {

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

// The folder a path's file is in.
QString FolderOf(const QString& Path)
{
    return QFileInfo(Path).absolutePath();
}

QString GroupName(gid_t Gid)
{
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(Gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(Gid);
}

// The permission bits as ls writes them.
QString ModeText(mode_t Mode)
{
    QString text;
    const auto bits = [&](mode_t r, mode_t w, mode_t x, mode_t special, char on, char off) {
        text += (Mode & r) ? u'r' : u'-';
        text += (Mode & w) ? u'w' : u'-';
        if (Mode & special)
            text += QLatin1Char((Mode & x) ? on : off);
        else
            text += (Mode & x) ? u'x' : u'-';
    };
    bits(S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', 'S');
    bits(S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', 'S');
    bits(S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T');
    return text;
}

// Whether the process lacks the access Mode to Path for want of a right
// (not because the file system is read-only, nor because it is not there).
bool Denied(const QString& Path, int Mode)
{
    return ::faccessat(AT_FDCWD, Native(Path).constData(), Mode, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

TMissingRight Describe(const QString& Path, const struct stat& St, TFileRight Right)
{
    TMissingRight m;
    m.Path = QDir::toNativeSeparators(Path);
    m.Folder = S_ISDIR(St.st_mode);
    m.Right = Right;
    m.Owner = UserName(St.st_uid);
    m.Group = GroupName(St.st_gid);
    m.Mode = ModeText(St.st_mode);
    m.User = CurrentUserName();
    return m;
}

// A file this process has just made: the group's rights whatever the umask,
// and the folder's group.
void ShareNewFile(int Fd, const QString& Path)
{
    ::fchmod(Fd, GroupFileMode);
    struct stat folder{};
    struct stat file{};
    if (::stat(Native(FolderOf(Path)).constData(), &folder) == 0 && ::fstat(Fd, &file) == 0 && file.st_gid != folder.st_gid) {
        // Only a member of the folder's group (or root) may give it the file;
        // otherwise it keeps the maker's group, and its rights tell why.
        [[maybe_unused]] const int ignored = ::fchown(Fd, static_cast<uid_t>(-1), folder.st_gid);
    }
}

const char* RightWords(TFileRight Right)
{
    switch (Right) {
    case TFileRight::Read: return "read";
    case TFileRight::Write: return "write";
    case TFileRight::ReadWrite: return "read and write";
    case TFileRight::Enter: return "enter";
    }
    return "";
}

} // namespace

QString UserName(unsigned Uid)
{
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(Uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(Uid);
}

QString CurrentUserName()
{
    return UserName(::geteuid());
}

int OpenGroupFile(const QString& Path)
{
    const QByteArray name = Native(Path);
    for (;;) {
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            if (fd < 0 && errno == EINTR)
                continue;
            return fd;
        }
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, GroupFileMode);
        if (fd >= 0) {
            ShareNewFile(fd, Path);
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
        // Made by another process in between: open that one.
    }
}

int CreateGroupFile(const QString& Path)
{
    int fd = -1;
    do {
        fd = ::open(Native(Path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, GroupFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    ShareNewFile(fd, Path);
    ::close(fd);
    return 0;
}

void ShareLike(const QString& Path, const QString& Like)
{
    struct stat file{};
    struct stat like{};
    if (::stat(Native(Path).constData(), &file) != 0 || file.st_uid != ::geteuid()
        || ::stat(Native(Like).constData(), &like) != 0)
        return;
    if (file.st_gid != like.st_gid) {
        [[maybe_unused]] const int ignored = ::chown(Native(Path).constData(), static_cast<uid_t>(-1), like.st_gid);
    }
    const mode_t mode = (file.st_mode & 07777) | (like.st_mode & (S_IRGRP | S_IWGRP));
    if (mode != (file.st_mode & 07777))
        ::chmod(Native(Path).constData(), mode);
}

std::optional<TMissingRight> MissingRight(const QString& Path, TFileRight Wanted)
{
    struct stat st{};
    if (::stat(Native(Path).constData(), &st) != 0)
        return std::nullopt;
    const bool read = Wanted == TFileRight::Read || Wanted == TFileRight::ReadWrite;
    const bool write = Wanted == TFileRight::Write || Wanted == TFileRight::ReadWrite;
    if (S_ISDIR(st.st_mode)) {
        if (Denied(Path, X_OK))
            return Describe(Path, st, TFileRight::Enter);
        if (write && Denied(Path, W_OK))
            return Describe(Path, st, TFileRight::Write);
        return std::nullopt;
    }
    const bool noRead = read && Denied(Path, R_OK);
    const bool noWrite = write && Denied(Path, W_OK);
    if (noRead && noWrite)
        return Describe(Path, st, TFileRight::ReadWrite);
    if (noRead || noWrite)
        return Describe(Path, st, noRead ? TFileRight::Read : TFileRight::Write);
    return std::nullopt;
}

namespace {

// What the symbolic link Link points to, as an absolute path; empty when it
// is no link.
QString LinkTarget(const QString& Link)
{
    const QString target = QFile::symLinkTarget(Link);
    return target.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(Link).absoluteDir().absoluteFilePath(target));
}

// Path, a folder, or the folders on its way, as the system follows them:
// a symbolic link that cannot be followed for a lack of rights leads
// through a folder of its target's way (Links: how many more may be followed).
std::optional<TMissingRight> FolderOnTheWayNotEntered(const QString& Folder, int Links)
{
    QString sofar;
    for (const QString& part : QDir::cleanPath(Folder).split(u'/', Qt::SkipEmptyParts)) {
        sofar += u'/' + part;
        struct stat st{};
        if (::stat(Native(sofar).constData(), &st) != 0) {
            // Every folder before it may be entered: a link on the way
            // leads where this process may not go.
            const QString target = errno == EACCES && Links > 0 ? LinkTarget(sofar) : QString();
            return target.isEmpty() ? std::nullopt : FolderOnTheWayNotEntered(target, Links - 1);
        }
        if (S_ISDIR(st.st_mode) && Denied(sofar, X_OK))
            return Describe(sofar, st, TFileRight::Enter);
    }
    return std::nullopt;
}

} // namespace

std::optional<TMissingRight> FolderNotEntered(const QString& Path)
{
    constexpr int kLinks = 40;   // as the system follows them at most
    if (auto folder = FolderOnTheWayNotEntered(FolderOf(Path), kLinks))
        return folder;
    // Path itself may be a link into a folder that may not be entered.
    struct stat st{};
    if (::stat(Native(Path).constData(), &st) != 0 && errno == EACCES)
        if (const QString target = LinkTarget(Path); !target.isEmpty())
            return FolderOnTheWayNotEntered(FolderOf(target), kLinks);
    return std::nullopt;
}

std::optional<TMissingRight> MissingRightToUse(const QString& Path, TFileRight Wanted)
{
    if (auto file = MissingRight(Path, Wanted))
        return file;
    if (auto folder = FolderNotEntered(Path))
        return folder;
    if (!QFileInfo::exists(Path))
        return MissingRight(FolderOf(Path), TFileRight::Write);
    return std::nullopt;
}

QString RightsText(const TMissingRight& Right)
{
    return QStringLiteral("The user '%1' may not %2 the %3, which belongs to the user '%4' and the group '%5' (mode %6).")
        .arg(Right.User, QLatin1String(RightWords(Right.Right)),
             Right.Folder ? QStringLiteral("folder") : QStringLiteral("file"), Right.Owner, Right.Group, Right.Mode);
}

std::optional<TMissingRight> ParseRightsText(const QString& Text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(The user '([^']*)' may not (read and write|read|write|enter) the (file|folder), which belongs to the user )"
        R"('([^']*)' and the group '([^']*)' \(mode ([-rwxsStT]{9})\)\.)"));
    const QRegularExpressionMatch m = form.match(Text);
    if (!m.hasMatch())
        return std::nullopt;
    TMissingRight r;
    r.User = m.captured(1);
    for (const TFileRight right : {TFileRight::Read, TFileRight::Write, TFileRight::ReadWrite, TFileRight::Enter})
        if (m.captured(2) == QLatin1String(RightWords(right)))
            r.Right = right;
    r.Folder = m.captured(3) == u"folder";
    r.Owner = m.captured(4);
    r.Group = m.captured(5);
    r.Mode = m.captured(6);
    return r;
}

} // namespace kvx
