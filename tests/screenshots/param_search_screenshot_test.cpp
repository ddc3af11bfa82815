// A parameter screen with the search box: the list filtered by what was
// typed, and the found field framed in red.
#include "forms/param_search.h"

#include "forms/form_test_env.h"

#include "common/screenshot.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;

namespace {

class TParameterScreen : public TBasisKvxForm, public IKovaraParamSearch {
public:
    TParameterScreen() : TBasisKvxForm(nullptr, 3, 7)
    {
        setWindowTitle(QStringLiteral("Fatura Parametreleri"));
        SetCanDoSaveFormLayout(false);
        auto* layout = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        top->addStretch();
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnlParamSearch"));
        panel->setFixedSize(271, 29);
        top->addWidget(panel);
        layout->addLayout(top);
        auto* tabs = new QTabWidget(this);
        layout->addWidget(tabs);
        auto* page = new QWidget;
        tabs->addTab(page, QStringLiteral("Genel"));
        tabs->addTab(new QWidget, QStringLiteral("e-Fatura"));
        auto* fields = new QFormLayout(page);
        for (const char* caption : {"İrsaliye Basılsın", "Sıra Numarası Otomatik", "Şube Kodu Sorulsun"}) {
            auto* box = new QCheckBox(QString::fromUtf8(caption), page);
            box->setObjectName(QString::fromUtf8(caption).left(5));
            fields->addRow(box);
        }
        auto* depot = new QLineEdit(QStringLiteral("MERKEZ"), page);
        fields->addRow(QStringLiteral("Varsayılan Depo"), depot);
        resize(460, 260);
    }
};

class ParamSearchScreenshot : public FormSession {};

} // namespace

TEST_F(ParamSearchScreenshot, FoundFieldFramed)
{
    std::unique_ptr<TParameterScreen> form(TBasisKvxForm::CreateForm<TParameterScreen>());
    form->show();
    TfrmParamSearchFrame* frame = AttachParamSearchPanel(*form);
    ASSERT_NE(frame, nullptr);
    frame->SearchCombo->lineEdit()->setText(QStringLiteral("Sıra Numarası Otomatik"));
    frame->FindControl();
    // The flash is driven by hand: a slow run would let the frame's own timer
    // hide the frame again before the picture is taken.
    frame->Timer1->stop();
    frame->Timer1Timer();   // the frame's first flash
    Pump();
    kvxtest::SaveScreenshot(*form, QStringLiteral("param_search_found"));
    kvxtest::ExpectControlsShownWhole(*form, {"SearchCombo", "btnParamSearch"});
    EXPECT_TRUE(frame->Shape1->isVisible());
}
