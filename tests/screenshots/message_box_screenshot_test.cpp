// The program's message box as a user sees it.
#include "gui/message_box_widget.h"
#include "platform/message_box.h"

#include "common/screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kvx;

TEST(MessageBoxScreenshot, WarningWithTwoButtons)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen)
            return;
        seen = true;
        poll.stop();
        box->setObjectName(QStringLiteral("box"));
        kvxtest::SaveScreenshot(*box, QStringLiteral("message_box_warning"));
        const QList<QAbstractButton*> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        for (QAbstractButton* b : buttons) {
            EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(box->rect().contains(QRect(b->mapTo(box, QPoint(0, 0)), b->size())));
        }
        box->reject();
    });
    poll.start(10);
    ShowMessageBoxWidget(QStringLiteral("Kayıtlı kullanıcı listesi indirilemedi.\nYeniden denensin mi?"),
                         QStringLiteral("e-Fatura mükellefleri"), MB_YESNO | MB_ICONWARNING);
    EXPECT_TRUE(seen);
}
