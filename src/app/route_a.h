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
//   - the removal guard (below), whose cause says how many parties the list
//     would remove and which setting allows it;
//   - the work table's preparation, the batches, the de-duplication and the
//     merge: the database's message; a batch's statement text goes to the
//     trace, not into the message.
//
// Progress (app/run_progress.h): a line per phase, rewritten in place on a
// terminal with the users loaded and the merge statement running; through a
// pipe or into a file one timestamped line per phase and merge statement.
// With the DEBUG switch each phase's time as well, as
// "efatcari: aşama <name>: <µs> µs" in Turkish (download, load, dedup, merge-profile,
// merge-passive, merge-vanished, merge-changed, merge-insert, commit).
#include "core/kovara_types.h"
#include "platform/exception.h"
#include "platform/tdatetime.h"
#include "app/app_export.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The removal guard, in the same key: a list cut short but well formed would
// otherwise empty the party table in one night. A run that would remove
// parties whose identifier is no longer listed changes nothing and fails when
// they are
//   - more than SilmeSiniriYuzde % of the parties (default 50), or
//   - more than BuyukSilmeSiniriYuzde % of them (default 10) and more than
//     BuyukSilmeSiniriAdet parties (default 1,000).
// A share of 100 turns its check off.
inline const QString RemovalSharePercentValue = QStringLiteral("SilmeSiniriYuzde");
inline const QString LargeRemovalSharePercentValue = QStringLiteral("BuyukSilmeSiniriYuzde");
inline const QString LargeRemovalCountValue = QStringLiteral("BuyukSilmeSiniriAdet");

struct TPartyRemovalLimits {
    int SharePercent = 50;
    int LargeSharePercent = 10;
    int LargeCount = 1000;
};
TPartyRemovalLimits ReadPartyRemovalLimits();

// A run refused by the removal guard.
KVX_DECLARE_EXCEPTION(EPartyRemovalRefused, Exception)
// The list could not be fetched: no usable address, the network, the server.
KVX_DECLARE_EXCEPTION(EUserListDownloadError, Exception)
// The downloaded list could not be kept on disk: Errno is the system's
// reason (0 when not known), Folder the folder of the temporary file.
class EListStoreError : public Exception {
public:
    explicit EListStoreError(QString Message, int Errno = 0, QString Folder = QString())
        : Exception(std::move(Message)), FErrno(Errno), FFolder(std::move(Folder))
    {
    }
    int Errno() const { return FErrno; }
    const QString& Folder() const { return FFolder; }
    QString ClassName() const override { return QStringLiteral("EListStoreError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EListStoreError(*this); }

private:
    int FErrno;
    QString FFolder;
};

// Why a run that would remove Removed of the Parties parties must not (how
// many, and which setting allows it); empty when it may.
QString PartyRemovalRefusal(std::int64_t Removed, std::int64_t Parties, const TPartyRemovalLimits& Limits);

inline const QString UserListPath = QStringLiteral("/kovarahata/EFaturaKullanicilari.php?ts=");

// Base address (trailing "/" removed) + UserListPath + GuidText. Raises
// EUserListDownloadError when the base address is empty or not an http/https address of a host.
QUrl UserListUrl(const QString& BaseAddress, const QString& GuidText);
// A new GUID in its braced, upper-case text form (38 characters).
QString NewBracedGuidText();

// One GET of Url into Target: raises EUserListDownloadError with a clear
// text when the transfer fails, times out, is cut short, grows beyond
// MaxBytes or the server answers with an error status, EListStoreError when
// Target takes no more. Messages show the address without its query (the
// GUID means nothing to a reader). The answer is written out as it
// arrives (a small read buffer: memory stays bounded whatever the server's
// speed); OnData, when set, sees every piece.
void DownloadUserList(const QUrl& Url, int TimeoutSeconds, QIODevice& Target, std::int64_t MaxBytes,
                      const std::function<void(QByteArrayView)>& OnData = {});

// Why writing the list to Target failed (Errno: errno right after the
// failed write): on a device with no space left, that there is none and in
// which folder; otherwise the device's own reason.
QString ListStoreFailure(const QIODevice& Target, int Errno);
// The same as the failure to raise, with the reason (ENOSPC for a device
// found without space) and the folder.
EListStoreError ListStoreError(const QIODevice& Target, int Errno);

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
    QString Date;         // the same date text unquoted, as a bound value carries it
};

// The date part of a RegisterTime (the text before its first "T", the whole
// text without one) read as "yyyy-mm-dd"; EConvertError when it is no date.
TDateTime RegisterTimeDate(const QString& RegisterTime);

// The work row of a user as UTF-8 values: views of the user's values (cut
// and trimmed) and of the builder's date text (TARIH unquoted), valid while
// the user and the builder are not changed.
struct TWorkRowValues {
    std::string_view Identifier, Alias, Title, EfatType, Date;
};

// The work row of a user (Index counts from 0); raises EUserListValueError
// for a missing element and a value the columns cannot take. Dates are
// converted through a small cache (the list repeats them a lot).
class TWorkRowBuilder {
public:
    explicit TWorkRowBuilder(TWorkColumnSizes Sizes = {}) : FSizes(Sizes) {}
    TWorkRow Build(const TListUser& User, std::int64_t Index);
    // The same row without a text object of its own: what the bulk road binds.
    TWorkRowValues BuildValues(const TListUser& User, std::int64_t Index);

    // The limits the list reader needs for Build: the cuts, and one character
    // more than the columns that are checked, not cut.
    static void SetReaderLimits(TUserListReader& Reader);

private:
    struct TDate {
        std::string Utf8;   // the database's date text
        QString Text;       // the same
        QString Quoted;     // as a statement carries it
    };
    const TDate& DateOf(std::string_view RegisterTime, bool Cut, std::int64_t Index);

    TWorkColumnSizes FSizes;
    std::unordered_map<std::string, TDate> FDates;   // by the date part of RegisterTime
    std::string FKey;
};

// Appends the INSERT head to an empty batch, then "UNION ALL" when the batch
// already holds more than one line, then the row's SELECT line (dialect of
// the session: Oracle, or the SQL Server form for every other type).
void AppendWorkRowSql(QStringList& Batch, const TWorkRow& Row);
QString WorkRowInsertHeadSQL();
QString WorkRowSelectSQL(const TWorkRow& Row);

// The pending batch as one text, built in place: the text of
// AppendWorkRowSql's lines joined by line breaks, without a list of lines to
// join, and in memory kept from one batch to the next.
class TWorkRowBatch {
public:
    TWorkRowBatch();
    void Append(const TWorkRow& Row);
    bool IsEmpty() const { return FRows == 0; }
    const QString& Text() const { return FText; }
    void Clear();

private:
    QString FHead;
    QString FSource;
    QString FText;
    int FRows = 0;
};

// The merge statements, in their order: keep profile marks, keep passive
// marks, remove vanished parties, then replace the parties whose (alias,
// title) pairs changed keeping the user's own columns (app/replaced_parties.h:
// clear the table of replaced parties, note the changed parties, delete them),
// insert new parties, give the replaced parties their user columns back.
QStringList PartyMergeSQL();
// What each of them does, for the progress line.
const QStringList& PartyMergeSteps();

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

// The whole route. Raises on failure (see above).
void UpdatePartiesDirect();
// The same, with what it did.
KVX_APP_EXPORT TRouteASummary UpdatePartiesDirectWithSummary();

} // namespace kvx
