#include "forms/kvx_form.h"

#include "core/basis_class.h"
#include "core/lookup_dll_calls.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "forms/form_components.h"
#include "platform/gui_hooks.h"

#include <QApplication>
#include <QGuiApplication>

namespace kvx {

namespace {

QObject* DefaultOwner(QObject* owner) { return owner ? owner : dynamic_cast<QObject*>(GetBasGFrm()); }

QWidget* ActiveControl()
{
    return QApplication::focusWidget();
}

// The hourglass while a lookup runs, back to normal also when it fails.
class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

TKvxForm::TKvxForm(QObject* AOwner, std::int16_t KvxMdlNo, std::int16_t KvxPrgNo)
    : TBasisKvxForm(DefaultOwner(AOwner), KvxMdlNo, KvxPrgNo)
{
}

TKvxForm::TKvxForm(TDilCreate tag, QObject* AOwner, int FormLangNo, std::int16_t KvxPrgNo, std::int16_t KvxMdlNo)
    : TBasisKvxForm(tag, DefaultOwner(AOwner), FormLangNo, KvxPrgNo, KvxMdlNo)
{
}

bool TKvxForm::KeyDown(int Key, Qt::KeyboardModifiers Shift)
{
    if (TBasisKvxForm::KeyDown(Key, Shift))
        return true;
    if (Shift & Qt::AltModifier)
        return false;
    QWidget* active = ActiveControl();
    if (Shift & Qt::ControlModifier) {
        switch (Key) {
        case Qt::Key_B: {
            const QString text = FocusedControlText().toString().trimmed();
            if (text.isEmpty())
                return false;
            {
                TWaitCursor wait;
                if (FormHooks().ShowCAltkodRehber)
                    FormHooks().ShowCAltkodRehber(GetCurrentModulNo(), text);
            }
            // The lookup hands no text back: the control keeps its own
            // trimmed text.
            if (active)
                active->setProperty("text", text);
            return true;
        }
        case Qt::Key_R:
            SelectOrtakIslemTipi();
            return false;
        case Qt::Key_T:
            CallEntegreTarihi();
            return false;
        default:
            return false;
        }
    }
    if (Key == Qt::Key_F2 && KvxClassName(active) != QLatin1String("TDataStrGrid")) {
        const QString result = FormHooks().ShowF2Rehber ? FormHooks().ShowF2Rehber().left(255) : QString();
        SetLookupResultText(result);
        if (active && KvxClassName(active) != QLatin1String("TStrGrid") && PrepareControlForText(active) &&
            !result.isEmpty())
            active->setProperty("text", result);
        return true;
    }
    return false;
}

} // namespace kvx
