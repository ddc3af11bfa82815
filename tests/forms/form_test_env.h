#pragma once
// What the base-form tests share: a session whose texts come from a small
// catalogue, the stand-in user-interface library in its shared program
// folder, and a recording host standing in for the launcher's main window.
#include "core/basis_class.h"
#include "core/support_dll_test_env.h"
#include "core/thread_contexts.h"
#include "forms/basis_kvx_form.h"
#include "platform/host_window.h"
#include "platform/registry.h"

#include "common/catalog_texts.h"
#include "common/sl_global_stub.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace kvx::test {

// The launcher's main window: records every message and answers the size
// queries with the values a test sets.
struct TFormRecordingHost : IHostWindow {
    struct TMessage {
        UINT Msg;
        WPARAM W;
        LPARAM L;
        bool operator==(const TMessage&) const = default;
    };
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        Received.append({msg, w, l});
        if (msg == WM_KVX_HOST_SIZE) {
            switch (w) {
            case 0: return Height;
            case 1: return Width;
            case 2: return State;
            default: return 0;
            }
        }
        return 0;
    }
    // The messages with one of the numbers, in arrival order.
    QList<TMessage> Of(std::initializer_list<UINT> numbers) const
    {
        QList<TMessage> out;
        for (const TMessage& m : Received) {
            if (std::find(numbers.begin(), numbers.end(), m.Msg) != numbers.end())
                out.append(m);
        }
        return out;
    }
    QList<TMessage> Received;
    int Width = 0;
    int Height = 0;
    int State = 0;
};

// The text catalogue: text n of module m reads "T<m>/<n>" (its real words in
// a screenshot run); texts 900 to 909 carry an accelerator mark ("&Kaydet<n>").
struct TTextCatalogue : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        if (number >= 900 && number <= 909)
            *text = QStringLiteral("&Kaydet%1").arg(number);
        else
            *text = kvxtest::TextForRun(moduleNumber, number, QStringLiteral("T%1/%2").arg(moduleNumber).arg(number));
        return S_OK;
    }
};

// A session (product line kpSarnit, module 3, program 7) with the
// catalogue, the stand-in user-interface library and the recording host as
// the session's main window. Every test starts without stored layouts.
class FormSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        session->SetKovara_Modul(3);
        session->SetKovara_Program(7);
        texts = new TTextCatalogue;
        SetCurrentSLGlobal(ISLGlobalPtr(texts));
        host = std::make_shared<TFormRecordingHost>();
        InstallHostWindowForTests(host);
        session->SetMainFormHandle(HostWindowHandle());
        TRegistry reg(HKEY_CURRENT_USER);
        reg.DeleteKey(QLatin1Char('\\') + session->FormInfoKey());
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        InstallHostWindowForTests(nullptr);
        SetCurrentSLGlobal(nullptr);
        session.reset();
        UnloadAllSupportDlls();
    }
    static void Pump()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A key as the user types it into Target (the form previews it), the
    // modifiers let go afterwards. Qt takes the modifiers of a press it
    // checks for shortcuts as the keyboard's state, which only a key release
    // from the keyboard clears: left held, Ctrl would make a later form of
    // the program skip loading its stored layout.
    static void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(target, &press);
        Pump();
        if (mods != Qt::NoModifier) {
            // Released on a widget of its own: the form under test sees the
            // press alone, as before.
            QWidget keyboard;
            QTest::keyRelease(&keyboard, Qt::Key_Control, Qt::NoModifier);
        }
        EXPECT_EQ(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
    }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
    TTextCatalogue* texts = nullptr;
    std::shared_ptr<TFormRecordingHost> host;
};

} // namespace kvx::test
