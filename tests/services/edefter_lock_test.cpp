// The e-ledger period lock on an embedded company database with the common
// database attached.
#include "database/business_area_test_env.h"
#include "services/edefter_lock.h"

#include <gtest/gtest.h>

namespace kvx::test {
namespace {

// Asks IsDateOpenInEDefter about 15 November 2023 against different delivered months and settings.
// The answer depends on the control value in BFORMMAS, the rows of KOVARA..TBLEDEFTER and the
// session's enterprise and branch, which the fixture sets to 1 and 3. The BFORMMAS settings stay
// in memory once read, so a changed row counts only after FinalizeBFormMasPrm. SetControl does
// both steps, while a test that writes the table itself must make that call or rely on the old
// value.
class EDefterLockTest : public BusinessAreaTestBase {
protected:
    EDefterLockTest()
    {
        // Settings read by an earlier test in the same process would otherwise still be in force
        // here.
        FinalizeBFormMasPrm();
        S().SetIsletme_Kodu(1);
        S().SetKovara_Sube(3);
    }
    ~EDefterLockTest() override { FinalizeBFormMasPrm(); }

    // The value goes into the statement as SQL text, so callers bring their own quotes: "'E'"
    // stores the letter and "NULL" stores a null.
    void SetControl(const QString& value)
    {
        Exec(QStringLiteral("DELETE FROM BFORMMAS"));
        Exec(QStringLiteral("INSERT INTO BFORMMAS (EDEFTERBELGEKONTROL) VALUES (%1)").arg(value));
        FinalizeBFormMasPrm();
    }
    // Rows "SIRKET, ISLETME_KODU, SUBE_KODU, YIL_KODU, AY_KODU, SUBELERDAHIL" as SQL values.
    void SetDeliveries(const QStringList& rows)
    {
        Exec(QStringLiteral("DELETE FROM KOVARA..TBLEDEFTER"));
        for (const QString& r : rows)
            Exec(QStringLiteral("INSERT INTO KOVARA..TBLEDEFTER (SIRKET, ISLETME_KODU, SUBE_KODU, YIL_KODU, AY_KODU, "
                                "SUBELERDAHIL) VALUES (%1)")
                     .arg(r));
    }

    const TDateTime Nov15 = TDateTime::FromDate(QDate(2023, 11, 15));
};

TEST_F(EDefterLockTest, DeliveredMonths)
{
    struct Case {
        const char* Name;
        bool BranchAccounting;
        QStringList Rows;
        bool Open;
    };
    // A month closes the date when its year and its month each reach those of the date. 2023/12
    // closes November 2023, but 2024/3 leaves it open, because 3 is below 11 although the year is
    // later. With branch accounting on, a row of branch 5 closes branch 3 only if SUBELERDAHIL is
    // 1 or null; with 0 it counts for branch 5 alone. One closing row is enough, wherever it
    // stands among the rows.
    const std::vector<Case> cases = {
        {"no delivery", false, {}, true},
        {"December delivered", false, {"'TESTCO', 1, NULL, 2023, 12, NULL"}, false},
        {"the same month delivered", false, {"'TESTCO', 1, NULL, 2023, 11, NULL"}, false},
        {"year and month compared apart", false, {"'TESTCO', 1, NULL, 2024, 3, NULL"}, true},
        {"an earlier month", false, {"'TESTCO', 1, NULL, 2023, 10, NULL"}, true},
        {"another enterprise", false, {"'TESTCO', 2, NULL, 2023, 12, NULL"}, true},
        {"another company", false, {"'OTHERCO', 1, NULL, 2023, 12, NULL"}, true},
        {"another branch, all branches by default", true, {"'TESTCO', 1, 5, 2023, 12, NULL"}, false},
        {"another branch only", true, {"'TESTCO', 1, 5, 2023, 12, 0"}, true},
        {"another branch, all branches", true, {"'TESTCO', 1, 5, 2023, 12, 1"}, false},
        {"the own branch only", true, {"'TESTCO', 1, 3, 2023, 12, 0"}, false},
        {"the own branch after another", true, {"'TESTCO', 1, 5, 2023, 12, 0", "'TESTCO', 1, 3, 2023, 12, 0"}, false},
        {"all branches after another", true, {"'TESTCO', 1, 5, 2023, 12, 0", "'TESTCO', 1, 6, 2023, 12, 1"}, false},
        {"two other branches only", true, {"'TESTCO', 1, 5, 2023, 12, 0", "'TESTCO', 1, 6, 2023, 12, 0"}, true},
    };
    SetControl(QStringLiteral("'E'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        S().SetSubeliMuhasebe(c.BranchAccounting);
        SetDeliveries(c.Rows);
        EXPECT_EQ(IsDateOpenInEDefter(Nov15), c.Open);
    }
}

TEST_F(EDefterLockTest, WithTheControlOffEveryDateIsOpen)
{
    // This row would close the date if the control were on, so an open answer can come only from
    // the setting.
    SetDeliveries({"'TESTCO', 1, 3, 2023, 12, 1"});
    // Only the capital 'E' switches the control on; the small 'e' counts as off, like null, empty
    // and 'H'.
    for (const QString& value : {QStringLiteral("NULL"), QStringLiteral("''"), QStringLiteral("'H'"), QStringLiteral("'e'")}) {
        SCOPED_TRACE(value.toStdString());
        SetControl(value);
        EXPECT_TRUE(IsDateOpenInEDefter(Nov15));
    }
    // A missing settings row counts as off too.
    Exec(QStringLiteral("DELETE FROM BFORMMAS"));
    FinalizeBFormMasPrm();
    EXPECT_TRUE(IsDateOpenInEDefter(Nov15));
}

TEST_F(EDefterLockTest, TheSettingsAreReadOnce)
{
    SetControl(QStringLiteral("'E'"));
    SetDeliveries({"'TESTCO', 1, NULL, 2023, 12, NULL"});
    EXPECT_FALSE(IsDateOpenInEDefter(Nov15));
    // The table is changed without FinalizeBFormMasPrm, so the 'E' already in memory must still
    // decide.
    Exec(QStringLiteral("UPDATE BFORMMAS SET EDEFTERBELGEKONTROL = 'H'"));
    EXPECT_FALSE(IsDateOpenInEDefter(Nov15));
    EXPECT_TRUE(GetBFormMasPrm().CheckModProg(12, 4));
    EXPECT_TRUE(GetBFormMasPrm().CheckModProg(11, 2));
    EXPECT_FALSE(GetBFormMasPrm().CheckModProg(12, 5));
    EXPECT_FALSE(GetBFormMasPrm().CheckModProg(-1, -1));
}

TEST_F(EDefterLockTest, OutsideTheMainProductLineNothingIsRead)
{
    // With both tables gone, the answers below cannot come from their rows.
    Exec(QStringLiteral("DROP TABLE BFORMMAS"));
    Exec(QStringLiteral("DROP TABLE KOVARA..TBLEDEFTER"));
    {
        auto other = TBasisClass::Create<TG_VClass>(TKovaraProgram::kpHovanta);
        EXPECT_TRUE(IsDateOpenInEDefter(Nov15));
        // No module list is built here, and CheckModProg has to answer false without one, even for
        // 12/4, which is true in the main product line.
        EXPECT_EQ(GetBFormMasPrm().DictModProgs(), nullptr);
        EXPECT_FALSE(GetBFormMasPrm().CheckModProg(12, 4));
    }
    // The other session object has left its scope, so the fixture's session is made current again
    // before the teardown uses it.
    SetCurrentBasisClass(Env.Session.get());
    SetCurrentGVClass(Env.Session.get());
}

} // namespace
} // namespace kvx::test
