// kvx-bench-measured-run <figures file> <program> [arguments...]
//
// Runs the program with this process's standard streams and environment,
// waits for it and writes its peak memory (the maximum resident set, in KB),
// its exit status (-1 when a signal ended it) and the largest private memory
// seen (anonymous resident pages, in KB) to the figures file as
// "<peak KB> <status> <private KB>"; exits with the program's status.
//
// A benchmark cannot take a child's peak from its own wait: the kernel counts
// into a child's maximum the memory of the process it was started from,
// until it replaced itself with the program. Started from this small process
// the program's own figure comes out.
//
// The resident set counts file pages too (the database's pages in the
// kernel's cache, mapped or not), which the kernel drops when memory is
// short; the program's own memory is its anonymous pages, which the kernel
// reports only as they are now: they are sampled every few milliseconds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// RssAnon of /proc/<pid>/status in KB, 0 when it cannot be read.
long PrivateKb(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            kb = std::strtol(line + 8, nullptr, 10);
    std::fclose(status);
    return kb;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kvx-bench-measured-run <figures file> <program> [arguments...]\n");
        return 2;
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
    if (rc != 0) {
        std::fprintf(stderr, "kvx-bench-measured-run: cannot start %s: %s\n", argv[2], std::strerror(rc));
        return 127;
    }
    int status = 0;
    rusage usage{};
    long privatePeak = 0;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        const long now = PrivateKb(pid);
        privatePeak = now > privatePeak ? now : privatePeak;
        const timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::FILE* figures = std::fopen(argv[1], "w");
    if (!figures || std::fprintf(figures, "%ld %d %ld\n", usage.ru_maxrss, exitStatus, privatePeak) < 0
        || std::fclose(figures) != 0) {
        std::fprintf(stderr, "kvx-bench-measured-run: cannot write %s\n", argv[1]);
        return 127;
    }
    return exitStatus < 0 ? 128 : exitStatus;
}
