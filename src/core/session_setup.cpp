#include "core/session_setup.h"

#include "core/command_switches.h"
#include "core/database_dialect.h"
#include "core/debug_log.h"
#include "core/kovara_hash.h"
#include "core/sql_session_values.h"
#include "core/thread_contexts.h"
#include "platform/automation.h"
#include "platform/codepage_1254.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"
#include "platform/text_trim.h"
#include "platform/root_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace kvx {

namespace {

const QString kMachineKey = QStringLiteral("Software\\Kovara\\9.0");
const QString kCommonLogin = QStringLiteral("KOVARA");
constexpr int kFamilyKeyField = static_cast<int>(TKovaraProgram::kpKovara);
constexpr int kWindowsNameLength = 50;

QString WithTrailingSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

bool IsFolderOverride(const QString& name)
{
    return name.compare(QLatin1String("KokDizin"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("ProgramDizini"), Qt::CaseInsensitive) == 0;
}

QString ExecutableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

void ReadProgramKey(TBasisClass& s, TRegistryHive hive)
{
    TRegistry reg(hive, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(s.KovaraKey()))
        return;
    if (!s.SLGlobalActive()) {
        s.SetDataBaseName(reg.ReadString(QStringLiteral("VeriTabaniAdi")));
        TDataBaseType type = TDataBaseType::dtMsSQL;
        if (!DataBaseTypeByName(reg.ReadString(QStringLiteral("VeriTabaniTipi")), type))
            type = TDataBaseType::dtMsSQL;
        s.SetDataBaseType(type);
        s.SetDB_HostName(reg.ReadString(QStringLiteral("VeriTabaniSunucusu")));
        s.SetDB_UserName(reg.ReadString(QStringLiteral("VeriTabaniKullanicisi")));
        s.SetDB_PassWord(reg.ReadString(QStringLiteral("VeriTabaniSifresi")));
        const QString charConversion = QStringLiteral("VeriTabaniKarakterCevir");
        s.SetAutoTranslateChar(reg.ValueExists(charConversion) ? reg.ReadBool(charConversion) : false);
        const QString language = QStringLiteral("DilNumarasi");
        s.SetKovara_Dil(reg.ValueExists(language) ? static_cast<std::uint8_t>(reg.ReadInteger(language)) : 0);
        if (s.RightToLeft())
            s.SetKovara_Dil(2);
        const QString culture = QStringLiteral("CalismaKulturNumarasi");
        if (reg.ValueExists(culture))
            s.SetKovaraCulture(static_cast<TKovaraCulture>(static_cast<std::uint8_t>(reg.ReadInteger(culture))));
    }

    const QString dateFormat = reg.ReadString(QStringLiteral("VeriTabaniTarihFormati"));
    if (!dateFormat.isEmpty())
        s.SetFormatDate(dateFormat);
    else if (const QString byType = DialectOf(s.DataBaseType()).DefaultSessionDateFormat(); !byType.isEmpty())
        s.SetFormatDate(byType);

    const QString numberFormat = reg.ReadString(QStringLiteral("VeriTabaniSayiFormati"));
    s.SetFormatFloat(numberFormat.isEmpty() ? QChar(QLatin1Char('.')) : numberFormat.at(0));

    const QString programFolder = reg.ReadString(QStringLiteral("ProgramDizini"));
    s.SetProg_Dir(WithTrailingSlash(programFolder.isEmpty() ? ExecutableFolder() : programFolder));
}

void ApplyCommandLine(TBasisClass& s)
{
    const QStringList params = CommandLineParams();
    if (params.isEmpty())
        return;
    const QStringList lines = CommandLineValueLines(params);
    auto given = [&](const char* name) { return CommandLineValue(lines, QLatin1String(name)); };

    if (const QString v = given("KokDizin"); !v.isEmpty())
        s.SetRootProgDir(ResolveRootFolder(v));
    if (const QString v = given("ProgramDizini"); !v.isEmpty())
        s.SetProg_Dir(WithTrailingSlash(v));
    if (const QString v = given("Paket"); !v.isEmpty()) {
        if ((StrToInt(v) & 0xFF) != static_cast<int>(s.KovaraPrg()))
            return;
    }
    if (const QString v = given("VeriTabaniAdi"); !v.isEmpty())
        s.SetDataBaseName(v);
    if (const QString v = given("VeriTabaniKullanicisi"); !v.isEmpty())
        s.SetDB_UserName(v);
    if (const QString v = given("VeriTabaniSifresi"); !v.isEmpty())
        s.SetDB_PassWord(v);
    if (const QString v = given("VeriTabaniSunucusu"); !v.isEmpty())
        s.SetDB_HostName(v);
    if (const QString v = given("VeriTabaniTipi"); !v.isEmpty()) {
        TDataBaseType type;
        if (DataBaseTypeByName(v, type))
            s.SetDataBaseType(type);
    }
}

QString LoginUserName()
{
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

// A login over the network (ssh, remote desktop) rather than at the machine.
bool IsRemoteSession()
{
    for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

QString WindowsName(const QString& name) { return TrimBlanks(name.left(kWindowsNameLength)).toUpper(); }

// A field of the key file as one-byte text in the Turkish code page.
QString KeyField(const TKvxDBKeys& keys, int field) { return FromCp1254(keys.Field(field)); }

std::mutex gKeyFileMutex;
std::unique_ptr<TKvxDBKeys> gKeyFile;

void RunSetupStep(TBasisClass& s, TBasisClassHooks::TSetupStep step)
{
    switch (step) {
    case TBasisClassHooks::TSetupStep::RegistryAndCommandLine: ReadRegistryAndCommandLine(s); break;
    case TBasisClassHooks::TSetupStep::WindowsNames: ReadWindowsNames(s); break;
    case TBasisClassHooks::TSetupStep::DatabaseKeys: ApplyDatabaseKeys(s); break;
    }
}

// The session values the SQL helpers read, from the calling thread's session
// (a fresh session's values when the thread has none).
void ConnectSqlSessionValues()
{
    TSqlSessionValues v = *CurrentSqlSessionValues();
    const TSqlSessionValues d = DefaultSqlSessionValues();
    v.DataBaseType = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->DataBaseType() : d.DataBaseType();
    };
    v.FormatDate = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->FormatDate() : d.FormatDate();
    };
    v.FormatFloat = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->FormatFloat() : d.FormatFloat();
    };
    v.KovaraCulture = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->KovaraCulture() : d.KovaraCulture();
    };
    v.YTLSirket = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->YTLSirket() : d.YTLSirket();
    };
    v.KovaraPrg = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->KovaraPrg() : d.KovaraPrg();
    };
    v.DataBaseName = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->DataBaseName() : d.DataBaseName();
    };
    v.DB_UserName = [d] {
        const TBasisClass* s = CurrentBasisClass();
        return s ? s->DB_UserName() : d.DB_UserName();
    };
    v.DefaultDBValues = [d] {
        TBasisClass* s = CurrentBasisClass();
        return s ? s->DefaultDBValues() : d.DefaultDBValues();
    };
    v.HasPrgParamObject = [] {
        const TBasisClass* s = CurrentBasisClass();
        return s && s->PrgParam();
    };
    v.PrgParamFindGrpVal = [](const QString& group, const QString& key) {
        const TBasisClass* s = CurrentBasisClass();
        const ICustomPrmPtr prm = s ? s->PrgParam() : ICustomPrmPtr();
        if (!prm)
            return false;
        WordBool found = VARIANT_FALSE;
        ClearErrorInfo();
        OleCheck(prm->FindGrpVal(group, key, &found));
        return FromWordBool(found);
    };
    v.PrgParamGrpStrValue = [](const QString& group, const QString& key) {
        const TBasisClass* s = CurrentBasisClass();
        const ICustomPrmPtr prm = s ? s->PrgParam() : ICustomPrmPtr();
        QString value;
        if (!prm)
            return value;
        ClearErrorInfo();
        OleCheck(prm->GrpStrValue(group, key, &value));
        return value;
    };
    SetSqlSessionValues(std::move(v));
}

void DisconnectSqlSessionValues()
{
    // Keeps what the database layer installed.
    TSqlSessionValues v;
    v.QueryFirstInt = CurrentSqlSessionValues()->QueryFirstInt;
    SetSqlSessionValues(std::move(v));
}

} // namespace

// ---- Installation --------------------------------------------------------------------------

void InstallSessionSetup()
{
    TBasisClassHooks& hooks = TBasisClass::Hooks();
    hooks.Setup = RunSetupStep;
    hooks.DBPassword = [](const TBasisClass& s, TDataBaseType, TKovaraProgram prg, const QString& user,
                          const QString& password) { return CalcNPDBPassWord(s, prg, user, password); };
    ConnectSqlSessionValues();
    SetProfilerSessionProvider([] {
        TProfilerSessionValues v;
        if (const TBasisClass* s = CurrentBasisClass()) {
            v.DataBaseType = s->DataBaseType();
            v.DBName = s->DataBaseName();
            v.DBUserName = s->DB_UserName();
            v.MainFormHandle = s->MainFormHandle();
        }
        return v;
    });
}

void UninstallSessionSetup()
{
    TBasisClassHooks& hooks = TBasisClass::Hooks();
    hooks.Setup = nullptr;
    hooks.DBPassword = nullptr;
    DisconnectSqlSessionValues();
    SetProfilerSessionProvider(nullptr);
}

// ---- Registry and command line ------------------------------------------------------------

bool DataBaseTypeByName(const QString& Name, TDataBaseType& Type)
{
    static const struct {
        QLatin1String name;
        TDataBaseType type;
    } names[] = {{QLatin1String("MSSQL"), TDataBaseType::dtMsSQL},
                 {QLatin1String(""), TDataBaseType::dtReserved},
                 {QLatin1String("Oracle"), TDataBaseType::dtOracle},
                 {QLatin1String("AS400"), TDataBaseType::dtAS400}};
    for (const auto& n : names) {
        if (Name.compare(n.name, Qt::CaseInsensitive) == 0) {
            Type = n.type;
            return true;
        }
    }
    return false;
}

QStringList CommandLineValueLines(const QStringList& Params)
{
    QStringList lines;
    for (const QString& param : Params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? param : param.left(eq);
        name.remove(QLatin1Char('/'));
        if (eq >= 0 && IsFolderOverride(TrimBlanks(name)))
            lines << TrimBlanks(name + param.mid(eq));
        else
            lines << TrimBlanks(QString(param).remove(QLatin1Char('/')));
    }
    return lines;
}

QString CommandLineValue(const QStringList& Lines, const QString& Name)
{
    for (const QString& line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

void ReadRegistryAndCommandLine(TBasisClass& Session)
{
    Session.SetKovaraDebug(HasCommandSwitch(QStringLiteral("DEBUG")));
    {
        TRegistry machine(HKEY_LOCAL_MACHINE, TRegAccess::Read);
        if (machine.OpenKeyReadOnly(kMachineKey)) {
            Session.SetRootProgDir(ResolveRootFolder(machine.ReadString(QStringLiteral("KokDizin"))));
            Session.SetRightToLeft(HasCommandSwitch(QStringLiteral("RIGHTTOLEFT")));
            const QString rtl = QStringLiteral("RightToLeft");
            if (!Session.RightToLeft() && machine.ValueExists(rtl))
                Session.SetRightToLeft(machine.ReadBool(rtl));
            const QString perUser = QStringLiteral("KullaniciDetayliTS");
            const bool fromUserHive = Session.KovaraPrg() == TKovaraProgram::kpSarnit
                                   && machine.ValueExists(perUser) && machine.ReadBool(perUser);
            machine.CloseKey();
            ReadProgramKey(Session, fromUserHive ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
        }
    }
    ApplyCommandLine(Session);
}

// ---- Windows names -------------------------------------------------------------------------

void ReadWindowsNames(TBasisClass& Session)
{
    Session.SetIsTerminalServer(IsRemoteSession());
    Session.SetLoginName(WindowsName(LoginUserName()));
    Session.SetClientName(WindowsName(QSysInfo::machineHostName()));
}

// ---- Database keys --------------------------------------------------------------------------

const TKvxDBKeys& DBKeyFileBuffer(const QString& Folder)
{
    std::lock_guard lock(gKeyFileMutex);
    if (!gKeyFile) {
        auto keys = std::make_unique<TKvxDBKeys>();
        QFile file(Folder + QStringLiteral("DBSecur.Key"));
        if (file.open(QIODevice::ReadOnly)) {
            // A short or unreadable file leaves zeros where nothing was read.
            const qint64 n = file.read(reinterpret_cast<char*>(keys->Bytes.data()), qint64(keys->Bytes.size()));
            if (n < 0)
                keys->Bytes.fill(0);
        }
        gKeyFile = std::move(keys);
    }
    return *gKeyFile;
}

void ResetDBKeyFileBuffer()
{
    std::lock_guard lock(gKeyFileMutex);
    gKeyFile.reset();
}

void ApplyDatabaseKeys(TBasisClass& Session)
{
    const TKvxDBKeys keys = DBKeyFileBuffer(Session.DBGuvenlikDir());
    if (keys.Bytes[kFamilyKeyField * TKvxDBKeys::FieldSize] == 0)
        return;
    Session.SetKvxDBKeys(keys);
    if (HasSLGlobal())
        return;
    Session.SetDBSecurityKey(TrimBlanks(KeyField(keys, static_cast<int>(Session.KovaraPrg()))));
    Session.SetDBKvxSecurityKey(TrimBlanks(KeyField(keys, kFamilyKeyField)));
    Session.SetDB_PassWord(Session.CalcDBPassword(Session.DataBaseType(), Session.DB_UserName(), Session.DB_PassWord()));
}

QString CalcNPDBPassWord(const TBasisClass& Session, TKovaraProgram P, const QString& UserName,
                         const QString& Password)
{
    if (P == TKovaraProgram::kpYedek4)
        return Password;
    auto keylessPassword = [&] {
        const std::optional<QString> configured = DBPasswordSettings().KeylessPassword;
        return configured ? *configured : Password;
    };
    if (UserName.toUpper() != kCommonLogin) {
        const QString lineKey = KeyField(Session.KvxDBKeys(), static_cast<int>(P));
        if (!TrimBlanks(lineKey).isEmpty())
            return KovaraHashObj().DBPassWord(Session.Ortak64ProgDir(), UserName, lineKey);
        return DialectOf(Session.DataBaseType()).CompaniesAreSchemas() ? keylessPassword() : Password;
    }
    const QString familyKey = Session.DBKvxSecurityKey();
    if (!TrimBlanks(familyKey).isEmpty())
        return KovaraHashObj().DBPassWord(Session.Ortak64ProgDir(), kCommonLogin, familyKey);
    return keylessPassword();
}

} // namespace kvx
