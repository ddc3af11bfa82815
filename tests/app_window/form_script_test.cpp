// Form scripts through our script library (<build>/Ortak/KvxScript.DLL) on
// the update window: the stored script changes the window's controls on its
// events, a failing or endless handler is reported and stopped, and the
// designer checks, saves and starts the script anew on the open window.
#include "update_window_env.h"

#include "automation/registry/kovara_registry.h"
#include "common/modal_window.h"
#include "common/screenshot.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "platform/headless_mode.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace kvx;
using namespace kvx::test;

namespace {

// Puts the script library into the test's installation, switches scripts on in the session and
// gathers in Reported the lines that reach the headless log. A test stores its script under the
// form's key, then opens the window, whose show event already runs the handlers; whatever goes
// wrong in them is read back from Reported. The script must be stored before OpenWindow, or the
// first show runs without it.
class FormScript : public UpdateWindowTestBase {
protected:
    FormScript()
    {
        QFile::copy(QStringLiteral(KVX_BINARY_DIR "/Ortak/KvxScript.DLL"), Install.Root() + QStringLiteral("Ortak/KvxScript.DLL"));
        Env.Session->SetScriptSystemEnabled(true);
        // The sink captures this fixture, so it must not outlive it; the destructor puts the
        // former one back.
        FSink = SetHeadlessLogSinkForTests([this](const QString& line) { Reported << line; });
    }
    ~FormScript() override
    {
        // The order matters: the window goes while the library that runs its script is still
        // loaded, and the sink is restored last, so that lines written during both steps still
        // find Reported alive. Deleting null does nothing when a test has already removed the
        // window.
        delete Form.data();
        UnloadGenelDLLSlot(gdScriptDLL);
        SetHeadlessLogSinkForTests(FSink);
    }

    static IKvxRegistryPtr ScriptKey()
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value: a failed open is recorded and the store is returned all the same.
        IKvxRegistryPtr store(new KovaraRegistry(CurrentStackGlobal(), true));
        EXPECT_EQ(store->OpenKey(QStringLiteral("FormScripts\\TfrmEFatCari"), false), S_OK);
        return store;
    }
    static void StoreScript(const QString& text) { EXPECT_EQ(ScriptKey()->WriteString(QStringLiteral("Script"), text), S_OK); }
    static QString StoredScript()
    {
        QString text;
        EXPECT_EQ(ScriptKey()->ReadString(QStringLiteral("Script"), &text), S_OK);
        return text;
    }

    QStringList Reported;

private:
    HeadlessLogSink FSink;
};

} // namespace

TEST_F(FormScript, TheStoredScriptChangesTheWindowsControlsOnItsEvents)
{
    // A handler is tied to its event by its name, control or form first. The two handlers also
    // cover both ways to set a property: by SetPropertyValue and by plain assignment.
    StoreScript(QStringLiteral("function Form_OnShow() { GetComponentObject('lblLutfenBekleyiniz').SetPropertyValue('Caption', 'Betik hazır'); }\n"
                               "function btnInt_OnClick() { GetComponentObject('pbCariGuncelleme').Visible = false; }\n"));
    Document = ListXml(NumberedUsers(1));
    TfrmEFatCari* w = OpenWindow();
    EXPECT_NE(w->ScriptEngineId(), 0);
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(), QStringLiteral("Betik hazır"));
    // Still visible here, so the hidden bar below can only come from the click.
    EXPECT_TRUE(w->pbCariGuncelleme->isVisible());

    w->btnInt->click();
    // The update runs on a worker; the parties can be counted only after it has ended.
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_FALSE(w->pbCariGuncelleme->isVisible());
    EXPECT_EQ(Parties().size(), 1) << "the window's own click handler still ran";
    EXPECT_TRUE(Reported.isEmpty()) << Reported.join(u'\n').toStdString();
}

TEST_F(FormScript, AScriptThatFailsOrRunsOnIsReportedAndStoppedAndTheWindowGoesOn)
{
    struct Case {
        const char* Name;
        QString Script;
        // A fragment the report must contain, not its whole text; distinct from the fixture's list
        // of the same name.
        QString Reported;
    };
    // The first three fail inside Form_OnShow. The last one cannot even be parsed, so no handler
    // ever runs; its fault stands on the second line, hence "Satır: 2".
    const Case cases[] = {
        {"throws", QStringLiteral("function Form_OnShow() { throw new Error('Bilerek atıldı'); }"),
         QStringLiteral("Bilerek atıldı")},
        {"loops", QStringLiteral("function Form_OnShow() { for (;;) {} }"), QStringLiteral("was stopped")},
        {"unknown member", QStringLiteral("function Form_OnShow() { GetComponentObject('btnInt').Yok(); }"),
         QStringLiteral("Form_OnShow")},
        {"fails at once", QStringLiteral("var a = 1;\nvar b = ;\n"), QStringLiteral("Satır: 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this the second case would find two "durduruldu" lines, its own and the first
        // case's, and the count of one would fail.
        Reported.clear();
        StoreScript(c.Script);
        TfrmEFatCari* w = OpenWindow();
        ASSERT_EQ(Reported.filter(QStringLiteral("Formun betiği durduruldu")).size(), 1) << Reported.join(u'\n').toStdString();
        EXPECT_TRUE(Reported.join(u'\n').contains(c.Reported)) << Reported.join(u'\n').toStdString();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->btnInt->isEnabled());
        EXPECT_TRUE(w->close());
        // The next case needs a new window, which takes up the script stored for it.
        delete Form.data();
    }
}

TEST_F(FormScript, TheDesignerNamesTheLineOfASyntaxErrorAndSavesASoundScriptIntoTheOpenWindow)
{
    StoreScript(QStringLiteral("// boş\n"));
    TfrmEFatCari* w = OpenWindow();
    bool result = false;
    QString firstCheck;
    bool stayedOpen = false;
    // The designer call blocks until its window closes, so the second function works the window
    // meanwhile; result is set only once that is over.
    const bool shown = kvxtest::WorkModalWindow([&] { result = w->OpenFormScriptDesigner(); }, [&](QWidget& window) {
        auto* edit = window.findChild<QPlainTextEdit*>(QStringLiteral("edtScript"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("lblDurum"));
        // A failed ASSERT leaves only this function, not the test; the checks after the call still
        // run.
        ASSERT_TRUE(edit && status);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Betik Tasarımı - ") + w->Caption());
        EXPECT_EQ(edit->toPlainText(), QStringLiteral("// boş\n"));
        edit->setPlainText(QStringLiteral("var etiket = GetComponentObject('lblLutfenBekleyiniz');\n\netiket.Caption = ;\n"));
        window.findChild<QPushButton*>(QStringLiteral("btnKaydet"))->click();
        // Kept now, because the later check writes its own text into the same label.
        firstCheck = status->text();
        stayedOpen = window.isVisible();
        // Blocks count from 0 and the message from 1: the fault on the third line is block 2 here
        // and "Satır 3: " below.
        EXPECT_EQ(edit->textCursor().blockNumber(), 2) << "the cursor stands on the faulty line";
        edit->setPlainText(QStringLiteral("var etiket = GetComponentObject('lblLutfenBekleyiniz');\n"
                                          "// Açılışta gösterilir\n"
                                          "etiket.SetPropertyValue('Caption', 'Yeni betik çalıştı');\n"));
        window.findChild<QPushButton*>(QStringLiteral("btnDenetle"))->click();
        EXPECT_EQ(status->text(), QStringLiteral("Sözdizimi doğru."));
        window.resize(720, 360);
        kvxtest::SaveScreenshot(window, QStringLiteral("script_designer"));
        kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("edtScript"), QStringLiteral("lblDurum"),
                                                   QStringLiteral("btnDenetle"), QStringLiteral("btnKaydet"),
                                                   QStringLiteral("btnVazgec")});
        window.findChild<QPushButton*>(QStringLiteral("btnKaydet"))->click();
    });
    ASSERT_TRUE(shown) << "no designer came up";
    EXPECT_TRUE(firstCheck.startsWith(QStringLiteral("Satır 3: "))) << firstCheck.toStdString();
    EXPECT_TRUE(stayedOpen) << "a script with a syntax error is not saved";
    EXPECT_TRUE(result);
    EXPECT_TRUE(StoredScript().endsWith(QStringLiteral("'Yeni betik çalıştı');\n")));
    // This script has no handler; its top-level statement sets the caption, so the label changes
    // only if saving runs the whole text anew.
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(), QStringLiteral("Yeni betik çalıştı")) << "the saved script runs on the open window";
    EXPECT_TRUE(Reported.isEmpty()) << Reported.join(u'\n').toStdString();
}

TEST_F(FormScript, TheDesignerIsCancelledWithoutSaving)
{
    StoreScript(QStringLiteral("var a = 1;\n"));
    TfrmEFatCari* w = OpenWindow();
    // The form menu's key-controls command lists them as the form's title:
    // the designer names the form by the first line alone.
    const QString caption = w->Caption();
    w->SetCaption(caption + QStringLiteral("\r\nedtCari\r\nedtTarih"));
    // Starts as true, so that the false expected below must come from the cancelled designer.
    bool result = true;
    ASSERT_TRUE(kvxtest::WorkModalWindow([&] { result = w->OpenFormScriptDesigner(); }, [&](QWidget& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Betik Tasarımı - ") + caption);
        window.findChild<QPlainTextEdit*>(QStringLiteral("edtScript"))->setPlainText(QStringLiteral("var a = 2;\n"));
        window.findChild<QPushButton*>(QStringLiteral("btnVazgec"))->click();
    }));
    EXPECT_FALSE(result);
    EXPECT_EQ(StoredScript(), QStringLiteral("var a = 1;\n"));
}
