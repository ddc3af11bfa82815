// A form of an Iranian session: its date fields show their dates in the
// Farsi calendar, and the field being edited takes the date in the inner edit.
#include "controls/controls_install.h"
#include "controls/date_mask_edit.h"
#include "controls/farsi_date_input.h"
#include "controls/kvx_edit.h"
#include "forms/basis_kvx_form.h"

#include "forms/form_test_env.h"

#include "common/screenshot.h"

#include <QFormLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <tuple>

using namespace kvx;
using namespace kvx::test;

namespace {

class TVoucherDates : public TBasisKvxForm {
public:
    TVoucherDates() : TBasisKvxForm(nullptr, std::int16_t(3), std::int16_t(7))
    {
        setWindowTitle(QStringLiteral("Fiş Tarihleri"));
        SetCanDoSaveFormLayout(false);
        auto* fields = new QFormLayout(this);
        fields->setContentsMargins(16, 16, 16, 16);
        for (const auto& [name, caption, date] : {std::tuple{"edtBelgeTarihi", "Belge Tarihi", "15.12.2026"},
                                                  std::tuple{"edtVadeTarihi", "Vade Tarihi", "21.03.2027"}}) {
            auto* edit = new TKvxMaskEdit(this);
            edit->setObjectName(QString::fromLatin1(name));
            edit->SetEditMask(GetDateEditMask());
            edit->setText(QString::fromLatin1(date));
            fields->addRow(new QLabel(QString::fromUtf8(caption), this), edit);
        }
        resize(360, 120);
    }
};

TFarsiInput* FarsiInputOf(QWidget& Form, const char* Control)
{
    for (TFarsiInput* input : Form.findChildren<TFarsiInput*>())
        if (input->WinControl() && input->WinControl()->objectName() == QLatin1String(Control))
            return input;
    return nullptr;
}

class FarsiDateInputScreenshot : public FormSession {};

} // namespace

TEST_F(FarsiDateInputScreenshot, DatesShowInTheFarsiCalendarAndOneIsEdited)
{
    const TFormHooks hooks = FormHooks();
    const auto restore = qScopeGuard([&] { SetFormHooks(hooks); });
    InstallKovaraControls();
    // The shipped user-interface library turns dates into the Farsi calendar.
    UnloadAllSupportDlls();
    session->SetRootProgDir(QStringLiteral(KVX_BINARY_DIR "/"));
    session->SetRightToLeft(true);
    session->SetKovaraCulture(TKovaraCulture::kcIran);
    std::unique_ptr<TVoucherDates> form(TBasisKvxForm::CreateForm<TVoucherDates>());
    form->show();
    TFarsiInput* document = FarsiInputOf(*form, "edtBelgeTarihi");
    TFarsiInput* due = FarsiInputOf(*form, "edtVadeTarihi");
    ASSERT_TRUE(document && due) << "the form gave its date fields no Farsi input";
    // The field is edited once it has the focus, which it gets while its
    // window is the active one. A window of another program on the display
    // may take the activation at any time: the form asks for it again until
    // the field is being edited.
    due->WinControl()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!form->isActiveWindow())
                form->activateWindow();
            return due->Editing();
        },
        30000))
        << "the due date's field was not edited";
    EXPECT_FALSE(document->Editing());
    // 15.12.2026 is the 24th of Azar 1405.
    EXPECT_TRUE(document->PaintedText().contains(QStringLiteral("1405"))) << document->PaintedText().toStdString();
    EXPECT_TRUE(document->PaintedText().contains(QStringLiteral("24"))) << document->PaintedText().toStdString();
    // The painted date covers the whole field as the form laid it out.
    const QWidget* painted = document->WinControl()->findChild<QWidget*>(QStringLiteral("FarsiOverlay"));
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->geometry(), document->WinControl()->rect());
    kvxtest::SaveScreenshot(*form, QStringLiteral("farsi_date_input_form"));
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("edtBelgeTarihi"), QStringLiteral("edtVadeTarihi_FarsiInput")});
}
