#include "core/host_files.h"

#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "platform/gui_hooks.h"
#include "platform/gui_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace kvx {

namespace {

// ---- Web actions ----------------------------------------------------------------------------

// The texts of the web actions being sent, by reference. A reference lives
// exactly as long as the message that carries it.
struct TCopyDataTexts {
    std::mutex Lock;
    std::map<std::uint32_t, QString> Texts;
    std::uint32_t Last = 0;

    std::uint32_t Add(const QString& text)
    {
        std::lock_guard guard(Lock);
        do
            ++Last;
        while (Last == 0 || Texts.count(Last));
        Texts.emplace(Last, text);
        return Last;
    }
    void Remove(std::uint32_t ref)
    {
        std::lock_guard guard(Lock);
        Texts.erase(ref);
    }
    QString Find(std::uint32_t ref)
    {
        std::lock_guard guard(Lock);
        const auto it = Texts.find(ref);
        return it == Texts.end() ? QString() : it->second;
    }
};

TCopyDataTexts& CopyDataTexts()
{
    static TCopyDataTexts texts;
    return texts;
}

// The session's main window, or 0 without a session.
HWND SessionMainWindow()
{
    const TBasisClass* session = CurrentBasisClass();
    return session ? static_cast<HWND>(session->MainFormHandle()) : 0;
}

// ---- Opening documents ---------------------------------------------------------------------

std::mutex gOpenerLock;
TDocumentOpener gOpener;

bool DesktopOpen(const QUrl& url)
{
    // The desktop's opener needs the GUI application's platform integration.
    const auto open = WidgetHooks().OpenUrl;
    if (!open)
        return false;
    bool opened = false;
    RunOnGuiThread([&] { opened = open(url); });
    return opened;
}

TDocumentOpener CurrentOpener()
{
    std::lock_guard guard(gOpenerLock);
    return gOpener ? gOpener : TDocumentOpener(&DesktopOpen);
}

// Files the desktop's opener would run rather than show.
bool IsProgramFile(const QFileInfo& file)
{
    if (file.isFile() && file.isExecutable())
        return true;
    static const char* const programTypes[] = {"application/x-executable", "application/x-sharedlib",
                                               "application/x-shellscript", "application/x-desktop",
                                               "application/x-ms-dos-executable", "application/x-msi"};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    for (const char* name : programTypes) {
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

// The address to open, or a failure naming why there is none.
QUrl DocumentUrl(const QString& operation, const QString& fileName, const QString& directory)
{
    const QString op = operation.trimmed().toUpper();
    if (!op.isEmpty() && op != QLatin1String("OPEN") && op != QLatin1String("EXPLORE"))
        throw Exception(QStringLiteral("The operation is not supported on this system"));
    if (fileName.trimmed().isEmpty())
        throw Exception(QStringLiteral("No file was named"));
    const QUrl address(fileName, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (scheme.size() > 1) {   // one letter would be a drive, not a scheme
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
            throw Exception(QStringLiteral("Addresses of the kind \"%1:\" are not opened").arg(scheme));
        return address;
    }
    const QFileInfo file(QDir(directory).absoluteFilePath(fileName));
    if (!file.exists())
        throw Exception(QStringLiteral("The file %1 does not exist").arg(file.filePath()));
    if (op == QLatin1String("EXPLORE") && !file.isDir())
        throw Exception(QStringLiteral("%1 is not a folder").arg(file.filePath()));
    if (IsProgramFile(file))
        throw Exception(QStringLiteral("%1 is a program; programs are not started from here").arg(file.filePath()));
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

// A text of the common module; its number when the texts cannot be had, so
// that the failure being reported is not replaced by the failure to find its text.
QString CommonText(int number) { return MessageTextOrNumber(number, 255); }

// ---- Folders ---------------------------------------------------------------------------------

// Creates the missing folders of Path one by one, private to the user.
void MakePrivatePath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString sofar;
    for (const QString& part : clean.split(QLatin1Char('/'))) {
        sofar += part + QLatin1Char('/');
        if (part.isEmpty())
            continue;
        const QFileInfo info(sofar);
        if (info.isDir())
            continue;
        const QByteArray native = QFile::encodeName(sofar);
        if (::mkdir(native.constData(), 0700) != 0 && !QFileInfo(sofar).isDir())
            RaiseWarning(QStringLiteral("The work folder %1 cannot be created: %2")
                             .arg(sofar, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

// ---- File versions ---------------------------------------------------------------------------

struct TFileVersion {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Release = 0;
    std::uint16_t Build = 0;
};

constexpr std::uint32_t kSectionTypeNote = 7;
constexpr qint64 kLargestNoteSection = 1 << 20;

class TElfReader {
public:
    explicit TElfReader(const QString& fileName) : FFile(fileName) {}

    std::optional<TFileVersion> VersionNote()
    {
        if (!FFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray header = FFile.read(64);
        if (header.size() < 52 || !header.startsWith("\x7F" "ELF"))
            return std::nullopt;
        F64 = header.at(4) == 2;
        FLittle = header.at(5) != 2;
        const quint64 tableOffset = F64 ? Word64(header, 0x28) : Word32(header, 0x20);
        const quint16 entrySize = Word16(header, F64 ? 0x3A : 0x2E);
        const quint16 count = Word16(header, F64 ? 0x3C : 0x30);
        if (entrySize < (F64 ? 64 : 40))
            return std::nullopt;
        const QByteArray table = ReadAt(tableOffset, static_cast<qint64>(entrySize) * count);
        for (quint16 i = 0; i < count && !table.isEmpty(); ++i) {
            const qsizetype at = static_cast<qsizetype>(i) * entrySize;
            if (Word32(table, at + 4) != kSectionTypeNote)
                continue;
            const quint64 offset = F64 ? Word64(table, at + 0x18) : Word32(table, at + 0x10);
            const quint64 size = F64 ? Word64(table, at + 0x20) : Word32(table, at + 0x14);
            if (size > static_cast<quint64>(kLargestNoteSection))
                continue;
            if (const auto version = FindInNotes(ReadAt(offset, static_cast<qint64>(size))))
                return version;
        }
        return std::nullopt;
    }

private:
    // Size bytes at Offset; empty when they are not all in the file.
    QByteArray ReadAt(quint64 offset, qint64 size)
    {
        if (size <= 0 || offset > static_cast<quint64>(FFile.size())
            || static_cast<quint64>(size) > static_cast<quint64>(FFile.size()) - offset || !FFile.seek(static_cast<qint64>(offset)))
            return QByteArray();
        QByteArray bytes = FFile.read(size);
        return bytes.size() == size ? bytes : QByteArray();
    }

    std::optional<TFileVersion> FindInNotes(const QByteArray& notes) const
    {
        static const QByteArray owner(KvxNoteOwner, sizeof KvxNoteOwner);
        qsizetype at = 0;
        while (at + 12 <= notes.size()) {
            const quint32 nameSize = Word32(notes, at);
            const quint32 descSize = Word32(notes, at + 4);
            const quint32 type = Word32(notes, at + 8);
            const qsizetype name = at + 12;
            const qsizetype desc = name + Padded(nameSize);
            if (nameSize > static_cast<quint32>(notes.size()) || descSize > static_cast<quint32>(notes.size())
                || desc + Padded(descSize) > notes.size())
                break;
            if (type == 1 && notes.mid(name, nameSize) == owner && descSize >= 8) {
                return TFileVersion{Word16(notes, desc), Word16(notes, desc + 2), Word16(notes, desc + 4),
                                    Word16(notes, desc + 6)};
            }
            at = desc + Padded(descSize);
        }
        return std::nullopt;
    }

    static qsizetype Padded(quint32 size) { return (static_cast<qsizetype>(size) + 3) & ~qsizetype(3); }

    template <typename T>
    T Word(const QByteArray& bytes, qsizetype at) const
    {
        if (at < 0 || at + static_cast<qsizetype>(sizeof(T)) > bytes.size())
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return FLittle ? qFromLittleEndian<T>(p) : qFromBigEndian<T>(p);
    }
    quint16 Word16(const QByteArray& b, qsizetype at) const { return Word<quint16>(b, at); }
    quint32 Word32(const QByteArray& b, qsizetype at) const { return Word<quint32>(b, at); }
    quint64 Word64(const QByteArray& b, qsizetype at) const { return Word<quint64>(b, at); }

    static constexpr char KvxNoteOwner[] = "Kovara";
    QFile FFile;
    bool F64 = true;
    bool FLittle = true;
};

std::optional<TFileVersion> FileVersionOf(const QString& fileName)
{
    const QString path = fileName.trimmed().isEmpty() ? GetThisModuleFileName() : fileName;
    return TElfReader(path).VersionNote();
}

QString PaddedVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release)
{
    const auto field = [](std::uint16_t n) { return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')); };
    return field(major) + QLatin1Char('.') + field(minor) + QLatin1Char('.') + field(release);
}

// ---- Cursors ---------------------------------------------------------------------------------

Qt::CursorShape CursorShape(TCursor cursor)
{
    switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

// ---- Web actions -------------------------------------------------------------------------------

QString WebActionCopyDataText(const TWebActionData& Data)
{
    std::uint32_t ref = 0;
    std::memcpy(&ref, Data.CopyDataText, sizeof ref);
    return ref == 0 ? QString() : CopyDataTexts().Find(ref);
}

bool IsDesktopWebStyle()
{
    return CurrentBasisClass() && HasCustomPrgParam(QStringLiteral("INTERNAL_DESKTOP"), QStringLiteral("DESKTOP_WEB_STYLE"));
}

bool UseAppWindowStyle()
{
    return !IsDesktopWebStyle() && CurrentBasisClass()
           && HasCustomPrgParam(QStringLiteral("INTERNAL_DESKTOP"), QStringLiteral("WS_EX_APPWINDOW"));
}

bool UseMainFormIntegration()
{
    return true;
}

bool IsAdminCtrlDown()
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session || !session->AdminMi())
        return false;
    const auto controlKeyDown = WidgetHooks().ControlKeyDown;
    return controlKeyDown && controlKeyDown();
}

TAccentColor GetThemeAccentColor()
{
    return {124, 53, 50};
}

QString AddTrailingBackslash(const QString& Path)
{
    return Path.isEmpty() || Path.endsWith(u'/') ? Path : Path + u'/';
}

QString GetKvxFileRegKey()
{
    return KovaraKeyOf(TKovaraProgram::kpVELQOR);
}

void NotifyHostModalDialog(bool Active)
{
    SendMessage(SessionMainWindow(), WM_HOSTMODALDIALOG, Active ? 0 : 1, 0);
}

void SendWebAction(TWebActionType ActionType, const QString& LocalFileName, const QString& Url,
                   const QString& RemoteFileName, const QString& Description, const QString& CopyDataText)
{
    TWebActionData data;
    ZeroFill(data);
    if (!RemoteFileName.isEmpty())
        data.RemoteFileName.Set(RemoteFileName);
    if (!LocalFileName.isEmpty())
        data.LocalFileName.Set(LocalFileName);
    if (!Url.isEmpty())
        data.Url.Set(Url);
    if (!Description.isEmpty())
        data.Description.Set(Description);
    std::uint32_t ref = 0;
    if (!CopyDataText.isEmpty())
        ref = CopyDataTexts().Add(CopyDataText);
    const auto forget = qScopeGuard([ref] {
        if (ref != 0)
            CopyDataTexts().Remove(ref);
    });
    std::memcpy(data.CopyDataText, &ref, sizeof ref);
    data.WebActionType = ActionType;
    SendCopyData(SessionMainWindow(), 0, WebActionCopyDataKind, &data, sizeof data);
}

// ---- Screen cursor -------------------------------------------------------------------------

void SetScreenCursor(TCursor Cursor)
{
    if (const TBasisClass* session = CurrentBasisClass(); session && session->IsTerminalServer())
        return;
    // Without a GUI application there is no cursor to set.
    const auto setCursor = WidgetHooks().SetOverrideCursor;
    if (!setCursor)
        return;
    RunOnGuiThread([&] { setCursor(Cursor == crDefault ? -1 : int(CursorShape(Cursor))); });
}

// ---- Files -------------------------------------------------------------------------------------

bool ExecuteFile(HWND Window, const QString& Operation, const QString& FileName, int ShowCmd,
                 const QString& Directory, const QString& Parameters)
{
    Q_UNUSED(Window)
    Q_UNUSED(ShowCmd)
    Q_UNUSED(Parameters)
    if (IsDesktopWebStyle()) {
        const QString op = Operation.toUpper();
        if ((op == QLatin1String("OPEN") || Operation.isEmpty()) && QFileInfo::exists(FileName))
            SendWebAction(TWebActionType::webActionDownload, FileName, QString(), QString(), QString(), QString());
        return true;
    }
    try {
        const QUrl url = DocumentUrl(Operation, FileName, Directory);
        if (!CurrentOpener()(url))
            throw Exception(QStringLiteral("The desktop could not open %1").arg(url.toDisplayString()));
    } catch (const Exception& e) {
        RaiseWarning(CommonText(1885) + QStringLiteral("\r\n") + Operation + QStringLiteral("\r\n") + e.Message());
    }
    return true;
}

TDocumentOpener SetDocumentOpenerForTests(TDocumentOpener Opener)
{
    std::lock_guard guard(gOpenerLock);
    std::swap(gOpener, Opener);
    return Opener;
}

// ---- Folders ---------------------------------------------------------------------------------

QString GetSpecialFolder(int FolderId)
{
    QStandardPaths::StandardLocation location;
    switch (FolderId) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: location = QStandardPaths::DesktopLocation; break;
    case CSIDL_PERSONAL: location = QStandardPaths::DocumentsLocation; break;
    case CSIDL_MYMUSIC: location = QStandardPaths::MusicLocation; break;
    case CSIDL_MYVIDEO: location = QStandardPaths::MoviesLocation; break;
    case CSIDL_FONTS: location = QStandardPaths::FontsLocation; break;
    case CSIDL_APPDATA: location = QStandardPaths::GenericConfigLocation; break;
    case CSIDL_LOCAL_APPDATA: location = QStandardPaths::GenericDataLocation; break;
    case CSIDL_INTERNET_CACHE: location = QStandardPaths::GenericCacheLocation; break;
    case CSIDL_MYPICTURES: location = QStandardPaths::PicturesLocation; break;
    case CSIDL_PROFILE: location = QStandardPaths::HomeLocation; break;
    default: return QString();
    }
    return QStandardPaths::writableLocation(location);
}

QString GetWorkFolder(const QString& Sub)
{
    const QString sub = QDir::cleanPath(Sub.trimmed());
    if (!Sub.trimmed().isEmpty()
        && (QDir::isAbsolutePath(sub) || sub == QLatin1String("..") || sub.startsWith(QLatin1String("../"))))
        RaiseWarning(QStringLiteral("The work sub-folder \"%1\" is not inside the work folder").arg(Sub));
    const QString base = GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    if (base.isEmpty())
        RaiseWarning(QStringLiteral("The user has no local application-data folder for work files"));
    QString folder = base + QStringLiteral("/Temp/PelkWeb/") + QString::number(QCoreApplication::applicationPid());
    if (!Sub.trimmed().isEmpty())
        folder += QLatin1Char('/') + sub;
    folder = QDir::cleanPath(folder) + QLatin1Char('/');
    MakePrivatePath(folder);
    return folder;
}

QString GetWorkTempFolder()
{
    if (IsDesktopWebStyle())
        return GetWorkFolder(QString());
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
}

QString GetTypeLibPath(const QString& Name)
{
    const TBasisClass* session = CurrentBasisClass();
    return (session ? session->RootProgDir() : QString()) + QStringLiteral("KvxTLB/") + Name;
}

// ---- Versions ----------------------------------------------------------------------------------

bool GetFileVersion(const QString& FileName, std::uint16_t& Major, std::uint16_t& Minor, std::uint16_t& Release,
                    std::uint16_t& Build)
{
    const auto found = FileVersionOf(FileName);
    const TFileVersion v = found.value_or(TFileVersion{});
    Major = v.Major;
    Minor = v.Minor;
    Release = v.Release;
    Build = v.Build;
    return found.has_value();
}

QString GetFileVersionText(const QString& FileName)
{
    const auto v = FileVersionOf(FileName);
    if (!v)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(v->Major).arg(v->Minor).arg(v->Release).arg(v->Build);
}

bool IsApprovedVersionAtLeast(std::uint16_t Major, std::uint16_t Minor, std::uint16_t Release, bool UseFileVersion)
{
    const QString wanted = PaddedVersion(Major, Minor, Release);
    if (UseFileVersion) {
        const auto reference = FileVersionOf(QString());
        return reference && PaddedVersion(reference->Major, reference->Minor, reference->Release) >= wanted;
    }
    const TBasisClass* session = CurrentBasisClass();
    const TBasisClass::TOnayliVer approved = session ? session->OnayliVer() : TBasisClass::TOnayliVer{};
    return PaddedVersion(approved.Major, approved.Minor, approved.Release) >= wanted;
}

bool IsSsoComVersionAtLeast(std::uint8_t Mode, std::uint16_t MinValue)
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session)
        return false;
    const auto v = FileVersionOf(QDir::cleanPath(session->OrtakProgDir() + QStringLiteral("../SSO/Kovara.Framework.SsoService.SsoCom.dll")));
    if (!v)
        return false;
    switch (Mode) {
    case 0: return v->Major >= 2 && v->Release >= 2 && v->Build >= MinValue;
    case 1: return v->Major >= 9 && v->Release >= MinValue;
    default: return false;
    }
}

} // namespace kvx
