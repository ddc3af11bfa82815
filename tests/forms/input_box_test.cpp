// The input box: what it returns for each kind of value, its validation and
// its layout switches.
#include "forms/input_box.h"

#include "common/modal_window.h"
#include "core/lookup_dll_calls.h"
#include "platform/rtl_exceptions.h"
#include "form_test_env.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest/QTest>

namespace kvx::test {
namespace {

// Drives the input box through its own editors and buttons and checks the value that comes back.
// Show opens the box modally through ShowInputBox, lets the Drive callback fill it and press a
// button, and hands on the result. The layout and lookup tests instead create a box with
// FormOlustur and never run it modally, so they call FormShow themselves before looking at it. The
// base session supplies the text catalogue from which the button captions come.
class InputBox : public FormSession {
protected:
    // Shows the box; Drive works it and presses a button.
    QVariant Show(TInputType Type, const std::function<void(TfrmInputBox&)>& Drive, bool Multiple = false,
                  const QString& Init = QString(), const QStringList* List = nullptr, TValidationFunction Validation = {},
                  TInputExitEvent OnExit = {}, int MaxLength = 0)
    {
        // Declared outside, because the modal call runs inside a callback and its result is needed
        // after both callbacks are done.
        QVariant result;
        const bool shown = kvxtest::WorkModalWindow(
            [&] { result = ShowInputBox(nullptr, QStringLiteral("Değer"), Type, QString(), List, Init, {}, Validation,
                                        Multiple, OnExit, MaxLength); },
            [&](QWidget& w) {
                auto* box = qobject_cast<TfrmInputBox*>(&w);
                ASSERT_NE(box, nullptr);
                // The box is the active one just while it is open. The check after the modal call
                // expects null again.
                EXPECT_EQ(TfrmInputBox::Active(), box);
                Drive(*box);
            });
        // If the box never appeared, Drive and its checks would not have run, and the test would
        // pass without testing anything.
        EXPECT_TRUE(shown);
        EXPECT_EQ(TfrmInputBox::Active(), nullptr);
        return result;
    }
    static void Ok(TfrmInputBox& b) { QTest::mouseClick(b.btnTamam, Qt::LeftButton); }
};

// With OK the type of the result follows the kind of input. Cancel and Escape both give an invalid
// variant, which differs from an empty text.
TEST_F(InputBox, EachKindReturnsItsValue)
{
    EXPECT_EQ(Show(TInputType::iString, [](TfrmInputBox& b) { QTest::keyClicks(b.edtString, "Çay"); Ok(b); }),
              QVariant(QStringLiteral("Çay")));
    EXPECT_EQ(Show(TInputType::iInteger, [](TfrmInputBox& b) { b.edtInteger->setValue(-12); Ok(b); }), QVariant(-12));
    EXPECT_EQ(Show(TInputType::iFloat, [](TfrmInputBox& b) { b.edtFloat->setValue(2.5); Ok(b); }), QVariant(2.5));
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30));
    EXPECT_EQ(Show(TInputType::iDateTime, [&](TfrmInputBox& b) { b.edtDateTime->setDateTime(when); Ok(b); }),
              QVariant(when));
    // A time comes back as a fraction of a day: 06:00 is 6 / 24 = 0.25.
    EXPECT_EQ(Show(TInputType::iTime, [](TfrmInputBox& b) { b.edtTime->setTime(QTime(6, 0)); Ok(b); }), QVariant(0.25));
    const QStringList abc{"A", "B", "C"};
    // Each combo gives two list items, the index as text and the entry. With two combos, the first
    // left alone and the second set to 2, that makes 0, A, 2, C.
    EXPECT_EQ(Show(TInputType::iCombo, Ok, false, {}, &abc), QVariant(QVariantList{"0", "A"}));
    EXPECT_EQ(Show(TInputType::iCombo, [](TfrmInputBox& b) { b.edtCombo2->setCurrentIndex(2); Ok(b); }, true, {}, &abc),
              QVariant(QVariantList{"0", "A", "2", "C"}));
    EXPECT_FALSE(Show(TInputType::iString, [](TfrmInputBox& b) { QTest::mouseClick(b.btnIptal, Qt::LeftButton); }).isValid())
        << "cancelled: null";
    EXPECT_FALSE(Show(TInputType::iString, [](TfrmInputBox& b) { QTest::keyClick(b.edtString, Qt::Key_Escape); }).isValid());
}

TEST_F(InputBox, InitialValuesFillTheEditorsOfTheKind)
{
    // One initial text fills both editors, so the untouched box returns it twice.
    EXPECT_EQ(Show(TInputType::iString, Ok, true, QStringLiteral("x")), QVariant(QVariantList{"x", "x"}));
    EXPECT_EQ(Show(TInputType::iInteger, Ok, false, QStringLiteral("7")), QVariant(7));
    EXPECT_EQ(Show(TInputType::iInteger, Ok, false, QStringLiteral("7a")), QVariant(0)) << "not an integer: ignored";
    const QVariant dates = Show(TInputType::iDate, Ok, true, QStringLiteral("05/03/2024 10:20"));
    // The text is read day first, as 5 March, and a date input drops the time of day, so 10:20
    // becomes midnight.
    EXPECT_EQ(dates, QVariant(QVariantList{QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(0, 0))}));
    // Called directly, as there is no box to work here. An unreadable date raises an error,
    // whereas an unreadable integer just leaves 0.
    EXPECT_THROW(ShowInputBox(nullptr, QStringLiteral("x"), TInputType::iDate, {}, nullptr, QStringLiteral("later")),
                 EConvertError);
}

TEST_F(InputBox, ARefusedValueKeepsTheBoxOpenWithAnEmptyResult)
{
    int asked = 0;
    // Refuses while the count is at most 1. From 0, the first OK makes it 1 and is refused, and
    // the second makes it 2 and passes.
    const TValidationFunction refuseFirst = [&](QVariant& v) {
        EXPECT_EQ(v, QVariant(QStringLiteral("abc")));
        return ++asked > 1;
    };
    EXPECT_EQ(Show(TInputType::iString,
                   [](TfrmInputBox& b) {
                       b.edtString->setText(QStringLiteral("abc"));
                       Ok(b);
                       EXPECT_TRUE(b.isVisible());
                       // A refusal resets the result to an empty text at once, though the editor
                       // keeps what was typed.
                       EXPECT_EQ(b.RetVal, QVariant(QString()));
                       Ok(b);
                   },
                   false, {}, nullptr, refuseFirst),
              QVariant(QStringLiteral("abc")));
    // From -10 the next call counts to -9, so the single OK below is refused and Cancel has to end
    // the box.
    asked = -10;
    // Cancelling after a refusal returns the empty text left by it, not the invalid variant of a
    // plain cancel.
    EXPECT_EQ(Show(TInputType::iString,
                   [](TfrmInputBox& b) {
                       b.edtString->setText(QStringLiteral("abc"));
                       Ok(b);
                       QTest::mouseClick(b.btnIptal, Qt::LeftButton);
                   },
                   false, {}, nullptr, refuseFirst),
              QVariant(QString()))
        << "cancelled after a refusal: the empty text";
}

TEST_F(InputBox, OnlyTheFirstEditorReportsLeavingItAndTextsAreCut)
{
    QStringList left;
    const TInputExitEvent onExit = [&](QObject* Sender) { left << Sender->objectName(); };
    const QVariant texts = Show(
        TInputType::iString,
        [](TfrmInputBox& b) {
            EXPECT_EQ(b.edtString->maxLength(), 10);
            // Thirteen characters are typed and the limit of 10 keeps the first ten.
            QTest::keyClicks(b.edtString, "0123456789abc");
            for (QWidget* editor : {static_cast<QWidget*>(b.edtString), static_cast<QWidget*>(b.edtString2),
                                    static_cast<QWidget*>(b.edtString)}) {
                // Sent straight to the editor, so the result does not hang on the window really
                // having the focus. The first editor is left twice and the second once, hence at
                // least two reports.
                QFocusEvent leave(QEvent::FocusOut);
                QCoreApplication::sendEvent(editor, &leave);
            }
            Ok(b);
        },
        true, {}, nullptr, {}, onExit, 10);
    EXPECT_EQ(texts.toList().value(0), QVariant(QStringLiteral("0123456789")));
    // Clicking OK may leave the edit too, when the window has the focus.
    EXPECT_GE(left.size(), 2);
    EXPECT_EQ(left.filter(QStringLiteral("edtString2")), QStringList()) << "the second editor reports nothing";
    left.clear();
    Show(TInputType::iDate,
         [](TfrmInputBox& b) {
             QFocusEvent leave(QEvent::FocusOut);
             QCoreApplication::sendEvent(b.edtDateTime, &leave);
             Ok(b);
         },
         true, {}, nullptr, {}, onExit);
    EXPECT_TRUE(left.isEmpty()) << "dates take no exit handler";
}

TEST_F(InputBox, TheBoxShrinksWithoutLookupWarningOrSecondValue)
{
    // Builds a box for one combination, checks which parts it shows and returns its size. Nothing
    // opens on screen, so isVisibleTo asks whether a part would be visible if the box were.
    auto size = [](bool Multiple, bool Lookup, const QString& Warning) {
        std::unique_ptr<TfrmInputBox> box(TfrmInputBox::FormOlustur(
            nullptr, QStringLiteral("x"), TInputType::iString, Warning, nullptr, {}, Lookup ? TRehberClick([] {}) : TRehberClick(),
            {}, Multiple, {}, 0));
        box->FormShow();
        EXPECT_EQ(box->rhb1->isVisibleTo(box.get()), Lookup);
        // The second lookup button needs both a lookup and a second value.
        EXPECT_EQ(box->rhb2->isVisibleTo(box.get()), Lookup && Multiple);
        EXPECT_EQ(box->lblUyari->isVisibleTo(box.get()), !Warning.isEmpty());
        EXPECT_EQ(box->btnTamam->text(), QStringLiteral("T255/44"));
        EXPECT_EQ(box->btnIptal->text(), QStringLiteral("T255/25"));
        return box->size();
    };
    const QSize full = size(true, true, QStringLiteral("Dikkat"));
    // The full layout is the measure for the others. Without a lookup the width falls by 20 to
    // 358. With a single value the box loses 112 in width and 28 in height, giving 266 by 85.
    EXPECT_EQ(full, QSize(378, 113));
    EXPECT_EQ(size(true, false, QStringLiteral("Dikkat")), QSize(358, 113));
    EXPECT_EQ(size(false, true, QStringLiteral("Dikkat")), QSize(266, 85));
    EXPECT_LT(size(true, true, QString()).height(), 113);
}

// The lookup leaves its text through SetLookupResultText, and the clicked button carries it to its
// own editor.
TEST_F(InputBox, TheLookupButtonWritesTheLookupsResult)
{
    std::unique_ptr<TfrmInputBox> box(TfrmInputBox::FormOlustur(
        nullptr, QStringLiteral("x"), TInputType::iString, {}, nullptr, {},
        [] { SetLookupResultText(QStringLiteral("CARI-1")); }, {}, true, {}, 0));
    box->FormShow();
    // The second button goes first, so the check that edtString is still empty shows that the
    // result did not reach the other editor.
    box->rhb2Click();
    EXPECT_EQ(box->edtString2->text(), QStringLiteral("CARI-1"));
    EXPECT_EQ(box->edtString->text(), QString());
    box->rhb1Click();
    EXPECT_EQ(box->edtString->text(), QStringLiteral("CARI-1"));
}

} // namespace
} // namespace kvx::test
