/*
 * Tests the helpers that talk to the launcher, open documents, make work folders and read file
 * versions, with the outside world replaced. A recording host window collects the messages, a
 * function in place of the desktop's opener notes the addresses, and files are made in temporary
 * folders. The helpers are not handed a session: they use the one the fixture creates, and its
 * main form handle decides where messages go. Several tests change that session, or add a fake SQL
 * session with program parameters, to switch the behaviour.
 */
#include "core/host_files.h"

#include "common/fake_sql_session.h"
#include "common/scoped_env.h"
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/thread_contexts.h"
#include "host_test_env.h"
#include "platform/codepage_1254.h"
#include "support_dll_test_env.h"

#include <kovara/kvx_version.h>

#include "platform/gui_hooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

// This test program carries the build's version, as the program, its module
// and the libraries do: it is the running module of these tests.
KVX_DEFINE_FILE_VERSION()

using namespace kvx;
using namespace kvx::test;

namespace {

// Built from the version macros, so the expectations follow a new version without being edited.
const QString kBuildVersion = QStringLiteral("%1.%2.%3.%4")
                                  .arg(KVX_FILE_VERSION_MAJOR)
                                  .arg(KVX_FILE_VERSION_MINOR)
                                  .arg(KVX_FILE_VERSION_RELEASE)
                                  .arg(KVX_FILE_VERSION_BUILD);

// Includes the set-id and sticky bits, so comparing with 0700 rejects those as well. A path that
// cannot be read gives -1, which equals no mode.
int ModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        // The host window has to be installed before its handle is read and given to the session.
        InstallHostWindowForTests(host);
        session->SetMainFormHandle(HostWindowHandle());
        previousOpener = SetDocumentOpenerForTests([this](const QUrl& url) {
            opened << url;
            return openerAnswer;
        });
    }
    void TearDown() override
    {
        // The opener captures this fixture and must not outlive it. One test has already reset the
        // session; resetting it again does nothing.
        SetDocumentOpenerForTests(previousOpener);
        InstallHostWindowForTests(nullptr);
        session.reset();
        UnloadAllSupportDlls();
    }
    // A file in the test's folder.
    QString File(const QString& name, const QByteArray& content, bool executable = false)
    {
        const QString path = files.filePath(name);
        WriteFile(path, content);
        if (executable)
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
    std::shared_ptr<TRecordingHost> host = std::make_shared<TRecordingHost>();
    QTemporaryDir files;
    QList<QUrl> opened;
    bool openerAnswer = true;
    TDocumentOpener previousOpener;
};

// The text of a fixed field of the record: length byte, then the characters.
QByteArray FieldBytes(const QByteArray& record, int offset)
{
    // The length is read as unsigned: where char is signed, 255 would become -1, and mid would
    // then return the whole rest of the record.
    return record.mid(offset + 1, static_cast<uchar>(record.at(offset)));
}

} // namespace

TEST_F(HostFiles, AWebActionReachesTheLauncherAsTheFixedRecord)
{
    // The last text is not one of the record's fixed fields. It can be fetched only while the
    // message is being handled, so the handler has to keep it.
    QString textWhileHandled;
    host->OnCopyData = [&](const COPYDATASTRUCT& c) {
        textWhileHandled = WebActionCopyDataText(*static_cast<const TWebActionData*>(c.lpData));
    };
    // 321 characters, more than the 255 that one length byte can describe; the field is expected
    // to hold the first 255.
    const QString longUrl = QStringLiteral("https://ornek.com.tr/") + QString(300, QLatin1Char('a'));
    SendWebAction(TWebActionType::webActionPrint, QStringLiteral("/home/ayşe/fatura.pdf"), longUrl,
                  QStringLiteral("uzak/fatura.pdf"), QStringLiteral("Fatura çıktısı"), QStringLiteral("pano metni"));

    ASSERT_EQ(host->Messages.size(), 1);
    const TRecordingHost::TMessage& m = host->Messages.at(0);
    EXPECT_EQ(m.Msg, WM_COPYDATA);
    EXPECT_EQ(m.Kind, 1116u);
    // Four fields of 256 bytes start at 0, 256, 512 and 768, four more bytes follow at 1024, and
    // the kind is the last byte, at 1028.
    ASSERT_EQ(m.Data.size(), 1029);
    // The fields do not follow the order of the arguments. Counted after the kind, the third text
    // is at 0, the first at 256, the second at 512 and the fourth at 768.
    EXPECT_EQ(FieldBytes(m.Data, 0), QByteArray("uzak/fatura.pdf"));
    EXPECT_EQ(FieldBytes(m.Data, 256), ToCp1254(QStringLiteral("/home/ayşe/fatura.pdf")));
    EXPECT_EQ(FieldBytes(m.Data, 512), longUrl.left(255).toLatin1());
    // Texts travel in code page 1254, one byte for each character: ç is E7 and ı is FD.
    EXPECT_EQ(FieldBytes(m.Data, 768), QByteArray("Fatura \xE7\xFDkt\xFDs\xFD"));
    EXPECT_EQ(static_cast<uchar>(m.Data.at(1028)), 2);
    EXPECT_EQ(textWhileHandled, QStringLiteral("pano metni"));
    TWebActionData record;
    ASSERT_TRUE(RecordFromBytes(m.Data, record));
    EXPECT_EQ(WebActionCopyDataText(record), QString()) << "the reference ends with the message";

    // Nothing set: the record is all zeros but its kind.
    SendWebAction(TWebActionType::webActionShowUrl, {}, {}, {}, {}, {});
    ASSERT_EQ(host->Messages.size(), 2);
    QByteArray expected(1029, '\0');
    // The kind is sent as a number, so the order of the enumeration matters to the receiver:
    // webActionShowUrl is 4, webActionPrint 2 and webActionDownload 0.
    expected[1028] = 4;
    EXPECT_EQ(host->Messages.at(1).Data, expected);
}

TEST_F(HostFiles, TheModalDialogNoticeGoesToTheSessionsMainWindowOnly)
{
    NotifyHostModalDialog(true);
    NotifyHostModalDialog(false);
    ASSERT_EQ(host->Messages.size(), 2);
    EXPECT_EQ(host->Messages.at(0).Msg, 3022u);
    // The flag arrives inverted: true is sent as 0 and false as 1.
    EXPECT_EQ(host->Messages.at(0).WParam, 0u);
    EXPECT_EQ(host->Messages.at(1).WParam, 1u);
    EXPECT_EQ(host->Messages.at(1).LParam, 0);

    // The window is destroyed at the end of the block, which leaves a handle that was once valid.
    // Sending to it must be as quiet as sending to 0.
    HWND gone = 0;
    {
        MessageWindow closed([](UINT, WPARAM, LPARAM) { return LRESULT(0); });
        gone = closed.Handle();
    }
    for (HWND handle : {HWND(0), gone}) {
        session->SetMainFormHandle(handle);
        NotifyHostModalDialog(true);
        SendWebAction(TWebActionType::webActionDownload, QStringLiteral("x"), {}, {}, {}, {});
    }
    // Without a session there is no main window to ask for. The count below is still the two
    // messages from the start of the test.
    session.reset();
    NotifyHostModalDialog(true);
    EXPECT_EQ(host->Messages.size(), 2);
}

TEST_F(HostFiles, ExecuteFileOpensDocumentsAndAddressesAndNothingElse)
{
    inst.Put(MessageDllFile(), inst.Ortak(), QStringLiteral("Yermali.DLL"));
    const QString pdf = File(QStringLiteral("fatura.pdf"), "%PDF-1.4\n");
    const QString script = File(QStringLiteral("calistir.sh"), "#!/bin/sh\necho x\n", true);
    // Written without the executable bit, so this file is refused for its name or content and not
    // for its permissions.
    const QString launcher = File(QStringLiteral("baslat.desktop"), "[Desktop Entry]\nType=Application\nExec=xterm\n");
    QDir(files.path()).mkdir(QStringLiteral("klasor"));
    const QString folder = files.filePath(QStringLiteral("klasor"));

    struct Case {
        QString Operation;
        QString FileName;
        QString Directory;
        QString Opened;   // the address handed to the desktop, or empty
        QString Cause;    // the warning's last line, or empty
    };
    const QString missing = files.filePath(QStringLiteral("yok.pdf"));
    // An empty operation works like open, and the case of the operation does not matter. A
    // relative name is looked up in Directory: "fatura.pdf" with the test's folder opens the same
    // address as the full path.
    const Case cases[] = {
        {QStringLiteral("open"), pdf, {}, QUrl::fromLocalFile(pdf).toString(), {}},
        {QString(), QStringLiteral("fatura.pdf"), files.path(), QUrl::fromLocalFile(pdf).toString(), {}},
        {QStringLiteral("OPEN"), QStringLiteral("https://ornek.com.tr/liste?x=1"), {},
         QStringLiteral("https://ornek.com.tr/liste?x=1"), {}},
        {QStringLiteral("explore"), folder, {}, QUrl::fromLocalFile(folder).toString(), {}},
        {QStringLiteral("print"), pdf, {}, {}, QStringLiteral("The operation is not supported on this system")},
        {QStringLiteral("open"), missing, {}, {}, QStringLiteral("The file %1 does not exist").arg(missing)},
        {QStringLiteral("open"), script, {}, {},
         QStringLiteral("%1 is a program; programs are not started from here").arg(script)},
        {QStringLiteral("open"), launcher, {}, {},
         QStringLiteral("%1 is a program; programs are not started from here").arg(launcher)},
        {QStringLiteral("open"), QStringLiteral("sftp://sunucu/dosya"), {}, {},
         QStringLiteral("Addresses of the kind \"sftp:\" are not opened")},
        {QStringLiteral("explore"), pdf, {}, {}, QStringLiteral("%1 is not a folder").arg(pdf)},
        {QStringLiteral("open"), QStringLiteral("  "), {}, {}, QStringLiteral("No file was named")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Operation.toStdString() + " " + c.FileName.toStdString());
        opened.clear();
        if (c.Cause.isEmpty()) {
            // Success is a true result with exactly one address opened. The parameter text "-x"
            // leaves no trace in that address.
            EXPECT_TRUE(ExecuteFile(0, c.Operation, c.FileName, 1, c.Directory, QStringLiteral("-x")));
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.at(0).toString(), c.Opened);
            continue;
        }
        try {
            ExecuteFile(0, c.Operation, c.FileName, 1, c.Directory, QString());
            ADD_FAILURE() << "no warning";
        } catch (const EKovaraWarning& e) {
            // The warning has three lines: the message's key, the operation as the caller wrote
            // it, and the cause.
            EXPECT_EQ(e.Message(), QStringLiteral("T23/0/1885\r\n") + c.Operation + QStringLiteral("\r\n") + c.Cause);
        }
        EXPECT_TRUE(opened.isEmpty());
    }

    // The file exists and may be opened, but the desktop declines; the caller gets the same kind
    // of warning as for a bad name.
    openerAnswer = false;
    EXPECT_THROW(ExecuteFile(0, QStringLiteral("open"), pdf, 1, {}, {}), EKovaraWarning);
    EXPECT_TRUE(host->Messages.isEmpty()) << "nothing goes to the launcher outside its web-style desktop";
}

TEST_F(HostFiles, InTheWebStyleDesktopOpeningAFileIsTheLaunchersDownload)
{
    FakeSqlSession values;
    values.HasPrgParamObject = true;
    // It is enough that the parameter exists under this group and key; no value is given.
    values.PrgParams.insert({QStringLiteral("INTERNAL_DESKTOP"), QStringLiteral("DESKTOP_WEB_STYLE")}, QString());
    ASSERT_TRUE(IsDesktopWebStyle());
    const QString pdf = File(QStringLiteral("fatura.pdf"), "%PDF-1.4\n");

    // All three calls return true, yet one message follows. Only opening the existing file becomes
    // a download; printing and the missing file are passed over without the warning they cause
    // outside this desktop. A caller cannot tell these from the result.
    EXPECT_TRUE(ExecuteFile(0, QStringLiteral("Open"), pdf, 1, {}, {}));
    EXPECT_TRUE(ExecuteFile(0, QStringLiteral("print"), pdf, 1, {}, {}));
    EXPECT_TRUE(ExecuteFile(0, QStringLiteral("open"), files.filePath(QStringLiteral("yok.pdf")), 1, {}, {}));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(host->Messages.size(), 1);
    const QByteArray& record = host->Messages.at(0).Data;
    EXPECT_EQ(FieldBytes(record, 256), pdf.toLatin1());
    EXPECT_EQ(static_cast<uchar>(record.at(1028)), 0) << "a download";
}

TEST_F(HostFiles, TheLaunchersSmallSwitches)
{
    EXPECT_FALSE(UseAppWindowStyle()) << "without the parameter";
    EXPECT_FALSE(IsAdminCtrlDown()) << "Ctrl is not held";
    FakeSqlSession values;
    values.HasPrgParamObject = true;
    values.PrgParams.insert({QStringLiteral("INTERNAL_DESKTOP"), QStringLiteral("WS_EX_APPWINDOW")}, QString());
    EXPECT_TRUE(UseAppWindowStyle());
    values.PrgParams.insert({QStringLiteral("INTERNAL_DESKTOP"), QStringLiteral("DESKTOP_WEB_STYLE")}, QString());
    EXPECT_FALSE(UseAppWindowStyle()) << "the web-style desktop shows no taskbar buttons";
    EXPECT_TRUE(UseMainFormIntegration());
    const TAccentColor accent = GetThemeAccentColor();
    EXPECT_EQ(std::tuple(accent.Red, accent.Green, accent.Blue), std::tuple(124, 53, 50));
    EXPECT_EQ(GetKvxFileRegKey(), QStringLiteral("Software\\Kovara\\9.0\\KvxFile"));
    // An empty path stays empty, since adding a slash would turn it into the root folder. A slash
    // already at the end is not doubled.
    const std::pair<const char*, const char*> paths[] = {{"", ""}, {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"a b", "a b/"}};
    for (const auto& [in, out] : paths)
        EXPECT_EQ(AddTrailingBackslash(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(HostFiles, WorkFoldersArePrivateToTheUserAndStayInside)
{
    QTemporaryDir data;
    // The local data folder follows XDG_DATA_HOME, so the folders below are made in the temporary
    // folder and not in the user's own.
    const kvxtest::ScopedEnv dataHome("XDG_DATA_HOME", data.path());
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), data.path());
    // A folder number that is not known gives an empty text, not an exception.
    EXPECT_EQ(GetSpecialFolder(0x7777), QString());

    // The process number is part of the path, so two programs running at once do not share a work
    // folder.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString work = GetWorkFolder(QString());
    EXPECT_EQ(work, data.path() + QStringLiteral("/Temp/PelkWeb/") + pid + QLatin1Char('/'));
    // Every folder made on the way is checked, because a private last folder alone would leave the
    // ones above it readable by others.
    for (const QString& made : {data.path() + QStringLiteral("/Temp"), data.path() + QStringLiteral("/Temp/PelkWeb"), work})
        EXPECT_EQ(ModeOf(made), 0700) << made.toStdString();
    const QString sub = GetWorkFolder(QStringLiteral("rapor/ek"));
    EXPECT_EQ(sub, work + QStringLiteral("rapor/ek/"));
    EXPECT_EQ(ModeOf(sub), 0700);
    // Going up is allowed while the cleaned path stays inside: a/../b is b, but a/../../b below
    // ends one level above the work folder and is refused.
    EXPECT_EQ(GetWorkFolder(QStringLiteral("a/../b")), work + QStringLiteral("b/"));
    EXPECT_EQ(GetWorkTempFolder(), QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/'));

    for (const QString& outside : {QStringLiteral("../disari"), QStringLiteral("/etc"), QStringLiteral("a/../../b")}) {
        SCOPED_TRACE(outside.toStdString());
        EXPECT_THROW(GetWorkFolder(outside), EKovaraWarning);
    }
    // The refusal comes before anything is created.
    EXPECT_FALSE(QFileInfo::exists(data.path() + QStringLiteral("/Temp/PelkWeb/disari")));

    // A plain file where the data folder should be stops any folder from being made below it, even
    // for root, whom permissions would not stop.
    const QString plainFile = File(QStringLiteral("veri"), "x");
    qputenv("XDG_DATA_HOME", plainFile.toLocal8Bit());
    try {
        GetWorkFolder(QString());
        ADD_FAILURE() << "no warning";
    } catch (const EKovaraWarning& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The work folder ") + plainFile)) << e.Message().toStdString();
    }
}

TEST_F(HostFiles, VersionsAreReadFromTheFilesOwnNote)
{
    EXPECT_EQ(GetFileVersionText(BuiltSettingsLibrary), kBuildVersion);
    EXPECT_EQ(GetFileVersionText(QStringLiteral(KVX_BINARY_DIR "/efatcari")), kBuildVersion);
    EXPECT_EQ(GetFileVersionText(QString()), kBuildVersion) << "the running module";

    // 65535 is the largest number a 16-bit part can hold. The outputs start at 9, a number the
    // file does not contain, so a part left unwritten would show.
    const QString other = files.filePath(QStringLiteral("Diger.DLL"));
    PutFileOfVersion(other, {1, 2, 65535, 4});
    std::uint16_t major = 9, minor = 9, release = 9, build = 9;
    EXPECT_TRUE(GetFileVersion(other, major, minor, release, build));
    EXPECT_EQ(QList<int>({major, minor, release, build}), QList<int>({1, 2, 65535, 4}));
    EXPECT_EQ(GetFileVersionText(other), QStringLiteral("1.2.65535.4"));
}

TEST_F(HostFiles, AFileWithoutAReadableVersionHasNone)
{
    // The damaged files are made from a real library, so reading gets past the first checks and
    // fails at the damaged place.
    QFile built(BuiltSettingsLibrary);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray elf = built.readAll();
    // Byte 4 of an ELF file is its class, and 2 means 64 bits. The offset of the section headers
    // is then 8 bytes at 0x28, otherwise 4 bytes at 0x20. Filled with 0x7F, it points far past the
    // end of the file but stays positive as a signed number.
    const bool is64 = elf.at(4) == 2;
    QByteArray headersAway = elf;
    std::memset(headersAway.data() + (is64 ? 0x28 : 0x20), 0x7F, is64 ? 8 : 4);   // section headers past the end

    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    // The header-only case is 7 bytes of identification and 57 zeros: 64 bytes, the length of a
    // 64-bit ELF header, with no sections behind it.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("Kovara 9.0.34.0\n")},
        {"elf header only", QByteArray("\x7F" "ELF\x02\x01\x01", 7) + QByteArray(57, '\0')},
        {"cut short", elf.left(4096)},
        {"section headers past the end", headersAway},
        {"note of a huge size", BuiltFileWithNote([](QByteArray& b, qsizetype at) {
             // An ELF note begins with the name's size, the description's size and the type, four
             // bytes each. This makes the first size 0xFFFFFFFF, which can overflow a careless
             // sum; the next case changes the type at offset 8.
             std::memset(b.data() + at, 0xFF, 4);
         })},
        {"note of another kind", BuiltFileWithNote([](QByteArray& b, qsizetype at) { b[at + 8] = 2; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = files.filePath(QStringLiteral("bozuk.so"));
        WriteFile(path, c.Bytes);
        std::uint16_t major = 1, minor = 1, release = 1, build = 1;
        EXPECT_FALSE(GetFileVersion(path, major, minor, release, build));
        // A failed read sets all four parts to 0. None can be negative, so a sum of 0 proves each
        // one.
        EXPECT_EQ(major + minor + release + build, 0);
        EXPECT_EQ(GetFileVersionText(path), QString());
    }
    EXPECT_EQ(GetFileVersionText(files.filePath(QStringLiteral("yok.so"))), QString());
}

TEST_F(HostFiles, TheApprovedVersionIsTheSessionsAndByDefaultTheBuilds)
{
    // Held as int, so that adding or subtracting one below is not narrowed before the cast in the
    // call.
    const int major = KVX_FILE_VERSION_MAJOR, minor = KVX_FILE_VERSION_MINOR, release = KVX_FILE_VERSION_RELEASE;
    struct Case {
        int Major, Minor, Release;
        bool AtLeast;
    };
    // The parts are compared from the major down. A requirement of major - 1 with 65535.65535 is
    // met, while major + 1 with zeros is not.
    const Case cases[] = {
        {major, minor, release, true},
        {major, minor, release + 1, false},
        {major, minor + 1, 0, false},
        {major + 1, 0, 0, false},
        {major, minor, 0, true},
        {major - 1, 65535, 65535, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2.%3").arg(c.Major).arg(c.Minor).arg(c.Release).toStdString());
        // The session has no approved version of its own yet, so both sources give the build's
        // version and the same answer.
        for (bool useFileVersion : {false, true}) {
            EXPECT_EQ(IsApprovedVersionAtLeast(static_cast<std::uint16_t>(c.Major), static_cast<std::uint16_t>(c.Minor),
                                               static_cast<std::uint16_t>(c.Release), useFileVersion),
                      c.AtLeast);
        }
    }
    // A database approved for an older version holds back what came later;
    // the file version is the module's whatever the database says.
    session->SetOnayliVer({9, 0, 20});
    EXPECT_TRUE(IsApprovedVersionAtLeast(9, 0, 20, false));
    EXPECT_FALSE(IsApprovedVersionAtLeast(9, 0, 27, false));
    EXPECT_EQ(IsApprovedVersionAtLeast(static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor),
                                       static_cast<std::uint16_t>(release), true),
              true);
}

TEST_F(HostFiles, TheSignOnComponentsVersionByMode)
{
    const QString sso = inst.Root() + QStringLiteral("SSO/Kovara.Framework.SsoService.SsoCom.dll");
    EXPECT_FALSE(IsSsoComVersionAtLeast(0, 0)) << "not installed";
    QDir(inst.Root()).mkdir(QStringLiteral("SSO"));
    struct Case {
        std::array<std::uint16_t, 4> Version;
        std::uint8_t Mode;
        std::uint16_t MinValue;
        bool AtLeast;
    };
    const Case cases[] = {
        {{2, 0, 2, 15}, 0, 15, true},  {{2, 0, 2, 15}, 0, 16, false}, {{2, 0, 1, 99}, 0, 1, false},
        {{2, 0, 2, 15}, 1, 2, false},  {{9, 0, 7, 0}, 1, 7, true},    {{9, 0, 7, 0}, 1, 8, false},
        {{9, 0, 7, 0}, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        // The file is replaced under the same name for each case, so a version remembered from an
        // earlier call would fail here.
        PutFileOfVersion(sso, c.Version);
        EXPECT_EQ(IsSsoComVersionAtLeast(c.Mode, c.MinValue), c.AtLeast);
    }
}

TEST_F(HostFiles, TheScreenCursorFollowsTheCallsExceptOnATerminalServer)
{
    SetScreenCursor(crHourGlass);   // no GUI application's hooks: nothing to set
    QList<int> shapes;
    // The current hooks are copied and one is exchanged. The new hook refers to a local list, so
    // the previous set must be back before the test ends.
    TWidgetHooks hooks = WidgetHooks();
    hooks.SetOverrideCursor = [&shapes](int shape) { shapes << shape; };
    const TWidgetHooks previous = SetWidgetHooks(hooks);
    SetScreenCursor(crHourGlass);
    SetScreenCursor(crHandPoint);
    SetScreenCursor(crDefault);
    session->SetIsTerminalServer(true);
    SetScreenCursor(crHourGlass);
    SetWidgetHooks(previous);
    // Three shapes for the four calls made with the hook in place, as the one on the terminal
    // server is dropped. crDefault arrives as -1, which is no Qt cursor shape.
    EXPECT_EQ(shapes, QList<int>({Qt::WaitCursor, Qt::PointingHandCursor, -1}));
}
