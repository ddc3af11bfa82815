#include "app/route_a.h"

#include "app/failure_text.h"
#include "app/merge_commit.h"
#include "app/run_progress.h"
#include "app/run_lock.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
#include "app/work_row_load.h"
#include "app/work_tables.h"
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "database/internal_log.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "platform/dbclient.h"

#include <QTemporaryFile>

#include <exception>

namespace kvx {

namespace {

// The bar's share of each phase, in thousandths of the whole run, as their
// times stand in a nightly run (docs/benchmarks.md): the download (over the
// loopback address there, slower from the list's server), the load, the
// removal of duplicates, and the merge's statements with the commit.
constexpr int kListDownloadShare = 100;
constexpr int kListLoadShare = 450;
constexpr int kListDedupShare = 100;
constexpr int kListMergeShare = 350;

TRouteAStatementHook& StatementHook()
{
    static TRouteAStatementHook hook;
    return hook;
}

} // namespace

void AnnounceRouteAStatement(const QString& SQL)
{
    if (const TRouteAStatementHook& hook = StatementHook())
        hook(SQL);
}

void SendRouteAStatement(TXQuery& Query, const QString& SQL)
{
    AnnounceRouteAStatement(SQL);
    ExecuteExact(Query, SQL);
}

TRouteAStatementHook SetRouteAStatementHookForTests(TRouteAStatementHook Hook)
{
    std::swap(StatementHook(), Hook);
    return Hook;
}

// ---- Texts and log ---------------------------------------------------------------------

void WriteDetailLog(const QString& Message)
{
    WriteInternalLog(PartyTableEFatCari, QStringLiteral(" DetayLog | ") + Message);
}

namespace {
QString SessionUserName()
{
    TBasisClass* session = CurrentBasisClass();
    return session ? session->Kovara_User_Name() : QString();
}
} // namespace

QString RouteAStartLogText()
{
    return SessionUserName() + QStringLiteral(" kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı.");
}

QString RouteAEndLogText()
{
    return SessionUserName() + QStringLiteral(" kullanıcısı tarafından Online Efatura Güncelleme işlemi bitirildi.");
}

namespace {

// The list's first user is read already (a list without users changes
// nothing and takes no lock); the rest is read while it is loaded. Saved
// becomes true once the merge is committed: what fails after that fails an
// update that was saved.
void LoadAndMerge(TUserListReader& Reader, TListUser& First, std::int64_t UserTags, TPhaseClock& Clock,
                  TRunProgress& Progress, TRouteASummary& Summary, bool& Saved)
{
    TXQuery query;
    TDBConnection& connection = QueryConnection(query);
    TEmbeddedPageAccess pages(connection);
    TWorkTablesHold lock(connection, {WorkTableEFatCari}, TWorkTablesHold::TWriters::ThisConnection);
    const TWorkColumnSizes sizes = PrepareWorkTable(query);
    TTransactionGuard transaction(connection);
    if (connection.IsEmbedded()) {
        SendRouteAStatement(query, DropWorkKeyIndexSQL());
        SendRouteAStatement(query, QStringLiteral("DELETE FROM ") + EFatWorkTable());
        SendRouteAStatement(query, CreateWorkKeyIndexSQL());
    } else {
        SendRouteAStatement(query, QStringLiteral("DELETE FROM ") + EFatWorkTable());
    }
    // What the last merge noted goes with the last list.
    SendRouteAStatement(query, EmptyListDifferencesSQL());
    SendRouteAStatement(query, EmptyReplacedPartiesSQL());

    Progress.Phase(UpdateText(8051, "kullanıcılar yükleniyor..."), kListLoadShare);
    std::int64_t i = 0;
    bool deduplicated = false;
    std::int64_t stored = 0;
    {
        // The rows' builder goes once the list is in: the merge needs its memory more.
        TWorkRowBuilder rows(sizes);
        if (!LoadWorkRowsInBulk(connection, Reader, First, rows, UserTags, Progress, i, deduplicated, stored))
            LoadWorkRowsByStatements(connection, Reader, First, rows, UserTags, Progress, i);
        Summary.UsersRead = i;
    }

    {
        Progress.Count(i, i);
        Clock.Done("load");

        Progress.Phase(UpdateText(8052, "yinelenen satırlar ayıklanıyor..."), kListDedupShare);
        // The bulk road that left repeated users out stored the work rows
        // into the emptied table and counted them: the table need not be
        // read to know how many it holds.
        if (const QString dedup = WorkTableDedupSQL(); !dedup.isEmpty() && !deduplicated)
            SendRouteAStatement(query, dedup);
        Summary.WorkRows = deduplicated ? stored : CountRows(query, QStringLiteral("SELECT COUNT(*) FROM ") + EFatWorkTable());
        Clock.Done("dedup");

        Progress.Phase(UpdateText(8053, "%1 tablosu güncelleniyor...").arg(QStringLiteral("TBLEFATCARI")), kListMergeShare);
        QStringList merge = PartyMergeSQL();
        int next = 0;
        auto run = [&](const char* phase) {
            Progress.Statement(next + 1, static_cast<int>(merge.size()), PartyMergeSteps().at(next));
            SendRouteAStatement(query, merge.at(next++));
            if (phase)
                Clock.Done(phase);
        };
        // What the statements remove is counted among the few rows they
        // touch; what the insert adds, as the party table's rows after it
        // less those it found, which reads the smallest of its trees once
        // instead of looking the inserted identifiers up a second time. The
        // transaction holds the table's write lock throughout: no other
        // writer's rows come between the two counts.
        const QString partyCount = QStringLiteral("SELECT COUNT(*) FROM ") + EFatPartyTable();
        const std::int64_t before = CountRows(query, partyCount);
        // One plan for both: the insert finds new parties among the noted
        // differences only when they were noted from the whole list.
        const TNewPartiesPlan plan = NewPartiesPlanFor(before, Summary.WorkRows);
        merge[ListDifferencesStatement] = NoteListDifferencesSQL(before, Summary.WorkRows);
        merge[NewPartiesStatement] = NewPartiesSQL(plan);
        run("merge-differences");
        // A list cut short but well formed must not empty the party table;
        // the vanished parties go with the changed ones, in one deletion.
        const std::int64_t vanished = CountRows(query, VanishedPartyRowsSQL());
        if (const QString refusal = PartyRemovalRefusal(vanished, before, ReadPartyRemovalLimits()); !refusal.isEmpty())
            throw EPartyRemovalRefused(refusal);
        Clock.Done("merge-vanished");
        run("merge-note");
        run("merge-profile");
        run("merge-passive");
        const std::int64_t replaced = CountRows(query, ReplacedPartyRowsSQL());
        run("merge-changed");
        const std::int64_t remaining = before - vanished - replaced;
        run(nullptr);
        const std::int64_t after = CountRows(query, partyCount);
        Clock.Done("merge-insert");
        run("merge-restore");
        Summary.PartiesRemoved = before - remaining;
        Summary.PartiesInserted = after - remaining;
        CommitMerge(transaction, [&] { lock.Release(); }, Saved);
        Clock.Done("commit");
    }
}

} // namespace

namespace {

// A run that met another's lock beyond the wait does not wait for it once
// more to log its failure and its end: the wait the user was promised is
// over.
bool MetAnotherLock(const std::exception& Failure)
{
    const TUpdateFailureKind kind = UpdateFailureKindOf(Failure);
    return kind == TUpdateFailureKind::Locked || kind == TUpdateFailureKind::LockedByOther;
}

} // namespace

QString RouteACounts(const TRouteASummary& Summary)
{
    return UpdateText(8008, "%1 kullanıcı okundu, %2 cari silindi, %3 cari eklendi")
        .arg(UpdateCount(Summary.UsersRead), UpdateCount(Summary.PartiesRemoved), UpdateCount(Summary.PartiesInserted));
}

TRouteASummary UpdatePartiesDirectWithSummary()
{
    TRouteASummary summary;
    TRunProgress progress;
    TPhaseClock clock(progress);
    TDownloadedList list;
    std::exception_ptr failure;
    try {
        EnsureWorkTable(WorkTableEFatCari);
        list = FetchUserList(clock, progress, kListDownloadShare);
    } catch (const std::exception&) {
        list = TDownloadedList();
        failure = std::current_exception();
    }

    bool saved = false;
    // Once the merge is saved, nothing may say that it was not: a failure
    // after it is that of an update that was saved.
    const auto raise = [&](const std::exception& e) {
        if (saved)
            RaiseSavedUpdateFailure(RouteACounts(summary), e);
        summary = TRouteASummary();
        RaisePartyUpdateFailure(e);
    };
    try {
        WriteDetailLog(RouteAStartLogText());
        try {
            if (failure)
                std::rethrow_exception(failure);
            TUserListReader reader(*list.File);
            TWorkRowBuilder::SetReaderLimits(reader);
            TListUser first;
            if (reader.Next(first))
                LoadAndMerge(reader, first, list.UserTags, clock, progress, summary, saved);
        } catch (const std::exception& e) {
            // Unless the merge was saved, the run's transaction is rolled
            // back by now: both tables are as they were. The user reads what
            // to do first.
            try {
                raise(e);
            } catch (const EPartyUpdateFailed& f) {
                try {
                    if (!MetAnotherLock(f))
                        WriteDetailLog(f.Message());
                } catch (const std::exception&) {
                    // The route's own failure is the one to report.
                }
                throw;
            }
        }
    } catch (const std::exception& e) {
        try {
            if (!MetAnotherLock(e))
                WriteDetailLog(RouteAEndLogText());
        } catch (const std::exception&) {
            // The route's own failure is the one to report.
        }
        throw;
    }
    try {
        WriteDetailLog(RouteAEndLogText());
    } catch (const std::exception& e) {
        raise(e);
    }
    return summary;
}

void UpdatePartiesDirect()
{
    UpdatePartiesDirectWithSummary();
}

} // namespace kvx
