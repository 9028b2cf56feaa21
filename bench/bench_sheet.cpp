// Table export: median time to write 10,000 history rows as tab-separated
// GB2312 text (".xls") and as a workbook (".xlsx").
#include "bench/historytable.h"
#include "sheet/tableexport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Writes the table to the same path seven times, overwriting the file each run, and returns the
// median write time in milliseconds; the first failed write prints its error and ends the runs
// with -1.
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
    return benchMedian(times);
}

} // namespace

int main()
{
    const TableContent table = benchHistoryTable(10000);
    QTemporaryDir dir;
    // Only the file suffix differs between these two calls, so both formats are written from the
    // same table.
    const double text = medianWriteMs(dir.filePath("rows.xls"), table);
    const double workbook = medianWriteMs(dir.filePath("rows.xlsx"), table);
    // A failed export shows up here as a median of -1.0 ms.
    std::printf("export 10000 rows to .xls (GB2312 text): median %.1f ms\n", text);
    std::printf("export 10000 rows to .xlsx (workbook): median %.1f ms\n", workbook);
    return 0;
}
