// The windows of the project's user-interface library (<build>/Ortak/ZuvosDLL.DLL)
// as a user sees them, shown through the framework's calls.
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/ui_dll_calls.h"
#include "forms/basis_kvx_form.h"
#include "platform/headless_mode.h"
#include "platform/message_box.h"

#include "common/modal_window.h"
#include "common/screen_names.h"
#include "common/screenshot.h"
#include "common/thrown_message.h"
#include "core/support_dll_test_env.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace kvx;

namespace {

// Opens real windows of the user-interface library through the framework's calls, saves a picture
// of them and checks their controls. A test hands Capture one callable that raises a window and
// another that readies it while it is open; whatever a test wants to know about the window is
// copied into a local there, since the window is closed before Capture returns. SetUp turns
// windows on and creates the session the calls run under, and TearDown undoes this in reverse.
// Tests that change the application title or the default locale put it back themselves, because
// both outlive the fixture.
class UiLibraryScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHeadless(false);
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(QStringLiteral(KVX_BINARY_DIR "/"));
    }
    void TearDown() override
    {
        // The session goes first, while the libraries are still loaded; headless mode is reset
        // last.
        session.reset();
        test::UnloadAllSupportDlls();
        ResetHeadless();
    }

    // Runs `show`; when its window is up, `prepare` readies it and names the
    // controls to check, the window is saved as `name`, checked and closed.
    void Capture(const QString& name, const std::function<void()>& show,
                 const std::function<QStringList(QWidget&)>& prepare)
    {
        // The work callback captures by reference, which holds because the locals outlive the
        // WorkModalWindow call. Inside it the order matters: prepare may still change the window,
        // so the picture and the checks come after it, and close comes last.
        const bool seen = kvxtest::WorkModalWindow(show, [&](QWidget& window) {
            const QStringList controls = prepare(window);
            kvxtest::SaveScreenshot(window, name);
            kvxtest::ExpectControlsShownWhole(window, controls);
            // A button's own position is relative to its parent, so it is mapped into the window
            // before comparing. The whole rectangle must lie inside: in a window 400 wide, a
            // button 60 wide at x 350 would end at 409 and fail. Nested buttons are searched too,
            // beyond those named in controls.
            for (const QAbstractButton* b : window.findChildren<QAbstractButton*>())
                EXPECT_TRUE(window.rect().contains(QRect(b->mapTo(&window, QPoint(0, 0)), b->size())))
                    << b->text().toStdString();
            window.close();
        });
        // Without this a call that raised no window would pass, as none of the checks above would
        // have run.
        EXPECT_TRUE(seen) << name.toStdString();
    }

    std::unique_ptr<TBasisClass> session;
};

QStringList MessageControls(QWidget&)
{
    // These are the object names Qt gives the parts of a QMessageBox. The window parameter is
    // unused and is there so that the function can itself be passed as a prepare callback.
    return {QStringLiteral("qt_msgbox_label"), QStringLiteral("qt_msgboxex_icon_label"),
            QStringLiteral("qt_msgbox_buttonbox")};
}

} // namespace

TEST_F(UiLibraryScreenshot, Question)
{
    // Titled as the program titles its windows (it sets this at its start).
    SetApplicationTitle(QStringLiteral("E-Fatura Cari Güncelleme"));
    QString title;
    Capture(
        QStringLiteral("ui_library_question"),
        [] {
            ShowMesaj(QStringLiteral("Kayıtlı kullanıcı listesi güncellenecek.\nDevam edilsin mi?"), mtQuestion);
        },
        [&](QWidget& box) {
            // Read while the box is up and compared after Capture has closed it.
            title = box.windowTitle();
            return MessageControls(box);
        });
    // The title is process-wide, so it is cleared before the comparison and later tests don't
    // inherit it.
    SetApplicationTitle(QString());
    EXPECT_EQ(title, QStringLiteral("E-Fatura Cari Güncelleme"));
}

TEST_F(UiLibraryScreenshot, ExceptionDialogWithItsDetails)
{
    // The text has two parts parted by a line break: the sentence for the user and a DLLName=
    // line.
    const EKovaraWarning raised(QStringLiteral("E-Fatura cari güncellemesi yapılamadı: liste sunucusu 120 saniye "
                                               "içinde yanıt vermedi.\r\nDLLName=/opt/kovara/Ortak/VujoDB.DLL"),
                                1205);
    Capture(
        QStringLiteral("ui_library_exception_details"), [&] { CallShowKovaraException(nullptr, nullptr, raised); },
        [](QWidget& dialog) {
            // The details are unfolded before the names are returned, because "details" is among
            // the controls checked and should be visible in the picture.
            if (auto* more = dialog.findChild<QAbstractButton*>(QStringLiteral("detailsButton")))
                more->click();
            return QStringList{QStringLiteral("icon"), QStringLiteral("message"), QStringLiteral("buttons"),
                               QStringLiteral("detailsButton"), QStringLiteral("details")};
        });
}

TEST_F(UiLibraryScreenshot, RecordDetails)
{
    Capture(
        QStringLiteral("ui_library_record_details"),
        [] {
            ShowKayitDetay(QStringLiteral("Kaydı yapan: AYSE\nKayıt tarihi: 12.05.2024 10:14\n"
                                          "Düzelten: MEHMET\nDüzeltme tarihi: 13.05.2024 08:02"));
        },
        MessageControls);
}

TEST_F(UiLibraryScreenshot, RightRequestWithAnExplanation)
{
    // A default-constructed QLocale is a copy of the current default, kept here so that the last
    // line can restore it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // The numbers 4 and 9 are the ones passed to CallShowRequestRight below; the object stays in
    // scope until the test ends, so the names last as long as the dialog.
    const kvxtest::TScreenNames names(4, QStringLiteral("Fatura"), 9, QStringLiteral("Satış Faturaları Listesi"));
    // Capture closes the dialog without clicking "send", so the call has to report false.
    Capture(
        QStringLiteral("ui_library_right_request"), [] { EXPECT_FALSE(CallShowRequestRight(4, 9)); },
        [](QWidget& dialog) {
            if (auto* note = dialog.findChild<QPlainTextEdit*>(QStringLiteral("note")))
                note->setPlainText(QStringLiteral("Ay sonu cari mutabakatı için fatura listesine bakmam gerekiyor."));
            return QStringList{QStringLiteral("message"), QStringLiteral("module"), QStringLiteral("screen"),
                               QStringLiteral("note"), QStringLiteral("send"), QStringLiteral("cancel")};
        });
    QLocale::setDefault(previous);
}

TEST_F(UiLibraryScreenshot, GridPickerOfAnInvoiceScreen)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    TBasisKvxForm screen(nullptr, 3, 7);
    screen.SetCanDoSaveFormLayout(false);
    screen.SetCaption(QStringLiteral("Satış Faturası"));
    auto* layout = new QVBoxLayout(&screen);
    // The first grid sits in a titled group box and the second on a titled tab; the picker is
    // expected to name them by those titles.
    auto* box = new QGroupBox(QStringLiteral("Fatura Satırları"), &screen);
    auto* lines = new QTableWidget(3, 5, box);
    lines->setHorizontalHeaderLabels({"Stok Kodu", "Stok Adı", "Miktar", "Birim Fiyat", "Tutar"});
    (new QVBoxLayout(box))->addWidget(lines);
    layout->addWidget(box);
    auto* tabs = new QTabWidget(&screen);
    // A tab without a table, which must add no entry to the picker. Being added first it is also
    // the current tab, so the payment plan's grid is hidden while the screen shows and must be
    // offered all the same.
    tabs->addTab(new QWidget, QStringLiteral("Açıklamalar"));
    auto* plan = new QTableWidget(2, 2);
    plan->setHorizontalHeaderLabels({"Vade Tarihi", "Tutar"});
    tabs->addTab(plan, QStringLiteral("Ödeme Planı"));
    layout->addWidget(tabs);
    screen.resize(520, 420);
    screen.show();
    QStringList offered;
    Capture(
        QStringLiteral("ui_library_grid_picker"), [&] { CallSelectGridComponent(screen.Bridge()); },
        [&](QWidget& picker) {
            // The entries are copied out now, as the picker is closed before they are compared.
            // Without the list, offered stays empty and the comparison fails.
            if (auto* list = picker.findChild<QListWidget*>(QStringLiteral("grids")))
                for (int i = 0; i < list->count(); ++i)
                    offered << list->item(i)->text();
            return QStringList{QStringLiteral("hint"), QStringLiteral("grids"), QStringLiteral("ok"),
                               QStringLiteral("cancel")};
        });
    // An entry is the title and then the column headings in brackets, cut after four: the
    // five-column grid ends in "…" in place of "Tutar", while the two-column grid lists both
    // headings. The order matters too, group box before tab.
    EXPECT_EQ(offered, QStringList({QStringLiteral("Fatura Satırları (Stok Kodu, Stok Adı, Miktar, Birim Fiyat, …)"),
                                    QStringLiteral("Ödeme Planı (Vade Tarihi, Tutar)")}));
    QLocale::setDefault(previous);
}

// Runs in two steps: the call's EKovaraWarning is caught for its message, then a new warning with
// that message is shown in the exception dialog.
TEST_F(UiLibraryScreenshot, WhatThisInstallationLacksIsAWarning)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Ctrl+T of a screen: the integration date belongs to modules not installed.
    const EKovaraWarning lacking(kvxtest::ThrownMessage<EKovaraWarning>([] { CallEntegreTarihi(); }));
    QString shown;
    Capture(
        QStringLiteral("ui_library_integration_date_warning"),
        [&] { CallShowKovaraException(nullptr, nullptr, lacking); },
        [&](QWidget& dialog) {
            // The text is read through Qt's property system, so the test needn't know the widget's
            // class. If the widget is missing, shown stays empty and the startsWith check below
            // fails.
            if (auto* message = dialog.findChild<QWidget*>(QStringLiteral("message")))
                shown = message->property("text").toString();
            return QStringList{QStringLiteral("icon"), QStringLiteral("message"), QStringLiteral("buttons")};
        });
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Entegrasyon tarihi penceresi açılamadı"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("DLLName"))) << "the library's path is for support, not the user";
    QLocale::setDefault(previous);
}

