// The link selection form as a user sees it.
#include "controls/link_form_selection.h"

#include "controls/link_form_selection_test_env.h"

#include "common/screenshot.h"

#include <QLineEdit>

namespace kvx::test {
namespace {

TEST_F(LinkFormSelectionCompany, LinkFormSelectionScreenshot)
{
    SetParentWorkOrders(true);
    std::unique_ptr<TfrmLinkFormSelection> form(TBasisKvxForm::CreateForm<TfrmLinkFormSelection>());
    form->show();
    EXPECT_EQ(form->size(), QSize(487, 595));
    kvxtest::SaveScreenshot(*form, QStringLiteral("link_form_selection"));
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("grdModules"), QStringLiteral("grdModulesFindPanel")});
    EXPECT_EQ(form->FindPanel()->placeholderText(), QStringLiteral("Buradan arama yapabilirsiniz..."));
    form->FindPanel()->setText(QStringLiteral("stok"));
    kvxtest::SaveScreenshot(*form, QStringLiteral("link_form_selection_find"));
}

} // namespace
} // namespace kvx::test
