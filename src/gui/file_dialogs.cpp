#include "gui/file_dialogs.h"

#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/thread_contexts.h"

#include <QHeaderView>
#include <QListView>
#include <QScopeGuard>
#include <QSplitter>
#include <QTreeView>

namespace kvx {

TKvxFileDialog::TKvxFileDialog(QWidget* Parent, AcceptMode Mode) : QFileDialog(Parent)
{
    setAcceptMode(Mode);
    setFileMode(Mode == AcceptSave ? AnyFile : ExistingFile);
}

bool TKvxFileDialog::Execute()
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session || !IsWindow(static_cast<HWND>(session->MainFormHandle())))
        return exec() == Accepted;
    NotifyHostModalDialog(true);
    // Sending never raises: a failure of the launcher's handler goes to the
    // application's exception handler.
    const auto closed = qScopeGuard([] { NotifyHostModalDialog(false); });
    return exec() == Accepted;
}

void TKvxFileDialog::showEvent(QShowEvent* Event)
{
    QFileDialog::showEvent(Event);
    // Qt's own dialog (where the desktop has none) starts with columns and a
    // side bar too narrow for their texts.
    if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < view->header()->count(); ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
    auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
    if (splitter && sidebar && splitter->count() == 2) {
        const int wanted = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + 8;
        const QList<int> sizes = splitter->sizes();
        if (sizes.at(0) < wanted)
            splitter->setSizes({wanted, sizes.at(0) + sizes.at(1) - wanted});
    }
}

TOpenDialog::TOpenDialog(QWidget* Parent) : TKvxFileDialog(Parent, AcceptOpen) {}

TSaveDialog::TSaveDialog(QWidget* Parent) : TKvxFileDialog(Parent, AcceptSave) {}

} // namespace kvx
