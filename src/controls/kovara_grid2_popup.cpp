// TKovaraGrid2's popup menu, data-load switch and saved layouts.
#include "controls/kovara_grid2.h"

#include "controls/grid_column_ext.h"
#include "controls/grid_layout_store.h"
#include "controls/kovara_grid2_detail.h"
#include "controls/kovara_grid.h"
#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/module_table.h"
#include "core/user_rights.h"
#include "database/internal_log.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "platform/display_format.h"
#include "platform/format_settings.h"

#include <QAction>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kvx {

// ---- Popup and the data-load switch ------------------------------------------------------

void TKovaraGrid2::PreparePopupMenu(QMenu& Menu)
{
    TStrGrid2::PreparePopupMenu(Menu);
    if (ShowDataLoadMenu) {
        bool found = false;
        // The item is looked up by object name because its caption changes with the state; a menu
        // that is prepared twice thus gets it once.
        for (QAction* a : Menu.actions())
            found |= a->objectName().compare(QStringLiteral("mnInternalCanDataLoadItem"), Qt::CaseInsensitive) == 0;
        if (!found) {
            if (!Menu.actions().isEmpty())
                Menu.addSeparator();
            QAction* item = Menu.addAction(GetMessageText(FDataLoadEnable ? 7251 : 7250, kCommonModule));
            item->setObjectName(QStringLiteral("mnInternalCanDataLoadItem"));
            item->setData(FDataLoadEnable ? 1 : 0);
            // SwitchDataLoad has already flipped the flag when the caption and data are set, so
            // they show the new state. With the grid as context object, the connection ends when
            // the grid is destroyed.
            connect(item, &QAction::triggered, this, [this, item] {
                SwitchDataLoad();
                item->setText(GetMessageText(FDataLoadEnable ? 7251 : 7250, kCommonModule));
                item->setData(FDataLoadEnable ? 1 : 0);
            });
        }
    }
    // Customization needs a column manager, a known original SQL and custom columns switched on.
    // Here the caption itself identifies an existing item.
    if (FColumnExtManager && !FOriginalQuerySQL.isEmpty() && CustomColumnsEnabled()) {
        const QString caption = GetMessageText(7132, kCommonModule);
        bool found = false;
        for (QAction* a : Menu.actions())
            found |= a->text() == caption;
        if (!found) {
            Menu.addSeparator();
            QAction* item = Menu.addAction(caption);
            item->setObjectName(QStringLiteral("mnInternalCustomizationItem"));
            // A user without the right still sees the item, but disabled.
            item->setEnabled(
                CheckProgramRight(ModulNumber(TKovaraModul::kmYardimci), kUserColumnProgram, kUserColumnRightKind, TDateTime(0.0), false));
            connect(item, &QAction::triggered, this, [this] {
                // Tested again because the manager may have gone between building the menu and the
                // click.
                if (FColumnExtManager)
                    FColumnExtManager->ShowWizard(FOriginalQuerySQL);
            });
        }
    }
}

// Flips the switch and stores it at once through AfterSaveLayout. Switching on also queues a load,
// which runs from the event loop after the menu handler has returned; the QPointer covers a grid
// destroyed in between. Switching off queues nothing.
void TKovaraGrid2::SwitchDataLoad()
{
    FDataLoadEnable = !FDataLoadEnable;
    if (FDataLoadEnable)
        QMetaObject::invokeMethod(this, [grid = QPointer<TKovaraGrid2>(this)] { if (grid) grid->WMPopulateGrid(); },
                                  Qt::QueuedConnection);
    AfterSaveLayout();
}

// Keeps the switch as a small JSON object under LayoutInfoKey, for example
// {"DataLoadEnable":true}. Errors of the store are not caught here, unlike in AfterLoadLayout, and
// reach the caller.
void TKovaraGrid2::AfterSaveLayout()
{
    if (!SaveLayoutEnable())
        return;
    std::unique_ptr<IGridLayoutStore> store = CreateGridLayoutStore();
    store->OpenKey(LayoutInfoKey(), true);
    QJsonObject info{{QStringLiteral("DataLoadEnable"), FDataLoadEnable}};
    store->WriteString(LayoutInfoKey(), QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
}

void TKovaraGrid2::AfterLoadLayout()
{
    if (!SaveLayoutEnable())
        return;
    try {
        std::unique_ptr<IGridLayoutStore> store = CreateGridLayoutStore();
        store->OpenKey(LayoutInfoKey(), true);
        const QString text = store->ReadString(LayoutInfoKey());
        if (text.isEmpty())
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // A text that is no JSON object, a missing name or a value that is not a boolean all leave
        // FDataLoadEnable as it was, since the present value is also the default for toBool.
        if (doc.isObject() && doc.object().contains(QStringLiteral("DataLoadEnable")))
            FDataLoadEnable = doc.object().value(QStringLiteral("DataLoadEnable")).toBool(FDataLoadEnable);
    } catch (const std::exception&) {
        // No store, or an unreadable record: the switch keeps its state.
    }
}

// Deletes the record directly in the registry table, with the key in upper case, and does not ask
// SaveLayoutEnable. The switch in memory keeps its value.
void TKovaraGrid2::AfterDeleteLayout()
{
    TXQuery q;
    q.Execute(QStringLiteral("DELETE FROM ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("KOVARAREGISTRY"))
              + QStringLiteral(" WHERE  REGNAME = ") + SQLQuotedStr(LayoutInfoKey().toUpper()));
}

} // namespace kvx
