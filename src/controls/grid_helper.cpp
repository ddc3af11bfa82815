#include "controls/grid_helper.h"

#include "controls/grid_layout_store.h"
#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"
#include "database/xquery.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/form_profile.h"
#include "platform/exception.h"

#include <QAction>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTableView>
#include <QUuid>

#include <xlsxwriter.h>

namespace kvx {

namespace {

// A popup caption: the text by number with a session, else the literal.
QString PopupCaption(int Number, const char* Literal)
{
    const QString literal = QString::fromUtf8(Literal);
    return CurrentBasisClass() ? TextOrDefault(Number, -1, literal) : literal;
}

QAction* NewItem(QObject* Owner, const char* Name, int Number, const char* Literal, int Tag,
                 const std::function<void(QAction*)>& Click)
{
    auto* a = new QAction(PopupCaption(Number, Literal), Owner);
    a->setObjectName(QLatin1String(Name));
    a->setData(Tag);
    if (Tag != 0)
        QObject::connect(a, &QAction::triggered, a, [a, Click] { Click(a); });
    return a;
}

// Replaces the top-level item of the same caption, or appends it after a
// separator when the popup is not empty.
void PlaceItem(QMenu* Popup, QAction* Item)
{
    for (QAction* a : Popup->actions()) {
        if (!a->isSeparator() && a->text() == Item->text() && a != Item) {
            Popup->removeAction(a);
            delete a;
        }
    }
    if (!Popup->actions().isEmpty())
        Popup->addSeparator();
    Popup->addAction(Item);
}

void ShowText(int Number)
{
    ShowMesaj(MessageTextOrNumber(Number), 2);
}

} // namespace

QString TextOrDefault(int Number, int Module, const QString& Fallback)
{
    return TextOrDesign(Number, Module, Fallback);
}

int GridPopupTag(const QAction* Item)
{
    return Item ? Item->data().toInt() : 0;
}

QMenu* BuildDefaultGridPopup(QWidget* Grid, QMenu* Popup, const TGridPopupItems& Items,
                             const std::function<void(QAction*)>& Click)
{
    // The items belong to the menu they go into; a grid without a popup gets
    // a new one.
    QMenu* target = Popup ? Popup : new QMenu(Grid);
    QList<QAction*> top;

    QAction* send = NewItem(target, "mnInternalGonderItem", -1466, "", 0, Click);
    auto* sendMenu = new QMenu(target);
    send->setMenu(sendMenu);
    sendMenu->addAction(NewItem(sendMenu, "mnInternalExcelItem", -5420, "Excel", 1001, Click));
    top << send;

    QAction* grouping = NewItem(target, "mnInternalSetGrouping", -5421, "Gruplama", 1002, Click);
    grouping->setCheckable(true);
    if (auto* grid = qobject_cast<TKovaraCxGridBase*>(Grid))
        grouping->setChecked(grid->View()->GroupByBox);
    top << grouping;

    if (Items.FilterRow) {
        QAction* filter = NewItem(target, "mnAutoFilterRow", -7246, "Filtre Satırı", 1005, Click);
        filter->setCheckable(true);
        top << filter;
    }
    if (Items.Layout) {
        QAction* layout = NewItem(target, "mnInternalSetLayout", -5651, "Görünüm Ayarları ", 0, Click);
        auto* layoutMenu = new QMenu(target);
        layout->setMenu(layoutMenu);
        layoutMenu->addAction(NewItem(layoutMenu, "mnInternalSaveLayOut", -5652, "Görünümü Sakla", 1003, Click));
        layoutMenu->addAction(
            NewItem(layoutMenu, "mnInternaldeleteLayOut", -5653, "Standart Görünüm", 1004, Click));
        top << layout;
    }
    for (QAction* a : top)
        PlaceItem(target, a);
    return target;
}

// ---- Layout text ----------------------------------------------------------------------------------

QString GridLayoutText(const TKovaraCxGridBase& Grid, const QString& ViewName)
{
    const TKovaraCxGridTableView* view = Grid.View();
    const TKovaraCxDataController* dc = Grid.DataController();
    const QHeaderView* header = Grid.Table()->horizontalHeader();
    QJsonArray columns;
    for (int i = 0; i < view->ColumnCount(); ++i) {
        const TKovaraCxGridColumn* c = view->Columns(i);
        const TGridFilterCondition filter = dc->FilterCondition(i);
        QJsonObject o{{QStringLiteral("Name"), c->Name},
                      {QStringLiteral("Width"), c->Width},
                      {QStringLiteral("Visible"), c->Visible},
                      {QStringLiteral("Position"), header->visualIndex(i)},
                      {QStringLiteral("Filter"), filter.Value}};
        if (filter.Operator != TGridFilterOperator::Contains)
            o.insert(QStringLiteral("FilterOperator"), GridFilterOperatorKey(filter.Operator));
        columns.append(o);
    }
    auto keysOf = [view](const std::vector<TGridSortKey>& Keys) {
        QJsonArray a;
        for (const TGridSortKey& k : Keys)
            if (const TKovaraCxGridColumn* c = view->Columns(k.Column))
                a.append(QJsonObject{{QStringLiteral("Name"), c->Name}, {QStringLiteral("Descending"), k.Descending}});
        return a;
    };
    const QJsonObject o{{QStringLiteral("View"), ViewName},
                        {QStringLiteral("GroupByBox"), view->GroupByBox},
                        {QStringLiteral("Columns"), columns},
                        {QStringLiteral("Sorting"), keysOf(dc->SortKeys())},
                        {QStringLiteral("Grouping"), keysOf(dc->GroupKeys())}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool ApplyGridLayoutText(TKovaraCxGridBase& Grid, const QString& Text)
{
    if (Text.trimmed().isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonArray columns = doc.object().value(QStringLiteral("Columns")).toArray();
    TKovaraCxGridTableView* view = Grid.View();
    // A layout of another column count belongs to an older set of columns.
    if (columns.size() != view->ColumnCount())
        return false;
    TKovaraCxDataController* dc = Grid.DataController();
    QHeaderView* header = Grid.Table()->horizontalHeader();
    QList<QPair<int, int>> positions;
    dc->BeginUpdate();
    for (const QJsonValue& v : columns) {
        const QJsonObject o = v.toObject();
        TKovaraCxGridColumn* c = view->ColumnByName(o.value(QStringLiteral("Name")).toString());
        if (!c)
            continue;
        c->Width = o.value(QStringLiteral("Width")).toInt(c->Width);
        c->Visible = o.value(QStringLiteral("Visible")).toBool(c->Visible);
        const int index = view->IndexOf(c);
        dc->SetFilterCondition(index, {GridFilterOperatorOfKey(o.value(QStringLiteral("FilterOperator")).toString()),
                                       o.value(QStringLiteral("Filter")).toString()});
        positions.append({o.value(QStringLiteral("Position")).toInt(index), index});
    }
    auto keysOf = [view](const QJsonArray& Keys) {
        std::vector<TGridSortKey> keys;
        for (const QJsonValue& k : Keys)
            if (TKovaraCxGridColumn* c = view->ColumnByName(k.toObject().value(QStringLiteral("Name")).toString()))
                keys.push_back({view->IndexOf(c), k.toObject().value(QStringLiteral("Descending")).toBool()});
        return keys;
    };
    dc->SetSortKeys(keysOf(doc.object().value(QStringLiteral("Sorting")).toArray()));
    dc->SetGroupKeys(keysOf(doc.object().value(QStringLiteral("Grouping")).toArray()));
    dc->EndUpdate();
    std::sort(positions.begin(), positions.end());
    for (const auto& [position, logical] : positions)
        header->moveSection(header->visualIndex(logical), std::clamp(position, 0, view->ColumnCount() - 1));
    view->GroupByBox = doc.object().value(QStringLiteral("GroupByBox")).toBool(view->GroupByBox);
    view->OptionsChanged();
    Grid.RefreshArrangement();
    return true;
}

// ---- The store ------------------------------------------------------------------------------------

void WriteGridLayout(const QString& Key, const QString& Text)
{
    auto store = CreateGridLayoutStore();
    store->OpenKey(Key, true);
    store->WriteString(Key, Text);
}

QString ReadGridLayout(const QString& Key)
{
    auto store = CreateGridLayoutStore();
    store->OpenKey(Key, true);
    return store->ReadString(Key);
}

void DeleteGridLayout(const QString& Key)
{
    TXQuery q;
    q.Execute(QStringLiteral("DELETE FROM ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("KOVARAREGISTRY")) +
              QStringLiteral(" WHERE  REGNAME = ") + SQLQuotedStr(Key.toUpper()));
}

TGridLayoutSession GridLayoutSession()
{
    const TBasisClass* s = CurrentBasisClass();
    if (!s)
        return {QString(), QString(), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("-1")};
    return {s->DataBaseName(), s->Kovara_User_Name(), QString::number(s->KovaraPrgId()),
            QString::number(s->Kovara_Modul()), QString::number(s->Kovara_Program())};
}

QString ParentFormClassName(const QWidget* Widget)
{
    for (const QObject* p = Widget ? Widget->parent() : nullptr; p; p = p->parent()) {
        if (qobject_cast<const TBasisKvxForm*>(p))
            return KvxClassName(p);
    }
    const QWidget* top = Widget ? Widget->window() : nullptr;
    return top && top != Widget ? KvxClassName(top) : QString();
}

// ---- Export ---------------------------------------------------------------------------------------

bool HasGridExportRight()
{
    const TBasisClass* s = CurrentBasisClass();
    return s && HasExcelExportRight(s->Kovara_Modul(), s->Kovara_Program());
}

void OpenGridExport(const QString& FileName)
{
    bool opened = false;
    try {
        opened = ExecuteFile(0, QStringLiteral("open"), FileName, 1, QString(), QString());
    } catch (const Exception&) {
        opened = false;
    }
    if (!opened)
        ShowText(-1482);
}

QString ExportGridAndOpen(TKovaraCxGridBase& Grid)
{
    if (!HasGridExportRight()) {
        ShowText(-7032);
        return {};
    }
    const QString file = Grid.CreateExcelFile();
    OpenGridExport(file);
    return file;
}

void WriteGridXlsx(const TKovaraCxGridBase& Grid, const QString& FileName)
{
    const QByteArray path = FileName.toUtf8();
    lxw_workbook* book = workbook_new(path.constData());
    if (!book)
        throw Exception(QStringLiteral("The spreadsheet %1 cannot be created.").arg(FileName));
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    const TKovaraCxGridTableView* view = Grid.View();
    const TKovaraCxDataController* dc = Grid.DataController();
    const QHeaderView* header = Grid.Table()->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < view->ColumnCount(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (view->Columns(logical)->Visible)
            columns << logical;
    }
    for (int c = 0; c < columns.size(); ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), view->Columns(columns[c])->Caption.toUtf8().constData(),
                               bold);
    for (int row = 0; row < dc->RowCountVisible(); ++row) {
        const int record = dc->RecordIndexOfRow(row);
        for (int c = 0; c < columns.size(); ++c) {
            const TKovaraCxGridColumn* column = view->Columns(columns[c]);
            const QVariant v = dc->Value(record, columns[c]);
            const auto r = static_cast<lxw_row_t>(row + 1);
            const auto col = static_cast<lxw_col_t>(c);
            const bool number = column->ValueType == TCxValueType::Integer || column->ValueType == TCxValueType::Float ||
                                v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::LongLong ||
                                v.metaType().id() == QMetaType::Double;
            if (v.isValid() && !v.isNull() && number && column->ValueType != TCxValueType::DateTime &&
                column->Editor != TCxEditorKind::Date)
                worksheet_write_number(sheet, r, col, v.toDouble(), nullptr);
            else
                worksheet_write_string(sheet, r, col, dc->DisplayText(record, columns[c]).toUtf8().constData(), nullptr);
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR)
        throw Exception(QStringLiteral("The spreadsheet %1 cannot be written.").arg(FileName));
}

// ---- TCustomCxGridHelper ----------------------------------------------------------------------------

void TCustomCxGridHelper::GenerateDefaultPopup(TKovaraCxGridBase* Grid)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.GenerateDefaultPopup"));
    TGridPopupItems items;
    items.FilterRow = false;
    items.Layout = true;
    Grid->SetPopupMenu(BuildDefaultGridPopup(Grid, Grid->PopupMenu(), items,
                                             [Grid](QAction* a) { MenuItemClick(Grid, a); }));
}

void TCustomCxGridHelper::MenuItemClick(TKovaraCxGridBase* Grid, QAction* Sender)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.MenuItemClick"));
    switch (GridPopupTag(Sender)) {
    case 1001:
        ExportGridAndOpen(*Grid);
        break;
    case 1002:
        Grid->View()->GroupByBox = !Grid->View()->GroupByBox;
        Sender->setChecked(Grid->View()->GroupByBox);
        Grid->View()->OptionsChanged();
        break;
    case 1003:
        SaveLayoutGrid(Grid);
        break;
    case 1004:
        DeleteLayoutGrid(Grid);
        break;
    default:
        break;
    }
}

QString TCustomCxGridHelper::GetRegKey(const TKovaraCxGridBase* Grid)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.GetRegKey"));
    const TGridLayoutSession s = GridLayoutSession();
    return QStringLiteral("KHELPER_") + QStringList{ParentFormClassName(Grid), s.Database, Grid->objectName(), s.User,
                                                    s.ProgramId, s.Module, s.Program}
                                            .join(QLatin1Char('_'));
}

void TCustomCxGridHelper::LoadLayoutGrid(TKovaraCxGridBase* Grid)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.LoadLayoutGrid"));
    ApplyGridLayoutText(*Grid, ReadGridLayout(GetRegKey(Grid)));
}

void TCustomCxGridHelper::SaveLayoutGrid(TKovaraCxGridBase* Grid)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.SaveLayoutGrid"));
    const QString key = GetRegKey(Grid);
    WriteGridLayout(key, GridLayoutText(*Grid, key));
}

void TCustomCxGridHelper::DeleteLayoutGrid(TKovaraCxGridBase* Grid)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.DeleteLayoutGrid"));
    DeleteGridLayout(GetRegKey(Grid));
}

QObject* TCustomCxGridHelper::GetItem(TKovaraCxGridBase* Grid, int Index, TKovaraCxGridTableView* AView)
{
    TFormProfileSection section(QStringLiteral("TCustomCxGridHelper.GetItem"));
    TKovaraCxGridTableView* view = AView ? AView : (Grid ? Grid->View() : nullptr);
    auto* bound = qobject_cast<TKovaraDataBoundedView*>(view);
    return bound ? bound->GetItem(Index) : nullptr;
}

} // namespace kvx
