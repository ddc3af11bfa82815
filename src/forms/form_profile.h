#pragma once
// A profiler section around one step of a form ("TBasisKvxForm.DoShow" ...);
// the profiler records nothing unless it is switched on.
#include "core/profiler.h"

#include <QString>

namespace kvx {

class TFormProfileSection {
public:
    explicit TFormProfileSection(QString Key) : FKey(std::move(Key)) { TKvxProfiler::Instance()->Start(FKey); }
    ~TFormProfileSection()
    {
        try {
            TKvxProfiler::Instance()->Stop(FKey);
        } catch (...) {
            // Timing never fails the step it times.
        }
    }
    TFormProfileSection(const TFormProfileSection&) = delete;
    TFormProfileSection& operator=(const TFormProfileSection&) = delete;

private:
    QString FKey;
};

} // namespace kvx
