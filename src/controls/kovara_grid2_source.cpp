// TKovaraGrid2 with its source query: keys, positioning, record changes and quick search.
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

namespace {

// Invalid and null values both read as empty text, so callers need a single test for "no value".
QString CellText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

} // namespace

// ---- The source query ------------------------------------------------------------------

QStringList TKovaraGrid2::KeyFields() const
{
    QStringList keys;
    if (FSourceQuery)
        for (const QString& f : FSourceQuery->MasterFields())
            keys << WithoutAlias(f);
    return keys;
}

// Finds for each key the first column bound to it, ignoring case. The result holds column indexes,
// so it is valid only while the columns keep their places; PositionSourceBySelection and
// MatchRecord both read it.
void TKovaraGrid2::RefreshKeyColumns()
{
    FKeyColumns.clear();
    for (const QString& key : KeyFields()) {
        for (int c = 0; c < ColCount(); ++c)
            if (Model().Column(c).BoundField.compare(key, Qt::CaseInsensitive) == 0) {
                FKeyColumns << c;
                break;
            }
    }
}

// Out of range rows are ignored, including the -1 that RowOfRecord gives for a record that is not
// shown. Find is held in FFindKeyState only while the selection changes: a
// PositionSourceBySelection triggered by that change then sends no FindKey to the source.
void TKovaraGrid2::FocusRecordRow(int ViewRow, bool Find)
{
    if (ViewRow < 0 || ViewRow >= ShownRowCount())
        return;
    FFindKeyState = Find;
    const QModelIndex i = Model().index(ViewRow, FixedCols() < ColCount() ? FixedCols() : 0);
    DataView()->setCurrentIndex(i);
    DataView()->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FFindKeyState = false;
}

void TKovaraGrid2::SourceNavigate(TFetchOperation Code)
{
    const int row = FocusedRow();
    if (row < 0)
        return;
    const int rows = ShownRowCount();
    int target = -1;
    switch (Code) {
    // On the last of 5 rows, row 4, the test 5 < 5 fails and target stays -1.
    case TFetchOperation::foNext: target = row + 1 < rows ? row + 1 : -1; break;
    case TFetchOperation::foPrior: target = row > 0 ? row - 1 : -1; break;
    case TFetchOperation::foFirst: target = rows > 0 ? 0 : -1; break;
    case TFetchOperation::foLast: target = rows > 0 ? rows - 1 : -1; break;
    default: break;
    }
    // At either end (and for codes that are no move) the current row stays:
    // jumping elsewhere would show a row the source is not on.
    if (target < 0)
        return;
    // The focus has to move first, because PositionSourceBySelection takes its keys from the
    // focused row.
    FocusRecordRow(target, false);
    PositionSourceBySelection();
}

void TKovaraGrid2::PositionSourceBySelection()
{
    const int row = FocusedRow();
    if (row < 0 || !FSourceQuery)
        return;
    const int record = RecordOfRow(row);
    // While FRowSelected is set, ApplyDataChange returns at once, so a change reported by the
    // source during FindKey does not come back into the grid. The guard resets the flag if
    // something throws; on the normal path it is reset by hand, before AfterNavigate runs.
    FRowSelected = true;
    auto clear = qScopeGuard([this] { FRowSelected = false; });
    QStringList keys;
    for (int c : FKeyColumns) {
        const QVariant& v = Model().Value(record, c);
        const TGridValueType t = Model().Column(c).ValueType;
        // A key without a value is sent as a marker that depends on the column type: the text of
        // date -1, "0" for numbers, "#Null#" for the rest. A row with 12 and an empty text column
        // gives "12" and "#Null#".
        if (t == TGridValueType::DateTime)
            keys << (v.isValid() ? DateTimeToStr(TDateTime(v.toDouble())) : DateTimeToStr(TDateTime(-1.0)));
        else if (t == TGridValueType::Smallint || t == TGridValueType::Float)
            keys << (v.isValid() ? v.toString() : QStringLiteral("0"));
        else
            keys << (v.isValid() ? v.toString() : QStringLiteral("#Null#"));
    }
    if (!keys.isEmpty() && !FFindKeyState) {
        FSourceQuery->SetFromGrid(false);
        FSourceQuery->FindKey(keys);
    }
    clear.dismiss();
    FRowSelected = false;
    SetSelectedRecord(record);
    if (AfterNavigate)
        AfterNavigate(*this);
}

// The source is positioned after the handler, so from the row that has the focus once OnDblClick
// has returned. The space key takes this path too.
void TKovaraGrid2::ViewDblClick()
{
    if (OnDblClick)
        OnDblClick(*this);
    PositionSourceBySelection();
}

void TKovaraGrid2::ViewKeyPress(QKeyEvent& Key)
{
    TStrGrid2::ViewKeyPress(Key);
    if (Key.key() == Qt::Key_Space)
        ViewDblClick();
}

// Returns a view row when VisibleRows is set, otherwise a record number, and -1 when nothing
// matches. The first match wins, and without key columns no record matches.
int TKovaraGrid2::MatchRecord(const QStringList& Keys, bool VisibleRows) const
{
    const QStringList keyFields = KeyFields();
    const int count = VisibleRows ? ShownRowCount() : RowCount();
    for (int i = 0; i < count; ++i) {
        const int record = VisibleRows ? RecordOfRow(i) : i;
        if (record < 0)
            continue;   // a group row
        bool match = !FKeyColumns.isEmpty();
        for (int k = 0; k < FKeyColumns.size() && match; ++k) {
            // Keys marked with a star are not compared and cannot rule a record out.
            if (k < keyFields.size() && keyFields[k].startsWith(u'*'))
                continue;
            const QVariant& v = Model().Value(record, FKeyColumns[k]);
            const QString key = k < Keys.size() ? Keys[k] : QString();
            // A key that reads as an integer is also compared by number, so a cell with 7 matches
            // "007". A cell without a value matches only a key that is no integer, such as
            // "#Null#". Keys absent from the list count as empty text.
            bool isInt = false;
            key.toLongLong(&isInt);
            if (!v.isValid())
                match = !isInt;
            else
                match = CellText(v) == key || (isInt && v.toLongLong() == key.toLongLong());
        }
        if (match)
            return i;
    }
    return -1;
}

// Fills the columns of one record from lines of the form NAME:value. Values given in NewValues
// come first, then those of the source's current record; a column found in neither stays as it is.
void TKovaraGrid2::FillRecord(int Record, const QString& NewValues)
{
    QHash<QString, QString> values;
    for (const QString& line : NewValues.split(QStringLiteral("\r\n"))) {
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(u':');
        // Only the first colon separates, so "TIME:10:30" gives "10:30" for TIME. If a name occurs
        // twice, the later line wins.
        values.insert((colon < 0 ? line : line.left(colon)).toUpper(), colon < 0 ? QString() : line.mid(colon + 1));
    }
    TXQuery* source = FSourceQuery;
    // Runs over the column items if there are any, else over the plain columns with their bound
    // fields.
    for (int i = 0; i < StrColumns().Count() || (StrColumns().Count() == 0 && i < ColCount()); ++i) {
        int col;
        QString field;
        bool userColumn = false;
        if (StrColumns().Count() > 0) {
            const TStrColumn2& item = StrColumns().Items(i);
            col = item.OrderIndex;
            field = WithoutAlias(item.DataField()).toUpper();
            // Extended columns and detail items are passed over; the OrderIndex of a detail item
            // counts columns of the detail view and would hit the wrong column here.
            userColumn = item.Extended() || IsDetailItem(item);
        } else {
            col = i;
            field = Model().Column(i).BoundField.toUpper();
        }
        if (col >= ColCount() || field.isEmpty() || userColumn)
            continue;
        QVariant value;
        if (values.contains(field)) {
            value = values.value(field);
        } else if (source && source->State() == TDataSetState::dsBrowse && source->FindField(field)) {
            // The source is read only while it is browsing, not while a record is being edited or
            // inserted.
            value = source->FieldByName(field)->Value();
        } else {
            continue;
        }
        const QString text = CellText(value);
        const QVariant& old = Model().Value(Record, col);
        // A cell that never had a value stays invalid instead of turning into an empty text.
        if (!old.isValid() && text.isEmpty())
            continue;
        try {
            if (text.isEmpty() && Model().Column(col).ValueType == TGridValueType::DateTime)
                Model().SetValue(Record, col, QVariant());
            else
                Model().SetValue(Record, col, value);
        } catch (const std::exception&) {
            // A value the model refuses with an exception leaves the cell empty, and the remaining
            // columns are still filled.
            Model().SetValue(Record, col, QString());
        }
    }
}

// Brings a change of the source into the loaded rows: QueryType 1 appends a record, 2 rewrites
// one, 3 removes one, and any other value refreshes the record and focuses it. Values holds the
// key values, one per line, so "12\r\nTR" becomes the keys "12" and "TR".
void TKovaraGrid2::ApplyDataChange(const QString& Values, const QString& NewValues, int QueryType)
{
    if (!FDataLoadEnable || FRowSelected || !FActive)
        return;
    if (!IntegratedWithQuery && !(FSourceQuery && FSourceQuery->Found()))
        return;
    if (Values.trimmed().isEmpty())
        return;
    QStringList keys = Values.split(QStringLiteral("\r\n"));
    if (QueryType == 1) {
        // The new record goes on top at once; no new fetch is needed to show it.
        Model().AppendRecords(1);
        // The appended record has the highest number: with 10 records before, RowCount() is now 11
        // and the record is 10.
        const int record = RowCount() - 1;
        FillRecord(record, NewValues);
        Model().Flush();
        DataView()->clearSelection();
        if (ShowLastRecord)
            FocusRecordRow(RowOfRecord(record), true);
        return;
    }
    // All records are searched, not just the shown rows, so a filtered out record is updated as
    // well. The result is a record number and needs RowOfRecord before it can be focused.
    const int record = MatchRecord(keys, false);
    if (record < 0)
        return;
    if (QueryType == 2) {
        FillRecord(record, NewValues);
        if (OnAfterScroll)
            OnAfterScroll(*this);
        if (OnWriteData)
            OnWriteData(record);
    } else if (QueryType == 3) {
        Model().DeleteRecord(record);
        DataView()->clearSelection();
    } else {
        FillRecord(record, NewValues);
        if (OnAfterScrollAfterSelect)
            OnAfterScrollAfterSelect(*this);
        // Passing true keeps this focus change from sending the source another FindKey.
        FocusRecordRow(RowOfRecord(record), true);
    }
}

QString TKovaraGrid2::SortedFieldName() const
{
    const QHeaderView* header = DataView()->horizontalHeader();
    if (!header->isSortIndicatorShown() || header->sortIndicatorSection() < 0)
        return QString();
    return Model().Column(header->sortIndicatorSection()).BoundField.toUpper();
}

// Empty whenever SortedFieldName is empty, so callers never get a direction without a field.
QString TKovaraGrid2::SortedOrder() const
{
    if (SortedFieldName().isEmpty())
        return QString();
    return DataView()->horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder ? QStringLiteral("DESC")
                                                                                          : QStringLiteral("ASC");
}

// The guard hides the edit on every way out, including the early returns and an exception.
void TKovaraGrid2::IncrementalSearch(TKvxEdit* Edit)
{
    auto hide = qScopeGuard([Edit] { if (Edit) Edit->hide(); });
    if (!Edit || !FSourceQuery)
        return;
    const QString text = Edit->text().trimmed();
    // The edit's "Tag" property carries the index into StrColumns; without it the index is -1 and
    // the search ends here.
    const int item = Edit->property("Tag").isValid() ? Edit->property("Tag").toInt() : -1;
    if (text.isEmpty() || item < 0 || item >= StrColumns().Count())
        return;
    const QString dataField = StrColumns().Items(item).DataField();
    const int field = FFetchQuery->FieldIndex(WithoutAlias(dataField));
    if (field < 0)
        return;
    // The grid's own SQLFilter goes first; the filter of the grid query is used only when that one
    // is blank.
    QString filter = SQLFilter.trimmed();
    if (filter.isEmpty())
        filter = FGridQuery->GetFilter();
    const TDataBaseType type = CurrentBasisClass() ? CurrentBasisClass()->DataBaseType() : TDataBaseType::dtMsSQL;
    QStringList keys;
    // Unlike KeyFields, this keeps the aliases in the names, and it leaves out the starred fields.
    for (const QString& f : FSourceQuery->MasterFields())
        if (!f.startsWith(u'*'))
            keys << f;
    const QString sql = QuickSearchSQL(type, keys, FSourceQuery->TableName(), dataField,
                                       FFetchQuery->Fields()[field].DataType, text, filter);
    RunQuickSearch(*FSourceQuery, sql);
}

} // namespace kvx
