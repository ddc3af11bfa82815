#include "core/custom_prm.h"

#include "core/lookup_trees.h"
#include "core/sql_dialect.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvx {

namespace {

QMutex& OpenerMutex()
{
    static QMutex m;
    return m;
}

TPrgItemsOpener& Opener()
{
    static TPrgItemsOpener o;
    return o;
}

template <std::size_t N>
void PutField(char16_t (&field)[N], const QString& text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), N);
    std::memcpy(field, text.utf16(), n * sizeof(char16_t));
}

template <std::size_t N>
QString FieldText(const char16_t (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != u'\0')
        ++n;
    return QString(reinterpret_cast<const QChar*>(field), static_cast<qsizetype>(n));
}

TOzelPrgRec MakeRecord(const QString& group, const QString& key, const QString& value)
{
    TOzelPrgRec rec;
    PutField(rec.GrupKod, group);
    PutField(rec.Anahtar, key);
    PutField(rec.Deger, value);
    return rec;
}

TOzelPrgRec ReadRecord(const void* block)
{
    TOzelPrgRec rec;
    std::memcpy(&rec, block, sizeof rec);
    return rec;
}

bool IsInternalObjGroup(const QString& storedGroup) { return storedGroup == InternalObjGroup(); }

bool IsInternalObjRecKey(const QString& recKey)
{
    return recKey.startsWith(ParamRecKey(InternalObjGroup(), QString()));
}

} // namespace

// ---- Loading seam ---------------------------------------------------------------------

QStringList PrgItemsQueryLines()
{
    return {PrgItemsSelectText() + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("PRGOZELPRM")),
            BuildPrgParamWhere(QString(), QString())};
}

TPrgItemsOpener SetPrgItemsOpener(TPrgItemsOpener opener)
{
    QMutexLocker lock(&OpenerMutex());
    return std::exchange(Opener(), std::move(opener));
}

TPrgItemsOpener PrgItemsOpener()
{
    QMutexLocker lock(&OpenerMutex());
    return Opener();
}

// ---- TOzelPrgParam ----------------------------------------------------------------------

TOzelPrgParam::TOzelPrgParam() : FInternalList(std::make_unique<TRecordTree>(sizeof(TOzelPrgRec))) {}

TOzelPrgParam::~TOzelPrgParam() { Clear(); }

void TOzelPrgParam::Clear()
{
    QMutexLocker lock(&FLock);
    FInternalList->Clear();
}

bool TOzelPrgParam::FindValue(const QString& recKey)
{
    QMutexLocker lock(&FLock);
    return FInternalList->FindRecord(recKey);
}

bool TOzelPrgParam::FindGrpVal(const QString& grpName, const QString& keyName)
{
    return FindValue(ParamRecKey(grpName, keyName));
}

std::optional<QString> TOzelPrgParam::GetGrpValue(const QString& grpName, const QString& keyName)
{
    QMutexLocker lock(&FLock);
    if (!FInternalList->FindRecord(ParamRecKey(grpName, keyName)))
        return std::nullopt;
    return FieldText(ReadRecord(FInternalList->CurrentRecord()).Deger);
}

int TOzelPrgParam::GetGrpIntVal(const QString& grpName, const QString& keyName)
{
    return StrToInt(GetGrpValue(grpName, keyName).value_or(QString()));
}

double TOzelPrgParam::GetGrpDblVal(const QString& grpName, const QString& keyName)
{
    const TFormatSettings fs = FormatSettings();
    QString text = GetGrpValue(grpName, keyName).value_or(QString());
    if (!fs.ThousandSeparator.isNull())
        text.replace(fs.ThousandSeparator, fs.DecimalSeparator);
    return StrToFloat(text, fs);
}

TDateTime TOzelPrgParam::GetGrpDateVal(const QString& grpName, const QString& keyName)
{
    return StrToDate(GetGrpValue(grpName, keyName).value_or(QString()), FormatSettings());
}

QString TOzelPrgParam::GetValue(const QString& recKey)
{
    QMutexLocker lock(&FLock);
    if (!FInternalList->FindRecord(recKey))
        return QString();
    return FieldText(ReadRecord(FInternalList->CurrentRecord()).Deger);
}

void TOzelPrgParam::SetValue(const QString& recKey, const QString& value)
{
    if (IsInternalObjRecKey(recKey))
        return;
    QMutexLocker lock(&FLock);
    if (FInternalList->FindRecord(recKey)) {
        void* block = FInternalList->CurrentRecord();
        TOzelPrgRec rec = ReadRecord(block);
        PutField(rec.Deger, value);
        std::memcpy(block, &rec, sizeof rec);
        return;
    }
    const TOzelPrgRec rec = MakeRecord(QString(), QString(), value);
    FInternalList->AddRecord(recKey, &rec);
}

void TOzelPrgParam::AddRecordLocked(const TOzelPrgRec& rec)
{
    const QString group = FieldText(rec.GrupKod);
    if (IsInternalObjGroup(group))
        return;
    const QString recKey = ParamRecKey(group, FieldText(rec.Anahtar));
    if (FInternalList->FindRecord(recKey))
        return; // the first entry wins
    FInternalList->AddRecord(recKey, &rec);
}

void TOzelPrgParam::AddPrgItem(const QString& grpName, const QString& keyName, const QString& value)
{
    const TOzelPrgRec rec = MakeRecord(grpName, keyName, value);
    QMutexLocker lock(&FLock);
    AddRecordLocked(rec);
}

int TOzelPrgParam::GetCount() const
{
    QMutexLocker lock(&FLock);
    return FInternalList->Count();
}

TOzelPrgRec TOzelPrgParam::RecordAt(int index) const
{
    const void* block = index >= 0 && index < FInternalList->Count() ? FInternalList->Records(index) : nullptr;
    if (!block)
        throw ListIndexError(index);
    return ReadRecord(block);
}

QString TOzelPrgParam::GetGroups(int index) const
{
    QMutexLocker lock(&FLock);
    return FieldText(RecordAt(index).GrupKod);
}

QString TOzelPrgParam::GetKeys(int index) const
{
    QMutexLocker lock(&FLock);
    return FieldText(RecordAt(index).Anahtar);
}

QString TOzelPrgParam::GetValues(int index) const
{
    QMutexLocker lock(&FLock);
    return FieldText(RecordAt(index).Deger);
}

void TOzelPrgParam::LoadPrgItems() { LoadPrgItems(PrgItemsOpener()); }

void TOzelPrgParam::LoadPrgItems(const TPrgItemsOpener& opener)
{
    Clear();
    if (!opener)
        return;
    const QStringList sqlLines = PrgItemsQueryLines();
    std::unique_ptr<IPrgItemRows> rows;
    try {
        rows = opener(sqlLines);
    } catch (...) {
        // A company database without the table, or no connection: the
        // program runs on without custom parameters.
        return;
    }
    if (!rows)
        return;
    // The lock is taken per row, not around the reading: the database layer
    // may itself read parameters of this session while it fetches.
    TPrgItemRow row;
    while (rows->Next(row)) {
        const TOzelPrgRec rec = MakeRecord(row.Group, row.Key, row.Value);
        QMutexLocker lock(&FLock);
        AddRecordLocked(rec);
    }
}

// ---- TCustomPrm -------------------------------------------------------------------------

TCustomPrm::TCustomPrm() : FOzelPrgParam(std::make_unique<TOzelPrgParam>()) {}

TCustomPrm::~TCustomPrm() = default;

void* TCustomPrm::GetInterface(const QUuid& iid)
{
    if (iid == ICustomPrm::IID())
        return static_cast<ICustomPrm*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

HRESULT TCustomPrm::FindGrpVal(const QString& grpName, const QString& keyName, WordBool* result)
{
    if (!result)
        return E_POINTER;
    *result = VARIANT_FALSE;
    return SafeCall([&] { *result = ToWordBool(FOzelPrgParam->FindGrpVal(grpName, keyName)); });
}

HRESULT TCustomPrm::Get_Count(std::int32_t* result)
{
    if (!result)
        return E_POINTER;
    *result = FOzelPrgParam->GetCount();
    return S_OK;
}

HRESULT TCustomPrm::Get_Groups(std::int32_t index, QString* result)
{
    if (!result)
        return E_POINTER;
    result->clear();
    return SafeCall([&] { *result = FOzelPrgParam->GetGroups(index); });
}

HRESULT TCustomPrm::Get_Keys(std::int32_t index, QString* result)
{
    if (!result)
        return E_POINTER;
    result->clear();
    return SafeCall([&] { *result = FOzelPrgParam->GetKeys(index); });
}

HRESULT TCustomPrm::Get_Values(std::int32_t index, QString* result)
{
    if (!result)
        return E_POINTER;
    result->clear();
    return SafeCall([&] { *result = FOzelPrgParam->GetValues(index); });
}

HRESULT TCustomPrm::GrpStrValue(const QString& grpName, const QString& keyName, QString* result)
{
    if (!result)
        return E_POINTER;
    result->clear();
    return SafeCall([&] { *result = FOzelPrgParam->GetGrpValue(grpName, keyName).value_or(QString()); });
}

HRESULT TCustomPrm::GrpIntVal(const QString& grpName, const QString& keyName, std::int32_t* result)
{
    if (!result)
        return E_POINTER;
    *result = 0;
    return SafeCall([&] { *result = FOzelPrgParam->GetGrpIntVal(grpName, keyName); });
}

HRESULT TCustomPrm::GrpDblVal(const QString& grpName, const QString& keyName, double* result)
{
    if (!result)
        return E_POINTER;
    *result = 0;
    return SafeCall([&] { *result = FOzelPrgParam->GetGrpDblVal(grpName, keyName); });
}

HRESULT TCustomPrm::GrpDateVal(const QString& grpName, const QString& keyName, double* result)
{
    if (!result)
        return E_POINTER;
    *result = 0;
    return SafeCall([&] { *result = FOzelPrgParam->GetGrpDateVal(grpName, keyName).Value(); });
}

HRESULT TCustomPrm::LoadPrgItems()
{
    return SafeCall([&] { FOzelPrgParam->LoadPrgItems(); });
}

HRESULT TCustomPrm::AddPrgItem(const QString& grpName, const QString& keyName, const QString& value)
{
    return SafeCall([&] { FOzelPrgParam->AddPrgItem(grpName, keyName, value); });
}

HRESULT TCustomPrm::Get_Value(const QString& recKey, QString* result)
{
    if (!result)
        return E_POINTER;
    result->clear();
    return SafeCall([&] { *result = FOzelPrgParam->GetValue(recKey); });
}

HRESULT TCustomPrm::Set_Value(const QString& recKey, const QString& value)
{
    return SafeCall([&] { FOzelPrgParam->SetValue(recKey, value); });
}

} // namespace kvx
