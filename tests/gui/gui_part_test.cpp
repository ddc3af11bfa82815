// The GUI part's side of what the layers below ask of the GUI application
// without linking Qt Gui: the layout direction and the screen cursor.
#include "gui/gui_part.h"

#include "core/host_files.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kvx;

TEST(GuiPart, TheLayoutDirectionIsTheApplicationsOwnAndOneChosenBeforeItIsApplied)
{
    // While the part is connected, the direction is the application's.
    SetApplicationRightToLeft(true);
    EXPECT_TRUE(QGuiApplication::isRightToLeft());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_FALSE(ApplicationIsRightToLeft());

    // Chosen below before the part connects: kept, and applied when it does.
    const TWidgetHooks connected = SetWidgetHooks({});
    SetApplicationRightToLeft(true);
    EXPECT_FALSE(QGuiApplication::isRightToLeft());
    EXPECT_TRUE(ApplicationIsRightToLeft());
    {
        TGuiPart part;
        EXPECT_TRUE(QGuiApplication::isRightToLeft());
    }
    SetApplicationRightToLeft(false);
    SetWidgetHooks(connected);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(GuiPart, TheScreenCursorIsOneLevelOfTheApplicationsOverrideCursor)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetScreenCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetScreenCursor(crHandPoint);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    SetScreenCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one level, however often it was changed";
    SetScreenCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
