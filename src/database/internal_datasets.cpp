#include "database/internal_datasets.h"

#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "database/internal_log.h"
#include "database/xkvx_set.h"
#include "database/connection_params.h"
#include "platform/format_settings.h"

namespace kvx {

// ---- Forward-reading query ----------------------------------------------------------------

TKovaraADOQuery::TKovaraADOQuery(bool ColSchemaSupport, TCursorLocation CursorLocation)
    : FColSchemaSupport(ColSchemaSupport), FCursorLocation(CursorLocation)
{
}

TKovaraADOQuery::~TKovaraADOQuery() = default;

void TKovaraADOQuery::SetKovaraSQL(const QString& ASQL, bool IsItWorkPlace, TDataBaseType DBType)
{
    FSQL = PrepareCommandText(IsItWorkPlace, DBType, UpperCaseOutsideQuotes(ASQL), IsOneByteChannel(FConnection));
}

void TKovaraADOQuery::KovaraOpen()
{
    Close();
    if (!FConnection)
        throw EKovaraDataBaseException(QStringLiteral("No connection to open the query on"));
    SetADOQueryConnection(FCommand, FConnection);
    FCommand.SetParamCheck(false);
    FCommand.SetCommandText(FSQL);
    FRecordset = OpenADOQuery(FCommand);
}

bool TKovaraADOQuery::RecSQL(const QString& SQL)
{
    FSQL = SQL;
    KovaraOpen();
    return GetActive() && !FRecordset->Eof();
}

void TKovaraADOQuery::Set_xqADOConnection(TDBConnection* Connection)
{
    Close();
    FConnection = Connection;
}

int TKovaraADOQuery::MoveBy(int Distance, const std::function<void()>& OnBOF, const std::function<void()>& OnEOF,
                            const std::function<void()>& OnRecord)
{
    const int moved = GetActive() ? FRecordset->MoveBy(Distance) : 0;
    if (!GetActive() || FRecordset->Bof()) {
        if (OnBOF)
            OnBOF();
    } else if (FRecordset->Eof()) {
        if (OnEOF)
            OnEOF();
    } else if (OnRecord) {
        OnRecord();
    }
    return moved;
}

bool TKovaraADOQuery::Navigate(int Request)
{
    if (!GetActive())
        return false;
    TDBRecordset& rs = *FRecordset;
    switch (Request) {
    case kNavCurrent:
        return !rs.Bof() && !rs.Eof();
    case kNavFirst:
        rs.MoveFirst();
        return !rs.Eof();
    case kNavNext:
        rs.MoveNext();
        return !rs.Eof();
    case kNavPrior:
        rs.MovePrior();
        return !rs.Bof();
    case kNavLast:
        rs.MoveLast();
        return !rs.Eof();
    default:
        return false;
    }
}

int TKovaraADOQuery::GetFieldCount() const { return GetActive() ? FRecordset->FieldCount() : 0; }

const QList<TDBFieldDef>& TKovaraADOQuery::GetFields() const
{
    static const QList<TDBFieldDef> none;
    return GetActive() ? FRecordset->FieldDefs() : none;
}

QVariant TKovaraADOQuery::GetFieldValue(int Index) const
{
    if (!GetActive() || FRecordset->Bof() || FRecordset->Eof())
        return QVariant();
    return FRecordset->Value(Index);
}

bool TKovaraADOQuery::GetActive() const { return FRecordset && FRecordset->Active(); }

void TKovaraADOQuery::Close() { FRecordset.reset(); }

int TKovaraADOQuery::RecordCount() const { return GetActive() ? FRecordset->RecordCount() : 0; }

// ---- Cached result ---------------------------------------------------------------------------

TQueryCS::TQueryCS(bool ColSchemaSupport, TDataBaseType DataBaseType)
    : TKovaraADOQuery(ColSchemaSupport, TCursorLocation::clUseServer), FDBType(DataBaseType)
{
}

void TQueryCS::KovaraOpen()
{
    SetKovaraSQL(FRawSQL, FIsItWorkPlace, FDBType);
    TKovaraADOQuery::KovaraOpen();
}

bool TQueryCS::Navigate(int Request)
{
    if (Request == kNavCurrent)
        return false;
    return TKovaraADOQuery::Navigate(Request);
}

// ---- Table mode ---------------------------------------------------------------------------

namespace {

// The name a key is used under: trimmed, and after the first "." when it has one.
QString KeyName(const QString& Name)
{
    QString n = Name.trimmed();
    const qsizetype dot = n.indexOf(u'.');
    if (dot >= 0)
        n = n.mid(dot + 1);
    return n;
}

} // namespace

TIntSQLQuery::TIntSQLQuery(bool ColSchemaSupport, TDataBaseType DataBaseType)
    : FQuery(ColSchemaSupport, TCursorLocation::clUseClient), FDBType(DataBaseType)
{
}

TIntSQLQuery::~TIntSQLQuery() = default;

void TIntSQLQuery::SetTableName(const QString& v)
{
    Close();
    FTableName = v.trimmed();
}

void TIntSQLQuery::SetIndexFieldNames(const QString& v)
{
    Close();
    FIndexFieldNames = v.trimmed();
}

void TIntSQLQuery::SetFilterProp(const QString& v)
{
    Close();
    FFilter = v.trimmed();
}

void TIntSQLQuery::SetSelectedFields(const QString& v)
{
    Close();
    FSelectedFields = v.trimmed();
}

void TIntSQLQuery::SetFiltered(bool v)
{
    if (v != FFiltered)
        Close();
    FFiltered = v;
}

void TIntSQLQuery::SetMaxRecord(int v)
{
    Close();
    FMaxRecord = v;
}

void TIntSQLQuery::Set_xqADOConnection(TDBConnection* Connection)
{
    if (Connection != FQuery.Get_xqADOConnection()) {
        Close();
        FQuery.Set_xqADOConnection(Connection);
    }
}

void TIntSQLQuery::CheckSettings() const
{
    if (FTableName.isEmpty())
        throw EKovaraDataBaseException(QStringLiteral("Table name must be set"));
    if (FIndexFieldNames.isEmpty())
        throw EKovaraDataBaseException(QStringLiteral("Index field names must be set"));
    if (FMaxRecord < -1)
        throw EKovaraDataBaseException(QStringLiteral("MaxRecord value must be -1 or greater"));
}

void TIntSQLQuery::ParseIndexFieldNames()
{
    FIndexes.clear();
    QString text = FIndexFieldNames;
    if (!text.endsWith(u';'))
        text += u';';
    qsizetype start = 0;
    for (qsizetype semi = text.indexOf(u';'); semi >= 0; start = semi + 1, semi = text.indexOf(u';', start)) {
        const QString part = text.mid(start, semi - start);
        TKeyField k;
        const qsizetype blank = part.indexOf(u' ');
        if (blank < 0) {
            k.Name = KeyName(part);
            k.Asc = true;
        } else {
            k.Name = KeyName(part.left(blank));
            // Only the exact word ASC (any case) is ascending.
            k.Asc = part.mid(blank + 1, 4).trimmed().toUpper() == QLatin1String("ASC");
        }
        FIndexes.push_back(k);
    }
}

QString TIntSQLQuery::FormatKeyValue(const QString& Value, TFieldType Type)
{
    if (Value == QLatin1String(kNullValue))
        return QStringLiteral(" NULL ");
    switch (Type) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return DateToSQLText(true, StrToDateTime(Value));
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
    case ftLongWord:
    {
        // Written as numbers; a text that is no whole number is quoted, so it
        // can never become part of the statement.
        bool ok = false;
        const qlonglong n = Value.trimmed().toLongLong(&ok);
        return ok ? QString::number(n) : SQLQuotedStr(Value);
    }
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    case ftCurrency:
    case ftSingle:
    case ftExtended:
        return FloatToDBText(StrToFloat(Value));
    default:
        return SQLQuotedStr(Value);
    }
}

std::vector<TIntSQLQuery::TKeyField> TIntSQLQuery::OrderingFields() const
{
    if (FOrderFields.empty())
        return FIndexes;
    std::vector<TKeyField> fields = FOrderFields;
    for (const TKeyField& k : FIndexes) {
        bool present = false;
        for (const TKeyField& o : FOrderFields)
            present = present || o.Name.compare(k.Name, Qt::CaseInsensitive) == 0;
        if (!present)
            fields.push_back(k);
    }
    return fields;
}

QString TIntSQLQuery::OrderByItems() const
{
    QStringList items;
    for (const TKeyField& k : OrderingFields()) {
        const bool asc = FDirectionChanged ? !k.Asc : k.Asc;
        QString item = k.Name + QStringLiteral(" ") + (asc ? QStringLiteral("ASC") : QStringLiteral("DESC"));
        // Oracle sorts NULLs last in ascending order; the page conditions count
        // NULL as lower than every value, as SQL Server sorts them.
        item += DialectOf(FDBType).NullsOrderedAsSqlServer(asc);
        items << item;
    }
    return items.join(QStringLiteral(", "));
}

QString TIntSQLQuery::KeysetCondition() const
{
    const std::vector<TKeyField> keys = OrderingFields();
    const bool next = FInternalDN == TDataNavigation::dnNext;
    const int n = static_cast<int>(keys.size());
    auto literal = [](const TKeyField& k) { return FormatKeyValue(k.Value, k.Type); };
    auto isNull = [](const TKeyField& k) { return k.Value == QLatin1String(kNullValue); };
    auto equality = [&](const TKeyField& k) {
        return isNull(k) ? k.Name + QStringLiteral(" IS ") + QStringLiteral(" NULL ")
                         : k.Name + QStringLiteral(" = ") + literal(k);
    };
    auto lastField = [&](const TKeyField& k) {
        const bool greater = (next && k.Asc) || (!next && !k.Asc);
        if (greater)
            return isNull(k) ? k.Name + QStringLiteral(" IS NOT ") + QStringLiteral(" NULL ")
                             : QStringLiteral("(") + k.Name + QStringLiteral(" > ") + literal(k) + QStringLiteral(" And ")
                                   + k.Name + QStringLiteral(" IS NOT ") + QStringLiteral(" NULL ") + QStringLiteral(")");
        return isNull(k) ? QStringLiteral(" 0 = 1 ")
                         : QStringLiteral("(") + k.Name + QStringLiteral(" < ") + literal(k) + QStringLiteral(" Or ")
                               + k.Name + QStringLiteral(" IS ") + QStringLiteral(" NULL ") + QStringLiteral(")");
    };
    QStringList groups;
    for (int i = 0; i < n; ++i) {
        QString g = QStringLiteral("(");
        for (int j = 0; j <= n - 2 - i; ++j)
            g += equality(keys[static_cast<size_t>(j)]) + QStringLiteral(" And ");
        g += lastField(keys[static_cast<size_t>(n - 1 - i)]) + QStringLiteral(")");
        groups << g;
    }
    return QStringLiteral(" ( ") + groups.join(QStringLiteral(" Or ")) + QStringLiteral(" ) ") + QStringLiteral(" And ");
}

QString TIntSQLQuery::FindKeyCondition() const
{
    QStringList pieces;
    for (size_t i = 0; i < FFindValues.size() && i < FIndexes.size(); ++i) {
        const TKeyField& k = FIndexes[i];
        if (FFindValues[i] == QLatin1String(kNullValue))
            pieces << k.Name + QStringLiteral(" IS ") + QStringLiteral(" ") + QStringLiteral(" NULL ");
        else
            pieces << k.Name + QStringLiteral(" = ") + QStringLiteral(" ") + FormatKeyValue(FFindValues[i], k.Type);
    }
    return QStringLiteral(" ( ") + pieces.join(QStringLiteral(" And ")) + QStringLiteral(" ) ") + QStringLiteral(" And ");
}

QString TIntSQLQuery::BuildWhere() const
{
    QString pieces;
    if (FFiltered && !FFilter.isEmpty())
        pieces += QStringLiteral(" (") + FFilter + QStringLiteral(")") + QStringLiteral(" And ");
    if (FInternalDN == TDataNavigation::dnNext || FInternalDN == TDataNavigation::dnPrior)
        pieces += QStringLiteral("\r\n") + KeysetCondition();
    if (FInternalDN == TDataNavigation::dnExactFindKey || FInternalDN == TDataNavigation::dnNearFindKey)
        pieces += QStringLiteral("\r\n") + FindKeyCondition();
    if (!FFilterText.isEmpty())
        pieces += QStringLiteral("\r\n") + FFilterText + QStringLiteral(" And ");
    if (pieces.isEmpty())
        return QString();
    pieces.chop(5);
    return QStringLiteral("\r\nWhere ") + pieces + QStringLiteral("\r\n");
}

QString TIntSQLQuery::BuildSelect() const
{
    const QString selectList =
        FSelectedFields.isEmpty() ? QStringLiteral(" * ") : QStringLiteral(" ") + FSelectedFields + QStringLiteral(" ");
    const TDatabaseDialect& dialect = DialectOf(FDBType);
    const QString source = dialect.ReadWithoutLocks(FTableName);
    QString stmt = QStringLiteral("SELECT ") + selectList + QStringLiteral("FROM ") + source + BuildWhere() + QStringLiteral(" ");
    if (FInternalDN != TDataNavigation::dnExactFindKey)
        stmt += QStringLiteral("ORDER BY ") + OrderByItems();
    if (FMaxRecord >= 0)
        stmt = dialect.LimitRows(stmt, selectList, FMaxRecord);
    return stmt;
}

QString TIntSQLQuery::PageStatement(TDataNavigation Kind, bool Reversed, const QStringList& BoundaryValues,
                                    const QList<TFieldType>& Types)
{
    CheckSettings();
    ParseIndexFieldNames();
    for (size_t i = 0; i < FIndexes.size(); ++i) {
        FIndexes[i].Value = BoundaryValues.value(static_cast<qsizetype>(i));
        FIndexes[i].Type = Types.value(static_cast<qsizetype>(i), ftString);
    }
    for (size_t i = 0; i < FOrderFields.size(); ++i) {
        FOrderFields[i].Value = BoundaryValues.value(static_cast<qsizetype>(FIndexes.size() + i));
        FOrderFields[i].Type = Types.value(static_cast<qsizetype>(FIndexes.size() + i), ftString);
    }
    const TDataNavigation savedDN = FInternalDN;
    const bool savedDir = FDirectionChanged;
    const std::vector<QString> savedFind = FFindValues;
    FInternalDN = Kind;
    FDirectionChanged = Reversed;
    if (Kind == TDataNavigation::dnExactFindKey || Kind == TDataNavigation::dnNearFindKey)
        FFindValues.assign(BoundaryValues.begin(), BoundaryValues.end());
    const QString stmt = BuildSelect();
    FInternalDN = savedDN;
    FDirectionChanged = savedDir;
    FFindValues = savedFind;
    return stmt;
}

void TIntSQLQuery::DoOpen()
{
    if (!FInternalRefresh) {
        CheckSettings();
        ParseIndexFieldNames();
    }
    QString stmt = BuildSelect();
    if (OnGridSQLGenereted)
        OnGridSQLGenereted(*this, stmt);
    FLastPageSQL = stmt;
    FQuery.SetKovaraSQL(stmt, FIsItWorkPlace, FDBType);
    FQuery.KovaraOpen();
    FActive = true;
    AfterOpen();
}

void TIntSQLQuery::AfterOpen()
{
    const bool hasRow = FQuery.GetActive() && !FQuery.Recordset()->Eof();
    if (!FInternalRefresh) {
        FIntEmpty = !hasRow;
        FDirectionChanged = false;
        FPageKind = TDataNavigation::dnFirst;
    }
    FNextSmallPacket = false;
    FInFindKeyState = false;
    FIntFound = hasRow;
    SaveBoundary(FIntFound);
}

void TIntSQLQuery::KovaraOpen()
{
    Close();
    DoOpen();
}

void TIntSQLQuery::Close()
{
    FQuery.Close();
    FActive = false;
    if (!FInternalRefresh) {
        FDirectionChanged = false;
        FIntFound = false;
        FNextSmallPacket = false;
        FInFindKeyState = false;
        FPageKind = TDataNavigation::dnNone;
        for (TKeyField& k : FIndexes) {
            k.Value.clear();
            k.HasValue = false;
        }
    }
}

void TIntSQLQuery::Reopen(TDataNavigation Kind, bool Reversed)
{
    FInternalRefresh = true;
    FInternalDN = Kind;
    try {
        Close();
        FDirectionChanged = Reversed;
        FPageKind = Kind == TDataNavigation::dnFirst || Kind == TDataNavigation::dnLast ? Kind : TDataNavigation::dnNone;
        DoOpen();
    } catch (...) {
        FInternalRefresh = false;
        FInternalDN = TDataNavigation::dnNone;
        throw;
    }
    FInternalRefresh = false;
    FInternalDN = TDataNavigation::dnNone;
}

void TIntSQLQuery::SaveBoundary(bool Found)
{
    if (!FQuery.GetActive())
        return;
    const TDBRecordset& rs = *FQuery.Recordset();
    auto save = [&](TKeyField& k) {
        const int i = rs.FieldIndex(k.Name);
        if (i < 0)
            return;   // not in the result: the previous value stays
        k.Type = rs.FieldDef(i).DataType;
        if (!Found)
            return;
        const QVariant v = rs.Value(i);
        if (!v.isValid() || v.isNull()) {
            k.Value = QLatin1String(kNullValue);
        } else if (IsDateFieldType(k.Type)) {
            k.Value = DateTimeToStr(TDateTime(ConvertToFieldValue(k.Type, v).toDouble()));
        } else if (IsFloatFieldType(k.Type)) {
            k.Value = FloatToStr(v.toDouble());
        } else {
            k.Value = v.toString();
        }
        k.HasValue = true;
    };
    try {
        for (TKeyField& k : FIndexes)
            save(k);
        for (TKeyField& k : FOrderFields)
            save(k);
    } catch (const std::exception&) {
        // A value that cannot be read leaves the previous boundary.
    }
}

bool TIntSQLQuery::Navigate(int Request)
{
    if (!FActive || FIntEmpty)
        return FIntFound;
    TDBRecordset* rs = FQuery.Recordset();
    switch (Request) {
    case kNavFirst:
        if (FPageKind != TDataNavigation::dnFirst || FInFindKeyState) {
            Reopen(TDataNavigation::dnFirst, false);
        } else {
            rs->MoveFirst();
            FIntFound = !rs->Eof();
        }
        break;
    case kNavNext:
        if (FDirectionChanged || FInFindKeyState) {
            Reopen(TDataNavigation::dnNext, false);
        } else {
            rs->MoveNext();
            FIntFound = !rs->Eof();
            if (!FIntFound && FMaxRecord >= 0 && rs->RecordCount() >= FMaxRecord - 1) {
                Reopen(TDataNavigation::dnNext, false);
                FNextSmallPacket = true;
            }
        }
        break;
    case kNavPrior:
        if (!FDirectionChanged || FInFindKeyState) {
            Reopen(TDataNavigation::dnPrior, true);
        } else {
            rs->MoveNext();   // the page is held backwards
            FIntFound = !rs->Eof();
            if (!FIntFound && FMaxRecord >= 0) {
                Reopen(TDataNavigation::dnPrior, true);
                FNextSmallPacket = true;
            }
        }
        break;
    case kNavLast:
        if (FPageKind != TDataNavigation::dnLast || FInFindKeyState) {
            Reopen(TDataNavigation::dnLast, true);
        } else {
            rs->MoveFirst();
            FIntFound = !rs->Eof();
        }
        break;
    default:
        return FIntFound;
    }
    FInFindKeyState = false;
    SaveBoundary(FIntFound);
    return FIntFound;
}

int TIntSQLQuery::MoveBy(int Distance, const std::function<void()>& OnBOF, const std::function<void()>& OnEOF,
                         const std::function<void()>& OnRecord)
{
    int moved = 0;
    if (!FIntEmpty && Distance != 0) {
        const int steps = Distance > 0 ? Distance : -Distance;
        for (int i = 0; i < steps; ++i) {
            if (!Navigate(Distance > 0 ? kNavNext : kNavPrior))
                break;
            moved += Distance > 0 ? 1 : -1;
        }
    }
    if (Distance < 0 && !FIntFound) {
        if (OnBOF)
            OnBOF();
    } else if (Distance > 0 && !FIntFound) {
        if (OnEOF)
            OnEOF();
    } else if (OnRecord) {
        OnRecord();
    }
    return moved;
}

bool TIntSQLQuery::FindKey(const QStringList& KeyValues)
{
    if (!FActive)
        throw EKvxDataBaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    const std::vector<TKeyField> saved = FIndexes;
    FFindValues.clear();
    const QString noDateText = DateToStr(TDateTime(TDateTime::NoDate));
    const int n = std::min<int>(static_cast<int>(KeyValues.size()), static_cast<int>(FIndexes.size()));
    for (int i = 0; i < n; ++i) {
        const QString& v = KeyValues[i];
        const bool isNull = v == QLatin1String("#Null#")
                            || (IsDateFieldType(FIndexes[static_cast<size_t>(i)].Type) && v == noDateText);
        FFindValues.push_back(isNull ? QString::fromLatin1(kNullValue) : v);
    }
    try {
        Reopen(n == static_cast<int>(FIndexes.size()) ? TDataNavigation::dnExactFindKey
                                                      : TDataNavigation::dnNearFindKey,
               false);
    } catch (...) {
        FIndexes = saved;
        FFindValues.clear();
        throw;
    }
    FFindValues.clear();
    const bool result = FIntFound;
    FInFindKeyState = true;
    SaveBoundary(FIntFound);
    if (!result)
        FIndexes = saved;
    return result;
}

void TIntSQLQuery::SetFilter(const QString& FilterText)
{
    FFilterText = FilterText;
    if (FActive)
        Reopen(TDataNavigation::dnFirst, false);
}

void TIntSQLQuery::SetOrderFields(const QString& FieldNames, const QString& Directions)
{
    QString names = FieldNames;
    const qsizetype dot = names.indexOf(u'.');
    if (dot >= 0)
        names = names.mid(dot + 1);
    QString norm = names;
    norm.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString dirs = Directions;
    dirs.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList nameLines = norm.split(u'\n', Qt::SkipEmptyParts);
    const QStringList dirLines = dirs.split(u'\n');
    FOrderFields.clear();
    for (qsizetype i = 0; i < nameLines.size(); ++i) {
        TKeyField k;
        k.Name = nameLines[i].trimmed();
        k.Asc = dirLines.value(i).trimmed().toUpper() != QLatin1String("DESC");
        FOrderFields.push_back(k);
    }
    if (FActive)
        Reopen(TDataNavigation::dnFirst, false);
}

} // namespace kvx
