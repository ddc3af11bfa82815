#include "controls/controls_install.h"

#include "controls/farsi_date_input.h"
#include "controls/form_navigator.h"
#include "controls/grid_desktop_rules.h"
#include "controls/kfd_shape.h"
#include "controls/kovara_look.h"
#include "controls/ui_automation.h"
#include "forms/basis_kvx_form.h"

namespace kvx {

void InstallKovaraControls()
{
    TFormHooks hooks = FormHooks();
    hooks.CreateFormNavigator = [](TBasisKvxForm& Form) -> QWidget* {
        // The form shows and hides the panel that holds the frame.
        return TKovaraFormNavigator::CreateInstance(&Form)->parentWidget();
    };
    hooks.AttachFarsiDateInput = [](QObject* Control) {
        if (!Control->isWidgetType() || !TFarsiInput::IsItDateComponent(Control))
            return false;
        new TFarsiInput(static_cast<QWidget*>(Control), true);
        return true;
    };
    hooks.CreateKFDShape = [](TBasisKvxForm& Form) -> QObject* { return new TKFDShape(&Form); };
    hooks.ApplyGridDesktopRules = &ApplyGridDesktopRules;
    SetFormHooks(std::move(hooks));
    InstallUIAutomationProviders();
    RegisterGreySkin();
}

} // namespace kvx
