#include "gui/file_dialogs.h"

#include "core/basis_class.h"
#include "core/host_test_env.h"
#include "core/kovara_warning.h"
#include "core/thread_contexts.h"
#include "common/modal_window.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

// A dialog that fails while it is shown.
class TFailingSaveDialog : public TSaveDialog {
public:
    int exec() override { throw EKovaraWarning(QStringLiteral("Disk dolu")); }
};

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        InstallHostWindowForTests(host);
        session->SetMainFormHandle(HostWindowHandle());
    }
    void TearDown() override
    {
        InstallHostWindowForTests(nullptr);
        session.reset();
    }
    // The wParams of the launcher's dialog notices so far.
    QList<WPARAM> Notices() const
    {
        QList<WPARAM> out;
        for (const TRecordingHost::TMessage& m : host->Messages) {
            EXPECT_EQ(m.Msg, 3022u);
            EXPECT_EQ(m.LParam, 0);
            out << m.WParam;
        }
        return out;
    }
    // Shows the dialog and, once it is up, notes the notices and then either
    // chooses File or closes it.
    bool Execute(TKvxFileDialog& dialog, QList<WPARAM>& whileShown, const QString& file = QString())
    {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QTimer::singleShot(0, &dialog, [&] {
            whileShown = Notices();
            if (file.isEmpty()) {
                dialog.reject();
            } else {
                kvxtest::ChooseFile(dialog, file);
                static_cast<QDialog&>(dialog).accept();
            }
        });
        return dialog.Execute();
    }

    std::unique_ptr<TBasisClass> session;
    std::shared_ptr<TRecordingHost> host = std::make_shared<TRecordingHost>();
};

} // namespace

TEST_F(FileDialogs, TheLauncherIsToldWhileEitherDialogIsShown)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fatura.xml"));
    WriteFile(file, "<Invoice/>");
    QList<WPARAM> whileShown;

    TOpenDialog open;
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(Execute(open, whileShown, file));
    EXPECT_EQ(open.selectedFiles(), QStringList{file});
    EXPECT_EQ(whileShown, QList<WPARAM>{0});
    EXPECT_EQ(Notices(), (QList<WPARAM>{0, 1}));

    TSaveDialog save;
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(Execute(save, whileShown));
    EXPECT_EQ(whileShown, (QList<WPARAM>{0, 1, 0}));
    EXPECT_EQ(Notices(), (QList<WPARAM>{0, 1, 0, 1}));
}

TEST_F(FileDialogs, TheLauncherIsToldTheDialogClosedAlsoWhenShowingItFails)
{
    TFailingSaveDialog dialog;
    EXPECT_THROW(dialog.Execute(), EKovaraWarning);
    EXPECT_EQ(Notices(), (QList<WPARAM>{0, 1}));
}

TEST_F(FileDialogs, WithoutTheLaunchersWindowTheDialogIsShownUnchanged)
{
    QList<WPARAM> whileShown;
    session->SetMainFormHandle(0);
    TOpenDialog first;
    EXPECT_FALSE(Execute(first, whileShown));
    session.reset();
    TOpenDialog second;
    EXPECT_FALSE(Execute(second, whileShown));
    EXPECT_TRUE(host->Messages.isEmpty());
}

TEST_F(FileDialogs, QtsOwnListWritesSizesAndTimesInTheSessionsFormat)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.xml"));
    WriteFile(path, QByteArray(1536, 'x'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(9, 30)), QFileDevice::FileModificationTime));
    file.close();
    const QLocale saved;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));

    TSaveDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);   // after construction, as callers do
    dialog.setDirectory(dir.path());
    dialog.show();
    const auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The list is read on a thread of Qt's; it is there once a row is.
    QModelIndex row;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        row = list->model()->index(0, 0, list->rootIndex());
        return row.isValid();
    }));
    EXPECT_EQ(row.data().toString(), QStringLiteral("liste.xml"));
    EXPECT_EQ(row.siblingAtColumn(1).data().toString(), QStringLiteral("1,5 kB"));
    EXPECT_EQ(row.siblingAtColumn(3).data().toString(), QStringLiteral("15.12.2026 09:30"));
    dialog.reject();
}
