#pragma once
// The figures of one measured run and the table that sets the floor beside
// the program.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvxbench {

// The phases both report, in the order they run.
const std::vector<std::string>& PhaseNames();

// Phase times (milliseconds by name) from lines of the form
// "<who>: phase <name>: <microseconds> µs" (or "aşama" for "phase", as a
// Turkish session writes it) anywhere in text; other lines are
// ignored. A phase reported twice keeps its last time.
std::map<std::string, double> ParsePhaseLines(const std::string& text);

struct RunFigures {
    bool Ran = false;
    double WallSeconds = 0;
    std::int64_t PeakKb = 0;
    // The largest private memory seen (anonymous pages: what the kernel
    // cannot drop and read back from a file), sampled while it ran.
    std::int64_t PrivatePeakKb = 0;
    double MachineLoad = 0;   // the one-minute load average as it started
    int ExitStatus = -1;   // -1: ended by a signal
    std::map<std::string, double> PhasesMs;
    std::string Output;    // what the run printed on standard output
};

// The phase table: one row per phase (a run without a phase's time shows
// "-"), the merge's phases summed, then the time outside the phases, wall
// time, users per second, peak and private memory and exit status; the last column is program / floor.
std::string FormatPhaseTable(std::int64_t users, const RunFigures& floor, const RunFigures& program);

// 1234567 -> "1,234,567".
std::string GroupDigits(std::int64_t n);

} // namespace kvxbench
