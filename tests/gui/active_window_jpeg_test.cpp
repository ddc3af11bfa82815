// The picture of the active window that the profiler client sends when the
// profiler application asks for screenshots.
#include "gui/gui_part.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kvx;

TEST(ActiveWindowJpeg, IsAJpegOfTheActiveWindowAlone)
{
    const auto grab = GuiPartWidgetHooks().ActiveWindowJpeg;
    ASSERT_TRUE(grab);
    QApplication::setActiveWindow(nullptr);
    EXPECT_TRUE(grab().isEmpty()) << "no active window, no picture";

    QWidget window;
    window.setFixedSize(200, 120);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);

    const QByteArray bytes = grab();
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8")) << "JPEG start of image";
    const QImage image = QImage::fromData(bytes, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 120));
    const QColor centre = image.pixelColor(100, 60);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
}
