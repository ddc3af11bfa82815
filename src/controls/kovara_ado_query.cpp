#include "controls/kovara_ado_query.h"

#include "platform/exception.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QScopeGuard>

namespace kvx {

namespace {

void ReadRow(const TDBRecordset& Rs, int FieldCount, TFetchRow& Row)
{
    Row.resize(static_cast<std::size_t>(FieldCount));
    for (int i = 0; i < FieldCount; ++i)
        Row[static_cast<std::size_t>(i)] = Rs.Value(i);
}

} // namespace

TKovaraFetchQuery::TKovaraFetchQuery(QObject* Parent) : QObject(Parent) {}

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
    FRows.clear();
    FRows.shrink_to_fit();
    FRecordCount = 0;
}

void TKovaraFetchQuery::OpenSync()
{
    Close();
    if (!FConnection)
        throw Exception(QStringLiteral("The fetch query has no connection"));
    const std::unique_ptr<TDBRecordset> rs = FConnection->OpenRecordset(FSQL, TCursorLocation::clUseServer);
    if (FMaxRecords > 0)
        rs->SetMaxRecords(FMaxRecords);
    if (rs->Active()) {
        FFields = rs->FieldDefs();
        const int count = FFields.size();
        for (; !rs->Eof(); rs->MoveNext()) {
            FRows.emplace_back();
            ReadRow(*rs, count, FRows.back());
        }
    }
    FRecordCount = static_cast<int>(FRows.size());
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
    if (FShared) {
        const std::lock_guard<std::mutex> lock(FShared->Lock);
        FShared->Cancelled = true;
        if (FShared->Running)
            FShared->Running->Interrupt();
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
    const std::unique_ptr<TDBRecordset> rs = connection.OpenRecordset(SQL, TCursorLocation::clUseServer);
    if (MaxRecords > 0)
        rs->SetMaxRecords(MaxRecords);
    Chunk.HasFields = true;
    if (rs->Active())
        Chunk.Fields = rs->FieldDefs();
    const int count = Chunk.Fields.size();
    std::size_t limit = kFirstChunk;
    QElapsedTimer sinceLast;
    sinceLast.start();
    while (rs->Active() && !rs->Eof() && !Shared->Cancelled) {
        Chunk.Rows.emplace_back();
        ReadRow(*rs, count, Chunk.Rows.back());
        rs->MoveNext();
        if (Chunk.Rows.size() >= limit || (Chunk.Rows.size() % 256 == 0 && sinceLast.elapsed() >= 40)) {
            Push(Shared, Target, std::move(Chunk));
            Chunk = TChunk();
            limit = kMaxChunk;
            sinceLast.restart();
        }
    }
}

void TKovaraFetchQuery::Work(std::shared_ptr<TShared> Shared, QPointer<TKovaraFetchQuery> Target,
                             QString ConnectionString, int CommandTimeout, QString SQL, int MaxRecords)
{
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
    if (more)
        QMetaObject::invokeMethod(
            this, [this, shared] { if (FShared == shared) Deliver(); }, Qt::QueuedConnection);
    if (chunk.HasFields)
        FFields = chunk.Fields;
    const int first = FRecordCount;
    if (!chunk.Rows.empty()) {
        FRecordCount += static_cast<int>(chunk.Rows.size());
        if (OnRowsArrived)
            OnRowsArrived(first, chunk.Rows);
        if (shared == FShared && KeepRows)
            FRows.insert(FRows.end(), std::make_move_iterator(chunk.Rows.begin()),
                         std::make_move_iterator(chunk.Rows.end()));
        if (shared != FShared)
            return;   // the handler cancelled or restarted the fetch
        if (OnFetchProgress)
            OnFetchProgress(RecordCount(), FMaxRecords > 0 ? FMaxRecords : RecordCount());
        if (shared != FShared)
            return;
    }
    if (chunk.Done) {
        Join();
        FFetching = false;
        if (OnFetchComplete)
            OnFetchComplete(chunk.Error);
    }
}

} // namespace kvx
