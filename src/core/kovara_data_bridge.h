#pragma once
// What the framework core relies on of the base forms: the interface a base
// form hands to the support libraries in place of the form object, and the
// window message through which a control asks its form for the form's
// number-display settings.
#include "platform/automation.h"
#include "platform/messages.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

class QObject;

namespace kvx {

// The base form's bridge for the support libraries (script engine, lookups,
// user-interface library). Its operations belong to the base forms; the core
// only passes the reference on. A null reference means "no form". Its
// reference count is the form's component count: releasing it never frees
// the form.
//
// Twelve operations in this order, under the status-code convention (values
// through out pointers, exceptions never cross). A form serves each one; the
// defaults here answer E_NOTIMPL, so that a stand-in need serve only what it
// is asked for.
//   1 GetFormInstance        the form object's address as an integer
//   2 GetFormProperty        12 caption, 13 custom menus allowed, 15 false, others empty
//   3 SetFormProperty
//   4 GetObjectIdentifier    a form's class name, another component's name
//   5 GetObjectDisplayText   caption (else text) without "&", + "(" + class + ")"
//   6 FindComponentByIdentifier
//   7 GetComponentObject     the script wrapper of the component (empty when none)
//   8 BuildCustomMenu        lines "name=caption" of a popup menu of the script
//   9 ClearCustomMenu
//  10 IsActionAllowed
//  11 ComponentInheritsFrom  the component's class or an ancestor has the name
//  12 WrapObject             the script wrapper of an object
struct IKovaraDataBridge : virtual IUnknown {
    KVX_INTERFACE_ID("{B871950B-7E0A-4954-9400-3FDB53AF722E}")
    virtual HRESULT GetFormInstance(QVariant*) { return E_NOTIMPL; }
    virtual HRESULT GetFormProperty(std::int32_t, QVariant*) { return E_NOTIMPL; }
    virtual HRESULT SetFormProperty(std::int32_t, const QVariant&) { return E_NOTIMPL; }
    virtual HRESULT GetObjectIdentifier(QObject*, QString*) { return E_NOTIMPL; }
    virtual HRESULT GetObjectDisplayText(QObject*, QString*) { return E_NOTIMPL; }
    virtual HRESULT FindComponentByIdentifier(const QString&, QObject**) { return E_NOTIMPL; }
    virtual HRESULT GetComponentObject(const QString&, QVariant*) { return E_NOTIMPL; }
    virtual HRESULT BuildCustomMenu(bool, const QString&) { return E_NOTIMPL; }
    virtual HRESULT ClearCustomMenu() { return E_NOTIMPL; }
    virtual HRESULT IsActionAllowed(std::int32_t, WordBool*) { return E_NOTIMPL; }
    virtual HRESULT ComponentInheritsFrom(QObject*, const QString&, WordBool*) { return E_NOTIMPL; }
    virtual HRESULT WrapObject(QObject*, QVariant*) { return E_NOTIMPL; }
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
