#pragma once
// The database client: connections, commands, recordsets, parameters and error
// records, in the place ADO takes on Windows. Two back ends sit behind one API:
//
//  * the embedded company database (SQLite files presenting as SQL Server,
//    see platform/sqlengine/embedded_database.h), chosen by the connection string
//        Driver=KovaraEmbedded;DataDir=<folder>;Database=<NAME>[;DateFormat=mdy|dmy|ymd]
//    which opens <folder>/<NAME>.sqlite and attaches <folder>/KOVARA.sqlite as
//    schema KOVARA (both are created when missing). Keys are matched without
//    case; values may be written in braces ({...}) to carry ';'.
//  * any ODBC data source through unixODBC's wide-character calls, chosen by
//    every other connection string, which goes to SQLDriverConnectW unchanged
//    (e.g. "Driver={FreeTDS};Server=...;Port=1433;Database=...;UID=...;PWD=...").
//
// Rules every caller can rely on:
//  * A connection belongs to the thread that opened it; using it (or a command
//    or recordset on it) from another thread raises EDBClientError.
//  * Every failure raises EDBClientError carrying the error records (source,
//    SQL state, native number, description) that the connection's Errors()
//    also keeps until the next operation. Records of a SQL Server (the embedded
//    database included) carry the source SqlServerErrorSource; failures of the
//    client itself (closed connection, unknown parameter ...) carry
//    ClientErrorSource.
//  * A command text may hold several statements; a recordset walks their
//    results (NextRecordset). Statements that return no rows only add to
//    RecordsAffected. A statement that fails raises. A command with
//    EveryResult on walks the batch as ODBC's SQLMoreResults does instead
//    (see TDBCommand::SetEveryResult).
//  * With ParamCheck on (the default) ":Name" outside literals and comments is a
//    named parameter (":" after ":" or a name character is not); the same name
//    may occur several times. Names compare without case.
//  * Opening reads rows lazily; a recordset still reading when another
//    statement runs on its connection first fetches the rest of its rows into
//    memory, so results never change under the reader and statements never
//    wait on each other. Closing a recordset runs whatever statements of its
//    batch had not run yet.
#include "platform/database_type.h"
#include "platform/exception.h"
#include "platform/field_types.h"
#include "platform/platform_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace kvx {

// Source of the error records that a SQL Server reports (and so the embedded
// database, which presents as one).
inline const QString SqlServerErrorSource = QStringLiteral("Microsoft OLE DB Provider for SQL Server");
// Source of the error records of the client itself.
inline const QString ClientErrorSource = QStringLiteral("Provider");

// One error record (ADO's Error object), with the server's severity (class)
// and state where the database gives them (0: not given).
struct TDBError {
    QString Description;
    QString Source;
    QString SQLState;
    int NativeError = 0;
    int Severity = 0;
    int State = 0;
    int Line = 0;   // line of the batch the statement that raised it starts on (0: not given)
};
using TDBErrors = QList<TDBError>;

// Failure of the client or of the server; Message() is the first record's
// description, Errors() all records in the order the server gave them.
class KVX_PLATFORM_EXPORT EDBClientError : public Exception {
public:
    explicit EDBClientError(TDBErrors errors);
    EDBClientError(const QString& message, TDBErrors errors);
    const TDBErrors& Errors() const noexcept { return FErrors; }
    QString ClassName() const override { return QStringLiteral("EDBClientError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EDBClientError(*this); }

    // An error of the client itself (source ClientErrorSource).
    static EDBClientError ClientError(const QString& message, const QString& sqlState = QStringLiteral("HY000"));

private:
    TDBErrors FErrors;
};

enum class TParameterDirection { pdUnknown, pdInput, pdOutput, pdInputOutput, pdReturnValue };

// Where rows are kept; both keep fetched rows so that a recordset can move
// back. clUseServer reads rows only as the caller moves; clUseClient reads the
// whole result when the recordset opens (ADO's client cursor).
enum class TCursorLocation { clUseServer, clUseClient };

// Stored connection attributes that the connection-settings library hands over.
// They are kept as given; only the ones noted act.
enum class TIsolationLevel { ilUnspecified, ilChaos, ilReadUncommitted, ilBrowse, ilCursorStability,
                             ilReadCommitted, ilRepeatableRead, ilSerializable, ilIsolated };
enum class TConnectMode { cmUnknown, cmRead, cmWrite, cmReadWrite, cmShareDenyRead, cmShareDenyWrite,
                          cmShareExclusive, cmShareDenyNone };
enum class TConnectOption { coConnectUnspecified, coAsyncConnect };

// Column description of a result.
// A decimal, numeric or money field of at most this many digits gives its
// values as doubles (each reads back exactly from the double nearest to it);
// a wider one (money, decimal(16..38)) as the exact number's text at the
// field's scale ("1234.5600"), so that no digit is lost on the way.
inline constexpr int kDecimalDoubleDigits = 15;

struct TDBFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;            // characters of text columns, bytes of binary ones, 0 otherwise
    int Precision = 0;       // decimal and numeric columns
    int Scale = 0;
    bool Required = false;   // declared NOT NULL
    bool AutoIncrement = false;
    QString DeclaredType;    // as the database declares it ("VARCHAR(15)", "DATETIME"), empty for expressions
};

struct TDBParameter {
    QString Name;
    TFieldType DataType = ftUnknown;   // ftUnknown: taken from the value
    TParameterDirection Direction = TParameterDirection::pdInput;
    int Size = 0;
    QVariant Value;                    // invalid or null: SQL NULL
};

class KVX_PLATFORM_EXPORT TDBParameters {
public:
    TDBParameter& AddParameter(const QString& name, TFieldType type, const QVariant& value,
                               int size = 0, TParameterDirection dir = TParameterDirection::pdInput);
    // Adds the parameter, or changes the one of that name.
    TDBParameter& SetValue(const QString& name, const QVariant& value, TFieldType type = ftUnknown);
    TDBParameter* FindParam(const QString& name);
    const TDBParameter* FindParam(const QString& name) const;
    TDBParameter& ParamByName(const QString& name);   // raises when missing
    int Count() const { return static_cast<int>(FItems.size()); }
    TDBParameter& operator[](int i) { return FItems.at(static_cast<size_t>(i)); }
    const TDBParameter& operator[](int i) const { return FItems.at(static_cast<size_t>(i)); }
    void Clear() { FItems.clear(); }
    // Exchanges the lists without copying a parameter.
    void Swap(TDBParameters& other) noexcept { FItems.swap(other.FItems); }

private:
    std::deque<TDBParameter> FItems;
};

class TDBConnection;
class TDBRecordset;

namespace dbclient_detail {
class IConnectionBackend;
class IBatch;
struct TResult;
} // namespace dbclient_detail

class KVX_PLATFORM_EXPORT TDBConnection {
public:
    TDBConnection();
    explicit TDBConnection(const QString& connectionString);
    ~TDBConnection();
    TDBConnection(const TDBConnection&) = delete;
    TDBConnection& operator=(const TDBConnection&) = delete;

    QString ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const QString& s);
    int ConnectionTimeout() const { return FConnectionTimeout; }   // seconds
    void SetConnectionTimeout(int seconds) { FConnectionTimeout = seconds; }
    int CommandTimeout() const { return FCommandTimeout; }         // seconds, 0 = no limit
    void SetCommandTimeout(int seconds) { FCommandTimeout = seconds; }

    // Attributes kept as given (ADO's connection properties).
    int Attributes() const { return FAttributes; }
    void SetAttributes(int v) { FAttributes = v; }
    TConnectOption ConnectOptions() const { return FConnectOptions; }
    void SetConnectOptions(TConnectOption v) { FConnectOptions = v; }
    TCursorLocation CursorLocation() const { return FCursorLocation; }
    void SetCursorLocation(TCursorLocation v) { FCursorLocation = v; }
    QString DefaultDatabase() const { return FDefaultDatabase; }
    void SetDefaultDatabase(const QString& v) { FDefaultDatabase = v; }
    TIsolationLevel IsolationLevel() const { return FIsolationLevel; }
    void SetIsolationLevel(TIsolationLevel v) { FIsolationLevel = v; }
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool v) { FKeepConnection = v; }
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool v) { FLoginPrompt = v; }
    TConnectMode Mode() const { return FMode; }
    void SetMode(TConnectMode v) { FMode = v; }
    QString Provider() const { return FProvider; }
    void SetProvider(const QString& v) { FProvider = v; }

    // Connects; the calling thread becomes the owner. AfterConnect runs right
    // after a successful connect (a failure in it closes the connection again
    // and propagates).
    void Open();
    void Close();
    bool Connected() const;
    std::function<void(TDBConnection&)> AfterConnect;
    // Stops the statement this connection runs, from any thread: the owner's
    // running call fails with the cancellation. The caller keeps the
    // connection open meanwhile; nothing happens when it runs nothing.
    void Interrupt();

    // True for the embedded database. Both it and a SQL Server reached over
    // ODBC report the SQL Server dialect.
    bool IsEmbedded() const;
    // The dialect the server speaks: dtMsSQL for SQL Server and the embedded
    // database, dtOracle for Oracle, dtReserved for anything else.
    TDataBaseType Dialect() const;
    // The server's product name ("Microsoft SQL Server", "PostgreSQL" ...).
    QString DBMSName() const;

    // Transactions. BeginTrans returns the nesting level; only the outermost
    // CommitTrans commits, RollbackTrans rolls back all levels.
    int BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    // Runs a command text without rows; returns the rows affected (-1 when no
    // statement reported a count).
    qint64 Execute(const QString& sql, int commandTimeout = -1);
    qint64 Execute(const QString& sql, const TDBParameters& params, int commandTimeout = -1);
    // Opens a command text; the recordset stands on its first result with columns.
    std::unique_ptr<TDBRecordset> OpenRecordset(const QString& sql, TCursorLocation loc = TCursorLocation::clUseServer);

    // Error records of the last failed operation on this connection (ADO's
    // Errors collection); cleared when an operation starts.
    const TDBErrors& Errors() const { return FErrors; }

    std::thread::id OwnerThread() const { return FOwner; }

    // Back end, for the embedded database's own tests and tools.
    dbclient_detail::IConnectionBackend* Backend() const { return FBackend.get(); }

private:
    friend class TDBCommand;
    friend class TDBRecordset;
    void CheckThread() const;
    void CheckOpen() const;
    [[noreturn]] void Fail(const EDBClientError& e);
    void DetachReaders();                 // lets every live recordset fetch its rest
    void AddReader(TDBRecordset* rs);
    void RemoveReader(TDBRecordset* rs);
    std::unique_ptr<dbclient_detail::IBatch> StartBatch(const QString& sql, const TDBParameters* params,
                                                        bool paramCheck, int timeout);

    QString FConnectionString;
    int FConnectionTimeout = 15;
    int FCommandTimeout = 30;
    int FAttributes = 0;
    TConnectOption FConnectOptions = TConnectOption::coConnectUnspecified;
    TCursorLocation FCursorLocation = TCursorLocation::clUseClient;
    QString FDefaultDatabase;
    TIsolationLevel FIsolationLevel = TIsolationLevel::ilCursorStability;
    bool FKeepConnection = true;
    bool FLoginPrompt = false;
    TConnectMode FMode = TConnectMode::cmUnknown;
    QString FProvider;
    std::unique_ptr<dbclient_detail::IConnectionBackend> FBackend;
    std::thread::id FOwner;
    TDBErrors FErrors;
    std::vector<TDBRecordset*> FReaders;
};

class KVX_PLATFORM_EXPORT TDBCommand {
public:
    explicit TDBCommand(TDBConnection* connection = nullptr) : FConnection(connection) {}
    TDBConnection* Connection() const { return FConnection; }
    void SetConnection(TDBConnection* c) { FConnection = c; }
    QString CommandText() const { return FCommandText; }
    void SetCommandText(const QString& s) { FCommandText = s; }
    // Seconds; -1 takes the connection's CommandTimeout, 0 means no limit.
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int s) { FCommandTimeout = s; }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool v) { FParamCheck = v; }
    // Every result in turn, as ODBC's SQLMoreResults walks a batch (for
    // tools that show all a batch did): the recordset stands on each result,
    // with columns or not (a count of rows affected, the messages of PRINT
    // and RAISERROR), and a statement that failed is a result of its own
    // that holds its error (TDBRecordset::ResultErrors), the results of the
    // statements after it still to come. Execute then raises only when the
    // whole batch could not start (it does not compile, the connection is
    // closed). Off by default.
    bool EveryResult() const { return FEveryResult; }
    void SetEveryResult(bool v) { FEveryResult = v; }
    TDBParameters& Parameters() { return FParameters; }
    const TDBParameters& Parameters() const { return FParameters; }

    // Runs the text; the recordset stands on the first result with columns
    // (Active() is false when no statement returned columns).
    std::unique_ptr<TDBRecordset> Execute(TCursorLocation loc = TCursorLocation::clUseServer);
    // Runs the whole text, returns rows affected (-1 when nothing was counted).
    qint64 ExecuteNoRecords();

private:
    TDBConnection* FConnection;
    QString FCommandText;
    int FCommandTimeout = -1;
    bool FParamCheck = true;
    bool FEveryResult = false;
    TDBParameters FParameters;
};

// Takes the values of one row, field by field, in the reader's own form: a
// reader that keeps values its own way (a grid's columns) gets them without a
// QVariant a cell and texts without a UTF-16 copy. Each value comes as
// TDBRecordset::Value would give it: integers (int and qlonglong) to
// Integer, floats and decimals to Float, bits to Boolean, texts to Text as
// the UTF-8 of that QString, NULL to Null, every other value to Variant. A
// decimal that Value gives as its exact text (see TDBFieldDef) comes to
// Float as the double nearest to it: such a reader shows and sorts amounts
// as numbers.
class TDBRowSink {
public:
    virtual ~TDBRowSink() = default;
    virtual void Null(int Field) = 0;
    virtual void Integer(int Field, qint64 Value) = 0;
    virtual void Float(int Field, double Value) = 0;
    virtual void Boolean(int Field, bool Value) = 0;
    virtual void Text(int Field, std::string_view Utf8) = 0;
    virtual void Variant(int Field, const QVariant& Value) = 0;
};

class KVX_PLATFORM_EXPORT TDBRecordset {
public:
    ~TDBRecordset();
    TDBRecordset(const TDBRecordset&) = delete;
    TDBRecordset& operator=(const TDBRecordset&) = delete;

    // True while the recordset stands on a result with columns.
    bool Active() const;
    int FieldCount() const;
    const TDBFieldDef& FieldDef(int index) const;
    const QList<TDBFieldDef>& FieldDefs() const;
    int FieldIndex(const QString& name) const;   // without case; -1 when missing

    bool Eof() const;
    bool Bof() const;
    void MoveFirst();
    void MoveNext();
    void MovePrior();
    void MoveLast();
    // Moves by distance rows, stopping at either end; returns the distance moved.
    int MoveBy(int distance);
    // 0-based number of the current row (-1 at BOF or on an empty result).
    int RecNo() const;
    // Number of rows of the current result (reads them all).
    int RecordCount();
    // Rows read so far.
    int FetchedCount() const;

    // Values of the current row: invalid QVariant for NULL; texts QString,
    // integers int or qlonglong, floats and decimals double, bits bool, dates
    // QDate, times QTime, date-times QDateTime (local), binary QByteArray,
    // GUIDs QString "{...}".
    QVariant Value(int index) const;
    QVariant Value(const QString& name) const;
    bool IsNull(int index) const;

    // Hands the current row to Sink and moves past it; false (nothing handed)
    // at BOF or EOF. On a forward-only recordset the rows after it come
    // straight from the database into the next calls' sinks, never kept here:
    // between two calls there is no current row (Value raises). A row whose
    // values were handed and that then failed raises like MoveNext.
    bool ReadRow(TDBRowSink& Sink);

    // Moves to the next result with columns (with EveryResult: to the next
    // result of any kind); false when there is none (the recordset is then
    // inactive).
    bool NextRecordset();
    // The result stood on, in the walk of every result (TDBCommand::SetEveryResult):
    // the rows the statement changed (-1: no count), whether the session
    // counts a query's rows for the client (false under SET NOCOUNT ON), the
    // messages of PRINT and of RAISERROR of severity 10 or less, and the
    // error records of a statement that failed there (a row of a query that
    // failed ends its rows; its error is the result after them).
    qint64 ResultRowsAffected() const;
    bool ResultRowsCounted() const;
    const TDBErrors& ResultMessages() const;
    const TDBErrors& ResultErrors() const;
    // Rows affected by the statements of the batch run so far.
    qint64 RecordsAffected() const { return FRecordsAffected; }
    // Ends reading: runs the statements of the batch not run yet.
    void Close();

    // At most this many rows are read from a result (0 = no limit); set before
    // the first row is read (TDBCommand/OpenRecordset read none before returning
    // when the location is clUseServer).
    int MaxRecords() const { return FMaxRecords; }
    void SetMaxRecords(int n) { FMaxRecords = n; }

    // Forward only (for readers that keep the values themselves, such as a
    // grid's fetch of a large result): a server-side recordset keeps no row
    // behind the current one, so reading a result costs one row of memory.
    // MovePrior, MoveFirst after a move and MoveLast are not meaningful then.
    void SetForwardOnly(bool v) { FForwardOnly = v; }

    // Asynchronous fetch: reads the remaining rows in steps on the owner
    // thread's event loop, reporting each step and the end. Rows read so far
    // can be used meanwhile. Errors arrive in OnFetchComplete (nullptr: done).
    void FetchAsync(int rowsPerStep = 500);
    bool Fetching() const { return FFetching; }
    std::function<void(TDBRecordset&, int progress, int maxProgress)> OnFetchProgress;
    std::function<void(TDBRecordset&, const EDBClientError* error)> OnFetchComplete;

    TDBConnection* Connection() const { return FConnection; }

private:
    friend class TDBConnection;
    friend class TDBCommand;
    TDBRecordset(TDBConnection* connection, std::unique_ptr<dbclient_detail::IBatch> batch);
    void Start(TCursorLocation loc);
    void CheckActive() const;
    // Reads one more row of the current result: kept, or handed to Sink.
    bool FetchOne(TDBRowSink* Sink = nullptr);
    bool FetchInto(dbclient_detail::TResult& r, TDBRowSink* Sink = nullptr);
    void FetchAll();
    void Detach();                        // reads everything still pending, releases the batch
    void AdvanceBatch(bool stopAtColumns);
    void AdvanceEveryResult(bool stopAtFirst);
    // The every-result walk: a statement's error, a result in its place.
    void PushError(const EDBClientError& e);
    void AsyncStep(int rowsPerStep);
    void ReleaseBatch();

    TDBConnection* FConnection;
    std::unique_ptr<dbclient_detail::IBatch> FBatch;
    std::deque<std::unique_ptr<dbclient_detail::TResult>> FResults;   // front = current
    bool FCurrentFromBatch = false;      // current result still has rows in the batch
    bool FBatchRowsEnded = false;        // the batch said its current result has no more rows
    int FRow = -1;                       // current row index
    bool FForwardOnly = false;
    bool FEveryResult = false;           // see TDBCommand::SetEveryResult
    int FDropped = 0;                    // rows of the current result let go (forward only)
    QVariantList FSpareRow;              // the last row let go, its room kept for the next one read
    bool FEof = true;
    bool FBof = true;
    qint64 FRecordsAffected = -1;
    int FMaxRecords = 0;
    bool FFetching = false;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Value conversion shared by the back ends: the canonical text of a date-time
// ("YYYY-MM-DD HH:MM:SS.mmm") and back.
KVX_PLATFORM_EXPORT QString CanonicalDateTimeText(const QDateTime& dt);
QDateTime ParseCanonicalDateTime(const QString& text, bool* ok = nullptr);
// A field's value as plain text (console output, test transcripts): a
// decimal or money value as a plain number without the zeros that end its
// fraction ("2.5", "1000000000000000"), whether the client gave it as a
// double or as its exact text; anything else as QVariant writes it.
KVX_PLATFORM_EXPORT QString PlainFieldText(const QVariant& value, TFieldType type);
// ftBCD, ftFMTBcd, ftCurrency.
KVX_PLATFORM_EXPORT bool IsDecimalFieldType(TFieldType type);

} // namespace kvx
