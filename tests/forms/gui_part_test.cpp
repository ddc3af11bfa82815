// The layers below the forms reach widgets only through the GUI part's hooks;
// these tests drive those layers' calls against real widgets.
#include "database/internal_log.h"
#include "gui/gui_part.h"
#include "platform/headless_mode.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// A shown, active window with a focused edit.
class FocusedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Window owns the edit as its parent, and the member only points to it.
        Focused = new QLineEdit(QStringLiteral("120.01"), &Window);
        Window.show();
        // The window is made active first, since the application reports a focus widget only
        // within its active window.
        QApplication::setActiveWindow(&Window);
        Focused->setFocus();
        // Both tests start from this focus. A fatal failure here keeps the test body from running.
        ASSERT_EQ(QApplication::focusWidget(), Focused);
    }
    QWidget Window;
    QLineEdit* Focused = nullptr;
};

} // namespace

TEST_F(FocusedWindow, ActiveControlTextIsTheFocusedWidgetsText)
{
    EXPECT_FALSE(IsHeadless());
    EXPECT_EQ(GetActiveControlText(), QStringLiteral("120.01"));
    // With the focus gone the answer is an empty text, not the last one seen.
    Focused->clearFocus();
    EXPECT_EQ(GetActiveControlText(), QString());
}

// A refused call must leave both the old text and the focus alone. An empty text is refused too,
// even on a usable edit.
TEST_F(FocusedWindow, ControlTextIsSetOnlyOnAnEnabledVisibleControl)
{
    auto* disabled = new QLineEdit(QStringLiteral("eski"), &Window);
    disabled->setEnabled(false);
    disabled->show();
    auto* hidden = new QLineEdit(QStringLiteral("eski"), &Window);
    hidden->hide();
    auto* edit = new QLineEdit(QStringLiteral("eski"), &Window);
    auto* label = new QLabel(QStringLiteral("eski"), &Window);   // takes no focus
    edit->show();
    label->show();
    QObject plain;
    // A plain object has neither an enabled nor a visible state, so the text is set through its
    // property and nothing stands in the way.
    plain.setProperty("text", QStringLiteral("eski"));
    struct Case {
        QObject* control;
        QString text;
        bool set;
        QWidget* focusedAfter;
    } cases[] = {
        {disabled, QStringLiteral("yeni"), false, Focused},
        {hidden, QStringLiteral("yeni"), false, Focused},
        {edit, QString(), false, Focused},
        {label, QStringLiteral("yeni"), true, Focused},
        {&plain, QStringLiteral("yeni"), true, Focused},
        {edit, QStringLiteral("yeni"), true, edit},
    };
    // The order matters: the last case moves the focus to edit, while the earlier ones expect it
    // still on Focused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->metaObject()->className());
        EXPECT_EQ(SetControlText(c.control, c.text), c.set);
        EXPECT_EQ(c.control->property("text").toString(), c.set ? c.text : QStringLiteral("eski"));
        EXPECT_EQ(QApplication::focusWidget(), c.focusedAfter);
    }
}
