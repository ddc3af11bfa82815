// kvx-bench-measured-run <figures file> <program> [arguments...]
//
// Runs the program with this process's standard streams and environment,
// waits for it and writes its peak memory (the maximum resident set, in KB)
// and its exit status to the figures file as "<peak KB> <status>" (status -1
// when a signal ended it); exits with the program's status.
//
// A benchmark cannot take a child's peak from its own wait: the kernel counts
// into a child's maximum the memory of the process it was started from,
// until it replaced itself with the program. Started from this small process
// the program's own figure comes out.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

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
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::FILE* figures = std::fopen(argv[1], "w");
    if (!figures || std::fprintf(figures, "%ld %d\n", usage.ru_maxrss, exitStatus) < 0 || std::fclose(figures) != 0) {
        std::fprintf(stderr, "kvx-bench-measured-run: cannot write %s\n", argv[1]);
        return 127;
    }
    return exitStatus < 0 ? 128 : exitStatus;
}
