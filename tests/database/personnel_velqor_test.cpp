// The personnel area's VELQOR programs on an embedded database whose
// connection rows and user passwords are kept by workplace (ISYERI).
#include "business_area_test_env.h"

#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "core/text_scrambler.h"
#include "database/personnel_business_area.h"
#include "platform/registry.h"

using namespace kvx;
using namespace kvx::test;

namespace {

// Drives the session's FillVELQORPrograms and CheckVELQOR against tables in which one user can
// have a different connection and password at each workplace. The fixture makes its session
// current, sets workplace, user number and name on it, and rebuilds the two tables with an ISYERI
// column. The test then stores rows for its own and for foreign workplaces, fills, and reads the
// program object held by the session, which later fills change in place. Stored secrets go through
// Scrambled, so a fill has to restore them.
QString Scrambled(QString text)
{
    // The by-value parameter is scrambled in place and returned as a quoted SQL literal, so
    // callers place it at a bare %1 without quotes of their own.
    ScrambleTextWithDefaults(text, true, false);
    return SQLQuotedStr(text);
}

class PersonnelVELQOR : public ::testing::Test {
protected:
    PersonnelVELQOR() : Env(Inst.Root())
    {
        CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("TESTCO"));
        // Exec names no session or connection for its query, so the session is made current before
        // the first statement runs.
        SetCurrentJGVClass(Env.Session.get());
        S().SetIsYeri(QStringLiteral("IS01"));
        S().SetKovara_User(7);
        S().SetKovara_User_Name(QStringLiteral("AHMET"));
        // A personnel database keeps these tables by workplace.
        Exec(QStringLiteral("DROP TABLE VELQORBAGLANTI"));
        // ISYERI is NOT NULL here and tells apart rows that would otherwise compete for one
        // connection.
        Exec(QStringLiteral("CREATE TABLE VELQORBAGLANTI (ISYERI VARCHAR(8) NOT NULL, VELQORSIRKETADI VARCHAR(50) NULL, "
                            "ORTAKBAG SMALLINT NULL, VELQORKULADI VARCHAR(50) NULL, VELQORKULSIFRE VARCHAR(100) NULL)"));
        Exec(QStringLiteral("DROP TABLE TBLKULLANP"));
        Exec(QStringLiteral("CREATE TABLE TBLKULLANP (KULLANICI_NO INT NOT NULL, ISYERI VARCHAR(8) NOT NULL, SIFRE VARCHAR(100) NULL)"));
    }
    // The destructor's body runs before the members are destroyed, so the global pointer is
    // cleared while the session still exists.
    ~PersonnelVELQOR() override { SetCurrentJGVClass(nullptr); }

    TJG_VClass& S() { return *Env.Session; }
    static void Exec(const QString& sql)
    {
        TXQuery q;
        q.Execute(sql);
    }

    // Must stay declared before Env: members are built in declaration order and Env's constructor
    // reads Inst.Root().
    TBusinessAreaInstallation Inst;
    ConnectionTestEnv<TJG_VClass> Env;
};

TEST_F(PersonnelVELQOR, ProgramsOfTheWorkplaceWithTheRestoredPasswordAndNoSpareValue)
{
    // The foreign workplace's row goes in first, so a read without the workplace filter would be
    // likely to meet BASKA before ISYERI1.
    Exec(QStringLiteral("INSERT INTO VELQORBAGLANTI (ISYERI, VELQORSIRKETADI, ORTAKBAG) VALUES ('IS02', 'BASKA', 0)"));
    Exec(QStringLiteral("INSERT INTO VELQORBAGLANTI (ISYERI, VELQORSIRKETADI, ORTAKBAG) VALUES ('IS01', 'ISYERI1', 0)"));
    Exec(QStringLiteral("INSERT INTO TBLKULLANP (KULLANICI_NO, ISYERI, SIFRE) VALUES (7, 'IS01', %1)").arg(Scrambled(QStringLiteral("GIZLI"))));
    // One decoy shares the user number and the next shares the workplace, so the password is found
    // only by matching both 7 and IS01.
    Exec(QStringLiteral("INSERT INTO TBLKULLANP (KULLANICI_NO, ISYERI, SIFRE) VALUES (7, 'IS02', 'BASKA')"));
    Exec(QStringLiteral("INSERT INTO TBLKULLANP (KULLANICI_NO, ISYERI, SIFRE) VALUES (8, 'IS01', 'DIGER')"));
    const int paket = S().GetVELQORPaketNo();
    // Program 20 is inserted before 10 to show that the list comes back ordered by number; the
    // BASKA row must be left out, giving a count of 2.
    for (const QString& r : {QStringLiteral("'ISYERI1', 20, 'E', 'EKR20', 'Yirmi', 'Bordro', 85, 4"),
                             QStringLiteral("'ISYERI1', 10, 'R', 'REH10', 'On', 'Bordro', 86, 0"),
                             QStringLiteral("'BASKA', 30, 'E', 'EKR30', 'Otuz', 'Bordro', 85, 0")})
        Exec(QStringLiteral("INSERT INTO KOVARA..VELQORNESNELERI (PAKETNO, VELQORSIRKET, PROGNO, NESNETIPI, NESNEKOD, "
                            "BASLIK, GRUPADI, KULLANILACAKMODNO, I_YEDEK1) VALUES (%1, ").arg(paket) + r + u')');

    S().FillVELQORPrograms();
    const TVELQORPrgObj* p = S().VELQORProgramObj();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->VELQORSirketAdi.ToString(), QStringLiteral("ISYERI1"));
    // With ORTAKBAG 0 the user is the session's own name and the password comes from TBLKULLANP.
    EXPECT_EQ(p->OrtakKulAdi.ToString(), QStringLiteral("AHMET"));
    EXPECT_EQ(p->OrtakKulSifre.ToString(), QStringLiteral("GIZLI"));
    ASSERT_EQ(p->Count(), 2);
    EXPECT_EQ(p->Items(0)->ProgNo, 10);
    EXPECT_EQ(p->Items(1)->ProgNo, 20);
    EXPECT_EQ(p->Items(1)->NesneTipi, TVELQORNesneTipi::nntEkran);
    EXPECT_EQ(p->Items(1)->ModulNo, 85);
    EXPECT_EQ(p->Items(1)->I_YEDEK1, 0) << "the personnel line leaves the spare value empty";

    // A shared connection: its user and password both stored scrambled.
    Exec(QStringLiteral("UPDATE VELQORBAGLANTI SET ORTAKBAG = 1, VELQORKULADI = %1, VELQORKULSIFRE = %2 WHERE ISYERI = 'IS01'")
             .arg(Scrambled(QStringLiteral("PAYLASIM")), Scrambled(QStringLiteral("ORTAK9"))));
    // p is not fetched again: the second fill must update the same object and replace its list, so
    // the count stays 2 instead of growing to 4.
    S().FillVELQORPrograms();
    EXPECT_TRUE(p->OrtakBaglanti);
    EXPECT_EQ(p->OrtakKulAdi.ToString(), QStringLiteral("PAYLASIM"));
    EXPECT_EQ(p->OrtakKulSifre.ToString(), QStringLiteral("ORTAK9"));
    EXPECT_EQ(p->Count(), 2);

    // The installed product, the switch and a loaded list make the check pass.
    const QString key = QStringLiteral("Software\\Kovara\\9.0\\KvxFile");
    // Passing true creates the key when it is absent.
    ASSERT_TRUE(TRegistry(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite).OpenKey(key, true));
    S().SetVELQORVarMi(true);
    EXPECT_TRUE(S().CheckVELQOR(true));
    S().SetVELQORVarMi(false);
    // The key and the list are still in place, so the switch alone turns the result to false.
    EXPECT_FALSE(S().CheckVELQOR(false));
    // The key is not part of the test database, so it is removed by hand.
    TRegistry(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite).DeleteKey(QStringLiteral("\\") + key);

    // A workplace with a quote is a value, not SQL: no row, an empty list.
    S().SetIsYeri(QStringLiteral("O'NEIL"));
    S().FillVELQORPrograms();
    EXPECT_EQ(p->Count(), 0);
}

} // namespace
