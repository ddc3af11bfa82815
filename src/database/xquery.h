#pragma once
// The query object (TXQuery): the dataset through which every part of the
// system reads and writes the company database.
//
// An open copies the session's connection values (DefaultDataBase), sends
// statements on the framework's shared tables to the common database "KOVARA"
// on SQL Server, takes a pooled connection of the calling thread, and runs the
// SQL on one of three internal datasets (internal_datasets.h): table mode
// (TableName and MasterFields set: keyset pages of PacketSize rows), a
// forward-reading query (UniDirectional, the default) or a cached result. A
// text that is not a plain SELECT (or Execute) runs as a statement and leaves
// the query closed with no columns.
//
// Rows: one current row at a time is copied into the query's own fields. A
// NULL arrives as an empty text (texts, blobs) or 0 (everything else; a date
// then reads as -693594, which IsNull reports as NULL); a text cell that
// begins with "__@@##__" is a reference to a localized text and reads as that
// text. On SQL Server FieldByName upper-cases the name (column names are kept
// upper case); on other types the name must be given as stored.
//
// A query belongs to the thread that opens it; its pooled connection is that
// thread's.
#include "core/module_table.h"
#include "database/connection_params.h"
#include "database/internal_datasets.h"
#include "database/sql_text_analysis.h"
#include "database/statement_builder.h"
#include "database/xkvx_set.h"
#include "database/database_export.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kvx {

enum class TOpenFor { ofOpen, ofInsert, ofUpdate, ofDelete };

// A document-lock veto's answer to a post or delete (OnLockedCheck).
enum class TLockedCheckResultType { lcrtOk, lcrtExit, lcrtAbort, lcrtRaiseExecption };
struct TLockedCheckResult {
    TLockedCheckResultType ResultType = TLockedCheckResultType::lcrtOk;
    QString ResultMessage;   // at most 255 characters are kept
    TCheckLockedOpr CheckLockedOpr = TCheckLockedOpr::cloAll;
};

// What generated writes ask of the user-rights system, for the session user
// and the current module and program. Until a provider is installed every
// right is refused and no date lock is known.
struct TPostRightProvider {
    // Right bits: 2 insert, 4 update, 8 delete.
    std::function<bool(int RightBit)> HasProgramRight;
    // The module-program name shown with a missing right.
    std::function<QString()> ModulProgramNameStr;
    // The program's date lock (start, end); false when there is none.
    std::function<bool(TDateTime& Start, TDateTime& End)> ProgramDateLock;
    // The delegated lock period of a user working with delegated rights.
    std::function<bool(TDateTime& Start, TDateTime& End)> DelegatedDateLock;
};
// Installs the provider and returns the one it replaces.
KVX_DATABASE_EXPORT TPostRightProvider SetPostRightProvider(TPostRightProvider Provider);

// One column of the query's column list.
struct TRepeatedPortion {
    std::int32_t ColDataType = ftUnknown;   // kind used for the field
    std::int32_t ColDataSize = 0;
    std::int32_t DisplayLength = 0;
    std::int32_t ColNameLength = 0;
    std::int32_t ColNameOffset = 0;
    std::uint16_t ColValueOffset = 0;
    QString ColName;                        // upper case
    QString ColCaption;                     // as the source names it (the field's display label)
    TFieldType NativeDataType = ftUnknown;  // the internal dataset's type
};

class TXInternalFieldMng {
public:
    // Column Index, appending empty columns until the list is long enough.
    TRepeatedPortion& GetInternalCol(int Index);
    void Clear();
    void ClearValueOffset();
    int Count() const { return FListCount; }

private:
    std::vector<TRepeatedPortion> FList;
    int FListCount = 0;
};

class KVX_DATABASE_EXPORT TXQuery : public TXKvxSet {
public:
    // Without an owner the query is stand-alone (Log and DeleteWarning off).
    explicit TXQuery(QObject* owner = nullptr);
    // A query whose fields screens may edit (XqCanEdit).
    TXQuery(QObject* owner, bool XqCanEdit);
    ~TXQuery() override;

    // A closed stand-alone copy of the settings (not SQL, parameters or events).
    std::unique_ptr<TXQuery> Clone() const;

    // ---- Settings ----
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& v);
    const QStringList& MasterFields() const { return FMasterFields; }
    // Empty lines are dropped; a changed list closes the query.
    void SetMasterFields(const QStringList& v);
    const QString& SuppTableName() const { return FSuppTableName; }
    void SetSuppTableName(const QString& v) { FSuppTableName = v; }
    std::int16_t SuppFieldCount() const { return FSuppFieldCount; }
    void SetSuppFieldCount(std::int16_t v) { FSuppFieldCount = v; }
    bool DefaultDataBase() const { return FDefaultDataBase; }
    void SetDefaultDataBase(bool v) { FDefaultDataBase = v; }
    bool RightChecking() const { return FRightChecking; }
    void SetRightChecking(bool v) { FRightChecking = v; }
    bool ReportQuery() const { return FReportQuery; }
    void SetReportQuery(bool v) { FReportQuery = v; }
    const QString& LockDateFields() const { return FLockDateFields; }
    void SetLockDateFields(const QString& v) { FLockDateFields = v; }
    const QString& ExtraFields() const { return FExtraFields; }
    void SetExtraFields(const QString& v) { FExtraFields = v; }
    std::int32_t PacketSize() const { return FPacketSize; }
    void SetPacketSize(std::int32_t v) { FPacketSize = v; }
    bool UniDirectional() const { return FUniDirectional; }
    void SetUniDirectional(bool v);
    void MakeQueryUniDirect() { SetUniDirectional(true); }
    bool ColumnSchemaSupport() const { return FColumnSchemaSupport; }
    void SetColumnSchemaSupport(bool v) { FColumnSchemaSupport = v; }
    bool IsItWorkPlace() const { return FIsItWorkPlace; }
    // Stored and-ed with the session's WorkPlaceVarMi.
    void SetIsItWorkPlace(bool v);
    bool StandAlone() const { return FStandAlone; }
    void SetStandAlone(bool v) { FStandAlone = v; }
    bool KvxTransac() const { return FKvxTransac; }
    void SetKvxTransac(bool v) { FKvxTransac = v; }
    bool FromGrid() const { return FFromGrid; }
    void SetFromGrid(bool v) { FFromGrid = v; }
    bool FromGridCx() const { return FFromGridCx; }
    void SetFromGridCx(bool v) { FFromGridCx = v; }
    bool isDataImporting() const { return FIsDataImporting; }
    void SetisDataImporting(bool v) { FIsDataImporting = v; }
    const QString& CacheQueryName() const { return FCacheQueryName; }
    void SetCacheQueryName(const QString& v) { FCacheQueryName = v; }
    bool DDLStatement() const { return FDDLStatement; }
    void SetDDLStatement(bool v) { FDDLStatement = v; }
    bool GetLastRecordId() const { return FGetLastRecordId; }
    void SetGetLastRecordId(bool v) { FGetLastRecordId = v; }
    const QString& SequenceName() const { return FSequenceName; }
    void SetSequenceName(const QString& v) { FSequenceName = v; }
    std::int32_t LastRecordId() const { return FLastRecordId; }
    const QString& OprTableName() const { return FOprTableName; }
    void SetOprTableName(const QString& v) { FOprTableName = v; }
    QString IUDTableName() const { return FOprTableName.isEmpty() ? FTableName : FOprTableName; }
    QStringList& DefaultDBValues() { return FDefaultDBValues; }
    QStringList& DefDBValExceptions() { return FDefDBValExceptions; }
    TOpenFor OpenFor() const { return FOpenFor; }
    void SetOpenFor(TOpenFor v) { FOpenFor = v; }

    // Values of the "#n" / "$n" markers (0..65); writing stores a changed value.
    const QString& Params(int Index) const;
    void SetParams(int Index, const QString& Value);
    // Key values of the current row as last read (0..20).
    const QString& FindValues(int Index) const;
    bool FindValuesIsNull(int Index) const;
    int MasterFieldCount() const { return FMasterFsCount; }
    const QString& MasterFieldName(int Index) const { return FMasterFs.at(static_cast<size_t>(Index)); }

    int FieldCount() const { return FColumns.Count(); }
    const TXInternalFieldMng& Columns() const { return FColumns; }
    const QString& LastExecutedSQL() const { return FLastExecutedSQL; }
    TDBConnection* DataBase() const { return FADODataBase; }
    bool FindKeyState() const { return FFindKeyState; }
    IXQuerySubCompInt* InternalDataset() const { return FSubComp; }
    // The table-mode dataset while it is in use, else nullptr.
    TIntSQLQuery* TableDataset() const { return FSubComp == FTableQuery.get() ? FTableQuery.get() : nullptr; }

    // ---- Events ----
    std::function<void(TXField& Field, bool IsItPostOperation, bool& ThisFieldShouldBeNULL)> OnCheckingNullField;
    std::function<void(TXField& Field, QVariant& FieldValue, bool IsDataFromDB)> OnFieldExpression;
    std::function<void(TFetchOperation FetchOperation, bool FindKeyState)> OnRetrieveData;
    std::function<void(TFetchOperation Navigation)> OnNavigateData2;
    std::function<void()> OnActivated;
    std::function<void(const QString& Values, const QString& NewValues, int Qt)> OnDataChanged;
    std::function<void(TXQuery& Sender, int AnEventType)> OnPluginNotify;
    std::function<void(TXQuery& Sender)> OnMasterFieldValuesChanged;
    std::function<void(TXQuery& Sender, QString& Info)> OnDoCustomLogQueryInfo;
    std::function<void(TIntSQLQuery& Sender, QString& GridSQL)> OnGridSQLGenereted;
    std::function<void(TXQuery& Sender, TLockedCheckResult& Result)> OnLockedCheck;

    // ---- Generated writes ----
    // Writes the edited columns of the current row (insert or update) with
    // rights, date lock, audit columns and the query information.
    void Post() override;
    // Deletes the current row (browse state, or with the external-delete option).
    void Delete() override;
    // Refuses (EDatabaseError -303/-819) a row dated outside the allowed period.
    void CheckDateLock();
    // The statement that reads the identity of the last insert.
    QString GetIdentitySQL() const;

    // ---- Opening and running ----
    // Replaces the SQL text, (re)opens and returns Found. A reading open: a
    // query owned by a form whose after-open step is to insert stands on the
    // statement's first row instead (and inserts only when none came), so
    // that the answer and the current row are the statement's.
    bool RecSQL(const QString& SQL, const QString& LockTableName = QString(),
                const QString& LockWhereStatement = QString());
    // Closes, copies the values into Params 0..64 (at most 65), opens, returns
    // Found; a reading open like RecSQL.
    bool RecParam(const QStringList& Values, const QString& LockTableName = QString(),
                  const QString& LockWhereStatement = QString());
    // Runs the text (or the SQL text when empty) as a statement.
    void Execute(const QString& SQLText = QString());
    // A trivial SELECT that proves the connection works.
    bool OpenForTestConnection();
    // A connection of its own for blob work (not pooled; the caller owns it).
    std::unique_ptr<TDBConnection> CreateNewBlobConnection(bool OpenForTest);
    // Table mode only: an extra condition / order fields; re-reads the page.
    void SetFilter(const QString& FilterText);
    void SetOrderFields(const QString& FieldNames, const QString& Directions);
    // The filter of table mode (the WHERE clause of the substituted SQL).
    QString GetFilter() const;
    QString SetParamsValues() const;

    // ---- Rows and fields ----
    TXField* FieldByName(const QString& FieldName) const override;
    // Texts: empty; dates and date-times: not later than -693594; others false.
    bool IsNull(const TXField* Field) const;
    static bool CalculatedField(const TXField* Fld);
    bool IsAutoInc(const TXField* Field) const;
    bool AnyFieldEdited() const;
    bool FieldEdited(int FieldIndex) const;
    void SetFieldFlagValue(int FieldIndex, bool Value) override;
    void ReadCurrent();
    void ClearInternalData();
    void EnabledInternalEdit() { FInternalSetting = true; }
    void DisableInternalEdit() { FInternalSetting = false; }
    // The row as it was read (value of column Index), for generated writes.
    QVariant BackUpValue(int Index) const;

    bool FindKey(const QStringList& Values);
    // Key values of the current row as lines (see the .cpp).
    QStringList FindPkValues(TDBParameters* Values);
    void BackUpMasterFieldValues();
    QString WhereXValue() const;

    void NavigateData(TFetchOperation Request, bool ReadRecord) override;
    int MoveBy(int Distance) override;
    void Insert() override;
    void Cancel() override;
    void ReleaseConnection() override;
    QString GetParamsLogText() override;

    QVariant GetFieldData(const TXField& Field) const override;
    void SetFieldData(TXField& Field, const QVariant& Value) override;

    // Seam of the query cache: called with CacheQueryName when a query that
    // carries one is destroyed.
    static void SetCacheRemovalHook(std::function<void(const QString&)> Hook);

protected:
    void DoBeforeOpen() override;
    void OpenCursor() override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void CloseCursor() override;
    void DoAfterClose() override;
    void SQLChanged() override {}

    virtual TCursorLocation InternalCursorLocation() const { return TCursorLocation::clUseClient; }
    virtual bool SkipPoolLookup() const { return false; }

    // The statement path: the command object, the workplace/dialect
    // preparation and the traced execution.
    // With Identity the text's first result (its first column) is read into it.
    // Params is lent to the command while it runs and given back as it was.
    void ExecuteCommand(TDBConnection* Connection, const QString& Text, TDBParameters* Params,
                        std::int32_t* Identity = nullptr);
    // The query-information call and the statement in one block, unless the
    // query is a DDL statement or works in the common database.
    QString WrapWithQueryInfo(const QString& Text);
    bool QueryInfoApplies() const;
    QString QueryInfoCall();
    // The INSERT text of a new row with these columns; its values are in FInsertParams.
    const QString& NewRowStatement(const QString& Table, const std::vector<TWriteColumn>& Columns);
    void ReadIdentity(TDBConnection* Connection);
    void LockRows();
    // Runs a generated statement (with the query information, and the
    // identity read of an insert in the same batch).
    void ExecuteStatement(TDBConnection* Connection, const QString& Text, TDBParameters& Params,
                          bool ReadsIdentity = false);

private:
    void Init(bool canEdit);
    void OpenForReading(const QString& LockTableName, const QString& LockWhereStatement);
    TConnKey QueryConnKey() const;
    void TakeConnection();
    void RedirectSharedTables(QString& chosenDatabase);
    void ParseMasterFields();
    void OpenTableMode();
    void OpenSQLMode(bool execution);
    void OpenSupplementary();
    void BuildColumns();
    void BuildFieldDefs();
    void InitRow();
    void CopyRowIn(bool suppMoved);
    void CopyValueIn(TXField& Field, const QVariant& Source);
    QVariant EmptyValueOf(const TXField& Field) const;
    void PositionAfterOpen();
    bool Refind();
    // Generated writes.
    bool IsFieldNull(TXField& Field, bool IsItPostOperation);
    QString ColumnName(const TXField& Field) const;
    QString KeyName(int Index) const;
    TWriteColumn ColumnValue(TXField& Field);
    void CheckRight(int RightBit, int TextNumber);
    bool RunLockedCheck(TCheckLockedOpr Opr);
    void FillPostDefaults(bool inserting);
    // The steps of Post: the rights and date locks, the main table's row,
    // the supplementary table's row, then commit, events and re-open.
    void CheckPostRights(bool Inserting);
    bool AnyFieldEdited(int From, int To) const;
    std::vector<TWriteColumn> EditedColumns(int From, int To);
    std::vector<TWriteKey> UpdateKeys();
    // Writes the row and hands its parameter list over to Report.
    void WriteMainRow(const QString& Table, bool Inserting, int MainCount, TDBParameters& Report);
    TDBParameters WriteSuppRow(bool Inserting, int MainCount, int FieldCount);
    void FinishPost(bool Inserting, const TDBParameters& Report);
    void RunWriteStatement(const QString& Text, TDBParameters& Params, bool ReadsIdentity);
    void ReportChange(const TDBParameters& Params, int Kind);
    void ReopenFor(TOpenFor For, int ReportKind, const TDBParameters* Params);

    // Settings.
    QString FTableName;
    QStringList FMasterFields;
    QString FSuppTableName;
    std::int16_t FSuppFieldCount = 0;
    bool FDefaultDataBase = true;
    bool FRightChecking = true;
    bool FReportQuery = false;
    QString FLockDateFields;
    QString FExtraFields;
    std::int32_t FPacketSize = -1;
    bool FUniDirectional = true;
    bool FColumnSchemaSupport = false;
    bool FIsItWorkPlace = false;
    bool FStandAlone = true;
    bool FKvxTransac = false;
    bool FFromGrid = false;
    bool FFromGridCx = false;
    bool FIsDataImporting = false;
    QString FCacheQueryName;
    bool FDDLStatement = false;
    bool FGetLastRecordId = false;
    QString FSequenceName;
    std::int32_t FLastRecordId = -1;
    QString FOprTableName;
    QStringList FDefaultDBValues;
    QStringList FDefDBValExceptions;

    // State.
    TOpenFor FOpenFor = TOpenFor::ofOpen;
    // RecSQL or RecParam is opening the query.
    bool FReadingOpen = false;
    bool FExecute = false;
    bool FLogIn = false;
    int FDataBaseId = -1;
    TDBConnection* FADODataBase = nullptr;
    bool FCursorOpen = false;
    std::vector<QString> FMasterFs;
    int FMasterFsCount = 0;
    QString FSuppMasterName;
    std::array<QString, 21> FFindValues;
    std::array<bool, 21> FFindValuesIsNull{};
    std::vector<bool> FFieldEditFlag = std::vector<bool>(kMaxFieldCount, false);
    std::vector<QVariant> FCurBuf;
    std::vector<QVariant> FBackUpBuf;
    std::vector<QVariant> FCancelBuffer;
    bool FInternalSetting = false;
    bool FFindKeyState = false;
    bool FFindKeySearching = false;
    bool FGridFindMark = false;
    TQueryParams FParams;
    TXInternalFieldMng FColumns;
    QString FLastExecutedSQL;

    // Internal datasets, created on first use.
    std::unique_ptr<TIntSQLQuery> FTableQuery;
    std::unique_ptr<TKovaraADOQuery> FADOQuery;
    std::unique_ptr<TQueryCS> FQueryCS;
    IXQuerySubCompInt* FSubComp = nullptr;
    std::unique_ptr<TDBCommand> FSuppCommand;
    std::unique_ptr<TDBRecordset> FSuppRecordset;
    QList<TDBFieldDef> FSuppFields;
    std::unique_ptr<TDBCommand> FIntCommand;
    // The last statement text as written and as sent: a query that posts row
    // after row sends the same text each time, prepared once.
    QString FInsertTable;
    QStringList FInsertColumns;
    QString FInsertText;
    TDBParameters FInsertParams;
    QString FPostTableName;    // the table Post last wrote, and its name upper-cased
    QString FPostTableUpper;
    QString FQueryInfo;
    QString FQueryInfoCall;
    const TDatabaseDialect* FQueryInfoDialect = nullptr;
    QStringList FBlockStatements;
    QString FBlockText;
    const TDatabaseDialect* FBlockDialect = nullptr;
    QString FCommandWritten;
    QString FCommandSent;
    int FCommandSentFor = -1;
    bool FOwnTransaction = false;
};

// Installs the query runner of the SQL helpers (the QueryFirstInt of
// core/sql_session_values.h): opens the lines with a stand-alone TXQuery on
// the session's database and returns the first column of the first row.
void InstallQueryRunner();

} // namespace kvx
