// The tag wizard with a record's tags in its editor page.
#include "controls/tag_wizard.h"

#include "automation/automation_test_env.h"

#include "common/screenshot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWebEnginePage>

using namespace kvx;
using namespace kvx::test;

namespace {

class TagWizardScreenshot : public AutomationTest {};

} // namespace

TEST_F(TagWizardScreenshot, RecordTags)
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    Env.Session->SetMainFormHandle(4712);
    TKovaraTagDetailItem item;
    item.ModulNo = 3;
    item.ProgramNo = 7;
    item.PrepareData({QStringLiteral("F-1")}, {});
    for (const char* text : {"acil", "ödendi", "müşteri iadesi"}) {
        TKovaraTag tag;
        tag.TagValue = QString::fromUtf8(text);
        tag.Items.push_back(std::make_unique<TKovaraTagDetailItem>(item));
        tag.SaveOrUpdate();
    }
    std::unique_ptr<TfrmTagWizard> wizard(TBasisKvxForm::CreateForm<TfrmTagWizard>(nullptr, item));
    wizard->SetCanDoSaveFormLayout(false);
    wizard->show();
    wizard->LoadPage();
    int tags = 0;
    QDeadlineTimer deadline(10000);
    while (tags != 3 && !deadline.hasExpired()) {
        bool done = false;
        wizard->KvxWebBrowser1->page()->runJavaScript(QStringLiteral("$('.tag-editor-tag').length"), [&](const QVariant& v) {
            tags = v.toInt();
            done = true;
        });
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(tags, 3);
    kvxtest::SaveScreenshot(*wizard, QStringLiteral("tag_wizard"));
    kvxtest::ExpectControlsShownWhole(*wizard, {"KvxWebBrowser1", "lblIpucu"});
    EXPECT_EQ(wizard->Caption(), QStringLiteral("Etiket Sihirbazı"));
}
