#pragma once
// The accounting-integration interfaces of the main business area: which
// documents are posted to accounting, with which account codes, and how
// discounts, taxes and rounding are posted. IIntegration serves the four
// cheque and promissory-note settings, ICAIntegration current accounts,
// IInventoryIntegration stock and IInvoiceIntegration invoices.
//
// Every operation returns a status and delivers its value through an out
// pointer; a property has a Get_ and a Set_ operation, in the order of the
// member lists below. Indexed members count from 1 and take the index first;
// an index outside a member's range fails with "Hatalı sıra numarası.".
// Value types: boolean = WordBool, text = QString, 8-bit integer = int8_t.
#include "platform/automation.h"

#include <QString>

#include <cstdint>

namespace kvx {

// The message of an index outside an indexed member's range.
inline const QString& SequenceIndexMessage()
{
    static const QString m = QStringLiteral("Hatalı sıra numarası.");
    return m;
}

// Accepts Low <= Index < Low + Count; otherwise raises an Exception with
// SequenceIndexMessage().
void CheckSequenceIndex(int index, int low, int count);

// Member lists, in declaration order:
//   F(Name, Type)                 a read/write property
//   I(Name, Type, Store, Count)   a read/write property indexed 1 .. Count,
//                                 kept as Store
#define KVX_IINTEGRATION_MEMBERS(F)                                                         \
    F(Integrated, ::kvx::WordBool)                                                          \
    F(AccCode, QString)

#define KVX_ICAINTEGRATION_MEMBERS(F)                                                       \
    F(SalesDetail, ::kvx::WordBool)                                                         \
    F(CustomerDetail, ::kvx::WordBool)                                                      \
    F(CustomerAccCode, QString)                                                             \
    F(SalesAccCode, QString)

#define KVX_IINVENTORYINTEGRATION_MEMBERS(F)                                                \
    F(BuyingAccDetailed, ::kvx::WordBool)                                                   \
    F(BuyingAccCode, QString)                                                               \
    F(RetBuyingAccCode, QString)                                                            \
    F(SalesAccDetailed, ::kvx::WordBool)                                                    \
    F(SalesAccCode, QString)                                                                \
    F(RetSalesAccCode, QString)                                                             \
    F(SalesAccCode1, QString)                                                               \
    F(SalesAccCode2, QString)                                                               \
    F(SalesAccCode3, QString)

// VATRatio travels as a double and is kept with single precision.
#define KVX_IINVOICEINTEGRATION_MEMBERS(F, I)                                               \
    F(SalesInvIntegrated, ::kvx::WordBool)                                                  \
    F(PurchaseInvIntegrated, ::kvx::WordBool)                                               \
    F(WHTransferIntegrated, ::kvx::WordBool)                                                \
    F(SalesAccCodePerCode1, ::kvx::WordBool)                                                \
    F(SalesCodeCount, std::int8_t)                                                          \
    I(CodeValue, std::int8_t, std::int8_t, 4)                                               \
    I(SalesCode, std::int8_t, std::int8_t, 4)                                               \
    F(SalesDiscountIntegrated, ::kvx::WordBool)                                             \
    F(PurchaseDiscountIntegrated, ::kvx::WordBool)                                          \
    F(ChangeByCode2, ::kvx::WordBool)                                                       \
    F(Code2Value, std::int8_t)                                                              \
    I(PurchaseAccCode, QString, QString, 7)                                                 \
    I(SalesDiscountAccCode, QString, QString, 7)                                            \
    I(PurchaseCostCode, QString, QString, 2)                                                \
    I(SalesCostCode, QString, QString, 2)                                                   \
    F(SaveQuantityInfoOnAcc, ::kvx::WordBool)                                               \
    F(ChangeSalesDiscOnPurch, ::kvx::WordBool)                                              \
    F(MultipleVAT, ::kvx::WordBool)                                                         \
    F(VATCount, std::int8_t)                                                                \
    I(VATRatio, double, float, 7)                                                           \
    I(DiscountedVATAccCode, QString, QString, 7)                                            \
    I(PromiseVATAccCode, QString, QString, 7)                                               \
    I(RetDiscountedVAT, QString, QString, 7)                                                \
    I(RetPaymentVAT, QString, QString, 7)                                                   \
    F(DiscountPerItem, ::kvx::WordBool)                                                     \
    F(DiscountID, std::int8_t)                                                              \
    F(PurchaseDiscountPerItem, ::kvx::WordBool)                                             \
    F(SalesDiscountPerItem, ::kvx::WordBool)                                                \
    F(PurchaseDiscountSalesCode, std::int8_t)                                               \
    F(SalesDiscountSalesCode, std::int8_t)                                                  \
    F(QuantityID, std::int8_t)                                                              \
    F(RoundationAccCode, QString)                                                           \
    F(VATPerItem, ::kvx::WordBool)                                                          \
    F(RoundationCreditAccCode, QString)                                                     \
    F(Code2VAT, ::kvx::WordBool)

#define KVX_INTG_DECLARE(Name, Type)                                                        \
    virtual HRESULT Get_##Name(Type* value) = 0;                                            \
    virtual HRESULT Set_##Name(const Type& value) = 0;
#define KVX_INTG_DECLARE_INDEXED(Name, Type, Store, Count)                                  \
    virtual HRESULT Get_##Name(std::int8_t index, Type* value) = 0;                         \
    virtual HRESULT Set_##Name(std::int8_t index, const Type& value) = 0;

struct IIntegration : virtual IDispatch {
    KVX_INTERFACE_ID("{92D8E39B-A416-4BD8-A42B-604E6CE9015C}")
    KVX_IINTEGRATION_MEMBERS(KVX_INTG_DECLARE)
};

struct ICAIntegration : virtual IDispatch {
    KVX_INTERFACE_ID("{E921CE13-9B02-4A5A-BD6D-66256D6274A6}")
    KVX_ICAINTEGRATION_MEMBERS(KVX_INTG_DECLARE)
};

struct IInventoryIntegration : virtual IDispatch {
    KVX_INTERFACE_ID("{6106825A-AF9E-42C5-A5C4-56B28B1E1679}")
    KVX_IINVENTORYINTEGRATION_MEMBERS(KVX_INTG_DECLARE)
};

struct IInvoiceIntegration : virtual IDispatch {
    KVX_INTERFACE_ID("{FF8510BD-430E-4750-9656-51ABC02ACE89}")
    KVX_IINVOICEINTEGRATION_MEMBERS(KVX_INTG_DECLARE, KVX_INTG_DECLARE_INDEXED)
};

using IIntegrationPtr = IPtr<IIntegration>;
using ICAIntegrationPtr = IPtr<ICAIntegration>;
using IInventoryIntegrationPtr = IPtr<IInventoryIntegration>;
using IInvoiceIntegrationPtr = IPtr<IInvoiceIntegration>;

} // namespace kvx
