// Switching a query to another company: the values it takes, switching back,
// and the pooled connection it ends up on.
#include "xquery_test_env.h"

#include "database/company_switch.h"
#include "database/connection_pool.h"
#include "core/kovara_hash.h"

using namespace kvx;

namespace {

// Both companies hold a table of the same name with a different single row, so the text read back
// tells which database a query really reached.
class CompanySwitch : public test::XQueryTestBase {
protected:
    void SetUp() override
    {
        CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("OTHERCO"));
        Exec(QStringLiteral("CREATE TABLE WHICHCO (AD VARCHAR(20))"));
        Exec(QStringLiteral("INSERT INTO WHICHCO VALUES ('test')"));
        // The second company is filled over its own connection, which closes at the end of SetUp.
        TDBConnection other(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("OTHERCO")));
        other.Open();
        other.Execute(QStringLiteral("CREATE TABLE WHICHCO (AD VARCHAR(20))"));
        other.Execute(QStringLiteral("INSERT INTO WHICHCO VALUES ('other')"));
    }
    // Runs a statement through q, which also makes the query obtain the connection for its present
    // company.
    static QString Company(TXQuery& q)
    {
        q.RecSQL(QStringLiteral("SELECT AD FROM WHICHCO"));
        return q.FieldByName(QStringLiteral("AD"))->AsString();
    }
};

TEST_F(CompanySwitch, ByNameToAnotherCompanyAndBack)
{
    TXQuery q;
    EXPECT_EQ(Company(q), QStringLiteral("test"));
    // The switch closes the query and only changes its settings; the next statement reads from the
    // new company.
    SwitchMultiLogin(q, QStringLiteral("OTHERCO"));
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.DefaultDataBase());
    EXPECT_EQ(q.DataBaseName(), QStringLiteral("OTHERCO"));
    EXPECT_EQ(Company(q), QStringLiteral("other"));
    // The session's own company, in any case, switches back.
    SwitchMultiLogin(q, QStringLiteral("testco"));
    EXPECT_TRUE(q.DefaultDataBase());
    EXPECT_EQ(Company(q), QStringLiteral("test"));
    // Leaves the own company again first, so that the empty name has something to switch back
    // from.
    SwitchMultiLogin(q, QStringLiteral("OTHERCO"));
    SwitchMultiLogin(q, QString());
    EXPECT_TRUE(q.DefaultDataBase());
    EXPECT_EQ(Company(q), QStringLiteral("test"));
}

TEST_F(CompanySwitch, TheSameSwitchKeepsTheConnectionAndANewSessionIdTakesAnother)
{
    TXQuery q;
    SwitchMultiLogin(q, QStringLiteral("OTHERCO"));
    Company(q);
    TDBConnection* first = q.DataBase();
    // Counted after the first statement, when the query has its connection. Repeating the same
    // switch must not take a further slot.
    const int held = HeldPoolSlotCount();
    SwitchMultiLogin(q, QStringLiteral("OTHERCO"));
    EXPECT_EQ(Company(q), QStringLiteral("other"));
    EXPECT_EQ(q.DataBase(), first);
    EXPECT_EQ(HeldPoolSlotCount(), held);

    // The company stays the same and only the session id differs, yet that alone must lead to
    // another connection.
    SwitchIPS(q, QStringLiteral("OTHERCO"), QStringLiteral("ayri-oturum"));
    EXPECT_EQ(q.IPSSessionId(), QStringLiteral("ayri-oturum"));
    EXPECT_EQ(Company(q), QStringLiteral("other"));
    EXPECT_NE(q.DataBase(), first);

    // This form replaces host, login and session id together. No statement follows, so only the
    // stored values are checked.
    SwitchIPS(q, TKovaraProgram::kpSarnit, TDataBaseType::dtMsSQL, QStringLiteral("sunucu"), QStringLiteral("OTHERCO"),
              QStringLiteral("kul"), QStringLiteral("sifre"), QStringLiteral("ikinci"));
    EXPECT_EQ(q.DBHostName(), QStringLiteral("sunucu"));
    EXPECT_EQ(q.UserName(), QStringLiteral("kul"));
    EXPECT_EQ(q.PassWord(), QStringLiteral("sifre"));
    EXPECT_EQ(q.IPSSessionId(), QStringLiteral("ikinci"));
}

// On Oracle a company is a schema, so its name becomes the user name while the database name stays
// that of the session.
TEST_F(CompanySwitch, OracleCompaniesAreSchemas)
{
    // The schema password comes from this provider and not from the session's own login.
    SetDBPasswordSettingsProviderForTests([] {
        TDBPasswordSettings settings;
        settings.CompanySchemaPassword = QStringLiteral("sema-sifresi");
        return settings;
    });
    Env.Session->SetDataBaseType(TDataBaseType::dtOracle);
    Env.Session->SetDB_UserName(QStringLiteral("ANAKUL"));
    TXQuery q;
    SwitchMultiLogin(q, QStringLiteral("FIRMA2"));
    EXPECT_FALSE(q.DefaultDataBase());
    EXPECT_EQ(q.DataBaseType(), TDataBaseType::dtOracle);
    EXPECT_EQ(q.UserName(), QStringLiteral("FIRMA2"));
    EXPECT_EQ(q.PassWord(), QStringLiteral("sema-sifresi"));
    EXPECT_EQ(q.DataBaseName(), Env.Session->DataBaseName());
    // Matches the session's user ANAKUL without regard to case, so the query returns to the
    // default connection.
    SwitchMultiLogin(q, QStringLiteral("anakul"));
    EXPECT_TRUE(q.DefaultDataBase());
    SetDBPasswordSettingsProviderForTests(nullptr);
}

} // namespace
