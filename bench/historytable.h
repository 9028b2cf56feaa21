#pragma once

#include "sheet/tableexport.h"

#include <QVector>

#include <algorithm>

// Shared by the sheet benchmarks: a history table of the given length, as
// the history page shows it (date, code, name, 23 data bytes in hex), and
// the median of a set of timings.
inline TableContent benchHistoryTable(int rows)
{
    TableContent table;
    table.header = QStringList{"Date&Time", "Code", "Description", "Log Data"};
    for (int r = 0; r < rows; ++r) {
        QString data;
        for (int i = 0; i < 23; ++i)
            data += QStringLiteral("%1 ").arg((r * 7 + i) & 0xFF, 2, 16, QLatin1Char('0'));
        table.rows.append({QStringLiteral("2024-12-%1 12:%2:00")
                               .arg(r % 28 + 1, 2, 10, QLatin1Char('0'))
                               .arg(r % 60, 2, 10, QLatin1Char('0')),
                           QString::number(r % 121), QStringLiteral("Parameters table updating done"), data});
    }
    return table;
}

inline double benchMedian(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}
