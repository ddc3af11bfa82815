#pragma once
// IGV: the main business area's view of the session automation object. It
// extends ISLBasisClass with the area's settings (company and head-office
// identity, branches, currency and pricing switches, tax codes, discount
// rules) and hands out the accounting-integration objects. The object that
// implements it is TTSSLGlobal (core/tssl_global.h).
//
// Conventions as in ISLBasisClass: every operation returns a status and
// delivers its value through an out pointer; booleans are WordBool and keep
// the 16-bit value as written; 8-bit integers are unsigned; "enumeration"
// members are the enums below.
#include "core/integration_intf.h"
#include "core/sl_basis_class_intf.h"

#include <cstdint>

namespace kvx {

// Current-account usage type of a company.
enum class TCariKulTipi : std::uint8_t { CktNormal, CktIsletmeSube, CktSubeli };
// Stock current-account system type.
enum class TCSKulTip : std::uint8_t { csTSYok, csTarihVar, csSubeVar, csTSVar };

// The members of IGV after those of ISLBasisClass, in declaration order:
//   F(Name, Type)                  a stored read/write property
//   P(Name, Type)                  a read/write property kept in a field of the base object
//   R(Name, Interface, Class)      a read-only integration object, created on first read
//   I(Name, Type)                  a read/write property indexed 1 to 5
#define KVX_IGV_MEMBERS(F, P, R, I)                                                         \
    F(LocalWarehouse, ::kvx::WordBool)                                                      \
    F(Promotion, ::kvx::WordBool)                                                           \
    F(PriceSystem, ::kvx::WordBool)                                                         \
    F(MultipleCash, ::kvx::WordBool)                                                        \
    F(FirmFXType, std::uint8_t)                                                             \
    F(SalesmanSystem, ::kvx::WordBool)                                                      \
    F(FXSystem, ::kvx::WordBool)                                                            \
    F(FXRatio, std::uint8_t)                                                                \
    F(CustomerReportCode, ::kvx::WordBool)                                                  \
    F(IntegratedAccountSystem, ::kvx::WordBool)                                             \
    R(Customer_PNIntegration, ::kvx::IIntegration, ::kvx::TIntegration)                     \
    R(Customer_CheckIntegration, ::kvx::IIntegration, ::kvx::TIntegration)                  \
    R(Company_PNIntegration, ::kvx::IIntegration, ::kvx::TIntegration)                      \
    R(Company_CheckIntegration, ::kvx::IIntegration, ::kvx::TIntegration)                   \
    R(CAIntegration, ::kvx::ICAIntegration, ::kvx::TCAIntegration)                          \
    R(InventoryIntegration, ::kvx::IInventoryIntegration, ::kvx::TInventoryIntegration)     \
    R(InvoiceIntegration, ::kvx::IInvoiceIntegration, ::kvx::TInvoiceIntegration)           \
    F(FXIntegrationDebitCode, QString)                                                      \
    F(FXIntegrationCreditCode, QString)                                                     \
    F(AskUserIdOnIntegration, ::kvx::WordBool)                                              \
    F(SerialIDSystem, ::kvx::WordBool)                                                      \
    F(MixPackSystem, ::kvx::WordBool)                                                       \
    F(PrivateAccClosingByProject, ::kvx::WordBool)                                          \
    F(PrivateAccFormNotShow, ::kvx::WordBool)                                               \
    F(BranchIncludedCostingSystem, ::kvx::WordBool)                                         \
    F(BranchSupportAccounting, ::kvx::WordBool)                                             \
    F(CAUsageType, ::kvx::TCariKulTipi)                                                     \
    F(PurchaseOTVCode, QString)                                                             \
    F(SalesOTVCode, QString)                                                                \
    F(RefCodeSupport, ::kvx::WordBool)                                                      \
    I(ReferenceCode, QString)                                                               \
    F(BankIntegrated, ::kvx::WordBool)                                                      \
    F(EntityCode, std::int32_t)                                                             \
    F(HeadQuarterCode, std::int32_t)                                                        \
    F(EntityTitle, QString)                                                                 \
    F(IsHeadQuarter, ::kvx::WordBool)                                                       \
    F(BranchIDs, QString)                                                                   \
    F(MultipleCompany, ::kvx::WordBool)                                                     \
    F(RoundScale, std::int32_t)                                                             \
    F(PurchaseRetDiscountPerItem, ::kvx::WordBool)                                          \
    F(SalesRetDiscountPerItem, ::kvx::WordBool)                                             \
    F(PurchaseRetDiscountSalesCodeId, std::uint8_t)                                         \
    F(SalesRetDiscountSalesCodeId, std::uint8_t)                                            \
    F(VariantConfiguratorSystem, ::kvx::WordBool)                                           \
    F(PurchOTVSalesCodeId, std::uint8_t)                                                    \
    F(SalesOTVSalesCodeId, std::uint8_t)                                                    \
    F(PurchRetOTVCode, QString)                                                             \
    F(SalesRetOTVCode, QString)                                                             \
    F(InventoryCASystemType, ::kvx::TCSKulTip)                                              \
    F(VariantConfDescType, std::int32_t)                                                    \
    F(InventoryCASystemType_CBck6, QString)                                                 \
    F(InventoryCASystemType_CBck7, QString)                                                 \
    F(DetailedPriceList, ::kvx::WordBool)                                                   \
    P(PrintAccountingVoucher, QString)

#define KVX_IGV_DECLARE_RW(Name, Type)                                                      \
    virtual HRESULT Get_##Name(Type* value) = 0;                                            \
    virtual HRESULT Set_##Name(const Type& value) = 0;
#define KVX_IGV_DECLARE_RO(Name, Intf, Class) virtual HRESULT Get_##Name(::kvx::IPtr<Intf>* value) = 0;
#define KVX_IGV_DECLARE_INDEXED(Name, Type)                                                 \
    virtual HRESULT Get_##Name(std::int32_t index, Type* value) = 0;                        \
    virtual HRESULT Set_##Name(std::int32_t index, const Type& value) = 0;

struct IGV : virtual ISLBasisClass {
    KVX_INTERFACE_ID("{5E76E620-5FE2-4B3C-A99E-B2FC5A02B2D7}")
    KVX_IGV_MEMBERS(KVX_IGV_DECLARE_RW, KVX_IGV_DECLARE_RW, KVX_IGV_DECLARE_RO, KVX_IGV_DECLARE_INDEXED)
};

using IGVPtr = IPtr<IGV>;

} // namespace kvx
