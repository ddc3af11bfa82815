#pragma once
// What the base data module's tests share: a session on an embedded company
// database with the lock mapping view the data module reads at creation,
// texts that are plain words (they also name report sheets), the
// controls' hooks installed, and the launcher's recording main window.
#include "draft_test_env.h"

#include "controls/controls_install.h"
#include "forms/form_test_env.h"
#include "reporting/reportbook/spreadsheet_texts.h"

namespace kvx::test {

// Text n reads "Metin n".
struct TPlainTexts : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = kvxtest::TextForRun(moduleNumber, number, QStringLiteral("Metin %1").arg(number));
        return S_OK;
    }
};

// The session restricts its records by branch, as the program's does, so
// that the user lists of the lock settings can be read.
class DataModuleTest : public DraftTestOf<TBranchSession> {
protected:
    void SetUp() override
    {
        // Sheet names are texts too, kept once translated.
        reportbook::ResetSpreadSheetTexts();
        SavedTexts = CurrentSLGlobal();
        SetCurrentSLGlobal(ISLGlobalPtr(new TPlainTexts));
        SavedHooks = FormHooks();
        InstallKovaraControls();
        Host = std::make_shared<TFormRecordingHost>();
        InstallHostWindowForTests(Host);
        Env.Session->SetMainFormHandle(HostWindowHandle());
        Env.Session->SetKovara_Modul(3);
        Env.Session->SetKovara_Program(7);
    }
    void TearDown() override
    {
        InstallHostWindowForTests(nullptr);
        SetFormHooks(SavedHooks);
        SetCurrentSLGlobal(SavedTexts);
        reportbook::ResetSpreadSheetTexts();
        DraftTestOf<TBranchSession>::TearDown();
    }

    ISLGlobalPtr SavedTexts;
    TFormHooks SavedHooks;
    std::shared_ptr<TFormRecordingHost> Host;
};

} // namespace kvx::test
