// The framework's open dialog as a user sees it, inside the launcher.
#include "gui/file_dialogs.h"

#include "common/screenshot.h"
#include "core/basis_class.h"
#include "core/host_test_env.h"
#include "core/thread_contexts.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

TEST(FileOpenDialogScreenshot, ChoosingAnInvoiceFile)
{
    const auto session = TBasisClass::Create(TKovaraProgram::kpSarnit);
    const auto host = std::make_shared<TRecordingHost>();
    InstallHostWindowForTests(host);
    session->SetMainFormHandle(HostWindowHandle());
    QTemporaryDir dir;
    for (const char* name : {"fatura_2024_01.xml", "fatura_2024_02.xml", "mukellef_listesi.xml", "ozet.pdf"})
        WriteFile(dir.filePath(QString::fromLatin1(name)), "<Invoice/>");

    TOpenDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QStringLiteral("Fatura dosyası seçin"));
    dialog.setDirectory(dir.path());
    dialog.setNameFilters({QStringLiteral("Fatura dosyaları (*.xml)"), QStringLiteral("Tüm dosyalar (*)")});
    dialog.resize(900, 520);
    bool shown = false;
    // The shot is taken once the dialog is drawn on screen, not as soon as
    // it counts as visible: Qt marks a window visible before it shows the
    // window's controls, and on a busy display the timer can run in
    // between. Waiting is bounded: a dialog never drawn is shot as it is,
    // and the checks below say what is missing.
    QDeadlineTimer drawnAtLatest(20000);
    QTimer onScreen;
    onScreen.setInterval(20);
    QObject::connect(&onScreen, &QTimer::timeout, &dialog, [&] {
        const bool exposed = dialog.windowHandle() && dialog.windowHandle()->isExposed();
        if (shown || !dialog.isVisible() || !(exposed || drawnAtLatest.hasExpired()))
            return;
        shown = true;
        kvxtest::SaveScreenshot(dialog, QStringLiteral("file_open_dialog"));
        kvxtest::ExpectControlsShownWhole(dialog, {QStringLiteral("lookInCombo"), QStringLiteral("sidebar"),
                                                   QStringLiteral("treeView"), QStringLiteral("fileNameEdit"),
                                                   QStringLiteral("fileTypeCombo"), QStringLiteral("buttonBox")});
        EXPECT_EQ(host->Messages.size(), 1) << "the launcher knows a dialog is up";
        dialog.reject();
    });
    onScreen.start();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(shown);
    EXPECT_EQ(host->Messages.size(), 2);
    InstallHostWindowForTests(nullptr);
}
