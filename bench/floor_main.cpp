// The floor of the unattended update as a process of its own, so that its
// peak memory is its own and carries nothing of Qt or the program:
//
//   kvx-bench-floor <database file> <list address> <work folder>
//
// Each phase's time goes to standard error as "floor: phase <name>: <µs> µs",
// in the form the program prints under its DEBUG switch.
#include "floor_update.h"

#include <cmath>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database file> <list address> <work folder>\n", argv[0]);
        return 2;
    }
    try {
        const kvxbench::FloorResult result = kvxbench::RunFloorUpdate(argv[1], argv[2], argv[3], [](const char* name, double ms) {
            std::fprintf(stderr, "floor: phase %s: %lld \xC2\xB5s\n", name, std::llround(ms * 1000));
        });
        std::printf("floor: %lld users loaded; rows changed: %s\n", static_cast<long long>(result.Users),
                    result.Changes.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor: %s\n", e.what());
        return 1;
    }
}
