// Accessibility providers of the interposer controls.
#include "controls/splash_form.h"
#include "controls/ui_automation.h"

#include "controls_test_env.h"

#include <QAccessible>
#include <QLabel>

using namespace kvx;
using namespace kvx::test;

namespace {

class UIAutomation : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallUIAutomationProviders();
        SetUIAutomationActive(true);
    }
    void TearDown() override { SetUIAutomationActive(false); }

    // The provider of a control made while automation is on.
    static TUIAccessibleControl* Provider(QWidget* w)
    {
        return dynamic_cast<TUIAccessibleControl*>(QAccessible::queryAccessibleInterface(w));
    }
    static QVariant Property(QWidget* w, int id)
    {
        QVariant v;
        EXPECT_EQ(Provider(w)->GetPropertyValue(id, v), S_OK);
        return v;
    }
};

TEST_F(UIAutomation, WithoutTheSwitchNoProviderIsMade)
{
    SetUIAutomationActive(false);
    TMaskEdit edit;
    EXPECT_EQ(TUIAccessibleControl::CreateAccesibleObject(&edit), nullptr);
    EXPECT_EQ(Provider(&edit), nullptr);
}

TEST_F(UIAutomation, ControlsReportTypeNameIdAndClass)
{
    struct Case {
        QWidget* Control;
        int Tag;
        int Type;
        const char* Name;
        const char* Class;
    };
    TMaskEdit edit;
    edit.setObjectName(QStringLiteral("edtKod"));
    TMaskEdit untagged;
    untagged.setObjectName(QStringLiteral("edtKod"));
    TMemo memo;
    memo.setObjectName(QStringLiteral("memNot"));
    TComboBox combo;
    combo.setObjectName(QStringLiteral("cmbTip"));
    TBitBtn button(QStringLiteral("Tamam"));
    button.setObjectName(QStringLiteral("btnTamam"));
    TKvxCheckBox captioned(QStringLiteral("Aktif"));
    captioned.setObjectName(QStringLiteral("chkAktif"));
    TKvxCheckBox bare;
    bare.setObjectName(QStringLiteral("chkBos"));
    for (const Case& c : {Case{&edit, 3, 50004, "edtKod_3", "TMaskEdit"}, Case{&untagged, 0, 50004, "edtKod", "TMaskEdit"},
                          Case{&memo, -2, 50004, "memNot", "TMemo"}, Case{&combo, 0, 50003, "cmbTip", "TComboBox"},
                          Case{&button, 0, 50000, "btnTamam", "TBitBtn"},
                          Case{&captioned, 4, 0, "Aktif", "TKvxCheckBox"}, Case{&bare, 0, 0, "chkBos", "TKvxCheckBox"}}) {
        SCOPED_TRACE(c.Control->objectName().toStdString());
        c.Control->setProperty("Tag", c.Tag);
        ASSERT_NE(Provider(c.Control), nullptr);
        EXPECT_EQ(Provider(c.Control)->Get_ProviderOptions(), 2);
        EXPECT_EQ(Property(c.Control, UIA_ControlTypePropertyId).toInt(), c.Type);
        EXPECT_EQ(Property(c.Control, UIA_NamePropertyId).toString(), QString::fromLatin1(c.Name));
        EXPECT_EQ(Property(c.Control, UIA_AutomationIdPropertyId).toString(), c.Control->objectName());
        EXPECT_EQ(Property(c.Control, UIA_ClassNamePropertyId).toString(), QString::fromLatin1(c.Class));
        QVariant other;
        EXPECT_EQ(Provider(c.Control)->GetPropertyValue(30000, other), S_FALSE);
        EXPECT_FALSE(other.isValid());
        EXPECT_TRUE(Provider(c.Control)->GetPatternProvider(UIA_ValuePatternId));
        EXPECT_FALSE(Provider(c.Control)->GetPatternProvider(10000));
    }
}

TEST_F(UIAutomation, TheValuePatternReadsAndSetsValues)
{
    TMaskEdit edit;
    Provider(&edit)->SetValue(QStringLiteral("ABC"));
    EXPECT_EQ(edit.text(), QStringLiteral("ABC"));
    EXPECT_EQ(Provider(&edit)->Get_Value(), QStringLiteral("ABC"));
    EXPECT_EQ(Provider(&edit)->text(QAccessible::Value), QStringLiteral("ABC"));
    EXPECT_FALSE(Provider(&edit)->Get_IsReadOnly());
    edit.setEnabled(false);
    EXPECT_TRUE(Provider(&edit)->Get_IsReadOnly());

    TComboBox list;
    list.addItems({QStringLiteral("Alış"), QStringLiteral("Satış")});
    Provider(&list)->SetValue(QStringLiteral("satış"));
    EXPECT_EQ(list.currentIndex(), 1);
    Provider(&list)->SetValue(QStringLiteral("İade"));
    EXPECT_EQ(list.currentIndex(), 1);
    TComboBox editable;
    editable.setEditable(true);
    editable.addItems({QStringLiteral("Alış"), QStringLiteral("Satış")});
    Provider(&editable)->SetValue(QStringLiteral("Satış"));
    EXPECT_EQ(editable.currentIndex(), 0);

    TKvxCheckBox check;
    for (const char* text : {"True", "1", "evet", "False"}) {
        Provider(&check)->SetValue(QString::fromLatin1(text));
        const bool expected = QByteArray(text) == "True" || QByteArray(text) == "1";
        EXPECT_EQ(check.isChecked(), expected) << text;
        EXPECT_EQ(Provider(&check)->Get_Value(), expected ? QStringLiteral("True") : QStringLiteral("False"));
    }
}

TEST(SplashForm, IsCentredOverTheControlAndClosesOnAnyKey)
{
    QWidget host;
    host.setGeometry(100, 100, 301, 201);
    host.show();
    Pump();
    auto* splash = new TFormSplash;
    QPointer<TFormSplash> alive(splash);
    splash->SetLocation(&host);
    const QPoint origin = host.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(splash->pos(), origin + QPoint((301 - 128) / 2, (201 - 128) / 2));
    EXPECT_EQ(splash->size(), QSize(128, 128));
    splash->show();
    QTest::keyClick(splash, Qt::Key_A);
    Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace
