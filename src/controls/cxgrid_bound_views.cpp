// The component grid's views bound to an object list or a query.
#include "controls/cxgrid.h"

#include "controls/grid_helper.h"
#include "core/message_texts.h"
#include "core/ui_dll_calls.h"
#include "database/xquery.h"
#include "core/host_files.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/grid_strings.h"
#include "platform/display_format.h"
#include "platform/tdatetime.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUuid>
#include <QVBoxLayout>

#include <limits>

namespace kvx {

// ---- Data-bound views ----------------------------------------------------------------------------

TKovaraDataBoundedView::TKovaraDataBoundedView(QObject* Parent, std::unique_ptr<TKovaraCustomDataSourceBase> Source)
    : TKovaraCxGridTableView(Parent), FCustomDataSource(std::move(Source))
{
    // The source finds its columns and its controller through the view; without one, its Column
    // gives null and its DataChanged does nothing.
    FCustomDataSource->SetView(this);
}

// The controller keeps a plain pointer to the source. Members are destroyed after this body, so
// the pointer is cleared while the source still exists.
TKovaraDataBoundedView::~TKovaraDataBoundedView()
{
    DataController()->SetCustomDataSource(nullptr);
}

// The selected cells come in no promised order, so the topmost row is searched for: rows 7, 3 and
// 5 give 3. That row is then turned into a record index, since sorting, grouping and filtering
// move records.
int TKovaraDataBoundedView::SelectedIndex() const
{
    if (!FOwnerGrid || !FOwnerGrid->Table()->selectionModel())
        return -1;
    int first = -1;
    for (const QModelIndex& i : FOwnerGrid->Table()->selectionModel()->selectedIndexes()) {
        if (first < 0 || i.row() < first)
            first = i.row();
    }
    return DataController()->RecordIndexOfRow(first);
}

QObject* TKovaraDataBoundedView::GetItem(int AnIndex) const
{
    const TObjectList* list = FCustomDataSource->GridData();
    if (AnIndex < 0 || !list || AnIndex >= list->size())
        return nullptr;
    return list->at(AnIndex);
}

void TKovaraDataBoundedView::ApplyChanges()
{
    try {
        FCustomDataSource->DataChanged();
    } catch (...) {
        // A refresh that fails leaves the rows as they are shown.
    }
}

QVariant TKovaraDataBoundedView::ControlValue(QObject* Item, int ColumnIndex)
{
    return FCustomDataSource->GetObjectValue(Item, ColumnIndex);
}

// Without a selected item the controls keep what they show. A column's own handler takes
// precedence; without one only a line edit is filled, and other kinds of control are left alone.
void TKovaraDataBoundedView::SetControlValues()
{
    QObject* item = SelectedItem();
    if (!item)
        return;
    for (int i = 0; i < ColumnCount(); ++i) {
        TKovaraCxGridColumn* c = Columns(i);
        QWidget* control = c->KovaraOptions().Control;
        if (!control)
            continue;
        const QVariant value = ControlValue(item, i);
        if (c->OnSetControlValues)
            c->OnSetControlValues(this, control, value);
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(value.toString());
    }
}

// SetCustomDataSource asks for a refresh itself. Inside the update this only marks the controller
// dirty, and EndUpdate then rebuilds once.
void TKovaraDataBoundedView::Bind(TObjectList* List)
{
    FCustomDataSource->SetGridData(List);
    DataController()->BeginUpdate();
    TryFinally([&] { DataController()->SetCustomDataSource(FCustomDataSource.get()); },
               [&] { DataController()->EndUpdate(); });
}

TKovaraCxGridListView::TKovaraCxGridListView(QObject* Parent)
    : TKovaraDataBoundedView(Parent, std::make_unique<TKovaraListDataSource>())
{
}

void TKovaraCxGridListView::BindToList(TObjectList* AList)
{
    Bind(AList);
}

TKovaraCxGridXQueryView::TKovaraCxGridXQueryView(QObject* Parent)
    : TKovaraDataBoundedView(Parent, std::make_unique<TKovaraXkvxSetDataSource>())
{
}

// This body runs before the base destructor, so the controller has to let go of the source here
// already; otherwise it could still read rows that FreeRows has deleted.
TKovaraCxGridXQueryView::~TKovaraCxGridXQueryView()
{
    DataController()->SetCustomDataSource(nullptr);
    FreeRows();
}

// The view owns the rows behind these plain pointers. Emptying the list keeps them from being
// deleted twice.
void TKovaraCxGridXQueryView::FreeRows()
{
    qDeleteAll(FRows);
    FRows.clear();
}

// Copies the whole query into rows of its own, so the view does not need the query afterwards. The
// rows are built in a local list first: if reading throws, they are freed and the rows bound
// before stay in place. The query is left at its end.
void TKovaraCxGridXQueryView::BindToQuery(TXQuery& AQuery)
{
    TObjectList rows;
    try {
        AQuery.First();
        while (!AQuery.Eof()) {
            auto* row = new TQueryData;
            // Appended before it is filled, so the catch block also frees a row whose fields fail
            // to read.
            rows.append(row);
            for (int i = 0; i < AQuery.FieldsCount(); ++i) {
                const TXField* f = AQuery.Field(i);
                if (IsDateFieldType(f->DataType())) {
                    // An unreadable date becomes the empty date in our copy;
                    // the caller's query is only read.
                    bool ok = false;
                    // Dates arrive as day numbers: 45000.5 is kept, while -1 or a text such as
                    // "abc" becomes the empty date.
                    const double d = f->Value().toDouble(&ok);
                    row->SetValue(f->FieldName(), ok && d >= 0 ? d : TDateTime::EmptyDate);
                } else if (f->IsBlob()) {
                    row->SetValue(f->FieldName(), f->AsString());
                } else {
                    row->SetValue(f->FieldName(), f->Value());
                }
            }
            AQuery.Next();
        }
    } catch (...) {
        qDeleteAll(rows);
        throw;
    }
    // The order matters: the controller is detached first, then the old rows are deleted, and only
    // then are the new ones bound.
    DataController()->SetCustomDataSource(nullptr);
    FreeRows();
    FRows = rows;
    Bind(&FRows);
    if (OnAfterBind)
        OnAfterBind(this);
}

// Reads the stored field directly and not through the source, so a boolean column hands its
// control the stored text, such as "E", and not true or false.
QVariant TKovaraCxGridXQueryView::ControlValue(QObject* Item, int ColumnIndex)
{
    const auto* row = qobject_cast<TQueryData*>(Item);
    const TKovaraCxGridColumn* c = Columns(ColumnIndex);
    if (!row || !c)
        return {};
    return row->GetValueDef(c->KovaraOptions().DataFieldName, QString());
}

} // namespace kvx
