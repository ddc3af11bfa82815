/*
 * Turns the phase lines a run printed into milliseconds by name, and lays two runs' figures out as
 * one text table. The parser fills the map that RunFigures carries; the formatter walks the known
 * names in order, then names found only in the runs, and sums the times as it goes. Those sums,
 * set against the wall time, give the time spent outside the phases. A figure that a run lacks
 * appears as "-" and takes no part in a ratio.
 */
#include "phase_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvxbench {

const std::vector<std::string>& PhaseNames()
{
    static const std::vector<std::string> names = {"download",       "load",          "dedup",
                                                   "merge-differences", "merge-profile", "merge-passive", "merge-vanished",
                                                   "merge-note",     "merge-changed", "merge-insert",
                                                   "merge-restore",  "merge",         "commit"};
    return names;
}

// Traced on "efatcari: phase load: 1234.5 µs": the marker is found at 8, the name starts at 16,
// the next ": " is at 20, and the six bytes between it and the unit are the number, stored as
// 1.2345 ms. The second marker's literal is split because a hex escape would otherwise swallow the
// "a" that follows it.
std::map<std::string, double> ParsePhaseLines(const std::string& text)
{
    // The program writes the word in its session's language.
    static const std::string markers[] = {": phase ", ": a\xC5\x9F" "ama "};
    std::map<std::string, double> phases;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // A last line without a newline puts start past the end of the text, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t at = std::string::npos, nameStart = 0;
        for (const std::string& marker : markers)
            if (at == std::string::npos && (at = line.find(marker)) != std::string::npos)
                nameStart = at + marker.size();
        // Four bytes long, as µ takes two in UTF-8; the lengths below count bytes.
        static const std::string unit = " \xC2\xB5s"; // " µs"
        if (at == std::string::npos || line.size() < unit.size()
            || line.compare(line.size() - unit.size(), unit.size(), unit) != 0)
            continue;
        const std::size_t colon = line.find(": ", nameStart);
        if (colon == std::string::npos || colon == nameStart)
            continue;
        const std::string name = line.substr(nameStart, colon - nameStart);
        // With no number, as in "phase load: µs", the unit starts at the colon's own space and the
        // length wraps to the largest size_t. The substring is then "µs", which the digit test
        // below rejects.
        const std::string number = line.substr(colon + 2, line.size() - unit.size() - colon - 2);
        if (name.find(' ') != std::string::npos || number.empty()
            || number.find_first_not_of("0123456789.") != std::string::npos)
            continue;
        phases[name] = std::strtod(number.c_str(), nullptr) / 1000;
    }
    return phases;
}

std::string GroupDigits(std::int64_t n)
{
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234567 at i
        // = 1 (six left) and i = 4 (three left). The sign is already written and does not count.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

std::string Ratio(bool known, double program, double floor)
{
    // A floor of zero gives "-" instead of a division by zero.
    if (!known || floor <= 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", program / floor);
    return text;
}

std::string Row(const std::string& label, const std::string& floor, const std::string& program, const std::string& ratio)
{
    char text[160];
    std::snprintf(text, sizeof text, "%-24s %14s %14s %8s\n", label.c_str(), floor.c_str(), program.c_str(),
                  ratio.c_str());
    return text;
}

std::string Ms(double ms)
{
    // Rounds for display only: 0.4 shows as "0 ms", while ratios are taken from the unrounded
    // times.
    return GroupDigits(std::llround(ms)) + " ms";
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

// Adds "merge" and the "merge-" phases alike, so their times must not overlap: a total reported
// beside its parts would count twice.
double MergeMs(const RunFigures& run)
{
    double sum = 0;
    for (const auto& [name, ms] : run.PhasesMs)
        if (name == "merge" || name.compare(0, 6, "merge-") == 0)
            sum += ms;
    return sum;
}

std::string Megabytes(std::int64_t kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

} // namespace

std::string FormatPhaseTable(std::int64_t users, const RunFigures& floor, const RunFigures& program)
{
    std::string out = Row("phase", "floor", "efatcari", "ratio");
    // Returns false without touching *ms, so a missing phase keeps the caller's 0 and adds nothing
    // to the sums.
    auto phaseOf = [](const RunFigures& run, const std::string& name, double* ms) {
        const auto found = run.PhasesMs.find(name);
        if (!run.Ran || found == run.PhasesMs.end())
            return false;
        *ms = found->second;
        return true;
    };
    std::vector<std::string> names = PhaseNames();
    // Names unknown to PhaseNames are appended once each, so their time gets a row and is not
    // mistaken for time outside the phases.
    for (const RunFigures* run : {&floor, &program})
        for (const auto& [name, ms] : run->PhasesMs)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    double floorSum = 0, programSum = 0;
    for (const std::string& name : names) {
        double f = 0, p = 0;
        const bool hasFloor = phaseOf(floor, name, &f), hasProgram = phaseOf(program, name, &p);
        floorSum += f;
        programSum += p;
        out += Row(name, hasFloor ? Ms(f) : "-", hasProgram ? Ms(p) : "-", Ratio(hasFloor && hasProgram, p, f));
    }
    // The merge as a whole: the floor does it in one phase, the program in several.
    const double floorMerge = MergeMs(floor), programMerge = MergeMs(program);
    out += Row("merge, all", floor.Ran ? Ms(floorMerge) : "-", program.Ran ? Ms(programMerge) : "-",
               Ratio(floor.Ran && program.Ran, programMerge, floorMerge));
    // What the phases leave out: process start, connection, registration, exit.
    auto outside = [](const RunFigures& run, double sum) {
        // A wall time of 12.5 s with phases summing to 12,000 ms leaves 500 ms. A run that
        // reported no phases shows "-", since its whole wall time would otherwise land here.
        return run.Ran && !run.PhasesMs.empty() ? Ms(run.WallSeconds * 1000.0 - sum) : std::string("-");
    };
    out += Row("outside the phases", outside(floor, floorSum), outside(program, programSum), "");
    const bool both = floor.Ran && program.Ran;
    out += Row("wall", floor.Ran ? Seconds(floor.WallSeconds) : "-", program.Ran ? Seconds(program.WallSeconds) : "-",
               Ratio(both, program.WallSeconds, floor.WallSeconds));
    auto rate = [users](const RunFigures& run) {
        // 300,000 users in 12.5 s give "24,000".
        return run.Ran && run.WallSeconds > 0 ? GroupDigits(std::llround(static_cast<double>(users) / run.WallSeconds))
                                              : std::string("-");
    };
    out += Row("users/s", rate(floor), rate(program), "");
    out += Row("peak memory", floor.Ran ? Megabytes(floor.PeakKb) : "-", program.Ran ? Megabytes(program.PeakKb) : "-",
               Ratio(both, static_cast<double>(program.PeakKb), static_cast<double>(floor.PeakKb)));
    out += Row("private memory", floor.Ran ? Megabytes(floor.PrivatePeakKb) : "-",
               program.Ran ? Megabytes(program.PrivatePeakKb) : "-",
               Ratio(both, static_cast<double>(program.PrivatePeakKb), static_cast<double>(floor.PrivatePeakKb)));
    auto status = [](const RunFigures& run) {
        // Ran is tested first because ExitStatus starts at -1, and a run that never took place
        // would otherwise read as "signal".
        return !run.Ran ? std::string("-") : run.ExitStatus < 0 ? std::string("signal") : std::to_string(run.ExitStatus);
    };
    out += Row("exit status", status(floor), status(program), "");
    return out;
}

} // namespace kvxbench
