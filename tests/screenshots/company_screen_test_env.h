#pragma once
// A screen on the embedded company database: the framework's controls
// installed and the texts answered by TTexts, both as they were afterwards.
#include "automation/automation_test_env.h"
#include "controls/controls_install.h"
#include "core/thread_contexts.h"
#include "forms/form_hooks.h"

namespace kvx::test {

template <class TTexts>
class CompanyScreenTest : public AutomationTest {
protected:
    void SetUp() override
    {
        SavedTexts = CurrentSLGlobal();
        SetCurrentSLGlobal(ISLGlobalPtr(new TTexts));
        SavedHooks = FormHooks();
        InstallKovaraControls();
    }
    void TearDown() override
    {
        SetFormHooks(SavedHooks);
        SetCurrentSLGlobal(SavedTexts);
    }

    TFormHooks SavedHooks;
    ISLGlobalPtr SavedTexts;
};

} // namespace kvx::test
