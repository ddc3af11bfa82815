#pragma once
// The client of the family's single sign-on user service.
//
// The service is an automation object created by its class id
// (CoUserServiceClassId) from the factory table that plug-in libraries fill
// (platform/automation.h); IUserService below is the interface it answers.
// Its operations are listed in the order the client knows them by (the
// "position" in each comment); operations the client does not use are left out.
// Every operation returns a status; a failing status is raised on the
// client's side (OleCheck), except inside CheckOpenSession, which answers 2.
//
// Login method: for users of the standard, web and standard-web types the
// newer login operations are used when the installed sign-on component
// (<shared program folder>/../SSO/Kovara.Framework.SsoService.SsoCom.dll)
// carries version major >= 2, release >= 2 and build >= 262, or major >= 9
// and release >= 30 (the minor number plays no part). A component that is
// missing or carries no version takes the older operations.
#include "platform/automation.h"
#include "platform/tdatetime.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

namespace kvx {

enum class TSsoUserType : std::uint8_t {
    SsoUserForStandard = 0,
    SsoUserForWeb = 1,
    SsoUserforApp = 2,
    SsoUserForStandardWeb = 3,
};

struct TRegInfo {
    QString UName;
    QString PWord;
};

// ---- Answers of the service -------------------------------------------------------------

struct TSsoLoginResult {
    QString UserName;
    QString Token;
    std::int32_t UserId = -1;
    std::int32_t Status = 0; // 0 = success
    QString Message;
};

struct TSsoOpenSessionResult {
    QString UserName;
    std::int32_t UserId = -1;
    std::int32_t Status = 0;
};

struct TSsoLoginCheckResult {
    std::int32_t Number = 0; // above 0: logged in to the program
    std::int32_t Status = 0;
};

struct TSsoCredentials {
    QString UserName;
    QString Password;
};

struct TSsoRegistration {
    QString UserName;
    QString Password;
    std::int32_t Status = 0;
};

struct TSsoIDMSettings {
    bool Enabled = false;
    QString Url;
    QString TenantId;
    TDateTime MandatoryDate;
    bool Mandatory = false;
    bool Warning = false;
    std::int32_t Status = 0;
};

// Class id of the user service (CoUserService).
const QUuid& CoUserServiceClassId();

struct IUserService : virtual IUnknown {
    KVX_INTERFACE_ID("{5B6F22DD-FB7A-45CF-BDBE-4FD517B45C6A}")
    virtual HRESULT CheckOpenSession(TSsoOpenSessionResult* Result) = 0;                               // 0
    virtual HRESULT Logoff(std::int32_t* Status) = 0;                                                   // 2
    virtual HRESULT CheckLoginToProgram(TSsoLoginCheckResult* Result) = 0;                              // 3
    virtual HRESULT SetApplicationId(std::int32_t ApplicationId) = 0;                                  // 4
    virtual HRESULT SaveUser(const QString& A, const QString& B, const QString& C, std::int32_t E,
                             std::int32_t D, std::int32_t* Status) = 0;                                 // 5
    virtual HRESULT LoginWithCurrentSession(const QString& UserName, std::int32_t Int2,
                                            TSsoLoginResult* Result) = 0;                               // 6
    virtual HRESULT CheckDomainUser(const QString& DomainUser, std::int32_t* Count) = 0;               // 7
    virtual HRESULT GetUserCount(std::int32_t* Count) = 0;                                              // 8
    virtual HRESULT Login(const QString& UserName, const QString& Password, TSsoLoginResult* Result) = 0; // 11
    virtual HRESULT AddTravixLogin(const QString& Token, const QString& User, const QString& Password, bool Flag,
                                   const QString& Text9, const QString& Text10, std::int32_t Int11,
                                   TSsoLoginResult* Result) = 0;                                        // 12
    virtual HRESULT LogoffSession(const QString& Guid, std::int32_t AppId, std::int32_t* Status) = 0;   // 13
    virtual HRESULT ChangePassWord(std::int32_t UserId, const QString& NewPassword, QString* Answer) = 0; // 14
    virtual HRESULT AddTravixLoginByToken(const QString& Token, const QString& User, const QString& Password,
                                          bool Flag, std::int32_t MinusOne, std::int32_t Zero,
                                          TSsoLoginResult* Result) = 0;                                 // 17
    virtual HRESULT GetTravixCredentials(const QString& Token, TSsoCredentials* Result) = 0;           // 20
    virtual HRESULT AppLogin(const QString& UserName, const QString& Text2, const QString& Text3,
                             TSsoLoginResult* Result) = 0;                                              // 21
    virtual HRESULT AppLoginWithCurrentSession(const QString& UserName, std::int32_t Int2, const QVariant& Empty,
                                               TSsoLoginResult* Result) = 0;                            // 22
    virtual HRESULT RemoveAppLogin(const QString& AppName, WordBool* Done) = 0;                         // 23
    virtual HRESULT GetUserType(const QString& UserName, const QString& UserId, std::int32_t* Type) = 0; // 24
    virtual HRESULT RemoveUserOldLogins(const QString& SsoUserName, WordBool* Done) = 0;               // 27
    virtual HRESULT LoginWithCurrentSessionEx(const QString& UserName, std::int32_t Int2, const QString& Text4,
                                              const QString& Text5, bool Flag6, std::int32_t Int7,
                                              TSsoLoginResult* Result) = 0;                             // 28
    virtual HRESULT LoginEx(const QString& UserName, const QString& Password, const QString& Text5,
                            const QString& Text6, bool Flag7, std::int32_t Int8, TSsoLoginResult* Result) = 0; // 29
    virtual HRESULT GetRestAddress(QString* Address) = 0;                                              // 31
    virtual HRESULT GetFileVersion(QString* Version) = 0;                                              // 32
    virtual HRESULT GetUserId(const QString& UserName, std::int32_t* UserId) = 0;                      // 33
    virtual HRESULT GetRegInfo(TSsoRegistration* Result) = 0;                                          // 34
    virtual HRESULT IDMNewLogin(const QString& UserName, const QString& Password, const QString& Text5,
                                const QString& Text6, bool Flag7, std::int32_t Int8, TSsoLoginResult* Result) = 0; // 35
    virtual HRESULT IDMLoginCurrentSession(const QString& UserName, const QString& Text2, const QString& Text4,
                                           const QString& Text5, bool Flag6, std::int32_t Int7,
                                           TSsoLoginResult* Result) = 0;                                // 36
    virtual HRESULT IDMAddTravixLogin(const QString& User, const QString& Password, const QString& Token,
                                      bool Flag, const QString& Text9, const QString& Text10, std::int32_t Int11,
                                      TSsoLoginResult* Result) = 0;                                     // 37
    virtual HRESULT IDMAddTravixLoginByToken(const QString& User, const QString& Password, const QString& Token,
                                             bool Flag, std::int32_t MinusOne, std::int32_t Zero,
                                             TSsoLoginResult* Result) = 0;                              // 38
    virtual HRESULT IDMNewAppLogin(const QString& UserName, const QString& Password, const QVariant& Empty,
                                   TSsoLoginResult* Result) = 0;                                        // 39
    virtual HRESULT GetIDMSettings(TSsoIDMSettings* Result) = 0;                                        // 40
    virtual HRESULT GetUserName(std::int32_t SsoUserId, QString* UserName) = 0;                        // 41
};
using IUserServicePtr = IPtr<IUserService>;

class TSsoCtrl {
public:
    // Creates the service (raises when no service is registered), binds it to
    // Prog and picks up an open sign-on session. Applications 9 and 23 never
    // ask about open sessions.
    explicit TSsoCtrl(std::int32_t Prog);
    ~TSsoCtrl();
    TSsoCtrl(const TSsoCtrl&) = delete;
    TSsoCtrl& operator=(const TSsoCtrl&) = delete;

    const QString& SSOToken() const { return FSSOToken; }
    const QString& LoggedUserName() const { return FLoggedUserName; }
    std::int32_t ApplicationId() const { return FApplicationId; }
    std::int32_t LogedUserId() const { return fLogedUserId; }
    TSsoUserType SSOUserType() const { return FSSOUserType; }

    void SetApplicationId(std::int32_t applicationId);
    // 0 without asking for applications 9 and 23; the service's status
    // otherwise; 2 when asking fails.
    std::uint8_t CheckOpenSession(std::int32_t& UserId, QString& UserName);
    bool CheckLoginToProgram();
    TSsoUserType GetUserType(const QString& userName, const QString& uId);

    // 0 on success (the service answered 0 or 1), else the service's status;
    // UserId gets the result's user id for 17 (else -1), Msg the service's
    // message for 20 and 22.
    std::uint8_t Login(const QString& UserName, const QString& Password, std::int32_t& UserId, QString& Msg,
                       const QString& Text5 = QString(), const QString& Text6 = QString(), bool Flag7 = false,
                       std::int32_t Int8 = -1);
    std::uint8_t IDMNewLogin(const QString& UserName, const QString& Password, std::int32_t& UserId, QString& Msg,
                             const QString& Text5, const QString& Text6, bool Flag7, std::int32_t Int8);
    std::uint8_t LoginWithDomainName(std::int32_t& UserId, QString& Msg);
    std::int32_t LoginWithCurrentSession(const QString& UserName, std::int32_t Int2, QString& Msg, const QString& Text4,
                                         const QString& Text5, bool Flag6, std::int32_t Int7);
    std::int32_t IDMLoginCurrentSession(const QString& UserName, const QString& Text2, QString& Msg,
                                        const QString& Text4, const QString& Text5, bool Flag6, std::int32_t Int7);
    std::uint8_t SaveUser(const QString& A, const QString& B, const QString& C, std::int32_t D, std::int32_t E);
    bool CheckDomainUser(QString& UserName);
    std::int32_t GetUserCount();
    void Logoff();
    void Logoff(const QString& guid, std::int32_t appId);
    bool RemovePelkAppLogin(const QString& AppName);
    bool RemoveUserOldLogins(const QString& ssoUserName);
    QString ChangePassWord(std::int32_t UserId, const QString& newPassword);
    std::uint8_t AddPelkAppLogin(const QString& UserName, const QString& Text2, const QString& Text3,
                                 std::int32_t& UserId, QString& Msg);
    // The status of the service's answer; any failure is raised again as the
    // framework's general exception with the same message.
    std::int32_t AddTravixLogin(const QString& Token, const QString& User, const QString& Password,
                                std::int32_t& UserId, QString& UserNameOut, QString& TokenOut, bool Flag7,
                                bool ByToken, const QString& Text9, const QString& Text10, std::int32_t Int11);
    std::int32_t IDMAddTravixLogin(const QString& Token, const QString& User, const QString& Password,
                                   std::int32_t& UserId, QString& UserNameOut, QString& TokenOut, bool Flag7,
                                   bool ByToken, const QString& Text9, const QString& Text10, std::int32_t Int11);
    QString GetRestAddress();
    QString GetFileVersion();
    std::int32_t GetUserId(const QString& userName);
    QString GetUserName(std::int32_t pSSOUserId);
    bool GetRegInfo(TRegInfo& pRegInfo);
    // The six outputs change only when the service answers status 0.
    void GetIDMSettings(bool& pIDMEnabled, QString& pIDMUrl, QString& pTenantID, bool& pMandatory,
                        TDateTime& pMandatoryDate, bool& pWarning);

private:
    bool SkipsSessionCheck() const { return FApplicationId == 9 || FApplicationId == 23; }
    bool IsAppUser() const { return FSSOUserType == TSsoUserType::SsoUserforApp; }
    bool IsNonAppUser() const;
    void RequireKnownUserType() const;
    // The installed sign-on component selects the newer login operations.
    static bool UsesNewerLogin();
    // Clears the last login, asks the service (AppCall for app users, else
    // OtherCall with the version rule's answer) and finishes as Login does.
    std::uint8_t RunLogin(const std::function<HRESULT(TSsoLoginResult*)>& AppCall,
                          const std::function<HRESULT(TSsoLoginResult*, bool Newer)>& OtherCall, std::int32_t& UserId,
                          QString& Msg);
    std::uint8_t FinishLogin(const TSsoLoginResult& r, std::int32_t& UserId, QString& Msg, bool keepMsgOnFailure);
    std::int32_t TakeSessionLogin(const TSsoLoginResult& r, QString& Msg);
    IUserService& Service() const { return *FUserService; }

    IUserServicePtr FUserService;
    QString FSSOToken;
    QString FLoggedUserName;
    TSsoUserType FSSOUserType = TSsoUserType::SsoUserForStandard;
    std::int32_t fLogedUserId = -1;
    std::int32_t FApplicationId = 0;
};

// DOMAIN\account of the user the process runs as (here: the host name and
// the login name); both empty when they cannot be read.
void GetCurrentWindowsAccount(QString& Domain, QString& Account);

} // namespace kvx
