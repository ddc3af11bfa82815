#pragma once
// Trimming as the family's texts expect it: every character up to and
// including the blank (control characters too) is cut at both ends, which is
// wider than QString::trimmed's notion of white space.
#include <QString>

namespace kvx {

inline QString TrimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

} // namespace kvx
