#include "automation/query/kvx_fields.h"

#include "database/internal_datasets.h"
#include "database/kvx_strings.h"
#include "database/xquery.h"
#include "platform/format_settings.h"

namespace kvx {

// ---- One field --------------------------------------------------------------------------

TKvxField::TKvxField(TXField* Field)
    : TBasisAutoIntfObject(QStringLiteral("Dalvenor50.Tlb"), LIBID_Dalvenor50(), IKvxField::IID()),
      FDataSet(Field->DataSet()),
      FIndex(Field->Index()),
      FName(Field->FieldName())
{
}

TKvxField::~TKvxField() = default;

void* TKvxField::GetInterface(const QUuid& iid)
{
    if (iid == IKvxField::IID())
        return static_cast<IKvxField*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

TXField& TKvxField::Field() const
{
    TXField* f = FDataSet && FIndex < FDataSet->FieldsCount() ? FDataSet->Field(FIndex) : nullptr;
    if (!f || f->FieldName() != FName)
        throw Exception(QStringLiteral("The field %1 no longer belongs to its query").arg(FName));
    return *f;
}

HRESULT TKvxField::Get_FieldName(QString* Value)
{
    return SafeCall([&] { *Value = Field().FieldName(); });
}

HRESULT TKvxField::Get_DataType(std::int32_t* Value)
{
    return SafeCall([&] { *Value = Field().DataType(); });
}

HRESULT TKvxField::Get_AsString(QString* Value)
{
    return SafeCall([&] { *Value = Field().AsString(); });
}

HRESULT TKvxField::Set_AsString(const QString& Value)
{
    return SafeCall([&] { Field().SetAsString(Value); });
}

HRESULT TKvxField::Get_AsInteger(std::int32_t* Value)
{
    return SafeCall([&] { *Value = Field().AsInteger(); });
}

HRESULT TKvxField::Set_AsInteger(std::int32_t Value)
{
    return SafeCall([&] { Field().SetAsInteger(Value); });
}

HRESULT TKvxField::Get_AsDateTime(double* Value)
{
    return SafeCall([&] { *Value = Field().AsDateTime().Value(); });
}

HRESULT TKvxField::Set_AsDateTime(double Value)
{
    return SafeCall([&] { Field().SetAsDateTime(TDateTime(Value)); });
}

HRESULT TKvxField::Get_AsVariant(QVariant* Value)
{
    return SafeCall([&] { *Value = Field().Value(); });
}

HRESULT TKvxField::Set_AsVariant(const QVariant& Value)
{
    return SafeCall([&] { Field().SetValue(Value); });
}

HRESULT TKvxField::Get_AsFloat(double* Value)
{
    return SafeCall([&] { *Value = Field().AsFloat(); });
}

HRESULT TKvxField::Set_AsFloat(double Value)
{
    return SafeCall([&] { Field().SetAsFloat(Value); });
}

HRESULT TKvxField::Get_DisplayText(QString* Value)
{
    return SafeCall([&] {
        const TXField& f = Field();
        const TDateTime d = f.AsDateTime();
        switch (f.DataType()) {
        case ftDate:
            *Value = f.IsNull() || d.IsNoDate() ? QString() : DateToStr(d);
            break;
        case ftTime:
            *Value = f.IsNull() ? QString() : TimeToStr(d);
            break;
        case ftDateTime:
        case ftTimeStamp:
            *Value = f.IsNull() || d.IsNoDate() ? QString() : DateTimeToStr(d);
            break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
        case ftSingle:
        case ftExtended:
            *Value = f.IsNull() ? QString() : FloatToStr(f.AsFloat());
            break;
        default:
            *Value = f.AsString();
        }
    });
}

QString TKvxField::disp_GetFieldName()
{
    QString v;
    DispatchResult(Get_FieldName(&v));
    return v;
}

int TKvxField::disp_GetDataType()
{
    std::int32_t v = 0;
    DispatchResult(Get_DataType(&v));
    return v;
}

QString TKvxField::disp_GetAsString()
{
    QString v;
    DispatchResult(Get_AsString(&v));
    return v;
}

void TKvxField::disp_SetAsString(const QString& v) { DispatchResult(Set_AsString(v)); }

int TKvxField::disp_GetAsInteger()
{
    std::int32_t v = 0;
    DispatchResult(Get_AsInteger(&v));
    return v;
}

void TKvxField::disp_SetAsInteger(int v) { DispatchResult(Set_AsInteger(v)); }

double TKvxField::disp_GetAsDateTime()
{
    double v = 0;
    DispatchResult(Get_AsDateTime(&v));
    return v;
}

void TKvxField::disp_SetAsDateTime(double v) { DispatchResult(Set_AsDateTime(v)); }

QVariant TKvxField::disp_GetAsVariant()
{
    QVariant v;
    DispatchResult(Get_AsVariant(&v));
    return v;
}

void TKvxField::disp_SetAsVariant(const QVariant& v) { DispatchResult(Set_AsVariant(v)); }

double TKvxField::disp_GetAsFloat()
{
    double v = 0;
    DispatchResult(Get_AsFloat(&v));
    return v;
}

void TKvxField::disp_SetAsFloat(double v) { DispatchResult(Set_AsFloat(v)); }

QString TKvxField::disp_GetDisplayText()
{
    QString v;
    DispatchResult(Get_DisplayText(&v));
    return v;
}

// ---- Field definitions ------------------------------------------------------------------

std::shared_ptr<const TKvxFieldDefList> QueryFieldDefs(const TXQuery& Query)
{
    auto defs = std::make_shared<TKvxFieldDefList>();
    const IXQuerySubCompInt* source = Query.InternalDataset();
    const QList<TDBFieldDef>* columns = source ? &source->GetFields() : nullptr;
    for (int i = 0; i < Query.FieldsCount(); ++i) {
        const TXField* f = Query.Field(i);
        TKvxFieldDef d;
        d.FieldNo = i + 1;
        d.InternalCalcField = f->FieldKind() == TFieldKind::fkInternalCalc;
        d.DataType = f->DataType();
        d.Size = f->Size();
        d.Name = f->FieldName();
        // Columns of the result itself carry what the server declared.
        if (columns && i < columns->size()) {
            d.Required = (*columns)[i].Required;
            d.Precision = (*columns)[i].Precision;
        }
        defs->push_back(std::move(d));
    }
    return defs;
}

TKvxFieldDefs::TKvxFieldDefs(std::shared_ptr<const TKvxFieldDefList> FldDefs)
    : TBasisAutoIntfObject(QStringLiteral("Dalvenor50.Tlb"), LIBID_Dalvenor50(), IKvxFieldDefs::IID()),
      FFieldDefs(std::move(FldDefs))
{
}

TKvxFieldDefs::~TKvxFieldDefs() = default;

void* TKvxFieldDefs::GetInterface(const QUuid& iid)
{
    if (iid == IKvxFieldDefs::IID())
        return static_cast<IKvxFieldDefs*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

template <class F>
HRESULT TKvxFieldDefs::ReadDef(std::int32_t Index, F&& Read)
{
    return SafeCall([&] {
        if (FFieldDefs && Index >= 0 && static_cast<size_t>(Index) < FFieldDefs->size())
            Read((*FFieldDefs)[static_cast<size_t>(Index)]);
    });
}

HRESULT TKvxFieldDefs::Get_FieldNo(std::int32_t Index, std::int32_t* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = d.FieldNo; });
}

HRESULT TKvxFieldDefs::Get_InternalCalcField(std::int32_t Index, WordBool* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = ToWordBool(d.InternalCalcField); });
}

HRESULT TKvxFieldDefs::Get_Required(std::int32_t Index, WordBool* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = ToWordBool(d.Required); });
}

HRESULT TKvxFieldDefs::Get_DataType(std::int32_t Index, std::int32_t* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = d.DataType; });
}

HRESULT TKvxFieldDefs::Get_Precision(std::int32_t Index, std::int32_t* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = d.Precision; });
}

HRESULT TKvxFieldDefs::Get_Size(std::int32_t Index, std::int32_t* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = d.Size; });
}

HRESULT TKvxFieldDefs::Get_Name(std::int32_t Index, QString* Value)
{
    return ReadDef(Index, [&](const TKvxFieldDef& d) { *Value = d.Name; });
}

HRESULT TKvxFieldDefs::Get_Count(std::int32_t* Value)
{
    return SafeCall([&] {
        if (FFieldDefs)
            *Value = static_cast<std::int32_t>(FFieldDefs->size());
    });
}

int TKvxFieldDefs::FieldNo(int Index)
{
    std::int32_t v = 0;
    DispatchResult(Get_FieldNo(Index, &v));
    return v;
}

bool TKvxFieldDefs::InternalCalcField(int Index)
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(Get_InternalCalcField(Index, &v));
    return FromWordBool(v);
}

bool TKvxFieldDefs::Required(int Index)
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(Get_Required(Index, &v));
    return FromWordBool(v);
}

int TKvxFieldDefs::DataType(int Index)
{
    std::int32_t v = 0;
    DispatchResult(Get_DataType(Index, &v));
    return v;
}

int TKvxFieldDefs::Precision(int Index)
{
    std::int32_t v = 0;
    DispatchResult(Get_Precision(Index, &v));
    return v;
}

int TKvxFieldDefs::Size(int Index)
{
    std::int32_t v = 0;
    DispatchResult(Get_Size(Index, &v));
    return v;
}

QString TKvxFieldDefs::Name(int Index)
{
    QString v;
    DispatchResult(Get_Name(Index, &v));
    return v;
}

int TKvxFieldDefs::disp_GetCount()
{
    std::int32_t v = 0;
    DispatchResult(Get_Count(&v));
    return v;
}

} // namespace kvx
