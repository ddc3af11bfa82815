#pragma once
// What the framework core relies on of the base forms: the interface a base
// form hands to the support libraries in place of the form object, and the
// window message through which a control asks its form for the form's
// number-display settings.
#include "platform/automation.h"
#include "platform/messages.h"

#include <cstddef>
#include <cstdint>

namespace kvx {

// The base form's bridge for the support libraries (script engine, lookups,
// user-interface library). Its operations belong to the base forms; the core
// only passes the reference on. A null reference means "no form". Its
// reference count is the form's component count: releasing it never frees
// the form.
struct IKovaraDataBridge : virtual IUnknown {
    KVX_INTERFACE_ID("{B871950B-7E0A-4954-9400-3FDB53AF722E}")
};
using IKovaraDataBridgePtr = IPtr<IKovaraDataBridge>;

// Number-display settings of a form, asked with SendMessage(form, WM_KOVARA_KDS,
// request, lParam). The request is wParam:
//   KDS_TAKES_PART      nonzero when the form answers these requests at all
//   KDS_PROGRAM_NO      the form's program number
//   KDS_MODULE_NO       the form's module number
//   KDS_HAS_OWN_VALUES  nonzero when the form supplies its own values
//   KDS_FILL_VALUES     lParam is the address of KDSValueCount 16-bit values
//                       the form fills; nonzero on success
// A window that is not a base form answers 0 to everything.
inline constexpr UINT WM_KOVARA_KDS = 1042;
inline constexpr WPARAM KDS_TAKES_PART = 0;
inline constexpr WPARAM KDS_PROGRAM_NO = 1;
inline constexpr WPARAM KDS_MODULE_NO = 2;
inline constexpr WPARAM KDS_HAS_OWN_VALUES = 3;
inline constexpr WPARAM KDS_FILL_VALUES = 4;
inline constexpr std::size_t KDSValueCount = 9;

} // namespace kvx
