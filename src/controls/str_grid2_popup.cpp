// TStrGrid2's popup menu, saved layouts and exports.
#include "controls/grid_layout_store.h"
#include "controls/str_grid2.h"

#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"
#include "database/xquery.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSaveFile>
#include <QTextStream>

#include <xlsxwriter.h>

namespace kvx {

namespace {

QAction* NewItem(QObject* Owner, const char* Name, std::int32_t Number, const char* Literal, int Tag)
{
    auto* a = new QAction(GridMenuCaption(Number, QString::fromUtf8(Literal)), Owner);
    a->setObjectName(QString::fromLatin1(Name));
    a->setData(Tag);
    return a;
}

// The visible columns in the order the view shows them.
QList<int> ShownColumns(const QTableView& View, int ItemCount)
{
    QList<int> columns;
    const QHeaderView* header = View.horizontalHeader();
    for (int v = 0; v < ItemCount; ++v) {
        const int item = header->logicalIndex(v);
        if (item >= 0 && !View.isColumnHidden(item))
            columns.append(item);
    }
    return columns;
}

class TWorkbook {
public:
    explicit TWorkbook(const QString& FileName)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        FName = QFile::encodeName(FileName);
        FBook = workbook_new_opt(FName.constData(), &options);
        if (!FBook)
            throw Exception(QStringLiteral("The spreadsheet %1 cannot be created.").arg(FileName));
    }
    ~TWorkbook()
    {
        if (FBook)
            workbook_close(FBook); // only after a failure: the file is dropped below
    }
    lxw_workbook* Book() const { return FBook; }
    void Close(const QString& FileName)
    {
        const lxw_error error = workbook_close(std::exchange(FBook, nullptr));
        if (error != LXW_NO_ERROR)
            throw Exception(QStringLiteral("The spreadsheet %1 could not be written: %2")
                                .arg(FileName, QString::fromUtf8(lxw_strerror(error))));
    }

private:
    QByteArray FName;
    lxw_workbook* FBook = nullptr;
};

void CheckCell(lxw_error Error, const QString& FileName)
{
    if (Error != LXW_NO_ERROR)
        throw Exception(QStringLiteral("The spreadsheet %1 could not be written: %2")
                            .arg(FileName, QString::fromUtf8(lxw_strerror(Error))));
}

} // namespace

// ---- Popup -----------------------------------------------------------------------------------

void TStrGrid2::BuildPopupItems()
{
    FSendMenu = std::make_unique<QMenu>();
    FSendItem = FSendMenu->menuAction();
    FSendItem->setObjectName(QStringLiteral("mnInternalGonderItem"));
    FSendItem->setText(GridMenuCaption(1466, QString()));
    FSendItem->setData(0);
    QAction* excel = NewItem(FSendMenu.get(), "", 5420, "Excel", 1);
    FSendMenu->addAction(excel);
    connect(excel, &QAction::triggered, this, [this, excel] { SendIt(excel); });

    FGroupingItem = NewItem(this, "mnInternalSetGrouping", 5421, "Gruplama", 0);
    FGroupingItem->setCheckable(true);
    connect(FGroupingItem, &QAction::triggered, this, [this] { SetGrouping(FGroupingItem); });
    FBestFitItem = NewItem(this, "mnAutosizeColumns", 5650, "Kolonları Sığdır", 0);
    connect(FBestFitItem, &QAction::triggered, this, [this] { SetAutoSizeColumns(); });
    FFilterRowItem = NewItem(this, "mnAutoFilterRow", 7246, "Filtre Satırı", 0);
    FFilterRowItem->setCheckable(true);
    connect(FFilterRowItem, &QAction::triggered, this, [this] { SwitchFilterRow(FFilterRowItem); });

    FLayoutMenu = std::make_unique<QMenu>();
    FLayoutItem = FLayoutMenu->menuAction();
    FLayoutItem->setObjectName(QStringLiteral("mnInternalSetLayout"));
    FLayoutItem->setText(GridMenuCaption(5651, QStringLiteral("Görünüm Ayarları ")));
    QAction* save = NewItem(FLayoutMenu.get(), "mnInternalSaveLayOut", 5652, "Görünümü Sakla", 2);
    QAction* forget = NewItem(FLayoutMenu.get(), "mnInternaldeleteLayOut", 5653, "Standart Görünüm", 3);
    FLayoutMenu->addAction(save);
    FLayoutMenu->addAction(forget);
    connect(save, &QAction::triggered, this, [this, save] { SetLayout(save); });
    connect(forget, &QAction::triggered, this, [this, forget] { SetLayout(forget); });

    FOwnPopupMenu = std::make_unique<QMenu>();
    FMenuList = {FSendItem, FGroupingItem, FBestFitItem, FFilterRowItem, FLayoutItem};
}

void TStrGrid2::DoLoadLanguages() { FSendItem->setText(GridMenuCaption(1466, FSendItem->text())); }

void TStrGrid2::GridContextPopup()
{
    if (FCustomDataType)
        return;
    FFilterRowItem->setChecked(FilterRowVisible());
    const QModelIndex current = FView->currentIndex();
    Row = current.isValid() ? current.row() : -1;
    if (!FPopupMenu) {
        QMenu& own = *FOwnPopupMenu;
        own.addAction(FSendItem);
        own.addAction(FGroupingItem);
        if (FSaveLayoutEnable)
            own.addAction(FLayoutItem);
        own.addAction(FBestFitItem);
        own.addAction(FFilterRowItem);
        PreparePopupMenu(own);
        FPopupMenu = &own;
        return;
    }
    QMenu& menu = *FPopupMenu;
    AppendMenuItemOnce(menu, FGroupingItem);
    if (FGonderEnable) {
        FSendItem->setEnabled(true);
        AppendMenuItemOnce(menu, FSendItem);
    }
    if (FSaveLayoutEnable)
        AppendMenuItemOnce(menu, FLayoutItem);
    AppendMenuItemOnce(menu, FBestFitItem);
    AppendMenuItemOnce(menu, FFilterRowItem);
    PreparePopupMenu(menu);
}

void TStrGrid2::PreparePopupMenu(QMenu&) {}

bool TStrGrid2::GroupingBoxVisible() const { return !FGroupingBox->isHidden(); }

void TStrGrid2::SetGrouping(QAction* Sender)
{
    FGroupingBox->setVisible(!GroupingBoxVisible());
    if (Sender)
        Sender->setChecked(GroupingBoxVisible());
}

void TStrGrid2::SetAutoSizeColumns() { FView->resizeColumnsToContents(); }

bool TStrGrid2::FilterRowVisible() const { return !FFilterRow->isHidden(); }

void TStrGrid2::SwitchFilterRow(QAction* Sender)
{
    ShowFilterRow(!FilterRowVisible());
    if (Sender)
        Sender->setChecked(FilterRowVisible());
}

void TStrGrid2::ShowFilterRow(bool Show)
{
    FFilterRow->setVisible(Show);
    LayoutFilterRow();
}

void TStrGrid2::LayoutFilterRow()
{
    if (!FFilterRow || FFilterRow->isHidden())
        return;
    FFilterRow->SetColumnCount(ColCount());
    for (int item = 0; item < ColCount(); ++item)
        FFilterRow->SetCondition(item, FModel.Filters().value(item));
    FFilterRow->Layout();
}

void TStrGrid2::ApplyBestFitColumns(bool)
{
    if (FCustomDataType)
        return;
    // Records written just now are measured too, not only those the view
    // was told of.
    FModel.Flush();
    FView->resizeColumnsToContents();
}

// ---- Layouts ---------------------------------------------------------------------------------

QString TStrGrid2::GetLayoutKey()
    const
{
    const TBasisClass* session = CurrentBasisClass();
    const QStringList parts{
        QStringLiteral("KCXGRIDVIEW"),
        session ? session->DataBaseName() : QString(),
        objectName(),
        session ? session->Kovara_User_Name() : QString(),
        QString::number(session ? session->KovaraPrgId() : 0),
        QString::number(session ? session->Kovara_Modul() : -1),
        QString::number(session ? session->Kovara_Program() : -1)};
    return parts.join(QLatin1Char('_'));
}

QString TStrGrid2::GetLayoutInfoKey() const
{
    return QStringLiteral("KCXGRIDVIEW_INFO_") + GetLayoutKey().mid(int(sizeof("KCXGRIDVIEW_")) - 1);
}

QString TStrGrid2::StoreViewText(const QString& ViewName) const
{
    QJsonArray columns;
    const QHeaderView* header = FView->horizontalHeader();
    for (int item = 0; item < ColCount(); ++item) {
        const TStrGrid2Column& column = FModel.Column(item);
        QJsonObject c{{QStringLiteral("Name"), column.Name},
                      {QStringLiteral("Position"), header->visualIndex(item)},
                      {QStringLiteral("Width"), column.Width > 0 && FView->isColumnHidden(item) ? column.Width
                                                                                               : FView->columnWidth(item)},
                      {QStringLiteral("Visible"), column.Visible && (!FView->isColumnHidden(item) || ColumnGrouped(item))}};
        if (!column.BoundField.isEmpty())
            c.insert(QStringLiteral("DataBinding_Field"), column.BoundField);
        columns.append(c);
    }
    QJsonObject filter, operators;
    for (auto it = FModel.Filters().cbegin(); it != FModel.Filters().cend(); ++it) {
        if (it.key() >= ColCount())
            continue;
        filter.insert(FModel.Column(it.key()).Name, it.value().Value);
        if (it.value().Operator != TGridFilterOperator::Contains)
            operators.insert(FModel.Column(it.key()).Name, GridFilterOperatorKey(it.value().Operator));
    }
    auto keysOf = [this](const std::vector<TGridSortKey>& Keys) {
        QJsonArray a;
        for (const TGridSortKey& k : Keys)
            if (k.Column < ColCount())
                a.append(QJsonObject{{QStringLiteral("Name"), FModel.Column(k.Column).Name},
                                     {QStringLiteral("Descending"), k.Descending}});
        return a;
    };
    const auto& sort = SortKeys();
    const QJsonObject view{
        {QStringLiteral("View"), ViewName},
        {QStringLiteral("Columns"), columns},
        {QStringLiteral("SortColumn"), sort.empty() ? QString() : FModel.Column(sort.front().Column).Name},
        {QStringLiteral("SortDescending"), !sort.empty() && sort.front().Descending},
        {QStringLiteral("Sorting"), keysOf(sort)},
        {QStringLiteral("Grouping"), keysOf(GroupKeys())},
        {QStringLiteral("Filter"), filter},
        {QStringLiteral("FilterOperators"), operators},
        {QStringLiteral("GroupingBox"), GroupingBoxVisible()}};
    return QString::fromUtf8(QJsonDocument(view).toJson(QJsonDocument::Compact));
}

int TStrGrid2::ColumnCountOf(const QString& Text)
{
    if (Text.trimmed().isEmpty())
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8());
    return doc.isObject() ? int(doc.object().value(QStringLiteral("Columns")).toArray().size()) : 0;
}

void TStrGrid2::RestoreViewText(const QString& Text)
{
    const QJsonObject view = QJsonDocument::fromJson(Text.toUtf8()).object();
    QHash<QString, int> byName;
    for (int item = 0; item < ColCount(); ++item)
        byName.insert(FModel.Column(item).Name, item);
    QHeaderView* header = FView->horizontalHeader();
    QList<std::pair<int, int>> positions;
    for (const QJsonValue& v : view.value(QStringLiteral("Columns")).toArray()) {
        const QJsonObject c = v.toObject();
        const int item = byName.value(c.value(QStringLiteral("Name")).toString(), -1);
        if (item < 0)
            continue;
        TStrGrid2Column& column = FModel.Column(item);
        column.Visible = c.value(QStringLiteral("Visible")).toBool(true);
        column.Width = c.value(QStringLiteral("Width")).toInt(column.Width);
        if (c.contains(QStringLiteral("DataBinding_Field")))
            column.BoundField = c.value(QStringLiteral("DataBinding_Field")).toString();
        ApplyColumnToView(item);
        positions.append({c.value(QStringLiteral("Position")).toInt(item), item});
    }
    std::sort(positions.begin(), positions.end());
    for (const auto& [position, item] : positions)
        header->moveSection(header->visualIndex(item), std::clamp(position, 0, ColCount() - 1));
    auto keysOf = [&](const QJsonArray& Keys) {
        std::vector<TGridSortKey> keys;
        for (const QJsonValue& k : Keys) {
            const int item = byName.value(k.toObject().value(QStringLiteral("Name")).toString(), -1);
            if (item >= 0)
                keys.push_back({item, k.toObject().value(QStringLiteral("Descending")).toBool()});
        }
        return keys;
    };
    std::vector<TGridSortKey> sort = keysOf(view.value(QStringLiteral("Sorting")).toArray());
    if (sort.empty()) {
        // A layout from before multi-column sorting.
        const int sortItem = byName.value(view.value(QStringLiteral("SortColumn")).toString(), -1);
        if (sortItem >= 0)
            sort.push_back({sortItem, view.value(QStringLiteral("SortDescending")).toBool()});
    }
    FModel.Arrangement().SetSortKeys(std::move(sort));
    FModel.Arrangement().SetGroupKeys(keysOf(view.value(QStringLiteral("Grouping")).toArray()));
    FModel.ClearFilters();
    const QJsonObject filter = view.value(QStringLiteral("Filter")).toObject();
    const QJsonObject operators = view.value(QStringLiteral("FilterOperators")).toObject();
    for (auto it = filter.constBegin(); it != filter.constEnd(); ++it) {
        const int item = byName.value(it.key(), -1);
        if (item >= 0)
            FModel.SetFilter(item, {GridFilterOperatorOfKey(operators.value(it.key()).toString()), it.value().toString()});
    }
    for (auto it = operators.constBegin(); it != operators.constEnd(); ++it) {
        const int item = byName.value(it.key(), -1);
        if (item >= 0 && !filter.contains(it.key()))
            FModel.SetFilter(item, {GridFilterOperatorOfKey(it.value().toString()), QString()});
    }
    FGroupingBox->setVisible(view.value(QStringLiteral("GroupingBox")).toBool());
    FGroupingItem->setChecked(GroupingBoxVisible());
    Rearrange();
    LayoutFilterRow();
}

void TStrGrid2::SaveLayoutGrid()
{
    {
        const std::unique_ptr<IGridLayoutStore> store = CreateGridLayoutStore();
        const QString key = GetLayoutKey();
        store->OpenKey(key, true);
        store->WriteString(key, StoreViewText(key));
    }
    AfterSaveLayout();
}

void TStrGrid2::LoadLayoutGrid()
{
    {
        const std::unique_ptr<IGridLayoutStore> store = CreateGridLayoutStore();
        const QString key = GetLayoutKey();
        store->OpenKey(key, true);
        const QString text = store->ReadString(key);
        // A layout of another set of columns (the grid changed since it was
        // saved) is left alone.
        if (ColumnCountOf(text) == ColCount() && ColCount() > 0) {
            RestoreViewText(text);
            if (FModel.FilterActive())
                ShowFilterRow(true);
            FAutoBestAlreadyDone = true;
        }
    }
    AfterLoadLayout();
}

void TStrGrid2::DeleteLayoutGrid()
{
    {
        TXQuery query;
        query.Execute(QStringLiteral("DELETE FROM ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("KOVARAREGISTRY"))
                      + QStringLiteral(" WHERE  REGNAME = ") + SQLQuotedStr(GetLayoutKey().toUpper()));
    }
    AfterDeleteLayout();
}

void TStrGrid2::SetLayout(QAction* Sender)
{
    const int tag = Sender ? Sender->data().toInt() : 0;
    if (tag == 2)
        SaveLayoutGrid();
    else if (tag == 3)
        DeleteLayoutGrid();
}

// ---- Export ----------------------------------------------------------------------------------

void TStrGrid2::ExportToXlsxFile(const QString& FileName) const
{
    const_cast<TStrGrid2Model&>(FModel).Flush();
    TWorkbook book(FileName);
    lxw_worksheet* sheet = workbook_add_worksheet(book.Book(), nullptr);
    if (!sheet)
        throw Exception(QStringLiteral("The spreadsheet %1 cannot be created.").arg(FileName));
    const QList<int> columns = ShownColumns(*FView, ColCount());
    for (int c = 0; c < columns.size(); ++c) {
        const QByteArray caption = FModel.Column(columns[c]).Caption.toUtf8();
        CheckCell(worksheet_write_string(sheet, 0, lxw_col_t(c), caption.constData(), nullptr), FileName);
    }
    // Groups expanded, all records, in the order the grid shows them.
    const std::vector<int> rows = FModel.Arrangement().RowsAllExpanded();
    QString text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int record = rows[r];
        if (record < 0) {
            const QByteArray caption = GroupRowCaption(-record - 1).toUtf8();
            CheckCell(worksheet_write_string(sheet, lxw_row_t(r + 1), 0, caption.constData(), nullptr), FileName);
            continue;
        }
        for (int c = 0; c < columns.size(); ++c) {
            const int item = columns[c];
            const TStrGrid2Column& column = FModel.Column(item);
            const QVariant& value = FModel.Value(record, item);
            const lxw_row_t row = lxw_row_t(r + 1);
            lxw_error error = LXW_NO_ERROR;
            if (column.Editor == TGridEditorKind::CheckBox) {
                error = worksheet_write_boolean(sheet, row, lxw_col_t(c), value.toBool() ? 1 : 0, nullptr);
            } else if (IsNumericValueType(column.ValueType) && (value.typeId() == QMetaType::Double
                                                  || value.typeId() == QMetaType::LongLong)
                       && column.Editor != TGridEditorKind::Calc && !OnGetDisplayText
                       && !FModel.HasDisplayOverride(record, item, &text)) {
                error = worksheet_write_number(sheet, row, lxw_col_t(c), value.toDouble(), nullptr);
            } else {
                text = DisplayText(record, item);
                // A spreadsheet breaks lines at LF alone.
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                if (!text.isEmpty())
                    error = worksheet_write_string(sheet, row, lxw_col_t(c), text.toUtf8().constData(), nullptr);
            }
            CheckCell(error, FileName);
        }
    }
    book.Close(FileName);
}

void TStrGrid2::SendIt(QAction*)
{
    const TBasisClass* session = CurrentBasisClass();
    const std::int16_t module = session ? session->Kovara_Modul() : -1;
    const std::int16_t program = session ? session->Kovara_Program() : -1;
    if (!HasExcelExportRight(module, program)) {
        ShowMesaj(MessageTextOrNumber(7032, 255), 2);
        return;
    }
    if (OnBeforeExport)
        OnBeforeExport(*this);
    const QString file = GetWorkTempFolder() + QLatin1Char('{') + NewGuidText() + QStringLiteral("}.xlsx");
    ExportToXlsxFile(file);
    if (IsDesktopWebStyle()) {
        SendWebAction(TWebActionType::webActionDownload, file, QString(), QString(), QString(), QString());
        return;
    }
    try {
        ExecuteFile(OwningFormHandle(this), QStringLiteral("open"), file, 1, QString(), QString());
    } catch (const EKovaraWarning&) {
        // Nothing opens spreadsheets here: the user is told, the file stays.
        ShowMesaj(MessageTextOrNumber(1482, 255), 2);
    }
}

QString TStrGrid2::ExportToFile(const QString& AfileName)
{
    FModel.Flush();
    try {
        // Written under the name with the extension "txt", as the export names its files.
        const QFileInfo info(AfileName);
        QSaveFile file(info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0
                           ? AfileName
                           : info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".txt"));
        if (!file.open(QIODevice::WriteOnly))
            throw Exception(file.errorString());
        QTextStream out(&file);
        const QList<int> columns = ShownColumns(*FView, ColCount());
        QStringList line;
        for (int item : columns)
            line << FModel.Column(item).Caption;
        out << line.join(QLatin1Char('\t')) << "\r\n";
        for (const int record : FModel.Arrangement().RowsAllExpanded()) {
            line.clear();
            if (record < 0) {
                out << GroupRowCaption(-record - 1) << "\r\n";
                continue;
            }
            for (int item : columns)
                line << DisplayText(record, item);
            out << line.join(QLatin1Char('\t')) << "\r\n";
        }
        out.flush();
        if (!file.commit())
            throw Exception(file.errorString());
    } catch (const Exception&) {
        return QString();
    }
    return AfileName;
}

} // namespace kvx
