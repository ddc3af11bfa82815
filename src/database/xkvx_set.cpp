#include "database/xkvx_set.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/database_dialect.h"
#include "core/debug_log.h"
#include "core/thread_contexts.h"
#include "database/db_texts.h"
#include "platform/format_settings.h"
#include "platform/message_box.h"
#include "platform/rtl_exceptions.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstring>

namespace kvx {

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

} // namespace

// ---- Date and time encoding ---------------------------------------------------------

TTimeStamp DateTimeToTimeStamp(double value)
{
    const qint64 ms = std::llround(value * static_cast<double>(kMSecsPerDay));
    TTimeStamp ts;
    ts.Date = kDateDelta + ms / kMSecsPerDay;
    ts.Time = std::llabs(ms) % kMSecsPerDay;
    return ts;
}

double TimeStampToDateTime(const TTimeStamp& ts)
{
    qint64 temp = (ts.Date - kDateDelta) * kMSecsPerDay;
    if (temp >= 0)
        temp += ts.Time;
    else
        temp -= ts.Time;
    return static_cast<double>(temp) / static_cast<double>(kMSecsPerDay);
}

double NormalizeDateTimeValue(TFieldType type, double value)
{
    // To the native form and back: dates keep only their day, times only their
    // whole seconds, and a time stamp of day 0 or 693594 at midnight is "no date".
    const TTimeStamp ts = DateTimeToTimeStamp(value);
    TTimeStamp back;
    switch (type) {
    case ftDate:
        back.Date = ts.Date;
        back.Time = 0;
        break;
    case ftTime:
        back.Date = kDateDelta;
        back.Time = (ts.Time / 1000) * 1000;
        break;
    case ftDateTime:
    case ftTimeStamp: {
        const qint64 native = (ts.Date == 0 && ts.Time == 0) ? 0 : ts.Date * kMSecsPerDay + ts.Time;
        back.Date = native / kMSecsPerDay;
        back.Time = native % kMSecsPerDay;
        break;
    }
    default:
        return value;
    }
    if (back.Time == 0 && (back.Date == 0 || back.Date == kDateDelta))
        return TDateTime::NoDate;
    return TimeStampToDateTime(back);
}

bool IsBlobFieldType(TFieldType type)
{
    switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsTextFieldType(TFieldType type)
{
    return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar
           || type == ftGuid;
}

bool IsIntegerFieldType(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        return true;
    default:
        return false;
    }
}

bool IsFloatFieldType(TFieldType type)
{
    return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd || type == ftSingle
           || type == ftExtended;
}

bool IsDateFieldType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

namespace {

double VariantToDateTime(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return TDateTime::FromDate(v.toDate());
    case QMetaType::QDateTime:
        return TDateTime::FromDateTime(v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().msecsSinceStartOfDay() / static_cast<double>(kMSecsPerDay);
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        TDateTime d;
        if (TryStrToDateTime(t, d))
            return d;
        if (TryStrToTime(t, d))
            return d;
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(t));
    }
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(v.toString()));
        return d;
    }
    }
}

double VariantToFloat(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        double d = 0;
        if (TryStrToFloat(t, d))
            return d;
        bool ok = false;
        d = t.toDouble(&ok);   // the database's own form ("1.5")
        if (ok)
            return d;
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(t));
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    return d;
}

qint64 VariantToInteger(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return std::llround(v.toDouble());
    bool ok = false;
    const qint64 n = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    if (!ok)
        throw InvalidIntegerError(v.toString());
    return n;
}

bool VariantToBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0") || t.isEmpty())
            return false;
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(t));
    }
    return v.toBool();
}

} // namespace

QVariant ConvertToFieldValue(TFieldType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (IsTextFieldType(type))
        return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
    if (type == ftLargeint)
        return QVariant(static_cast<qlonglong>(VariantToInteger(value)));
    if (IsIntegerFieldType(type))
        return QVariant(static_cast<int>(VariantToInteger(value)));
    if (IsFloatFieldType(type))
        return QVariant(VariantToFloat(value));
    if (type == ftBoolean)
        return QVariant(VariantToBool(value));
    if (IsDateFieldType(type))
        return QVariant(NormalizeDateTimeValue(type, VariantToDateTime(value)));
    if (IsBlobFieldType(type) || type == ftBytes || type == ftVarBytes) {
        if (value.typeId() == QMetaType::QByteArray)
            return value;
        return QVariant(value.toString().toUtf8());
    }
    return value;
}

// ---- Fields -------------------------------------------------------------------------------

TXField::TXField(TXKvxSet* dataSet, const QString& name, TFieldType type, int size, int index)
    : FDataSet(dataSet), FFieldName(name), FDataType(type), FSize(size), FIndex(index), FDisplayLabel(name)
{
}

QVariant TXField::Value() const
{
    if (!FDataSet || !FDataSet->GetDataFlag() || !FDataSet->Active())
        return QVariant();
    return FDataSet->GetFieldData(*this);
}

bool TXField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull();
}

QString TXField::AsString() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return QString();
    if (IsDateFieldType(FDataType)) {
        const TDateTime d(v.toDouble());
        if (FDataType == ftDate)
            return DateToStr(d);
        if (FDataType == ftTime)
            return TimeToStr(d);
        return DateTimeToStr(d);
    }
    if (IsFloatFieldType(FDataType))
        return FloatToStr(v.toDouble());
    if (FDataType == ftBoolean)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

int TXField::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return 0;
    return static_cast<int>(VariantToInteger(v));
}

qint64 TXField::AsLargeInt() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return 0;
    return VariantToInteger(v);
}

double TXField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return 0.0;
    if (IsDateFieldType(FDataType))
        return v.toDouble();
    return VariantToFloat(v);
}

TDateTime TXField::AsDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return TDateTime(0.0);
    if (IsDateFieldType(FDataType))
        return TDateTime(v.toDouble());
    return TDateTime(VariantToDateTime(v));
}

bool TXField::AsBoolean() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return false;
    return VariantToBool(v);
}

void TXField::SetValue(const QVariant& v)
{
    FDataSet->SetFieldData(*this, ConvertToFieldValue(FDataType, v));
}

void TXField::SetAsString(const QString& v)
{
    // An empty text is an empty value for texts and blobs, NULL for the others.
    if (v.isEmpty() && !IsTextFieldType(FDataType) && !IsBlobFieldType(FDataType)) {
        Clear();
        return;
    }
    SetValue(QVariant(v));
}

void TXField::SetAsInteger(int v) { SetValue(QVariant(v)); }
void TXField::SetAsLargeInt(qint64 v) { SetValue(QVariant(static_cast<qlonglong>(v))); }
void TXField::SetAsFloat(double v) { SetValue(QVariant(v)); }
void TXField::SetAsBoolean(bool v) { SetValue(QVariant(v)); }

void TXField::SetAsDateTime(TDateTime v)
{
    if (IsDateFieldType(FDataType))
        SetValue(QVariant(v.Value()));
    else if (IsTextFieldType(FDataType))
        SetValue(QVariant(DateTimeToStr(v)));
    else
        SetValue(QVariant(v.Value()));
}

void TXField::Clear() { FDataSet->SetFieldData(*this, QVariant()); }

// ---- Blob buffers -----------------------------------------------------------------------

QByteArray& TBlobBufMng::DataBySize(int Index, int Size)
{
    auto it = FData.find(Index);
    if (it == FData.end())
        it = FData.emplace(Index, QByteArray(Size, '\0')).first;
    return it->second;
}

void TBlobBufMng::ClearByIndex(int Index) { FData.erase(Index); }

void TBlobBufMng::ClearData()
{
    for (auto& [index, buf] : FData)
        buf.fill('\0');
}

void TBlobBufMng::Clear() { FData.clear(); }

QByteArray TBlobBufMng::Value(int Index) const
{
    const auto it = FData.find(Index);
    if (it == FData.end())
        return QByteArray();
    const qsizetype zero = it->second.indexOf('\0');
    return zero < 0 ? it->second : it->second.left(zero);
}

void TBlobBufMng::SetValue(int Index, const QByteArray& Bytes)
{
    QByteArray buf(Bytes.size() + 1, '\0');
    std::memcpy(buf.data(), Bytes.constData(), static_cast<size_t>(Bytes.size()));
    FData[Index] = buf;
}

TKvxBlobStream::TKvxBlobStream(TXField* Field, TBlobStreamMode Mode)
    : FField(Field), FDataSet(Field->DataSet()), FMode(Mode)
{
    QByteArray& buf = FDataSet->BlobMng().GetData(FField->Index());
    if (FMode == TBlobStreamMode::bmWrite) {
        buf.fill('\0');
        FDataSet->SetFieldFlagValue(FField->Index(), true);
    }
}

qint64 TKvxBlobStream::Size() const { return FDataSet->BlobMng().Value(FField->Index()).size(); }

qint64 TKvxBlobStream::Read(char* Buffer, qint64 Count)
{
    if (Count <= 0)
        return 0;
    const QByteArray value = FDataSet->BlobMng().Value(FField->Index());
    const qint64 n = std::max<qint64>(0, std::min<qint64>(Count, value.size() - FPosition));
    if (n > 0)
        std::memcpy(Buffer, value.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

qint64 TKvxBlobStream::Write(const char* Buffer, qint64 Count)
{
    if (Count <= 0)
        return 0;
    FDataSet->BlobMng().SetValue(FField->Index(), QByteArray(Buffer, static_cast<qsizetype>(Count)));
    FDataSet->SetFieldFlagValue(FField->Index(), true);
    return Count;
}

qint64 TKvxBlobStream::Seek(qint64 Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case TSeekOrigin::soBeginning: FPosition = Offset; break;
    case TSeekOrigin::soCurrent: FPosition += Offset; break;
    case TSeekOrigin::soEnd: FPosition = Size() + Offset; break;
    }
    return FPosition;
}

// ---- The dataset base --------------------------------------------------------------------

TXKvxSet::TXKvxSet(QObject* owner)
    : QObject(owner), FLog(owner != nullptr), FDeleteWarning(owner != nullptr)
{
}

TXKvxSet::~TXKvxSet() = default;

void TXKvxSet::SetActive(bool Value)
{
    if (Value == Active())
        return;
    if (Value)
        OpenSequence();
    else
        CloseSequence(true);
}

void TXKvxSet::OpenSequence()
{
    DoBeforeOpen();
    try {
        OpenCursor();
    } catch (...) {
        CloseSequence(false);
        throw;
    }
    if (FieldsCount() > 0) {
        try {
            DoAfterOpen();
        } catch (...) {
            CloseSequence(false);
            throw;
        }
        DoAfterScroll();
    } else {
        CloseSequence(false);
    }
}

void TXKvxSet::CloseSequence(bool CallAfterClose)
{
    FRecStatus = TDataSetState::dsInactive;
    FState = TDataSetState::dsInactive;
    DoBeforeClose();
    CloseCursor();
    DoAfterClose();
    if (CallAfterClose && AfterClose)
        AfterClose(*this);
}

void TXKvxSet::DoBeforeOpen()
{
    LastErr.Clear();
    if (BeforeOpen)
        BeforeOpen(*this);
    if (!FIntRefresh && DialectOf(FDataBaseType).SpeaksTransactSql() && FDataBaseName.trimmed().isEmpty())
        RaiseDBError(DBMessageText(-1409), nullptr, QString());
    FGetDataFlag = false;
}

void TXKvxSet::DoAfterOpen()
{
    FGetDataFlag = true;
    if (AfterOpen)
        AfterOpen(*this);
}

void TXKvxSet::DoBeforeClose()
{
    if (BeforeClose)
        BeforeClose(*this);
    if (!FIntRefresh)
        DestroyFields();
}

void TXKvxSet::DoAfterClose()
{
    if (!FIntRefresh) {
        FRecordSize = -1;
        FBlobMng.ClearBlobIndex();
    }
    FBOF = false;
    FEOF = false;
}

// Connection properties.

void TXKvxSet::SetDataBaseName(const QString& v)
{
    if (v == FDataBaseName)
        return;
    Close();
    FDataBaseName = v;
    ReleaseConnection();
}

void TXKvxSet::SetDataBaseType(TDataBaseType v)
{
    if (v == FDataBaseType)
        return;
    Close();
    FDataBaseType = v;
    ReleaseConnection();
}

void TXKvxSet::SetUserName(const QString& v)
{
    if (v == FUserName)
        return;
    Close();
    FUserName = v;
    ReleaseConnection();
}

void TXKvxSet::SetPassWord(const QString& v)
{
    if (v == FPassWord)
        return;
    Close();
    FPassWord = v;
    ReleaseConnection();
}

void TXKvxSet::SetKovaraProgram(TKovaraProgram v)
{
    if (v == FKovaraProgram)
        return;
    Close();
    FKovaraProgram = v;
    ReleaseConnection();
}

QString TXKvxSet::IPSSessionId() const
{
    if (!FIPSSessionId.isEmpty())
        return FIPSSessionId;
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return QString();
    if (HasSLGlobal())
        return session->SLAppName();
    return QString::number(session->MainFormHandle());
}

void TXKvxSet::SetIPSSessionId(const QString& v)
{
    if (v == FIPSSessionId)
        return;
    Close();
    FIPSSessionId = v;
    ReleaseConnection();
}

QString TXKvxSet::DBHostName() const
{
    if (!FDBHostName.trimmed().isEmpty())
        return FDBHostName;
    TBasisClass* session = CurrentBasisClass();
    return session ? session->DB_HostName() : QString();
}

// SQL text and options.

void TXKvxSet::SetSQL(const QStringList& Lines)
{
    if (Lines.join(QStringLiteral("\r\n")) == SQLText())
        return;
    Close();
    FSQL = Lines;
    SQLChanged();
}

void TXKvxSet::SetSQLText(const QString& Text)
{
    QString t = Text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // A list's text ends with a line break; a last empty line is no line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetSQL(lines);
}

QString TXKvxSet::OptionMarker(TXQOption Index)
{
    switch (Index) {
    case TXQOption::xqoExternalDeleteSupport: return QStringLiteral("--XQueryOptionExternalDeleteSupport");
    case TXQOption::xqoNoDovizConvert: return QStringLiteral("--XQueryOptionNoDovizConvert");
    case TXQOption::xqoSelectedFields: return QStringLiteral("--XQueryOptionSelectedFields");
    case TXQOption::xqoNone: break;
    }
    return QString();
}

bool TXKvxSet::GetOptions(TXQOption Index) const
{
    const QString marker = OptionMarker(Index);
    if (marker.isEmpty())
        return false;
    // The list's own line search compares without case.
    for (const QString& line : FSQL)
        if (line.compare(marker, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TXKvxSet::SetOptions(TXQOption Index, bool Value)
{
    const QString marker = OptionMarker(Index);
    if (marker.isEmpty() || GetOptions(Index) == Value)
        return;
    QStringList lines = FSQL;
    if (Value) {
        lines.append(marker);
    } else {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].compare(marker, Qt::CaseInsensitive) == 0) {
                lines.removeAt(i);
                break;
            }
    }
    SetSQL(lines);
}

void TXKvxSet::SetLog(bool v)
{
    if (v == FLog)
        return;
    Close();
    FLog = v;
}

void TXKvxSet::SetDirectLog(bool v)
{
    TBasisClass* session = CurrentBasisClass();
    FLog = v && session && session->Log_Tutulacak() == QLatin1Char('E');
}

// Fields.

TXField* TXKvxSet::Field(int Index) const
{
    if (Index < 0 || Index >= FieldsCount())
        throw ListIndexError(Index);
    return FFields[static_cast<size_t>(Index)].get();
}

TXField* TXKvxSet::FindField(const QString& FieldName) const
{
    for (const auto& f : FFields)
        if (f->FieldName() == FieldName)
            return f.get();
    return nullptr;
}

TXField* TXKvxSet::FieldByName(const QString& FieldName) const
{
    TXField* f = FindField(FieldName);
    if (!f)
        throw EKvxDataBaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), FieldName));
    return f;
}

bool TXKvxSet::IsExtraField(const QString& FieldName) const
{
    const TXField* f = FindField(FieldName);
    return f && f->Tag() == -1 && f->FieldKind() == TFieldKind::fkInternalCalc
           && f->DisplayLabel() == QLatin1String("EXTRA");
}

TXField* TXKvxSet::AddField(const QString& Name, TFieldType Type, int Size)
{
    FFields.push_back(std::make_unique<TXField>(this, Name, Type, Size, FieldsCount()));
    return FFields.back().get();
}

void TXKvxSet::DestroyFields() { FFields.clear(); }

// Operations.

void TXKvxSet::Open()
{
    const bool trace = IsDebugMode() || IsProfilerEnabled();
    std::int64_t memBefore = 0;
    QElapsedTimer timer;
    if (trace) {
        try {
            memBefore = GetProcessWorkingSetSize();
        } catch (const Exception&) {
        }
        timer.start();
    }
    TryFinally([&] { Open(QString(), QString()); },
               [&] {
                   if (!trace)
                       return;
                   std::int64_t memNow = memBefore;
                   try {
                       memNow = GetProcessWorkingSetSize();
                   } catch (const Exception&) {
                   }
                   const double memKB = memNow / 1024.0 - memBefore / 1024.0;
                   const double durS = timer.elapsed() / 1000.0;
                   WriteDebugLog(QStringLiteral("KSQL"),
                                 QStringLiteral("[Mem-KB]") + FloatToStr(memKB) + QStringLiteral(" ")
                                     + QStringLiteral("[Dur-s]") + FloatToStr(durS) + QStringLiteral("\r\n")
                                     + QStringLiteral("[SQL]") + SQLText(),
                                 GetParamsLogText());
               });
}

void TXKvxSet::Open(const QString& LockTableName, const QString& LockWhereStatment)
{
    FLockTableName = LockTableName.trimmed();
    FLockWhereStatement = LockWhereStatment.trimmed();
    if (!Active())
        SetActive(true);
}

void TXKvxSet::Close()
{
    if (Active())
        SetActive(false);
}

void TXKvxSet::ReFresh()
{
    if (!Active())
        return;
    FIntRefresh = true;
    TryFinally([&] {
        Close();
        Open();
    }, [&] { FIntRefresh = false; });
}

void TXKvxSet::First() { NavigateData(TFetchOperation::foFirst, true); }
void TXKvxSet::Last() { NavigateData(TFetchOperation::foLast, true); }

void TXKvxSet::Next(bool CheckEOF)
{
    if (!FEOF)
        NavigateData(TFetchOperation::foNext, true);
    if (CheckEOF && FEOF)
        Last();
}

void TXKvxSet::Prior(bool CheckBOF)
{
    if (!FBOF)
        NavigateData(TFetchOperation::foPrior, true);
    if (CheckBOF && FBOF)
        First();
}

void TXKvxSet::NavigateData(TFetchOperation, bool ReadRecord)
{
    if (ReadRecord) {
        FRecStatus = TDataSetState::dsBrowse;
        if (FState != TDataSetState::dsBrowse)
            FState = TDataSetState::dsBrowse;
    }
}

void TXKvxSet::Delete()
{
    if (!FDeleteWarning)
        return;
    // Unattended runs take the safe answer.
    const int answer = ShowConfirmation(DBMessageText(-1398), QString(), MB_YESNO | MB_DEFBUTTON2);
    if (answer == IDNO || answer == IDCANCEL)
        throw EAbort();
}

void TXKvxSet::RaiseDBError(const QString& Mes, TDBConnection* SQLConn, const QString& SQL)
{
    RaiseDataSetError(Mes, SQLConn, SQL, SQLText(), objectName(), LastErr);
}

std::unique_ptr<TKvxBlobStream> TXKvxSet::CreateBlobStream(TXField* Field, TBlobStreamMode Mode)
{
    return std::make_unique<TKvxBlobStream>(Field, Mode);
}

} // namespace kvx
