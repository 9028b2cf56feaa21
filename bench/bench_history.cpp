// History decoding and display: how many pages per second the decoders
// manage (goal: well above 10,000), and whether appending page after page
// to one history table stays linear (goal: the 250th page's append costs
// under 3x the first's).
#include "app/historyview.h"
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historypage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// A page of varied records; every fourth one a BMS "Events record" with all
// three warning words set, so that the event rows are exercised too.
QByteArray samplePage(quint32 seed)
{
    std::mt19937 gen(seed);
    QByteArray page(HistoryPage::PageSize, '\0');
    for (int i = 0; i < page.size(); ++i)
        page[i] = char(gen() & 0xFF);
    for (int k = 0; k < HistoryPage::RecordsPerPage; ++k)
        if (k % 4 == 0)
            page[k * HistoryPage::RecordSize] = 2;
    return page;
}

template <typename F> double pagesPerSecond(F decodeOne, int pages)
{
    QVector<double> rates;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < pages; ++i)
            decodeOne(i);
        rates << pages / (t.nsecsElapsed() / 1e9);
    }
    return median(rates);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    QVector<QByteArray> pages;
    for (quint32 s = 0; s < 16; ++s)
        pages << samplePage(s);
    volatile int sink = 0;
    const double bmu = pagesPerSecond(
        [&](int i) { sink = sink + decodeBmuHistoryPage(pages[i % 16], QStringLiteral("T03X")).size(); },
        5000);
    const double bms =
        pagesPerSecond([&](int i) { sink = sink + decodeBmsHistoryPage(pages[i % 16]).events.size(); }, 5000);
    std::printf("decode BMU page: median %.0f pages/s (goal > 10000)\n", bmu);
    std::printf("decode BMS page: median %.0f pages/s (goal > 10000)\n", bms);

    // Append 250 pages to one shown history table, as a reading does, and
    // let the table lay itself out after each page.
    QTableWidget table;
    formatHistoryTable(&table);
    table.resize(1200, 700);
    table.show();
    HistoryView history({&table}, nullptr);
    QVector<double> costs;
    for (int p = 0; p < 250; ++p) {
        HistoryPageRows page;
        page.history = decodeBmuHistoryPage(pages[p % 16], QStringLiteral("T03X"));
        QElapsedTimer t;
        t.start();
        history.showPage(page);
        table.scrollToBottom();
        app.processEvents();
        costs << t.nsecsElapsed() / 1e6;
    }
    const double first = median(costs.mid(0, 10));
    const double last = median(costs.mid(240, 10));
    std::printf("append page to history table: first pages median %.3f ms, last pages median %.3f ms, "
                "ratio %.2f (goal < 3), %d rows\n",
                first, last, last / first, table.rowCount());
    return 0;
}
