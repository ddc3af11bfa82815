#include "app/work_row_load.h"

#include "app/party_merge.h"

#include "app/replaced_parties.h"
#include "app/route_a.h"
#include "app/run_progress.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
#include "app/work_tables.h"
#include "core/debug_log.h"
#include "core/sql_dialect.h"
#include "database/connection_params.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/read_ahead.h"
#include "platform/sqlengine/embedded_database.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace kvx {

namespace {

// Runs Write, which sends work rows of the list's users; when it fails,
// Users() gives the first and last user (counted from 1) whose rows it may
// not have written: the message names them, and the trace gets Trace (the
// statement) with the cause.
template <class F, class U>
void WriteWorkRows(TDBConnection& Connection, const QString& Trace, F&& Write, U&& Users)
{
    try {
        try {
            Write();
        } catch (const EDBClientError& e) {
            RaiseADOErrors(e, Connection.Dialect());
        }
    } catch (const EUserListValueError&) {
        throw;   // the list's own fault, raised while its rows were read: it names its user
    } catch (const EUserListFormatError&) {
        throw;
    } catch (Exception& e) {
        WriteDebugLog(QStringLiteral("efatcari"), Trace + QStringLiteral("\n") + e.Message());
        const auto [first, last] = Users();
        e.SetMessage(UpdateText(8041, "Listenin %1. ile %2. kullanıcıları çalışma tablosuna yazılamadı: %3")
                         .arg(UpdateCount(first), UpdateCount(last), e.Message()));
        throw;
    }
}

// Runs the batch and empties it. The batch holds a thousand users' values: a
// failure's message names the users, and the statement goes to the trace only.
// Batches go to the route's connection directly: the query object's checks of
// a statement's text would read every one of those values again.
void ExecuteBatch(TDBConnection& Connection, TWorkRowBatch& Batch, std::int64_t FirstUser, std::int64_t LastUser)
{
    const QString& sql = Batch.Text();
    AnnounceRouteAStatement(sql);
    WriteWorkRows(Connection, sql, [&] { Connection.Execute(sql); }, [&] { return std::pair(FirstUser, LastUser); });
    Batch.Clear();
}

} // namespace

TWorkColumnSizes PrepareWorkTable(TXQuery& Query)
{
    const QString probe = SelectEFatWorkTableSQL() + QStringLiteral(" WHERE 1=0");
    auto sizeOf = [&](const QString& column, int layout) {
        const TXField* f = Query.FindField(column);
        return f && f->Size() > 0 ? f->Size() : layout;
    };
    TWorkColumnSizes sizes;
    try {
        EnsureReplacedPartiesTable();
        EnsureListDifferencesTable();
        Query.Close();
        AnnounceRouteAStatement(probe);
        Query.SetSQL(QStringList{probe});
        Query.Open();
        if (!Query.FindField(QStringLiteral("AKTIF"))) {
            Query.Close();
            SendRouteAStatement(Query, DropEFatWorkTableSQL());
            EnsureWorkTable(WorkTableEFatCari);
            Query.SetSQL(QStringList{probe});
            Query.Open();
        }
        sizes.Identifier = sizeOf(QStringLiteral("IDENTIFIER"), sizes.Identifier);
        sizes.Alias = sizeOf(QStringLiteral("ALIAS"), sizes.Alias);
        sizes.Title = sizeOf(QStringLiteral("TITLE"), sizes.Title);
        sizes.EfatType = sizeOf(QStringLiteral("EFATTYPE"), sizes.EfatType);
    } catch (...) {
        Query.Close();
        throw;
    }
    Query.Close();
    return sizes;
}

void LoadWorkRowsByStatements(TDBConnection& Connection, TUserListReader& Reader, TListUser& First,
                              TWorkRowBuilder& Rows, std::int64_t UserTags, TRunProgress& Progress, std::int64_t& Users)
{
    TWorkRowBatch batch;
    std::int64_t batchStart = 0;
    std::int64_t& i = Users;
    TListUser& user = First;
    do {
        batch.Append(Rows.Build(user, i));
        if (i % WorkRowBatchSize == 0) {
            ExecuteBatch(Connection, batch, batchStart + 1, i + 1);
            batchStart = i + 1;
            Progress.Count(i + 1, std::max(UserTags, i + 1));
        }
        ++i;
    } while (Reader.Next(user));
    if (!batch.IsEmpty())
        ExecuteBatch(Connection, batch, batchStart + 1, i);
}

namespace {

// Work rows of a stretch of the list, their values' bytes in one buffer.
struct TWorkRowChunk {
    struct TRow {
        std::array<std::uint32_t, 5> At, Size;   // identifier, alias, title, type, date
    };
    std::string Bytes;
    std::vector<TRow> Rows;

    void Append(const TWorkRowValues& Values)
    {
        TRow row;
        const std::string_view values[] = {Values.Identifier, Values.Alias, Values.Title, Values.EfatType, Values.Date};
        for (size_t k = 0; k < 5; ++k) {
            row.At[k] = static_cast<std::uint32_t>(Bytes.size());
            row.Size[k] = static_cast<std::uint32_t>(values[k].size());
            Bytes.append(values[k]);
        }
        Rows.push_back(row);
    }
    TLoadValue Value(const TRow& Row, size_t K) const { return TLoadValue::Text(Bytes.data() + Row.At[K], Row.Size[K]); }
};

// The list's users read and made into work rows on a thread of their own,
// ahead of the load that writes them: parsing the document costs about as
// much as writing the rows, so on two cores the two halves overlap. A
// failure of the reader or of a user's values reaches the taker after the
// rows before it, as it does without the thread.
class TWorkRowsReadAhead {
public:
    TWorkRowsReadAhead(TUserListReader& Reader, TWorkRowBuilder& Rows, std::int64_t FirstIndex,
                       const TUpdateTextsForThreads& Texts)
        : FReader(Reader), FRows(Rows), FIndex(FirstIndex),
          FAhead(kChunksAhead, [this](std::vector<TWorkRowChunk>& chunk) { return Fill(chunk); },
                 [&Texts] { Texts.UseOnThisThread(); })
    {
    }

    // The next row's values, valid until the next call; false after the
    // last. Raises what the reading raised.
    bool Next(std::vector<TLoadValue>& Values)
    {
        while (FChunk.Items.empty() || FAt == FChunk.Items.front().Rows.size()) {
            if (FChunk.Error)
                std::rethrow_exception(FChunk.Error);
            if (FChunk.Last)
                return false;
            FChunk = FAhead.Take();
            FAt = 0;
        }
        const TWorkRowChunk& chunk = FChunk.Items.front();
        const TWorkRowChunk::TRow& row = chunk.Rows[FAt++];
        Values.resize(7);
        for (size_t k = 0; k < 5; ++k)
            Values[k] = chunk.Value(row, k);
        return true;
    }

private:
    static constexpr size_t kRowsPerChunk = 1024;
    // The load stops taking rows while it sorts a run of about a hundred
    // chunks: this many (a few MB) keep the reading going meanwhile.
    static constexpr size_t kChunksAhead = 32;

    // On the reading thread: one chunk of rows.
    bool Fill(std::vector<TWorkRowChunk>& Chunk)
    {
        TWorkRowChunk& rows = Chunk.emplace_back();
        rows.Rows.reserve(kRowsPerChunk);
        rows.Bytes.reserve(kRowsPerChunk * 128);
        while (rows.Rows.size() < kRowsPerChunk) {
            if (!FReader.Next(FUser))
                return false;
            rows.Append(FRows.BuildValues(FUser, FIndex++));
        }
        return true;
    }

    TUserListReader& FReader;
    TWorkRowBuilder& FRows;   // the reading thread's once it runs
    std::int64_t FIndex;      // of the next user read
    TListUser FUser;
    TReadAhead<TWorkRowChunk>::TChunk FChunk;   // the taker's
    size_t FAt = 0;
    TReadAhead<TWorkRowChunk> FAhead;   // last: its thread starts once everything it reads exists
};
} // namespace

bool LoadWorkRowsInBulk(TDBConnection& Connection, TUserListReader& Reader, TListUser& First, TWorkRowBuilder& Rows,
                        std::int64_t UserTags, TRunProgress& Progress, std::int64_t& Users, bool& Deduplicated,
                        std::int64_t& Stored)
{
    Deduplicated = false;
    Stored = 0;
    if (!Connection.IsEmbedded())
        return false;
    static const QStringList columns = {QStringLiteral("IDENTIFIER"), QStringLiteral("ALIAS"), QStringLiteral("TITLE"),
                                        QStringLiteral("EFATTYPE"),   QStringLiteral("TARIH"), QStringLiteral("PROFILEID"),
                                        QStringLiteral("AKTIF")};
    qint64 loaded = 0;
    TTextLoadOptions options;
    options.EmptyIsNull = false;
    options.Loaded = &loaded;
    options.StoreInKeyOrder = true;
    options.DistinctBy = {QStringLiteral("IDENTIFIER"), QStringLiteral("ALIAS")};
    qint64 repeated = -1;
    options.Repeated = &repeated;
    // The first user is made into its row here (nothing more is read when
    // the table refuses the load); the rest are read on one more thread,
    // made at the second user, whose failures speak the session's language
    // through texts read here.
    const TUpdateTextsForThreads texts(8030, 8064);
    std::optional<TWorkRowsReadAhead> ahead;
    std::string firstRow;
    const auto next = [&](std::vector<TLoadValue>& values) {
        if (Users == 0) {
            const TWorkRowValues row = Rows.BuildValues(First, 0);
            values.resize(7);
            std::size_t at = 0;
            const std::string_view texts[] = {row.Identifier, row.Alias, row.Title, row.EfatType, row.Date};
            firstRow.clear();
            for (const std::string_view t : texts)
                firstRow.append(t);
            for (size_t k = 0; k < 5; ++k) {
                values[k] = TLoadValue::Text(firstRow.data() + at, static_cast<qsizetype>(texts[k].size()));
                at += texts[k].size();
            }
        } else {
            if (!ahead)
                ahead.emplace(Reader, Rows, Users, texts);
            if (!ahead->Next(values))
                return false;
        }
        values[5] = TLoadValue::Text("0", 1);
        values[6] = TLoadValue::Text("E", 1);
        if (Users++ % WorkRowBatchSize == 0)
            Progress.Count(Users, std::max(UserTags, Users));
        return true;
    };
    qint64 result = -1;
    // The rows go in in the order of the work table's key; a failure is the
    // user after the ones before it in the list's order.
    WriteWorkRows(
        Connection, QStringLiteral("the bulk load of ") + EFatWorkTable(),
        [&] { result = EmbeddedLoadTextRows(Connection, EFatWorkTable(), columns, static_cast<int>(columns.size()), next, options); },
        [&] { return std::pair<std::int64_t, std::int64_t>(loaded + 1, loaded + 1); });
    Deduplicated = result >= 0 && repeated >= 0;
    Stored = std::max<qint64>(result, 0);
    return result >= 0;
}

namespace {

QString WorkKeyIndexName()
{
    return QStringLiteral("IX_") + WorkTableEFatCari + QStringLiteral("_KEY");
}

} // namespace

QString DropWorkKeyIndexSQL()
{
    return QStringLiteral("DROP INDEX IF EXISTS ") + WorkKeyIndexName() + QStringLiteral(" ON ") + EFatWorkTable();
}

QString CreateWorkKeyIndexSQL()
{
    return QStringLiteral("CREATE INDEX ") + WorkKeyIndexName() + QStringLiteral(" ON ") + EFatWorkTable()
           + QStringLiteral(" (IDENTIFIER, ALIAS, TITLE)");
}

} // namespace kvx
