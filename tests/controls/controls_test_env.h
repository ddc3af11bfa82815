#pragma once
// What the control tests share: Turkish number and date settings for the
// length of a test, and a shown, active window whose controls can take the
// keyboard focus.
#include "forms/form_hooks.h"
#include "platform/format_settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kvx::test {

class TurkishSettings {
public:
    TurkishSettings() : FSaved(FormatSettings()) { SetFormatSettings(TFormatSettings::Turkish()); }
    ~TurkishSettings() { SetFormatSettings(FSaved); }

private:
    TFormatSettings FSaved;
};

inline void Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Shows the window and makes it the active one.
inline void ShowActive(QWidget& Window)
{
    Window.show();
    QApplication::setActiveWindow(&Window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window, 2000));
}

// Gives the control the focus and waits for it.
inline void FocusOn(QWidget* Control)
{
    Control->setFocus(Qt::OtherFocusReason);
    Pump();
    ASSERT_TRUE(Control->hasFocus()) << Control->objectName().toStdString();
}

// A base data module whose message window records what reaches it.
struct TRecordingDataModule : QObject, IFormDataModule {
    struct TMessage {
        UINT Msg;
        WPARAM W;
        LPARAM L;
    };
    TRecordingDataModule()
        : Window(AllocateHWnd([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
              Received.append({msg, w, l});
              return 0;
          }))
    {
    }
    QString DataModuleClassName() const override { return QStringLiteral("TBasGFrmDM"); }
    HWND MessageWindowHandle() const override { return Window->Handle(); }
    std::int16_t ModuleNumber() const override { return 3; }
    void RegisterForm(const QString&, TBasisKvxForm*) override {}
    void UnregisterForm(const QString&) override {}
    void AnnounceActiveModule(TBasisKvxForm*) override {}
    bool ChildKeyDown(int, Qt::KeyboardModifiers, TBasisKvxForm&) override { return false; }
    void SetDataImporting(bool) override {}
    TBasisKvxForm* ActiveForm() const override { return nullptr; }

    std::unique_ptr<MessageWindow> Window;
    QList<TMessage> Received;
};

} // namespace kvx::test
