#pragma once
// Kills the process from inside its VFS (SIGKILL, as a crash would) at the
// N-th write, or write or sync, counted from Arm; N of 0 only counts.
#include "common/shim_vfs.h"

#include <csignal>
#include <cstdint>

namespace kvxtest {

class TKillAt final : public kvx::test::TShimVfs {
public:
    explicit TKillAt(bool Syncs = false) : TShimVfs("kvx-kill-at"), FSyncs(Syncs) {}
    void Arm(std::int64_t N)
    {
        FAt = N;
        FCount = 0;
        FArmed = true;
    }
    std::int64_t Counted() const { return FCount; }

private:
    void Point()
    {
        if (FArmed && ++FCount == FAt)
            ::raise(SIGKILL);
    }
    int Write(TFile& F, const void* B, int N, sqlite3_int64 O) override
    {
        Point();
        return TShimVfs::Write(F, B, N, O);
    }
    int Sync(TFile& F, int Flags) override
    {
        if (FSyncs)
            Point();
        return TShimVfs::Sync(F, Flags);
    }
    bool FSyncs = false, FArmed = false;
    std::int64_t FAt = 0, FCount = 0;
};

} // namespace kvxtest
