#pragma once
// The program's entry: the command line, the preparation of the session for
// the company and branch it names, the run dispatch and the shut-down.
//
//   efatcari [SILENT] [<database> <branch>]
//   efatcari --help | -h      the usage on standard output, status 0
//
// Positions are taken literally (the framework's own switches and Name=Value
// overrides, read by the session set-up from the same command line, do not
// shift them):
//   1. "SILENT" in any letter case: the unattended run; anything else, or
//      nothing, opens the update window.
//   2. The company database name, upper-cased with the system locale's rules.
//   3. The branch code, a decimal number. Without it the database name is
//      dropped and nothing is prepared for a company; an unattended run then
//      has nothing to work on and is a usage error.
//
// With a database name the session gets that database, the branch, the log
// switch 'E'; the company database is opened (a database that is not there
// fails the run here, before anything is written), the running client is
// registered in it (and removed again at the end, whatever happened, when the
// registration was made), the company code of the branch is read (TBLSUBELER;
// 1 when the branch has no row; a database error fails the run) and the
// company's program parameters are loaded (KOVARA..PRGOZELPRM).
//
// The unattended run takes route A (app/route_a.h) when the program
// parameters hold the key "CARIGUNCELLEDEFAULT" in the group "FATURA",
// whatever its value, and route B otherwise.
//
// Exit status of RunProgram (ProgramExitCode), the same for the window (whose
// last update counts) as for the unattended run:
//   0  the update ran; a one-line summary went to standard output
//   1  the update failed or was refused, and nothing of the party tables
//      changed; what to do and the cause went to standard error (and the log)
//      in a few lines, the whole message with any statement it quotes to the
//      trace (app/failure_text.h). A window start whose company cannot be
//      prepared shows the cause in a box as well.
//   2  the command line is not usable: a branch that is not a number, or an
//      unattended run without a database and a branch; the usage text follows
//   3  an interactive start, and this build has no update window
//   4  the update saved the parties, and a step after that failed (the log's
//      last line, the removal of the run's registration, a commit that
//      failed after the party tables' database had committed); standard
//      error says what was saved and what failed
//   5  saving the parties failed in a way that leaves unknown whether it took
//      (the database could not be read back); standard error says so
#include "platform/exception.h"
#include "app/app_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kvx {

// An interactive start in a build without the update window.
KVX_DECLARE_EXCEPTION(EWindowNotAvailable, Exception)
// A command line the program cannot run with.
KVX_DECLARE_EXCEPTION(EProgramUsage, Exception)

enum ProgramExitCode : int { ecSuccess = 0, ecFailed = 1, ecUsage = 2, ecNoWindow = 3, ecSavedThenFailed = 4,
                             ecSaveUnknown = 5 };

// The command line's database name (empty until set and after the run) and branch.
QString CommandLineDatabaseName();
std::int32_t CommandLineBranchCode();

// The longest database name the session can keep.
inline constexpr qsizetype MaxDatabaseNameLength = 50;

// Why the program cannot run on a database of this name (in the session's
// words: the common database, too long, a path, a character it cannot
// write); empty when it can, and for no name at all.
QString DatabaseNameRefusal(const QString& Name);

// What the positions of the command line (without the program's own name) say.
struct TProgramArguments {
    bool Interactive = true;
    bool Help = false;        // "--help" or "-h" alone in the first place: not interactive
    QString DatabaseName;     // upper-cased; empty when absent or when the branch is missing
    QString BranchText;       // the third argument as given
};
KVX_APP_EXPORT TProgramArguments ReadProgramArguments(const QStringList& Arguments);
// The branch text as a number; EConvertError when it is not a decimal number
// of the 16-bit range the session keeps it in.
std::int32_t BranchCodeOf(const QString& Text);

// Reads the company code of the command-line branch into the session (1 when
// the branch has no row). A database error raises Exception naming the branch.
void LoadCompanyCode();
// Adds the company's program parameters to the session's; nothing without a
// command-line database name. Failures reach the caller.
void LoadCompanyPrgParams();

// The statements the two loaders open (before the lock-free read hint).
QString CompanyCodeSQL(std::int32_t BranchCode);
QString CompanyPrgParamsSQL(const QString& DatabaseName);

// What a run of the dispatch did: the unattended run's summary line, and
// what its update (or the window's last) did, in the session's words, for
// the message of a failure after it; both empty when no update ran.
struct TModuleResult {
    QString Summary;
    QString Counts;
};
TModuleResult RunModule(bool Interactive);

// What the dispatch calls for route B (UpdatePartiesViaFacade of
// app/route_b.h unless replaced, for instance by a test) and for the update
// window (none in this build: an interactive start raises EWindowNotAvailable;
// the window's runner returns what its last update did, empty when none ran).
// Each setter returns the previous one; an empty runner restores the default.
using TRouteRunner = std::function<void()>;
using TWindowRunner = std::function<QString()>;
TRouteRunner SetRouteBRunnerForTests(TRouteRunner Runner);
KVX_APP_EXPORT TWindowRunner SetUpdateWindowRunner(TWindowRunner Runner);
// What gives the program its desktop look once the application object and the
// session's root folder are there, before the main block runs (nothing by
// default; its failures are start-up failures).
KVX_APP_EXPORT TRouteRunner SetDesktopThemeRunner(TRouteRunner Runner);

// The main block around the whole run: creates the application object and the
// session, prepares the session, dispatches, always unregisters the client and
// unloads the support libraries, and reports the outcome. Returns the exit status.
KVX_APP_EXPORT int RunProgram(int argc, char** argv);

// RunProgram's start-up, run and shut-down on an existing application object
// (what RunProgram does once it has made one): the support libraries, the
// program's session and the services of app/program_startup.h, the main
// block, and their teardown.
KVX_APP_EXPORT int RunProgramOnApplication(const QStringList& Arguments);

// The main block on an existing application object and session (tests).
int RunMainBlock(const QStringList& Arguments);

} // namespace kvx
