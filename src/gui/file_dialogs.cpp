#include "gui/file_dialogs.h"

#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/thread_contexts.h"

#include <QCoreApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QListView>
#include <QScopeGuard>
#include <QSplitter>
#include <QTreeView>

namespace kvx {

namespace {

// Qt's file list writes sizes and times in the system's locale, which is
// read once as the program starts, before the session's language is known.
// This view of the list writes them in the session's formats instead (the
// default locale follows the session: "1,5 kB", "15.12.2026 09:30"), and a
// folder's kind in the session's language.
class TSessionFormatFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& Index, int Role) const override
    {
        enum { SizeColumn = 1, TypeColumn = 2, ModifiedColumn = 3 };
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (Role != Qt::DisplayRole || !files || !Index.isValid())
            return QIdentityProxyModel::data(Index, Role);
        const QModelIndex source = mapToSource(Index);
        const QLocale session;
        if (Index.column() == SizeColumn && !files->isDir(source)) {
            // One decimal where it tells something: "1,5 kB", "250 kB".
            QString size = session.formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
            return size.replace(session.decimalPoint() + u'0' + u' ', QStringLiteral(" "));
        }
        // Qt names a folder's kind in words its translations lack; its
        // file dialog's own word for a folder is translated.
        if (Index.column() == TypeColumn && files->isDir(source))
            return QCoreApplication::translate("QFileDialog", "Folder");
        if (Index.column() == ModifiedColumn)
            return session.toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(Index, Role);
    }
};

} // namespace

TKvxFileDialog::TKvxFileDialog(QWidget* Parent, AcceptMode Mode)
    : QFileDialog(Parent), FSessionFormats(new TSessionFormatFileList(this))
{
    setAcceptMode(Mode);
    setFileMode(Mode == AcceptSave ? AnyFile : ExistingFile);
    FollowSessionFormats();
}

void TKvxFileDialog::FollowSessionFormats()
{
    // Only Qt's own dialog has a list to view; it may be made only when a
    // caller asks for it after construction, so this runs again when shown.
    if (proxyModel() != FSessionFormats)
        setProxyModel(FSessionFormats);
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
    FollowSessionFormats();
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
