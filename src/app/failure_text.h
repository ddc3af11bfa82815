#pragma once
// What a user reads of a failure of the party update.
//
// The database layer's messages quote the statement that failed ("DBQuery : "
// and "SQL : " sections); for a batch of a thousand list rows that is more
// than a hundred kilobytes, and the cause is buried at its end. A user needs
// the cause; the statement belongs in the trace (core/debug_log.h).
#include "core/kovara_warning.h"
#include "app/app_export.h"
#include "platform/file_rights.h"

#include <QString>

#include <exception>
#include <optional>

namespace kvx {

// ---- What went wrong, for the user -----------------------------------------------------

// The kinds of failure a user is told apart, each with its own sentence.
enum class TUpdateFailureKind {
    Download,       // the list could not be fetched (address, network, server)
    ListFormat,     // what came is no usable list
    Refused,        // the removal guard stopped the run
    Locked,         // another update holds the work tables or a database
    DiskFull,       // no space left where the list or a database is written
    Database,       // anything else: the company database refused a step
    ReadOnly,       // a database file or its folder is read-only
    NoPermission,   // the program may not read or write a database file or its folder
    Damaged,        // a database file is empty, no database or damaged
    DiskError,      // the system failed to read or write
    LockedByOther,  // another program kept a database locked beyond the wait
    TempFolder,     // the folder for temporary files is no usable folder
    Stated,         // the program stated the cause in the user's words (a setting, a hive)
};

// A failure as its user is told it: its kind, the database or folder it
// concerns, for a lock who held it (both in the user's words; empty when
// not known) and for a permission the right that is missing and whose the
// file is (when it can be told).
struct TUpdateFailure {
    TUpdateFailureKind Kind = TUpdateFailureKind::Database;
    QString Place;    // "DEMO veritabanı (/var/lib/kovara/DEMO.sqlite)", "/tmp klasörü"
    QString Holder;   // "kvx-sql, PID 812, kullanıcı ali"
    std::optional<TMissingRight> Missing;
};

// A failure of the system on a file of the run's own outside the database (a
// run's lock file): the message says what could not be done with the file;
// the system's reason and, for a permission, the right that is missing tell
// the kind and the words.
class KVX_APP_EXPORT ERunFileError : public Exception {
public:
    ERunFileError(QString Message, int Errno, QString Path, std::optional<TMissingRight> Missing = std::nullopt)
        : Exception(std::move(Message)), FErrno(Errno), FPath(std::move(Path)), FMissing(std::move(Missing))
    {
    }
    int Errno() const { return FErrno; }
    const QString& Path() const { return FPath; }
    const std::optional<TMissingRight>& Missing() const { return FMissing; }
    QString ClassName() const override { return QStringLiteral("ERunFileError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new ERunFileError(*this); }

private:
    int FErrno;
    QString FPath;
    std::optional<TMissingRight> FMissing;
};

// A failure whose cause the program tells in the user's words itself: a
// setting of the wrong type, a registry hive that cannot be read, a folder
// that cannot be made. The message is the clause the sentence leads with
// ("Software\Kovara\9.0\EFatCari\ListeAdresi ayarı bir metin olmalı"); its
// sentence adds that nothing was changed and what to do.
KVX_DECLARE_EXCEPTION(EStatedCause, Exception)

// What a failure's sentence is followed by: its message, or for a stated
// cause the lines after its clause (empty when there are none).
KVX_APP_EXPORT QString StatedFailureDetail(const std::exception& Failure);

// Whether the words beneath a failure's sentence are only the database's or
// the system's own: the sentence of a storage, lock or stated failure names
// what happened and where, so a box leaves those words to standard error and
// the trace.
KVX_APP_EXPORT bool DetailIsTechnical(TUpdateFailureKind Kind);

// A reason of the system (errno) in the session's words, the system's own
// English words after it: "disk dolu (No space left on device)".
KVX_APP_EXPORT QString SystemErrorWords(int Errno);

// What a failure of the update is:
//   - by its class: the download, the list, the removal guard, the run lock,
//     a temporary file the list cannot be stored in and a file of the run
//     that fails (by the system's reason); an EPartyUpdateFailed keeps what
//     it was made of;
//   - by the database's error numbers in its message: a full disk (1105,
//     9002), read-only (3906), permission (5120), a file that is no database
//     or damaged (5172, 824), another failure of the system (823), a lock
//     that was not given within the wait (1222; another update holds it when
//     the holder is an update of this program or keeps a run's lock file).
//     The database's text names the database and its file or folder, and
//     for a permission the right that is missing.
KVX_APP_EXPORT TUpdateFailure UpdateFailureOf(const std::exception& Failure);
KVX_APP_EXPORT TUpdateFailureKind UpdateFailureKindOf(const std::exception& Failure);

// One sentence in the session's language: what happened (where), that
// nothing was changed, and what to do.
KVX_APP_EXPORT QString UpdateFailureSentence(const TUpdateFailure& Failure);
KVX_APP_EXPORT QString UpdateFailureSentence(TUpdateFailureKind Kind);

// The sentence of an update that saved the parties (Counts: what it did, in
// the session's words) and then failed as Then says, and of one whose
// saving failed in a way that leaves unknown whether it took.
KVX_APP_EXPORT QString SavedUpdateSentence(const QString& Counts, const TUpdateFailure& Then);
KVX_APP_EXPORT QString UnknownSaveSentence(const TUpdateFailure& Failure);

// Whether the parties were saved when the update failed.
enum class TUpdateSaved { No, Yes, Unknown };

// A failed party update as its user reads it: the message is the sentence of
// its kind, a line break and the cause with its technical detail (the
// address, the setting, the database's message). Unless Saved() says
// otherwise, nothing was changed.
class KVX_APP_EXPORT EPartyUpdateFailed : public EKovaraWarning {
public:
    explicit EPartyUpdateFailed(QString Message, TUpdateFailureKind Kind = TUpdateFailureKind::Database,
                                TUpdateSaved Saved = TUpdateSaved::No)
        : EKovaraWarning(std::move(Message)), FKind(Kind), FSaved(Saved)
    {
    }
    TUpdateFailureKind Kind() const { return FKind; }
    TUpdateSaved Saved() const { return FSaved; }
    // What an update that was saved did, in the session's words.
    const QString& Counts() const { return FCounts; }
    void SetCounts(const QString& Counts) { FCounts = Counts; }
    QString ClassName() const override { return QStringLiteral("EPartyUpdateFailed"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new EPartyUpdateFailed(*this); }

private:
    TUpdateFailureKind FKind;
    TUpdateSaved FSaved;
    QString FCounts;
};
// The same for the kinds a window or a test tells apart by class.
KVX_DECLARE_EXCEPTION(EPartyUpdateDownloadFailed, EPartyUpdateFailed)
KVX_DECLARE_EXCEPTION(EPartyUpdateListFailed, EPartyUpdateFailed)
KVX_DECLARE_EXCEPTION(EPartyUpdateRefused, EPartyUpdateFailed)
KVX_DECLARE_EXCEPTION(EPartyUpdateLocked, EPartyUpdateFailed)
KVX_DECLARE_EXCEPTION(EPartyUpdateDiskFull, EPartyUpdateFailed)

// Raises the EPartyUpdateFailed of Cause's kind, nothing saved; one that is
// already such a failure is raised again as it is.
[[noreturn]] KVX_APP_EXPORT void RaisePartyUpdateFailure(const std::exception& Cause);
// Raises the EPartyUpdateFailed of an update that saved the parties (Counts:
// what it did) and then failed with Cause.
[[noreturn]] KVX_APP_EXPORT void RaiseSavedUpdateFailure(const QString& Counts, const std::exception& Cause);
// Raises the EPartyUpdateFailed of an update whose saving failed with Cause
// and of which it cannot be told whether it took.
[[noreturn]] KVX_APP_EXPORT void RaiseUnknownSaveFailure(const std::exception& Cause);

// The sentence of Failure's kind; the cause, without the sentence, in Detail.
KVX_APP_EXPORT QString UpdateFailureSentence(const std::exception& Failure, QString* Detail);

// ---- What a terminal and a log get of a failure ----------------------------------------

// At most this many lines and characters per line of a failure summary.
inline constexpr int FailureSummaryLines = 3;
inline constexpr int FailureSummaryLineLength = 300;

// The short form of a failure message, without any quoted statement:
//   - the text before the first "DBQuery : " or "SQL : " section (for
//     instance a route's marker and heading, or a classified error's
//     heading), followed on the same line by
//   - the database's own message: the first line tagged the way the
//     database layer tags the server's and the client's messages
//     ("(KovaraMS-<state>,<number>)", "(KovaraORA-...)", "(KovaraADO)").
//     Without such a line the text before the section stands alone, and
//     when there is none, the last line of the section (where the layer
//     appends an error it did not classify) is the cause.
// A message without a quoted statement keeps its text. Line breaks become
// "\n", empty lines go, and the result is cut to FailureSummaryLines lines of
// FailureSummaryLineLength characters; a cut is marked with "…".
QString FailureSummary(const QString& Message);

// Writes the whole message to the trace under the category "efatcari" and
// returns its summary.
KVX_APP_EXPORT QString TraceFailure(const QString& Message);

} // namespace kvx
