/*
 * Measures on one clock: Start() drops earlier gaps and restarts it, each tick stores its distance
 * from the previous one in milliseconds, and the figures are computed from that list on request.
 * Ticks arrive only while an event loop runs on the thread, which RunLoopFor() provides for a
 * fixed time.
 */
#pragma once
// How long a thread's event loop goes without handling events: a 1 ms timer
// on the calling thread records every gap between its ticks.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace kvxbench {

class GapMeter {
public:
    GapMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            FGapsMs.push_back(double(now - FLast) / 1e6);
            FLast = now;
        });
    }
    void Start()
    {
        FGapsMs.clear();
        FClock.start();
        FLast = 0;
        FTimer.start(1);
    }
    void Stop() { FTimer.stop(); }
    double Longest() const { return FGapsMs.empty() ? 0.0 : *std::max_element(FGapsMs.begin(), FGapsMs.end()); }
    double Percentile99() const
    {
        if (FGapsMs.empty())
            return 0.0;
        std::vector<double> sorted = FGapsMs;
        std::sort(sorted.begin(), sorted.end());
        // With 250 gaps the index is 247 (247.5 cut down), the third longest; with 50 it is 49,
        // the longest.
        return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.99))];
    }
    std::size_t Ticks() const { return FGapsMs.size(); }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    std::vector<double> FGapsMs;
};

inline void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kvxbench
