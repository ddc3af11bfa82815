#include "database/xquery.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/profiler.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "core/thread_contexts.h"
#include "database/db_texts.h"
#include "database/internal_log.h"
#include "database/connection_pool.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>

#include <functional>
#include <mutex>

namespace kvx {

namespace {

// The query cache's removal hook, set when the cache is made and read by every
// query destroyed on any thread: the lock keeps the two apart. The hook runs
// outside it (it takes the cache's own lock).
std::mutex gCacheRemovalHookLock;
std::function<void(const QString&)> gCacheRemovalHook;

std::function<void(const QString&)> CacheRemovalHook()
{
    std::lock_guard guard(gCacheRemovalHookLock);
    return gCacheRemovalHook;
}

// Table names go into SQL text, where the embedded database compares
// identifiers in ASCII capitals alone.
QString AsciiUpper(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return r;
}

// Field names compare in capitals. Every letter is raised, Turkish ones too:
// a column "Bölge" is found as "BÖLGE", never as a half-raised "BöLGE".
QString NameUpper(const QString& s) { return s.toUpper(); }

// The names a statement writes (not inside string literals), keyed by the
// capitals the server hands them back in: the whole statement reaches it
// upper-cased outside literals, so an alias "[Bölge]" comes back as "BöLGE".
// A name given as an alias (after AS, or in brackets or double quotes)
// outranks a bare one, so "CIRO AS [Ciro]" reads "Ciro"; among equals the
// first spelling wins, the select list coming first.
QHash<QString, QString> NamesAsWritten(const QString& Sql)
{
    QHash<QString, QString> names;
    QSet<QString> aliased;
    bool afterAs = false;
    const qsizetype n = Sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = Sql.at(i);
        QString name;
        bool quoted = false;
        if (c == u'\'') {
            const qsizetype end = Sql.indexOf(u'\'', i + 1);
            i = end < 0 ? n : end + 1;
            afterAs = false;
            continue;
        }
        if (c == u'[' || c == u'"') {
            const qsizetype end = Sql.indexOf(c == u'[' ? u']' : u'"', i + 1);
            if (end < 0)
                break;
            name = Sql.mid(i + 1, end - i - 1);
            quoted = true;
            i = end + 1;
        } else if (c.isLetterOrNumber() || c == u'_') {
            qsizetype end = i;
            while (end < n && (Sql.at(end).isLetterOrNumber() || Sql.at(end) == u'_'))
                ++end;
            name = Sql.mid(i, end - i);
            i = end;
        } else {
            if (!c.isSpace())
                afterAs = false;
            ++i;
            continue;
        }
        const QString key = AsciiUpper(name);
        const bool alias = quoted || afterAs;
        afterAs = !quoted && key == QLatin1String("AS");
        if (name.isEmpty() || aliased.contains(key) || (!alias && names.contains(key)))
            continue;
        names.insert(key, name);
        if (alias)
            aliased.insert(key);
    }
    return names;
}

const QString kEmptyText;

} // namespace

// ---- Column list --------------------------------------------------------------------------

TRepeatedPortion& TXInternalFieldMng::GetInternalCol(int Index)
{
    while (static_cast<int>(FList.size()) <= Index)
        FList.emplace_back();
    FListCount = std::max(FListCount, Index + 1);
    return FList[static_cast<size_t>(Index)];
}

void TXInternalFieldMng::Clear()
{
    FList.clear();
    FListCount = 0;
}

void TXInternalFieldMng::ClearValueOffset()
{
    for (TRepeatedPortion& c : FList)
        c.ColValueOffset = 0;
}

// ---- Construction -------------------------------------------------------------------------

TXQuery::TXQuery(QObject* owner) : TXKvxSet(owner) { Init(false); }

TXQuery::TXQuery(QObject* owner, bool XqCanEdit) : TXKvxSet(owner) { Init(XqCanEdit); }

void TXQuery::Init(bool canEdit)
{
    // Creating a query is a profiled section wherever the thread has a session.
    const std::shared_ptr<TKvxProfiler> profiler =
        CurrentBasisClass() ? TKvxProfiler::Instance(false, false) : nullptr;
    if (profiler)
        profiler->Start(QStringLiteral("TXQuery.Create"), false);
    FStandAlone = parent() == nullptr;
    SetCanEdit(canEdit);
    if (profiler)
        profiler->Stop(QStringLiteral("TXQuery.Create"));
}

TXQuery::~TXQuery()
{
    SetDestroying();
    try {
        Close();
    } catch (const std::exception&) {
        // A destructor does not raise; the connection is given back below.
    }
    FTableQuery.reset();
    FADOQuery.reset();
    FQueryCS.reset();
    FSuppRecordset.reset();
    FSuppCommand.reset();
    FIntCommand.reset();
    ReleaseConnection();
    if (!FCacheQueryName.isEmpty())
        if (const auto hook = CacheRemovalHook())
            hook(FCacheQueryName);
}

void TXQuery::SetCacheRemovalHook(std::function<void(const QString&)> Hook)
{
    std::lock_guard guard(gCacheRemovalHookLock);
    gCacheRemovalHook = std::move(Hook);
}

std::unique_ptr<TXQuery> TXQuery::Clone() const
{
    auto q = std::make_unique<TXQuery>(nullptr);
    q->FDefaultDataBase = FDefaultDataBase;
    q->FOprTableName = FOprTableName;
    q->FSequenceName = FSequenceName;
    q->FDefaultDBValues = FDefaultDBValues;
    q->FDefDBValExceptions = FDefDBValExceptions;
    q->FKvxTransac = FKvxTransac;
    q->FIsItWorkPlace = FIsItWorkPlace;
    q->FTableName = FTableName;
    q->FRightChecking = FRightChecking;
    q->FMasterFields = FMasterFields;
    q->FReportQuery = FReportQuery;
    q->SetDeleteWarning(DeleteWarning());
    q->SetDataBaseType(DataBaseType());
    q->SetUserName(UserName());
    q->SetPassWord(PassWord());
    q->SetDataBaseName(DataBaseName());
    q->SetKovaraProgram(KovaraProgram());
    q->FDDLStatement = FDDLStatement;
    q->SetLog(Log());
    q->FSuppFieldCount = FSuppFieldCount;
    q->FSuppTableName = FSuppTableName;
    return q;
}

// ---- Settings -----------------------------------------------------------------------------

void TXQuery::SetTableName(const QString& v)
{
    if (v == FTableName)
        return;
    Close();
    FTableName = v;
}

void TXQuery::SetMasterFields(const QStringList& v)
{
    QStringList lines;
    for (const QString& l : v)
        if (!l.isEmpty())
            lines << l;
    if (lines == FMasterFields)
        return;
    Close();
    FMasterFields = lines;
}

void TXQuery::SetUniDirectional(bool v)
{
    if (v == FUniDirectional)
        return;
    Close();
    FUniDirectional = v;
}

void TXQuery::SetIsItWorkPlace(bool v)
{
    TBasisClass* session = CurrentBasisClass();
    FIsItWorkPlace = v && session && session->WorkPlaceVarMi();
}

const QString& TXQuery::Params(int Index) const
{
    if (Index < 0 || Index >= kQueryParamCount)
        throw ListIndexError(Index);
    return FParams[static_cast<size_t>(Index)];
}

void TXQuery::SetParams(int Index, const QString& Value)
{
    if (Index < 0 || Index >= kQueryParamCount)
        throw ListIndexError(Index);
    if (FParams[static_cast<size_t>(Index)] != Value)
        FParams[static_cast<size_t>(Index)] = Value;
}

const QString& TXQuery::FindValues(int Index) const
{
    if (Index < 0 || Index >= static_cast<int>(FFindValues.size()))
        throw ListIndexError(Index);
    return FFindValues[static_cast<size_t>(Index)];
}

bool TXQuery::FindValuesIsNull(int Index) const
{
    if (Index < 0 || Index >= static_cast<int>(FFindValuesIsNull.size()))
        throw ListIndexError(Index);
    return FFindValuesIsNull[static_cast<size_t>(Index)];
}

QString TXQuery::GetParamsLogText() { return kvx::GetParamsLogText(FParams); }

QString TXQuery::SetParamsValues() const { return kvx::SetParamsValues(SQLText(), FParams); }

QString TXQuery::GetFilter() const
{
    return GetFilterText(SetParamsValues(), FTableName, FSuppTableName, FSuppFieldCount);
}

// ---- Opening ------------------------------------------------------------------------------

bool TXQuery::RecSQL(const QString& SQL, const QString& LockTableName, const QString& LockWhereStatement)
{
    // A caller of RecSQL wants the rows as they are now: an open query with
    // the same text is read again.
    Close();
    SetSQLText(SQL);
    OpenForReading(LockTableName, LockWhereStatement);
    return Found();
}

bool TXQuery::RecParam(const QStringList& Values, const QString& LockTableName, const QString& LockWhereStatement)
{
    Close();
    AssignRecParams(FParams, Values);
    OpenForReading(LockTableName, LockWhereStatement);
    return Found();
}

void TXQuery::OpenForReading(const QString& LockTableName, const QString& LockWhereStatement)
{
    FReadingOpen = true;
    const auto reset = qScopeGuard([this] { FReadingOpen = false; });
    if (LockTableName.trimmed().isEmpty())
        Open();
    else
        Open(LockTableName, LockWhereStatement);
}

void TXQuery::Execute(const QString& SQLText)
{
    FExecute = true;
    try {
        if (!SQLText.isEmpty())
            SetSQLText(SQLText);
        Close();
        Open();
    } catch (...) {
        FExecute = false;
        throw;
    }
    FExecute = false;
}

bool TXQuery::OpenForTestConnection()
{
    TDataBaseType type = DataBaseType();
    if (FDefaultDataBase)
        if (TBasisClass* session = CurrentBasisClass())
            type = session->DataBaseType();
    return RecSQL(DialectOf(type).ConnectionTestSQL());
}

TConnKey TXQuery::QueryConnKey() const
{
    QString password = PassWord();
    if (TBasisClass* session = CurrentBasisClass())
        password = session->CalcNPDBPassWord(DataBaseType(), KovaraProgram(), UserName(), PassWord());
    TConnKey key;
    FillConnKey(DataBaseType(), DataBaseName(), DBHostName(), UserName(), password, IPSSessionId(), key);
    return key;
}

std::unique_ptr<TDBConnection> TXQuery::CreateNewBlobConnection(bool OpenForTest)
{
    if (OpenForTest)
        OpenForTestConnection();
    return kvx::CreateNewBlobConnection(QueryConnKey());
}

void TXQuery::SetFilter(const QString& FilterText)
{
    if (TIntSQLQuery* t = TableDataset(); t && Active()) {
        t->SetFilter(FilterText);
        NavigateData(TFetchOperation::foCurrent, true);
    }
}

void TXQuery::SetOrderFields(const QString& FieldNames, const QString& Directions)
{
    if (TIntSQLQuery* t = TableDataset(); t && Active()) {
        QString names = FieldNames;
        names.replace(u';', u'\n');
        QString dirs = Directions;
        dirs.replace(u';', u'\n');
        t->SetOrderFields(names, dirs);
        NavigateData(TFetchOperation::foCurrent, true);
    }
}

void TXQuery::ReleaseConnection()
{
    if (!FLogIn && FDataBaseId < 0)
        return;
    FADODataBase = nullptr;
    if (FTableQuery)
        FTableQuery->Set_xqADOConnection(nullptr);
    if (FADOQuery)
        FADOQuery->Set_xqADOConnection(nullptr);
    if (FQueryCS)
        FQueryCS->Set_xqADOConnection(nullptr);
    FSuppRecordset.reset();
    if (FSuppCommand)
        FSuppCommand->SetConnection(nullptr);
    if (FIntCommand)
        FIntCommand->SetConnection(nullptr);
    FLogIn = false;
    ReleasePooledConnection(FDataBaseId);
}

void TXQuery::RedirectSharedTables(QString& chosenDatabase)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session || DialectOf(session->DataBaseType()).CompaniesAreSchemas() || SQL().isEmpty())
        return;
    const QString upper = SQLText().trimmed().toUpper();
    const QStringList& names = session->KovaraTableNames();
    bool any = false;
    for (const QString& n : names)
        any = any || (!n.isEmpty() && upper.contains(n.toUpper()));
    if (!any)
        return;
    TQueryResult r = QueryParse(upper, TQueryType::qtInsert, 2);
    if (r.Index < 0 && !IsExecuteStatement(SQLText(), FExecute))
        r = QueryParse(upper, TQueryType::qtSelect, 2);
    if (r.Index < 0)
        r = QueryParse(upper, TQueryType::qtUpdate, 1);
    if (r.Index < 0)
        r = QueryParse(upper, TQueryType::qtDelete, 2);
    if (r.Index < 0)
        return;
    for (const QString& n : names)
        if (r.Query == n.toUpper()) {
            chosenDatabase = QStringLiteral("KOVARA");
            return;
        }
}

void TXQuery::ParseMasterFields()
{
    FMasterFs.clear();
    FMasterFsCount = 0;
    FSuppMasterName.clear();
    bool star = false;
    for (const QString& line : FMasterFields) {
        if (line.startsWith(u'*')) {
            FSuppMasterName = line.mid(1);
            star = true;
        } else if (FMasterFsCount < 21) {
            FMasterFs.push_back(DialectOf(DataBaseType()).CaseSensitiveText() ? line : AsciiUpper(line));
            ++FMasterFsCount;
        }
    }
    if (!FSuppTableName.isEmpty() && !star)
        throw EKvxDataBaseError(DBMessageText(-1414));
}

void TXQuery::TakeConnection()
{
    FADODataBase = nullptr;
    FDataBaseId = -1;
    const TPooledConnection taken = TakePooledConnection(QueryConnKey(), SkipPoolLookup());
    FADODataBase = taken.Connection;
    FDataBaseId = taken.Index;
    FLogIn = true;
}

void TXQuery::DoBeforeOpen()
{
    TBasisClass* session = CurrentBasisClass();
    QString chosen;
    if (!IntRefresh()) {
        RedirectSharedTables(chosen);
        if (FDefaultDataBase && session) {
            if (chosen.isEmpty())
                chosen = session->DataBaseName();
            SetDataBaseType(session->DataBaseType());
            SetUserName(session->DB_UserName());
            SetPassWord(session->DB_PassWord());
            SetKovaraProgram(session->KovaraPrg());
            SetDBHostName(session->DB_HostName());
        }
        if (!chosen.isEmpty())
            SetDataBaseName(chosen);
    }
    TXKvxSet::DoBeforeOpen();
    if (!IntRefresh()) {
        if (SQLText().trimmed().isEmpty())
            throw EKvxDataBaseError(DBMessageText(-1410));
        if (!FTableName.isEmpty() && !FSuppTableName.isEmpty() && FSuppFieldCount == 0)
            throw EKvxDataBaseError(DBMessageText(-1412));
        ParseMasterFields();
        if (Log() && (!session || session->Log_Tutulacak() != QLatin1Char('E')))
            SetDirectLog(false);
    }
    SetRecStatus(TDataSetState::dsInactive);
    if (!FLogIn)
        TakeConnection();
    if (!IntRefresh())
        FCursorOpen = true;
}

void TXQuery::OpenCursor()
{
    if (OpenWithLock())
        LockRows();
    FLastExecutedSQL.clear();
    const bool tableMode = !FTableName.isEmpty() && FMasterFsCount > 0;
    bool executed = false;
    if (tableMode) {
        OpenTableMode();
    } else {
        executed = IsExecuteStatement(SetParamsValues(), FExecute);
        OpenSQLMode(executed);
    }
    if (executed) {
        FCursorOpen = false;
        return;
    }
    if (!IntRefresh()) {
        if (!FSuppTableName.isEmpty())
            OpenSupplementary();
        BuildColumns();
        if (FColumns.Count() == 0) {
            FCursorOpen = false;
            return;
        }
        BuildFieldDefs();
    }
    InitRow();
}

void TXQuery::OpenTableMode()
{
    if (!FTableQuery)
        FTableQuery = std::make_unique<TIntSQLQuery>(FColumnSchemaSupport, DataBaseType());
    TIntSQLQuery& t = *FTableQuery;
    t.Set_xqADOConnection(FADODataBase);
    t.SetMaxRecord(FPacketSize == -1 ? 250 : FPacketSize);
    QString table = ConvertDovizTable(FTableName, true, GetOptions(TXQOption::xqoNoDovizConvert));
    if (!DialectOf(DataBaseType()).CaseSensitiveText())
        table = AsciiUpper(table);
    t.SetTableName(table);
    QStringList keys;
    for (const QString& k : FMasterFs)
        keys << k;
    t.SetIndexFieldNames(keys.join(u';'));
    const QString filter = GetFilter();
    t.SetFilterProp(filter);
    t.SetFiltered(!filter.isEmpty());
    t.SetSelectedFields(GetOptions(TXQOption::xqoSelectedFields)
                            ? QueryParse(SetParamsValues(), TQueryType::qtSelect, 1).Query
                            : QString());
    t.SetIsItWorkPlace(FIsItWorkPlace);
    t.OnGridSQLGenereted = OnGridSQLGenereted;
    FSubComp = &t;
    try {
        t.KovaraOpen();
    } catch (const Exception& e) {
        t.Close();
        RaiseDBError(e.Message(), FADODataBase, t.LastPageSQL());
    }
}

void TXQuery::OpenSQLMode(bool execution)
{
    const QString substituted = SetParamsValues();
    if (execution) {
        const QString text = WrapWithQueryInfo(substituted);
        FLastExecutedSQL = text;
        try {
            ExecuteCommand(FADODataBase, text, nullptr);
            ReadIdentity(FADODataBase);
        } catch (const Exception& e) {
            RaiseDBError(e.Message(), FADODataBase, text);
        }
        return;
    }
    const QString sql = ConvertDovizTable(substituted, false, GetOptions(TXQOption::xqoNoDovizConvert));
    if (FUniDirectional) {
        if (!FADOQuery)
            FADOQuery = std::make_unique<TKovaraADOQuery>(FColumnSchemaSupport, InternalCursorLocation());
        FADOQuery->Set_xqADOConnection(FADODataBase);
        FADOQuery->SetKovaraSQL(sql, FIsItWorkPlace, DataBaseType());
        FSubComp = FADOQuery.get();
        try {
            FADOQuery->KovaraOpen();
        } catch (const Exception& e) {
            RaiseDBError(e.Message(), FADODataBase, sql);
        }
    } else {
        if (!FQueryCS)
            FQueryCS = std::make_unique<TQueryCS>(FColumnSchemaSupport, DataBaseType());
        FQueryCS->Set_xqADOConnection(FADODataBase);
        FQueryCS->SetSQL(sql);
        FQueryCS->SetIsItWorkPlace(FIsItWorkPlace);
        FSubComp = FQueryCS.get();
        try {
            FQueryCS->KovaraOpen();
        } catch (const Exception& e) {
            const QString shown = FLastExecutedSQL.isEmpty() ? SQLText() : FLastExecutedSQL;
            RaiseDBError(e.Message() + QStringLiteral("\r\n") + shown, FADODataBase, sql);
        }
    }
}

void TXQuery::OpenSupplementary()
{
    if (!FSuppCommand)
        FSuppCommand = std::make_unique<TDBCommand>();
    FSuppCommand->SetConnection(FADODataBase);
    FSuppCommand->SetParamCheck(true);
    const QString supp = AsciiUpper(FSuppTableName);
    const QString probe =
        QStringLiteral("Select * From ") + supp + QStringLiteral(" ") + QStringLiteral(" WHERE 1=2 ");
    FSuppCommand->Parameters().Clear();
    FSuppCommand->SetCommandText(probe);
    try {
        std::unique_ptr<TDBRecordset> rs = OpenADOQuery(*FSuppCommand);
        FSuppFields = rs->Active() ? rs->FieldDefs() : QList<TDBFieldDef>();
    } catch (const Exception& e) {
        RaiseDBError(e.Message(), FADODataBase, probe);
    }
    FSuppCommand->SetCommandText(QStringLiteral("Select * From ") + supp + QStringLiteral(" ") + QStringLiteral("Where ")
                                 + FSuppMasterName + QStringLiteral(" = :Param0"));
}

namespace {

TFieldType KindOf(const TDBFieldDef& f)
{
    switch (f.DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
        if (f.Size > 255)
            return ftBlob;
        return f.DataType == ftWideString ? ftString : f.DataType;
    case ftBCD:
        if (f.Scale == 0)
            return (f.Precision == 3 || f.Precision == 5) ? ftSmallint : ftInteger;
        return ftFloat;
    case ftFMTBcd:
        return ftFloat;
    case ftTimeStamp:
        return ftDateTime;
    default:
        return IsBlobFieldType(f.DataType) ? ftBlob : f.DataType;
    }
}

int DataSizeOf(TFieldType t, int size)
{
    switch (t) {
    case ftString: case ftFixedChar: case ftGuid: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBytes: case ftVarBytes: return size;
    default: return 0;
    }
}

} // namespace

void TXQuery::BuildColumns()
{
    FColumns.Clear();
    const QList<TDBFieldDef>& main = FSubComp ? FSubComp->GetFields() : QList<TDBFieldDef>();
    const int mainCount = static_cast<int>(main.size());
    if (mainCount == 0)
        return;
    const int count = mainCount + (FSuppTableName.isEmpty() ? 0 : FSuppFieldCount);
    const QHash<QString, QString> written = NamesAsWritten(SQLText());
    for (int i = 0; i < count; ++i) {
        const bool isMain = i < mainCount;
        const TDBFieldDef* src = isMain ? &main[i] : (i - mainCount < FSuppFields.size() ? &FSuppFields[i - mainCount] : nullptr);
        if (!src)
            break;
        TRepeatedPortion& c = FColumns.GetInternalCol(i);
        c.NativeDataType = src->DataType;
        c.ColDataType = KindOf(*src);
        c.ColDataSize = src->Size >= 1 ? src->Size : DataSizeOf(static_cast<TFieldType>(c.ColDataType), 0);
        c.ColNameOffset = 0;
        c.DisplayLength = src->Size > 0 ? src->Size : 10;
        // Unnamed expressions (no name, or a name the server made in
        // parentheses) are numbered by position.
        const bool unnamed = src->Name.isEmpty() || src->Name.startsWith(u'(');
        c.ColName = unnamed ? QStringLiteral("COLUMN") + QString::number(i + 1) : NameUpper(src->Name);
        // What a user reads is the column's name as the query wrote it
        // ("AS [Bölge]"), not the capitals fields are looked up by.
        c.ColCaption = unnamed ? c.ColName : written.value(src->Name, src->Name);
    }
}

void TXQuery::BuildFieldDefs()
{
    DestroyFields();
    const int mainCount = FSubComp ? FSubComp->GetFieldCount() : 0;
    const bool prefix = !FSuppTableName.isEmpty();
    QString mask = QStringLiteral("!");
    for (const QChar ch : FormatSettings().ShortDateFormat)
        mask += QStringLiteral("DdMmYy").contains(ch) ? u'0' : u'/';
    mask += QStringLiteral(";1;_");
    int offset = 0;
    for (int i = 0; i < FColumns.Count(); ++i) {
        TRepeatedPortion& c = FColumns.GetInternalCol(i);
        const auto kind = static_cast<TFieldType>(c.ColDataType);
        const int size = (IsTextFieldType(kind) || kind == ftBytes || kind == ftVarBytes) ? c.ColDataSize : 0;
        QString name = c.ColName;
        if (prefix)
            name = (i < mainCount ? FTableName : FSuppTableName) + u'.' + name;
        TXField* f = AddField(name, kind, size);
        if ((kind == ftBytes || kind == ftVarBytes) && c.ColName == QLatin1String("RV"))
            f->SetFieldKind(TFieldKind::fkInternalCalc);
        if (kind == ftDate || kind == ftDateTime)
            f->SetEditMask(mask);
        f->SetDisplayLabel(c.ColCaption.isEmpty() ? name : c.ColCaption);
        f->SetDisplayWidth(c.DisplayLength);
        f->SetReadOnly(!CanEdit());
        if (f->IsBlob())
            BlobMng().AddBlobIndex(i);
        c.ColValueOffset = static_cast<std::uint16_t>(offset);
        offset += DataSizeOf(kind, size);
    }
    for (const QString& raw : FExtraFields.split(u';')) {
        const QString name = NameUpper(raw.trimmed());
        if (name.isEmpty() || FindField(name))
            continue;
        TXField* f = AddField(name, ftString, 1);
        f->SetFieldKind(TFieldKind::fkInternalCalc);
        f->SetReadOnly(true);
        f->SetTag(-1);
        f->SetDisplayLabel(QStringLiteral("EXTRA"));
        offset += 2;
    }
    SetRecordSize(static_cast<std::int16_t>(std::min(offset, 32767)));
}

void TXQuery::InitRow()
{
    const size_t n = static_cast<size_t>(FieldsCount());
    FCurBuf.assign(n, QVariant());
    if (!IntRefresh() || FBackUpBuf.size() != n)
        FBackUpBuf.assign(n, QVariant());
    if (FCancelBuffer.size() != n)
        FCancelBuffer.assign(n, QVariant());
    if (!IntRefresh() && BlobMng().BlobFieldCount() > 0)
        BlobMng().Clear();
}

void TXQuery::DoAfterOpen()
{
    SetGetDataFlag(true);
    PositionAfterOpen();
    TXKvxSet::DoAfterOpen();
    if (OnActivated)
        OnActivated();
}

void TXQuery::DoBeforeClose()
{
    TXKvxSet::DoBeforeClose();
    if (!Destroying() && OnRetrieveData)
        OnRetrieveData(TFetchOperation::foFirst, false);
}

void TXQuery::CloseCursor() { FCursorOpen = false; }

void TXQuery::DoAfterClose()
{
    if (!IntRefresh()) {
        FCurBuf.clear();
        FBackUpBuf.clear();
        FCancelBuffer.clear();
        FColumns.Clear();
    }
    BlobMng().Clear();
    if (FTableQuery)
        FTableQuery->Close();
    if (FADOQuery)
        FADOQuery->Close();
    if (FQueryCS)
        FQueryCS->Close();
    FSuppRecordset.reset();
    FSubComp = nullptr;
    TXKvxSet::DoAfterClose();
}

// ---- Fields -------------------------------------------------------------------------------

TXField* TXQuery::FieldByName(const QString& FieldName) const
{
    return TXKvxSet::FieldByName(DialectOf(DataBaseType()).CaseSensitiveText() ? FieldName : NameUpper(FieldName));
}

bool TXQuery::IsNull(const TXField* Field) const
{
    if (!Field)
        return false;
    const TFieldType t = Field->DataType();
    if (IsTextFieldType(t))
        return Field->AsString().isEmpty();
    if (t == ftDate || t == ftDateTime)
        return Field->AsFloat() <= TDateTime::NoDate;
    return false;
}

bool TXQuery::CalculatedField(const TXField* Fld)
{
    return Fld && Fld->FieldName().startsWith(QLatin1String("CLC_"), Qt::CaseInsensitive);
}

bool TXQuery::IsAutoInc(const TXField* Field) const
{
    if (!Active() || !FColumnSchemaSupport)
        throw EKvxDataBaseError(QStringLiteral("IsAutoInc method can be invoked when columnschemasupport is enable"));
    if (!Field || !FSubComp || Field->Index() >= FSubComp->GetFieldCount())
        return false;
    const TDBFieldDef& def = FSubComp->GetFields()[Field->Index()];
    return def.AutoIncrement || def.DataType == ftAutoInc;
}

bool TXQuery::AnyFieldEdited() const
{
    for (bool f : FFieldEditFlag)
        if (f)
            return true;
    return false;
}

bool TXQuery::FieldEdited(int FieldIndex) const
{
    return FieldIndex >= 0 && FieldIndex < kMaxFieldCount && FFieldEditFlag[static_cast<size_t>(FieldIndex)];
}

void TXQuery::SetFieldFlagValue(int FieldIndex, bool Value)
{
    if (FieldIndex >= 0 && FieldIndex < kMaxFieldCount)
        FFieldEditFlag[static_cast<size_t>(FieldIndex)] = Value;
}

QVariant TXQuery::BackUpValue(int Index) const
{
    return Index >= 0 && Index < static_cast<int>(FBackUpBuf.size()) ? FBackUpBuf[static_cast<size_t>(Index)]
                                                                       : QVariant();
}

QVariant TXQuery::GetFieldData(const TXField& Field) const
{
    if (!GetDataFlag())
        return QVariant();
    if (Field.IsBlob())
        return BlobMng().Value(Field.Index());
    const size_t i = static_cast<size_t>(Field.Index());
    return i < FCurBuf.size() ? FCurBuf[i] : QVariant();
}

// ---- Statements ---------------------------------------------------------------------------

bool TXQuery::QueryInfoApplies() const
{
    if (FDDLStatement)
        return false;
    const QString who = DialectOf(DataBaseType()).CompanyOwnerName(DataBaseName(), UserName());
    return who.toUpper() != QLatin1String("KOVARA");
}

QString TXQuery::QueryInfoCall()
{
    TBasisClass* session = CurrentBasisClass();
    QString info = session ? session->GetExecutedSQLInfo(Log()) : QString();
    if (OnDoCustomLogQueryInfo)
        OnDoCustomLogQueryInfo(*this, info);
    const TDatabaseDialect& dialect = DialectOf(DataBaseType());
    if (info != FQueryInfo || &dialect != FQueryInfoDialect || FQueryInfoCall.isEmpty()) {
        FQueryInfoCall = dialect.QueryInfoCall(SQLQuotedStr(info));
        FQueryInfo = info;
        FQueryInfoDialect = &dialect;
    }
    return FQueryInfoCall;
}

QString TXQuery::WrapWithQueryInfo(const QString& Text)
{
    if (!QueryInfoApplies())
        return Text;
    return StatementBlock({QueryInfoCall(), Text}, DialectOf(DataBaseType()));
}

void TXQuery::ExecuteCommand(TDBConnection* Connection, const QString& Text, TDBParameters* Params,
                             std::int32_t* Identity)
{
    if (!Connection)
        throw EKvxDataBaseError(QStringLiteral("No connection to run the statement on"));
    if (!FIntCommand) {
        FIntCommand = std::make_unique<TDBCommand>(Connection);
        FIntCommand->SetCommandTimeout(Connection->CommandTimeout());
    }
    if (FIntCommand->Connection() != Connection)
        FIntCommand->SetConnection(Connection);
    FIntCommand->SetParamCheck(Params && Params->Count() > 0);
    // The caller's list is lent to the command, not copied, and comes back
    // however the statement ends; the command holds no list in between.
    FIntCommand->Parameters().Clear();
    if (Params)
        FIntCommand->Parameters().Swap(*Params);
    const auto giveBack = qScopeGuard([&] {
        if (Params)
            FIntCommand->Parameters().Swap(*Params);
    });
    const bool oneByte = IsOneByteChannel(Connection);
    const int sentFor = (FIsItWorkPlace ? 1 : 0) | (oneByte ? 2 : 0) | (static_cast<int>(DataBaseType()) << 2);
    if (sentFor != FCommandSentFor || Text != FCommandWritten) {
        FCommandSent = PrepareCommandText(FIsItWorkPlace, DataBaseType(), UpperCaseOutsideQuotes(Text), oneByte);
        FCommandWritten = Text;
        FCommandSentFor = sentFor;
    }
    FIntCommand->SetCommandText(FCommandSent);
    if (!Identity) {
        ExecADOQuery(*FIntCommand);
        return;
    }
    const std::unique_ptr<TDBRecordset> rs = OpenADOQuery(*FIntCommand);
    if (rs && rs->Active() && !rs->Eof() && !rs->Value(0).isNull())
        *Identity = rs->Value(0).toInt();
}

void TXQuery::ReadIdentity(TDBConnection* Connection)
{
    if (!FGetLastRecordId || FSequenceName.trimmed().isEmpty() || !Connection)
        return;
    TDBCommand identity;
    SetADOQueryConnection(identity, Connection);
    identity.SetParamCheck(false);
    std::unique_ptr<TDBRecordset> rs;
    if (ADORecSQL(identity, GetIdentitySQL(), &rs))
        FLastRecordId = rs->Value(0).toInt();
}

void TXQuery::LockRows()
{
    const QString where = LockWhereStatement();
    QString cond;
    if (!where.isEmpty())
        cond = where.contains(QLatin1String("WHERE"), Qt::CaseInsensitive) ? QStringLiteral(" ") + where
                                                                          : QStringLiteral(" WHERE ") + where;
    const QString sql = DialectOf(DataBaseType()).LockRowsSQL(LockTableName(), cond);
    try {
        ExecuteCommand(FADODataBase, sql, nullptr);
    } catch (const Exception& e) {
        RaiseDBError(e.Message(), FADODataBase, sql);
    }
}

// ---- The query runner of the SQL helpers ---------------------------------------------------

void InstallQueryRunner()
{
    TSqlSessionValues v = *CurrentSqlSessionValues();
    v.QueryFirstInt = [](const QStringList& lines) {
        TXQuery q(nullptr);
        if (!q.RecSQL(lines.join(QStringLiteral("\r\n"))) || q.FieldsCount() == 0)
            return 0;
        return q.Field(0)->AsInteger();
    };
    SetSqlSessionValues(std::move(v));
}

} // namespace kvx
