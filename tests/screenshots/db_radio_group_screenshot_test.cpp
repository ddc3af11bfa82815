// A payment screen whose payment-kind radio group is bound to the record's
// field and takes its title and items by number, as its action bar does.
#include "controls/field_data_link.h"
#include "controls/kvx_db_radio_group.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/kvx_action_manager.h"

#include "company_screen_test_env.h"
#include "common/screenshot.h"
#include "common/sl_global_stub.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;

namespace {

// The screen's texts by number (module 3).
struct TPaymentTexts : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t, QString* text) override
    {
        static const QMap<int, QString> texts{{400, QStringLiteral("Ödeme Şekli")},
                                              {401, QStringLiteral("Kaydın ödeme şekli")},
                                              {402, QStringLiteral("Peşin")},
                                              {404, QStringLiteral("Vadeli")},
                                              {406, QStringLiteral("Çek / Senet")},
                                              {410, QStringLiteral("&Kaydet")},
                                              {412, QStringLiteral("Vazgeç")}};
        *text = texts.value(number, QStringLiteral("Metin %1").arg(number));
        return S_OK;
    }
};

class RadioGroupScreenshot : public CompanyScreenTest<TPaymentTexts> {
protected:
    void SetUp() override
    {
        CompanyScreenTest::SetUp();
        // The user may change the payment records.
        TPostRightProvider rights;
        rights.HasProgramRight = [](int) { return true; };
        SavedRights = SetPostRightProvider(rights);
        Exec(QStringLiteral("CREATE TABLE ODEME (ID INT IDENTITY(1,1) NOT NULL PRIMARY KEY, UNVAN VARCHAR(50), SEKIL VARCHAR(1))"));
        Exec(QStringLiteral("INSERT INTO ODEME (UNVAN, SEKIL) VALUES ('Örnek Ticaret A.Ş.', 'V')"));
    }
    void TearDown() override
    {
        SetPostRightProvider(SavedRights);
        CompanyScreenTest::TearDown();
    }
    TPostRightProvider SavedRights;
};

} // namespace

TEST_F(RadioGroupScreenshot, PaymentKindBoundToTheRecordInTurkish)
{
    TXQuery query(nullptr, true);
    query.SetTableName(QStringLiteral("ODEME"));
    query.SetMasterFields({QStringLiteral("ID")});
    query.SetSQLText(QStringLiteral("SELECT * FROM ODEME"));
    query.Open();
    TKvxDataSource source(&query);

    auto form = std::make_unique<TBasisKvxForm>(nullptr, std::int16_t(3), std::int16_t(7));
    form->setWindowTitle(QStringLiteral("Ödeme Kartı"));
    form->SetCanDoSaveFormLayout(false);
    auto* outer = new QVBoxLayout(form.get());
    outer->setContentsMargins(12, 12, 12, 12);
    auto* bar = new QToolBar(form.get());
    bar->setObjectName(QStringLiteral("tbIslemler"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetComponentTag(bar->addAction(QStringLiteral("Save")), 410);
    SetComponentTag(bar->addAction(QStringLiteral("Cancel")), 412);
    auto* manager = new TKvxActionManager(form.get());
    manager->AddActionBar(bar);
    outer->addWidget(bar);
    auto* rows = new QFormLayout;
    auto* unvan = new QLineEdit(QStringLiteral("Örnek Ticaret A.Ş."), form.get());
    unvan->setObjectName(QStringLiteral("edtUnvan"));
    auto* unvanLabel = new QLabel(QStringLiteral("Ünvanı"), form.get());
    unvanLabel->setObjectName(QStringLiteral("edtUnvan_L"));
    rows->addRow(unvanLabel, unvan);
    outer->addLayout(rows);
    auto* group = new TKvxDBRadioGroup(form.get());
    group->setObjectName(QStringLiteral("rgSekil"));
    group->SetColumns(3);
    group->SetItems({QStringLiteral("P"), QStringLiteral("V"), QStringLiteral("C")});
    group->SetValues({QStringLiteral("P"), QStringLiteral("V"), QStringLiteral("C")});
    SetComponentTag(group, 400);
    group->SetDataSource(&source);
    group->SetDataField(QStringLiteral("SEKIL"));
    outer->addWidget(group);
    outer->addStretch();
    form->resize(460, 200);
    form->AfterConstruction();

    form->show();
    QApplication::setActiveWindow(form.get());
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(group->title(), QStringLiteral("Ödeme Şekli"));
    EXPECT_EQ(group->Items(), (QStringList{QStringLiteral("Peşin"), QStringLiteral("Vadeli"), QStringLiteral("Çek / Senet")}));
    EXPECT_EQ(group->ItemIndex(), 1) << "the record's 'V'";
    EXPECT_EQ(bar->actions().value(0)->text(), QStringLiteral("&Kaydet"));
    EXPECT_EQ(bar->actions().value(1)->text(), QStringLiteral("Vazgeç"));
    kvxtest::SaveScreenshot(*form, QStringLiteral("db_radio_group_form"));
    kvxtest::ExpectControlsShownWhole(*form, {"tbIslemler", "edtUnvan", "rgSekil", "rgSekil0", "rgSekil2"});

    // Choosing an item writes its value into the record.
    group->Button(0)->click();
    EXPECT_EQ(group->ItemIndex(), 0);
    EXPECT_EQ(query.FieldByName(QStringLiteral("SEKIL"))->AsString(), QStringLiteral("P"));
    query.Post();
    EXPECT_EQ(Rows(QStringLiteral("SELECT SEKIL FROM ODEME")), QStringList{QStringLiteral("P")});
}
