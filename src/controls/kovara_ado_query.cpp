#include "controls/kovara_ado_query.h"

#include "platform/exception.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QScopeGuard>

#include <chrono>

#include <sys/resource.h>
#include <unistd.h>

namespace kvx {

namespace {

constexpr int kFetchThreadNice = 5;

// Puts each value of a row straight into its field's column: texts stay the
// UTF-8 the database gave, with no value object or UTF-16 copy between.
class TFetchColumnsSink final : public TDBRowSink {
public:
    explicit TFetchColumnsSink(TFetchColumns& Columns) : FFields(Columns.Fields) {}
    void Null(int Field) override { Column(Field).AppendNull(); }
    void Integer(int Field, qint64 Value) override { Column(Field).AppendInteger(Value); }
    void Float(int Field, double Value) override { Column(Field).AppendFloat(Value); }
    void Boolean(int Field, bool Value) override { Column(Field).AppendBoolean(Value); }
    void Text(int Field, std::string_view Utf8) override { Column(Field).AppendText(Utf8); }
    void Variant(int Field, const QVariant& Value) override { Column(Field).Append(Value); }

private:
    TGridColumnStore& Column(int Field) { return FFields.at(static_cast<std::size_t>(Field)); }
    std::vector<TGridColumnStore>& FFields;
};

// Reads the recordset's current row into the columns and moves past it;
// false at the end. A row that failed after handing some of its values is
// taken back out, so that every column keeps the length of the rows counted.
bool ReadFetchRow(TDBRecordset& Rs, TFetchColumns& Columns)
{
    TFetchColumnsSink sink(Columns);
    try {
        if (!Rs.ReadRow(sink))
            return false;
    } catch (...) {
        for (TGridColumnStore& column : Columns.Fields)
            column.Resize(Columns.Rows);
        throw;
    }
    ++Columns.Rows;
    return true;
}

TFetchColumns EmptyFetchColumns(int FieldCount)
{
    TFetchColumns columns;
    columns.Fields.resize(static_cast<std::size_t>(FieldCount));
    return columns;
}

// Chunks whose columns wait to be filled again; more would only hold memory.
constexpr std::size_t kMostSpareChunks = 2;

void AppendFetchColumns(TFetchColumns& To, TFetchColumns&& From)
{
    if (To.Fields.size() < From.Fields.size())
        To.Fields.resize(From.Fields.size());
    for (std::size_t i = 0; i < From.Fields.size(); ++i)
        To.Fields[i].AppendColumn(std::move(From.Fields[i]));
    To.Rows += From.Rows;
    From = {};
}

} // namespace

TKovaraFetchQuery::TKovaraFetchQuery(QObject* Parent) : QObject(Parent)
{
    FDeliveryTimer.setSingleShot(true);
    FDeliveryTimer.setInterval(0);
    connect(&FDeliveryTimer, &QTimer::timeout, this, [this] {
        if (FShared)
            Deliver();
    });
}

TKovaraFetchQuery::~TKovaraFetchQuery() { Cancel(); }

int TKovaraFetchQuery::FieldIndex(const QString& Name) const
{
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TKovaraFetchQuery::Close()
{
    Cancel();
    FActive = false;
    FFields.clear();
    FRows = {};
    FRecordCount = 0;
}

void TKovaraFetchQuery::OpenSync()
{
    Close();
    if (!FConnection)
        throw Exception(QStringLiteral("The fetch query has no connection"));
    const std::unique_ptr<TDBRecordset> rs = FConnection->OpenRecordset(FSQL, TCursorLocation::clUseServer);
    rs->SetForwardOnly(true);
    if (FMaxRecords > 0)
        rs->SetMaxRecords(FMaxRecords);
    if (rs->Active()) {
        FFields = rs->FieldDefs();
        FRows = EmptyFetchColumns(FFields.size());
        while (ReadFetchRow(*rs, FRows)) {
        }
    }
    FRecordCount = FRows.Rows;
    FActive = true;
}

void TKovaraFetchQuery::OpenAsync()
{
    Close();
    if (!FConnection)
        throw Exception(QStringLiteral("The fetch query has no connection"));
    FShared = std::make_shared<TShared>();
    FActive = true;
    FFetching = true;
    FWorker = std::thread(&TKovaraFetchQuery::Work, FShared, QPointer<TKovaraFetchQuery>(this),
                          FConnection->ConnectionString(), FConnection->CommandTimeout(), FSQL, FMaxRecords);
}

void TKovaraFetchQuery::Join()
{
    if (FWorker.joinable())
        FWorker.join();
}

void TKovaraFetchQuery::Cancel()
{
    FDeliveryTimer.stop();
    if (FShared && FWorker.joinable()) {
        std::unique_lock<std::mutex> lock(FShared->Lock);
        FShared->Cancelled = true;
        // An interrupt reaches only the statements running at that moment:
        // one that comes after the worker connected but before its statement
        // started is forgotten. So it is repeated until the worker has left.
        while (!FShared->Finished) {
            if (FShared->Running)
                FShared->Running->Interrupt();
            FShared->Left.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    Join();
    FShared.reset();
    FFetching = false;
}

void TKovaraFetchQuery::Push(const std::shared_ptr<TShared>& Shared, const QPointer<TKovaraFetchQuery>& Target,
                             TChunk Chunk)
{
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(Shared->Lock);
        Shared->Pending.push_back(std::move(Chunk));
        queue = !Shared->DeliveryQueued;
        Shared->DeliveryQueued = true;
    }
    // The target outlives the worker (its destructor joins it), so the
    // pointer is valid here; a delivery for an older fetch is ignored.
    if (queue)
        QMetaObject::invokeMethod(
            Target.data(),
            [Target, Shared] {
                if (Target && Target->FShared == Shared)
                    Target->Deliver();
            },
            Qt::QueuedConnection);
}

void TKovaraFetchQuery::Fetch(const std::shared_ptr<TShared>& Shared, const QPointer<TKovaraFetchQuery>& Target,
                              const QString& ConnectionString, int CommandTimeout, const QString& SQL, int MaxRecords,
                              TChunk& Chunk)
{
    TDBConnection connection(ConnectionString);
    connection.SetCommandTimeout(CommandTimeout);
    connection.Open();
    {
        const std::lock_guard<std::mutex> lock(Shared->Lock);
        if (Shared->Cancelled)
            return;
        Shared->Running = &connection;
    }
    // The connection is forgotten before it closes, whichever way this ends.
    const auto forget = qScopeGuard([&Shared] {
        const std::lock_guard<std::mutex> lock(Shared->Lock);
        Shared->Running = nullptr;
    });
    if (OnConnectionRegistered)
        OnConnectionRegistered(Shared->Cancelled, Shared->Lock);
    const std::unique_ptr<TDBRecordset> rs = connection.OpenRecordset(SQL, TCursorLocation::clUseServer);
    rs->SetForwardOnly(true);
    if (MaxRecords > 0)
        rs->SetMaxRecords(MaxRecords);
    Chunk.HasFields = true;
    if (rs->Active())
        Chunk.Fields = rs->FieldDefs();
    const int count = Chunk.Fields.size();
    Chunk.Rows = EmptyFetchColumns(count);
    int limit = kFirstChunk;
    QElapsedTimer sinceLast;
    sinceLast.start();
    while (rs->Active() && !Shared->Cancelled && ReadFetchRow(*rs, Chunk.Rows)) {
        if (Chunk.Rows.Rows >= limit || (Chunk.Rows.Rows % 256 == 0 && sinceLast.elapsed() >= 40)) {
            Push(Shared, Target, std::move(Chunk));
            Chunk = TChunk();
            {
                const std::lock_guard<std::mutex> lock(Shared->Lock);
                if (!Shared->Spare.empty()) {
                    Chunk.Rows = std::move(Shared->Spare.back());
                    Shared->Spare.pop_back();
                }
            }
            if (Chunk.Rows.Fields.size() != static_cast<std::size_t>(count) || Chunk.Rows.Rows != 0)
                Chunk.Rows = EmptyFetchColumns(count);
            limit = kMaxChunk;
            sinceLast.restart();
        }
    }
}

void TKovaraFetchQuery::Work(std::shared_ptr<TShared> Shared, QPointer<TKovaraFetchQuery> Target,
                             QString ConnectionString, int CommandTimeout, QString SQL, int MaxRecords)
{
    // The window's thread goes first when the two want the same core: the
    // user scrolls while a long fetch goes on, and the fetch only waits.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kFetchThreadNice);
    // A cancel waits for this, whichever way the worker leaves.
    const auto leave = qScopeGuard([&Shared] {
        const std::lock_guard<std::mutex> lock(Shared->Lock);
        Shared->Finished = true;
        Shared->Left.notify_all();
    });
    // Nothing may leave the thread: an exception escaping it ends the process.
    TChunk chunk;
    try {
        Fetch(Shared, Target, ConnectionString, CommandTimeout, SQL, MaxRecords, chunk);
    } catch (const Exception& e) {
        chunk.Error = e.Message();
    } catch (const std::bad_alloc&) {
        chunk = TChunk();   // the rows not handed over yet go, so that the end can still be told
        chunk.Error = QStringLiteral("Sorgunun sonucu için bellek yetmedi.");
    } catch (const std::exception& e) {
        chunk.Error = QString::fromLocal8Bit(e.what());
    }
    chunk.Done = true;
    if (Shared->Cancelled)
        return;
    try {
        Push(Shared, Target, std::move(chunk));
    } catch (const std::bad_alloc&) {
        // Not even the end could be queued: the fetch stays open, the
        // program runs on.
    }
}

void TKovaraFetchQuery::GiveBackColumns(TFetchColumns&& Columns)
{
    if (Columns.Fields.empty())
        return;   // taken over whole
    for (TGridColumnStore& field : Columns.Fields)
        field.Recycle();
    Columns.Rows = 0;
    const std::lock_guard<std::mutex> lock(FShared->Lock);
    if (FShared->Spare.size() < kMostSpareChunks)
        FShared->Spare.push_back(std::move(Columns));
}

void TKovaraFetchQuery::Deliver()
{
    // One chunk per event: the thread's other events run between chunks
    // however far the worker is ahead.
    TChunk chunk;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        if (FShared->Pending.empty()) {
            FShared->DeliveryQueued = false;
            return;
        }
        chunk = std::move(FShared->Pending.front());
        FShared->Pending.erase(FShared->Pending.begin());
        more = !FShared->Pending.empty();
        FShared->DeliveryQueued = more;
    }
    const std::shared_ptr<TShared> shared = FShared;
    // The next chunk waits for a zero timer, not a posted event: the thread
    // handles posted events in one go however many there are, so a worker
    // far ahead would keep its timers and painting waiting for every chunk.
    if (more)
        FDeliveryTimer.start();
    if (chunk.HasFields)
        FFields = chunk.Fields;
    const int first = FRecordCount;
    if (chunk.Rows.Rows > 0) {
        FRecordCount += chunk.Rows.Rows;
        if (OnRowsArrived)
            OnRowsArrived(first, chunk.Rows);
        if (shared == FShared && KeepRows)
            AppendFetchColumns(FRows, std::move(chunk.Rows));
        if (shared != FShared)
            return;   // the handler cancelled or restarted the fetch
        if (OnFetchProgress)
            OnFetchProgress(RecordCount(), FMaxRecords > 0 ? FMaxRecords : RecordCount());
        if (shared != FShared)
            return;
    }
    if (!chunk.Done && shared == FShared)
        GiveBackColumns(std::move(chunk.Rows));
    if (chunk.Done) {
        {
            const std::lock_guard<std::mutex> lock(FShared->Lock);
            FShared->Spare.clear();
        }
        Join();
        FFetching = false;
        if (OnFetchComplete)
            OnFetchComplete(chunk.Error);
    }
}

} // namespace kvx
