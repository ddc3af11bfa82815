// The link selection form: which screens it lists and what a pick returns.
#include "controls/link_form_selection.h"

#include "controls/link_form_selection_test_env.h"
#include "forms/link_wizard.h"
#include "platform/rtl_exceptions.h"

#include "common/modal_window.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace kvx::test {
namespace {

TEST_F(LinkFormSelectionCompany, OnlyScreensWhoseActionHasALookupAreListed)
{
    {
        std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
        EXPECT_EQ(Listed(*form), QStringList({"1#1 Satış Faturası", "1#2 Alış Faturası", "4#16 Stok Kartı",
                                              "16#2 Üretim Sonu Kaydı"}));
        EXPECT_EQ(form->Caption(), QStringLiteral("Bağlantı Ekranı Seçimi"));
        EXPECT_EQ(form->View()->Columns(0)->Caption, QStringLiteral("Modül"));
        EXPECT_EQ(form->View()->Columns(2)->Caption, QStringLiteral("Program Adı"));
        EXPECT_EQ(form->View()->Columns(0)->KovaraOptions().DataPropName, QStringLiteral("ModInfo"));
        EXPECT_EQ(form->Pick().ActionType, ActNone);
    }
    // The work order screen's lookup belongs to the parent work orders.
    SetParentWorkOrders(true);
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    EXPECT_TRUE(Listed(*form).contains(QStringLiteral("16#12 İş Emri")));
}

TEST_F(LinkFormSelectionCompany, ADoubleClickOrTamamPicksTheFocusedScreenAndCancellingKeepsTheInfo)
{
    enum class TWay { DoubleClick, Tamam, Vazgec, Close };
    struct Case {
        int Row;   // -1: no row is picked
        TWay Way;
        TKvxLinkAction Action;
        QString Desc;
    };
    for (const Case& c : {Case{2, TWay::DoubleClick, ActStsabit, "Stok Kartı"},
                          Case{0, TWay::DoubleClick, ActSatFat, "Satış Faturası"},
                          Case{1, TWay::Tamam, ActAlisFat, "Alış Faturası"},
                          Case{2, TWay::Vazgec, ActMSip, "önceki"}, Case{-1, TWay::Close, ActMSip, "önceki"}}) {
        SCOPED_TRACE(c.Row);
        SCOPED_TRACE(static_cast<int>(c.Way));
        TKvxLinkInfo info{QStringLiteral("önceki"), ActMSip};
        const bool shown = kvxtest::WorkModalWindow(
            [&] { TfrmLinkFormSelection::SelectLinkForm(info); },
            [&](QWidget& window) {
                auto& form = dynamic_cast<TfrmLinkFormSelection&>(window);
                QTableView* table = form.Grid()->Table();
                if (c.Row >= 0)
                    table->setCurrentIndex(table->model()->index(c.Row, 1));
                switch (c.Way) {
                case TWay::DoubleClick:
                    emit table->doubleClicked(table->currentIndex());
                    break;
                case TWay::Tamam:
                case TWay::Vazgec: {
                    auto* button = form.findChild<QPushButton*>(
                        c.Way == TWay::Tamam ? QStringLiteral("btnTamam") : QStringLiteral("btnVazgec"));
                    ASSERT_NE(button, nullptr);
                    button->click();
                    break;
                }
                case TWay::Close:
                    form.close();
                    break;
                }
            });
        EXPECT_TRUE(shown);
        EXPECT_EQ(info.ActionType, c.Action);
        EXPECT_EQ(info.LinkDesc, c.Desc);
    }
}

TEST_F(LinkFormSelectionCompany, ADoubleClickWithoutAFocusedRowPicksNothing)
{
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    form->Grid()->Table()->setCurrentIndex(QModelIndex());
    form->CellDblClick();
    EXPECT_EQ(form->Pick().ActionType, ActNone);
    EXPECT_EQ(form->ModalResult(), 0);
}

TEST_F(LinkFormSelectionCompany, TheFindPanelHidesRowsWithoutTheText)
{
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    QTableView* table = form->Grid()->Table();
    struct Case {
        QString Text;
        QList<bool> Hidden;
    };
    for (const Case& c : {Case{"fatura", {false, false, true, true}}, Case{"16", {true, true, false, false}},
                          Case{"", {false, false, false, false}}}) {
        SCOPED_TRACE(c.Text.toStdString());
        form->FindPanel()->setText(c.Text);
        QList<bool> hidden;
        for (int row = 0; row < 4; ++row)
            hidden << table->isRowHidden(row);
        EXPECT_EQ(hidden, c.Hidden);
    }
}

TEST_F(LinkFormSelectionCompany, TheWizardStartsWithThisForm)
{
    bool shown = false;
    kvxtest::WorkModalWindow([&] { TKvxFormlinkFactory::ShowLinkWizard(); },
                             [&](QWidget& window) {
                                 shown = dynamic_cast<TfrmLinkFormSelection*>(&window) != nullptr;
                                 window.close();
                             });
    EXPECT_TRUE(shown);
}

// A click on the "Modül" header sorts the modules by their number: 4 before 16.
TEST_F(LinkFormSelectionCompany, TheModuleHeaderSortsModulesByNumber)
{
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    TKovaraCxDataController* data = form->Grid()->DataController();
    auto shownModules = [&] {
        QList<int> modules;
        for (int row = 0; row < data->RowCountVisible(); ++row)
            modules << data->DisplayText(data->RecordIndexOfRow(row), 0).section(u'-', 0, 0).toInt();
        return modules;
    };
    QHeaderView* header = form->Grid()->Table()->horizontalHeader();
    emit header->sectionClicked(0);
    EXPECT_EQ(shownModules(), QList<int>({1, 1, 4, 16}));
    emit header->sectionClicked(0);
    EXPECT_EQ(shownModules(), QList<int>({16, 4, 1, 1})) << "a second click turns the order";
}

TEST(LinkFormSelectionOrder, ModulesCompareByNumber)
{
    struct Case {
        const char* A;
        const char* B;
        int Result;
    };
    for (const Case& c : {Case{"9-Müşteri Çekleri", "10-Borç Çekleri", -1}, Case{"10-B", "9-A", 1},
                          Case{"4-Stok", "4-Stok", 0}, Case{"16-", "4-Stok", 1}}) {
        SCOPED_TRACE(std::string(c.A) + " " + c.B);
        EXPECT_EQ(TfrmLinkFormSelection::CompareModInfo(QString::fromUtf8(c.A), QString::fromUtf8(c.B)), c.Result);
    }
    EXPECT_THROW(TfrmLinkFormSelection::CompareModInfo(QStringLiteral("Stok"), QStringLiteral("4-Stok")),
                 EConvertError);
}

} // namespace
} // namespace kvx::test
