// The unattended update at scale, at several list sizes. For each size it
// generates a registered-user list once, into a temporary folder (identifiers
// in random order unless --rising is given), and serves that file on
// 127.0.0.1. Then, for a full party table of the earlier day (the nightly
// run) and for a small one (every hundredth identifier's parties: the first
// run), on fresh databases it runs
//   - the floor (kvx-bench-floor: expat on a thread of its own, the list
//     sorted once into identifier and alias order in runs of a few MB,
//     repeated users left out as the sorted runs are merged, loaded in that
//     order 64 rows to a prepared INSERT into a work table with the
//     program's index, and merged by hand through that index (both tables
//     read side by side, only the parties that changed written; where the
//     party table holds fewer rows than half the list, as on a first run,
//     the new parties go in after it by one INSERT ... SELECT, as the
//     program's do, and the floor's line under each table says so), one
//     transaction committed with the log synced, as the program's), and
//   - the program: `efatcari SILENT BENCH 1`, with KOVARA_PHASE_TIMES set,
// each as a child process, twice: the first run merges the list into the
// party table, the second merges the same list again (nothing changes).
// That is one round of a table; each starts from a fresh copy of the filled
// tables, the contenders take turns going first, the disk is settled (sync)
// before every timed run. Every size's list and tables are made first, and
// each round runs every size, from the smallest in one round and from the
// largest in the next, so that a machine slower in one part of the sweep
// than in another slows each size alike. The figures are each phase's median over the
// rounds (3 unless --rounds says otherwise), each round's wall time beside
// them: on a shared machine one round's figure moves by a third. It
// prints a table of each phase's time of both runs (the program's from the
// phase lines KOVARA_PHASE_TIMES makes it print), the merge as a whole, wall
// time, users per second, peak resident set and private memory (the child's
// own, taken through kvx-bench-measured-run) and the ratio program / floor;
// it checks that both left the same party table after each run. Last come
// the time per user of every phase at every size for both contenders, with
// how much the program's grows from the smallest size to the largest, once
// from the rounds' medians and once from each figure's fastest round (the
// machine's other work only ever lengthens a run, so the fastest round is
// the nearest to a contender's own cost), and the aims beside the figures,
// each against the floor: before the merge (download, load,
// de-duplication), the merge, the commit and the whole run within 1.3 times
// the floor's, on each table, first run and list unchanged; the first run's
// merge per user within 20 % from the smallest size to the largest, in the
// medians and in the fastest rounds; private memory under 64 MB.
//
//   kvx-bench-route-a [--floor-only | --program-only] [--full-only | --small-only]
//                     [--user-columns] [--rising] [--rounds R] [N...]   (N default 300000 1500000 3000000)
//
// --user-columns sets all of the user's own columns on every party.
#include "bench_company.h"
#include "floor_update.h"
#include "loopback_http.h"
#include "party_table.h"
#include "phase_table.h"
#include "user_list_generator.h"

#include "platform/dbclient.h"
#include "platform/registry.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/schema_scripts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using kvxbench::GroupDigits;

const char* const kListPath = "/kovarahata/EFaturaKullanicilari.php";

void Progress(const std::string& text)
{
    std::fprintf(stderr, "kvx-bench-route-a: %s\n", text.c_str());
}

// Runs a child with its standard output and error in files, and measures it.
// The child is started through kvx-bench-measured-run, whose report of the
// child's peak memory is the child's own.
kvxbench::RunFigures RunChild(const std::vector<std::string>& childArgs, const std::vector<std::string>& extraEnv,
                              const std::string& outFile, const std::string& errFile)
{
    const std::string figuresFile = outFile + ".figures";
    std::vector<std::string> args = {KVX_MEASURED_RUN_FILE, figuresFile};
    args.insert(args.end(), childArgs.begin(), childArgs.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    kvxbench::RunFigures run;
    // The machine's load as the run starts: what other work it shared the cores with.
    std::ifstream("/proc/loadavg") >> run.MachineLoad;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Ran = true;
    std::ifstream figures(figuresFile);
    if (!(figures >> run.PeakKb >> run.ExitStatus >> run.PrivatePeakKb))
        throw std::runtime_error("no figures of " + childArgs[0] + " (" + figuresFile + ")");

    // Standard error may hold a long statement trace: keep only the phase lines.
    std::ifstream err(errFile);
    std::string line, phases, tail[8];
    int lines = 0;
    while (std::getline(err, line)) {
        if (!kvxbench::ParsePhaseLines(line).empty())
            phases += line + '\n';
        tail[lines++ % 8] = line;
    }
    run.PhasesMs = kvxbench::ParsePhaseLines(phases);
    std::ifstream out(outFile);
    run.Output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    if (run.ExitStatus != 0) {
        std::fprintf(stderr, "%s ended with status %d; the end of its standard error:\n", childArgs[0].c_str(),
                     run.ExitStatus);
        for (int i = std::max(0, lines - 8); i < lines; ++i)
            std::fprintf(stderr, "  %s\n", tail[i % 8].c_str());
    }
    return run;
}

// A first and a second run over the same list, and the party table each left.
struct TwoRuns {
    kvxbench::RunFigures First, Second;
    std::optional<kvxbench::TableDigest> FirstTable, SecondTable;
};

// Writes every file's dirty pages out before a timed run starts, so that no
// run pays for the writing of the one before it (a list of a gigabyte, a
// database filled or merged just now).
void SettleDisk()
{
    ::sync();
}

// Copies a folder's files, those of its subfolders too, into an empty To.
void CopyFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            throw std::runtime_error("cannot copy " + file.toStdString() + " to " + target.toStdString());
    }
}

// One contender on one party table: filled once, then each round runs on a
// fresh copy of that table, the first run and the second over the same list.
class Contender {
public:
    virtual ~Contender() = default;
    virtual void Fill(const kvxbench::UserListGenerator& list, const kvxbench::PartyTableOptions& options) = 0;
    virtual TwoRuns Round() = 0;
};

class FloorContender final : public Contender {
public:
    FloorContender(const QString& folder, std::string url) : FDir(folder.toStdString()), FUrl(std::move(url))
    {
        QDir().mkpath(folder);
    }

    void Fill(const kvxbench::UserListGenerator& list, const kvxbench::PartyTableOptions& options) override
    {
        Progress("filling the floor's party table");
        const kvxbench::DatabaseHandle db = kvxbench::OpenDatabase(Filled(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        kvxbench::CreateFloorSchema(db.get());
        kvxbench::FillParties(db.get(), "TBLEFATCARI", list, options);
    }

    TwoRuns Round() override
    {
        const std::string database = FDir + "/floor.sqlite";
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((database + suffix).c_str());
        if (!QFile::copy(QString::fromStdString(Filled()), QString::fromStdString(database)))
            throw std::runtime_error("cannot copy the floor's party table");
        TwoRuns runs;
        for (int pass = 1; pass <= 2; ++pass) {
            Progress(pass == 1 ? "running the floor" : "running the floor again over the same list");
            kvxbench::RunFigures& run = pass == 1 ? runs.First : runs.Second;
            SettleDisk();
            run = RunChild({KVX_FLOOR_FILE, database, FUrl, FDir}, {"TMPDIR=" + FDir}, FDir + "/floor.out",
                           FDir + "/floor.err");
            if (run.ExitStatus != 0)
                break;
            (pass == 1 ? runs.FirstTable : runs.SecondTable) = kvxbench::DigestPartyTable(database);
        }
        return runs;
    }

private:
    std::string Filled() const { return FDir + "/filled.sqlite"; }

    std::string FDir, FUrl;
};

class ProgramContender final : public Contender {
public:
    ProgramContender(const QString& folder, std::string baseAddress) : FFolder(folder), FBaseAddress(std::move(baseAddress)) {}

    void Fill(const kvxbench::UserListGenerator& list, const kvxbench::PartyTableOptions& options) override
    {
#ifdef KVX_PROGRAM_FILE
        QDir().mkpath(Filled());
        QDir().mkpath(Registry());
        Progress("filling the program's party table");
        kvxbench::PrepareUpdateCompany(Filled(), list, options);
        kvxbench::WriteProgramSettings(Registry(), QFileInfo(QStringLiteral(KVX_PROGRAM_FILE)).absolutePath() + u'/',
                                       Data(), QString::fromStdString(FBaseAddress));
#else
        Q_UNUSED(list);
        Q_UNUSED(options);
        throw std::runtime_error("this bench was built without the program efatcari");
#endif
    }

    TwoRuns Round() override
    {
        TwoRuns runs;
#ifdef KVX_PROGRAM_FILE
        CopyFolder(Filled(), Data());
        const std::string dir = FFolder.toStdString();
        for (int pass = 1; pass <= 2; ++pass) {
            Progress(pass == 1 ? "running efatcari" : "running efatcari again over the same list");
            kvxbench::RunFigures& run = pass == 1 ? runs.First : runs.Second;
            SettleDisk();
            run = RunChild({KVX_PROGRAM_FILE, "SILENT", "BENCH", "1"},
                           {"KOVARA_REGISTRY_DIR=" + Registry().toStdString(), "TMPDIR=" + dir, "KOVARA_PHASE_TIMES=1"},
                           dir + "/efatcari.out", dir + "/efatcari.err");
            if (run.ExitStatus != 0)
                break;
            (pass == 1 ? runs.FirstTable : runs.SecondTable) =
                kvxbench::DigestPartyTable((Data() + QStringLiteral("/KOVARA.sqlite")).toStdString());
        }
#endif
        return runs;
    }

private:
    QString Filled() const { return FFolder + QStringLiteral("/filled"); }
    QString Data() const { return FFolder + QStringLiteral("/data"); }
    QString Registry() const { return FFolder + QStringLiteral("/registry"); }

    QString FFolder;
    std::string FBaseAddress;
};

double Fastest(std::vector<double> values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rounds' runs as one: each phase's and the wall time's median, the
// largest memory, the first failure's status and output.
kvxbench::RunFigures MedianRun(const std::vector<const kvxbench::RunFigures*>& runs)
{
    kvxbench::RunFigures m = *runs.front();
    std::vector<double> walls;
    std::map<std::string, std::vector<double>> phases;
    for (const kvxbench::RunFigures* r : runs) {
        walls.push_back(r->WallSeconds);
        m.Ran = m.Ran && r->Ran;
        m.PeakKb = std::max(m.PeakKb, r->PeakKb);
        m.PrivatePeakKb = std::max(m.PrivatePeakKb, r->PrivatePeakKb);
        if (m.ExitStatus == 0 && r->ExitStatus != 0) {
            m.ExitStatus = r->ExitStatus;
            m.Output = r->Output;
        }
        for (const auto& [name, ms] : r->PhasesMs)
            phases[name].push_back(ms);
    }
    m.WallSeconds = Median(walls);
    m.PhasesMs.clear();
    for (const auto& [name, values] : phases)
        m.PhasesMs[name] = Median(values);
    return m;
}

TwoRuns MedianRuns(const std::vector<TwoRuns>& rounds)
{
    TwoRuns m = rounds.front();
    std::vector<const kvxbench::RunFigures*> first, second;
    for (const TwoRuns& r : rounds) {
        first.push_back(&r.First);
        second.push_back(&r.Second);
        // A round that left another table than the first round's is a fault
        // as much as a contender's table that differs from the other's.
        if (!r.FirstTable || !m.FirstTable || !(*r.FirstTable == *m.FirstTable))
            m.FirstTable.reset();
        if (!r.SecondTable || !m.SecondTable || !(*r.SecondTable == *m.SecondTable))
            m.SecondTable.reset();
    }
    m.First = MedianRun(first);
    m.Second = MedianRun(second);
    return m;
}

std::string Percent(std::int64_t part, std::int64_t whole)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

double PhaseSum(const kvxbench::RunFigures& run, const std::string& prefix, std::initializer_list<const char*> names = {})
{
    double sum = 0;
    for (const auto& [name, ms] : run.PhasesMs) {
        bool counted = !prefix.empty() && name.compare(0, prefix.size(), prefix) == 0;
        for (const char* n : names)
            counted = counted || name == n;
        if (counted)
            sum += ms;
    }
    return sum;
}

// The figures of one party table at one size: the aims and the times per user.
struct TableFigures {
    std::int64_t Users = 0;
    std::string Table;
    bool Small = false;
    TwoRuns Floor, Program;   // the rounds' medians
    std::vector<TwoRuns> FloorRounds, ProgramRounds;
    bool FloorRan = false, ProgramRan = false;   // both runs of each
};

std::string Ms(double ms)
{
    return GroupDigits(static_cast<std::int64_t>(ms + 0.5)) + " ms";
}

std::string Ratio(double a, double b)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2fx", b > 0 ? a / b : 0.0);
    return text;
}

std::string Megabytes(std::int64_t kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

double LoadMs(const kvxbench::RunFigures& run)
{
    return PhaseSum(run, "", {"download", "load", "dedup"});
}

double MergeMs(const kvxbench::RunFigures& run)
{
    return PhaseSum(run, "merge-", {"merge"});
}

// Each round's wall time, with its download + load + dedup and its merge
// (a round far from the others shows which part of the run it lost its time
// in) and the machine's load as it started.
double CommitMs(const kvxbench::RunFigures& run)
{
    return PhaseSum(run, "", {"commit"});
}

std::string RoundWalls(const char* who, const std::vector<TwoRuns>& rounds, bool second)
{
    std::string out = std::string(who) + ":";
    for (const TwoRuns& r : rounds) {
        const kvxbench::RunFigures& run = second ? r.Second : r.First;
        char text[128];
        std::snprintf(text, sizeof text, " %.2f s (before the merge %.2f, merge %.2f, commit %.2f; machine load %.1f)",
                      run.WallSeconds, LoadMs(run) / 1000.0, MergeMs(run) / 1000.0, CommitMs(run) / 1000.0,
                      run.MachineLoad);
        out += text;
    }
    return out;
}

// How much a figure per user grows from the smallest size to the largest,
// each size's figure reduced over its rounds (the median or the fastest);
// nothing when fewer than two sizes ran.
std::optional<double> Growth(const std::vector<TableFigures>& tables, bool small, bool second,
                             const std::function<double(const kvxbench::RunFigures&)>& ms,
                             double (*Reduce)(std::vector<double>))
{
    std::vector<const TableFigures*> sized;
    for (const TableFigures& t : tables)
        if (t.Small == small && t.ProgramRan)
            sized.push_back(&t);
    if (sized.size() < 2)
        return std::nullopt;
    auto perUser = [&](const TableFigures& t) {
        std::vector<double> values;
        for (const TwoRuns& r : t.ProgramRounds)
            values.push_back(ms(second ? r.Second : r.First));
        return Reduce(std::move(values)) / static_cast<double>(t.Users);
    };
    const double low = perUser(*sized.front()), high = perUser(*sized.back());
    if (low <= 0)
        return std::nullopt;
    return high / low - 1.0;
}

// The aims beside the figures, each against the floor measured in the same
// rounds: before the merge (download, load and de-duplication), the merge,
// the commit and the whole run each within 1.3 times the floor's, on each
// table, first run and list unchanged; the first run's merge per user within
// 20 % from the smallest size to the largest, in the rounds' medians and in
// each size's fastest round; private memory under 64 MB. A run over an
// unchanged list beside the first run is shown for reference, with no aim:
// the list is downloaded, read and sorted all the same.
std::string AimTable(const std::vector<TableFigures>& tables)
{
    char head[200];
    std::snprintf(head, sizeof head, "%-78s %12s %14s %9s %6s\n", "aims", "floor", "efatcari", "measure", "aim");
    std::string out = head;
    auto row = [&](const std::string& label, const std::string& floor, const std::string& program,
                   const std::string& measure, const std::string& aim, std::optional<bool> met) {
        char text[300];
        std::snprintf(text, sizeof text, "%-78s %12s %14s %9s %6s  %s\n", label.c_str(), floor.c_str(),
                      program.c_str(), measure.c_str(), aim.c_str(),
                      !met ? "" : *met ? "met" : "NOT met");
        out += text;
    };
    auto against = [&](const std::string& label, bool both, bool floorRan, bool programRan, double floor,
                       double program) {
        const bool measured = both && floor > 0;
        row(label, floorRan ? Ms(floor) : "-", programRan ? Ms(program) : "-", measured ? Ratio(program, floor) : "-",
            "1.30x", measured ? std::optional<bool>(program <= 1.3 * floor) : std::nullopt);
    };
    for (const TableFigures& t : tables) {
        const bool both = t.FloorRan && t.ProgramRan;
        const std::string head = GroupDigits(t.Users) + ", " + t.Table;
        for (int pass = 0; pass < 2; ++pass) {
            const kvxbench::RunFigures& f = pass ? t.Floor.Second : t.Floor.First;
            const kvxbench::RunFigures& p = pass ? t.Program.Second : t.Program.First;
            const std::string run = pass ? ", list unchanged" : "";
            against(head + run + ": before the merge", both, t.FloorRan, t.ProgramRan, LoadMs(f), LoadMs(p));
            against(head + run + ": merge", both, t.FloorRan, t.ProgramRan, MergeMs(f), MergeMs(p));
            against(head + run + ": commit", both, t.FloorRan, t.ProgramRan, CommitMs(f), CommitMs(p));
            against(head + run + ": whole run", both, t.FloorRan, t.ProgramRan, f.WallSeconds * 1000,
                    p.WallSeconds * 1000);
        }
        // A reference without an aim: what the list's reading costs either way.
        row(head + ": whole run, list unchanged / first (reference)",
            t.FloorRan ? Ratio(t.Floor.Second.WallSeconds, t.Floor.First.WallSeconds) : "-",
            t.ProgramRan ? Ratio(t.Program.Second.WallSeconds, t.Program.First.WallSeconds) : "-", "", "", std::nullopt);
        const std::int64_t privateKb = std::max(t.Program.First.PrivatePeakKb, t.Program.Second.PrivatePeakKb);
        row(head + ": efatcari's private memory", "", t.ProgramRan ? Megabytes(privateKb) : "-", "", "64 MB",
            t.ProgramRan ? std::optional<bool>(privateKb < 64 * 1024) : std::nullopt);
    }
    for (const auto& [reduce, which] : {std::pair(&Median, "the rounds' medians"), std::pair(&Fastest, "the fastest rounds")}) {
        if (const std::optional<double> growth = Growth(tables, true, false, MergeMs, reduce)) {
            char measure[16];
            std::snprintf(measure, sizeof measure, "%+.0f %%", 100.0 * *growth);
            row(std::string("first run's merge per user, smallest size to largest, ") + which, "", "", measure,
                "±20 %", std::abs(*growth) <= 0.2);
        }
    }
    return out;
}

// The time per user of each phase at each size, both contenders, and how
// the program's grows from the smallest size to the largest (aim: within
// 20 %). Each figure is Reduce over the rounds (the median or the fastest);
// the merge as a whole and the whole run are taken per round first, so that
// the fastest is one round's and not the sum of several rounds' best
// phases. Private memory is what a machine must hold for the run; the rest of
// the resident set is the program's libraries and the database's file pages,
// which the kernel drops and reads back when memory is short.
std::string PerUserTable(const std::vector<TableFigures>& tables, double (*Reduce)(std::vector<double>),
                         const std::string& Heading, bool WithMemory)
{
    std::vector<std::string> phases = kvxbench::PhaseNames();
    phases.erase(std::remove(phases.begin(), phases.end(), "merge"), phases.end());
    std::string out;
    for (const bool small : {false, true}) {
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<const TableFigures*> sized;
            for (const TableFigures& t : tables)
                if (t.Small == small && (t.FloorRan || t.ProgramRan))
                    sized.push_back(&t);
            if (sized.empty())
                continue;
            const auto& first = *sized.front();
            out += "µs per user" + Heading + ": " + first.Table + (pass ? ", list unchanged" : "") + "\n";
            char text[240];
            std::snprintf(text, sizeof text, "%-18s", "phase");
            out += text;
            for (const TableFigures* t : sized) {
                std::snprintf(text, sizeof text, " %19s", (GroupDigits(t->Users) + " floor/efatcari").c_str());
                out += text;
            }
            out += sized.size() > 1 ? "   efatcari growth\n" : "\n";
            auto line = [&](const std::string& label, const std::function<double(const kvxbench::RunFigures&)>& ms,
                            bool floorHasIt) {
                std::snprintf(text, sizeof text, "%-18s", label.c_str());
                out += text;
                double low = -1, high = -1;
                for (const TableFigures* t : sized) {
                    const kvxbench::RunFigures& f = pass ? t->Floor.Second : t->Floor.First;
                    const kvxbench::RunFigures& p = pass ? t->Program.Second : t->Program.First;
                    const double users = static_cast<double>(t->Users);
                    auto reduced = [&](const std::vector<TwoRuns>& rounds) {
                        std::vector<double> values;
                        for (const TwoRuns& r : rounds)
                            values.push_back(ms(pass ? r.Second : r.First));
                        return Reduce(std::move(values));
                    };
                    char floor[32] = "-", program[32] = "-";
                    if (f.Ran && floorHasIt)
                        std::snprintf(floor, sizeof floor, "%.2f", 1000.0 * reduced(t->FloorRounds) / users);
                    if (p.Ran) {
                        const double perUser = 1000.0 * reduced(t->ProgramRounds) / users;
                        std::snprintf(program, sizeof program, "%.2f", perUser);
                        low = low < 0 ? perUser : low;
                        high = perUser;
                    }
                    std::snprintf(text, sizeof text, " %9s /%8s", floor, program);
                    out += text;
                }
                if (sized.size() > 1 && low > 0) {
                    std::snprintf(text, sizeof text, "   %+.0f %%", 100.0 * (high / low - 1.0));
                    out += text;
                }
                out += '\n';
            };
            for (const std::string& name : phases) {
                const bool floorHasIt = name.compare(0, 6, "merge-") != 0;
                line(name, [&](const kvxbench::RunFigures& r) {
                    const auto found = r.PhasesMs.find(name);
                    return found == r.PhasesMs.end() ? 0.0 : found->second;
                }, floorHasIt);
            }
            line("merge, all", MergeMs, true);
            line("whole run", [](const kvxbench::RunFigures& r) { return r.WallSeconds * 1000.0; }, true);
            auto memory = [&](const char* label, std::int64_t kvxbench::RunFigures::*kb) {
                out += label;
                for (const TableFigures* t : sized) {
                    const kvxbench::RunFigures& f = pass ? t->Floor.Second : t->Floor.First;
                    const kvxbench::RunFigures& p = pass ? t->Program.Second : t->Program.First;
                    std::snprintf(text, sizeof text, " %9.1f /%8.1f", static_cast<double>(f.*kb) / 1024.0,
                                  static_cast<double>(p.*kb) / 1024.0);
                    out += text;
                }
                out += '\n';
            };
            if (WithMemory) {
                memory("private memory MB ", &kvxbench::RunFigures::PrivatePeakKb);
                memory("resident set MB   ", &kvxbench::RunFigures::PeakKb);
            }
            out += '\n';
        }
    }
    if (WithMemory)
        out += "A machine must hold the private memory (what the process itself keeps); the rest of the resident set is the\n"
               "program's libraries and the database's file pages, which the kernel drops and reads back when memory is short.\n\n";
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: kvx-bench-route-a [--floor-only | --program-only] [--full-only | --small-only] "
                         "[--user-columns] [--rising] [--rounds N] [users...]   (default 300000 1500000 3000000, 3 rounds)\n");
    return 2;
}

// One list size: its list, served on 127.0.0.1 from a temporary folder, and
// for each party table the contenders with their filled tables and their
// rounds so far.
struct SizeBench {
    struct Table {
        bool Small = false;
        std::unique_ptr<Contender> Floor, Program;
        std::vector<TwoRuns> FloorRounds, ProgramRounds;
    };
    std::int64_t Users = 0;
    std::string Shape;   // the list's shape, printed with the size's figures
    QTemporaryDir Folder;
    std::unique_ptr<kvxbench::LoopbackFileServer> Server;
    std::vector<Table> Tables;
};

// Writes the list of one size, serves it and fills each table's contenders.
std::unique_ptr<SizeBench> PrepareSize(std::int64_t users, kvxbench::ListOrder order,
                                       const kvxbench::PartyTableOptions& columns, bool floorWanted, bool programWanted,
                                       bool fullWanted, bool smallWanted)
{
    auto size = std::make_unique<SizeBench>();
    size->Users = users;
    QTemporaryDir& folder = size->Folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder: " + folder.errorString().toStdString());
    const std::string listFile = folder.filePath(QStringLiteral("list.xml")).toStdString();
    Progress("writing a list of " + GroupDigits(users) + " users");
    const kvxbench::UserListGenerator list(users, order);
    list.WriteDocument(listFile);
    size->Server = std::make_unique<kvxbench::LoopbackFileServer>(listFile, kListPath);
    const std::string url = size->Server->BaseAddress() + kListPath + "?ts={00000000-0000-0000-0000-000000000000}";

    const kvxbench::ListShape& shape = list.Shape();
    struct stat st{};
    ::stat(listFile.c_str(), &st);
    char shapeText[512];
    std::snprintf(shapeText, sizeof shapeText, "users %s: %s identifiers (1 alias %s, 2 aliases %s, 3-5 aliases %s), %s repeated entries, "
                "list %.1f MB, identifiers in %s order%s\n\n",
                GroupDigits(shape.Users).c_str(), GroupDigits(shape.Identifiers).c_str(),
                Percent(shape.AliasCounts[1], shape.Identifiers).c_str(),
                Percent(shape.AliasCounts[2], shape.Identifiers).c_str(),
                Percent(shape.AliasCounts[3] + shape.AliasCounts[4] + shape.AliasCounts[5], shape.Identifiers).c_str(),
                GroupDigits(shape.Repeats).c_str(), static_cast<double>(st.st_size) / (1024.0 * 1024.0),
                order == kvxbench::ListOrder::Random ? "random" : "rising",
                columns.UserColumnsEverywhere ? "; the user's own columns set on every party" : "");
    size->Shape = shapeText;

    for (const bool small : {false, true}) {
        if (small ? !smallWanted : !fullWanted)
            continue;
        kvxbench::PartyTableOptions options = columns;
        options.Small = small;
        SizeBench::Table& t = size->Tables.emplace_back();
        t.Small = small;
        const QString sub = QString::fromLatin1(small ? "small" : "full");
        if (floorWanted)
            t.Floor = std::make_unique<FloorContender>(folder.filePath(sub + QStringLiteral("/floor")), url);
        if (programWanted)
            t.Program = std::make_unique<ProgramContender>(folder.filePath(sub + QStringLiteral("/program")),
                                                           size->Server->BaseAddress());
        for (Contender* c : {t.Floor.get(), t.Program.get()})
            if (c)
                c->Fill(list, options);
    }
    return size;
}

// One round of one size: each table's contenders in turn, the one going
// first changing from round to round.
void RunRound(SizeBench& size, int round)
{
    for (SizeBench::Table& t : size.Tables) {
        std::array<Contender*, 2> order = {t.Floor.get(), t.Program.get()};
        if (round % 2)
            std::swap(order[0], order[1]);
        for (Contender* c : order)
            if (c)
                (c == t.Floor.get() ? t.FloorRounds : t.ProgramRounds).push_back(c->Round());
    }
}

// Prints each table's figures of one size, its rounds' medians, and checks
// that both contenders left the same party table.
std::vector<TableFigures> ReportSize(SizeBench& size, int rounds, bool floorWanted, bool programWanted, int& status)
{
    std::printf("%s", size.Shape.c_str());
    std::vector<TableFigures> tables;
    for (SizeBench::Table& st : size.Tables) {
        TableFigures t;
        t.Users = size.Users;
        t.Small = st.Small;
        t.Table = st.Small ? "first run (small party table)" : "nightly run (earlier day's table)";
        std::vector<TwoRuns>& floorRounds = st.FloorRounds;
        std::vector<TwoRuns>& programRounds = st.ProgramRounds;
        if (floorWanted)
            t.Floor = MedianRuns(floorRounds);
        if (programWanted)
            t.Program = MedianRuns(programRounds);
        for (int pass = 0; pass < 2; ++pass) {
            const kvxbench::RunFigures& f = pass ? t.Floor.Second : t.Floor.First;
            const kvxbench::RunFigures& p = pass ? t.Program.Second : t.Program.First;
            std::printf("%s, %s users%s%s\n%s", t.Table.c_str(), GroupDigits(size.Users).c_str(),
                        pass ? ", list unchanged" : "",
                        rounds > 1 ? (", the median of " + std::to_string(rounds) + " rounds").c_str() : "",
                        kvxbench::FormatPhaseTable(size.Users, f, p).c_str());
            if (rounds > 1) {
                std::printf("wall time of each round: %s; %s\n",
                            floorWanted ? RoundWalls("floor", floorRounds, pass).c_str() : "floor -",
                            programWanted ? RoundWalls("efatcari", programRounds, pass).c_str() : "efatcari -");
            }
            for (const kvxbench::RunFigures* run : {&f, &p})
                if (run->Ran && !run->Output.empty())
                    std::printf("%s%s", run->Output.c_str(), run->Output.back() == '\n' ? "" : "\n");
            const auto& ft = pass ? t.Floor.SecondTable : t.Floor.FirstTable;
            const auto& pt = pass ? t.Program.SecondTable : t.Program.FirstTable;
            auto describe = [](const char* who, const std::optional<kvxbench::TableDigest>& d) {
                return d ? std::string(who) + " " + GroupDigits(d->Rows) + " rows, digest " + d->HashText()
                         : std::string(who) + " failed";
            };
            if ((floorWanted && f.ExitStatus != 0) || (programWanted && p.ExitStatus != 0))
                status = 1;
            if (floorWanted && programWanted) {
                const bool same = ft && pt && *ft == *pt;
                std::printf("party table: %s; %s: %s\n\n", describe("floor", ft).c_str(),
                            describe("efatcari", pt).c_str(), same ? "the same" : "DIFFERENT");
                if (!same)
                    status = 1;
            } else {
                std::printf("party table: %s\n\n", floorWanted ? describe("floor", ft).c_str()
                                                             : describe("efatcari", pt).c_str());
            }
        }
        t.FloorRounds = std::move(floorRounds);
        t.ProgramRounds = std::move(programRounds);
        t.FloorRan = floorWanted && t.Floor.Second.ExitStatus == 0;
        t.ProgramRan = programWanted && t.Program.Second.ExitStatus == 0;
        tables.push_back(std::move(t));
    }
    std::fflush(stdout);
    return tables;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool floorWanted = true, programWanted = true, fullWanted = true, smallWanted = true;
    kvxbench::PartyTableOptions columns;
    kvxbench::ListOrder order = kvxbench::ListOrder::Random;
    std::vector<std::int64_t> sizes;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc && std::strlen(argv[i + 1]) <= 2 && std::atoi(argv[i + 1]) > 0) {
            rounds = std::atoi(argv[++i]);
            continue;
        }
        if (a == "--floor-only" && programWanted && floorWanted)
            programWanted = false;
        else if (a == "--program-only" && programWanted && floorWanted)
            floorWanted = false;
        else if (a == "--full-only" && fullWanted && smallWanted)
            smallWanted = false;
        else if (a == "--small-only" && fullWanted && smallWanted)
            fullWanted = false;
        else if (a == "--rising")
            order = kvxbench::ListOrder::Rising;
        else if (a == "--user-columns")
            columns.UserColumnsEverywhere = true;
        else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos && a.size() <= 10
                 && std::stoll(a) > 0)
            sizes.push_back(std::stoll(a));
        else
            return Usage();
    }
    if (sizes.empty())
        sizes = {300000, 1500000, 3000000};
    std::sort(sizes.begin(), sizes.end());

    try {
        int status = 0;
        // Every size is prepared first and each round runs them all, the
        // smallest first in one round and the largest first in the next: a
        // machine whose speed drifts over the hour of a sweep then slows
        // each size alike, and the growth from one size to another is the
        // program's own.
        std::vector<std::unique_ptr<SizeBench>> prepared;
        for (const std::int64_t users : sizes)
            prepared.push_back(PrepareSize(users, order, columns, floorWanted, programWanted, fullWanted, smallWanted));
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < prepared.size(); ++i) {
                SizeBench& size = *prepared[round % 2 ? prepared.size() - 1 - i : i];
                Progress("round " + std::to_string(round + 1) + " of " + std::to_string(rounds) + ", " +
                         GroupDigits(size.Users) + " users");
                RunRound(size, round);
            }
        }
        std::vector<TableFigures> tables;
        for (const std::unique_ptr<SizeBench>& size : prepared)
            for (TableFigures& t : ReportSize(*size, rounds, floorWanted, programWanted, status))
                tables.push_back(std::move(t));
        std::string perUser = PerUserTable(tables, Median, rounds > 1 ? ", the rounds' median" : "", true);
        if (rounds > 1) {
            perUser += PerUserTable(tables, Fastest, ", each figure's fastest round", false);
            perUser += "Other work on the machine only ever lengthens a run: each figure's fastest round is the nearest to "
                       "the contender's own cost.\n\n";
        }
        std::printf("%s%s", perUser.c_str(), AimTable(tables).c_str());
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvx-bench-route-a: %s\n", e.what());
        return 1;
    }
}
