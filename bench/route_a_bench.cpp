// The unattended update at scale. Generates a registered-user list of N users
// once, into a temporary folder, and serves that file on 127.0.0.1. Then, on
// fresh databases whose party table holds the earlier day's parties, it runs
//   - the floor (kvx-bench-floor: expat, one prepared INSERT, the same merge
//     statements on the SQLite C API, one transaction), and
//   - the program: `efatcari SILENT BENCH 1 DEBUG`,
// each as a child process, and prints a table of each phase's time (the
// program's from the phase lines it prints under DEBUG), wall time, users per
// second, peak memory (the child's maximum resident set) and the ratio
// program / floor. Last it compares the party tables the two left behind.
//
//   kvx-bench-route-a [--floor-only | --program-only] [N]     (N default 1500000)
#include "bench_company.h"
#include "floor_update.h"
#include "loopback_http.h"
#include "party_table.h"
#include "phase_table.h"
#include "user_list_generator.h"

#include "platform/dbclient.h"
#include "platform/registry.h"
#include "platform/sqlserver_standin.h"
#include "platform/sqlserver_standin_schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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
kvxbench::RunFigures RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                              const std::string& outFile, const std::string& errFile)
{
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
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Ran = true;
    run.PeakKb = usage.ru_maxrss;
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    // Standard error may hold a long statement trace: keep only the phase lines.
    std::ifstream err(errFile);
    std::string line, phases, tail[8];
    int lines = 0;
    while (std::getline(err, line)) {
        if (line.find(": phase ") != std::string::npos)
            phases += line + '\n';
        tail[lines++ % 8] = line;
    }
    run.PhasesMs = kvxbench::ParsePhaseLines(phases);
    std::ifstream out(outFile);
    run.Output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    if (run.ExitStatus != 0) {
        std::fprintf(stderr, "%s ended with status %d; the end of its standard error:\n", args[0].c_str(),
                     run.ExitStatus);
        for (int i = std::max(0, lines - 8); i < lines; ++i)
            std::fprintf(stderr, "  %s\n", tail[i % 8].c_str());
    }
    return run;
}

kvxbench::RunFigures RunFloor(const QString& folder, const std::string& url, const kvxbench::UserListGenerator& list,
                              kvxbench::TableDigest* digest)
{
    QDir().mkpath(folder);
    const std::string dir = folder.toStdString();
    const std::string database = dir + "/floor.sqlite";
    Progress("filling the floor's party table");
    {
        const kvxbench::DatabaseHandle db = kvxbench::OpenDatabase(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        kvxbench::CreateFloorSchema(db.get());
        kvxbench::FillParties(db.get(), "TBLEFATCARI", list);
    }
    Progress("running the floor");
    kvxbench::RunFigures run = RunChild({KVX_FLOOR_FILE, database, url, dir}, {"TMPDIR=" + dir}, dir + "/floor.out",
                                        dir + "/floor.err");
    if (run.ExitStatus == 0)
        *digest = kvxbench::DigestPartyTable(database);
    return run;
}


kvxbench::RunFigures RunProgram(const QString& folder, const std::string& baseAddress,
                                const kvxbench::UserListGenerator& list, kvxbench::TableDigest* digest)
{
#ifdef KVX_PROGRAM_FILE
    const QString data = folder + QStringLiteral("/data"), registry = folder + QStringLiteral("/registry");
    QDir().mkpath(data);
    QDir().mkpath(registry);
    Progress("filling the program's party table");
    kvxbench::PrepareUpdateCompany(data, list);
    kvxbench::WriteProgramSettings(registry, QFileInfo(QStringLiteral(KVX_PROGRAM_FILE)).absolutePath() + u'/', data,
                                   QString::fromStdString(baseAddress));
    Progress("running efatcari");
    const std::string dir = folder.toStdString();
    // Without a logging rule the DEBUG switch would also write every statement
    // (a thousand rows of text per batch) to standard error.
    kvxbench::RunFigures run = RunChild({KVX_PROGRAM_FILE, "SILENT", "BENCH", "1", "DEBUG"},
                                        {"KOVARA_REGISTRY_DIR=" + registry.toStdString(), "TMPDIR=" + dir,
                                         "QT_LOGGING_RULES=kovara.debug=false"},
                                        dir + "/efatcari.out", dir + "/efatcari.err");
    if (run.ExitStatus == 0)
        *digest = kvxbench::DigestPartyTable((data + QStringLiteral("/KOVARA.sqlite")).toStdString());
    return run;
#else
    Q_UNUSED(folder);
    Q_UNUSED(baseAddress);
    Q_UNUSED(list);
    Q_UNUSED(digest);
    throw std::runtime_error("this bench was built without the program efatcari");
#endif
}

std::string Percent(std::int64_t part, std::int64_t whole)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

int Usage()
{
    std::fprintf(stderr, "usage: kvx-bench-route-a [--floor-only | --program-only] [users]   (default 1500000)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool floorWanted = true, programWanted = true;
    std::int64_t users = 1500000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--floor-only" && programWanted && floorWanted)
            programWanted = false;
        else if (a == "--program-only" && programWanted && floorWanted)
            floorWanted = false;
        else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos && a.size() <= 10
                 && std::stoll(a) > 0)
            users = std::stoll(a);
        else
            return Usage();
    }

    try {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder: " + folder.errorString().toStdString());
        const std::string listFile = folder.filePath(QStringLiteral("list.xml")).toStdString();
        Progress("writing a list of " + GroupDigits(users) + " users");
        const kvxbench::UserListGenerator list(users);
        list.WriteDocument(listFile);
        kvxbench::LoopbackFileServer server(listFile, kListPath);
        const std::string url = server.BaseAddress() + kListPath + "?ts={00000000-0000-0000-0000-000000000000}";

        kvxbench::RunFigures floor, program;
        std::optional<kvxbench::TableDigest> floorTable, programTable;
        if (floorWanted) {
            kvxbench::TableDigest d;
            floor = RunFloor(folder.filePath(QStringLiteral("floor")), url, list, &d);
            if (floor.ExitStatus == 0)
                floorTable = d;
        }
        if (programWanted) {
            kvxbench::TableDigest d;
            program = RunProgram(folder.filePath(QStringLiteral("program")), server.BaseAddress(), list, &d);
            if (program.ExitStatus == 0)
                programTable = d;
        }

        const kvxbench::ListShape& shape = list.Shape();
        struct stat st{};
        ::stat(listFile.c_str(), &st);
        std::printf("users %s: %s identifiers (1 alias %s, 2 aliases %s, 3-5 aliases %s), %s repeated entries, "
                    "list %.1f MB\n\n",
                    GroupDigits(shape.Users).c_str(), GroupDigits(shape.Identifiers).c_str(),
                    Percent(shape.AliasCounts[1], shape.Identifiers).c_str(),
                    Percent(shape.AliasCounts[2], shape.Identifiers).c_str(),
                    Percent(shape.AliasCounts[3] + shape.AliasCounts[4] + shape.AliasCounts[5], shape.Identifiers).c_str(),
                    GroupDigits(shape.Repeats).c_str(), static_cast<double>(st.st_size) / (1024.0 * 1024.0));
        std::printf("%s\n", kvxbench::FormatPhaseTable(users, floor, program).c_str());
        for (const kvxbench::RunFigures* run : {&floor, &program})
            if (run->Ran && !run->Output.empty())
                std::printf("%s%s", run->Output.c_str(), run->Output.back() == '\n' ? "" : "\n");

        auto describe = [](const char* who, const std::optional<kvxbench::TableDigest>& t) {
            return t ? std::string(who) + " " + GroupDigits(t->Rows) + " rows, digest " + t->HashText()
                     : std::string(who) + " failed";
        };
        int status = (floorWanted && floor.ExitStatus != 0) || (programWanted && program.ExitStatus != 0) ? 1 : 0;
        if (floorWanted && programWanted) {
            const bool same = floorTable && programTable && *floorTable == *programTable;
            std::printf("party table: %s; %s: %s\n", describe("floor", floorTable).c_str(),
                        describe("efatcari", programTable).c_str(), same ? "the same" : "DIFFERENT");
            if (!same)
                status = 1;
        } else {
            std::printf("party table: %s\n", floorWanted ? describe("floor", floorTable).c_str()
                                                         : describe("efatcari", programTable).c_str());
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvx-bench-route-a: %s\n", e.what());
        return 1;
    }
}
