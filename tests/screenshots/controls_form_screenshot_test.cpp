// A screen holding one of each of the framework's edit, combo, label and
// navigator controls, left-to-right and mirrored, and the splash form.
#include "controls/controls_install.h"
#include "controls/date_mask_edit.h"
#include "controls/db_nedit.h"
#include "controls/db_number.h"
#include "controls/form_navigator.h"
#include "controls/kvx_combo_box.h"
#include "controls/kvx_edit.h"
#include "controls/kvx_label.h"
#include "controls/splash_form.h"
#include "controls/ui_automation.h"
#include "forms/basis_kvx_form.h"
#include "platform/format_settings.h"

#include "controls/controls_test_env.h"
#include "forms/form_test_env.h"

#include "common/screenshot.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;

namespace {

class ControlsScreenshot : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        SavedHooks = FormHooks();
        SavedSettings = FormatSettings();
        SetFormatSettings(TFormatSettings::Turkish());
        InstallKovaraControls();
    }
    void TearDown() override
    {
        SetFormatSettings(SavedSettings);
        SetFormHooks(SavedHooks);
        FormSession::TearDown();
    }

    std::unique_ptr<TBasisKvxForm> MakeForm()
    {
        auto form = std::make_unique<TBasisKvxForm>(&DataModule, std::int16_t(3), std::int16_t(7));
        form->setWindowTitle(QStringLiteral("Sipariş Kartı"));
        form->SetCanDoSaveFormLayout(false);
        auto* outer = new QVBoxLayout(form.get());
        outer->setContentsMargins(12, 24, 12, 12);
        auto* rows = new QFormLayout;
        auto add = [&](const char* name, const QString& caption, QWidget* control) {
            control->setObjectName(QString::fromLatin1(name));
            auto* label = new QLabel(caption, form.get());
            label->setObjectName(QString::fromLatin1(name) + QStringLiteral("_L"));
            rows->addRow(label, control);
        };
        // Loaded off the form: this screen takes no number-display settings.
        auto* miktar = new TKvxEdit;
        miktar->SetTypeOfField(TTypeOfField::taDouble);
        miktar->SetComma(true);
        miktar->SetDecimal(2);
        miktar->SetAlignment(Qt::AlignRight);
        miktar->Loaded();
        miktar->SetText(QStringLiteral("1250,5"));
        add("edtMiktar", QStringLiteral("Miktar"), miktar);
        auto* tutar = new TDBNumber(form.get());
        tutar->setText(QStringLiteral("12.345,67"));
        add("edtTutar", QStringLiteral("Tutar"), tutar);
        auto* kur = new TDBNEdit(form.get());
        kur->setText(QStringLiteral("32,4512"));
        add("edtKur", QStringLiteral("Kur"), kur);
        auto* tarih = new TKvxMaskEdit(form.get());
        tarih->SetEditMask(GetDateEditMask());
        tarih->setText(QStringLiteral("14.12.2026"));
        add("edtTarih", QStringLiteral("Sipariş Tarihi"), tarih);
        auto* durum = new TKvxComboBox(form.get());
        durum->addItems({QStringLiteral("Açık"), QStringLiteral("Kapalı")});
        durum->SetValues({QStringLiteral("A"), QStringLiteral("K")});
        add("cmbDurum", QStringLiteral("Durumu"), durum);
        auto* not_ = new TMemo(form.get());
        not_->setPlainText(QStringLiteral("Teslimat hafta içi yapılacak."));
        not_->setFixedHeight(54);
        add("memNot", QStringLiteral("Açıklama"), not_);
        auto* aktif = new TKvxCheckBox(QStringLiteral("Aktif"), form.get());
        aktif->setChecked(true);
        add("chkAktif", QStringLiteral("Durum"), aktif);
        auto* link = new TKvxLabel(form.get());
        link->SetCaption(QStringLiteral("120.01.001 Örnek Ticaret A.Ş."));
        link->SetKvxFormLinkEnabled(true);
        QPalette p = link->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 180));
        link->setPalette(p);
        add("lblCari", QStringLiteral("Cari"), link);
        outer->addLayout(rows);
        outer->addStretch();
        form->resize(560, 420);
        form->AfterConstruction();
        form->FormNavigator()->show();
        return form;
    }

    TFormHooks SavedHooks;
    TFormatSettings SavedSettings;
    TRecordingDataModule DataModule;
};

const QStringList Controls{"edtMiktar", "edtMiktar_L", "edtTutar", "edtKur", "edtTarih", "cmbDurum",
                           "memNot", "chkAktif", "lblCari", "pnlNavFrame", "ToolBtnFirst", "ToolBtnDataVisualization"};

TEST_F(ControlsScreenshot, LeftToRight)
{
    auto form = MakeForm();
    form->show();
    Pump();
    kvxtest::SaveScreenshot(*form, QStringLiteral("controls_form_ltr"));
    kvxtest::ExpectControlsShownWhole(*form, Controls);
    EXPECT_EQ(form->findChild<TKvxEdit*>(QStringLiteral("edtMiktar"))->text(), QStringLiteral("1.250,50"));
    EXPECT_LT(form->findChild<QWidget*>(QStringLiteral("ToolBtnFirst"))->mapTo(form.get(), QPoint()).x(),
              form->width() / 2);
}

TEST_F(ControlsScreenshot, RightToLeft)
{
    session->SetRightToLeft(true);
    auto form = MakeForm();
    form->show();
    Pump();
    kvxtest::SaveScreenshot(*form, QStringLiteral("controls_form_rtl"));
    kvxtest::ExpectControlsShownWhole(*form, Controls);
    EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
    EXPECT_GT(form->findChild<QWidget*>(QStringLiteral("edtMiktar_L"))->x(),
              form->findChild<QWidget*>(QStringLiteral("edtMiktar"))->x());
}

TEST(ControlsSplashScreenshot, CentredOverItsHost)
{
    QWidget host;
    host.setObjectName(QStringLiteral("host"));
    host.resize(400, 300);
    host.show();
    auto* splash = new TFormSplash;
    splash->SetLocation(&host);
    splash->show();
    kvxtest::SaveScreenshot(*splash, QStringLiteral("controls_splash"));
    kvxtest::ExpectControlsShownWhole(*splash, {QStringLiteral("lblCaption")});
    EXPECT_EQ(splash->size(), QSize(128, 128));
    splash->close();
}

} // namespace
