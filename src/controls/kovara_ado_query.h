#pragma once
// The SQL grid's fetch query: runs a prepared statement and keeps its rows,
// either at once on the caller's connection (synchronous) or on a thread of
// its own with a connection of its own (asynchronous). Rows come as columns:
// one compact column store a field (grid_column_store.h), so that a grid
// takes them over without a value object a cell.
//
// Asynchronous fetch: the worker opens a connection with the caller's
// connection string, runs the statement, reads it forward only and hands the
// rows to the thread that started the fetch in chunks (a small first chunk so
// that a grid can show rows at once, then chunks bounded by count and time).
// OnRowsArrived, OnFetchProgress and OnFetchComplete run on the starting
// thread, from its event loop. Cancel() (and the destructor) interrupt the
// statement the worker runs, so that closing a grid during a long query does
// not wait for the query, then join the worker; rows that were still queued
// are dropped.
//
// Threads: every member is used from the starting thread only; the worker
// touches nothing but its own connection and the hand-over queue, and the
// starting thread reaches the worker's connection only to interrupt it,
// under the queue's lock.
#include "controls/grid_column_store.h"
#include "platform/dbclient.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kvx {

// Rows of a fetch as columns: one store a field, all of the same length.
struct TFetchColumns {
    std::vector<TGridColumnStore> Fields;
    int Rows = 0;
};

class TKovaraFetchQuery : public QObject {
    Q_OBJECT
public:
    explicit TKovaraFetchQuery(QObject* Parent = nullptr);
    ~TKovaraFetchQuery() override;

    // The connection a synchronous open uses, and whose connection string an
    // asynchronous one opens again on its worker.
    TDBConnection* Connection() const { return FConnection; }
    void SetConnection(TDBConnection* Connection) { FConnection = Connection; }
    // The statement as it is sent (already prepared for the dialect).
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& SQL) { FSQL = SQL; }
    // At most this many rows (0: all).
    int MaxRecords() const { return FMaxRecords; }
    void SetMaxRecords(int v) { FMaxRecords = v; }

    // Reads every row now; raises the database's error.
    void OpenSync();
    // Starts the worker and returns at once; a running fetch is cancelled first.
    void OpenAsync();
    void Cancel();
    bool Fetching() const { return FFetching; }
    bool Active() const { return FActive; }
    void Close();

    const QList<TDBFieldDef>& Fields() const { return FFields; }
    int FieldIndex(const QString& Name) const;
    // Rows read so far (also the ones handed over and not kept).
    int RecordCount() const { return FRecordCount; }
    // The rows kept: all of a synchronous open; of an asynchronous one only
    // while KeepRows is set.
    const TFetchColumns& Rows() const { return FRows; }
    // A consumer that takes over the rows it is handed clears this, so that a
    // large result is not held twice.
    bool KeepRows = true;
    // The kept rows, handed over; none are kept afterwards.
    TFetchColumns TakeRows() { return std::exchange(FRows, {}); }

    // Rows of an asynchronous fetch arrived; the first is record First. With
    // KeepRows off the handler may take the columns over.
    std::function<void(int First, TFetchColumns& Rows)> OnRowsArrived;
    // Rows read so far and the largest count known (the limit, or the rows read).
    std::function<void(int Progress, int MaxProgress)> OnFetchProgress;
    // The end of an asynchronous fetch; Error is empty on success.
    std::function<void(const QString& Error)> OnFetchComplete;

    // Rows in the first chunk of an asynchronous fetch, and most in any later
    // one: a later chunk is large, so that handing it over (the lock, an event
    // of the window's thread, its columns given back) costs little beside its
    // rows (a chunk that takes 40 ms to read goes sooner).
    static constexpr int kFirstChunk = 250;
    static constexpr int kMaxChunk = 8000;
    // Called on the worker once its connection can be interrupted, before its
    // statement starts, with the fetch's cancel flag and the lock a cancel
    // interrupts under: tests hold the worker in that window.
    static inline void (*OnConnectionRegistered)(const std::atomic<bool>& Cancelled, std::mutex& Lock) = nullptr;

private:
    struct TChunk {
        TFetchColumns Rows;
        QList<TDBFieldDef> Fields;
        bool HasFields = false;
        bool Done = false;
        QString Error;
    };
    struct TShared {
        std::mutex Lock;
        std::vector<TChunk> Pending;
        // Columns of chunks delivered, emptied with their room kept, for the
        // worker's next chunks: it then fills memory it has filled before
        // instead of new pages.
        std::vector<TFetchColumns> Spare;
        bool DeliveryQueued = false;
        std::atomic<bool> Cancelled{false};
        // The worker's connection while it is open (under Lock).
        TDBConnection* Running = nullptr;
        // Set (under Lock) as the worker leaves; Left tells the cancelling thread.
        bool Finished = false;
        std::condition_variable Left;
    };
    static void Work(std::shared_ptr<TShared> Shared, QPointer<TKovaraFetchQuery> Target, QString ConnectionString,
                     int CommandTimeout, QString SQL, int MaxRecords);
    static void Fetch(const std::shared_ptr<TShared>& Shared, const QPointer<TKovaraFetchQuery>& Target,
                      const QString& ConnectionString, int CommandTimeout, const QString& SQL, int MaxRecords,
                      TChunk& Chunk);
    static void Push(const std::shared_ptr<TShared>& Shared, const QPointer<TKovaraFetchQuery>& Target, TChunk Chunk);
    void Deliver();
    void GiveBackColumns(TFetchColumns&& Columns);
    void Join();

    TDBConnection* FConnection = nullptr;
    QString FSQL;
    int FMaxRecords = 0;
    bool FActive = false;
    bool FFetching = false;
    QList<TDBFieldDef> FFields;
    TFetchColumns FRows;
    int FRecordCount = 0;
    std::shared_ptr<TShared> FShared;
    QTimer FDeliveryTimer;
    std::thread FWorker;
};

} // namespace kvx
