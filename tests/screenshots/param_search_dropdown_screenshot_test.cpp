// A parameter screen's search box with its drop-down of matches open: the
// captions that hold what was typed, a capital I standing for İ too.
#include "forms/param_search.h"

#include "common/screenshot.h"
#include "forms/form_test_env.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QtTest/QTest>

using namespace kvx;
using namespace kvx::test;

namespace {

class TStockParameterScreen : public TBasisKvxForm, public IKovaraParamSearch {
public:
    TStockParameterScreen() : TBasisKvxForm(nullptr, 4, 12)
    {
        setWindowTitle(QStringLiteral("Stok Parametreleri"));
        SetCanDoSaveFormLayout(false);
        auto* grid = new QGridLayout(this);
        auto* searchPanel = new QWidget(this);
        searchPanel->setObjectName(QStringLiteral("pnlParamSearch"));
        searchPanel->setFixedSize(271, 29);
        grid->addWidget(searchPanel, 0, 1, Qt::AlignRight);
        const char* captions[] = {"Birim Fiyatı Sorulsun",   "Seri Numarası İzlensin",      "İskonto Oranı Gösterilsin",
                                  "Depo Bazında İzle",        "Negatif Stoka İzin Verilsin", "Barkod Okutulsun"};
        for (int i = 0; i < 6; ++i) {
            auto* option = new QCheckBox(QString::fromUtf8(captions[i]), this);
            option->setObjectName(QStringLiteral("chkSecenek%1").arg(i + 1));
            grid->addWidget(option, 1 + i / 2, i % 2);
        }
        grid->setRowStretch(4, 1);
        resize(540, 260);
    }
};

class ParamSearchDropDownScreenshot : public FormSession {};

} // namespace

TEST_F(ParamSearchDropDownScreenshot, TheMatchesOfWhatWasTypedDropDown)
{
    std::unique_ptr<TStockParameterScreen> form(TBasisKvxForm::CreateForm<TStockParameterScreen>());
    form->show();
    form->activateWindow();
    TfrmParamSearchFrame* frame = AttachParamSearchPanel(*form);
    ASSERT_NE(frame, nullptr);
    TSmartComboBox* combo = frame->SearchCombo;
    combo->setFocus();
    // A capital I finds the dotted capital İ of the captions.
    QTest::keyClicks(combo, QStringLiteral("Iz"));
    Pump();
    // The drop-down closes, as every pop-up does, when a window of another
    // program on the display takes the focus; a key that leaves the text as
    // it is opens it again.
    QWidget* list = QApplication::activePopupWidget();
    for (int tries = 0; !list && tries < 20; ++tries) {
        QTest::keyClick(combo, Qt::Key_End);
        Pump();
        list = QApplication::activePopupWidget();
    }
    ASSERT_NE(list, nullptr) << "the drop-down did not open";
    const auto* view = qobject_cast<QListView*>(list);
    ASSERT_NE(view, nullptr);
    QStringList shown;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        shown << view->model()->index(r, 0, view->rootIndex()).data().toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Seri Numarası İzlensin"), QStringLiteral("Depo Bazında İzle"),
                                  QStringLiteral("Negatif Stoka İzin Verilsin")}));
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("Iz"));
    EXPECT_GE(list->width(), combo->lineEdit()->width()) << "the list is as wide as the box";
    kvxtest::SaveWindowWithPopups(*form, {list}, QStringLiteral("param_search_dropdown"));
    list->hide();
}
