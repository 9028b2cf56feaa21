// Workbook reading: median time to read 10,000 history rows as an xlsx
// workbook, as our tab-separated ".xls" text and as a binary BIFF ".xls"
// (goal: under 0.5 s each), and a 100,000-row xlsx (goal: under ten times
// the 10,000-row time, i.e. reading grows linearly).
#include "bench/historytable.h"
#include "sheet/tableexport.h"
#include "sheet/workbookreader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Reads the first sheet seven times and returns the median in milliseconds; any read that fails or
// yields a row count other than expectedRows prints the error and row count, then returns -1.
double medianReadMs(const QString &path, int expectedRows)
{
    QVector<double> times;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        const SheetRead read = readFirstSheet(path);
        // The time is taken before the result is checked, so the check is not part of what is
        // measured.
        times << t.nsecsElapsed() / 1e6;
        if (!read.ok() || read.rows.size() != expectedRows) {
            std::fprintf(stderr, "%s: %s (%d rows)\n", qPrintable(path), qPrintable(read.error),
                         int(read.rows.size()));
            return -1;
        }
    }
    // With seven samples the median is the fourth smallest, at index 3 after sorting.
    return benchMedian(times);
}

// The cells of our text export written again as a binary workbook by xlwt.
bool writeBiff(const QString &path, const QString &textExport)
{
    QProcess python;
    // The script arrives on standard input ("-"), so sys.argv[1] is the output path and
    // sys.argv[2] the text export.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-"), path, textExport});
    if (!python.waitForStarted())
        return false;
    // Splits the GB2312 text into lines and then tabs, writing each non-empty cell as a string at
    // its row and column.
    python.write("import sys, xlwt\n"
                 "wb = xlwt.Workbook()\n"
                 "ws = wb.add_sheet('Log')\n"
                 "lines = open(sys.argv[2], encoding='gb2312').read().split('\\n')\n"
                 "for r, line in enumerate(lines):\n"
                 "    for c, v in enumerate(line.split('\\t')):\n"
                 "        if v: ws.write(r, c, v)\n"
                 "wb.save(sys.argv[1])\n");
    // Closing standard input ends the script, so Python can run it.
    python.closeWriteChannel();
    // False if Python does not finish within two minutes or exits non-zero, as it does when xlwt
    // cannot be imported.
    return python.waitForFinished(120000) && python.exitCode() == 0;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const TableContent small = benchHistoryTable(10000);
    const TableContent large = benchHistoryTable(100000);
    QString error;
    const QString xlsx = dir.filePath("rows.xlsx");
    const QString text = dir.filePath("rows.xls");
    const QString xlsx100k = dir.filePath("rows100k.xlsx");
    if (!writeTableFile(xlsx, small, &error) || !writeTableFile(text, small, &error) ||
        !writeTableFile(xlsx100k, large, &error)) {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString biff = dir.filePath("rows-biff.xls");
    // Without a BIFF file its read is skipped and printed as -1.
    const bool haveBiff = writeBiff(biff, text);

    // 10001 rows are expected: the 10,000 data rows plus the header row.
    const double xlsxMs = medianReadMs(xlsx, 10001);
    const double textMs = medianReadMs(text, 10001);
    const double biffMs = haveBiff ? medianReadMs(biff, 10001) : -1;
    const double largeMs = medianReadMs(xlsx100k, 100001);
    std::printf("read 10000 rows from .xlsx (workbook): median %.1f ms (goal < 500)\n", xlsxMs);
    std::printf("read 10000 rows from .xls (GB2312 text): median %.1f ms (goal < 500)\n", textMs);
    std::printf("read 10000 rows from .xls (BIFF): median %.1f ms (goal < 500)\n", biffMs);
    const double sizeRatio = double(QFileInfo(xlsx100k).size()) / double(QFileInfo(xlsx).size());
    std::printf("read 100000 rows from .xlsx: median %.1f ms, %.2f x the 10000-row time (goal < 10); "
                "the file is %.2f x as large\n",
                largeMs, xlsxMs > 0 ? largeMs / xlsxMs : 0.0, sizeRatio);
    return 0;
}
