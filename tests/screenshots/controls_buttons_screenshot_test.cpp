// The framework's buttons on a form: a row of push buttons of several kinds
// (one disabled), speed buttons and a lookup button beside its edit, left to
// right and right to left.
#include "controls/kvx_button.h"

#include "common/screenshot.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

class ControlsButtonsScreenshot : public ::testing::TestWithParam<Qt::LayoutDirection> {};

} // namespace

TEST_P(ControlsButtonsScreenshot, RowOfButtonKinds)
{
    QWidget form;
    form.setObjectName(QStringLiteral("frmButonlar"));
    form.setWindowTitle(QStringLiteral("Düğmeler"));
    form.setLayoutDirection(GetParam());
    auto* grid = new QGridLayout(&form);
    struct Kind {
        TKvxButtonType Type;
        const char* Caption;
    };
    const Kind kinds[] = {{kbtnOk, "&Tamam"},         {kbtnCancel, "İ&ptal"},       {kbtnHelp, "&Yardım"},
                          {kbtnPrint, "Yazdır"},      {kbtnRefresh, "Yenile"},      {kbtnExportXls, "Excel'e Aktar"},
                          {kbtnEMail, "E-Posta"},     {kbtnEInvoice, "e-Fatura"},   {kbtnDelete, "Sil"}};
    QStringList names;
    int column = 0;
    for (const Kind& k : kinds) {
        auto* button = new TKvxBitButton(&form);
        button->setObjectName(QStringLiteral("btn%1").arg(column));
        button->setText(QString::fromUtf8(k.Caption));
        button->SetKvxButtonType(k.Type);
        grid->addWidget(button, 0, column++);
        names << button->objectName();
    }
    static_cast<QWidget*>(grid->itemAtPosition(0, column - 1)->widget())->setEnabled(false);

    auto* label = new QLabel(QStringLiteral("Şube:"), &form);
    auto* edit = new QLineEdit(QStringLiteral("1"), &form);
    edit->setObjectName(QStringLiteral("txtSube"));
    auto* lookup = new TRehberBtn(&form);
    lookup->setObjectName(QStringLiteral("rhbSube"));
    lookup->LUCustomEdit = edit;
    auto* many = new TRehberBtn(&form);
    many->setObjectName(QStringLiteral("rhbSubeler"));
    many->SetMultipleChoice(true);
    auto* next = new TKvxSpeedButton(&form);
    next->setObjectName(QStringLiteral("sbtNext"));
    next->SetKvxButtonType(kbtnNext);
    auto* prior = new TKvxSpeedButton(&form);
    prior->setObjectName(QStringLiteral("sbtPrior"));
    prior->SetKvxButtonType(kbtnPrior);
    grid->addWidget(label, 1, 0);
    grid->addWidget(edit, 1, 1, 1, 2);
    grid->addWidget(lookup, 1, 3);
    grid->addWidget(many, 1, 4);
    grid->addWidget(prior, 1, 7);
    grid->addWidget(next, 1, 8);
    names << QStringLiteral("txtSube") << QStringLiteral("rhbSube") << QStringLiteral("rhbSubeler")
          << QStringLiteral("sbtNext") << QStringLiteral("sbtPrior");

    // "Tamam" is the default button: with the focus in the edit it carries
    // the default look and its focus rectangle.
    auto* ok = form.findChild<TKvxBitButton*>(QStringLiteral("btn0"));
    ok->setDefault(true);
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    EXPECT_TRUE(ok->IsFocused());

    const bool rtl = GetParam() == Qt::RightToLeft;
    kvxtest::SaveScreenshot(form, rtl ? QStringLiteral("controls_buttons_rtl") : QStringLiteral("controls_buttons"));
    kvxtest::ExpectControlsShownWhole(form, names);
    const QWidget* first = form.findChild<QWidget*>(QStringLiteral("btn0"));
    const QWidget* second = form.findChild<QWidget*>(QStringLiteral("btn1"));
    EXPECT_EQ(first->x() < second->x(), !rtl) << "the row follows the form's direction";
    EXPECT_EQ(lookup->size(), QSize(22, 22));
}

INSTANTIATE_TEST_SUITE_P(Directions, ControlsButtonsScreenshot,
                         ::testing::Values(Qt::LeftToRight, Qt::RightToLeft));
