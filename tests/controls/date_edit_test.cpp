// Date entry: the edit mask of each short date format, completion of a
// partly typed date from an injected today, refusal of a date that does not
// exist, and the local-calendar input laid over a date control.
#include "controls/date_mask_edit.h"
#include "controls/farsi_date_input.h"
#include "controls/kvx_edit.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "platform/app_exception_hook.h"

#include "controls_test_env.h"
#include "forms/form_test_env.h"

#include <QDateEdit>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;

namespace {

TFormatSettings WithDateFormat(const char* format, QChar separator)
{
    TFormatSettings s = TFormatSettings::Turkish();
    s.ShortDateFormat = QString::fromLatin1(format);
    s.DateSeparator = separator;
    return s;
}

TEST(DateEditMask, FollowsTheShortDateFormat)
{
    struct Case {
        const char* Format;
        QChar Separator;
        const char* Mask;
    };
    const TFormatSettings saved = FormatSettings();
    for (const Case& c : {Case{"dd.mm.yyyy", u'.', "!90/90/0000;1;_"}, Case{"d.m.yyyy", u'.', "!9/9/0000;1;_"},
                          Case{"yyyy-MM-dd", u'-', "!0000/90/90;1;_"}, Case{"dd/mm/yy", u'/', "!90/90/00;1;_"}}) {
        SetFormatSettings(WithDateFormat(c.Format, c.Separator));
        EXPECT_EQ(GetDateEditMask(), QString::fromLatin1(c.Mask)) << c.Format;
    }
    SetFormatSettings(saved);
}

// The texts of the common module come from the form tests' catalogue.
class DateEdit : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        SavedSettings = FormatSettings();
        SavedClock = SetDateEditClockForTests([] { return TDateTime::FromDate(QDate(2026, 12, 14)); });
        auto* layout = new QVBoxLayout(&Window);
        Edit = new TKvxMaskEdit(&Window);
        Next = new TKvxEdit(&Window);
        layout->addWidget(Edit);
        layout->addWidget(Next);
        ShowActive(Window);
    }
    void TearDown() override
    {
        // Closing the window moves the focus: the exit checks still see the
        // test's handler and clock.
        WindowPtr.reset();
        SetDateEditClockForTests(SavedClock);
        SetFormatSettings(SavedSettings);
        SetExceptionHandler({});
        FormSession::TearDown();
    }
    void UseFormat(const TFormatSettings& s)
    {
        SetFormatSettings(s);
        Edit->SetEditMask(QString());
        Edit->SetEditMask(GetDateEditMask());
    }

    TFormatSettings SavedSettings;
    TDateClock SavedClock;
    std::unique_ptr<QWidget> WindowPtr = std::make_unique<QWidget>();
    QWidget& Window = *WindowPtr;
    TKvxMaskEdit* Edit = nullptr;
    TKvxEdit* Next = nullptr;
};

TEST_F(DateEdit, LeavingCompletesAPartlyTypedDateFromToday)
{
    struct Case {
        const char* Format;
        QChar Separator;
        bool AllowNull;
        const char* Typed;
        const char* Shown;
    };
    const std::vector<Case> cases = {
        {"dd.mm.yyyy", u'.', true, "15", "15.12.2026"},
        {"dd.mm.yyyy", u'.', true, "1503", "15.03.2026"},
        {"dd.mm.yyyy", u'.', true, "", "__.__.____"},
        {"dd.mm.yyyy", u'.', false, "", "14.12.2026"},
        {"yyyy-mm-dd", u'-', true, "2025", "2025-12-14"},
        {"mm/dd/yyyy", u'/', true, "07", "07/14/2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " typed " + c.Typed);
        UseFormat(WithDateFormat(c.Format, c.Separator));
        Edit->SetAllowNullDate(c.AllowNull);
        ASSERT_TRUE(Edit->IsDateEdit());
        FocusOn(Edit);
        Edit->setCursorPosition(0);
        QTest::keyClicks(Edit, QString::fromLatin1(c.Typed));
        FocusOn(Next);
        EXPECT_EQ(Edit->EditText(), QString::fromLatin1(c.Shown));
    }
}

TEST_F(DateEdit, ADayTheMonthDoesNotHaveIsRefusedAndKeepsTheFocus)
{
    UseFormat(TFormatSettings::Turkish());
    QStringList shown;
    SetExceptionHandler([&](const Exception& e) { shown << e.Message(); });
    FocusOn(Edit);
    Edit->setCursorPosition(0);
    QTest::keyClicks(Edit, QStringLiteral("31022026"));
    Next->setFocus();
    Pump();
    EXPECT_EQ(shown, QStringList{GetMessageText(-2577)});
    EXPECT_TRUE(Edit->hasFocus());
    EXPECT_EQ(Edit->text(), QStringLiteral("31.02.2026"));
    try {
        Edit->ValidateDate();
        ADD_FAILURE() << "31.02.2026 was taken";
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), GetMessageText(-2577));
    }
}

TEST_F(DateEdit, UnderTheIranianCultureTheMaskEditChecksNoDate)
{
    UseFormat(TFormatSettings::Turkish());
    session->SetKovaraCulture(TKovaraCulture::kcIran);
    EXPECT_FALSE(Edit->IsDateEdit());
    Edit->setText(QStringLiteral("31.02.2026"));
    EXPECT_NO_THROW(Edit->ValidateDate());
    EXPECT_EQ(Edit->text(), QStringLiteral("31.02.2026"));
}

TEST_F(DateEdit, CtrlRightPutsTheLastDateBackAndMovesOn)
{
    UseFormat(TFormatSettings::Turkish());
    FocusOn(Edit);
    Edit->setCursorPosition(0);
    QTest::keyClicks(Edit, QStringLiteral("01022026"));
    FocusOn(Next);
    FocusOn(Edit);
    Edit->clear();
    QTest::keyClick(Edit, Qt::Key_Right, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(Edit->text(), QStringLiteral("01.02.2026"));
    EXPECT_TRUE(Next->hasFocus());
}

// The local-calendar input outside the Iranian culture (Egyptian, right to left).
class FarsiInput : public DateEdit {
protected:
    void SetUp() override
    {
        DateEdit::SetUp();
        SetExceptionHandler([this](const Exception& e) { Shown << e.Message(); });
        session->SetRightToLeft(true);
        session->SetKovaraCulture(TKovaraCulture::kcEgypt);
        UseFormat(TFormatSettings::Turkish());
        Edit->setText(QStringLiteral("14.12.2026"));
        Input = new TFarsiInput(Edit, true);
        Edit->setFocus();
        Pump();
        ASSERT_TRUE(Input->Editing());
        ASSERT_TRUE(Input->DateInput()->hasFocus());
    }
    TFarsiInput* Input = nullptr;
    QStringList Shown;
};

TEST_F(FarsiInput, AMistypedDateIsRefusedAndTheControlKeepsItsValue)
{
    Input->DateInput()->setText(QStringLiteral("31.02.2026"));
    try {
        Input->Commit();
        ADD_FAILURE() << "31.02.2026 was taken";
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), GetMessageText(-2577));
    }
    EXPECT_EQ(Edit->text(), QStringLiteral("14.12.2026"));
    EXPECT_TRUE(Input->Editing());
}

TEST_F(FarsiInput, ATypedDateIsWrittenAndAnEmptiedOneClearsTheControl)
{
    struct Case {
        const char* Typed;
        const char* Written;
    };
    for (const Case& c : {Case{"15.12.2026", "15.12.2026"}, Case{"  ", "__.__.____"}}) {
        SCOPED_TRACE(c.Typed);
        Edit->setFocus();
        Pump();
        Input->DateInput()->setText(QString::fromLatin1(c.Typed));
        FocusOn(Next);
        EXPECT_EQ(Edit->EditText(), QString::fromLatin1(c.Written));
        EXPECT_FALSE(Input->Editing());
        EXPECT_EQ(Edit->focusPolicy(), Qt::StrongFocus);
    }
}

TEST_F(FarsiInput, DateControlsAreRecognisedByTheirMask)
{
    TMaskEdit plain;
    TKvxEdit text, number;
    text.SetEditMask(GetDateEditMask());
    number.SetTypeOfField(TTypeOfField::taDouble);
    number.SetEditMask(GetDateEditMask());
    QDateEdit picker;
    QLineEdit other;
    EXPECT_TRUE(TFarsiInput::IsItDateComponent(Edit));
    EXPECT_FALSE(TFarsiInput::IsItDateComponent(&plain));
    EXPECT_TRUE(TFarsiInput::IsItDateComponent(&text));
    EXPECT_FALSE(TFarsiInput::IsItDateComponent(&number));
    EXPECT_TRUE(TFarsiInput::IsItDateComponent(&picker));
    EXPECT_FALSE(TFarsiInput::IsItDateComponent(&other));
}

} // namespace
