#pragma once
// Route A of the e-invoice party update: downloads the published list of
// registered e-invoice users, loads it into the work table TMPEFATCARI in
// batched INSERT statements, removes duplicates, carries the party table's
// profile and passive marks over and merges the list into TBLEFATCARI.
//
// The download is one HTTP GET of
//     <base address>/kovarahata/EFaturaKullanicilari.php?ts={GUID}
// (a new braced GUID every time, braces sent as they are). The base address
// and the transfer time-out are settings of the machine hive (ReadUserListSettings).
// The answer is streamed to a temporary file and read twice with a streaming
// XML reader (app/user_list_reader.h): once, together with the download, to
// prove the whole document valid and count its users, then to load them. So a
// document that is malformed or cut short changes neither table.
//
// Failures:
//   - download, document and the first EnsureWorkTable: in an interactive run
//     the framework's message box shows text 1054 of kmDoviz, CR LF and the
//     cause, and the route goes on with no users (nothing changes). In an
//     unattended run (platform/headless_mode.h) no box is shown: the same text
//     goes to the internal log and the route raises EKovaraWarning with it,
//     so the run ends with an error and both tables stay as they were.
//   - the final batch, the de-duplication and the merge raise EKovaraWarning
//     "Efatura Cari Güncellemesi Yapılamadı! " + the cause.
//   - the layout check, emptying the work table, the batches inside the loop,
//     reading a user's values and the date conversion raise their own error.
// The five merge statements run in one transaction: when one fails the party
// table (and the marks carried to the work table) stay exactly as they were.
#include "core/kovara_types.h"
#include "platform/tdatetime.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QIODevice;
class QUrl;

namespace kvx {

class TXQuery;
struct TListUser;

// ---- Settings ------------------------------------------------------------------------

// Machine hive key of the route's settings and its values:
//   ListeAdresi  text     base address of the list (scheme and host, for
//                         example "https://liste.example.com"); "http" or
//                         "https" only; required
//   ZamanAsimi   integer  seconds the transfer may go without receiving
//                         anything before it is abandoned; default 120
inline const QString UserListSettingsKey = QStringLiteral("Software\\Kovara\\9.0\\EFatCari");
inline const QString UserListAddressValue = QStringLiteral("ListeAdresi");
inline const QString UserListTimeoutValue = QStringLiteral("ZamanAsimi");
inline constexpr int DefaultUserListTimeout = 120;

struct TUserListSettings {
    QString BaseAddress;
    int TimeoutSeconds = DefaultUserListTimeout;
};
TUserListSettings ReadUserListSettings();

inline const QString UserListPath = QStringLiteral("/kovarahata/EFaturaKullanicilari.php?ts=");

// Base address (trailing "/" removed) + UserListPath + GuidText. Raises
// Exception when the base address is empty or not an http/https address of a host.
QUrl UserListUrl(const QString& BaseAddress, const QString& GuidText);
// A new GUID in its braced, upper-case text form (38 characters).
QString NewBracedGuidText();

// One GET of Url into Target: raises Exception with a clear text when the
// transfer fails, times out, is cut short or the server answers with an error status.
void DownloadUserList(const QUrl& Url, int TimeoutSeconds, QIODevice& Target);

// ---- Work rows and batches ---------------------------------------------------------------

// Number of users per INSERT statement after the first (the first carries one).
inline constexpr int WorkRowBatchSize = 1000;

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

// The work row of a user; raises Exception naming the element a user lacks.
// Dates are converted through a small cache (the list repeats them a lot).
class TWorkRowBuilder {
public:
    TWorkRow Build(const TListUser& User, std::int64_t Index);

private:
    QHash<QString, QString> FDates;
};

// Appends the INSERT head to an empty batch, then "UNION ALL" when the batch
// already holds more than one line, then the row's SELECT line (dialect of
// the session: Oracle, or the SQL Server form for every other type).
void AppendWorkRowSql(QStringList& Batch, const TWorkRow& Row);
QString WorkRowInsertHeadSQL();
QString WorkRowSelectSQL(const TWorkRow& Row);

// The five merge statements, in their order: keep profile marks, keep passive
// marks, remove vanished parties, remove parties whose alias changed, insert
// new parties.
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
