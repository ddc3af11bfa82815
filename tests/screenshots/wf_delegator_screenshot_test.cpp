// The job window of the workflow's maintenance jobs.
#include "services/wf_delegator_form.h"

#include "forms/form_test_env.h"

#include "common/screenshot.h"

#include <QPlainTextEdit>

using namespace kvx;
using namespace kvx::test;

class WfDelegatorScreenshot : public FormSession {};

TEST_F(WfDelegatorScreenshot, ShowsTheRunningJob)
{
    std::unique_ptr<TfrmDelegator> form(TBasisKvxForm::CreateForm<TfrmDelegator>(nullptr));
    form->Prepare(QStringLiteral("Kovara"), {QStringLiteral("Süresi dolan işler sıradaki kullanıcılara aktarılıyor...")},
                  WfBLType::wfBLRedelegate);
    form->show();
    Pump();
    kvxtest::SaveScreenshot(*form, QStringLiteral("wf_delegator"));
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("msgMemo")});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kovara"));
    EXPECT_TRUE(form->msgMemo()->isReadOnly());
    // Greyed text reads as switched off; the message is there to be read.
    const QPalette& palette = form->msgMemo()->palette();
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Active, QPalette::WindowText));
    EXPECT_FALSE(form->ProcessRunning());
}
