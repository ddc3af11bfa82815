/*
 * Tests the single sign-on client against a COM user service that is replaced by an in-process
 * fake, registered under the real class id. The fake logs the position number of each operation
 * and returns prepared answers, so the tests see which operation the client chose, how it ordered
 * the arguments and what it made of the status. Creating a client already calls the service:
 * answers must be set before construction, and the logs are usually cleared after it. A component
 * file in a temporary installation steers the choice between older and newer login operations. The
 * last test covers the notification host, which is derived from the service's REST address.
 */
#include "core/sso_ctrl.h"

#include "core/basis_class.h"
#include "core/routine_helpers.h"
#include "host_test_env.h"
#include "support_dll_test_env.h"

#include <QDir>

using namespace kvx;
using namespace kvx::test;

namespace {

// A user service that records the positions of the operations it is asked
// for and answers what the test put in.
class TTestUserService : public TInterfacedObject, public virtual IUserService {
public:
    QList<int> Positions;
    // Operations that pass no argument list add no entry here, so an index in this list does not
    // match the same index in Positions.
    QStringList Arguments;        // of the login operations, joined by '|'
    TSsoOpenSessionResult OpenSession;
    TSsoLoginCheckResult LoginCheck;
    TSsoLoginResult LoginAnswer;
    TSsoCredentials Credentials;
    TSsoIDMSettings Settings;
    std::int32_t UserType = 0;
    // This is the outcome of the COM call itself, separate from the status number carried inside
    // the result record.
    HRESULT OpenSessionStatus = S_OK;
    QString RestAddress = QStringLiteral("https://sso.example:8443/rest");
    HRESULT RestAddressStatus = S_OK;

    HRESULT CheckOpenSession(TSsoOpenSessionResult* r) override { return Answer(0, r, OpenSession, OpenSessionStatus); }
    HRESULT Logoff(std::int32_t* s) override { return Answer(2, s, 0); }
    HRESULT CheckLoginToProgram(TSsoLoginCheckResult* r) override { return Answer(3, r, LoginCheck); }
    HRESULT SetApplicationId(std::int32_t id) override { return Record(4, {QString::number(id)}); }
    // The integers are logged in the order in which they arrive, so a test can see what the client
    // did with its own order.
    HRESULT SaveUser(const QString& a, const QString& b, const QString& c, std::int32_t e, std::int32_t d,
                     std::int32_t* s) override
    {
        Record(5, {a, b, c, QString::number(e), QString::number(d)});
        *s = 0;
        return S_OK;
    }
    HRESULT LoginWithCurrentSession(const QString& u, std::int32_t i, TSsoLoginResult* r) override
    {
        return Login(6, r, {u, QString::number(i)});
    }
    HRESULT CheckDomainUser(const QString& u, std::int32_t* c) override
    {
        Record(7, {u});
        *c = 1;
        return S_OK;
    }
    HRESULT GetUserCount(std::int32_t* c) override { return Answer(8, c, 3); }
    HRESULT Login(const QString& u, const QString& p, TSsoLoginResult* r) override { return Login(11, r, {u, p}); }
    HRESULT AddTravixLogin(const QString& t, const QString& u, const QString& p, bool f, const QString& t9,
                           const QString& t10, std::int32_t i, TSsoLoginResult* r) override
    {
        return Login(12, r, {t, u, p, Flag(f), t9, t10, QString::number(i)});
    }
    HRESULT LogoffSession(const QString& g, std::int32_t a, std::int32_t* s) override
    {
        Record(13, {g, QString::number(a)});
        *s = 0;
        return S_OK;
    }
    HRESULT ChangePassWord(std::int32_t, const QString&, QString* a) override { return Answer(14, a, QStringLiteral("ok")); }
    HRESULT AddTravixLoginByToken(const QString& t, const QString& u, const QString& p, bool f, std::int32_t m,
                                  std::int32_t z, TSsoLoginResult* r) override
    {
        return Login(17, r, {t, u, p, Flag(f), QString::number(m), QString::number(z)});
    }
    HRESULT GetTravixCredentials(const QString& t, TSsoCredentials* r) override
    {
        Record(20, {t});
        *r = Credentials;
        return S_OK;
    }
    HRESULT AppLogin(const QString& u, const QString& t2, const QString& t3, TSsoLoginResult* r) override
    {
        return Login(21, r, {u, t2, t3});
    }
    // The unnamed variant is not logged, so no test can notice a change in what the client passes
    // there.
    HRESULT AppLoginWithCurrentSession(const QString& u, std::int32_t i, const QVariant&, TSsoLoginResult* r) override
    {
        return Login(22, r, {u, QString::number(i)});
    }
    HRESULT RemoveAppLogin(const QString& a, WordBool* d) override
    {
        Record(23, {a});
        *d = VARIANT_TRUE;
        return S_OK;
    }
    // The type is read at the time of the call, so a test can change it between two calls on the
    // same client.
    HRESULT GetUserType(const QString&, const QString&, std::int32_t* t) override { return Answer(24, t, UserType); }
    HRESULT RemoveUserOldLogins(const QString&, WordBool* d) override { return Answer(27, d, VARIANT_TRUE); }
    HRESULT LoginWithCurrentSessionEx(const QString& u, std::int32_t i, const QString& t4, const QString& t5, bool f,
                                      std::int32_t i7, TSsoLoginResult* r) override
    {
        return Login(28, r, {u, QString::number(i), t4, t5, Flag(f), QString::number(i7)});
    }
    HRESULT LoginEx(const QString& u, const QString& p, const QString& t5, const QString& t6, bool f, std::int32_t i,
                    TSsoLoginResult* r) override
    {
        return Login(29, r, {u, p, t5, t6, Flag(f), QString::number(i)});
    }
    HRESULT GetRestAddress(QString* a) override { return Answer(31, a, RestAddress, RestAddressStatus); }
    HRESULT GetFileVersion(QString* v) override { return Answer(32, v, QStringLiteral("2.0.2.262")); }
    HRESULT GetUserId(const QString&, std::int32_t* id) override { return Answer(33, id, 7); }
    HRESULT GetRegInfo(TSsoRegistration* r) override { return Answer(34, r, TSsoRegistration{}); }
    HRESULT IDMNewLogin(const QString& u, const QString& p, const QString& t5, const QString& t6, bool f,
                        std::int32_t i, TSsoLoginResult* r) override
    {
        return Login(35, r, {u, p, t5, t6, Flag(f), QString::number(i)});
    }
    HRESULT IDMLoginCurrentSession(const QString& u, const QString& t2, const QString& t4, const QString& t5, bool f,
                                   std::int32_t i, TSsoLoginResult* r) override
    {
        return Login(36, r, {u, t2, t4, t5, Flag(f), QString::number(i)});
    }
    // The IDM forms take user and password before the token, while the plain forms take the token
    // first. Mixing them up would still compile, as all three are strings; the logged order is
    // what reveals it.
    HRESULT IDMAddTravixLogin(const QString& u, const QString& p, const QString& t, bool f, const QString& t9,
                              const QString& t10, std::int32_t i, TSsoLoginResult* r) override
    {
        return Login(37, r, {u, p, t, Flag(f), t9, t10, QString::number(i)});
    }
    HRESULT IDMAddTravixLoginByToken(const QString& u, const QString& p, const QString& t, bool f, std::int32_t m,
                                     std::int32_t z, TSsoLoginResult* r) override
    {
        return Login(38, r, {u, p, t, Flag(f), QString::number(m), QString::number(z)});
    }
    HRESULT IDMNewAppLogin(const QString& u, const QString& p, const QVariant&, TSsoLoginResult* r) override
    {
        return Login(39, r, {u, p});
    }
    HRESULT GetIDMSettings(TSsoIDMSettings* r) override { return Answer(40, r, Settings); }
    HRESULT GetUserName(std::int32_t, QString* n) override { return Answer(41, n, QStringLiteral("AYSE")); }

protected:
    void* GetInterface(const QUuid& iid) override
    {
        // The cast is needed because the interface is a virtual base and may lie at another
        // address than the object. Returning a bare this as void* would hand the caller a pointer
        // with the wrong method table. Other ids go to the base class.
        if (iid == IUserService::IID())
            return static_cast<IUserService*>(this);
        return TInterfacedObject::GetInterface(iid);
    }

private:
    static QString Flag(bool f) { return f ? QStringLiteral("T") : QStringLiteral("F"); }
    // An empty list is not logged, but a list holding one empty string is, as an empty entry. The
    // logoff checks for app users rely on that.
    HRESULT Record(int position, const QStringList& args = {})
    {
        Positions << position;
        if (!args.isEmpty())
            Arguments << args.join(u'|');
        return S_OK;
    }
    // The value is written even when the status is a failure, so a client that ignores the HRESULT
    // would pick up the prepared data and fail the tests for failing calls.
    template <class T, class V>
    HRESULT Answer(int position, T* out, const V& value, HRESULT status = S_OK)
    {
        Record(position);
        *out = value;
        return status;
    }
    // Shares its name with the service operation. A leading integer selects this helper, a leading
    // string the interface method, so the calls above do not recurse.
    HRESULT Login(int position, TSsoLoginResult* r, const QStringList& args)
    {
        Record(position, args);
        *r = LoginAnswer;
        return S_OK;
    }
};

class SsoCtrl : public ::testing::Test {
protected:
    // The session gets the temporary root, and the SSO folder must exist before a test puts a
    // component file into it.
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        QDir(inst.Root()).mkdir(QStringLiteral("SSO"));
        service = IPtr<TTestUserService>(new TTestUserService);
        // The factory hands out the same service object each time, so all clients of a test write
        // into one log. It captures the fixture, so it must not remain registered after the test.
        RegisterComObjectFactory(QStringLiteral("Kovara.UserService"), CoUserServiceClassId(),
                                 [this] { return IPtr<IUnknown>(service.get()); });
    }
    void TearDown() override
    {
        // Tests that simulate a missing service have already removed the registration, so this
        // call must also cope with an id that is no longer registered.
        UnregisterComObjectFactory(CoUserServiceClassId());
        session.reset();
    }
    void ComponentVersion(std::array<std::uint16_t, 4> v)
    {
        // The path is joined without a separator, so Root() has to end with one.
        PutFileOfVersion(inst.Root() + QStringLiteral("SSO/Kovara.Framework.SsoService.SsoCom.dll"), v);
    }
    TSsoCtrl Client(std::int32_t app = 0, std::int32_t userType = 0)
    {
        // The type is set before the client exists because construction may already ask for it.
        service->UserType = userType;
        return TSsoCtrl(app);
    }

    // Members are destroyed in reverse order, so the installation outlives both the session and
    // the service.
    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
    IPtr<TTestUserService> service;
};

TEST_F(SsoCtrl, CreationBindsTheApplicationAndPicksUpTheOpenSession)
{
    service->OpenSession = {QStringLiteral("AYSE"), 12, 0};
    service->UserType = int(TSsoUserType::SsoUserForWeb);
    TSsoCtrl sso(5);
    // The application id is set first (4), then the open session is asked for (0), and then the
    // type of the user found there (24).
    EXPECT_EQ(service->Positions, QList<int>({4, 0, 24}));
    EXPECT_EQ(sso.LogedUserId(), 12);
    EXPECT_EQ(sso.LoggedUserName(), QStringLiteral("AYSE"));
    EXPECT_EQ(sso.SSOUserType(), TSsoUserType::SsoUserForWeb);
    EXPECT_EQ(sso.GetRestAddress(), QStringLiteral("https://sso.example:8443/rest"));
    EXPECT_FALSE(sso.CheckLoginToProgram()) << "the service answers the number 0";
}

TEST_F(SsoCtrl, ApplicationsThatSkipTheSessionCheck)
{
    service->OpenSession = {QStringLiteral("AYSE"), 12, 0};
    for (std::int32_t app : {9, 23}) {
        SCOPED_TRACE(app);
        // Both clients share one log, so it is emptied before each of them.
        service->Positions.clear();
        TSsoCtrl sso(app);
        EXPECT_EQ(service->Positions, QList<int>({4})) << "no session question, no user type";
        EXPECT_EQ(sso.LogedUserId(), -1);
        // The arguments start with recognisable values. The call returns 0 but leaves them
        // untouched, so 0 alone does not mean that a user was filled in.
        std::int32_t id = 55;
        QString name = QStringLiteral("önceki");
        EXPECT_EQ(sso.CheckOpenSession(id, name), 0);
        EXPECT_EQ(id, 55);
        EXPECT_EQ(name, QStringLiteral("önceki"));
        // The same default answer of the service gave false for application 5, so the true here
        // cannot come from that answer.
        EXPECT_TRUE(sso.CheckLoginToProgram());
    }
}

TEST_F(SsoCtrl, AFailingSessionQuestionAnswersTwoAndAMissingServiceRaises)
{
    // A failing session question does not stop construction: the client exists with user id -1.
    // Asked directly, it reports the failure as 2.
    service->OpenSessionStatus = E_FAIL;
    TSsoCtrl sso(1);
    EXPECT_EQ(sso.LogedUserId(), -1);
    std::int32_t id = 0;
    QString name;
    EXPECT_EQ(sso.CheckOpenSession(id, name), 2);
    UnregisterComObjectFactory(CoUserServiceClassId());
    // Without a registered service the constructor itself raises, so callers have to guard the
    // creation and not just the later calls.
    EXPECT_THROW(TSsoCtrl(1), EOleSysError);
}

TEST_F(SsoCtrl, TheComponentVersionChoosesTheLoginOperation)
{
    struct Case {
        std::array<std::uint16_t, 4> Version;
        int Position;
    };
    for (const Case& c : {Case{{2, 0, 2, 262}, 29}, Case{{2, 5, 1, 500}, 11}, Case{{9, 0, 30, 0}, 29},
                          Case{{8, 9, 1, 999}, 11}, Case{{8, 0, 99, 999}, 29}, Case{{2, 0, 2, 261}, 11}}) {
        SCOPED_TRACE(::testing::PrintToString(c.Version));
        ComponentVersion(c.Version);
        TSsoCtrl sso = Client();
        // Construction has already logged its own operations, which would otherwise precede the
        // login.
        service->Positions.clear();
        std::int32_t id = 0;
        QString msg;
        sso.Login(QStringLiteral("AYSE"), QStringLiteral("pw"), id, msg, QStringLiteral("t5"), QStringLiteral("t6"), true, 8);
        EXPECT_EQ(service->Positions, QList<int>({c.Position}));
        service->Positions.clear();
        sso.LoginWithCurrentSession(QStringLiteral("AYSE"), 4, msg, QString(), QString(), false, 0);
        // The current-session login follows the same version choice: 28 goes with 29, and 6 goes
        // with 11.
        EXPECT_EQ(service->Positions, QList<int>({c.Position == 29 ? 28 : 6}));
    }
    // The file of the last row is removed so that the check below runs with no component at all.
    QFile::remove(inst.Root() + QStringLiteral("SSO/Kovara.Framework.SsoService.SsoCom.dll"));
    TSsoCtrl sso = Client();
    service->Positions.clear();
    std::int32_t id = 0;
    QString msg;
    sso.Login(QStringLiteral("AYSE"), QStringLiteral("pw"), id, msg);
    EXPECT_EQ(service->Positions, QList<int>({11})) << "no component: the older operation";
}

TEST_F(SsoCtrl, LoginStatuses)
{
    // Status is what the service reports, Answer what the client returns, and the rest is what the
    // caller finds in the arguments and the token afterwards.
    struct Case {
        std::int32_t Status;
        std::uint8_t Answer;
        std::int32_t UserId;
        const char* Msg;
        const char* Token;
    };
    // Statuses 0 and 1 both count as success and return 0 with id, message and token. 17 still
    // delivers the user id, but neither message nor token. 20 and 22 deliver the service's message
    // with id -1. 5, standing for other failures, resets the id and leaves the caller's message
    // alone.
    for (const Case& c : {Case{0, 0, 41, "hoş geldiniz", "TOK"}, Case{1, 0, 41, "hoş geldiniz", "TOK"},
                          Case{17, 17, 41, "önceki", ""}, Case{20, 20, -1, "hoş geldiniz", ""},
                          Case{22, 22, -1, "hoş geldiniz", ""}, Case{5, 5, -1, "önceki", ""}}) {
        SCOPED_TRACE(c.Status);
        // A new client for each row keeps the token of an earlier success from showing up in a
        // failing one.
        TSsoCtrl sso = Client();
        service->LoginAnswer = {QStringLiteral("AYSE"), QStringLiteral("TOK"), 41, c.Status, QStringLiteral("hoş geldiniz")};
        // Neither 99 nor the old message occurs in the service's answer, so the checks can tell an
        // overwritten argument from one left alone.
        std::int32_t id = 99;
        QString msg = QStringLiteral("önceki");
        EXPECT_EQ(sso.Login(QStringLiteral("AYSE"), QStringLiteral("pw"), id, msg), c.Answer);
        EXPECT_EQ(id, c.UserId);
        EXPECT_EQ(msg, QString::fromUtf8(c.Msg));
        EXPECT_EQ(sso.SSOToken(), QString::fromLatin1(c.Token));
    }
}

TEST_F(SsoCtrl, AppUsersTakeTheirOwnOperations)
{
    TSsoCtrl sso = Client(0, int(TSsoUserType::SsoUserforApp));
    // The client remembers the type from this answer, and the login and logoff calls below branch
    // on it.
    sso.GetUserType(QStringLiteral("APP"), QString());
    service->Positions.clear();
    service->Arguments.clear();
    std::int32_t id = 0;
    QString msg;
    sso.Login(QStringLiteral("APP"), QStringLiteral("pw"), id, msg);
    sso.Logoff();
    sso.Logoff(QStringLiteral("{G}"), 3);
    // An app user logs in through 21. Both forms of logoff end in 23, and the session id and
    // number given to the second form do not reach the service.
    EXPECT_EQ(service->Positions, QList<int>({21, 23, 23}));
    // The login entry ends with "|" because its third argument is empty. The two empty entries are
    // the arguments of the logoffs.
    EXPECT_EQ(service->Arguments, QStringList({QStringLiteral("APP|pw|"), QString(), QString()}));

    service->UserType = int(TSsoUserType::SsoUserForStandard);
    // Asking again replaces the remembered type, and the same two calls now take separate
    // operations, 2 and 13.
    sso.GetUserType(QStringLiteral("AYSE"), QString());
    service->Positions.clear();
    sso.Logoff();
    sso.Logoff(QStringLiteral("{G}"), 3);
    EXPECT_EQ(service->Positions, QList<int>({2, 13}));
}

TEST_F(SsoCtrl, TravixLoginsPassTheirArgumentsInOrder)
{
    TSsoCtrl sso = Client();
    // These differ from the user and password passed in below, so the log shows which pair was
    // used.
    service->Credentials = {QStringLiteral("TOKUSER"), QStringLiteral("TOKPW")};
    service->LoginAnswer = {QStringLiteral("U"), QStringLiteral("T"), 8, 0, QString()};
    service->Positions.clear();
    service->Arguments.clear();
    std::int32_t id = 0;
    QString user, token;
    // This call first fetches the credentials stored for the token (20) and then logs in with them
    // (17). The "u" and "p" given by the caller are not sent.
    EXPECT_EQ(sso.AddTravixLogin(QStringLiteral("TK"), QStringLiteral("u"), QStringLiteral("p"), id, user, token, true,
                                 true, QString(), QString(), 0),
              0);
    // With both flags false no credentials are fetched: the caller's own user and password go
    // straight to the IDM operation.
    EXPECT_EQ(sso.IDMAddTravixLogin(QStringLiteral("TK"), QStringLiteral("u"), QStringLiteral("p"), id, user, token,
                                    false, false, QStringLiteral("a"), QStringLiteral("b"), 6),
              0);
    EXPECT_EQ(service->Positions, QList<int>({20, 17, 37}));
    EXPECT_EQ(service->Arguments, QStringList({QStringLiteral("TK"), QStringLiteral("TK|TOKUSER|TOKPW|T|-1|0"),
                                               QStringLiteral("u|p|TK|F|a|b|6")}));
    EXPECT_EQ(id, 8);
    EXPECT_EQ(user, QStringLiteral("U"));
    EXPECT_EQ(token, QStringLiteral("T"));
    EXPECT_EQ(sso.SaveUser(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1, 2), 0);
    EXPECT_EQ(service->Arguments.last(), QStringLiteral("a|b|c|2|1")) << "the two integers swap places";
}

TEST_F(SsoCtrl, SettingsChangeOnlyOnSuccess)
{
    TSsoCtrl sso = Client();
    // The trailing 3 is the status. The other fields are filled with usable values, so only the
    // status can keep the client from copying them.
    service->Settings = {true, QStringLiteral("https://idm"), QStringLiteral("T1"), TDateTime(45000.0), true, true, 3};
    bool enabled = false, mandatory = false, warning = false;
    QString url = QStringLiteral("u0"), tenant = QStringLiteral("t0");
    TDateTime date(1.0);
    sso.GetIDMSettings(enabled, url, tenant, mandatory, date, warning);
    EXPECT_EQ(url, QStringLiteral("u0"));
    EXPECT_EQ(date, TDateTime(1.0));
    EXPECT_FALSE(enabled);
    // Only the status changes, and now all six arguments are taken over.
    service->Settings.Status = 0;
    sso.GetIDMSettings(enabled, url, tenant, mandatory, date, warning);
    EXPECT_EQ(url, QStringLiteral("https://idm"));
    EXPECT_EQ(tenant, QStringLiteral("T1"));
    EXPECT_EQ(date, TDateTime(45000.0));
    EXPECT_TRUE(enabled && mandatory && warning);
}

// The notification service runs beside the sign-on service: its host comes
// from the sign-on service's REST address, and the database server stands in
// when that service is missing or fails.
TEST_F(SsoCtrl, TheNotificationHostComesFromTheSignOnAddress)
{
    // The name is set in lower case and expected in upper case, so the fallback host is converted
    // just like one taken from an address.
    session->SetDB_HostName(QStringLiteral("dbsunucu"));
    struct Case {
        const char* Address;
        HRESULT Status;
        const char* Host;
    };
    // Scheme, port and path are all optional: the host is found after "//" or at the very start,
    // ends at ":" or "/", and is put in upper case. That conversion is not the Turkish one, as the
    // i in the second row becomes a plain I. The last row has a usable address but a failing call,
    // and the failure decides.
    for (const Case& c : {Case{"https://sso.example:8443/rest", S_OK, "SSO.EXAMPLE"},
                          Case{"//Bildirim.local:9000", S_OK, "BILDIRIM.LOCAL"},
                          Case{"bildirim:2024", S_OK, "BILDIRIM"},
                          Case{"http://sso.example/rest", S_OK, "SSO.EXAMPLE"},
                          Case{"https://sso.example", E_FAIL, "DBSUNUCU"}}) {
        SCOPED_TRACE(c.Address);
        service->RestAddress = QString::fromLatin1(c.Address);
        service->RestAddressStatus = c.Status;
        EXPECT_EQ(GetNotificationHost(), QString::fromLatin1(c.Host));
    }
    // Creating the client now raises, as shown further up, but the host lookup absorbs that and
    // falls back to the database server.
    UnregisterComObjectFactory(CoUserServiceClassId());
    EXPECT_EQ(GetNotificationHost(), QStringLiteral("DBSUNUCU")) << "no sign-on service";
}

} // namespace
