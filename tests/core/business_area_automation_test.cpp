/*
 * Tests the business-area object TTSSLGlobal and the integration objects it hands out, working
 * through their COM-style interfaces. Calls return a status and pass values out through a pointer,
 * so values are read with test::OutValue, and refused calls go through FailureOf where the
 * recorded message matters. Objects made with new are handed straight to interface pointers, which
 * keep them alive. The member-list macros are expanded here with test macros, into checks of
 * default values and into name lists compared with the shipped type library.
 */
#include "core/integration_objects.h"
#include "common/ole_out.h"
#include "core/tssl_global.h"
#include "platform/type_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kvx;

namespace {

// The status of a failing operation and the message it recorded.
struct Failure {
    HRESULT Status = S_OK;
    QString Message;
};
// The argument is evaluated before the body, so the call has already failed and recorded its
// message when the error info is read. Message stays empty if nothing was recorded.
Failure FailureOf(HRESULT hr)
{
    Failure f{hr, {}};
    if (const auto info = PeekErrorInfo())
        f.Message = info->Description;
    return f;
}

// Turns one entry of a member list into a quoted name and a comma, so a whole list becomes the
// contents of a QStringList. The dots swallow the types and counts that the lists pass along.
#define KVX_TEST_NAME(Name, ...) QStringLiteral(#Name),

// Returns null when the library cannot be loaded, so callers check the pointer before using it.
std::shared_ptr<const TTypeInfo> ShippedInterface(const QUuid& iid)
{
    TTypeLibraryPtr lib;
    if (Failed(LoadTypeLib(QStringLiteral(KVX_SOURCE_DIR "/data/KvxTLB/SLWDBridge.tlb"), &lib)))
        return nullptr;
    return lib->FindInterface(iid);
}

TEST(BusinessAreaAutomation, AnswersIGVAndRestrictsByBranch)
{
    const IGVPtr gv(new TTSSLGlobal());
    const ISLBasisClassPtr sl = gv.As<ISLBasisClass>();
    ASSERT_TRUE(sl);
    EXPECT_TRUE(SameObject(sl, gv));
    EXPECT_TRUE(Supports<IKPSData>(gv));
    // The extension goes one way: a business-area object also serves as ISLBasisClass, but a plain
    // TWDSLGlobal does not answer to IGV.
    EXPECT_FALSE(Supports<IGV>(ISLBasisClassPtr(new TWDSLGlobal())));

    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return sl->Get_TblWhrFN(v); }), QStringLiteral("SUBE_KODU"));
    EXPECT_EQ(sl->Set_TblWhrFN(QStringLiteral("X")), E_UNEXPECTED);
    EXPECT_EQ(PeekErrorInfo()->Description, QStringLiteral("Invalid property for WaveDusk - SkyLoom bridge"));

    // By name: every session member, with the branch column; no business-area member.
    const IDispatchPtr disp = gv.As<IDispatch>();
    std::shared_ptr<const TTypeInfo> info;
    ASSERT_EQ(disp->GetTypeInfo(0, &info), S_OK);
    // Names are described by ISLBasisClass even though the object is a TTSSLGlobal, which is why
    // members that IGV adds, such as LocalWarehouse, work through the interface pointer but not by
    // name.
    EXPECT_EQ(info->Iid, ISLBasisClass::IID());
    // Walks the type information itself, so a member added there is tested too: its name must
    // resolve to an id, and reading it without arguments must succeed.
    for (const QString& member : info->Members) {
        QList<DISPID> ids;
        ASSERT_EQ(disp->GetIDsOfNames({member}, &ids), S_OK) << member.toStdString();
        QVariant value;
        EXPECT_EQ(disp->Invoke(ids.first(), DISPATCH_PROPERTYGET, {}, &value), S_OK) << member.toStdString();
    }
    EXPECT_EQ(DispGetProperty(disp, QStringLiteral("TblWhrFN")).toString(), QStringLiteral("SUBE_KODU"));
    for (const QString& name : {QStringLiteral("LocalWarehouse"), QStringLiteral("ReferenceCode"),
                                QStringLiteral("CAIntegration")})
        EXPECT_THROW(DispGetProperty(disp, name), EOleSysError) << name.toStdString();
}

TEST(BusinessAreaAutomation, MembersKeepWhatIsWritten)
{
    const IGVPtr gv(new TTSSLGlobal());
    // Defaults of a new object.
    EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return gv->Get_LocalWarehouse(v); }), 0);
    EXPECT_EQ(test::OutValue<std::int32_t>([&](std::int32_t* v) { return gv->Get_RoundScale(v); }), 0);
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return gv->Get_PrintAccountingVoucher(v); }), QString());

    // Booleans keep the 16-bit value; the rest as written.
    ASSERT_EQ(gv->Set_LocalWarehouse(1), S_OK);
    EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return gv->Get_LocalWarehouse(v); }), 1);
    ASSERT_EQ(gv->Set_FirmFXType(200), S_OK);
    // 200 does not fit a signed byte, so a wrong sign on the way would show as -56.
    EXPECT_EQ(test::OutValue<std::uint8_t>([&](std::uint8_t* v) { return gv->Get_FirmFXType(v); }), 200);
    ASSERT_EQ(gv->Set_CAUsageType(TCariKulTipi::CktSubeli), S_OK);
    EXPECT_EQ(test::OutValue<TCariKulTipi>([&](TCariKulTipi* v) { return gv->Get_CAUsageType(v); }), TCariKulTipi::CktSubeli);
    ASSERT_EQ(gv->Set_PrintAccountingVoucher(QStringLiteral("E")), S_OK);
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return gv->Get_PrintAccountingVoucher(v); }), QStringLiteral("E"));
    ASSERT_EQ(gv->Set_EntityTitle(QStringLiteral("Örnek Ticaret A.Ş.")), S_OK);
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return gv->Get_EntityTitle(v); }), QStringLiteral("Örnek Ticaret A.Ş."));
}

TEST(BusinessAreaAutomation, ReferenceCodeIsIndexedOneToFive)
{
    const IGVPtr gv(new TTSSLGlobal());
    // All five are written before one is read, so two indexes sharing one place would show. The
    // loop at the end reads them again to prove that refused writes changed nothing.
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(gv->Set_ReferenceCode(i, QStringLiteral("120.0%1").arg(i)), S_OK) << i;
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return gv->Get_ReferenceCode(5, v); }), QStringLiteral("120.05"));

    for (int bad : {0, 6, -1}) {
        // The old text has to be gone after a refused read: the getter clears its output even when
        // it fails.
        QString out = QStringLiteral("stale");
        const Failure read = FailureOf(gv->Get_ReferenceCode(bad, &out));
        EXPECT_EQ(read.Status, E_UNEXPECTED) << bad;
        EXPECT_EQ(read.Message, QStringLiteral("Hatalı sıra numarası.")) << bad;
        EXPECT_EQ(out, QString());
        const Failure write = FailureOf(gv->Set_ReferenceCode(bad, QStringLiteral("x")));
        EXPECT_EQ(write.Status, E_UNEXPECTED) << bad;
        EXPECT_EQ(write.Message, QStringLiteral("Hatalı sıra numarası.")) << bad;
    }
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return gv->Get_ReferenceCode(i, v); }), QStringLiteral("120.0%1").arg(i));
}

TEST(BusinessAreaAutomation, IntegrationObjectsAreMadeOnceAndShared)
{
    // Declared outside the block so that it is still held when gv is released.
    IPtr<IInvoiceIntegration> invoiceKept;
    {
        const IGVPtr gv(new TTSSLGlobal());
        const auto ca1 = test::OutValue<ICAIntegrationPtr>([&](ICAIntegrationPtr* v) { return gv->Get_CAIntegration(v); });
        const auto ca2 = test::OutValue<ICAIntegrationPtr>([&](ICAIntegrationPtr* v) { return gv->Get_CAIntegration(v); });
        ASSERT_TRUE(ca1);
        // Both reads have to give one object, not equal copies: a code written through ca1 is read
        // back through ca2.
        EXPECT_EQ(ca1, ca2);
        ASSERT_EQ(ca1->Set_CustomerAccCode(QStringLiteral("120")), S_OK);
        EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return ca2->Get_CustomerAccCode(v); }), QStringLiteral("120"));

        // The four cheque and promissory-note members are four objects.
        const IIntegrationPtr kinds[] = {
            test::OutValue<IIntegrationPtr>([&](IIntegrationPtr* v) { return gv->Get_Customer_PNIntegration(v); }),
            test::OutValue<IIntegrationPtr>([&](IIntegrationPtr* v) { return gv->Get_Customer_CheckIntegration(v); }),
            test::OutValue<IIntegrationPtr>([&](IIntegrationPtr* v) { return gv->Get_Company_PNIntegration(v); }),
            test::OutValue<IIntegrationPtr>([&](IIntegrationPtr* v) { return gv->Get_Company_CheckIntegration(v); })};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(kinds[i]);
            for (int j = i + 1; j < 4; ++j)
                EXPECT_FALSE(SameObject(kinds[i], kinds[j])) << i << j;
        }
        EXPECT_TRUE(test::OutValue<IInventoryIntegrationPtr>([&](IInventoryIntegrationPtr* v) {
            return gv->Get_InventoryIntegration(v);
        }));
        invoiceKept = test::OutValue<IInvoiceIntegrationPtr>([&](IInvoiceIntegrationPtr* v) { return gv->Get_InvoiceIntegration(v); });
        ASSERT_EQ(invoiceKept->Set_VATCount(3), S_OK);
    }
    // A reference outlives the business-area object and stays usable.
    EXPECT_EQ(test::OutValue<std::int8_t>([&](std::int8_t* v) { return invoiceKept->Get_VATCount(v); }), 3);
}

TEST(IntegrationObjects, NewInvoiceIntegrationIsEmptyAndIndexesAreChecked)
{
    const IInvoiceIntegrationPtr inv(new TInvoiceIntegration());
// Expanded for each plain member: a new object has to return the zero or empty value of the
// member's type.
#define KVX_TEST_DEFAULT(Name, Type)                                                            \
    EXPECT_EQ(test::OutValue<Type>([&](Type* v) { return inv->Get_##Name(v); }), Type{}) << #Name;
// For an indexed member, 1 to Count read as empty, while 0 and Count + 1, the nearest indexes
// outside, are refused for reading and writing. With a Count of 2 these are 0 and 3.
#define KVX_TEST_DEFAULT_INDEXED(Name, Type, Store, Count)                                      \
    for (int i = 1; i <= Count; ++i)                                                            \
        EXPECT_EQ(test::OutValue<Type>([&](Type* v) { return inv->Get_##Name(std::int8_t(i), v); }), Type{}) << #Name << i; \
    for (int i : {0, Count + 1}) {                                                              \
        Type v{};                                                                               \
        const Failure f = FailureOf(inv->Get_##Name(std::int8_t(i), &v));                      \
        EXPECT_EQ(f.Status, E_UNEXPECTED) << #Name << i;                                        \
        EXPECT_EQ(f.Message, QStringLiteral("Hatalı sıra numarası.")) << #Name << i;            \
        EXPECT_EQ(FailureOf(inv->Set_##Name(std::int8_t(i), Type{})).Status, E_UNEXPECTED) << #Name << i; \
    }
    // The list applies the first macro to plain members and the second to indexed ones, so a
    // member added to it is checked without a change here.
    KVX_IINVOICEINTEGRATION_MEMBERS(KVX_TEST_DEFAULT, KVX_TEST_DEFAULT_INDEXED)
#undef KVX_TEST_DEFAULT
#undef KVX_TEST_DEFAULT_INDEXED

    // PurchaseCostCode accepts 1 and 2 only.
    EXPECT_EQ(inv->Set_PurchaseCostCode(2, QStringLiteral("770")), S_OK);
    EXPECT_EQ(inv->Set_PurchaseCostCode(3, QStringLiteral("770")), E_UNEXPECTED);
    EXPECT_EQ(test::OutValue<QString>([&](QString* v) { return inv->Get_PurchaseCostCode(2, v); }), QStringLiteral("770"));
}

TEST(IntegrationObjects, VATRatioIsKeptWithSinglePrecision)
{
    const IInvoiceIntegrationPtr inv(new TInvoiceIntegration());
    const auto ratio = [&](std::int8_t i) { return test::OutValue<double>([&](double* v) { return inv->Get_VATRatio(i, v); }); };
    // Whole numbers of this size are exact in single precision and come back unchanged. 18.1 has
    // no exact form and is kept as about 18.10000038, which is why it is compared with 18.1f
    // below.
    for (double rate : {1.0, 8.0, 18.0, 20.0}) {
        ASSERT_EQ(inv->Set_VATRatio(7, rate), S_OK);
        EXPECT_EQ(ratio(7), rate);
    }
    ASSERT_EQ(inv->Set_VATRatio(1, 18.1), S_OK);
    EXPECT_EQ(ratio(1), double(18.1f));
    EXPECT_NE(ratio(1), 18.1);
    // Index 7 was accepted above and 8 is refused, so the ratios run from 1 to 7.
    EXPECT_EQ(FailureOf(inv->Set_VATRatio(8, 18)).Message, QStringLiteral("Hatalı sıra numarası."));
    // A value beyond single precision is refused rather than kept as something else.
    EXPECT_EQ(FailureOf(inv->Set_VATRatio(2, 1e300)).Message, QStringLiteral("Floating point overflow"));
    // Single precision ends near 3.4e38, and the refused 1e300 leaves the slot at its initial 0.
    EXPECT_EQ(ratio(2), 0.0);
}

TEST(IntegrationObjects, OneByteAndWordBooleans)
{
    const IIntegrationPtr intg(new TIntegration());
    ASSERT_EQ(intg->Set_Integrated(1), S_OK);
    // Integrated is reduced to true or false, so 1 comes back as VARIANT_TRUE, which is -1.
    // SalesDetail further down keeps the 16-bit value and returns the 1 it was given.
    EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return intg->Get_Integrated(v); }), VARIANT_TRUE);
    ASSERT_EQ(intg->Set_Integrated(0), S_OK);
    EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return intg->Get_Integrated(v); }), VARIANT_FALSE);

    const ICAIntegrationPtr ca(new TCAIntegration());
    ASSERT_EQ(ca->Set_SalesDetail(1), S_OK);
    EXPECT_EQ(test::OutValue<WordBool>([&](WordBool* v) { return ca->Get_SalesDetail(v); }), 1);

    // Reached through the interfaces only.
    for (const IDispatchPtr& disp : {intg.As<IDispatch>(), ca.As<IDispatch>(),
                                     IInventoryIntegrationPtr(new TInventoryIntegration()).As<IDispatch>()}) {
        ASSERT_TRUE(disp);
        QList<DISPID> ids;
        // SalesDetail does exist on ICAIntegration and was just set through it, yet a lookup by
        // name has to fail on that object as well.
        EXPECT_TRUE(Failed(disp->GetIDsOfNames({QStringLiteral("SalesDetail")}, &ids)));
    }
}

TEST(BusinessAreaAutomation, TypeLibraryListsTheInterfacesInSlotOrder)
{
    // Member names come from the header lists in their order, and QStringList compares by
    // position, so two members swapped in the library fail the test. Order matters because a
    // caller bound to the interface reaches a method by its slot, not by its name.
    const struct {
        QUuid Iid;
        QString Parent;
        QStringList Members;
    } expected[] = {
        {IGV::IID(), QStringLiteral("ISLBasisClass"),
         {KVX_IGV_MEMBERS(KVX_TEST_NAME, KVX_TEST_NAME, KVX_TEST_NAME, KVX_TEST_NAME)}},
        {IIntegration::IID(), QStringLiteral("IDispatch"), {KVX_IINTEGRATION_MEMBERS(KVX_TEST_NAME)}},
        {ICAIntegration::IID(), QStringLiteral("IDispatch"), {KVX_ICAINTEGRATION_MEMBERS(KVX_TEST_NAME)}},
        {IInventoryIntegration::IID(), QStringLiteral("IDispatch"), {KVX_IINVENTORYINTEGRATION_MEMBERS(KVX_TEST_NAME)}},
        {IInvoiceIntegration::IID(), QStringLiteral("IDispatch"),
         {KVX_IINVOICEINTEGRATION_MEMBERS(KVX_TEST_NAME, KVX_TEST_NAME)}},
    };
    for (const auto& e : expected) {
        const auto info = ShippedInterface(e.Iid);
        ASSERT_TRUE(info) << e.Iid.toString().toStdString();
        EXPECT_EQ(info->Parent, e.Parent);
        EXPECT_EQ(info->Members, e.Members) << info->Name.toStdString();
    }
    // The comparison above follows the header list, so a member dropped from both sides would pass
    // it; the fixed count catches that.
    EXPECT_EQ(ShippedInterface(IGV::IID())->Members.size(), 54);
}

} // namespace
