// The archive on SQLite: 100,000 records stored as a history reading stores
// them (5,000 pages of 20, one transaction each; goal under 1 s), the event
// log of one battery of 100,000 records filtered (one device, a week; goal
// under 20 ms), and what recording adds to a history reading: one page's
// recording against the protocol's floor for a page (the waits of the
// history exchange; goal at most 2 %). Printed as ratios to the goals.
#include "archive/archive.h"
#include "history/historyexchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray record(int n)
{
    QByteArray r(30, '\0');
    quint32 x = quint32(n) * 2654435761u + 17u;
    const int s = n * 29;
    r[0] = char(n % 24);
    r[1] = char(24);
    r[2] = char(1 + (s / (86400 * 28)) % 12);
    r[3] = char(1 + (s / 86400) % 28);
    r[4] = char((s / 3600) % 24);
    r[5] = char((s / 60) % 60);
    r[6] = char(s % 60);
    for (int i = 7; i < 30; ++i) {
        x = x * 1664525u + 1013904223u;
        r[i] = char(x >> 24);
    }
    return r;
}

// Page p of a log of `total` records, newest first.
QByteArray page(int total, int p)
{
    QByteArray out;
    for (int k = 0; k < 20; ++k)
        out += record(total - 1 - p * 20 - k);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ArchiveLocation location;
    location.kind = ArchiveLocation::Kind::SQLite;
    location.path = QDir(dir.path()).filePath(QStringLiteral("bench.sqlite"));
    Archive archive;
    if (!archive.open(location).ok)
        return 1;
    const QString serial = QStringLiteral("T03BENCH0001");
    SystemFacts facts;
    facts.serial = serial;
    facts.family = QStringLiteral("HV");
    const ArchiveVisit visit = ArchiveVisit::begin(QStringLiteral("bench"), QDateTime::currentDateTimeUtc());
    archive.recordSystem(visit, facts);

    const int total = 100000;
    QElapsedTimer t;
    t.start();
    for (int p = 0; p < total / 20; ++p) {
        if (!archive.recordHistoryPage(visit, 0, p, page(total, p)).ok)
            return 1;
    }
    const double storeMs = t.nsecsElapsed() / 1e6;
    std::printf("store 100,000 records (5,000 page transactions): %.0f ms, %.2f of the 1 s goal\n", storeMs,
                storeMs / 1000.0);

    EventFilter filter;
    filter.device = 0;
    filter.from = QStringLiteral("2024-02-01");
    filter.to = QStringLiteral("2024-02-07");
    std::vector<double> times;
    int rows = 0;
    for (int run = 0; run < 15; ++run) {
        t.restart();
        rows = archive.events(serial, filter).size();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "filter the event log of 100,000 records (one device, a week: %d rows): median %.2f ms, %.2f of "
        "the 20 ms goal\n",
        rows, times[times.size() / 2], times[times.size() / 2] / 20.0);

    // A new reading of the same battery: its first page is placed against
    // the 100,000 stored, the next ones continue it.
    const HistoryReadExchange::Timing timing;
    const double floorMs =
        timing.firstPollMs + HistoryPage::ChunksPerPage * timing.chunkMs + timing.nextPageMs; // one page
    const ArchiveVisit later = ArchiveVisit::begin(QStringLiteral("bench"), QDateTime::currentDateTimeUtc());
    archive.recordSystem(later, facts);
    times.clear();
    for (int p = 0; p < 50; ++p) {
        t.restart();
        archive.recordHistoryPage(later, 0, p, page(total + 30, p));
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    const double first = times.front();
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf(
        "record a page of a reading: median %.2f ms, first page %.2f ms; a page's protocol floor %.0f ms: "
        "%.3f %% (first page %.3f %%; goal at most 2 %%)\n",
        median, first, floorMs, 100 * median / floorMs, 100 * first / floorMs);
    return 0;
}
