// The base form's links: link values written into controls, the link of the
// shown record, the log report, label links and the navigator's items.
#include "forms/basis_kvx_form.h"

#include "core/kovara_warning.h"
#include "database/business_area_test_env.h"
#include "database/query_cache.h"
#include "forms/form_link.h"
#include "forms/link_actions.h"
#include "form_test_env.h"
#include "platform/format_settings.h"

#include "common/thrown_message.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>

namespace kvx::test {
namespace {

using kvxtest::ThrownMessage;

// A screen with one control of each kind a link fills.
class TLinkTargetForm : public TBasisKvxForm {
public:
    explicit TLinkTargetForm(std::int16_t modul = 3, std::int16_t program = 7) : TBasisKvxForm(nullptr, modul, program)
    {
        Code = Add<QLineEdit>("Code");
        Name = Add<QLineEdit>("Name");
        Hidden = Add<QLineEdit>("Hidden");
        Hidden->hide();
        Disabled = Add<QLineEdit>("Disabled");
        Disabled->setEnabled(false);
        Active = Add<QCheckBox>("Active");
        Kind = Add<QComboBox>("Kind");
        Kind->addItems({"a", "b", "c"});
        Count = Add<QSpinBox>("Count");
        Rate = Add<QDoubleSpinBox>("Rate");
    }
    QStringList GetLogKeyData() override { return Keys; }

    template <class W>
    W* Add(const char* name)
    {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }

    QStringList Keys{QString()};
    QLineEdit *Code, *Name, *Hidden, *Disabled;
    QCheckBox* Active;
    QComboBox* Kind;
    QSpinBox* Count;
    QDoubleSpinBox* Rate;
};

QString Controls(std::initializer_list<std::array<const char*, 3>> elements)
{
    QStringList parts;
    for (const auto& e : elements)
        parts << QStringLiteral(R"({"Name":"%1","Value":"%2","PropName":"%3"})")
                     .arg(QString::fromUtf8(e[0]), QString::fromUtf8(e[1]), QString::fromUtf8(e[2]));
    return QStringLiteral(R"({"Controls":[)") + parts.join(u',') + QStringLiteral("]}");
}

class FormLinks : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        form.reset(TBasisKvxForm::CreateForm<TLinkTargetForm>());
    }
    void TearDown() override
    {
        form.reset();
        FormSession::TearDown();
    }
    std::unique_ptr<TLinkTargetForm> form;
};

TEST_F(FormLinks, ValuesGoToTheirControlsAndSkipHiddenDisabledAndUnknownOnes)
{
    form->SetControlValues(Controls({{"Code", "C-1", ""},
                                     {"Hidden", "h", ""},
                                     {"Disabled", "d", "Text"},
                                     {"Nowhere", "n", ""},
                                     {"Name", "Çay", "text"},
                                     {"Count", "12", "Value"},
                                     {"Rate", "x", "Value"}}),
                           false);
    EXPECT_EQ(form->Code->text(), QStringLiteral("C-1"));
    EXPECT_EQ(form->Name->text(), QStringLiteral("Çay"));
    EXPECT_EQ(form->Hidden->text(), QString());
    EXPECT_EQ(form->Disabled->text(), QString());
    EXPECT_EQ(form->Count->value(), 12);
    EXPECT_EQ(form->Rate->value(), 0.0) << "a number that does not read is 0";
}

TEST_F(FormLinks, ALinkMaySetOnlyValueProperties)
{
    const QString before = form->Code->styleSheet();
    struct Case {
        const char* Prop;
    };
    for (const Case& c : {Case{"styleSheet"}, Case{"maxLength"}, Case{"readOnly"}, Case{"objectName"}}) {
        SCOPED_TRACE(c.Prop);
        const QString message = ThrownMessage<EKovaraWarning>(
            [&] { form->SetControlValues(Controls({{"Code", "1", c.Prop}, {"Name", "after", ""}}), false); });
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.Prop))) << message.toStdString();
        EXPECT_EQ(form->Name->text(), QString()) << "the filling ends at the refused property";
    }
    EXPECT_EQ(form->Code->styleSheet(), before);
    EXPECT_EQ(form->Code->maxLength(), 32767);
    EXPECT_FALSE(form->Code->isReadOnly());
    EXPECT_EQ(form->Code->objectName(), QStringLiteral("Code"));
}

TEST_F(FormLinks, CheckBoxesTakeTheFamilysTruthValuesOnly)
{
    struct Case {
        const char* Value;
        bool Before, After;
    };
    for (const Case& c : {Case{"E", false, true}, Case{"1", false, true}, Case{"true", false, true},
                          Case{"H", true, false}, Case{"0", true, false}, Case{"-1", true, false},
                          Case{"FALSE", true, false}}) {
        SCOPED_TRACE(c.Value);
        form->Active->setChecked(c.Before);
        form->SetControlValues(Controls({{"Active", c.Value, "Checked"}}), false);
        EXPECT_EQ(form->Active->isChecked(), c.After);
    }
    try {
        form->SetControlValues(Controls({{"Active", "yes", ""}, {"Code", "after", ""}}), false);
        ADD_FAILURE() << "a value that is no check box value is refused";
    } catch (const EDataImportException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ekran Tarafýnda Hata Alýndý (SetControlValues) Controlname = Active"));
        EXPECT_EQ(e.Control(), form->Active) << "the importer can focus the control";
    }
    EXPECT_EQ(form->Code->text(), QString()) << "the remaining elements are not written";
}

TEST_F(FormLinks, AComboBoxIndexThatDoesNotReadIsZeroAndTheChangeIsAnnounced)
{
    QSignalSpy changed(form->Kind, &QComboBox::currentIndexChanged);
    form->SetControlValues(Controls({{"Kind", "2", "ItemIndex"}}), false);
    EXPECT_EQ(form->Kind->currentIndex(), 2);
    form->SetControlValues(Controls({{"Kind", "x", "ItemIndex"}}), false);
    EXPECT_EQ(form->Kind->currentIndex(), 0);
    form->SetControlValues(Controls({{"Kind", "0", "itemindex"}}), false);
    EXPECT_EQ(changed.count(), 3) << "once per element, also when the index stays";
}

TEST_F(FormLinks, AnEmptyValueEndsTheFillingOnlyWhenAskedTo)
{
    form->SetControlValues(Controls({{"Code", "1", ""}, {"Name", "  ", ""}, {"Count", "5", "Value"}}), true);
    EXPECT_EQ(form->Code->text(), QStringLiteral("1"));
    EXPECT_EQ(form->Count->value(), 0);
    form->SetControlValues(Controls({{"Code", "2", ""}, {"Name", " ", ""}, {"Count", "5", "Value"}}), false);
    EXPECT_EQ(form->Code->text(), QStringLiteral("2"));
    EXPECT_EQ(form->Name->text(), QString());
    EXPECT_EQ(form->Count->value(), 5);
}

TEST_F(FormLinks, TextsThatAreNotLinkValuesAreRefused)
{
    for (const QString& text : {QStringLiteral("{\"Controls\":["), QStringLiteral("{\"Kontroller\":[]}"),
                                QStringLiteral("[1]"), QStringLiteral("{\"Controls\":{}}")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(ThrownMessage<Exception>([&] { form->SetControlValues(text, false); }).isEmpty());
    }
}

// Links of the shown record and the log report, run through a screen of
// this module registered for the target.
class FormLinksWithTargets : public FormLinks {
protected:
    void TearDown() override
    {
        RegisterLinkTarget(27, 99, nullptr);
        FormLinks::TearDown();
    }
    QStringList Captured;
};

TEST_F(FormLinksWithTargets, TheLogReportGetsTheDatesTheNumbersAndTheKeys)
{
    RegisterLinkTarget(27, 99, [this](const TKvxFormLink& link) {
        for (int i = 0; i < link.Count(); ++i)
            Captured << link.GetLinkControl(i).CtrlName + u'=' + link.GetLinkControl(i).CtrlValue;
        return nullptr;
    });
    const QString empty = DateToStr(TDateTime(TDateTime::EmptyDate));
    const QString last = DateToStr(TDateTime::FromDate(QDate(2079, 1, 1)));
    const QString fixed = QStringLiteral("TarihBas__1=%1|TarihBit__1=%2|cbDetayBas=1|neModul__1=3|neProgram__1=7|")
                              .arg(empty, last);
    struct Case {
        QStringList Keys;
        QString Expected;
    };
    for (const Case& c : {Case{{""}, fixed + "cbRaporTipi=0"}, Case{{"F1", "C1"}, fixed + "cbRaporTipi=1|txtKey1=F1|txtKey2=C1"},
                          Case{{"F1", ""}, fixed + "cbRaporTipi=0|txtKey1=F1"}}) {
        SCOPED_TRACE(c.Keys.join(u',').toStdString());
        Captured.clear();
        form->Keys = c.Keys;
        form->LogAc();
        EXPECT_EQ(Captured.join(u'|'), c.Expected);
    }
}

TEST_F(FormLinksWithTargets, AFormWithoutLinkActionCopiesNothing)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("önceki"));
    form->setWindowTitle(QStringLiteral("Ekran"));
    form->Keys = {QStringLiteral("K1")};
    for (bool withClipboard : {false, true}) {
        const auto link = form->GenerateLink(withClipboard);
        EXPECT_TRUE(link->EmptyLink());
        EXPECT_EQ(link->Description, QStringLiteral("Ekran"));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("önceki"));
}

TEST_F(FormLinksWithTargets, AValidLinkGoesToTheClipboardAndTheUserIsTold)
{
    auto card = std::unique_ptr<TLinkTargetForm>(TBasisKvxForm::CreateForm<TLinkTargetForm>(4, 16));
    card->setWindowTitle(QStringLiteral("Stok Kartı"));
    QGuiApplication::clipboard()->setText(QStringLiteral("önceki"));
    card->Keys = {QStringLiteral("ÇAY-01")};
    const auto notCopied = card->GenerateLink(false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("önceki"));
    EXPECT_EQ(notCopied->GetLinkControl(0).CtrlValue, QStringLiteral("ÇAY-01"));

    card->Keys = {QString()};
    EXPECT_FALSE(card->GenerateLink(true)->isValid());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("önceki")) << "an invalid link is not copied";

    card->Keys = {QStringLiteral("ÇAY-01")};
    const auto link = card->GenerateLink(true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link->ClipboardText());
    const auto read = TKvxFormLink::FromClipboardText(QGuiApplication::clipboard()->text());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Description, QStringLiteral("Stok Kartı"));
    const QStringList told = RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)).filter(QStringLiteral("ShowKvxMesaj"));
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().contains(QStringLiteral(" text=T255/6156 type=2"))) << told.last().toStdString();
}

// A link label as the controls layer makes it.
class TTestLinkLabel : public QLabel, public IKvxLinkLabel {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TKvxLabel")
public:
    using QLabel::QLabel;
    TKvxFormLink* KvxFormLink() override { return &Link; }
    bool KvxFormLinkEnabled() const override { return true; }
    bool HasKvxlinkExecute() const override { return bool(Handler); }
    void SetOnKvxlinkExecute(TOnKvxLinkExecute h) override { Handler = std::move(h); }
    TKvxFormLink Link;
    TOnKvxLinkExecute Handler;
};

TEST_F(FormLinks, LabelLinksToOtherScreensTakeTheirReferenceControlsText)
{
    TBasisKvxForm::SetApplyTextsFlag(true);
    auto* label = new TTestLinkLabel(form.get());
    form->Code->setText(QStringLiteral("C-9"));
    TKvxFormLinkControl& fromCode = label->Link.Add();
    fromCode.RefCtrlName = form->Code;
    TKvxFormLinkControl& fixed = label->Link.Add();
    fixed.CtrlValue = QStringLiteral("sabit");
    TKvxFormLinkControl& fromLabel = label->Link.Add();
    fromLabel.RefCtrlName = new QObject(form.get());
    fromLabel.CtrlValue = QStringLiteral("eski");
    form->ApplyDesktopRulesToControl(label);
    ASSERT_TRUE(label->Handler);

    label->Link.ModulNo = 3;  // the form's own screen: nothing changes
    label->Link.ProgramNo = 7;
    label->Handler(label);
    EXPECT_EQ(fromCode.CtrlValue, QString());

    label->Link.ModulNo = 5;
    label->Handler(label);
    EXPECT_EQ(fromCode.CtrlValue, QStringLiteral("C-9"));
    EXPECT_EQ(fixed.CtrlValue, QStringLiteral("sabit"));
    EXPECT_EQ(fromLabel.CtrlValue, QString()) << "a reference without text gives an empty value";

    // A label that has its own handler keeps it.
    auto* own = new TTestLinkLabel(form.get());
    bool ownRan = false;
    own->Handler = [&ownRan](QObject*) { ownRan = true; };
    form->ApplyDesktopRulesToControl(own);
    own->Handler(own);
    EXPECT_TRUE(ownRan);
}

TEST_F(FormLinks, NavigatorItemsTakeCaptionsAlongLabelsAndTheRecordStateText)
{
    auto* label = new QLabel(QStringLiteral("Kod"), form.get());
    label->setObjectName(QStringLiteral("Code_L"));
    auto* check = form->Active;
    check->setText(QStringLiteral("Aktif"));
    struct Case {
        QString Control;
        QString Caption;
        bool Found;
    };
    for (const Case& c : {Case{"Code", "Kod", true}, Case{"Active", "Aktif", true}, Case{"Name", "", true},
                          Case{"Nowhere", "", false}, Case{"", "", false}}) {
        SCOPED_TRACE(c.Control.toStdString());
        TKvxFieldItem item;
        item.ControlName = c.Control;
        form->FillItemCaption(item);
        EXPECT_EQ(item.Caption, c.Caption);
        EXPECT_EQ(item.Control != nullptr, c.Found);
    }
    TKvxRecordStateItem state;
    state.StateKind = 3;
    form->FillItemText(state);
    EXPECT_EQ(state.StateKind, 0);
    EXPECT_EQ(state.Text, QStringLiteral("T255/4756"));
}

// The work order screen's key depends on the company's production parameters.
class FormLinksOnTheCompany : public BusinessAreaTestBase {
protected:
    FormLinksOnTheCompany() { S().SetKovara_Sube(1); GetCacheQueryManager()->ClearAllQuery(); }
    ~FormLinksOnTheCompany() override { GetCacheQueryManager()->ClearAllQuery(); }
};

TEST_F(FormLinksOnTheCompany, TheWorkOrderLinkFollowsTheParentWorkOrderParameter)
{
    TLinkTargetForm workOrder(16, 12);
    workOrder.Keys = {QStringLiteral("IE-1")};
    struct Case {
        const char* Statement;
        QString Key;
    };
    for (const Case& c : {Case{"", "IsEmriNo=IE-1"},
                          Case{"INSERT INTO URMPAR (SUBE_KODU, USTISEMRIKULLANIMI) VALUES (1, 'H')", "IsEmriNo=IE-1"},
                          Case{"UPDATE URMPAR SET USTISEMRIKULLANIMI = 'E'", "txtUstIsemri=IE-1"}}) {
        SCOPED_TRACE(c.Statement);
        if (*c.Statement)
            Exec(QString::fromLatin1(c.Statement));
        GetCacheQueryManager()->ClearAllQuery();
        const auto link = workOrder.GenerateLink(false);
        EXPECT_EQ(LinkProgramKey(link->ModulNo, link->ProgramNo), QStringLiteral("16#12"));
        EXPECT_EQ(link->ToString(), c.Key + QStringLiteral("\r\n"));
    }
}

} // namespace
} // namespace kvx::test

#include "basis_kvx_form_links_test.moc"
