/*
 * Shares database connections within a thread through a fixed table of counted slots, and runs
 * statements with optional tracing. A caller takes a slot by key, uses its connection and gives
 * the slot back; the last return destroys the connection. One mutex guards the table. Opens and
 * commands run inside Traced, which logs memory and time and turns client errors into the layer's
 * own exception. The connection factory must be set before a new connection is needed, or the
 * request throws.
 */
#include "database/xquery_links.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/thread_contexts.h"
#include "database/xkvx_set.h"
#include "platform/format_settings.h"

#include <QElapsedTimer>
#include <QMutex>

#include <functional>
#include <thread>
#include <vector>

namespace kvx {

namespace {

// Temporary until the connection layer lands.
KVX_DECLARE_EXCEPTION(EKvxDataBaseErrorTmp, Exception)

struct TSlot {
    std::unique_ptr<TDBConnection> Conn;
    TQueryConnKey Key;
    int RefCount = 0;
    // A slot is shared only within this thread; another thread with an equal key gets its own
    // connection.
    std::thread::id Owner;
};

QMutex gPoolLock;
std::vector<TSlot> gSlots(256);

bool SameKey(const TQueryConnKey& a, const TQueryConnKey& b)
{
    // For Oracle the database name is ignored, so two keys that differ only in DBName share one
    // connection.
    return a.DBType == b.DBType && (a.DBType == TDataBaseType::dtOracle || a.DBName == b.DBName)
           && a.DBHostName == b.DBHostName && a.DBUserName == b.DBUserName && a.DBPassWord == b.DBPassWord
           && a.APPName == b.APPName;
}

template <class F>
void Traced(const QString& marker, const QString& sql, const QString& params, F&& body)
{
    // Read once, so that the timer and the closing log line agree even if a switch changes while
    // body runs.
    const bool trace = IsDebugMode() || IsProfilerEnabled();
    std::int64_t mem = 0;
    QElapsedTimer t;
    if (trace) {
        try { mem = GetProcessWorkingSetSize(); } catch (const Exception&) {}
        t.start();
    }
    auto write = [&] {
        if (!trace)
            return;
        // Starting from mem makes a failed second reading show a growth of 0. From 8388608 to
        // 10485760 bytes the line shows 2048 KB, and 1500 ms shows as 1.5.
        std::int64_t now = mem;
        try { now = GetProcessWorkingSetSize(); } catch (const Exception&) {}
        WriteDebugLog(QStringLiteral("KSQL"),
                      QStringLiteral("[Mem-KB]") + FloatToStr(now / 1024.0 - mem / 1024.0) + QStringLiteral(" ")
                          + QStringLiteral("[Dur-s]") + FloatToStr(t.elapsed() / 1000.0) + QStringLiteral("\r\n")
                          + marker + sql,
                      params);
    };
    try {
        body();
    } catch (const EDBClientError& e) {
        // The line is written before the throw, so failed statements are traced too. The exception
        // raised next leaves Traced directly; the catch-all beside it does not see it.
        write();
        RaiseDBClientFailure(e);
    } catch (...) {
        write();
        throw;
    }
    write();
}

} // namespace

std::function<std::unique_ptr<TDBConnection>(const TQueryConnKey&)> gTmpConnectionFactory;

void RaiseDatasetError(const QString& Message) { throw EKvxDataBaseErrorTmp(Message); }
void RaiseDataBaseException(const QString& Message) { throw EKvxDataBaseErrorTmp(Message); }

void RaiseClassifiedDBError(TXKvxSet& Set, const QString& SQLText, TDBConnection*, const QString& Mes)
{
    QString text = QStringLiteral("DBQuery : ") + Set.objectName();
    if (!SQLText.isEmpty())
        text += QStringLiteral("\r\nSQL : ") + SQLText;
    text += QStringLiteral("\r\n") + Mes;
    throw EKvxDataBaseErrorTmp(text);
}

QString DBClientFailureText(const EDBClientError& Error)
{
    QString lines;
    // A record "Timeout" with state HYT00 and native error 0 becomes "Timeout(KovaraMS-HYT00,0)".
    // Without records the exception's own message is used.
    for (const TDBError& e : Error.Errors())
        lines += e.Description + QStringLiteral("(KovaraMS-") + e.SQLState + u',' + QString::number(e.NativeError)
                 + QStringLiteral(")\r\n");
    return lines.isEmpty() ? Error.Message() : lines;
}

void RaiseDBClientFailure(const EDBClientError& Error) { throw EKvxDataBaseErrorTmp(DBClientFailureText(Error)); }

QString UpperOutsideQuotes(const QString& SQL)
{
    if (SQL.isEmpty() || SQL.contains(QLatin1String("sp_helpfile")))
        return SQL;
    QString r = SQL;
    bool inQuotes = false;
    for (QChar& c : r) {
        // A doubled quote inside a literal flips the flag twice and so leaves it unchanged.
        // Example: select 'it''s' from t becomes SELECT 'it''s' FROM T.
        if (c == u'\'')
            inQuotes = !inQuotes;
        else if (!inQuotes && c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    }
    return r;
}

TDBConnection* TakePooledConnection(const TQueryConnKey& Key, int& Slot)
{
    QMutexLocker lock(&gPoolLock);
    Slot = -1;
    for (size_t i = 0; i < gSlots.size(); ++i) {
        TSlot& s = gSlots[i];
        if (s.RefCount > 0 && s.Owner == std::this_thread::get_id() && SameKey(s.Key, Key)) {
            ++s.RefCount;
            Slot = static_cast<int>(i);
            return s.Conn.get();
        }
    }
    for (size_t i = 0; i < gSlots.size(); ++i) {
        TSlot& s = gSlots[i];
        if (s.RefCount == 0) {
            if (!gTmpConnectionFactory)
                throw EKvxDataBaseErrorTmp(QStringLiteral("no connection factory"));
            // The slot is marked as taken only after the factory returns, so a factory that throws
            // leaves it free.
            s.Conn = gTmpConnectionFactory(Key);
            s.Key = Key;
            s.RefCount = 1;
            s.Owner = std::this_thread::get_id();
            Slot = static_cast<int>(i);
            return s.Conn.get();
        }
    }
    throw EKvxDataBaseErrorTmp(QStringLiteral("Total database count exceeded"));
}

void GivePooledConnection(int& Slot)
{
    if (Slot < 0)
        return;
    QMutexLocker lock(&gPoolLock);
    TSlot& s = gSlots[static_cast<size_t>(Slot)];
    // Resetting the caller's number makes a second call with the same variable do nothing.
    Slot = -1;
    if (s.RefCount > 0)
        --s.RefCount;
    if (s.RefCount == 0)
        s = TSlot();
}

TDBConnection* FindSessionPooledConnection()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        return nullptr;
    TQueryConnKey key;
    key.DBType = session->DataBaseType();
    key.DBName = session->DataBaseName();
    key.DBHostName = session->DB_HostName();
    key.DBUserName = session->DB_UserName();
    key.DBPassWord = session->DB_PassWord();
    key.APPName = QString::number(session->MainFormHandle());
    QMutexLocker lock(&gPoolLock);
    // The count is not raised here: the result is borrowed and lasts only while a holder keeps its
    // slot.
    for (TSlot& s : gSlots)
        if (s.RefCount > 0 && s.Owner == std::this_thread::get_id() && SameKey(s.Key, key))
            return s.Conn.get();
    return nullptr;
}

QString QueryLoginPassword(TDataBaseType DBType, TKovaraProgram Prg, const QString& UserName,
                           const QString& PassWord)
{
    TBasisClass* session = CurrentBasisClass();
    return session ? session->CalcNPDBPassWord(DBType, Prg, UserName, PassWord) : PassWord;
}

std::unique_ptr<TDBRecordset> TracedOpen(TDBConnection& Conn, const QString& SQL, TCursorLocation Loc,
                                         const QString& ParamsText)
{
    std::unique_ptr<TDBRecordset> rs;
    Traced(QStringLiteral("[SQL]"), SQL, ParamsText, [&] {
        // The connection is opened on first use, inside the traced body, so connecting counts in
        // the logged time and its client errors are converted too.
        if (!Conn.Connected())
            Conn.Open();
        rs = Conn.OpenRecordset(SQL, Loc);
    });
    return rs;
}

std::unique_ptr<TDBRecordset> TracedOpen(TDBCommand& Command, TCursorLocation Loc, const QString& ParamsText)
{
    std::unique_ptr<TDBRecordset> rs;
    Traced(QStringLiteral("[SQL]"), Command.CommandText(), ParamsText, [&] {
        if (!Command.Connection()->Connected())
            Command.Connection()->Open();
        rs = Command.Execute(Loc);
    });
    return rs;
}

std::unique_ptr<TDBConnection> CreateBlobConnection(const TQueryConnKey& Key)
{
    if (!gTmpConnectionFactory)
        throw EKvxDataBaseErrorTmp(QStringLiteral("no connection factory"));
    // Takes no slot, so it neither counts towards the pool's limit nor is found by
    // FindSessionPooledConnection.
    return gTmpConnectionFactory(Key);
}

qint64 TracedCommand(TDBCommand& Command)
{
    qint64 n = -1;
    Traced(QStringLiteral("[SQL]"), Command.CommandText(), QString(), [&] {
        if (!Command.Connection()->Connected())
            Command.Connection()->Open();
        n = Command.ExecuteNoRecords();
    });
    return n;
}

} // namespace kvx
