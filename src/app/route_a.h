#pragma once
// Route A of the e-invoice party update: downloads the published list of
// registered e-invoice users, loads it into the work table TMPEFATCARI in
// batched INSERT statements, removes duplicates, carries the party table's
// profile and passive marks over and merges the list into TBLEFATCARI.
//
// Its parts: the settings (app/update_settings.h), the download to a
// temporary file (app/user_list_download.h), read once with a streaming XML
// reader (app/user_list_reader.h) while it is loaded; the work rows
// (app/work_rows.h) and their load (app/work_row_load.h); the merge and its
// removal guard (app/party_merge.h). This file runs them in order.
//
// The run holds the run lock of TMPEFATCARI (app/run_lock.h) from emptying the
// work table to the merge's commit, and loads and merges in one transaction:
// a document that turns out malformed, cut short or not a list, a bad value
// and a failing statement all leave both tables exactly as they were.
//
// Failures: every failure of the route, in an unattended run and in the
// window alike, raises an EPartyUpdateFailed of its kind (app/failure_text.h):
// a sentence for the user in the session's language, a line break, and the
// cause with its technical detail. A failure before the merge is committed
// leaves both tables exactly as they were. A failure of the commit itself is
// told as what the database then holds (app/merge_commit.h): nothing saved,
// saved (the failure of an update that was saved, with what it did), or
// unknown. A failure after the commit (the log's last line) is that of an
// update that was saved. The route shows no box itself: its caller tells
// the user (the window, the unattended run's standard error). The failure
// texts go to the internal log as well.
//   - download (EUserListDownloadError), the list's document
//     (EUserListFormatError, also when found invalid during the load) and a
//     value of the list the work table cannot take (EUserListValueError,
//     found before any statement carries it; the cause names the user's
//     position and the element);
//   - no room for the downloaded list (EListStoreError);
//   - the run lock that another run keeps beyond the wait (ERunLockBusy);
//   - the removal guard (app/party_merge.h), whose cause says how many parties the list
//     would remove and which setting allows it;
//   - the work table's preparation, the batches, the de-duplication and the
//     merge: the database's message; a batch's statement text goes to the
//     trace, not into the message.
//
// Progress (app/run_progress.h): a line per phase, rewritten in place on a
// terminal with the users loaded and the merge statement running; through a
// pipe or into a file one timestamped line per phase and merge statement.
// With the DEBUG switch each phase's time as well, as
// "efatcari: aşama <name>: <µs> µs" in Turkish (download, load, dedup,
// merge-differences, merge-vanished (the count of vanished party rows and
// the removal guard), merge-note, merge-profile, merge-passive,
// merge-changed (the deletion of the vanished and the changed parties),
// merge-insert, merge-restore, commit).
#include "app/app_export.h"
#include "app/party_merge.h"
#include "app/update_settings.h"
#include "app/user_list_download.h"
#include "app/work_rows.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kvx {

class TXQuery;

// " DetayLog | " + Message as an internal log row of TBLEFATCARI.
void WriteDetailLog(const QString& Message);
// "<user> kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı." / "... bitirildi."
QString RouteAStartLogText();
QString RouteAEndLogText();

// What the last run of the route did, for the unattended run's summary line.
struct TRouteASummary {
    std::int64_t UsersRead = 0;        // users in the document
    std::int64_t WorkRows = 0;         // work rows after de-duplication
    std::int64_t PartiesRemoved = 0;   // party rows deleted by the merge
    std::int64_t PartiesInserted = 0;  // party rows inserted by the merge
};

// What the route did, in the session's words: "57 kullanıcı okundu, 3 cari
// silindi, 54 cari eklendi".
KVX_APP_EXPORT QString RouteACounts(const TRouteASummary& Summary);

// Called with every statement the route's own query is about to send (the
// batches, emptying and de-duplicating the work table, the merge); an
// exception it raises fails that statement. For diagnostics and tests;
// returns the previous hook.
using TRouteAStatementHook = std::function<void(const QString& SQL)>;
TRouteAStatementHook SetRouteAStatementHookForTests(TRouteAStatementHook Hook);

// Every statement of the route's own query goes through here: the hook sees
// it, then it runs exactly as given.
void SendRouteAStatement(TXQuery& Query, const QString& SQL);
// The hook sees a statement that reaches the database another way (a batch
// sent to the connection directly, the probe of the work table).
void AnnounceRouteAStatement(const QString& SQL);

// The whole route. Raises on failure (see above).
void UpdatePartiesDirect();
// The same, with what it did.
KVX_APP_EXPORT TRouteASummary UpdatePartiesDirectWithSummary();

} // namespace kvx
