#pragma once
// What the spreadsheet benches share: the clock, the cells of a list of N
// rows x 10 columns (a code, a title and eight amounts a row) and the peak
// resident memory.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>

namespace kvxbench {

using Clock = std::chrono::steady_clock;
inline constexpr int Columns = 10;

inline double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

inline QString Code(int i) { return QStringLiteral("C%1").arg(i, 7, 10, QLatin1Char('0')); }
inline QString Title(int i) { return QStringLiteral("Ünvan %1 Ticaret A.Ş.").arg(i); }
inline double Amount(int i, int c) { return i * 1.25 + c; }

// Peak resident memory since the last reset, in MB (Linux: VmHWM).
inline double PeakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

inline void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace kvxbench
