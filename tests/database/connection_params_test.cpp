/*
 * Follows connection data from the key through the connection string to the traced statement.
 * FillConnKey packs the values, CreateADOConnection or ConfigureConnection hands them to the
 * settings library, and the outcome is a configured connection or a refusal with a text. Registry
 * settings choose between the embedded database, a SQL Server driver and an Oracle data source, so
 * the tests write them before they create a connection. For encrypted servers part of the result
 * lies in the file named by FREETDSCONF, which is read back and compared too. The last fixture
 * runs statements on an embedded database and collects what the profiler sink receives.
 */
#include "database/connection_params.h"

#include "common/thrown_message.h"
#include "connection_test_env.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>


#include <cstring>

using namespace kvx;
using kvx::test::ConnectionTestEnv;

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Fills a key with empty defaults for what a test does not care about. The default application
// name is not empty and so turns up in server strings as APP={4711}.
TConnKey Key(TDataBaseType type, const QString& db, const QString& host = QString(), const QString& user = QString(),
             const QString& pwd = QString(), const QString& app = QStringLiteral("4711"))
{
    TConnKey k;
    FillConnKey(type, db, host, user, pwd, app, k);
    return k;
}

// The message of the set-up failure fn raises.
template <class Fn>
QString SetupFailure(Fn fn)
{
    try {
        // Only Exception and classes derived from it count as a refusal; anything else passes
        // through and fails the test by itself.
        fn();
    } catch (const Exception& e) {
        // The library's own refusals come back through the support-library
        // slot as the class the library meant, with its name added.
        return e.Message();
    }
    // Reached only when fn returned normally. The failure is recorded without stopping the test,
    // and the caller goes on with an empty text.
    ADD_FAILURE() << "no set-up failure";
    return QString();
}

} // namespace

TEST(ConnParam, FixedFieldsCutAndCompareByteForByte)
{
    // Ten characters longer than the field, whereas name50 fills it exactly. The first must lose
    // its tail and the second must come back whole.
    const QString name60 = QString(60, u'A');
    const QString name50 = QString(50, u'B');
    TConnParam a, b;
    FillConnParam(TDataBaseType::dtMsSQL, name60, QStringLiteral(u"SUNUCU-Ş"), QStringLiteral("sa"),
                  QStringLiteral("pw"), QStringLiteral("4711"), a);
    EXPECT_EQ(a.DBName.ToString(), QString(50, u'A'));
    EXPECT_EQ(a.DBHostName.ToString(), QStringLiteral(u"SUNUCU-Ş"));
    // SUNUCU-Ş has eight characters. In UTF-8 the last one would take two bytes and the length
    // would be 9.
    EXPECT_EQ(a.DBHostName.Length(), 8u) << "one byte per character in the Turkish code page";
    FillConnParam(TDataBaseType::dtMsSQL, name50, QString(), QString(), QString(), QString(), b);
    EXPECT_EQ(b.DBName.ToString(), name50);

    // Built twice from the same values: equal byte for byte, whatever was in the record before.
    std::memset(static_cast<void*>(&b), 0x5A, sizeof b);
    FillConnParam(TDataBaseType::dtMsSQL, name60, QStringLiteral(u"SUNUCU-Ş"), QStringLiteral("sa"),
                  QStringLiteral("pw"), QStringLiteral("4711"), b);
    // memcmp also sees unused field tails and padding, so this holds only if filling overwrites
    // every byte of the 0x5A pattern. Leftover bytes would make equal parameters look different.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    FillConnParam(TDataBaseType::dtMsSQL, name60, QStringLiteral(u"SUNUCU-Ş"), QStringLiteral("sa"),
                  QStringLiteral("pw2"), QStringLiteral("4711"), b);
    EXPECT_FALSE(a == b) << "keys that differ only in the password differ";
}

TEST(ConnParam, KeyTellsPasswordsApartBeyondTheFixedField)
{
    // Fills the 50 places of the password field, so right and wrong differ only in the part that
    // is cut off.
    const QString common = QString(50, u'x');
    const TConnKey a = Key(TDataBaseType::dtMsSQL, "DB", "h", "u", common + QStringLiteral("right"));
    const TConnKey b = Key(TDataBaseType::dtMsSQL, "DB", "h", "u", common + QStringLiteral("wrong"));
    EXPECT_TRUE(a.Param == b.Param) << "the fixed record keeps 50 characters only";
    // The digest is taken from the uncut password, and this keeps two logins apart whose fixed
    // records are equal.
    EXPECT_NE(a.PassWordDigest, b.PassWordDigest);
    EXPECT_EQ(a.PassWord, common + QStringLiteral("right"));
    // Type, database, host and user all differ here, yet the digest is the same: it depends on the
    // password alone.
    EXPECT_EQ(Key(TDataBaseType::dtMsSQL, "DB", "h", "u", "p").PassWordDigest,
              Key(TDataBaseType::dtOracle, "X", "", "", "p").PassWordDigest);
}

TEST(ConnParam, SessionKey)
{
    ConnectionTestEnv env;
    env.Session->SetDB_HostName(QStringLiteral("sql01"));
    env.Session->SetDB_UserName(QStringLiteral("FIRMA01"));
    env.Session->SetDB_PassWord(QStringLiteral("gizli"));
    // The handle becomes the application name in decimal: 0x2A2B is 8192 + 2560 + 32 + 11 = 10795,
    // the text expected below.
    env.Session->SetMainFormHandle(0x2A2B);
    TConnKey k;
    GetSessionConnKey(k);
    TConnParam p;
    GetSessionConnParam(p);
    // Both functions read the same session and must agree, or a connection could be filed under a
    // key that does not match its parameters.
    EXPECT_TRUE(k.Param == p);
    EXPECT_EQ(p.DataBaseType(), TDataBaseType::dtMsSQL);
    EXPECT_EQ(p.DBName.ToString(), QStringLiteral("TESTCO"));
    EXPECT_EQ(p.DBHostName.ToString(), QStringLiteral("sql01"));
    EXPECT_EQ(p.DBUserName.ToString(), QStringLiteral("FIRMA01"));
    EXPECT_EQ(p.DBPassWord.ToString(), QStringLiteral("gizli"));
    EXPECT_EQ(p.APPName.ToString(), QStringLiteral("10795"));
}

TEST(SqlCase, UpperCaseOutsideQuotes)
{
    // Text between quotes keeps its case, and a doubled quote inside it does not end that
    // protection. Outside quotes only the letters a to z change in these rows; Turkish letters
    // stay as they are. A text with sp_helpfile in lower case comes back untouched as a whole.
    const struct {
        const char16_t* In;
        const char16_t* Out;
    } cases[] = {
        {u"select kod, 'abc' from cari where unvan = 'şirket a.ş.'", u"SELECT KOD, 'abc' FROM CARI WHERE UNVAN = 'şirket a.ş.'"},
        {u"update t set a = 'it''s mine' where b = 'x'", u"UPDATE T SET A = 'it''s mine' WHERE B = 'x'"},
        {u"select ığüşöç from t", u"SELECT ığüşöç FROM T"},
        {u"exec sp_helpfile 'x'", u"exec sp_helpfile 'x'"},
        {u"EXEC SP_HELPFILE x", u"EXEC SP_HELPFILE X"},   // only the name as written keeps a text unchanged
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpperCaseOutsideQuotes(QString::fromUtf16(c.In)), QString::fromUtf16(c.Out));
}

TEST(ClientErrors, MarkersFollowTheDatabaseType)
{
    // Three origins: the driver, the server and the client layer itself. The origin decides which
    // marker an entry gets.
    const TDBErrors errors{
        {QStringLiteral("Cannot insert duplicate key."), QStringLiteral("FreeTDS"), QStringLiteral("23000"), 2627},
        {QStringLiteral("The statement has been terminated."), SqlServerErrorSource, QStringLiteral("01000"), 3621},
        {QStringLiteral("Operation is not allowed when the object is closed."), ClientErrorSource,
         QStringLiteral("HY000"), 0},
    };
    // The first two entries get the database marker with SQL state and native number. The client's
    // own error gets a bare marker, so its HY000 and 0 are dropped. Each entry ends with a line
    // break, the last one included.
    EXPECT_EQ(ADOErrorsText(errors, TDataBaseType::dtMsSQL),
              QStringLiteral("Cannot insert duplicate key.(KovaraMS-23000,2627)\r\n"
                             "The statement has been terminated.(KovaraMS-01000,3621)\r\n"
                             "Operation is not allowed when the object is closed.(KovaraADO)\r\n"));
    // The same driver error under the Oracle type: only the marker changes, while state and number
    // stay.
    EXPECT_EQ(ADOErrorsText(errors.mid(0, 1), TDataBaseType::dtOracle),
              QStringLiteral("Cannot insert duplicate key.(KovaraORA-23000,2627)\r\n"));

    // Just the beginning is compared, so the raised message may carry more text after the error
    // lines.
    EXPECT_TRUE(kvxtest::ThrownMessage<EKovaraADOLayerException>([&] {
                    RaiseADOErrors(EDBClientError(errors), TDataBaseType::dtMsSQL);
                }).startsWith(QStringLiteral("Cannot insert duplicate key.(KovaraMS-23000,2627)\r\n")));
    // With no error entries there is nothing to format, so the original message is passed on
    // unchanged.
    const auto plain = kvxtest::Raised<EKovaraDataBaseException>(
        [] { RaiseADOErrors(Exception(QStringLiteral("no records")), TDBErrors{}, TDataBaseType::dtMsSQL); });
    // The class name is compared as well, because catching by type would also accept a derived
    // class.
    EXPECT_EQ(plain->ClassName(), QStringLiteral("EKovaraDataBaseException"));
    EXPECT_EQ(plain->Message(), QStringLiteral("no records"));
}

// ---- The connection-settings library ----------------------------------------------------

TEST(ConnectionSetup, EmbeddedDatabaseByDefault)
{
    ConnectionTestEnv env;
    // No driver is set, so the library chooses the embedded database. User and password are part
    // of the key but do not appear in the string.
    auto c = CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "TESTCO", "", "sa", "pw"));
    EXPECT_EQ(c->ConnectionString(),
              QStringLiteral("Driver=KovaraEmbedded;DataDir={") + env.DataDir() + QStringLiteral("};Database=TESTCO"));
    EXPECT_EQ(c->DefaultDatabase(), QStringLiteral("TESTCO"));
    EXPECT_EQ(c->Provider(), QStringLiteral("KovaraEmbedded"));
    EXPECT_EQ(c->ConnectionTimeout(), 15);
    EXPECT_EQ(c->CommandTimeout(), 0);
    EXPECT_EQ(c->CursorLocation(), TCursorLocation::clUseClient);
    EXPECT_EQ(c->IsolationLevel(), TIsolationLevel::ilReadCommitted);
    EXPECT_FALSE(c->Connected()) << "configuring does not connect";
    c->Open();
    c->Execute(QStringLiteral("CREATE TABLE T (A INT)"));
    // Opening one company yields two files, the company's own and a common KOVARA database beside
    // it.
    EXPECT_TRUE(QFile::exists(env.DataDir() + QStringLiteral("TESTCO.sqlite")));
    EXPECT_TRUE(QFile::exists(env.DataDir() + QStringLiteral("KOVARA.sqlite")));
}

TEST(ConnectionSetup, ServerConnectionStrings)
{
    ConnectionTestEnv env;
    // Naming a driver is what turns the same kind of key into a server connection string.
    kvx::test::SetDbxcSetting(QStringLiteral("MsSQLSurucu"), QStringLiteral("FreeTDS"));
    // Unencrypted, the server is named in the string itself.
    kvx::test::SetDbxcInteger(QStringLiteral("SifrelemeZorunlu"), 0);
    // The part after the comma becomes a Port entry of its own. Braces around each value let the
    // password contain a semicolon and an opening brace without ending early.
    EXPECT_EQ(CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "FIRMA01", "sql01,1533", "sa", "p;w{d"))
                  ->ConnectionString(),
              QStringLiteral("Driver={FreeTDS};Server={sql01};Port=1533;Database={FIRMA01};UID={sa};PWD={p;w{d};"
                             "APP={4711};ClientCharset=UTF-8;TDS_Version=7.4"));
    kvx::test::SetDbxcSetting(QStringLiteral("TDSVersion"), QStringLiteral("7.3"));
    // An instance name stays part of the server value. Empty user, password and application name
    // leave out their entries altogether instead of writing empty ones.
    EXPECT_EQ(CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "FIRMA01", "sql01\\MUHASEBE", "", "", ""))
                  ->ConnectionString(),
              QStringLiteral("Driver={FreeTDS};Server={sql01\\MUHASEBE};Database={FIRMA01};"
                             "ClientCharset=UTF-8;TDS_Version=7.3"));
    EXPECT_TRUE(qEnvironmentVariable("FREETDSCONF").isEmpty()) << "no settings file without encryption";

    // For Oracle the host serves as the data source name. The company name is not used, so the
    // default database stays empty.
    auto ora = CreateADOConnection(false, Key(TDataBaseType::dtOracle, "FIRMA01", "ORCL", "FIRMA01", "x"));
    EXPECT_EQ(ora->ConnectionString(), QStringLiteral("DSN={ORCL};UID={FIRMA01};PWD={x}"));
    EXPECT_EQ(ora->DefaultDatabase(), QString());
    // Once this setting is present it replaces the host of the key as data source.
    kvx::test::SetDbxcSetting(QStringLiteral("OracleDSN"), QStringLiteral("KVXORA"));
    EXPECT_EQ(CreateADOConnection(false, Key(TDataBaseType::dtOracle, "FIRMA01", "ORCL", "FIRMA01", "x"))
                  ->ConnectionString(),
              QStringLiteral("DSN={KVXORA};UID={FIRMA01};PWD={x}"));
}

namespace {

// The FreeTDS settings file FREETDSCONF names, as text.
QString TdsConfText()
{
    // The variable is read on each call, so the text belongs to the file most recently named
    // there.
    QFile f(qEnvironmentVariable("FREETDSCONF"));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "FREETDSCONF names no readable file";
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}

// Name is the section name without brackets, and Body is everything below the header line.
struct TdsSection {
    QString Name, Body;
};

// The server section a connection string names, with its lines from the
// settings file.
TdsSection SectionOf(const QString& connectionString)
{
    // The section name is a fixed prefix and 16 hexadecimal digits. The tests take it from the
    // string instead of computing it.
    static const QRegularExpression named(QStringLiteral("Servername=\\{(kovara-[0-9a-f]{16})\\}"));
    const auto m = named.match(connectionString);
    if (!m.hasMatch()) {
        ADD_FAILURE() << "no server section in " << connectionString.toStdString();
        return {};
    }
    const QString text = TdsConfText();
    const QString header = u'[' + m.captured(1) + QStringLiteral("]\n");
    const qsizetype at = text.indexOf(header);
    if (at < 0) {
        ADD_FAILURE() << "no section " << m.captured(1).toStdString() << " in\n" << text.toStdString();
        return {m.captured(1), QString()};
    }
    const qsizetype start = at + header.size();
    // Looks for a bracket at the start of a line. When a blank line separates two sections, the
    // cut falls on that blank line and the body keeps its own final line feed; the last section
    // runs to the end of the file.
    const qsizetype end = text.indexOf(QStringLiteral("\n["), start);
    return {m.captured(1), text.mid(start, end < 0 ? -1 : end - start)};
}

// The lines of a section after those naming the server.
QString SectionTail(const QString& caFile, const QString& tds = QStringLiteral("7.4"))
{
    // Both values go in with one arg call, so a percent sign and digit in the file path are not
    // taken for a placeholder.
    return QStringLiteral("\ttds version = %1\n\tencryption = require\n\tca file = %2\n"
                          "\tcheck certificate hostname = yes\n").arg(tds, caFile);
}

} // namespace

TEST(ConnectionSetup, SqlServerConnectionsAreEncryptedAndCheckedByDefault)
{
    ConnectionTestEnv env;
    // The file stays empty. These checks only require that it can be read, not that it holds
    // certificates.
    QTemporaryFile ca;
    ASSERT_TRUE(ca.open());
    const QString trustStore = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    // "{section}" stands for the name of the server section the string names.
    const QString encrypted = QStringLiteral("Driver={FreeTDS};Servername={section};Database={FIRMA01};UID={sa};"
                                             "PWD={geheim;1};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4");
    const QString plain = QStringLiteral("Driver={FreeTDS};Server={sql01};Database={FIRMA01};UID={sa};PWD={geheim;1};"
                                         "ClientCharset=UTF-8;TDS_Version=7.4");
    const QString sql01 = QStringLiteral("\thost = sql01\n");
    const QString missing = QStringLiteral("/nonexistent/kovara-ca.pem");
    const auto unreadable = [](const QString& file) {
        return QStringLiteral("The certificate file '%1' (Software\\Kovara\\9.0\\KvxDBXC\\SertifikaDosyasi) "
                              "cannot be read.").arg(file);
    };
    // An invalid variant means that the setting is not written at all, which is different from
    // writing 0.
    const QVariant none;
    // A row expects one of three outcomes: a refusal if failure is set, a plain string if section
    // is empty, and otherwise a string together with its section in the settings file.
    const struct {
        const char* what;
        QVariant required; // SifrelemeZorunlu: none, an integer or (wrongly) a text
        QString caFile;    // SertifikaDosyasi: empty for none
        QString host;
        QString connectionString;
        QString section;   // the server section's lines; empty: none is named
        QString failure;   // the start of the refusal instead
    } cases[] = {
        {"defaults", none, QString(), QStringLiteral("sql01"), encrypted, sql01 + SectionTail(trustStore),
         QFileInfo(trustStore).isReadable() ? QString() : unreadable(trustStore)},
        {"own certificate authorities", none, ca.fileName(), QStringLiteral("sql01"), encrypted,
         sql01 + SectionTail(ca.fileName()), QString()},
        {"any value but 0 requires", 2, ca.fileName(), QStringLiteral("sql01"), encrypted,
         sql01 + SectionTail(ca.fileName()), QString()},
        {"server with a port", none, ca.fileName(), QStringLiteral("sql01, 1533"), encrypted,
         QStringLiteral("\thost = sql01\n\tport = 1533\n") + SectionTail(ca.fileName()), QString()},
        {"named instance", none, ca.fileName(), QStringLiteral("sql01\\MUHASEBE"), encrypted,
         QStringLiteral("\thost = sql01\n\tinstance = MUHASEBE\n") + SectionTail(ca.fileName()), QString()},
        {"explicit opt-out", 0, ca.fileName(), QStringLiteral("sql01"), plain, QString(), QString()},
        {"opt-out needs no certificate file", 0, missing, QStringLiteral("sql01"), plain, QString(), QString()},
        {"missing certificate file", 1, missing, QStringLiteral("sql01"), QString(), QString(), unreadable(missing)},
        {"a folder is no certificate file", none, QStringLiteral("/etc/ssl/certs"), QStringLiteral("sql01"),
         QString(), QString(), unreadable(QStringLiteral("/etc/ssl/certs"))},
        {"a line break would smuggle in settings", none, ca.fileName(),
         QStringLiteral("sql01\n[kovara-0000000000000000]\nhost = evil"), QString(), QString(),
         QStringLiteral("The server name holds a line break")},
        {"setting of the wrong type", QStringLiteral("0"), ca.fileName(), QStringLiteral("sql01"), QString(),
         QString(), QStringLiteral("The setting Software\\Kovara\\9.0\\KvxDBXC\\SifrelemeZorunlu must be a number.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from no settings, so the data folder and the driver have to be written
        // again every time.
        kvx::test::ClearDbxcSettings();
        kvx::test::SetDbxcSetting(QStringLiteral("VeriDizini"), env.DataDir());
        kvx::test::SetDbxcSetting(QStringLiteral("MsSQLSurucu"), QStringLiteral("FreeTDS"));
        // An empty text is written for rows without a file. The first row shows that this counts
        // as not set and leads to the system's certificate file.
        kvx::test::SetDbxcSetting(QStringLiteral("SertifikaDosyasi"), c.caFile);
        // Keeps the registry type of the row: an int is stored as a number and a text as a string,
        // which is how the wrong-type row arises.
        if (c.required.typeId() == QMetaType::Int)
            kvx::test::SetDbxcInteger(QStringLiteral("SifrelemeZorunlu"), c.required.toInt());
        else if (c.required.isValid())
            kvx::test::SetDbxcSetting(QStringLiteral("SifrelemeZorunlu"), c.required.toString());

        // The application name is passed empty so that the expected strings need no APP entry. The
        // password contains a word that is searched for in the settings file afterwards.
        const auto key = Key(TDataBaseType::dtMsSQL, "FIRMA01", c.host, "sa", "geheim;1", "");
        if (!c.failure.isEmpty()) {
            const QString message = SetupFailure([&] { CreateADOConnection(false, key); });
            // Only the start is compared, since a line naming the library follows the text of a
            // refusal.
            EXPECT_TRUE(message.startsWith(c.failure)) << message.toStdString();
            continue;
        }
        const QString string = CreateADOConnection(false, key)->ConnectionString();
        if (c.section.isEmpty()) {
            EXPECT_EQ(string, c.connectionString);
            continue;
        }
        const TdsSection section = SectionOf(string);
        // The section name is known only from the result, so it is put into the expected pattern
        // before comparing; the rest of the string must match exactly.
        EXPECT_EQ(string, QString(c.connectionString).replace(QStringLiteral("{section}"), u'{' + section.Name + u'}'));
        EXPECT_EQ(section.Body, c.section);
    }
    // One private file for all servers, one section each, never a password.
    const QString conf = qEnvironmentVariable("FREETDSCONF");
    EXPECT_EQ(QFileInfo(conf).absolutePath() + u'/', env.RuntimeDir());
    // Qt reports the current user's rights in addition to the owner's, so the user bits are masked
    // out. What remains must be read and write for the owner and nothing for group or others.
    EXPECT_EQ(QFileInfo(conf).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = TdsConfText();
    // With the system's certificate file readable, five rows produce a section. Two of them have
    // the same host and file and share one, which leaves four; the same host with another
    // certificate file gets a section of its own.
    EXPECT_EQ(text.count(QStringLiteral("\n[kovara-")), 4) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("geheim"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("evil"))) << text.toStdString();

    // Neither setting reaches the embedded database or an Oracle data source.
    kvx::test::ClearDbxcSettings();
    // Without a driver the first key goes to the embedded database, while the Oracle key gets its
    // usual data source string.
    kvx::test::SetDbxcSetting(QStringLiteral("VeriDizini"), env.DataDir());
    EXPECT_FALSE(CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "FIRMA01"))
                     ->ConnectionString().contains(QStringLiteral("Encryption")));
    EXPECT_EQ(CreateADOConnection(false, Key(TDataBaseType::dtOracle, "FIRMA01", "ORCL", "FIRMA01", "x"))
                  ->ConnectionString(),
              QStringLiteral("DSN={ORCL};UID={FIRMA01};PWD={x}"));
}

TEST(ConnectionSetup, RefusalsCarryTheLibrarysName)
{
    ConnectionTestEnv env;
    // The library's refusals end with a line naming its path, which tells a user which copy of the
    // library objected.
    const QString dllLine = CrLf + QStringLiteral("DLLName=") + ConnectionLibraryPath();
    kvx::test::SetDbxcSetting(QStringLiteral("MsSQLSurucu"), QStringLiteral("FreeTDS"));
    // A "}" could end the value early and smuggle in further keys.
    const QString pw = SetupFailure([] {
        CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "FIRMA01", "sql01", "sa", "x};UID=other"));
    });
    EXPECT_TRUE(pw.contains(QStringLiteral("password"))) << pw.toStdString();
    EXPECT_FALSE(pw.contains(QStringLiteral("x};UID=other"))) << "the password is never shown";
    EXPECT_TRUE(pw.endsWith(dllLine)) << pw.toStdString();
    // A database type without connection support is refused in the same form as a bad value.
    EXPECT_TRUE(SetupFailure([] { CreateADOConnection(false, Key(TDataBaseType::dtAS400, "X")); }).endsWith(dllLine));

    // An empty driver setting brings back the embedded database. There the company name becomes
    // part of a file name, so a name with path separators must be refused.
    kvx::test::SetDbxcSetting(QStringLiteral("MsSQLSurucu"), QString());
    const QString name =
        SetupFailure([] { CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "../etc/passwd")); });
    EXPECT_TRUE(name.startsWith(QStringLiteral("'../etc/passwd' is not a valid database name."))) << name.toStdString();
}

TEST(ConnectionSetup, LibraryIsFoundWithoutRegardToCase)
{
    // Holds a copy of the library under an all lower-case file name, which a case-sensitive file
    // system would not find under its usual spelling.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Ortak")));
    ASSERT_TRUE(QFile::copy(kvx::test::BuildRoot + QStringLiteral("Ortak/KvxDBXC.DLL"),
                            root.path() + QStringLiteral("/Ortak/kvxdbxc.dll")));
    ConnectionTestEnv env(root.path() + QLatin1Char('/'));
    // Without a data folder setting the databases live in <KokDizin>Veri/.
    kvx::test::SetDbxcSetting(QStringLiteral("VeriDizini"), QString());
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Kovara\\9.0"), true));
    // This value belongs to the machine's configuration and not to the test environment, so its
    // former state is remembered: the old text, or that it was absent.
    const bool hadRoot = reg.ValueExists(QStringLiteral("KokDizin"));
    const QString oldRoot = hadRoot ? reg.ReadString(QStringLiteral("KokDizin")) : QString();
    reg.WriteString(QStringLiteral("KokDizin"), root.path());

    // The path returned carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(ConnectionLibraryPath(), root.path() + QStringLiteral("/Ortak/kvxdbxc.dll"));
    EXPECT_EQ(CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "TESTCO"))->ConnectionString(),
              QStringLiteral("Driver=KovaraEmbedded;DataDir={") + root.path() + QStringLiteral("/Veri/};Database=TESTCO"));

    if (hadRoot)
        reg.WriteString(QStringLiteral("KokDizin"), oldRoot);
    else
        reg.DeleteValue(QStringLiteral("KokDizin"));
}

TEST(ConnectionSetup, MissingLibrary)
{
    QTemporaryDir root;
    ConnectionTestEnv env(root.path() + QLatin1Char('/'));
    TDBConnection c;
    // The text is compared whole. It has no DLLName line, because no library was loaded that could
    // have refused.
    EXPECT_EQ(SetupFailure([&] { ConfigureConnection(false, c, Key(TDataBaseType::dtMsSQL, "TESTCO")); }),
              root.path() + QStringLiteral("/Ortak/KvxDBXC.DLL is invalid!..."));
    // Starts with a text so that clearing it is visible; an empty start would pass even if the
    // function did nothing.
    QString sql = QStringLiteral("kept?");
    GetSessionInitSQL(TDataBaseType::dtMsSQL, "1", QString(), TKovaraProgram::kpSarnit, sql);
    EXPECT_EQ(sql, QString()) << "no library, no instruction set, no error";
}

TEST(ConnectionSetup, WhatTheLibraryIsGiven)
{
    // The library under this root reports what it receives through the connection: the option text
    // as provider, and database and password joined with a bar as default database.
    ConnectionTestEnv env(kvx::test::ProbeRoot);
    // Longer than the 50 characters of the fixed record, so it arrives complete only if the key's
    // full password is used.
    const QString longPw = QString(60, u'p');
    TDBConnection c;
    ConfigureConnection(false, c, Key(TDataBaseType::dtMsSQL, "TESTCO", "h", "u", longPw));
    EXPECT_EQ(c.Provider(), QString()) << "an ordinary connection passes an empty option text";
    EXPECT_EQ(c.DefaultDatabase(), QStringLiteral("TESTCO|") + longPw) << "the whole password reaches the library";
    EXPECT_EQ(c.CommandTimeout(), 60);

    env.Session->SetAutoTranslateChar(true);
    // The caller's option text comes first and the further options are appended to it without a
    // separator, each in its own braces.
    ConfigureConnection(QStringLiteral("{X}"), true, c, Key(TDataBaseType::dtOracle, "TESTCO"));
    EXPECT_EQ(c.Provider(), QStringLiteral("{X}{DONTCONVERT}{ORACLEBLOBCONNECTION}"));

    // A refusal by this library gets the same path line, so the line is added by the calling side
    // for whichever library is loaded.
    EXPECT_EQ(SetupFailure([&] { ConfigureConnection(false, c, Key(TDataBaseType::dtMsSQL, "FAIL")); }),
              QStringLiteral("probe refuses FAIL") + CrLf + QStringLiteral("DLLName=") + ConnectionLibraryPath());

    QString sql = QStringLiteral("kept?");
    GetSessionInitSQL(TDataBaseType::dtMsSQL, "1", QString(), TKovaraProgram::kpSarnit, sql);
    EXPECT_EQ(sql, QString()) << "a library without the entry point gives no instruction set";
}

TEST(ConnectionSetup, SessionInitialisationTexts)
{
    ConnectionTestEnv env;
    QString ora;
    // The given package call is placed inside the block, after the date format has been set.
    GetSessionInitSQL(TDataBaseType::dtOracle, "4711", QStringLiteral("PKG_KOVARA.SESSION_INIT(1);"),
                      TKovaraProgram::kpSarnit, ora);
    EXPECT_EQ(ora, QStringLiteral("BEGIN\n"
                                  "EXECUTE IMMEDIATE 'ALTER SESSION SET NLS_DATE_FORMAT = ''YYYY-MM-DD HH24:MI:SS''';\n"
                                  "PKG_KOVARA.SESSION_INIT(1);\n"
                                  "END;"));
    // The last parameter goes in as well as out: a text already there is kept and placed after the
    // five SET lines.
    QString ms = QStringLiteral("SET LOCK_TIMEOUT 5000;");
    GetSessionInitSQL(TDataBaseType::dtMsSQL, "4711", QString(), TKovaraProgram::kpSarnit, ms);
    EXPECT_EQ(ms, QStringLiteral("SET ANSI_NULLS ON;\nSET ANSI_PADDING ON;\nSET ANSI_WARNINGS ON;\n"
                                 "SET CONCAT_NULL_YIELDS_NULL ON;\nSET QUOTED_IDENTIFIER ON;\n"
                                 "SET LOCK_TIMEOUT 5000;"));
    // The SQL Server set runs on the embedded database as it does on a server.
    auto c = CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "TESTCO"));
    c->Open();
    EXPECT_NO_THROW(c->Execute(ms));
}

// ---- Traced open and execute ----------------------------------------------------------

class TracedStatements : public ::testing::Test {
protected:
    // The table is created before the sink is installed, so Records starts empty and index 0 is
    // the first statement of the test itself. Both the sink and the command-line switch are set up
    // here.
    void SetUp() override
    {
        Conn = CreateADOConnection(false, Key(TDataBaseType::dtMsSQL, "TESTCO"));
        Conn->Open();
        Conn->Execute(QStringLiteral("CREATE TABLE CARI (KOD VARCHAR(10) PRIMARY KEY, UNVAN VARCHAR(40))"));
        TProfilerSink sink;
        // The sink holds a pointer to this fixture, so it must be removed before the fixture is
        // destroyed.
        sink.SendData = [this](const TJsonValue& r) {
            Records.push_back(r);
            return true;
        };
        SetProfilerSink(sink);
        SetCommandLineParams({QStringLiteral("PROFILER")});
    }
    void TearDown() override
    {
        ResetCommandLineParams();
        ResetProfilerSink();
    }
    // The at call throws on a missing record, so a test should check the number of records first.
    QString Command(size_t i) const { return Records.at(i).Find(QStringLiteral("Command"))->ToString(); }
    QString Params(size_t i) const { return Records.at(i).Find(QStringLiteral("ParamValues"))->ToString(); }

    // Declared first, and therefore destroyed last: the connection closes while the environment
    // with its data folder still exists.
    ConnectionTestEnv<> Env;
    std::unique_ptr<TDBConnection> Conn;
    std::vector<TJsonValue> Records;
};

TEST_F(TracedStatements, ExecOpenAndFailureAreTraced)
{
    // Set before the query is created, because the new query takes its timeout from the
    // connection.
    Conn->SetCommandTimeout(7);
    auto query = CreateADOQuery(Conn.get());
    TDBCommand& q = *query;
    EXPECT_EQ(q.Connection(), Conn.get());
    EXPECT_EQ(q.CommandTimeout(), 7);
    q.SetCommandText(QStringLiteral("INSERT INTO CARI (KOD, UNVAN) VALUES (:KOD, :UNVAN)"));
    q.Parameters().SetValue(QStringLiteral("KOD"), QStringLiteral("C1"));
    // An invalid variant stands for NULL. The trace shows it as an empty line and the quoted form
    // as two quotes, so neither can be told apart from an empty text.
    q.Parameters().SetValue(QStringLiteral("UNVAN"), QVariant());
    EXPECT_EQ(ExecADOQuery(q), 1);
    ASSERT_EQ(Records.size(), 1u);
    // Memory and duration change from run to run, so only their form is checked. Memory may be
    // negative, as it is a difference that can shrink.
    const QRegularExpression shape(QStringLiteral("^\\[Mem-KB\\]-?[0-9.,E+-]+ \\[Dur-s\\][0-9.,E+-]+\r\n\\[Exec\\]INSERT"));
    EXPECT_TRUE(shape.match(Command(0)).hasMatch()) << Command(0).toStdString();
    EXPECT_EQ(Params(0), QStringLiteral("C1\r\n\r\n"));
    EXPECT_EQ(ADOCommandParamsText(q), QStringLiteral("'C1'\r\n''\r\n"));

    // The next statements have no placeholders, so the values of the insert are removed first.
    q.Parameters().Clear();
    // The result says whether a row was found, so an empty result is false and not an error.
    EXPECT_FALSE(ADORecSQL(q, QStringLiteral("SELECT KOD FROM CARI WHERE KOD = 'YOK'")));
    std::unique_ptr<TDBRecordset> rs;
    // With the optional pointer the caller receives the record set, already standing on its first
    // row.
    EXPECT_TRUE(ADORecSQL(q, QStringLiteral("SELECT KOD FROM CARI"), &rs));
    EXPECT_EQ(rs->Value(0).toString(), QStringLiteral("C1"));
    // One insert and two selects. Selects are labelled [SQL], while the insert run through
    // ExecADOQuery is labelled [Exec].
    ASSERT_EQ(Records.size(), 3u);
    EXPECT_TRUE(Command(2).endsWith(QStringLiteral("\r\n[SQL]SELECT KOD FROM CARI")));

    q.SetCommandText(QStringLiteral("SELECT * FROM YOKTABLO"));
    try {
        ExecADOCommand(q);
        ADD_FAILURE() << "no error";
    } catch (const EKovaraADOLayerException& e) {
        // The embedded database reports the missing table with SQL Server's state 42S02 and number
        // 208, so callers can test for one set of codes.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("(KovaraMS-42S02,208)"))) << e.Message().toStdString();
    }
    ASSERT_EQ(Records.size(), 4u) << "a failed statement is traced too";
    EXPECT_TRUE(Command(3).endsWith(QStringLiteral("\r\n[SQL]SELECT * FROM YOKTABLO")));
}

TEST_F(TracedStatements, NothingIsTracedWithoutASwitch)
{
    // Removes only the switch and leaves the sink installed, so the empty list shows that the
    // switch decides.
    ResetCommandLineParams();
    TDBCommand q(Conn.get());
    q.SetCommandText(QStringLiteral("SELECT 1"));
    OpenADOQuery(q);
    EXPECT_TRUE(Records.empty());
}
