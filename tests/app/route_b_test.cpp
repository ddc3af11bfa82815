// The party update through the e-invoice component, run on the embedded
// company database with the stand-in component of tests/fixtures.
#include "app/route_b.h"

#include "common/fake_sql_session.h"
#include "core/kovara_warning.h"
#include "core/session_setup.h"
#include "database/connection_test_env.h"
#include "database/main_business_area_session.h"
#include "database/sql_text_analysis.h"
#include "platform/dbclient.h"
#include "platform/sqlserver_standin.h"
#include "platform/sqlserver_standin_schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kvx {
namespace {

const QString StandInComponent = QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/einvoice_component/Morvanta.DLL");
const QString Failure = QStringLiteral("Efatura Cari Güncellemesi Yapılamadı! ");

// The session's hooks connect the SQL helpers to the thread's session, as the
// program does at start-up; they must be in place before the session exists.
struct SessionSetupInstalled {
    SessionSetupInstalled() { InstallSessionSetup(); }
    ~SessionSetupInstalled() { UninstallSessionSetup(); }
};

// An installation root whose common program folder holds the connection-settings
// library and, when asked, the stand-in component.
class InstallationRoot {
public:
    explicit InstallationRoot(bool withComponent)
    {
        EXPECT_TRUE(QDir().mkpath(Ortak()));
        EXPECT_TRUE(QFile::link(test::BuildRoot + QStringLiteral("Ortak/KvxDBXC.DLL"),
                                Ortak() + QStringLiteral("KvxDBXC.DLL")));
        if (withComponent) {
            EXPECT_TRUE(QFile::link(StandInComponent, Ortak() + QStringLiteral("Morvanta.DLL")));
        }
    }
    QString Path() const { return FDir.path() + u'/'; }
    QString Ortak() const { return Path() + QStringLiteral("Ortak/"); }

private:
    QTemporaryDir FDir;
};

class RouteB : public ::testing::Test {
protected:
    explicit RouteB(bool withComponent = true) : Root(withComponent), Env(Root.Path())
    {
        CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("TESTCO"));
        Env.Session->SetLog_Tutulacak(QLatin1Char('H'));
        Env.Session->SetKovara_Sube(3);
        Env.Session->SetIsletme_Kodu(7);
        qputenv("KVX_EINVOICE_STANDIN_LIST", ListFile().toLocal8Bit());
        qputenv("KVX_EINVOICE_STANDIN_CALLS", CallsFile().toLocal8Bit());
        qunsetenv("KVX_EINVOICE_STANDIN_FAIL");
        SetList({});
    }
    ~RouteB() override
    {
        qunsetenv("KVX_EINVOICE_STANDIN_LIST");
        qunsetenv("KVX_EINVOICE_STANDIN_CALLS");
        qunsetenv("KVX_EINVOICE_STANDIN_FAIL");
    }

    QString ListFile() const { return Files.path() + QStringLiteral("/list.tsv"); }
    QString CallsFile() const { return Files.path() + QStringLiteral("/calls.txt"); }

    // The component's list: lines of tab-separated fields (see the stand-in).
    void SetList(const QStringList& lines)
    {
        QFile f(ListFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join(u'\n').toUtf8());
    }

    QStringList Calls() const
    {
        QFile f(CallsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TDBConnection& Db()
    {
        if (!FDb) {
            FDb = std::make_unique<TDBConnection>(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
            FDb->Open();
        }
        return *FDb;
    }

    // A party row: identifier, alias, title, PROFILEID, AKTIF, C_YEDEK1, D_YEDEK7
    // (empty texts are NULL).
    void AddParty(const QString& table, const QString& id, const QString& alias, const QString& title, int profileId,
                  const QString& aktif, const QString& yedek1 = QString(),
                  const QDateTime& yedek7 = QDateTime())
    {
        TDBParameters p;
        p.AddParameter(QStringLiteral("I"), ftString, id);
        p.AddParameter(QStringLiteral("A"), ftString, alias);
        p.AddParameter(QStringLiteral("T"), ftString, title);
        p.AddParameter(QStringLiteral("P"), ftSmallint, profileId);
        p.AddParameter(QStringLiteral("K"), ftString, aktif.isEmpty() ? QVariant() : QVariant(aktif));
        p.AddParameter(QStringLiteral("Y1"), ftString, yedek1.isEmpty() ? QVariant() : QVariant(yedek1));
        p.AddParameter(QStringLiteral("Y7"), ftDateTime, yedek7.isValid() ? QVariant(yedek7) : QVariant());
        Db().Execute(QStringLiteral("INSERT INTO KOVARA..") + table
                         + QStringLiteral(" (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, C_YEDEK1, D_YEDEK7)"
                                          " VALUES (:I, :A, :T, 'OZEL', NULL, :P, :K, :Y1, :Y7)"),
                     p);
    }

    // Rows "IDENTIFIER|ALIAS|TITLE|PROFILEID|AKTIF|C_YEDEK1|D_YEDEK7" of a party table, in order.
    QStringList Parties(const QString& table)
    {
        return Rows(QStringLiteral("SELECT IDENTIFIER, ALIAS, TITLE, PROFILEID, AKTIF, C_YEDEK1, D_YEDEK7 FROM KOVARA..")
                    + table + QStringLiteral(" ORDER BY IDENTIFIER, ALIAS"));
    }

    QStringList Rows(const QString& sql)
    {
        QStringList out;
        auto rs = Db().OpenRecordset(sql);
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList cols;
            for (int i = 0; i < rs->FieldCount(); ++i) {
                const QVariant v = rs->Value(i);
                if (rs->IsNull(i))
                    cols << QStringLiteral("NULL");
                else if (v.typeId() == QMetaType::QDateTime)
                    cols << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                else
                    cols << v.toString();
            }
            out << cols.join(u'|');
        }
        return out;
    }

    void SetPassivePartySetting()
    {
        ASSERT_EQ(Env.Session->PrgParam()->AddPrgItem(QStringLiteral("EFATURA"), QStringLiteral("PASIFMUKELLEFGUNCELLE"),
                                                      QStringLiteral("1")),
                  S_OK);
    }

    // The route's warning, or nothing when it succeeded.
    std::optional<QString> Run()
    {
        try {
            UpdatePartiesViaFacade();
        } catch (const EKovaraWarning& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    QTemporaryDir Files;
    SessionSetupInstalled Setup;
    InstallationRoot Root;
    test::ConnectionTestEnv<TG_VClass> Env;
    std::unique_ptr<TDBConnection> FDb;
};

QString Line(const QString& table, const QString& id, const QString& alias, const QString& title,
             const QString& aktif = QStringLiteral("E"))
{
    return QStringList{table, id, alias, title, QStringLiteral("OZEL"), QStringLiteral("2020-01-02"),
                       QStringLiteral("0"), aktif}
        .join(u'\t');
}
QString Efat(const QString& id, const QString& alias, const QString& title, const QString& aktif = QStringLiteral("E"))
{
    return Line(QStringLiteral("TMPEFATCARI"), id, alias, title, aktif);
}
QString Eirs(const QString& id, const QString& alias, const QString& title, const QString& aktif = QStringLiteral("E"))
{
    return Line(QStringLiteral("TMPEIRSCARI"), id, alias, title, aktif);
}

// With the sample list that the README offers for trying the component route.
TEST_F(RouteB, SetsUpTheComponentInOrderAndReleasesIt)
{
    qputenv("KVX_EINVOICE_STANDIN_LIST", KVX_FIXTURES_DIR "/einvoice_component/sample_list.tsv");
    ASSERT_EQ(Run(), std::nullopt);
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("create 0"), QStringLiteral("branch 3"), QStringLiteral("caller 999"),
                                    QStringLiteral("company TESTCO_7"), QStringLiteral("fill"), QStringLiteral("free")}));
    EXPECT_EQ(Parties(QStringLiteral("TBLEFATCARI")).size(), 4);
    EXPECT_EQ(Rows(QStringLiteral("SELECT TITLE FROM KOVARA..TBLEIRSCARI WHERE IDENTIFIER = '2345678901'")),
              QStringList{QStringLiteral("ÇAĞLAR GIDA LTD. ŞTİ.")});
}

TEST_F(RouteB, FillFailureIsAWarningWithMarker5AndChangesNoParty)
{
    AddParty(QStringLiteral("TBLEFATCARI"), QStringLiteral("111"), QStringLiteral("a@x"), QStringLiteral("A"), 0,
             QStringLiteral("E"));
    SetList({Efat(QStringLiteral("222"), QStringLiteral("b@x"), QStringLiteral("B"))});
    qputenv("KVX_EINVOICE_STANDIN_FAIL", "e-invoice service unreachable");
    EXPECT_EQ(Run(), QStringLiteral("5 : ") + Failure + QStringLiteral("e-invoice service unreachable"));
    EXPECT_EQ(Parties(QStringLiteral("TBLEFATCARI")), QStringList{QStringLiteral("111|a@x|A|0|E|NULL|NULL")});
    // The component was released after the failure too.
    EXPECT_EQ(Calls().value(Calls().size() - 1), QStringLiteral("free"));
}

class RouteBWithoutComponent : public RouteB {
protected:
    RouteBWithoutComponent() : RouteB(false) {}
};

TEST_F(RouteBWithoutComponent, FailsWithMarker5NamingTheMissingLibrary)
{
    const auto warning = Run();
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->startsWith(QStringLiteral("5 : ") + Failure)) << warning->toStdString();
    EXPECT_TRUE(warning->contains(QStringLiteral("Morvanta.DLL"))) << warning->toStdString();
    EXPECT_TRUE(warning->contains(Root.Ortak())) << warning->toStdString();
}

TEST_F(RouteBWithoutComponent, ALibraryThatIsNotTheComponentIsNamedInTheWarning)
{
    ASSERT_TRUE(QFile::link(QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/standin_library/KvxStandIn.dll"),
                            Root.Ortak() + QStringLiteral("morvanta.dll")));
    EXPECT_EQ(Run(), QStringLiteral("5 : ") + Failure + Root.Ortak()
                         + QStringLiteral("morvanta.dll is not an e-invoice component: it has no entry point "
                                          "KvxEInvoiceCreate"));
}

TEST_F(RouteB, MergesTheListIntoThePartyTables)
{
    const QString efat = QStringLiteral("TBLEFATCARI");
    AddParty(efat, QStringLiteral("100"), QStringLiteral("same@x"), QStringLiteral("Same"), 0, QStringLiteral("E"));
    AddParty(efat, QStringLiteral("200"), QStringLiteral("gone@x"), QStringLiteral("Gone"), 0, QStringLiteral("E"));
    AddParty(efat, QStringLiteral("300"), QStringLiteral("t@x"), QStringLiteral("Old title"), 1, QStringLiteral("H"));
    AddParty(efat, QStringLiteral("400"), QStringLiteral("old@x"), QStringLiteral("Moved"), 0, QStringLiteral("E"));
    const QString eirs = QStringLiteral("TBLEIRSCARI");
    AddParty(eirs, QStringLiteral("300"), QStringLiteral("t@x"), QStringLiteral("Old title"), 0, QStringLiteral("E"));
    AddParty(eirs, QStringLiteral("500"), QStringLiteral("d@x"), QStringLiteral("Despatch"), 0, QStringLiteral("E"));
    // Nothing for the e-despatch side.
    SetList({Efat(QStringLiteral("100"), QStringLiteral("same@x"), QStringLiteral("Same")),
             Efat(QStringLiteral("300"), QStringLiteral("t@x"), QStringLiteral("New title")),
             Efat(QStringLiteral("400"), QStringLiteral("new@x"), QStringLiteral("Moved")),
             Efat(QStringLiteral("600"), QStringLiteral("n@x"), QStringLiteral("New party"))});
    ASSERT_EQ(Run(), std::nullopt);

    EXPECT_EQ(Parties(efat), (QStringList{
                                 QStringLiteral("100|same@x|Same|0|E|NULL|NULL"),
                                 // Missing from the list: kept, passive.
                                 QStringLiteral("200|gone@x|Gone|0|H|NULL|NULL"),
                                 // Title changed: replaced, keeping its profile and passive marks.
                                 QStringLiteral("300|t@x|New title|1|H|NULL|NULL"),
                                 // Alias changed: replaced.
                                 QStringLiteral("400|new@x|Moved|0|E|NULL|NULL"),
                                 QStringLiteral("600|n@x|New party|0|E|NULL|NULL"),
                             }));
    // The empty e-despatch list changed nothing there but the passive marks.
    EXPECT_EQ(Parties(eirs), (QStringList{QStringLiteral("300|t@x|Old title|0|H|NULL|NULL"),
                                          QStringLiteral("500|d@x|Despatch|0|E|NULL|NULL")}));
    // The snapshot holds the list as delivered, the work table the carried marks.
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, PROFILEID, AKTIF FROM KOVARA..LOGEFATCARI ORDER BY IDENTIFIER")),
              (QStringList{QStringLiteral("100|0|E"), QStringLiteral("300|0|E"), QStringLiteral("400|0|E"),
                           QStringLiteral("600|0|E")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, PROFILEID, AKTIF FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER='300'")),
              QStringList{QStringLiteral("300|1|H")});
}

TEST_F(RouteB, MergesTheDespatchListWhenItHasRows)
{
    AddParty(QStringLiteral("TBLEIRSCARI"), QStringLiteral("500"), QStringLiteral("d@x"), QStringLiteral("Despatch"), 0,
             QStringLiteral("E"));
    SetList({Efat(QStringLiteral("100"), QStringLiteral("a@x"), QStringLiteral("A")),
             Eirs(QStringLiteral("700"), QStringLiteral("e@x"), QStringLiteral("E"))});
    ASSERT_EQ(Run(), std::nullopt);
    EXPECT_EQ(Parties(QStringLiteral("TBLEIRSCARI")), (QStringList{QStringLiteral("500|d@x|Despatch|0|H|NULL|NULL"),
                                                                  QStringLiteral("700|e@x|E|0|E|NULL|NULL")}));
}

TEST_F(RouteB, ReplacesAWorkTableOfAnOlderLayoutBeforeTheComponentFillsIt)
{
    Db().Execute(QStringLiteral("CREATE TABLE KOVARA..TMPEFATCARI (IDENTIFIER VARCHAR(15), ALIAS VARCHAR(200))"));
    SetList({Efat(QStringLiteral("100"), QStringLiteral("a@x"), QStringLiteral("A"))});
    ASSERT_EQ(Run(), std::nullopt);
    EXPECT_EQ(Parties(QStringLiteral("TBLEFATCARI")), QStringList{QStringLiteral("100|a@x|A|0|E|NULL|NULL")});
}

// A passive party whose identifier is active on the list, by its C_YEDEK1,
// with and without the passive-party setting.
TEST_F(RouteB, PassivePartySettingReactivatesOnlyUnpinnedParties)
{
    struct Case {
        const char* yedek1;
        bool setting;
        const char* expected;
    };
    const QDateTime when(QDate(2024, 3, 4), QTime(10, 20, 30));
    const Case cases[] = {
        {"", false, "900|p@x|P|0|H|NULL|2024-03-04 10:20:30"},
        {"H", false, "900|p@x|P|0|H|H|2024-03-04 10:20:30"},
        {"E", false, "900|p@x|P|0|H|E|2024-03-04 10:20:30"},
        {"", true, "900|p@x|P|0|E|H|NULL"},
        {"H", true, "900|p@x|P|0|E|H|NULL"},
        {"E", true, "900|p@x|P|0|H|E|2024-03-04 10:20:30"},
    };
    SetList({Efat(QStringLiteral("900"), QStringLiteral("p@x"), QStringLiteral("P"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("C_YEDEK1 '") + c.yedek1 + (c.setting ? "' with the setting" : "' without"));
        if (c.setting && !HasPassivePartySetting())
            SetPassivePartySetting();
        Db().Execute(QStringLiteral("DELETE FROM KOVARA..TBLEFATCARI"));
        AddParty(QStringLiteral("TBLEFATCARI"), QStringLiteral("900"), QStringLiteral("p@x"), QStringLiteral("P"), 0,
                 QStringLiteral("H"), QString::fromLatin1(c.yedek1), when);
        ASSERT_EQ(Run(), std::nullopt);
        EXPECT_EQ(Parties(QStringLiteral("TBLEFATCARI")), QStringList{QString::fromLatin1(c.expected)});
    }
}

// A party the user pinned passive keeps its pin when the list renames it, so
// that the next run does not make it active again.
TEST_F(RouteB, ReplacedPartyKeepsTheUsersColumns)
{
    SetPassivePartySetting();
    const QDateTime when(QDate(2023, 11, 5), QTime(8, 9, 10));
    AddParty(QStringLiteral("TBLEFATCARI"), QStringLiteral("800"), QStringLiteral("a1@x"), QStringLiteral("Old"), 0,
             QStringLiteral("H"), QStringLiteral("E"), when);
    AddParty(QStringLiteral("TBLEFATCARI"), QStringLiteral("800"), QStringLiteral("a2@x"), QStringLiteral("Old"), 0,
             QStringLiteral("H"), QStringLiteral("H"));
    SetList({Efat(QStringLiteral("800"), QStringLiteral("a1@x"), QStringLiteral("New")),
             Efat(QStringLiteral("800"), QStringLiteral("a3@x"), QStringLiteral("New"))});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Run(), std::nullopt);
        EXPECT_EQ(Parties(QStringLiteral("TBLEFATCARI")),
                  (QStringList{QStringLiteral("800|a1@x|New|0|H|E|2023-11-05 08:09:10"),
                               QStringLiteral("800|a3@x|New|0|H|E|2023-11-05 08:09:10")}));
    }
}

// A list that names the same party twice makes the insert fail after the
// replaced parties were deleted: the merge is undone as a whole.
TEST_F(RouteB, FailingMergeLeavesThePartyTableUnchanged)
{
    AddParty(QStringLiteral("TBLEFATCARI"), QStringLiteral("100"), QStringLiteral("a@x"), QStringLiteral("Old"), 1,
             QStringLiteral("E"), QStringLiteral("E"), QDateTime(QDate(2022, 1, 1), QTime(0, 0)));
    AddParty(QStringLiteral("TBLEFATCARI"), QStringLiteral("200"), QStringLiteral("b@x"), QStringLiteral("B"), 0,
             QStringLiteral("E"));
    const QStringList before = Parties(QStringLiteral("TBLEFATCARI"));
    SetList({Efat(QStringLiteral("100"), QStringLiteral("a@x"), QStringLiteral("New")),
             Efat(QStringLiteral("100"), QStringLiteral("a@x"), QStringLiteral("New"))});
    const auto warning = Run();
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->startsWith(QStringLiteral("7 : ") + Failure)) << warning->toStdString();
    EXPECT_EQ(Parties(QStringLiteral("TBLEFATCARI")), before);
}

TEST_F(RouteB, CompanyIdentifierUsesTheDatabaseName)
{
    EXPECT_EQ(BuildCompanyIdentifier(), QStringLiteral("TESTCO_7"));
}

// ---- Statement texts ----------------------------------------------------------------------

TEST(RouteBTexts, CompanyIdentifierOnOracleUsesTheLogin)
{
    test::FakeSqlSession s;
    s.DataBaseName = QStringLiteral("ACME");
    s.DB_UserName = QStringLiteral("ACMEUSER");
    const auto session = TBasisClass::Create<TG_VClass>(TKovaraProgram::kpSarnit);
    session->SetIsletme_Kodu(12);
    EXPECT_EQ(BuildCompanyIdentifier(), QStringLiteral("ACME_12"));
    s.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(BuildCompanyIdentifier(), QStringLiteral("ACMEUSER_12"));
}

TEST(RouteBTexts, SqlServer)
{
    test::FakeSqlSession s;
    EXPECT_EQ(SQLWithNoLock(WorkTableRowCountSQL(QStringLiteral("TMPEFATCARI"))),
              QStringLiteral("SELECT COUNT(*) SAYI FROM KOVARA..TMPEFATCARI WITH (NOLOCK) "));
    const QStringList expected{
        "UPDATE KOVARA..TMPEFATCARI SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
        "KOVARA..TBLEFATCARI WHERE PROFILEID=1)",
        "UPDATE KOVARA..TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
        "KOVARA..TBLEFATCARI WHERE AKTIF = 'H')",
        "DELETE FROM KOVARA..TBLEFATCARI WHERE KOVARA..TBLEFATCARI.IDENTIFIER IN ( SELECT DISTINCT "
        "KOVARA..TMPEFATCARI.IDENTIFIER FROM KOVARA..TMPEFATCARI\r\n"
        "INNER JOIN KOVARA..TBLEFATCARI  ON ((KOVARA..TBLEFATCARI.IDENTIFIER = KOVARA..TMPEFATCARI.IDENTIFIER)\r\n"
        "AND (KOVARA..TBLEFATCARI.ALIAS <> KOVARA..TMPEFATCARI.ALIAS)))",
        "DELETE FROM KOVARA..TBLEFATCARI WHERE KOVARA..TBLEFATCARI.IDENTIFIER IN ( SELECT DISTINCT "
        "KOVARA..TMPEFATCARI.IDENTIFIER FROM KOVARA..TMPEFATCARI\r\n"
        "INNER JOIN KOVARA..TBLEFATCARI  ON ((KOVARA..TBLEFATCARI.IDENTIFIER = KOVARA..TMPEFATCARI.IDENTIFIER)\r\n"
        "AND (KOVARA..TBLEFATCARI.TITLE <> KOVARA..TMPEFATCARI.TITLE)))",
        "INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)\r\n"
        "SELECT T.IDENTIFIER, T.ALIAS, T.TITLE, T.EFATTYPE, T.TARIH, T.PROFILEID, T.AKTIF FROM KOVARA..TMPEFATCARI T\r\n"
        "LEFT JOIN KOVARA..TBLEFATCARI E ON T.IDENTIFIER=E.IDENTIFIER where E.IDENTIFIER IS NULL",
        "UPDATE KOVARA..TBLEFATCARI SET AKTIF = 'H' FROM KOVARA..TBLEFATCARI E\r\n"
        "LEFT JOIN KOVARA..TMPEFATCARI T on E.IDENTIFIER=T.IDENTIFIER where T.IDENTIFIER IS NULL",
    };
    EXPECT_EQ(MergePartyTableStatements(QStringLiteral("TMPEFATCARI"), QStringLiteral("TBLEFATCARI"), false), expected);

    QStringList withSetting = expected;
    withSetting[1] = "UPDATE KOVARA..TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
                     "KOVARA..TBLEFATCARI WHERE AKTIF = 'H' AND  IsNull(C_YEDEK1,'H')='E')";
    withSetting << "UPDATE KOVARA..TBLEFATCARI SET AKTIF = 'E', C_YEDEK1='H', D_YEDEK7=Null FROM KOVARA..TBLEFATCARI E\r\n"
                   "LEFT JOIN KOVARA..TMPEFATCARI T on E.IDENTIFIER=T.IDENTIFIER WHERE T.AKTIF ='E' AND E.AKTIF='H'";
    EXPECT_EQ(MergePartyTableStatements(QStringLiteral("TMPEFATCARI"), QStringLiteral("TBLEFATCARI"), true), withSetting);

    EXPECT_EQ(SyncDespatchPassiveFlagsSQL(),
              QStringLiteral("UPDATE KOVARA..TBLEIRSCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT "
                             "IDENTIFIER FROM KOVARA..TBLEFATCARI WHERE AKTIF = 'H')"));
}

TEST(RouteBTexts, Oracle)
{
    test::FakeSqlSession s;
    s.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(SQLWithNoLock(WorkTableRowCountSQL(QStringLiteral("TMPEIRSCARI"))),
              QStringLiteral("SELECT COUNT(*) SAYI FROM KOVARA.TMPEIRSCARI"));
    const QStringList expected{
        "UPDATE KOVARA.TMPEIRSCARI SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
        "KOVARA.TBLEIRSCARI WHERE PROFILEID=1)",
        "UPDATE KOVARA.TMPEIRSCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
        "KOVARA.TBLEIRSCARI WHERE AKTIF = 'H' AND  NVL(C_YEDEK1,'H')='E')",
        "DELETE FROM KOVARA.TBLEIRSCARI WHERE KOVARA.TBLEIRSCARI.IDENTIFIER IN ( SELECT DISTINCT "
        "KOVARA.TMPEIRSCARI.IDENTIFIER FROM KOVARA.TMPEIRSCARI\r\n"
        "INNER JOIN KOVARA.TBLEIRSCARI  ON ((KOVARA.TBLEIRSCARI.IDENTIFIER = KOVARA.TMPEIRSCARI.IDENTIFIER)\r\n"
        "AND (KOVARA.TBLEIRSCARI.ALIAS <> KOVARA.TMPEIRSCARI.ALIAS)))",
        "DELETE FROM KOVARA.TBLEIRSCARI WHERE KOVARA.TBLEIRSCARI.IDENTIFIER IN ( SELECT DISTINCT "
        "KOVARA.TMPEIRSCARI.IDENTIFIER FROM KOVARA.TMPEIRSCARI\r\n"
        "INNER JOIN KOVARA.TBLEIRSCARI  ON ((KOVARA.TBLEIRSCARI.IDENTIFIER = KOVARA.TMPEIRSCARI.IDENTIFIER)\r\n"
        "AND (KOVARA.TBLEIRSCARI.TITLE <> KOVARA.TMPEIRSCARI.TITLE)))",
        "INSERT INTO KOVARA.TBLEIRSCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)\r\n"
        "SELECT T.IDENTIFIER, T.ALIAS, T.TITLE, T.EFATTYPE, T.TARIH, T.PROFILEID, T.AKTIF FROM KOVARA.TMPEIRSCARI T\r\n"
        "LEFT JOIN KOVARA.TBLEIRSCARI E ON T.IDENTIFIER=E.IDENTIFIER where E.IDENTIFIER IS NULL",
        "UPDATE (SELECT E.AKTIF AS EFAT ,NVL(T.AKTIF, 'H') AS TEMP FROM KOVARA.TBLEIRSCARI E\r\n"
        "LEFT JOIN KOVARA.TMPEIRSCARI T ON (E.IDENTIFIER=T.IDENTIFIER AND E.ALIAS=T.ALIAS) WHERE T.IDENTIFIER IS NULL) "
        "TEM SET TEM.EFAT=TEM.TEMP",
        "UPDATE (SELECT E.AKTIF AS EFAT ,NVL(T.AKTIF, 'H') AS TEMP, E.C_YEDEK1,E.D_YEDEK7 FROM KOVARA.TBLEIRSCARI E\r\n"
        "LEFT JOIN KOVARA.TMPEIRSCARI T ON (E.IDENTIFIER=T.IDENTIFIER AND E.ALIAS=T.ALIAS) WHERE T.AKTIF ='E' AND "
        "E.AKTIF='H') TEM SET TEM.EFAT=TEM.TEMP, TEM.C_YEDEK1='H',TEM.D_YEDEK7=Null",
    };
    EXPECT_EQ(MergePartyTableStatements(QStringLiteral("TMPEIRSCARI"), QStringLiteral("TBLEIRSCARI"), true), expected);

    QStringList withoutSetting = expected.mid(0, 6);
    withoutSetting[1] = "UPDATE KOVARA.TMPEIRSCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER "
                        "FROM KOVARA.TBLEIRSCARI WHERE AKTIF = 'H')";
    EXPECT_EQ(MergePartyTableStatements(QStringLiteral("TMPEIRSCARI"), QStringLiteral("TBLEIRSCARI"), false),
              withoutSetting);

    EXPECT_EQ(SyncDespatchPassiveFlagsSQL(),
              QStringLiteral("UPDATE KOVARA.TBLEIRSCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT "
                             "IDENTIFIER FROM KOVARA.TBLEFATCARI WHERE AKTIF = 'H')"));
}

} // namespace
} // namespace kvx
