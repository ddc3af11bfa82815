#pragma once
// The few things the dataset and the query object take from the connection
// layer (connection key, pool, error classification, traced execution), in one
// place, so that the dataset code reads the same whatever their shape.
#include "core/kovara_types.h"
#include "platform/dbclient.h"

#include <QString>

#include <memory>

namespace kvx {

class TXKvxSet;

// The connection key of a query, before it is packed into the pool's key.
struct TQueryConnKey {
    TDataBaseType DBType = TDataBaseType::dtMsSQL;
    QString DBName;
    QString DBHostName;
    QString DBUserName;
    QString DBPassWord;   // the login password (already derived)
    QString APPName;
};

// A failure of the dataset itself (EKvxDataBaseError).
[[noreturn]] void RaiseDatasetError(const QString& Message);

// A set-up failure of the database layer (EKovaraDataBaseException).
[[noreturn]] void RaiseDataBaseException(const QString& Message);

// The classified database error of a dataset's failure (EKvxDataBaseError and
// its descendants); Mes is the server's message, already in Set.LastErr.
[[noreturn]] void RaiseClassifiedDBError(TXKvxSet& Set, const QString& SQLText, TDBConnection* Conn,
                                         const QString& Mes);

// A client failure turned into the framework's error (one line per error record).
[[noreturn]] void RaiseDBClientFailure(const EDBClientError& Error);
// The message the framework's error for a client failure carries.
QString DBClientFailureText(const EDBClientError& Error);

// Letters a-z outside single-quoted literals upper-cased.
QString UpperOutsideQuotes(const QString& SQL);

// The pool: a connection of the calling thread for the key (shared with the
// thread's other holders of the same key); Slot receives the pool slot.
TDBConnection* TakePooledConnection(const TQueryConnKey& Key, int& Slot);
// Gives a slot back (nothing when Slot is -1); Slot becomes -1.
void GivePooledConnection(int& Slot);
// The calling thread's pooled connection for the session's key, or nullptr.
TDBConnection* FindSessionPooledConnection();
// The login password of a query's key (the session's password rule).
QString QueryLoginPassword(TDataBaseType DBType, TKovaraProgram Prg, const QString& UserName,
                           const QString& PassWord);

// Traced open and execution ("[SQL]" / "[Exec]" lines under DEBUG or
// PROFILER); client failures become the framework's errors.
std::unique_ptr<TDBRecordset> TracedOpen(TDBConnection& Conn, const QString& SQL, TCursorLocation Loc,
                                         const QString& ParamsText);
std::unique_ptr<TDBRecordset> TracedOpen(TDBCommand& Command, TCursorLocation Loc, const QString& ParamsText);
qint64 TracedCommand(TDBCommand& Command);

// A connection of its own (not pooled) for blob work; the caller owns it.
std::unique_ptr<TDBConnection> CreateBlobConnection(const TQueryConnKey& Key);

} // namespace kvx
