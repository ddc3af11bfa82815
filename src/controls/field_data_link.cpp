#include "controls/field_data_link.h"

#include "platform/format_settings.h"

namespace kvx {

TKvxDataSource::TKvxDataSource(TXKvxSet* DataSet, QObject* Parent) : QObject(Parent), FDataSet(DataSet) {}

void TKvxDataSource::SetDataSet(TXKvxSet* DataSet)
{
    FDataSet = DataSet;
    DataChanged();
}

void TKvxDataSource::DataChanged() { emit dataChangedSignal(); }
void TKvxDataSource::EditingChanged() { emit editingChangedSignal(); }
void TKvxDataSource::UpdateRecord() { emit updateRecordSignal(); }

TFieldDataLink::TFieldDataLink(QObject* Parent) : QObject(Parent) {}

void TFieldDataLink::SetDataSource(TKvxDataSource* Source)
{
    if (Source == FDataSource)
        return;
    for (const auto& c : FConnections)
        disconnect(c);
    FConnections.clear();
    FDataSource = Source;
    if (Source) {
        FConnections << connect(Source, &TKvxDataSource::dataChangedSignal, this, [this] { DataChange(); })
                     << connect(Source, &TKvxDataSource::editingChangedSignal, this,
                                [this] { SetEditing(Editing()); })
                     << connect(Source, &TKvxDataSource::updateRecordSignal, this, [this] { UpdateRecord(); })
                     // A freed source clears the link.
                     << connect(Source, &QObject::destroyed, this, [this] {
                            FDataSource = nullptr;
                            DataChange();
                        });
    }
    DataChange();
}

void TFieldDataLink::SetFieldName(const QString& Name)
{
    if (Name == FFieldName)
        return;
    FFieldName = Name;
    DataChange();
}

TXKvxSet* TFieldDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

bool TFieldDataLink::Active() const
{
    const TXKvxSet* ds = DataSet();
    return ds && ds->Active();
}

TXField* TFieldDataLink::Field() const
{
    const TXKvxSet* ds = DataSet();
    if (!ds || !ds->Active() || FFieldName.isEmpty())
        return nullptr;
    // Columns of SQL Server databases are kept upper case.
    if (TXField* f = ds->FindField(FFieldName))
        return f;
    return ds->FindField(FFieldName.toUpper());
}

void TFieldDataLink::SetReadOnly(bool v)
{
    FReadOnly = v;
    SetEditing(Editing());
}

bool TFieldDataLink::CanModify() const
{
    const TXField* f = Field();
    const TXKvxSet* ds = DataSet();
    return !FReadOnly && f && !f->ReadOnly() && ds->CanEdit() && ds->GetDataFlag();
}

bool TFieldDataLink::Edit()
{
    if (!FDataSource || !FDataSource->AutoEdit() || !CanModify())
        return Editing();
    SetEditing(true);
    return true;
}

bool TFieldDataLink::Editing() const
{
    if (FReadOnly || !Active())
        return false;
    const TDataSetState st = DataSet()->State();
    return FEditing || st == TDataSetState::dsEdit || st == TDataSetState::dsInsert;
}

void TFieldDataLink::SetEditing(bool v)
{
    FEditing = v && !FReadOnly && Active();
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::Reset()
{
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::DataChange()
{
    FModified = false;
    FEditing = false;
    if (OnDataChange)
        OnDataChange();
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::UpdateRecord()
{
    if (!FModified || !Field())
        return;
    if (OnUpdateData)
        OnUpdateData();
    FModified = false;
}

bool IsValidFieldChar(const TXField* Field, QChar Ch)
{
    if (!Field)
        return true;
    const TFieldType t = Field->DataType();
    const bool digitOrSign = (Ch >= u'0' && Ch <= u'9') || Ch == u'+' || Ch == u'-';
    if (IsIntegerFieldType(t))
        return digitOrSign;
    if (IsFloatFieldType(t))
        return digitOrSign || Ch == FormatSettings().DecimalSeparator || Ch == u'E' || Ch == u'e';
    return true;
}

} // namespace kvx
