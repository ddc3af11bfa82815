#pragma once
// What a person watching a long update sees of it, and what its log keeps.
//
// On a terminal each phase has one line that is rewritten in place while the
// phase advances (the users loaded so far, of how many when that is known;
// the merge statement running, of how many), and is left standing when the
// next phase begins. Through a pipe or into a file every phase and every
// merge statement gets one line of its own, led by the local date and time,
// and counts are not written at all (a log grows by a line a step, not a line
// a thousand users):
//
//     2026-03-02 02:00:41 efatcari: TBLEFATCARI tablosu güncelleniyor: adım 2 / 7, etiketi ya da unvanı değişen cariler bulunuyor
//
// The words are the session's (app/update_texts.h).
//
// Lines go to standard error, apart from the program's result on standard
// output. Everything runs on the thread of the run.
#include "app/app_export.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace kvx {

// Where a window follows a run (set process-wide, called on the run's
// thread): the line a terminal would show ("TBLEFATCARI tablosu
// güncelleniyor: adım 5 / 7, ..."), without the program's name, and how far
// the whole run is, in thousandths (TRunProgress::kWhole); below 0 while
// none of it can be told (the list downloading, a route that counts
// nothing). Through all the phases of a run the figure only grows, and it
// stays below the whole: the run's end is its caller's to tell, once the
// run has returned. The routes count once for every thousand users they load.
using TRunProgressListener = std::function<void(const QString& Line, int Done)>;
// Returns the previous listener; an empty one stops the calls.
KVX_APP_EXPORT TRunProgressListener SetRunProgressListener(TRunProgressListener Listener);

class TRunProgress {
public:
    // Standard error; a terminal when it is one.
    TRunProgress();
    // Out is the caller's; Terminal says how to write to it (tests).
    TRunProgress(std::FILE* Out, bool Terminal);
    // A line left open on a terminal is ended.
    ~TRunProgress();
    TRunProgress(const TRunProgress&) = delete;
    TRunProgress& operator=(const TRunProgress&) = delete;

    // The whole run, in the listener's thousandths.
    static constexpr int kWhole = 1000;

    // A phase begins ("loading the users..."), the phases before it done.
    // Share: the part of the whole run it takes, in thousandths; a route
    // gives its phases shares that add up to kWhole at most.
    void Phase(const QString& Text, int Share = 0);
    // Inside the phase: Done of Total (Total below 0: not known). On a
    // terminal (at most a few times a second) and to the listener only.
    void Count(std::int64_t Done, std::int64_t Total = -1);
    // Inside the phase: statement Number of Count begins, doing What; the
    // statements before it are done.
    void Statement(int Number, int Count, const QString& What);

    // A line of its own, without a time: "efatcari: " and Text.
    void Note(const QString& Text);

    // "1.234.567": the session's number format.
    static QString Grouped(std::int64_t Value);

private:
    void Write(const QString& Line);
    void EndLine();
    static bool HasListener();
    static void Tell(const QString& Line, int Done);
    // The whole run's thousandths reached at Share of the running phase
    // (Done of Total), never fewer than told before and never the whole.
    int Reached(std::int64_t Done, std::int64_t Total);

    std::FILE* FOut;
    bool FTerminal;
    bool FLineOpen = false;
    QString FPhase;
    QElapsedTimer FSinceCount;
    int FPhaseStart = 0;   // thousandths done when the running phase began
    int FPhaseShare = 0;   // the running phase's thousandths
    int FReached = -1;     // thousandths told so far; -1: none yet
};

// The time of each phase, in the form the benchmark reads, under the DEBUG
// switch or with the environment variable KOVARA_PHASE_TIMES set (times
// without the statement trace that DEBUG also writes). In microseconds: a
// merge statement over a small party table takes a millisecond or two, and a
// clock in whole milliseconds would make its time per user look like it grows
// with the list.
class TPhaseClock {
public:
    explicit TPhaseClock(TRunProgress& Progress);
    // The phase that ran since the clock started or the last phase ended
    // has ended: "aşama <Phase>: <µs> µs" when times are shown.
    void Done(const char* Phase);

private:
    TRunProgress& FProgress;
    const bool FShown;
    QElapsedTimer FClock;
};

} // namespace kvx
