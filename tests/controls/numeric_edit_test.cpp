// Typing numbers into the framework's edit under Turkish format settings:
// the text after every key, the last value, the byte range and the caption
// label rule.
#include "controls/control_rules.h"
#include "controls/kvx_edit.h"

#include "controls_test_env.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace kvx;
using namespace kvx::test;

namespace {

// Two edits stacked in one shown window. Edit is the one under test, and Next only gives the focus
// somewhere to go. Both are children of Window, which deletes them, so the raw pointers are never
// freed here.
class NumericEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&Window);
        Edit = new TKvxEdit(&Window);
        Edit->setObjectName(QStringLiteral("edtTutar"));
        Next = new TKvxEdit(&Window);
        Next->setObjectName(QStringLiteral("edtSonraki"));
        layout->addWidget(Edit);
        layout->addWidget(Next);
        ShowActive(Window);
    }
    // Kind, comma and decimals are set before Loaded(), which settles them according to the kind.
    // The focus comes last so that the key clicks reach the edit. The text is left alone, so a
    // caller that reuses the edit clears it first.
    void Prepare(TTypeOfField kind, bool comma, int decimals)
    {
        Edit->SetTypeOfField(kind);
        Edit->SetComma(comma);
        Edit->SetDecimal(static_cast<std::uint8_t>(decimals));
        Edit->Loaded();
        FocusOn(Edit);
    }
    // The keys go in one after the other, but the caller sees the text only after the last one:
    // "12345" is checked once, as "12.345".
    void Type(const QString& keys)
    {
        QTest::keyClicks(Edit, keys);
        Pump();
    }
    void Leave()
    {
        FocusOn(Next);
    }

    // Declared ahead of Window, so the Turkish settings are in force before the widgets exist and
    // until after they are gone.
    TurkishSettings Turkish;
    QWidget Window;
    TKvxEdit* Edit = nullptr;
    TKvxEdit* Next = nullptr;
};

struct TStep {
    const char* Keys;
    const char* Shown;
};

// Steps build on each other, since the edit is cleared per case and not per step: "4" follows
// "123" and gives "1.234". With two decimals a third digit or a second comma changes nothing, yet
// "+" still appends three zeros, turning "1.234,56" into "1.234,56000". The integer kind ignores
// "+", the comma, a late minus and letters.
TEST_F(NumericEdit, TypingShowsTheFormattedTextAfterEveryKey)
{
    struct Case {
        const char* Name;
        TTypeOfField Kind;
        bool Comma;
        int Decimals;
        std::vector<TStep> Steps;
    };
    const std::vector<Case> cases = {
        {"amount with two decimals", TTypeOfField::taDouble, true, 2,
         {{"1", "1"}, {"2", "12"}, {"3", "123"}, {"4", "1.234"}, {",", "1.234,"}, {"5", "1.234,5"},
          {"6", "1.234,56"}, {"7", "1.234,56"}, {",", "1.234,56"}, {"+", "1.234,56000"}}},
        {"integer", TTypeOfField::taInteger, true, 0,
         {{"12345", "12.345"}, {"+", "12.345"}, {",", "12.345"}, {"-", "12.345"}, {"x", "12.345"}}},
        {"minus only in front, once", TTypeOfField::taDouble, true, 2,
         {{"-", "-"}, {"5", "-5"}, {"-", "-5"}, {"000", "-5.000"}}},
        {"amount without separators", TTypeOfField::taDouble, false, 2, {{"12345,678", "12345,67"}}},
        {"plus on an empty amount", TTypeOfField::taDouble, true, 2, {{"+", "000"}}},
        {"free text takes anything", TTypeOfField::taString, true, 2, {{"a,b+-1.", "a,b+-1."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One edit serves all the cases, so the previous text must go before the next kind is
        // applied.
        Edit->clear();
        Prepare(c.Kind, c.Comma, c.Decimals);
        for (const TStep& s : c.Steps) {
            Type(QString::fromUtf8(s.Keys));
            EXPECT_EQ(Edit->text(), QString::fromUtf8(s.Shown)) << "after " << s.Keys;
        }
    }
}

TEST_F(NumericEdit, LeavingReformatsTheAppendedZeros)
{
    Prepare(TTypeOfField::taDouble, true, 2);
    // Typed key by key, with the events pumped after each one, so the separators are redone as
    // they would be for a user.
    for (const QChar key : QStringLiteral("1234,56+"))
        Type(key);
    EXPECT_EQ(Edit->text(), QStringLiteral("1.234,56000"));
    // The zeros from "+" exceed the two decimals only while the edit has the focus; leaving cuts
    // the text back.
    Leave();
    EXPECT_EQ(Edit->text(), QStringLiteral("1.234,56"));
}

TEST_F(NumericEdit, KindsTakeTheirDefaultLengthAndDropCommaAndDecimals)
{
    struct Case {
        TTypeOfField Kind;
        int MaxLength;
        bool Comma;
        int Decimal;
    };
    // Every kind is given comma and two decimals. Only taDouble keeps both, taInteger keeps the
    // comma alone, and the others lose both.
    for (const Case& c : {Case{TTypeOfField::taByte, 3, false, 0}, Case{TTypeOfField::taChar, 1, false, 0},
                          Case{TTypeOfField::taDouble, 24, true, 2}, Case{TTypeOfField::taInteger, 7, true, 0},
                          Case{TTypeOfField::taString, 32767, false, 0}}) {
        SCOPED_TRACE(int(c.Kind));
        // A new edit for each kind, so no length or flag carries over from the kind before.
        TKvxEdit e;
        e.SetTypeOfField(c.Kind);
        e.SetComma(true);
        e.SetDecimal(2);
        e.Loaded();
        EXPECT_EQ(e.maxLength(), c.MaxLength);
        EXPECT_EQ(e.Comma(), c.Comma);
        EXPECT_EQ(e.Decimal(), c.Decimal);
    }
}

TEST_F(NumericEdit, AByteOutsideItsRangeKeepsTheFocus)
{
    Prepare(TTypeOfField::taByte, false, 0);
    // 300 has no more than the three characters a byte edit allows, so it is the attempt to leave
    // that has to refuse it. 255, the top of the range, passes.
    Type(QStringLiteral("300"));
    Next->setFocus();
    Pump();
    EXPECT_TRUE(Edit->hasFocus());
    Edit->clear();
    Type(QStringLiteral("255"));
    Leave();
    EXPECT_TRUE(Next->hasFocus());
}

TEST_F(NumericEdit, EscapeAndCtrlRightBringTheLastValueBack)
{
    Prepare(TTypeOfField::taString, false, 0);
    // Before the first exit there is nothing to bring back.
    Type(QStringLiteral("ilk"));
    QTest::keyClick(Edit, Qt::Key_Escape);
    EXPECT_EQ(Edit->text(), QStringLiteral("ilk"));
    EXPECT_EQ(Edit->selectedText(), QStringLiteral("ilk"));
    // With no last value, Ctrl+Right does not move on either.
    QTest::keyClick(Edit, Qt::Key_Right, Qt::ControlModifier);
    Pump();
    EXPECT_TRUE(Edit->hasFocus());

    // Leaving once makes "ilk" the last value. Later setText calls do not replace it, so both keys
    // bring it back: Escape selects it and stays, Ctrl+Right moves on to Next.
    Leave();
    FocusOn(Edit);
    Edit->setText(QStringLiteral("ikinci"));
    QTest::keyClick(Edit, Qt::Key_Escape);
    EXPECT_EQ(Edit->text(), QStringLiteral("ilk"));
    EXPECT_EQ(Edit->selectedText(), QStringLiteral("ilk"));

    Edit->setText(QStringLiteral("üçüncü"));
    QTest::keyClick(Edit, Qt::Key_Right, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(Edit->text(), QStringLiteral("ilk"));
    EXPECT_TRUE(Next->hasFocus());
}

TEST_F(NumericEdit, ReadOnlySwallowsTypingBackspaceAndDelete)
{
    Prepare(TTypeOfField::taString, false, 0);
    Edit->setText(QStringLiteral("sabit"));
    Edit->SetReadOnly(true);
    // Between "sa" and "bit", so Backspace and Delete would each have a character to remove.
    Edit->setCursorPosition(2);
    QTest::keyClicks(Edit, QStringLiteral("xy"));
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClick(Edit, Qt::Key_Delete);
    EXPECT_EQ(Edit->text(), QStringLiteral("sabit"));
}

TEST(CaptionLabel, CopiesDriveTheOriginalsLabel)
{
    struct Case {
        const char* Control;
        const char* Label;
    };
    // Only a number after the double underscore at the very end marks a copy and is dropped before
    // "_L" is added. "__A" is no number and "__2_L" does not end in one, so those names stay
    // whole.
    for (const Case& c : {Case{"edtKod", "edtKod_L"}, Case{"edtKod__1", "edtKod_L"}, Case{"edtKod__A", "edtKod__A_L"},
                          Case{"edtTutar__2_L", "edtTutar__2_L_L"}}) {
        EXPECT_EQ(CaptionLabelName(QString::fromLatin1(c.Control)), QString::fromLatin1(c.Label)) << c.Control;
    }
}

TEST(CaptionLabel, FollowsTheEnabledStateOfItsControl)
{
    QWidget form;
    auto* label = new QLabel(QStringLiteral("Kod"), &form);
    label->setObjectName(QStringLiteral("edtKod_L"));
    auto* copy = new TKvxEdit(&form);
    // The copy finds the label by name, so both names are set before the enabled state changes.
    copy->setObjectName(QStringLiteral("edtKod__1"));
    copy->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    copy->setEnabled(true);
    EXPECT_TRUE(label->isEnabled());
}

} // namespace
