// The framework's save dialog as the chart export opens it, in a Turkish
// session: Qt's words in Turkish, sizes and times in the session's formats.
#include "gui/file_dialogs.h"

#include "common/catalog_texts.h"
#include "common/modal_window.h"
#include "common/screenshot.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// A file of Size bytes last changed on 15.12.2026 at 09:30.
void PutDatedFile(const QString& Path, int Size)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(Size, '\x89'));
    file.flush();   // else closing writes, and dates the file anew
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(9, 30)), QFileDevice::FileModificationTime));
}

} // namespace

TEST(SaveDialogScreenshot, SavingAChartAsAPicture)
{
    QTemporaryDir dir;
    PutDatedFile(dir.filePath(QStringLiteral("satış_grafiği.png")), 1536);
    PutDatedFile(dir.filePath(QStringLiteral("tahsilat_özeti.png")), 256000);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Arşiv")));

    TSaveDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The filter the chart export gives, in the catalogue's words.
    dialog.setNameFilter(kvxtest::CatalogText(255, 7400) + QStringLiteral(" (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setWindowTitle(kvxtest::CatalogText(255, 6605));
    dialog.setDirectory(dir.path());
    dialog.selectFile(QStringLiteral("aylık_satış"));
    dialog.resize(900, 520);
    const bool shown = kvxtest::WorkModalWindow([&] { dialog.Execute(); }, [&](QWidget& window) {
        const auto* list = window.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* buttons = window.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!list || !buttons) {
            ADD_FAILURE() << "not Qt's own dialog";
            window.close();
            return;
        }
        // The folder is read on a thread of Qt's: the shot waits for its rows.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 30000));
        QStringList sizes, kinds, times;
        for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
            const QModelIndex row = list->model()->index(r, 0, list->rootIndex());
            sizes << row.siblingAtColumn(1).data().toString();
            kinds << row.siblingAtColumn(2).data().toString();
            times << row.siblingAtColumn(3).data().toString();
        }
        EXPECT_FALSE(kinds.contains(QStringLiteral("Folder"))) << kinds.join(u'|').toStdString();
        EXPECT_EQ(times.count(QStringLiteral("15.12.2026 09:30")), 2) << times.join(u'|').toStdString();
        EXPECT_TRUE(sizes.contains(QStringLiteral("1,5 kB"))) << sizes.join(u'|').toStdString();
        EXPECT_TRUE(sizes.contains(QStringLiteral("250 kB"))) << sizes.join(u'|').toStdString();
        // Qt's own words come from its Turkish translation.
        const QPushButton* save = buttons->button(QDialogButtonBox::Save);
        EXPECT_TRUE(save && save->text().remove(u'&') != QStringLiteral("Save"));
        kvxtest::SaveScreenshot(window, QStringLiteral("save_dialog"));
        kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("lookInCombo"), QStringLiteral("treeView"),
                                                   QStringLiteral("fileNameEdit"), QStringLiteral("fileTypeCombo"),
                                                   QStringLiteral("buttonBox")});
        dialog.reject();
    });
    EXPECT_TRUE(shown);
}
