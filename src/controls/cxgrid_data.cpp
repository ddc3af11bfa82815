// Data sources and the data controller of the component grid.
#include "controls/cxgrid.h"

#include "forms/grid_strings.h"
#include "platform/display_format.h"
#include "platform/json.h"
#include "platform/tdatetime.h"

#include <QColor>
#include <QDate>
#include <QDateTime>

namespace kvx {

namespace {

// An empty text counts as empty here, but 0 and false do not.
bool IsEmptyValue(const QVariant& v)
{
    return !v.isValid() || v.isNull() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
}

// Shared by the JSON conversion and by SetObjectValue of the list source, so a type added here
// changes both.
bool IsIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsCheckBoxColumn(const TKovaraCxGridColumn& c)
{
    return c.Editor == TCxEditorKind::CheckBox;
}

// Any one of the three marks is enough: the editor, the value type or the framework's column type.
// FloatColumn relies on this to keep dates, which can be stored as plain numbers, from being shown
// as numbers.
bool IsDateColumn(const TKovaraCxGridColumn& c)
{
    return c.Editor == TCxEditorKind::Date || c.ValueType == TCxValueType::DateTime ||
           c.KovaraOptions().GridColumnType == TKovara_GridColumType::CtypeDate;
}

// Null is tested first, because the conversions below would turn it into false, 0 or an empty
// text. Types that are neither boolean nor number, dates among them, are written as text.
TJsonValue ToJsonValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    const int id = v.metaType().id();
    if (id == QMetaType::Bool)
        return v.toBool();
    if (IsIntegerType(id))
        return v.toLongLong();
    if (id == QMetaType::Double || id == QMetaType::Float)
        return v.toDouble();
    return v.toString();
}

} // namespace

// With 0 decimals no point is added, which gives "#,###,0;-#,###,0"; a negative count is treated
// the same way.
QString KDSDisplayFormat(int Decimals)
{
    QString n = QStringLiteral("0");
    if (Decimals > 0)
        n += QLatin1Char('.') + QString(Decimals, QLatin1Char('0'));
    const QString half = QStringLiteral("#,###,") + n;
    return half + QStringLiteral(";-") + half;
}

// ---- TKovaraCustomDataSourceBase ----------------------------------------------------------------

TKovaraCxGridColumn* TKovaraCustomDataSourceBase::Column(int AItemHandle) const
{
    return FView ? FView->Columns(AItemHandle) : nullptr;
}

// A handle outside the list gives an invalid value, which the display shows as an empty cell. The
// const_cast is needed because GetObjectValue is not const: the list source fills its property
// cache while reading.
QVariant TKovaraCustomDataSourceBase::GetValue(int ARecordHandle, int AItemHandle) const
{
    if (ARecordHandle < 0 || ARecordHandle >= RecordCount())
        return {};
    return const_cast<TKovaraCustomDataSourceBase*>(this)->GetObjectValue(FTList->at(ARecordHandle), AItemHandle);
}

void TKovaraCustomDataSourceBase::SetValue(int ARecordHandle, int AItemHandle, const QVariant& AValue)
{
    if (ARecordHandle >= 0 && ARecordHandle < RecordCount())
        SetObjectValue(FTList->at(ARecordHandle), AItemHandle, AValue);
}

// Without a list the object is not taken over and nothing is refreshed.
void TKovaraCustomDataSourceBase::InsertRow(QObject* AnObject)
{
    if (!FTList)
        return;
    FTList->append(AnObject);
    DataChanged();
}

// The handler runs while the object is still in the list and may set handled to false to keep the
// row. Since handled starts as true, a source without a handler always removes it. The object is
// only taken out of the list here, not deleted.
void TKovaraCustomDataSourceBase::DeleteRow(int AnIndex)
{
    if (AnIndex < 0 || AnIndex >= RecordCount())
        return;
    bool handled = true;
    if (OnDataDelete)
        OnDataDelete(FTList->at(AnIndex), handled);
    if (!handled)
        return;
    FTList->removeAt(AnIndex);
    DataChanged();
}

// Every change to the list has to end here, because the controller keeps an arrangement of record
// indexes that is only rebuilt by Refresh.
void TKovaraCustomDataSourceBase::DataChanged()
{
    if (FView)
        FView->DataController()->Refresh();
}

// ---- TKovaraListDataSource ----------------------------------------------------------------------

const QList<QMetaProperty>& TKovaraListDataSource::PropertiesOf(const QMetaObject* Meta)
{
    auto it = fClassPropertyDic.find(Meta);
    if (it == fClassPropertyDic.end()) {
        QList<QMetaProperty> props;
        for (int i = 0; i < Meta->propertyCount(); ++i)
            props.append(Meta->property(i));
        it = fClassPropertyDic.insert(Meta, props);
    }
    return *it;
}

// Finds the property by name without regard to case and returns the first readable match. Qt lists
// inherited properties first, so a base class's property wins over one in a derived class whose
// name differs only in case. No match gives an invalid value.
QVariant TKovaraListDataSource::GetObjectValue(QObject* AObject, int AItemHandle)
{
    const TKovaraCxGridColumn* column = Column(AItemHandle);
    if (!AObject || !column)
        return {};
    const TKovaraCxColumnOptions& o = column->KovaraOptions();
    for (const QMetaProperty& p : PropertiesOf(AObject->metaObject())) {
        if (!p.isReadable() || QString::compare(QLatin1String(p.name()), o.DataPropName, Qt::CaseInsensitive) != 0)
            continue;
        const QVariant value = p.read(AObject);
        // With a list index the column shows one line of the list: index 1 of {"a", "b"} gives
        // "b", and index 2 gives an invalid value. A negative index passes the whole list on.
        if (p.metaType() == QMetaType::fromType<QStringList>() && o.DataPropListIndex >= 0) {
            const QStringList lines = value.toStringList();
            return o.DataPropListIndex < lines.size() ? QVariant(lines.at(o.DataPropListIndex)) : QVariant();
        }
        // The text is copied out of the record, so the value does not depend on the pointer
        // afterwards; a null pointer gives an invalid value.
        if (p.metaType() == QMetaType::fromType<PStringRecord>()) {
            const PStringRecord r = value.value<PStringRecord>();
            return r ? QVariant(r->StringValue) : QVariant();
        }
        return value;
    }
    return {};
}

// Writes to the first writable property of that name, and does nothing when there is none.
void TKovaraListDataSource::SetObjectValue(QObject* AObject, int AItemHandle, const QVariant& AValue)
{
    const TKovaraCxGridColumn* column = Column(AItemHandle);
    if (!AObject || !column)
        return;
    const QString& name = column->KovaraOptions().DataPropName;
    const QMetaObject* meta = AObject->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (!p.isWritable() || QString::compare(QLatin1String(p.name()), name, Qt::CaseInsensitive) != 0)
            continue;
        // An editor may deliver text, so the value is converted to the property's own kind first:
        // "12" becomes 12 for an integer or enum property, and a text that holds no number becomes
        // 0.
        QVariant v = AValue;
        if (p.isEnumType() || IsIntegerType(p.metaType().id()))
            v = v.toInt();
        else if (p.metaType().id() == QMetaType::Double || p.metaType().id() == QMetaType::Float)
            v = v.toDouble();
        else if (p.metaType().id() == QMetaType::Bool)
            v = v.toBool();
        p.write(AObject, v);
        return;
    }
}

// ---- TQueryData -------------------------------------------------------------------------------

QVariant TQueryData::GetValueDef(const QString& AKeyname, const QVariant& ADefaultValue) const
{
    for (const auto& [key, value] : FValues) {
        if (key == AKeyname)
            return value;
    }
    return ADefaultValue;
}

// An existing key is overwritten in place, so keys stay unique and keep the order in which they
// were first set. When a query has two fields of the same name, the later one's value remains.
void TQueryData::SetValue(const QString& AKeyname, const QVariant& AValue)
{
    for (auto& [key, value] : FValues) {
        if (key == AKeyname) {
            value = AValue;
            return;
        }
    }
    FValues.append({AKeyname, AValue});
}

QString TQueryData::ToJson() const
{
    TJsonValue o = TJsonValue::Object();
    for (const auto& [key, value] : FValues)
        o.Insert(key, ToJsonValue(value));
    return ToJsonText(o, TJsonEscaping::Off);
}

// ---- TKovaraXkvxSetDataSource ---------------------------------------------------------------------

QString TKovaraXkvxSetDataSource::KeyOf(const TKovaraCxGridColumn& Column)
{
    const QString& field = Column.KovaraOptions().DataFieldName;
    return field.isEmpty() ? Column.Name : field;
}

// Stands in for a missing value. Dates, images and the other types get none and stay empty.
QVariant TKovaraXkvxSetDataSource::DefaultOf(TKovara_GridColumType Type)
{
    switch (Type) {
    case TKovara_GridColumType::CtypeString: return QString();
    case TKovara_GridColumType::CtypeInt:
    case TKovara_GridColumType::CtypeDouble: return 0;
    case TKovara_GridColumType::CtypeBoolean: return false;
    default: return {};
    }
}

// A null field is replaced by its type's default, so an integer column shows 0 and not an empty
// cell. Boolean columns are then turned from their stored text into true or false.
QVariant TKovaraXkvxSetDataSource::GetObjectValue(QObject* AObject, int AItemHandle)
{
    const auto* row = qobject_cast<TQueryData*>(AObject);
    const TKovaraCxGridColumn* column = Column(AItemHandle);
    if (!row || !column)
        return {};
    const TKovaraCxColumnOptions& o = column->KovaraOptions();
    QVariant v = row->GetValueDef(KeyOf(*column), QVariant());
    if (!v.isValid() || v.isNull())
        v = DefaultOf(o.GridColumnType);
    if (o.GridColumnType == TKovara_GridColumType::CtypeBoolean) {
        // The false that DefaultOf gives for a missing value becomes an empty text here and so
        // ends as unchecked. With the usual texts, a stored "e" is raised to "E" and ends as
        // checked, and "H" as unchecked.
        const QString text = v.metaType().id() == QMetaType::Bool ? QString() : v.toString();
        return !text.isEmpty() && text.toUpper() == o.BoolToStr[1];
    }
    return v;
}

void TKovaraXkvxSetDataSource::SetObjectValue(QObject* AObject, int AItemHandle, const QVariant& AValue)
{
    auto* row = qobject_cast<TQueryData*>(AObject);
    const TKovaraCxGridColumn* column = Column(AItemHandle);
    if (!row || !column)
        return;
    const TKovaraCxColumnOptions& o = column->KovaraOptions();
    QVariant v = AValue;
    // This comes before the boolean step, so an empty value in a boolean column without a field
    // name first becomes false and is then stored as "H".
    if (o.DataFieldName.isEmpty() && IsEmptyValue(v))
        v = DefaultOf(o.GridColumnType);
    if (o.GridColumnType == TKovara_GridColumType::CtypeBoolean) {
        // Accepts a real boolean or the text "true" in any case; any other text counts as
        // unchecked. The row keeps the column's own text, so true is stored as "E" by default and
        // GetObjectValue reads it back as true.
        const bool checked = v.metaType().id() == QMetaType::Bool
                                 ? v.toBool()
                                 : v.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
        v = o.BoolToStr[checked ? 1 : 0];
    }
    row->SetValue(KeyOf(*column), v);
}

// ---- TKovaraCxDataController ---------------------------------------------------------------------

TKovaraCxDataController::TKovaraCxDataController(TKovaraCxGridTableView* View)
    : QAbstractTableModel(View), FView(View)
{
}

// The controller has either a source or records of its own, never both in use, so its own records
// are dropped here. The source is not owned: whoever owns it must pass null before destroying it.
void TKovaraCxDataController::SetCustomDataSource(TKovaraCustomDataSourceBase* Source)
{
    FDataSource = Source;
    FRecords.clear();
    Refresh();
}

int TKovaraCxDataController::RecordCount() const
{
    return FDataSource ? FDataSource->RecordCount() : static_cast<int>(FRecords.size());
}

// Applies only to the controller's own records; with a source the count comes from its list.
// Shrinking drops the last records, and growing adds empty ones whose cells read as invalid
// values.
void TKovaraCxDataController::SetRecordCount(int Count)
{
    if (FDataSource || Count < 0)
        return;
    FRecords.resize(static_cast<size_t>(Count));
    Refresh();
}

int TKovaraCxDataController::AppendRecord()
{
    if (FDataSource) {
        // Rows of a data source are added through the source itself.
        FDataSource->DataChanged();
        return 0;
    }
    // The record exists at once even while updates are held, so the returned index can be passed
    // to SetValue straight away.
    FRecords.emplace_back();
    Refresh();
    return static_cast<int>(FRecords.size()) - 1;
}

// With a source, its handler may refuse and the record then stays. Indexes above the deleted one
// move down by one, so several records have to be deleted from the highest down.
void TKovaraCxDataController::DeleteRecord(int RecordIndex)
{
    if (RecordIndex < 0 || RecordIndex >= RecordCount())
        return;
    if (FDataSource) {
        FDataSource->DeleteRow(RecordIndex);
        return;
    }
    FRecords.erase(FRecords.begin() + RecordIndex);
    Refresh();
}

// Takes a record index and not a table row; RecordIndexOfRow translates between them. The
// controller's own records grow only as far as they were written, so a column beyond a record's
// end reads as invalid.
QVariant TKovaraCxDataController::Value(int RecordIndex, int ColumnIndex) const
{
    if (RecordIndex < 0 || RecordIndex >= RecordCount() || ColumnIndex < 0)
        return {};
    if (FDataSource)
        return FDataSource->GetValue(RecordIndex, ColumnIndex);
    const QVector<QVariant>& r = FRecords[static_cast<size_t>(RecordIndex)];
    return ColumnIndex < r.size() ? r.at(ColumnIndex) : QVariant();
}

// Stores the value and repaints, but does not filter or sort again: the record keeps its place
// until the next Refresh, even if the new value would move it.
void TKovaraCxDataController::SetValue(int RecordIndex, int ColumnIndex, const QVariant& Value)
{
    if (RecordIndex < 0 || RecordIndex >= RecordCount() || ColumnIndex < 0)
        return;
    if (FDataSource) {
        FDataSource->SetValue(RecordIndex, ColumnIndex, Value);
    } else {
        QVector<QVariant>& r = FRecords[static_cast<size_t>(RecordIndex)];
        // A record is widened only when a column beyond its end is written: writing column 4 of an
        // empty record makes it 5 long and leaves 0 to 3 invalid.
        if (r.size() <= ColumnIndex)
            r.resize(ColumnIndex + 1);
        r[ColumnIndex] = Value;
    }
    if (ColumnIndex < static_cast<int>(FColumnDecimals.size())) {
        TColumnDecimals& decimals = FColumnDecimals[static_cast<std::size_t>(ColumnIndex)];
        const TColumnDecimals before = decimals;
        decimals.Take(Value);
        // One value can change how the whole column is shown, its decimals or whether it counts as
        // a float column. In that case all its rows are repainted and not just the edited one.
        if (FUpdateCount == 0 && (decimals.Decimals() != before.Decimals() || decimals.HasFloat() != before.HasFloat())
            && rowCount() > 0)
            emit dataChanged(index(0, ColumnIndex), index(rowCount() - 1, ColumnIndex));
    }
    // While updates are held the row lookup could rest on an outdated arrangement, so the repaint
    // is left to the refresh in EndUpdate.
    if (FUpdateCount > 0) {
        FDirty = true;
        return;
    }
    const int row = RowOfRecord(RecordIndex);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Only the text is replaced, so an operator chosen earlier for the column stays in force.
void TKovaraCxDataController::SetFilterText(int ColumnIndex, const QString& Text)
{
    TGridFilterCondition condition = FFilter.value(ColumnIndex);
    condition.Value = Text;
    SetFilterCondition(ColumnIndex, condition);
}

void TKovaraCxDataController::SetFilterCondition(int ColumnIndex, const TGridFilterCondition& Condition)
{
    // An inactive condition is still kept when its operator is not Contains, so the choice of
    // operator is not lost while the text is empty.
    if (Condition.Active() || Condition.Operator != TGridFilterOperator::Contains)
        FFilter.insert(ColumnIndex, Condition);
    else
        FFilter.remove(ColumnIndex);
    Refresh();
}

// Entries that only remember an operator may be present, so looking whether FFilter is empty would
// not be enough.
bool TKovaraCxDataController::FilterActive() const
{
    for (const TGridFilterCondition& c : FFilter)
        if (c.Active())
            return true;
    return false;
}

// Drops the remembered operators along with the conditions.
void TKovaraCxDataController::ClearFilter()
{
    if (FFilter.isEmpty())
        return;
    FFilter.clear();
    Refresh();
}

void TKovaraCxDataController::SetSortKeys(std::vector<TGridSortKey> Keys)
{
    FArrangement.SetSortKeys(std::move(Keys));
    Refresh();
}

void TKovaraCxDataController::SetGroupKeys(std::vector<TGridSortKey> Keys)
{
    FArrangement.SetGroupKeys(std::move(Keys));
    Refresh();
}

// Opening or closing a group changes which rows are visible but not the order of the records, so
// the model is reset without the filtering and sorting of Rebuild.
void TKovaraCxDataController::SetGroupExpanded(int Group, bool Expanded)
{
    beginResetModel();
    FArrangement.SetExpanded(Group, Expanded);
    endResetModel();
}

void TKovaraCxDataController::SetAllGroupsExpanded(bool Expanded)
{
    beginResetModel();
    FArrangement.SetAllExpanded(Expanded);
    endResetModel();
}

// The value is taken from the group's first arranged record. A column "City " with the value
// "Rome" gives "City : Rome  (", then the record count text and the closing bracket.
QString TKovaraCxDataController::GroupRowCaption(int Group) const
{
    const TGridGroup& g = FArrangement.Group(Group);
    const TKovaraCxGridColumn* c = FView->Columns(g.Column);
    return (c ? c->Caption.trimmed() : QString()) + QStringLiteral(" : ")
         + DisplayText(FArrangement.ArrangedRecord(g.Begin), g.Column) + QStringLiteral("  (")
         + GridOwnText(TGridOwnText::RecordCount).arg(g.RecordCount()) + u')';
}

// Used for ordering. SortNumber turns a text column into a numeric one here only; the filter asks
// ValueKind and so still compares the texts.
TGridKeyKind TKovaraCxDataController::KeyKind(int Column) const
{
    const TKovaraCxGridColumn* c = FView->Columns(Column);
    return c && c->SortNumber ? TGridKeyKind::Number : ValueKind(Column);
}

// An explicit value type decides first, and the editor only when that is Unchanged or String.
// Without a column the kind is text.
TGridKeyKind TKovaraCxDataController::ValueKind(int Column) const
{
    const TKovaraCxGridColumn* c = FView->Columns(Column);
    if (!c)
        return TGridKeyKind::Text;
    switch (c->ValueType) {
    case TCxValueType::Integer: case TCxValueType::Float: case TCxValueType::DateTime: case TCxValueType::Boolean:
        return TGridKeyKind::Number;
    default:
        break;
    }
    switch (c->Editor) {
    case TCxEditorKind::Calc: case TCxEditorKind::Spin: case TCxEditorKind::FloatSpin:
    case TCxEditorKind::Date: case TCxEditorKind::CheckBox:
        return TGridKeyKind::Number;
    default:
        return TGridKeyKind::Text;
    }
}

// Returns false when the cell holds no number; Value is then not to be used.
bool TKovaraCxDataController::NumberKey(int Record, int Column, double& Value) const
{
    const QVariant v = this->Value(Record, Column);
    if (const TKovaraCxGridColumn* c = FView->Columns(Column); c && c->SortNumber)
        return v.isValid() && !v.isNull() && c->SortNumber(v.toString(), Value);
    switch (v.typeId()) {
    case QMetaType::UnknownType: return false;
    case QMetaType::QDate: Value = double(v.toDate().toJulianDay()); return true;
    // Milliseconds become days with the time as a fraction: 1970-01-01 00:00 UTC gives 25569.0,
    // and noon UTC on the next day gives 25570.5.
    case QMetaType::QDateTime: Value = double(v.toDateTime().toMSecsSinceEpoch()) / 86400000.0 + 25569.0; return true;
    case QMetaType::QTime: Value = v.toTime().msecsSinceStartOfDay(); return true;
    case QMetaType::Bool: Value = v.toBool() ? 1 : 0; return true;
    default: {
        bool ok = false;
        Value = v.toDouble(&ok);
        return ok;
    }
    }
}

// Text is a view into Scratch, so it holds only until the caller changes or destroys Scratch. An
// invalid value gives false, which keeps it apart from an empty text.
bool TKovaraCxDataController::TextKey(int Record, int Column, std::string_view& Text, QByteArray& Scratch) const
{
    const QVariant v = Value(Record, Column);
    if (!v.isValid())
        return false;
    Scratch = v.toString().toUtf8();
    Text = std::string_view(Scratch.constData(), std::size_t(Scratch.size()));
    return true;
}

QString TKovaraCxDataController::GroupValueText(int Record, int Column) const { return DisplayText(Record, Column); }

// Calls may be nested; only the EndUpdate that brings the count back to 0 refreshes. Every call
// needs its EndUpdate, or the rows stay as they were.
void TKovaraCxDataController::BeginUpdate()
{
    ++FUpdateCount;
}

// An extra call at count 0 is ignored, and without a change in between nothing is rebuilt.
void TKovaraCxDataController::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FDirty)
        Refresh();
}

// The one way to a full rebuild. The reset makes attached views drop their current cell and
// selection, which is why the grid reads the focused record before it changes keys or groups.
void TKovaraCxDataController::Refresh()
{
    if (FUpdateCount > 0) {
        FDirty = true;
        return;
    }
    FDirty = false;
    beginResetModel();
    Rebuild();
    endResetModel();
}

// Runs inside the model reset of Refresh. It filters the records, hands those that pass to the
// arrangement for sorting and grouping, and then gathers each column's decimals.
void TKovaraCxDataController::Rebuild()
{
    const bool filtered = FilterActive();
    std::vector<int> passing;
    if (filtered) {
        const TGridCollation collation = SessionGridCollation();
        const int count = RecordCount();
        for (int r = 0; r < count; ++r) {
            bool pass = true;
            // A record must pass every condition, and the loop stops at the first that fails. Each
            // condition gets both the shown text and the raw value, since number columns are
            // compared differently from text columns.
            for (auto it = FFilter.cbegin(); pass && it != FFilter.cend(); ++it)
                pass = GridFilterAccepts(it.value(), DisplayText(r, it.key()), Value(r, it.key()),
                                         ValueKind(it.key()) == TGridKeyKind::Number, collation);
            if (pass)
                passing.push_back(r);
        }
    }
    // Sorting and grouping by columns that left the view end.
    auto inView = [this](std::vector<TGridSortKey> Keys) {
        // With 5 columns, a key on column 5 or above is dropped.
        std::erase_if(Keys, [this](const TGridSortKey& k) { return k.Column >= FView->ColumnCount(); });
        return Keys;
    };
    FArrangement.SetSortKeys(inView(FArrangement.SortKeys()));
    FArrangement.SetGroupKeys(inView(FArrangement.GroupKeys()));
    // The records may have changed behind the controller (its data source).
    FArrangement.RecordsChanged();
    // Null means that all records take part, while an empty list means that none passed; the two
    // must not be mixed up.
    FArrangement.Arrange(*this, filtered ? &passing : nullptr, SessionGridCollation());
    // Taken from all records and not only the filtered ones, so the decimals shown do not change
    // with the filter.
    FColumnDecimals.assign(static_cast<std::size_t>(FView->ColumnCount()), TColumnDecimals());
    const int count = RecordCount();
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < FView->ColumnCount(); ++c)
            FColumnDecimals[static_cast<std::size_t>(c)].Take(Value(r, c));
}

// A column's own setting wins, 0 included; -1 leaves it to the decimals gathered from the values,
// and only for float columns.
int TKovaraCxDataController::ShownDecimals(int ColumnIndex) const
{
    const TKovaraCxGridColumn* c = FView->Columns(ColumnIndex);
    if (c && c->Decimals >= 0)
        return c->Decimals;
    if (FloatColumn(ColumnIndex) && ColumnIndex < static_cast<int>(FColumnDecimals.size()))
        return FColumnDecimals[static_cast<std::size_t>(ColumnIndex)].Decimals();
    return 0;
}

// A column typed as Float counts even when it is empty; an Unchanged one counts only once a float
// value has been seen in it. Check box and date columns are ruled out first.
bool TKovaraCxDataController::FloatColumn(int ColumnIndex) const
{
    const TKovaraCxGridColumn* c = FView->Columns(ColumnIndex);
    if (!c || IsCheckBoxColumn(*c) || IsDateColumn(*c))
        return false;
    if (c->ValueType == TCxValueType::Float)
        return true;
    return c->ValueType == TCxValueType::Unchanged && ColumnIndex < static_cast<int>(FColumnDecimals.size())
        && FColumnDecimals[static_cast<std::size_t>(ColumnIndex)].HasFloat();
}

// The text for cells, group captions and the filter alike, so a user filters by what is on screen.
// Check boxes and dates are handled before numbers, because their values may be numbers too.
QString TKovaraCxDataController::DisplayText(int RecordIndex, int ColumnIndex) const
{
    const QVariant v = Value(RecordIndex, ColumnIndex);
    if (!v.isValid() || v.isNull())
        return {};
    const TKovaraCxGridColumn* c = FView->Columns(ColumnIndex);
    if (!c)
        return v.toString();
    if (IsCheckBoxColumn(*c))
        return v.toBool() ? c->CheckedText : c->UncheckedText;
    if (IsDateColumn(*c))
        return DisplayValue(v, TDisplayKind::Date);
    if (c->Decimals >= 0 || FloatColumn(ColumnIndex))
        return DisplayValue(v, TDisplayKind::Number, ShownDecimals(ColumnIndex));
    return DisplayValue(v);
}

// A table has no child rows, so Qt expects 0 for a valid parent; the same holds for columnCount.
int TKovaraCxDataController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCountVisible();
}

int TKovaraCxDataController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FView->ColumnCount();
}

QVariant TKovaraCxDataController::data(const QModelIndex& index, int role) const
{
    const int record = RecordIndexOfRow(index.row());
    const TKovaraCxGridColumn* c = FView->Columns(index.column());
    if (record < 0 || !c)
        return {};   // a group row: the view draws it
    switch (role) {
    case Qt::DisplayRole:
        // A check box column gives no text here, or it would be drawn beside the box; its text is
        // offered as the tool tip.
        return IsCheckBoxColumn(*c) ? QVariant() : QVariant(DisplayText(record, index.column()));
    case Qt::EditRole:
        return Value(record, index.column());
    case Qt::CheckStateRole:
        if (!IsCheckBoxColumn(*c))
            return {};
        return Value(record, index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        // Numbers line up on the right even where the column was left as designed.
        if (FloatColumn(index.column()))
            return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
        return static_cast<int>(c->Alignment);
    case Qt::BackgroundRole:
        // A record that may not be selected is shown grey, whatever the column's own colour.
        // Without the callback all records count as selectable.
        if (IsRecordSelectable && !IsRecordSelectable(record))
            return QColor(0x80, 0x80, 0x80);
        return c->ContentColor.isValid() ? QVariant(c->ContentColor) : QVariant();
    case Qt::ToolTipRole:
        return IsCheckBoxColumn(*c) ? QVariant(DisplayText(record, index.column())) : QVariant();
    default:
        return {};
    }
}

// Gets table rows, translates them to records, and refuses group rows. Returning false tells the
// view that nothing was stored.
bool TKovaraCxDataController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int record = RecordIndexOfRow(index.row());
    const TKovaraCxGridColumn* c = FView->Columns(index.column());
    if (record < 0 || !c)
        return false;
    if (role == Qt::CheckStateRole) {
        if (IsRecordSelectable && !IsRecordSelectable(record))
            return false;
        // Only a full check counts as true; a partial one is stored as false.
        SetValue(record, index.column(), value.toInt() == Qt::Checked);
        // The check box change is committed at once, and only after the value is stored, since a
        // refresh reads the values again.
        FView->ApplyChanges();
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    QVariant v = value;
    // Editors may return text, so the value is brought to the column's type before it is stored:
    // "7" becomes 7 in an Integer column.
    switch (c->ValueType) {
    case TCxValueType::String: v = v.toString(); break;
    case TCxValueType::Integer: v = v.toInt(); break;
    case TCxValueType::Float: v = v.toDouble(); break;
    case TCxValueType::Boolean: v = v.toBool(); break;
    default: break;
    }
    SetValue(record, index.column(), v);
    return true;
}

// Editing needs the view, the column and a record row to allow it; a group row can only be
// selected. A check box column is made checkable and not editable, so no text editor opens over
// it.
Qt::ItemFlags TKovaraCxDataController::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TKovaraCxGridColumn* c = FView->Columns(index.column());
    if (!c || !FView->Editing || !c->Editing || RecordIndexOfRow(index.row()) < 0)
        return f;
    return f | (IsCheckBoxColumn(*c) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

QVariant TKovaraCxDataController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // An empty text keeps Qt from numbering the rows, which the base class would do.
    if (orientation == Qt::Vertical)
        return QString();
    const TKovaraCxGridColumn* c = FView->Columns(section);
    return c ? QVariant(c->Caption) : QVariant();
}

} // namespace kvx
