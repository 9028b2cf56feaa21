#pragma once

// Small helpers shared by the benchmarks: fixed pseudo-random contents, so
// every run measures the same bytes, and the median of a set of timings.

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace BenchData {

inline QByteArray fixedRandomBytes(int size, quint32 seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = char(seed >> 24);
    }
    return data;
}

inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace BenchData
