/*
 * Checks the wrapper classes that present integration objects through character flags, plain
 * integers and numbered names. Most tests write through the wrapper and read the member from the
 * object underneath, or store into the object and read through the wrapper, so a wrong conversion
 * cannot be hidden by its own inverse. The later tests cover four wrappers over one common
 * interface, wrappers over a null pointer, and wrappers over the objects that a session global
 * hands out. Object getters deliver through an out pointer, which test::OutValue turns into a
 * return value.
 */
#include "core/integration_objects.h"
#include "common/ole_out.h"
#include "common/thrown_message.h"
#include "core/integration_wrappers.h"
#include "core/tssl_global.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kvx;

namespace {

// Both members refer to one object. The order of declaration matters: members are constructed in
// that order, and wrapper is initialised from inv.
class InvoiceWrapperTest : public ::testing::Test {
protected:
    IInvoiceIntegrationPtr inv{new TInvoiceIntegration()};
    TFatura_entegre wrapper{inv};

    // Reads the flag from the object itself, past the wrapper's translation to 'E' and 'H'.
    WordBool SalesInvIntegrated() { return test::OutValue<WordBool>([&](WordBool* v) { return inv->Get_SalesInvIntegrated(v); }); }
};

TEST_F(InvoiceWrapperTest, FlagsAreTrueExactlyForCapitalE)
{
    // Nothing has been written yet, so a new object's flag reads as 'H'.
    EXPECT_EQ(wrapper.satis_fatura_ent(), QLatin1Char('H'));
    wrapper.Setsatis_fatura_ent(QLatin1Char('E'));
    EXPECT_EQ(SalesInvIntegrated(), VARIANT_TRUE);
    EXPECT_EQ(wrapper.satis_fatura_ent(), QLatin1Char('E'));
    for (QChar other : {QChar(u'e'), QChar(u'X'), QChar(u'H'), QChar(u' ')}) {
        // Setting 'E' again in each round makes the flag true first. Without it the flag would
        // still be false from the round before, and a write that did nothing would pass.
        wrapper.Setsatis_fatura_ent(QLatin1Char('E'));
        wrapper.Setsatis_fatura_ent(other);
        EXPECT_EQ(SalesInvIntegrated(), VARIANT_FALSE) << int(other.unicode());
        EXPECT_EQ(wrapper.satis_fatura_ent(), QLatin1Char('H')) << int(other.unicode());
    }
    // Any true value of the member reads 'E'.
    ASSERT_EQ(inv->Set_SalesInvIntegrated(1), S_OK);
    // The 1 just stored is not VARIANT_TRUE, which is -1, so a wrapper comparing with VARIANT_TRUE
    // would answer 'H' here.
    EXPECT_EQ(wrapper.satis_fatura_ent(), QLatin1Char('E'));
}

TEST_F(InvoiceWrapperTest, CodeCharactersAndNumbers)
{
    wrapper.Setozelkod2degeri(QLatin1Char('2'));
    // The member holds the character's code, not the digit's value: '2' is 0x32, which is 50.
    EXPECT_EQ(test::OutValue<std::int8_t>([&](std::int8_t* v) { return inv->Get_Code2Value(v); }), 50);
    EXPECT_EQ(wrapper.ozelkod2degeri(), QLatin1Char('2'));

    wrapper.SetCodeValue(4, QLatin1Char('1'));
    // Same rule for the indexed form: '1' is stored as 49 under index 4.
    EXPECT_EQ(test::OutValue<std::int8_t>([&](std::int8_t* v) { return inv->Get_CodeValue(4, v); }), 49);
    EXPECT_EQ(wrapper.CodeValue(4), QLatin1Char('1'));

    // Only the low 8 bits are kept; reading sign-extends them.
    wrapper.Sethangi_miktar(QChar(0x01C8));
    // 0x01C8 loses its high byte and leaves 0xC8, which is 200, or 200 - 256 = -56 as a signed
    // byte. Widening -56 to 16 bits gives 0xFFC8, so the character read back differs from the one
    // written.
    EXPECT_EQ(test::OutValue<std::int8_t>([&](std::int8_t* v) { return inv->Get_QuantityID(v); }), std::int8_t(-56));
    EXPECT_EQ(wrapper.hangi_miktar(), QChar(0xFFC8));

    // A count is passed as a number, unlike the codes above: 3 is stored as 3, not as the code of
    // '3'.
    wrapper.Setkac_kdv(3);
    EXPECT_EQ(test::OutValue<std::int8_t>([&](std::int8_t* v) { return inv->Get_VATCount(v); }), 3);
    EXPECT_EQ(wrapper.kac_kdv(), 3);
}

TEST_F(InvoiceWrapperTest, VATRatioRoundsHalvesToEven)
{
    wrapper.SetVATRatio(3, 18);
    EXPECT_EQ(wrapper.VATRatio(3), 18);
    EXPECT_EQ(test::OutValue<double>([&](double* v) { return inv->Get_VATRatio(3, v); }), 18.0);

    // A tie goes to the even neighbour: 2.5 gives 2, while 17.5 and 18.5 both give 18, and -3.5
    // gives -4. The values 17.4 and 17.6 show that anything else goes to the nearest integer.
    const struct {
        double Stored;
        int Read;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {17.5, 18}, {18.5, 18}, {17.4, 17}, {17.6, 18}, {-2.5, -2}, {-3.5, -4}};
    for (const auto& c : cases) {
        ASSERT_EQ(inv->Set_VATRatio(1, c.Stored), S_OK);
        EXPECT_EQ(wrapper.VATRatio(1), c.Read) << c.Stored;
    }
    // No integer to give: raised, not wrapped round.
    for (double v : {1e10, std::numeric_limits<double>::quiet_NaN()}) {
        // Storing succeeds even for these values, so the error belongs to the wrapper's read. 1e10
        // is above 2147483647, the largest 32-bit integer, and NaN has no integer value at all.
        ASSERT_EQ(inv->Set_VATRatio(2, v), S_OK);
        EXPECT_THROW(wrapper.VATRatio(2), EInvalidOp) << v;
    }
}

TEST_F(InvoiceWrapperTest, IndexedAndNumberedTextsReachTheirIndex)
{
    // The digit at the end of the wrapper's name is the index in the object: iadekdvind_7 reads
    // index 7 and Setiadekdvode_1 writes index 1.
    ASSERT_EQ(inv->Set_RetDiscountedVAT(7, QStringLiteral("391.07")), S_OK);
    EXPECT_EQ(wrapper.iadekdvind_7(), QStringLiteral("391.07"));
    wrapper.Setiadekdvode_1(QStringLiteral("191.01"));
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return inv->Get_RetPaymentVAT(1, v); }), QStringLiteral("191.01"));

    wrapper.SetPurchaseCostCode(2, QStringLiteral("770"));
    EXPECT_EQ(wrapper.PurchaseCostCode(2), QStringLiteral("770"));
    // Index 2 works above and index 1 is readable below, while 3 and 0 are refused, for reading
    // and writing alike.
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { wrapper.PurchaseCostCode(3); }), QStringLiteral("Hatalı sıra numarası."));
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { wrapper.SetPurchaseCostCode(0, QStringLiteral("x")); }),
              QStringLiteral("Hatalı sıra numarası."));
    EXPECT_THROW(wrapper.PurchaseCostCode(3), EOleException);
    // An index beyond 8 bits fails instead of landing on another index.
    EXPECT_EQ(kvxtest::ThrownMessage<Exception>([&] { wrapper.SetPurchaseCostCode(257, QStringLiteral("x")); }),
              QStringLiteral("Hatalı sıra numarası."));
    // 257 is 0x101, whose low 8 bits are 1. The empty text at index 1 shows that the refused write
    // did not end up there.
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return inv->Get_PurchaseCostCode(1, v); }), QString());
}

TEST(IntegrationWrappers, ChequeAndNoteWrappersNameTheSameTwoMembers)
{
    // One check serves four unrelated wrapper types by taking their accessors as member pointers.
    // The parameter is a reference, so decay_t has to strip it before a member pointer type can be
    // formed.
    const auto check = [](auto& wrapper, QChar (std::decay_t<decltype(wrapper)>::*flag)() const,
                          void (std::decay_t<decltype(wrapper)>::*setFlag)(QChar),
                          QString (std::decay_t<decltype(wrapper)>::*code)() const,
                          void (std::decay_t<decltype(wrapper)>::*setCode)(const QString&)) {
        // The wrapped object is reached through the wrapper, so the values can be read under the
        // interface's own names.
        const IIntegrationPtr& intg = wrapper.Integration();
        (wrapper.*setFlag)(QLatin1Char('E'));
        (wrapper.*setCode)(QStringLiteral("101"));
        EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return intg->Get_Integrated(v); }), VARIANT_TRUE);
        EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return intg->Get_AccCode(v); }), QStringLiteral("101"));
        EXPECT_EQ((wrapper.*flag)(), QLatin1Char('E'));
        EXPECT_EQ((wrapper.*code)(), QStringLiteral("101"));
    };
    // Each wrapper gets a new object; with a shared one, values left by the previous check could
    // satisfy the next.
    TMSenEnt ms{IIntegrationPtr(new TIntegration())};
    check(ms, &TMSenEnt::msen_ent, &TMSenEnt::Setmsen_ent, &TMSenEnt::msen_hes_kod, &TMSenEnt::Setmsen_hes_kod);
    TMCekEnt mc{IIntegrationPtr(new TIntegration())};
    check(mc, &TMCekEnt::mcek_ent, &TMCekEnt::Setmcek_ent, &TMCekEnt::mcek_hes_kod, &TMCekEnt::Setmcek_hes_kod);
    TBCekEnt bc{IIntegrationPtr(new TIntegration())};
    check(bc, &TBCekEnt::bcek_ent, &TBCekEnt::Setbcek_ent, &TBCekEnt::bcek_hes_kod, &TBCekEnt::Setbcek_hes_kod);
    TBSenEnt bs{IIntegrationPtr(new TIntegration())};
    check(bs, &TBSenEnt::bsen_ent, &TBSenEnt::Setbsen_ent, &TBSenEnt::bsen_hes_kod, &TBSenEnt::Setbsen_hes_kod);
}

TEST(IntegrationWrappers, WrapperOverNoObjectRaises)
{
    // Construction over a null pointer succeeds. The error comes with the first access, whether it
    // reads or writes.
    TCari_entegre cari{ICAIntegrationPtr()};
    EXPECT_THROW(cari.must_hes_kod(), EOleSysError);
    TFatura_entegre fatura{IInvoiceIntegrationPtr()};
    EXPECT_THROW(fatura.SetVATRatio(1, 18), EOleSysError);
}

TEST(IntegrationWrappers, WrappersOverTheSessionObjectsShareTheirValues)
{
    const IGVPtr gv(new TTSSLGlobal());
    // Asks the global again on every call, so the two wrappers below are built from separately
    // fetched pointers.
    const auto ca = [&] { return test::OutValue<ICAIntegrationPtr>([&](ICAIntegrationPtr* v) { return gv->Get_CAIntegration(v); }); };
    const auto stock = [&] {
        return test::OutValue<IInventoryIntegrationPtr>([&](IInventoryIntegrationPtr* v) { return gv->Get_InventoryIntegration(v); });
    };
    TCari_entegre cari1{ca()};
    TCari_entegre cari2{ca()};
    cari1.Setmust_hes_kod(QStringLiteral("120.01"));
    cari1.Setmuh_satd(QLatin1Char('E'));
    // The second wrapper sees what the first one wrote, so neither keeps its own copy of the
    // values.
    EXPECT_EQ(cari2.must_hes_kod(), QStringLiteral("120.01"));
    EXPECT_EQ(cari2.muh_satd(), QLatin1Char('E'));
    // A flag that was not written still reads 'H', which shows that the write above touched its
    // own member only.
    EXPECT_EQ(cari2.muh_mustd(), QLatin1Char('H'));
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return ca()->Get_CustomerAccCode(v); }), QStringLiteral("120.01"));

    TStok_entegre stok{stock()};
    stok.Setsat_hes_kod3(QStringLiteral("600.03"));
    stok.Setalis_hes_det(QLatin1Char('E'));
    // The stock object is fetched anew after the writes, so the values must live in the session's
    // object and not in the wrapper.
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return stock()->Get_SalesAccCode3(v); }), QStringLiteral("600.03"));
    EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return stock()->Get_BuyingAccDetailed(v); }), VARIANT_TRUE);
}

} // namespace
