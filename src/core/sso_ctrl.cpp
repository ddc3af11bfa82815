#include "core/sso_ctrl.h"

#include "core/host_files.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kvx {

namespace {

// Runs one operation of the service and raises its failing status.
template <class F>
void Call(F&& operation)
{
    ClearErrorInfo();
    OleCheck(std::forward<F>(operation)());
}

QString DomainUserName()
{
    QString domain, account;
    GetCurrentWindowsAccount(domain, account);
    return domain + u'\\' + account;
}

} // namespace

const QUuid& CoUserServiceClassId()
{
    static const QUuid id(QStringLiteral("{3F8FE30E-15BD-4A12-A1A3-7A57A0040CFC}"));
    return id;
}

void GetCurrentWindowsAccount(QString& Domain, QString& Account)
{
    Domain.clear();
    Account.clear();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    const QString host = QSysInfo::machineHostName();
    if (!found || host.isEmpty())
        return;
    Domain = host;
    Account = QString::fromLocal8Bit(found->pw_name);
}

TSsoCtrl::TSsoCtrl(std::int32_t Prog) : FApplicationId(Prog)
{
    const IPtr<IUnknown> object = CreateComObject(CoUserServiceClassId());
    FUserService = object.As<IUserService>();
    if (!FUserService)
        throw EOleSysError(StatusText(E_NOINTERFACE), E_NOINTERFACE);
    Call([&] { return Service().SetApplicationId(Prog); });
    CheckOpenSession(fLogedUserId, FLoggedUserName);
    if (fLogedUserId >= 0)
        GetUserType(FLoggedUserName, QString());
}

TSsoCtrl::~TSsoCtrl() = default;

bool TSsoCtrl::IsNonAppUser() const
{
    return FSSOUserType == TSsoUserType::SsoUserForStandard || FSSOUserType == TSsoUserType::SsoUserForWeb
        || FSSOUserType == TSsoUserType::SsoUserForStandardWeb;
}

// A type the client does not know has no login operation; answering
// success without asking would be a false login.
void TSsoCtrl::RequireKnownUserType() const
{
    if (!IsNonAppUser())
        throw Exception(QStringLiteral("Unknown single sign-on user type %1").arg(static_cast<int>(FSSOUserType)));
}

bool TSsoCtrl::UsesNewerLogin() { return IsSsoComVersionAtLeast(0, 262) || IsSsoComVersionAtLeast(1, 30); }

void TSsoCtrl::SetApplicationId(std::int32_t applicationId)
{
    Call([&] { return Service().SetApplicationId(applicationId); });
    FApplicationId = applicationId;
}

std::uint8_t TSsoCtrl::CheckOpenSession(std::int32_t& UserId, QString& UserName)
{
    if (SkipsSessionCheck())
        return 0;
    try {
        UserName.clear();
        UserId = -1;
        TSsoOpenSessionResult r;
        Call([&] { return Service().CheckOpenSession(&r); });
        if (r.Status == 0 && r.UserId > 0) {
            UserId = r.UserId;
            UserName = r.UserName;
        }
        return static_cast<std::uint8_t>(r.Status);
    } catch (const std::exception&) {
        return 2; // an unanswered question counts as no open session
    }
}

bool TSsoCtrl::CheckLoginToProgram()
{
    if (SkipsSessionCheck())
        return true;
    TSsoLoginCheckResult r;
    Call([&] { return Service().CheckLoginToProgram(&r); });
    return r.Status == 0 && r.Number > 0;
}

TSsoUserType TSsoCtrl::GetUserType(const QString& userName, const QString& uId)
{
    std::int32_t type = 0;
    Call([&] { return Service().GetUserType(userName, uId, &type); });
    FSSOUserType = static_cast<TSsoUserType>(type);
    return FSSOUserType;
}

std::uint8_t TSsoCtrl::FinishLogin(const TSsoLoginResult& r, std::int32_t& UserId, QString& Msg, bool keepMsgOnFailure)
{
    const std::int32_t s = r.Status;
    if (s != 0 && s != 1) {
        UserId = s == 17 ? r.UserId : -1;
        if (!keepMsgOnFailure && (s == 20 || s == 22))
            Msg = r.Message;
        return static_cast<std::uint8_t>(s);
    }
    FLoggedUserName = r.UserName;
    FSSOToken = r.Token;
    Msg = r.Message;
    UserId = r.UserId;
    return 0;
}

std::uint8_t TSsoCtrl::RunLogin(const std::function<HRESULT(TSsoLoginResult*)>& AppCall,
                                const std::function<HRESULT(TSsoLoginResult*, bool Newer)>& OtherCall,
                                std::int32_t& UserId, QString& Msg)
{
    FLoggedUserName.clear();
    FSSOToken.clear();
    TSsoLoginResult r;
    if (IsAppUser()) {
        Call([&] { return AppCall(&r); });
    } else {
        RequireKnownUserType();
        const bool newer = UsesNewerLogin();
        Call([&] { return OtherCall(&r, newer); });
    }
    return FinishLogin(r, UserId, Msg, false);
}

std::uint8_t TSsoCtrl::Login(const QString& UserName, const QString& Password, std::int32_t& UserId, QString& Msg,
                             const QString& Text5, const QString& Text6, bool Flag7, std::int32_t Int8)
{
    return RunLogin([&](TSsoLoginResult* r) { return Service().AppLogin(UserName, Password, QString(), r); },
                    [&](TSsoLoginResult* r, bool newer) {
                        return newer ? Service().LoginEx(UserName, Password, Text5, Text6, Flag7, Int8, r)
                                     : Service().Login(UserName, Password, r);
                    },
                    UserId, Msg);
}

std::uint8_t TSsoCtrl::IDMNewLogin(const QString& UserName, const QString& Password, std::int32_t& UserId,
                                   QString& Msg, const QString& Text5, const QString& Text6, bool Flag7,
                                   std::int32_t Int8)
{
    // Both versions call the same operation; the version is read all the same.
    return RunLogin([&](TSsoLoginResult* r) { return Service().IDMNewAppLogin(UserName, Password, QVariant(), r); },
                    [&](TSsoLoginResult* r, bool) {
                        return Service().IDMNewLogin(UserName, Password, Text5, Text6, Flag7, Int8, r);
                    },
                    UserId, Msg);
}

std::uint8_t TSsoCtrl::LoginWithDomainName(std::int32_t& UserId, QString& Msg)
{
    return Login(DomainUserName(), QString(), UserId, Msg, QString(), QString(), false, -1);
}

std::int32_t TSsoCtrl::TakeSessionLogin(const TSsoLoginResult& r, QString& Msg)
{
    FLoggedUserName = r.UserName;
    FSSOToken = r.Token;
    Msg = r.Message;
    return r.Status;
}

std::int32_t TSsoCtrl::LoginWithCurrentSession(const QString& UserName, std::int32_t Int2, QString& Msg,
                                               const QString& Text4, const QString& Text5, bool Flag6,
                                               std::int32_t Int7)
{
    TSsoLoginResult r;
    if (IsAppUser())
        Call([&] { return Service().AppLoginWithCurrentSession(UserName, Int2, QVariant(), &r); });
    else if (UsesNewerLogin())
        Call([&] { return Service().LoginWithCurrentSessionEx(UserName, Int2, Text4, Text5, Flag6, Int7, &r); });
    else
        Call([&] { return Service().LoginWithCurrentSession(UserName, Int2, &r); });
    return TakeSessionLogin(r, Msg);
}

std::int32_t TSsoCtrl::IDMLoginCurrentSession(const QString& UserName, const QString& Text2, QString& Msg,
                                              const QString& Text4, const QString& Text5, bool Flag6,
                                              std::int32_t Int7)
{
    if (IsNonAppUser())
        UsesNewerLogin(); // read as for the other logins; every type calls the same operation
    TSsoLoginResult r;
    Call([&] { return Service().IDMLoginCurrentSession(UserName, Text2, Text4, Text5, Flag6, Int7, &r); });
    return TakeSessionLogin(r, Msg);
}

std::uint8_t TSsoCtrl::SaveUser(const QString& A, const QString& B, const QString& C, std::int32_t D, std::int32_t E)
{
    std::int32_t status = 0;
    Call([&] { return Service().SaveUser(A, B, C, E, D, &status); });
    return static_cast<std::uint8_t>(status);
}

bool TSsoCtrl::CheckDomainUser(QString& UserName)
{
    UserName = DomainUserName();
    std::int32_t count = 0;
    Call([&] { return Service().CheckDomainUser(UserName, &count); });
    return count > 0;
}

std::int32_t TSsoCtrl::GetUserCount()
{
    std::int32_t count = 0;
    Call([&] { return Service().GetUserCount(&count); });
    return count;
}

void TSsoCtrl::Logoff()
{
    if (IsAppUser()) {
        WordBool done = 0;
        Call([&] { return Service().RemoveAppLogin(QString(), &done); });
    } else if (IsNonAppUser()) {
        std::int32_t status = 0;
        Call([&] { return Service().Logoff(&status); });
    }
}

void TSsoCtrl::Logoff(const QString& guid, std::int32_t appId)
{
    if (IsAppUser()) {
        WordBool done = 0;
        Call([&] { return Service().RemoveAppLogin(QString(), &done); });
    } else if (IsNonAppUser()) {
        std::int32_t status = 0;
        Call([&] { return Service().LogoffSession(guid, appId, &status); });
    }
}

bool TSsoCtrl::RemovePelkAppLogin(const QString& AppName)
{
    WordBool done = 0;
    Call([&] { return Service().RemoveAppLogin(AppName, &done); });
    return FromWordBool(done);
}

bool TSsoCtrl::RemoveUserOldLogins(const QString& ssoUserName)
{
    WordBool done = 0;
    Call([&] { return Service().RemoveUserOldLogins(ssoUserName, &done); });
    return FromWordBool(done);
}

QString TSsoCtrl::ChangePassWord(std::int32_t UserId, const QString& newPassword)
{
    QString answer;
    Call([&] { return Service().ChangePassWord(UserId, newPassword, &answer); });
    return answer;
}

std::uint8_t TSsoCtrl::AddPelkAppLogin(const QString& UserName, const QString& Text2, const QString& Text3,
                                       std::int32_t& UserId, QString& Msg)
{
    FLoggedUserName.clear();
    FSSOToken.clear();
    GetUserType(UserName, QString());
    TSsoLoginResult r;
    Call([&] { return Service().AppLogin(UserName, Text2, Text3, &r); });
    return FinishLogin(r, UserId, Msg, true);
}

std::int32_t TSsoCtrl::AddTravixLogin(const QString& Token, const QString& User, const QString& Password,
                                      std::int32_t& UserId, QString& UserNameOut, QString& TokenOut, bool Flag7,
                                      bool ByToken, const QString& Text9, const QString& Text10, std::int32_t Int11)
{
    try {
        UserId = -1;
        TSsoLoginResult r;
        if (ByToken) {
            QString u = User, p = Password;
            if (!Token.isEmpty()) {
                TSsoCredentials c;
                Call([&] { return Service().GetTravixCredentials(Token, &c); });
                u = c.UserName;
                p = c.Password;
            }
            Call([&] { return Service().AddTravixLoginByToken(Token, u, p, Flag7, -1, 0, &r); });
        } else {
            Call([&] { return Service().AddTravixLogin(Token, User, Password, Flag7, Text9, Text10, Int11, &r); });
        }
        UserId = r.UserId;
        UserNameOut = r.UserName;
        TokenOut = r.Token;
        return r.Status;
    } catch (const Exception& e) {
        throw Exception(e.Message());
    }
}

std::int32_t TSsoCtrl::IDMAddTravixLogin(const QString& Token, const QString& User, const QString& Password,
                                         std::int32_t& UserId, QString& UserNameOut, QString& TokenOut, bool Flag7,
                                         bool ByToken, const QString& Text9, const QString& Text10,
                                         std::int32_t Int11)
{
    try {
        UserId = -1;
        TSsoLoginResult r;
        if (ByToken) {
            if (!Token.isEmpty()) {
                TSsoCredentials unused;
                Call([&] { return Service().GetTravixCredentials(Token, &unused); });
            }
            Call([&] { return Service().IDMAddTravixLoginByToken(User, Password, Token, Flag7, -1, 0, &r); });
        } else {
            Call([&] {
                return Service().IDMAddTravixLogin(User, Password, Token, Flag7, Text9, Text10, Int11, &r);
            });
        }
        UserId = r.UserId;
        UserNameOut = r.UserName;
        TokenOut = r.Token;
        return r.Status;
    } catch (const Exception& e) {
        throw Exception(e.Message());
    }
}

QString TSsoCtrl::GetRestAddress()
{
    QString address;
    Call([&] { return Service().GetRestAddress(&address); });
    return address;
}

QString TSsoCtrl::GetFileVersion()
{
    QString version;
    Call([&] { return Service().GetFileVersion(&version); });
    return version;
}

std::int32_t TSsoCtrl::GetUserId(const QString& userName)
{
    std::int32_t id = 0;
    Call([&] { return Service().GetUserId(userName, &id); });
    return id;
}

QString TSsoCtrl::GetUserName(std::int32_t pSSOUserId)
{
    QString name;
    Call([&] { return Service().GetUserName(pSSOUserId, &name); });
    return name;
}

bool TSsoCtrl::GetRegInfo(TRegInfo& pRegInfo)
{
    pRegInfo = TRegInfo{};
    TSsoRegistration r;
    Call([&] { return Service().GetRegInfo(&r); });
    if (r.Status == 0) {
        pRegInfo.UName = r.UserName;
        pRegInfo.PWord = r.Password;
    }
    return true;
}

void TSsoCtrl::GetIDMSettings(bool& pIDMEnabled, QString& pIDMUrl, QString& pTenantID, bool& pMandatory,
                              TDateTime& pMandatoryDate, bool& pWarning)
{
    TSsoIDMSettings r;
    Call([&] { return Service().GetIDMSettings(&r); });
    if (r.Status != 0)
        return;
    pIDMEnabled = r.Enabled;
    pIDMUrl = r.Url;
    pTenantID = r.TenantId;
    pMandatory = r.Mandatory;
    pMandatoryDate = r.MandatoryDate;
    pWarning = r.Warning;
}

} // namespace kvx
