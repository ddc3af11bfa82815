// The link selection form as a user sees it.
#include "controls/link_form_selection.h"

#include "controls/link_form_selection_test_env.h"

#include "common/screenshot.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

namespace kvx::test {
namespace {

TEST_F(LinkFormSelectionCompany, LinkFormSelectionScreenshot)
{
    SetParentWorkOrders(true);
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    form->show();
    EXPECT_EQ(form->size(), QSize(487, 595));
    kvxtest::SaveScreenshot(*form, QStringLiteral("link_form_selection"));
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("grdModules"), QStringLiteral("grdModulesFindPanel"),
                                              QStringLiteral("lblIpucu"), QStringLiteral("btnTamam"),
                                              QStringLiteral("btnVazgec")});
    EXPECT_EQ(form->FindPanel()->placeholderText(), QStringLiteral("Buradan arama yapabilirsiniz..."));
    form->FindPanel()->setText(QStringLiteral("stok"));
    kvxtest::SaveScreenshot(*form, QStringLiteral("link_form_selection_find"));
    // Sorted by a click on the "Modül" header: module 4 before 16.
    form->FindPanel()->clear();
    emit form->Grid()->Table()->horizontalHeader()->sectionClicked(0);
    kvxtest::SaveScreenshot(*form, QStringLiteral("link_form_selection_sorted"));
}

} // namespace
} // namespace kvx::test
