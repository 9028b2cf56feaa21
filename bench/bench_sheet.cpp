// Table export: median time to write 10,000 history rows as tab-separated
// GB2312 text (".xls") and as a workbook (".xlsx").
#include "sheet/tableexport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double medianWriteMs(const QString &path, const TableContent &table)
{
    QVector<double> times;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!writeTableFile(path, table, &error)) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
            return -1;
        }
        times << t.nsecsElapsed() / 1e6;
    }
    return median(times);
}

} // namespace

int main()
{
    TableContent table;
    table.header = QStringList{"Date&Time", "Code", "Description", "Log Data"};
    for (int r = 0; r < 10000; ++r) {
        QString data;
        for (int i = 0; i < 23; ++i)
            data += QStringLiteral("%1 ").arg((r * 7 + i) & 0xFF, 2, 16, QLatin1Char('0'));
        table.rows.append({QStringLiteral("2024-12-%1 12:%2:00")
                               .arg(r % 28 + 1, 2, 10, QLatin1Char('0'))
                               .arg(r % 60, 2, 10, QLatin1Char('0')),
                           QString::number(r % 121), QStringLiteral("Parameters table updating done"), data});
    }
    QTemporaryDir dir;
    const double text = medianWriteMs(dir.filePath("rows.xls"), table);
    const double workbook = medianWriteMs(dir.filePath("rows.xlsx"), table);
    std::printf("export 10000 rows to .xls (GB2312 text): median %.1f ms\n", text);
    std::printf("export 10000 rows to .xlsx (workbook): median %.1f ms\n", workbook);
    return 0;
}
