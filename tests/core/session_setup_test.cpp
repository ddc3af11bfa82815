/*
 * Checks how a new session takes its database, language, folder and password values from the
 * registry, the command line, a database key file and a host object. Each test writes its inputs
 * first and creates the session afterwards, because the values are read during creation. The
 * fixture supplies a temporary installation with a test hash library and owns the sessions.
 * Registry, arguments, key buffer, password settings and the right-to-left flag are shared by the
 * whole process, so the fixture sets or clears them around each test. The later tests cover
 * password derivation, its failures and the SQL helpers.
 */
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/session_setup.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "core/thread_contexts.h"
#include "core/wd_sl_global.h"
#include "platform/codepage_1254.h"
#include "platform/gui_hooks.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"
#include "support_dll_test_env.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <functional>
#include <thread>

using namespace kvx;
using namespace kvx::test;

namespace {

const QString kMachineKey = QStringLiteral("Software\\Kovara\\9.0");
// The key that a kpSarnit session reads, and the one WriteProgramKey fills unless another is
// given.
const QString kMurvexKey = QStringLiteral("Software\\Kovara\\9.0\\Murvex");
// This label turns up between user name and key in the expected hash results, so a test can see
// that it was passed on.
const QString kLabel = QStringLiteral("ETIKET-12345");

// A host global that implements nothing. Its presence as the current global is enough to make a
// session count as hosted, so each method may answer E_NOTIMPL.
struct TSetupHostGlobal : TInterfacedObject, virtual ISLGlobal {
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::shared_ptr<const TTypeInfo>*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const QStringList&, QList<DISPID>*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, std::uint16_t, const QVariantList&, QVariant*) override { return E_NOTIMPL; }
    HRESULT GetMessageText(std::int32_t, std::int32_t, QString*) override { return E_NOTIMPL; }
};

void WriteKey(TRegistryHive hive, const QString& key, const std::function<void(TRegistry&)>& write)
{
    TRegistry reg(hive, TRegAccess::ReadWrite);
    // A failed assertion leaves this helper alone and not the calling test, which then runs on
    // with the key unwritten.
    ASSERT_TRUE(reg.OpenKey(key, true));
    write(reg);
}

class SessionSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallSessionSetup();
        keyless.reset();
        // The provider reads label and keyless anew at each call, so a test can change them after
        // the set-up. It captures this fixture and therefore has to be removed in TearDown before
        // the fixture is destroyed.
        SetDBPasswordSettingsProviderForTests([this] {
            TDBPasswordSettings s;
            s.HashLabel = label;
            s.KeylessPassword = keyless;
            return s;
        });
        // The key file is read once per process, so without this reset a test would see the keys
        // of the one before it.
        ResetDBKeyFileBuffer();
        // An empty list takes the place of the test runner's own arguments, which the session
        // would otherwise parse.
        SetCommandLineParams({});
        // The root is stored without its last slash. Tests that compare RootProgDir with
        // inst.Root() thereby also check that the session puts the slash back.
        WriteKey(HKEY_LOCAL_MACHINE, kMachineKey,
                 [&](TRegistry& r) { r.WriteString(QStringLiteral("KokDizin"), inst.Root().chopped(1)); });
        // The file is stored in lower case while the tests load it as KvxHash.DLL, so the lookup
        // has to ignore letter case.
        inst.Put(HashDllFile(), inst.Ortak(), QStringLiteral("kvxhash.dll"));
    }
    void TearDown() override
    {
        // The sessions go first, while the set-up hooks, the password provider and the loaded
        // libraries are still there.
        sessions.clear();
        UninstallSessionSetup();
        SetDBPasswordSettingsProviderForTests(nullptr);
        ResetDBKeyFileBuffer();
        ResetCommandLineParams();
        SetCurrentSLGlobal(nullptr);
        SetApplicationRightToLeft(false);
        // Both hives are emptied, since some tests write the program key for the current user as
        // well.
        for (TRegistryHive hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            TRegistry(hive, TRegAccess::ReadWrite).DeleteKey(QStringLiteral("\\Software\\Kovara"));
        UnloadAllSupportDlls();
    }

    // The returned reference stays valid while more sessions are added, because the vector moves
    // its unique_ptr elements and not the sessions themselves. It ends with sessions.clear().
    TBasisClass& NewSession(TKovaraProgram prg = TKovaraProgram::kpSarnit)
    {
        sessions.push_back(TBasisClass::Create(prg));
        return *sessions.back();
    }
    void WriteProgramKey(const std::function<void(TRegistry&)>& write,
                         TRegistryHive hive = HKEY_LOCAL_MACHINE, const QString& key = kMurvexKey)
    {
        WriteKey(hive, key, write);
    }
    // A key file with the given fields (product line number -> text).
    void WriteKeyFile(const QList<QPair<int, QString>>& fields)
    {
        // Ten fields of 39 bytes: one length byte followed by up to 38 bytes of text. Field 9
        // starts at 9 * 39 = 351, with its text at 352. Fields that are not given keep length 0
        // and read as empty.
        QByteArray bytes(390, '\0');
        for (const auto& [field, text] : fields) {
            // Code page 1254 stores each Turkish letter in one byte, so the length byte equals the
            // number of letters. A text of more than 38 bytes would run into the next field.
            const QByteArray t = ToCp1254(text);
            bytes[field * 39] = char(t.size());
            bytes.replace(field * 39 + 1, t.size(), t);
        }
        // The destructor of QFile closes the file, so the bytes are on disk when the helper
        // returns.
        QFile f(inst.Root() + QStringLiteral("VTGuvenlik/DBSecur.Key"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    TInstallation inst;
    QString label = kLabel;
    // No value means that no keyless password is configured, which is different from a configured
    // one.
    std::optional<QString> keyless;
    std::vector<std::unique_ptr<TBasisClass>> sessions;
};

} // namespace

TEST_F(SessionSetup, DatabaseTypeByNameFromTheProgramKey)
{
    // An absent and an empty name both give the reserved type, while an unknown name such as XYZ
    // gives SQL Server. Letter case does not matter. The date format follows from the type as long
    // as the registry names none.
    struct Case {
        const char* stored; // nullptr: no value
        TDataBaseType type;
        const char* dateFormat;
    } cases[] = {
        {nullptr, TDataBaseType::dtReserved, ""},   // the empty name of the reserved type
        {"", TDataBaseType::dtReserved, ""},
        {"XYZ", TDataBaseType::dtMsSQL, "mm/dd/yyyy"},
        {"oracle", TDataBaseType::dtOracle, "dd/mm/yyyy"},
        {"MSSQL", TDataBaseType::dtMsSQL, "mm/dd/yyyy"},
        {"as400", TDataBaseType::dtAS400, ""},
    };
    for (const Case& c : cases) {
        WriteProgramKey([&](TRegistry& r) {
            // All cases share one key, so the value of the previous case has to go before the case
            // without a value can be tried.
            r.DeleteValue(QStringLiteral("VeriTabaniTipi"));
            if (c.stored)
                r.WriteString(QStringLiteral("VeriTabaniTipi"), QString::fromLatin1(c.stored));
        });
        TBasisClass& s = NewSession();
        EXPECT_EQ(s.DataBaseType(), c.type) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(s.FormatDate(), QString::fromLatin1(c.dateFormat)) << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(SessionSetup, ProgramKeyValues)
{
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("SIRKET01"));
        r.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("MSSQL"));
        r.WriteString(QStringLiteral("VeriTabaniSunucusu"), QStringLiteral("sql.firma.local"));
        r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
        r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("gizli"));
        r.WriteBool(QStringLiteral("VeriTabaniKarakterCevir"), true);
        r.WriteInteger(QStringLiteral("DilNumarasi"), 1);
        // Culture 3 is read as kcRussian; the second half of the test shows kcTurkey when the
        // value is absent.
        r.WriteInteger(QStringLiteral("CalismaKulturNumarasi"), 3);
        r.WriteString(QStringLiteral("VeriTabaniTarihFormati"), QStringLiteral("dd.mm.yyyy"));
        // The first character alone becomes the decimal sign, so ",#" gives a comma.
        r.WriteString(QStringLiteral("VeriTabaniSayiFormati"), QStringLiteral(",#"));
        // Stored without a closing slash, which the session appends: /opt/kovara/murvex becomes
        // /opt/kovara/murvex/.
        r.WriteString(QStringLiteral("ProgramDizini"), QStringLiteral("/opt/kovara/murvex"));
    });
    TBasisClass& s = NewSession();
    EXPECT_EQ(s.RootProgDir(), inst.Root());
    EXPECT_EQ(s.DataBaseName(), QStringLiteral("SIRKET01"));
    EXPECT_EQ(s.DB_HostName(), QStringLiteral("sql.firma.local"));
    EXPECT_EQ(s.DB_UserName(), QStringLiteral("FIRMA01"));
    EXPECT_EQ(s.DB_PassWord(), QStringLiteral("gizli")) << "no key file: the registry password stays";
    EXPECT_TRUE(s.AutoTranslateChar());
    EXPECT_EQ(s.Kovara_Dil(), 1);
    EXPECT_EQ(s.KovaraCulture(), TKovaraCulture::kcRussian);
    EXPECT_EQ(s.FormatDate(), QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(s.FormatFloat(), QLatin1Char(','));
    EXPECT_EQ(s.Prog_Dir(), QStringLiteral("/opt/kovara/murvex/"));
    EXPECT_FALSE(s.RightToLeft());
    EXPECT_FALSE(s.KovaraDebug());

    // Defaults of the values that are absent.
    WriteProgramKey([](TRegistry& r) {
        // Just these five values are removed, and a second session is created because the first
        // one has already read them.
        for (const char* name : {"VeriTabaniKarakterCevir", "DilNumarasi", "CalismaKulturNumarasi",
                                 "VeriTabaniSayiFormati", "ProgramDizini"})
            r.DeleteValue(QString::fromLatin1(name));
    });
    TBasisClass& d = NewSession();
    EXPECT_FALSE(d.AutoTranslateChar());
    EXPECT_EQ(d.Kovara_Dil(), 0);
    EXPECT_EQ(d.KovaraCulture(), TKovaraCulture::kcTurkey);
    EXPECT_EQ(d.FormatFloat(), QLatin1Char('.'));
    // Without a stored program folder the folder of the running executable takes its place.
    EXPECT_EQ(d.Prog_Dir(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST_F(SessionSetup, AHostedSessionKeepsTheHostsDatabaseValues)
{
    // The registry names another database and another type than the host, so a value taken from
    // the wrong source would show.
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("SIRKET01"));
        r.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("Oracle"));
        r.WriteString(QStringLiteral("VeriTabaniSayiFormati"), QStringLiteral(","));
    });
    ISLBasisClassPtr host(new TWDSLGlobal());
    ASSERT_EQ(host->Set_DataBaseName(QStringLiteral("HOSTDB")), S_OK);
    // The session is created directly because NewSession has no way to pass a host.
    sessions.push_back(TBasisClass::Create(TKovaraProgram::kpSarnit, host));
    TBasisClass& s = *sessions.back();
    EXPECT_EQ(s.DataBaseName(), QStringLiteral("HOSTDB"));
    // The host's type was not set, so this is the default of a new automation object, and the
    // Oracle entry in the registry is ignored.
    EXPECT_EQ(s.DataBaseType(), TDataBaseType::dtMsSQL);
    EXPECT_EQ(s.FormatDate(), QStringLiteral("mm/dd/yyyy")) << "by the host's database type";
    // The number format still comes from the registry, even though name and type are the host's.
    EXPECT_EQ(s.FormatFloat(), QLatin1Char(','));
}

TEST_F(SessionSetup, ThePerUserSwitchReadsTheMainLinesKeyFromTheUsersHive)
{
    // This switch sits in the machine key. It decides from which hive the program key is read.
    WriteKey(HKEY_LOCAL_MACHINE, kMachineKey,
             [](TRegistry& r) { r.WriteBool(QStringLiteral("KullaniciDetayliTS"), true); });
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("MAKINE")); });
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("KULLANICI")); },
                    HKEY_CURRENT_USER);
    // The second product line gets different names in both hives too, so the test can tell which
    // hive each session used.
    const QString hovantaKey = QStringLiteral("Software\\Kovara\\9.0\\Hovanta");
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("MAKINE")); },
                    HKEY_LOCAL_MACHINE, hovantaKey);
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("KULLANICI")); },
                    HKEY_CURRENT_USER, hovantaKey);

    EXPECT_EQ(NewSession(TKovaraProgram::kpSarnit).DataBaseName(), QStringLiteral("KULLANICI"));
    // kpHovanta stays with the machine hive although the switch is on.
    EXPECT_EQ(NewSession(TKovaraProgram::kpHovanta).DataBaseName(), QStringLiteral("MAKINE"));
}

TEST_F(SessionSetup, WithoutTheMachineKeyOnlyTheCommandLineApplies)
{
    // This also removes the root folder written by SetUp, which is why RootProgDir is empty below.
    TRegistry(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite).DeleteKey(QStringLiteral("\\Software\\Kovara"));
    // A program key remains in the user's hive, so an empty database name proves that it was
    // skipped and not just missing.
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("SIRKET01")); },
                    HKEY_CURRENT_USER);
    SetCommandLineParams({QStringLiteral("VeriTabaniSunucusu=sql2"), QStringLiteral("RIGHTTOLEFT")});
    TBasisClass& s = NewSession();
    EXPECT_EQ(s.DataBaseName(), QString()) << "the product line's key is not read";
    EXPECT_EQ(s.RootProgDir(), QString());
    EXPECT_EQ(s.DB_HostName(), QStringLiteral("sql2"));
    EXPECT_FALSE(s.RightToLeft()) << "the switch is read with the machine key";
}

TEST_F(SessionSetup, RightToLeftMakesTheLanguageTwo)
{
    // Language 0 is stored, so a result of 2 can come from the right-to-left switch alone.
    WriteProgramKey([](TRegistry& r) { r.WriteInteger(QStringLiteral("DilNumarasi"), 0); });
    // The switch is accepted with a leading dash and in lower case.
    SetCommandLineParams({QStringLiteral("-righttoleft")});
    TBasisClass& bySwitch = NewSession();
    EXPECT_TRUE(bySwitch.RightToLeft());
    EXPECT_EQ(bySwitch.Kovara_Dil(), 2);
    EXPECT_TRUE(ApplicationIsRightToLeft());
    // The flag belongs to the application and outlives the session, so it is put back before the
    // registry switch is tried without the argument.
    SetApplicationRightToLeft(false);

    SetCommandLineParams({});
    WriteKey(HKEY_LOCAL_MACHINE, kMachineKey, [](TRegistry& r) { r.WriteBool(QStringLiteral("RightToLeft"), true); });
    EXPECT_EQ(NewSession().Kovara_Dil(), 2);
}

TEST_F(SessionSetup, CommandLineOverrides)
{
    // The common starting values: a case that expects SIRKET01, gizli or dtMsSQL shows that its
    // argument left the registry value in place.
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("SIRKET01"));
        r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
        r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("gizli"));
        r.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("MSSQL"));
    });
    // Argument names may carry a leading slash and any letter case. In the first case the slashes
    // inside the database name are dropped, so C:/DATA/X becomes C:DATAX, whereas the folder
    // arguments further down keep theirs.
    struct Case {
        QStringList params;
        std::function<void(TBasisClass&)> check;
    } cases[] = {
        {{"/VeriTabaniAdi=C:/DATA/X"}, [](TBasisClass& s) { EXPECT_EQ(s.DataBaseName(), "C:DATAX"); }},
        {{"KokDizin=/srv/kovara", "/ProgramDizini=/srv/kovara/bin/"},
         [](TBasisClass& s) {
             EXPECT_EQ(s.RootProgDir(), "/srv/kovara/");
             EXPECT_EQ(s.Prog_Dir(), "/srv/kovara/bin/");
         }},
        {{"Paket=2", "KokDizin=/srv/k", "ProgramDizini=/srv/p", "VeriTabaniAdi=X", "VeriTabaniTipi=Oracle"},
         [](TBasisClass& s) {
             // With Paket=2 the two folders still apply, while the database name and type on the
             // same command line are ignored. Paket=256 in the next case does not block the name.
             EXPECT_EQ(s.RootProgDir(), "/srv/k/");
             EXPECT_EQ(s.Prog_Dir(), "/srv/p/");
             EXPECT_EQ(s.DataBaseName(), "SIRKET01");
             EXPECT_EQ(s.DataBaseType(), TDataBaseType::dtMsSQL);
         }},
        {{"Paket=256", "VeriTabaniAdi=X"}, [](TBasisClass& s) { EXPECT_EQ(s.DataBaseName(), "X"); }},
        {{"veritabanikullanicisi=U2", "VERITABANISIFRESI=P2", "VeriTabaniSunucusu=  "},
         [](TBasisClass& s) {
             EXPECT_EQ(s.DB_UserName(), "U2");
             EXPECT_EQ(s.DB_PassWord(), "P2");
             // A value made of blanks does not become a server name; the result is the empty text.
             EXPECT_EQ(s.DB_HostName(), "");
         }},
        {{"VeriTabaniSifresi=", "VeriTabaniTipi=bogus"},
         [](TBasisClass& s) {
             EXPECT_EQ(s.DB_PassWord(), "gizli") << "an empty value does not count";
             EXPECT_EQ(s.DataBaseType(), TDataBaseType::dtMsSQL);
         }},
        {{"VeriTabaniTipi=oracle", "VeriTabaniAdi=FIRMA02"},
         [](TBasisClass& s) {
             // With the type set first, the name would arrive while the session is on Oracle,
             // where a new database name is taken as the login and the old database name stays.
             EXPECT_EQ(s.DataBaseType(), TDataBaseType::dtOracle);
             EXPECT_EQ(s.DataBaseName(), "FIRMA02") << "the name is set before the type";
         }},
        {{"SILENT", "SIRKET01", "/Debug"}, [](TBasisClass& s) { EXPECT_TRUE(s.KovaraDebug()); }},
        // A relative root is the program's folder's, whatever the working directory.
        {{"KokDizin=kurulum/../kovara"},
         [](TBasisClass& s) {
             // The path is joined to the program's folder and then tidied, so kurulum/.. cancels
             // out and /kovara/ remains.
             EXPECT_EQ(s.RootProgDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/kovara/"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.join(u' ').toStdString());
        SetCommandLineParams(c.params);
        c.check(NewSession());
        // Each case ends its session before the next one starts, so there is one live session at a
        // time.
        sessions.clear();
    }
    // A Paket value that is not a number raises out of the session's creation, and nothing is
    // added to the sessions list.
    SetCommandLineParams({QStringLiteral("Paket=iki")});
    EXPECT_THROW(NewSession(), EConvertError);
}

TEST_F(SessionSetup, LoginAndComputerNames)
{
    TBasisClass& s = NewSession();
    EXPECT_FALSE(s.LoginName().isEmpty());
    // The account name differs from machine to machine, so its form is checked and not its text.
    EXPECT_EQ(s.LoginName(), s.LoginName().toUpper());
    // The name is cut to 50 characters before it is trimmed, so a blank that ends up last after
    // the cut is removed too.
    EXPECT_EQ(s.ClientName(), QSysInfo::machineHostName().left(50).trimmed().toUpper());
}

TEST_F(SessionSetup, KeyFileIsAppliedOnlyWithItsFamilyWideField)
{
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
        r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("gizli"));
    });
    // Field 0 is the key of this product line. Field 9, the family-wide one, stays empty, and that
    // makes the session ignore the whole file: the registry password stays and no key is kept.
    WriteKeyFile({{0, QStringLiteral("MURVEXKEY")}});
    TBasisClass& s = NewSession();
    EXPECT_EQ(s.DB_PassWord(), QStringLiteral("gizli"));
    EXPECT_EQ(s.DBSecurityKey(), QString());
    EXPECT_EQ(s.DBKvxSecurityKey(), QString());
    EXPECT_EQ(s.KvxDBKeys().Field(0), QByteArray()) << "not copied";
}

TEST_F(SessionSetup, KeyFileDerivesThePasswordThroughTheHashLibrary)
{
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
        r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("gizli"));
    });
    // Both texts have blanks around them because they are treated differently. The session's key
    // properties return them trimmed, the hash of the line's own field includes the blanks, and
    // the family-wide key is hashed without them.
    WriteKeyFile({{0, QStringLiteral(" MURVEX-ŞİFRE ")}, {9, QStringLiteral(" AİLE ")}});
    TBasisClass& s = NewSession();
    EXPECT_EQ(s.DBSecurityKey(), QStringLiteral("MURVEX-ŞİFRE"));
    EXPECT_EQ(s.DBKvxSecurityKey(), QStringLiteral("AİLE"));
    // The line's field goes in as stored, blanks included.
    EXPECT_EQ(s.DB_PassWord(), QStringLiteral("H1:FIRMA01") + kLabel + QStringLiteral(" MURVEX-ŞİFRE "));
    // The family's common login hashes the family-wide key, whatever the letter case of the name.
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtMsSQL, QStringLiteral("kovara"), QStringLiteral("x")),
              QStringLiteral("H1:KOVARA") + kLabel + QStringLiteral("AİLE"));
    // A product line without a key of its own keeps the password on SQL Server.
    EXPECT_EQ(s.CalcNPDBPassWord(TDataBaseType::dtMsSQL, TKovaraProgram::kpHovanta, QStringLiteral("FIRMA01"),
                                 QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_EQ(s.CalcNPDBPassWord(TDataBaseType::dtMsSQL, TKovaraProgram::kpYedek4, QStringLiteral("FIRMA01"),
                                 QStringLiteral("x")),
              QStringLiteral("x"));

    // The library took the 255-unit buffer.
    const QStringList calls = RecordedCalls(LoadDLL(inst.Ortak() + QStringLiteral("KvxHash.DLL")));
    // This has to stop the test, because first() must not be called on an empty list.
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_TRUE(calls.first().endsWith(QLatin1String("capacity=255")));
}

TEST_F(SessionSetup, ASessionOfTheSpareLineKeepsItsPassword)
{
    WriteProgramKey(
        [](TRegistry& r) {
            r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
            r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("gizli"));
        },
        HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Kovara\\9.0\\Hovanta"));
    // Field 8 is the spare line's own key. It is read and kept, yet the password stays as given,
    // even for the login KOVARA, which is hashed in a kpSarnit session.
    WriteKeyFile({{8, QStringLiteral("YEDEK4")}, {9, QStringLiteral("AILE")}});
    TBasisClass& s = NewSession(TKovaraProgram::kpYedek4);
    EXPECT_EQ(s.DBSecurityKey(), QStringLiteral("YEDEK4"));
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtMsSQL, QStringLiteral("KOVARA"), QStringLiteral("given")),
              QStringLiteral("given"));
}

TEST_F(SessionSetup, TheKeyFileIsReadOncePerProcess)
{
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("U")); });
    WriteKeyFile({{0, QStringLiteral("ILK")}, {9, QStringLiteral("AILE")}});
    EXPECT_EQ(NewSession().DBSecurityKey(), QStringLiteral("ILK"));
    // Neither the rewritten nor the deleted file is noticed, because the buffer filled by the
    // first session serves the later ones until it is reset.
    WriteKeyFile({{0, QStringLiteral("IKINCI")}, {9, QStringLiteral("AILE")}});
    EXPECT_EQ(NewSession().DBSecurityKey(), QStringLiteral("ILK"));
    QFile::remove(inst.Root() + QStringLiteral("VTGuvenlik/DBSecur.Key"));
    EXPECT_EQ(NewSession().DBSecurityKey(), QStringLiteral("ILK"));
    ResetDBKeyFileBuffer();
    EXPECT_EQ(NewSession().DBSecurityKey(), QString()) << "read again: no file, no key";

    // A short file leaves zeros after its end.
    QFile f(inst.Root() + QStringLiteral("VTGuvenlik/DBSecur.Key"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split because the hex escape would otherwise swallow the letters A, B and C
    // as further digits. The four bytes are the length 3 and the text ABC.
    f.write(QByteArray("\x03" "ABC", 4));
    // The file is closed before it is read back, since the bytes may still sit in the buffer of
    // QFile.
    f.close();
    ResetDBKeyFileBuffer();
    EXPECT_EQ(DBKeyFileBuffer(inst.Root() + QStringLiteral("VTGuvenlik/")).Field(0), QByteArray("ABC"));
    // Field 9 would start at byte 351, far beyond the four bytes written, and so reads as empty.
    EXPECT_EQ(DBKeyFileBuffer(QString()).Field(9), QByteArray());
}

TEST_F(SessionSetup, UnderAHostTheKeysAreCopiedButNothingIsDerived)
{
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
        r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("gizli"));
    });
    WriteKeyFile({{0, QStringLiteral("MURVEX")}, {9, QStringLiteral("AILE")}});
    // The host global has to be in place before the session is created. With the same two fields
    // and no host, the session would keep the keys and hash the password.
    SetCurrentSLGlobal(ISLGlobalPtr(new TSetupHostGlobal));
    TBasisClass& s = NewSession();
    EXPECT_EQ(s.KvxDBKeys().Field(0), QByteArray("MURVEX"));
    EXPECT_EQ(s.DBSecurityKey(), QString());
    EXPECT_EQ(s.DB_PassWord(), QStringLiteral("gizli"));
}

TEST_F(SessionSetup, LoginsWithoutAKey)
{
    keyless = QStringLiteral("anahtarsiz");
    WriteProgramKey([](TRegistry& r) { r.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("Oracle")); });
    // The family-wide field makes the file count, while field 0 is missing, so the line has no key
    // of its own.
    WriteKeyFile({{9, QStringLiteral("AILE")}});
    TBasisClass& s = NewSession();
    const QString user = QStringLiteral("FIRMA01");
    // On an Oracle session a login without a key gets the configured keyless password in place of
    // the one passed in.
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtOracle, user, QStringLiteral("w")), QStringLiteral("anahtarsiz"));
    // On SQL Server the same login keeps the password it was given, although the argument still
    // says Oracle.
    s.SetDataBaseType(TDataBaseType::dtMsSQL);
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtOracle, user, QStringLiteral("w")), QStringLiteral("w"))
        << "the session's type decides, not the argument";
    // A key of blanks counts as no key, so the common login falls back to the keyless password as
    // well.
    s.SetDBKvxSecurityKey(QStringLiteral("  "));
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtMsSQL, QStringLiteral("KOVARA"), QStringLiteral("w")),
              QStringLiteral("anahtarsiz"));
    // With no keyless password configured, both logins get back the password passed in, on SQL
    // Server and on Oracle.
    keyless.reset();
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtMsSQL, QStringLiteral("KOVARA"), QStringLiteral("w")),
              QStringLiteral("w"));
    s.SetDataBaseType(TDataBaseType::dtOracle);
    EXPECT_EQ(s.CalcDBPassword(TDataBaseType::dtOracle, user, QStringLiteral("w")), QStringLiteral("w"));
}

TEST_F(SessionSetup, HashFailuresNameTheLibraryAndNeverThePassword)
{
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("FIRMA01"));
        r.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("cok-gizli"));
    });
    WriteKeyFile({{0, QStringLiteral("MURVEX")}, {9, QStringLiteral("AILE")}});
    // Returns class name and message as one text, so a single comparison covers both. The message
    // must contain neither the password nor the key.
    auto failure = [&] {
        try {
            NewSession();
        } catch (const Exception& e) {
            EXPECT_FALSE(e.Message().contains(QLatin1String("cok-gizli")));
            EXPECT_FALSE(e.Message().contains(QLatin1String("MURVEX")));
            return e.ClassName() + QLatin1Char('|') + e.Message();
        }
        // If no exception comes, the empty text matches none of the expected beginnings, and the
        // caller's check fails.
        return QString();
    };

    // The provider hands out the label as it is now, and an empty one stops the derivation with a
    // warning.
    label.clear();
    EXPECT_TRUE(failure().startsWith(QStringLiteral("EKovaraWarning|The database password cannot be derived")));
    // Restored so that the next failures come from the library and not from the label.
    label = kLabel;

    QFile::remove(inst.Ortak() + QStringLiteral("kvxhash.dll"));
    EXPECT_TRUE(failure().startsWith(QStringLiteral("Exception|KvxHash.DLL\r\n")));

    // This library can be loaded but has no hash function, which gives a different message from a
    // missing file.
    inst.Put(PlainDllFile(), inst.Ortak(), QStringLiteral("KvxHash.DLL"));
    EXPECT_EQ(failure(), QStringLiteral("Exception|KvxHash.DLL\r\nKovara hash fonksiyonu bulunamadi"));
    // Lets go of the plain library, so that the calls below load the file that replaces it.
    KovaraHashObj().CloseDLL();

    // A library that answers "no hash" gives an empty text.
    inst.Put(HashDllFile(), inst.Ortak(), QStringLiteral("KvxHash.DLL"));
    EXPECT_EQ(KovaraHashObj().DBPassWord(inst.Ortak(), QStringLiteral("NOHASH"), QStringLiteral("k")), QString());
    // The prefix tells which function answered: H0 for the plain hash and H1 for the password
    // hash.
    EXPECT_EQ(KovaraHashObj().HashValue(inst.Ortak(), QStringLiteral("abc")), QStringLiteral("H0:abc"));
}

TEST_F(SessionSetup, TheSqlHelpersReadTheThreadsSession)
{
    WriteProgramKey([](TRegistry& r) {
        r.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("Oracle"));
        r.WriteString(QStringLiteral("VeriTabaniAdi"), QStringLiteral("FIRMA01"));
    });
    TBasisClass& s = NewSession();
    // Creating the session made it the current one of this thread, so the helpers find it without
    // an argument.
    EXPECT_EQ(CurrentSqlSessionValues()->DataBaseType(), TDataBaseType::dtOracle);
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TBLEFATCARI")),
              QStringLiteral("KOVARA.TBLEFATCARI"));
    // The helpers read the type at each call: Oracle joins schema and table with one dot, SQL
    // Server with two.
    s.SetDataBaseType(TDataBaseType::dtMsSQL);
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TBLEFATCARI")),
              QStringLiteral("KOVARA..TBLEFATCARI"));
    // This thread goes back to Oracle, so the SQL Server result from the worker below cannot come
    // from this session.
    s.SetDataBaseType(TDataBaseType::dtOracle);
    EXPECT_EQ(GetDBDateFormat(), QStringLiteral("YYYY-MM-DD"));

    // A thread without a session reads a fresh session's values.
    TDataBaseType other = TDataBaseType::dtOracle;
    std::thread worker([&] { other = CurrentSqlSessionValues()->DataBaseType(); });
    // The join has to come before the check, because it ends the worker's write to other and makes
    // it visible here.
    worker.join();
    EXPECT_EQ(other, TDataBaseType::dtMsSQL);
}
