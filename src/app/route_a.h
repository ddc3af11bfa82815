#pragma once
// Route A of the e-invoice party update: downloads the published list of
// registered e-invoice users, loads it into the work table TMPEFATCARI in
// batched INSERT statements, removes duplicates, carries the party table's
// profile and passive marks over and merges the list into TBLEFATCARI.
//
// The download is one HTTP GET of
//     <base address>/kovarahata/EFaturaKullanicilari.php?ts={GUID}
// (a new braced GUID every time, braces sent as they are). The base address,
// the transfer time-out and the size limit are settings of the machine hive
// (ReadUserListSettings). The answer is streamed to a temporary file (memory
// stays bounded whatever the server's speed) and then read once with a
// streaming XML reader (app/user_list_reader.h) while it is loaded.
//
// The run holds the run lock of TMPEFATCARI (app/run_lock.h) from emptying the
// work table to the merge's commit, and loads and merges in one transaction:
// a document that turns out malformed, cut short or not a list, a bad value
// and a failing statement all leave both tables exactly as they were.
//
// Failures:
//   - download, document (also when found invalid during the load) and the
//     first EnsureWorkTable: in an interactive run
//     the framework's message box shows text 1054 of kmDoviz, CR LF and the
//     cause, and the route goes on with no users (nothing changes). In an
//     unattended run (platform/headless_mode.h) no box is shown: the same text
//     goes to the internal log and the route raises EKovaraWarning with it,
//     so the run ends with an error and both tables stay as they were.
//   - the final batch, the de-duplication and the merge raise EKovaraWarning
//     "Efatura Cari Güncellemesi Yapılamadı! " + the cause.
//   - a value the work table cannot take (a RegisterTime that is no date, an
//     identifier or type longer than its column, a missing element) raises
//     EUserListValueError naming the user's position and the element, before
//     any statement carries it.
//   - the run lock (ERunLockBusy), the layout check, emptying the work table
//     and the batches inside the loop raise their own error; a batch's
//     statement text goes to the trace, not into the message.
//
// Progress: with standard error a terminal, one line per phase goes there;
// with the DEBUG switch each phase's time, as "efatcari: phase <name>: <ms> ms"
// (download, load, dedup, merge-profile, merge-passive, merge-vanished,
// merge-changed, merge-insert, commit).
#include "core/kovara_types.h"
#include "platform/exception.h"
#include "platform/tdatetime.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QIODevice;
class QUrl;

namespace kvx {

class TXQuery;
class TUserListReader;
struct TListUser;

// ---- Settings ------------------------------------------------------------------------

// Machine hive key of the route's settings and its values:
//   ListeAdresi  text     base address of the list (scheme and host, for
//                         example "https://liste.example.com"); "http" or
//                         "https" only; required
//   ZamanAsimi   integer  seconds the transfer may go without receiving
//                         anything before it is abandoned; default 120
//   AzamiBoyutMB integer  largest download in MB (2^20 bytes); a larger one
//                         is abandoned; default 2048
inline const QString UserListSettingsKey = QStringLiteral("Software\\Kovara\\9.0\\EFatCari");
inline const QString UserListAddressValue = QStringLiteral("ListeAdresi");
inline const QString UserListTimeoutValue = QStringLiteral("ZamanAsimi");
inline const QString UserListSizeLimitValue = QStringLiteral("AzamiBoyutMB");
inline constexpr int DefaultUserListTimeout = 120;
inline constexpr int DefaultUserListSizeLimitMB = 2048;

struct TUserListSettings {
    QString BaseAddress;
    int TimeoutSeconds = DefaultUserListTimeout;
    std::int64_t SizeLimitMB = DefaultUserListSizeLimitMB;
};
TUserListSettings ReadUserListSettings();

inline const QString UserListPath = QStringLiteral("/kovarahata/EFaturaKullanicilari.php?ts=");

// Base address (trailing "/" removed) + UserListPath + GuidText. Raises
// Exception when the base address is empty or not an http/https address of a host.
QUrl UserListUrl(const QString& BaseAddress, const QString& GuidText);
// A new GUID in its braced, upper-case text form (38 characters).
QString NewBracedGuidText();

// One GET of Url into Target: raises Exception with a clear text when the
// transfer fails, times out, is cut short, grows beyond MaxBytes or the
// server answers with an error status. The answer is written out as it
// arrives (a small read buffer: memory stays bounded whatever the server's
// speed); OnData, when set, sees every piece.
void DownloadUserList(const QUrl& Url, int TimeoutSeconds, QIODevice& Target, std::int64_t MaxBytes,
                      const std::function<void(QByteArrayView)>& OnData = {});

// ---- Work rows and batches ---------------------------------------------------------------

// Number of users per INSERT statement after the first (the first carries one).
inline constexpr int WorkRowBatchSize = 1000;

// A value of the list that the work table cannot take; the message names the
// user's position (1-based) and the element.
KVX_DECLARE_EXCEPTION(EUserListValueError, Exception)

// Column sizes of the work table, as the database declares them (the
// layout's sizes where it declares none).
struct TWorkColumnSizes {
    int Identifier = 15;
    int Alias = 200;
    int Title = 200;
    int EfatType = 15;
};

struct TWorkRow {
    QString Identifier;   // cut to 155, trimmed
    QString Alias;        // cut to 200, trimmed
    QString Title;        // cut to 200, trimmed
    QString EfatType;     // unchanged
    QString DateText;     // the quoted database date text of TARIH
};

// The date part of a RegisterTime (the text before its first "T", the whole
// text without one) read as "yyyy-mm-dd"; EConvertError when it is no date.
TDateTime RegisterTimeDate(const QString& RegisterTime);

// The work row of a user (Index counts from 0); raises EUserListValueError
// for a missing element and a value the columns cannot take. Dates are
// converted through a small cache (the list repeats them a lot).
class TWorkRowBuilder {
public:
    explicit TWorkRowBuilder(TWorkColumnSizes Sizes = {}) : FSizes(Sizes) {}
    TWorkRow Build(const TListUser& User, std::int64_t Index);

    // The limits the list reader needs for Build: the cuts, and one character
    // more than the columns that are checked, not cut.
    static void SetReaderLimits(TUserListReader& Reader);

private:
    TWorkColumnSizes FSizes;
    QHash<QString, QString> FDates;
};

// Appends the INSERT head to an empty batch, then "UNION ALL" when the batch
// already holds more than one line, then the row's SELECT line (dialect of
// the session: Oracle, or the SQL Server form for every other type).
void AppendWorkRowSql(QStringList& Batch, const TWorkRow& Row);
QString WorkRowInsertHeadSQL();
QString WorkRowSelectSQL(const TWorkRow& Row);

// The merge statements, in their order: keep profile marks, keep passive
// marks, remove vanished parties, remove parties whose alias changed, remove
// parties whose title changed, insert new parties. The user's own columns of
// the parties removed for an alias or title are carried to the rows inserted
// for them (app/party_user_columns.h).
QStringList PartyMergeSQL();

// " DetayLog | " + Message as an internal log row of TBLEFATCARI.
void WriteDetailLog(const QString& Message);
// "<user> kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı." / "... bitirildi."
QString RouteAStartLogText();
QString RouteAEndLogText();
// Text 1054 of kmDoviz, CR LF, Cause.
QString DownloadFailureText(const QString& Cause);
// "Efatura Cari Güncellemesi Yapılamadı! "
inline const QString PartyUpdateFailedText = QStringLiteral("Efatura Cari Güncellemesi Yapılamadı! ");

// What the last run of the route did, for the unattended run's summary line.
struct TRouteASummary {
    std::int64_t UsersRead = 0;        // users in the document
    std::int64_t WorkRows = 0;         // work rows after de-duplication
    std::int64_t PartiesRemoved = 0;   // party rows deleted by the merge
    std::int64_t PartiesInserted = 0;  // party rows inserted by the merge
};

// Called with every statement the route's own query is about to send (the
// batches, emptying and de-duplicating the work table, the merge); an
// exception it raises fails that statement. For diagnostics and tests;
// returns the previous hook.
using TRouteAStatementHook = std::function<void(const QString& SQL)>;
TRouteAStatementHook SetRouteAStatementHook(TRouteAStatementHook Hook);

// The whole route. Raises on failure (see above).
void UpdatePartiesDirect();
// The same, with what it did.
TRouteASummary UpdatePartiesDirectWithSummary();

} // namespace kvx
