// A sample screen on the base form, left-to-right and mirrored.
#include "forms/basis_kvx_form.h"

#include "forms/form_test_env.h"

#include "common/screenshot.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;

namespace {

// A data module, so that the form offers its form menu.
struct TSampleDataModule : QObject, IFormDataModule {
    QString DataModuleClassName() const override { return QStringLiteral("TBasGFrmDM"); }
    HWND MessageWindowHandle() const override { return 0; }
    std::int16_t ModuleNumber() const override { return 4; }
    void RegisterForm(const QString&, TBasisKvxForm*) override {}
    void UnregisterForm(const QString&) override {}
    void AnnounceActiveModule(TBasisKvxForm*) override {}
    bool ChildKeyDown(int, Qt::KeyboardModifiers, TBasisKvxForm&) override { return false; }
    void SetDataImporting(bool) override {}
    TBasisKvxForm* ActiveForm() const override { return nullptr; }
};

// Party card: a few edits, the grid's place and the buttons.
std::unique_ptr<TBasisKvxForm> MakeSampleForm(QObject* owner)
{
    auto form = std::make_unique<TBasisKvxForm>(owner, 4, 12);
    form->setWindowTitle(QStringLiteral("Cari Kart"));
    form->SetCanDoSaveFormLayout(false);
    auto* outer = new QVBoxLayout(form.get());
    outer->setContentsMargins(12, 24, 12, 12);
    auto* fields = new QFormLayout;
    auto add = [&](const char* name, const QString& caption, QWidget* edit) {
        edit->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(caption, form.get());
        label->setObjectName(QString::fromLatin1(name) + QStringLiteral("_L"));
        fields->addRow(label, edit);
    };
    auto* kod = new QLineEdit(QStringLiteral("120.01.001"), form.get());
    add("edtKod", QStringLiteral("Cari Kodu"), kod);
    add("edtUnvan", QStringLiteral("Ünvanı"), new QLineEdit(QStringLiteral("Örnek Ticaret A.Ş."), form.get()));
    add("edtVergiNo", QStringLiteral("Vergi Numarası"), new QLineEdit(QStringLiteral("1234567890"), form.get()));
    auto* date = new QDateEdit(QDate(2026, 12, 14), form.get());
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    add("edtTarih", QStringLiteral("Kayıt Tarihi"), date);
    outer->addLayout(fields);

    auto* grid = new QTableWidget(4, 3, form.get());
    grid->setObjectName(QStringLiteral("grdHareketler"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Tarih"), QStringLiteral("Açıklama"), QStringLiteral("Tutar")});
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("01.12.2026")));
    grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Satış faturası")));
    grid->setItem(0, 2, new QTableWidgetItem(QStringLiteral("1.250,00")));
    outer->addWidget(grid, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = new QPushButton(QStringLiteral("&Kaydet"), form.get());
    save->setObjectName(QStringLiteral("btnKaydet"));
    auto* cancel = new QPushButton(QStringLiteral("&Vazgeç"), form.get());
    cancel->setObjectName(QStringLiteral("btnVazgec"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    form->resize(520, 380);
    form->AfterConstruction();
    return form;
}

const QStringList kBaseFormControls{"edtKod", "edtKod_L", "edtUnvan", "edtVergiNo", "edtTarih", "grdHareketler",
                           "btnKaydet", "btnVazgec", "btnFormMenu"};

class BaseFormScreenshot : public FormSession {};

} // namespace

TEST_F(BaseFormScreenshot, LeftToRight)
{
    TSampleDataModule dm;
    auto form = MakeSampleForm(&dm);
    form->show();
    Pump();
    kvxtest::SaveScreenshot(*form, QStringLiteral("base_form_ltr"));
    kvxtest::ExpectControlsShownWhole(*form, kBaseFormControls);
    const QWidget* button = form->FormMenuButton();
    EXPECT_GT(button->x(), form->width() / 2) << "the form menu sits in the right corner";
    EXPECT_LT(form->findChild<QWidget*>(QStringLiteral("edtKod_L"))->x(),
              form->findChild<QWidget*>(QStringLiteral("edtKod"))->x());
}

TEST_F(BaseFormScreenshot, RightToLeft)
{
    session->SetRightToLeft(true);
    TSampleDataModule dm;
    auto form = MakeSampleForm(&dm);
    form->show();
    Pump();
    kvxtest::SaveScreenshot(*form, QStringLiteral("base_form_rtl"));
    kvxtest::ExpectControlsShownWhole(*form, kBaseFormControls);
    EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
    EXPECT_LT(form->FormMenuButton()->x(), form->width() / 2) << "the form menu sits in the left corner";
    EXPECT_GT(form->findChild<QWidget*>(QStringLiteral("edtKod_L"))->x(),
              form->findChild<QWidget*>(QStringLiteral("edtKod"))->x());
}
