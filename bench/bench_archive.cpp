// The archive on SQLite: 100,000 records stored as a history reading stores
// them (5,000 pages of 20, one transaction each; goal under 1 s), the event
// log of one battery of 100,000 records filtered (one device, a week; goal
// under 20 ms) as the window shows it (the count and the first page of rows)
// and whole (as linkwise-cli lists it), the window's Archive page opening the
// whole log (its model's count and first page; goal under 20 ms), and what
// recording adds to a history
// reading: one page's recording against the protocol's floor for a page (the
// waits of the history exchange; goal at most 2 %). Printed as ratios to the
// goals, each with the process's CPU time beside the wall time: the machine
// is shared, and a wall time then counts the others' work too.
#include "app/archiveeventmodel.h"
#include "archive/archive.h"
#include "history/historyexchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The CPU time of this process, in ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The window's page of event rows.
constexpr int WindowRows = 200;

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
    double cpu = cpuMs();
    for (int p = 0; p < total / 20; ++p) {
        if (!archive.recordHistoryPage(visit, 0, p, page(total, p)).ok)
            return 1;
    }
    const double storeMs = t.nsecsElapsed() / 1e6;
    const double storeCpuMs = cpuMs() - cpu;
    std::printf(
        "store 100,000 records (5,000 page transactions): %.0f ms (CPU %.0f ms), %.2f of the 1 s goal "
        "(CPU %.2f)\n",
        storeMs, storeCpuMs, storeMs / 1000.0, storeCpuMs / 1000.0);

    EventFilter filter;
    filter.device = 0;
    filter.from = QStringLiteral("2024-02-01");
    filter.to = QStringLiteral("2024-02-07");
    // The median of 15 runs of fn, wall and CPU.
    const auto medianOf = [&t](const auto &fn, double *cpuMedian) {
        std::vector<double> wall;
        std::vector<double> cpus;
        for (int run = 0; run < 15; ++run) {
            t.restart();
            const double c = cpuMs();
            fn();
            wall.push_back(t.nsecsElapsed() / 1e6);
            cpus.push_back(cpuMs() - c);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpus.begin(), cpus.end());
        *cpuMedian = cpus[cpus.size() / 2];
        return wall[wall.size() / 2];
    };
    int rows = 0;
    int shown = 0;
    double windowCpu = 0;
    const double windowMs = medianOf(
        [&] {
            EventFilter first = filter;
            first.limit = WindowRows;
            rows = archive.eventCount(serial, filter);
            shown = archive.events(serial, first).size();
        },
        &windowCpu);
    std::printf("filter the event log of 100,000 records (one device, a week: %d rows), the count and the "
                "window's first %d rows: median %.2f ms (CPU %.2f ms), %.2f of the 20 ms goal (CPU %.2f)\n",
                rows, shown, windowMs, windowCpu, windowMs / 20.0, windowCpu / 20.0);
    double allCpu = 0;
    int all = 0;
    const double allMs = medianOf([&] { all = archive.events(serial, filter).size(); }, &allCpu);
    std::printf("the same %d rows whole (as linkwise-cli lists them): median %.2f ms (CPU %.2f ms)\n", all,
                allMs, allCpu);

    // The window's Archive page opening the whole log of the battery: its
    // model asks for the count and fetches the first page of rows.
    ArchiveEventModel model;
    double modelCpu = 0;
    const double modelMs = medianOf([&] { model.show(&archive, serial, EventFilter()); }, &modelCpu);
    std::printf("the Archive page's model opening the whole log (%d records, first %d rows): median %.2f ms "
                "(CPU %.2f ms), %.2f of the 20 ms goal (CPU %.2f)\n",
                model.total(), model.rowCount(), modelMs, modelCpu, modelMs / 20.0, modelCpu / 20.0);
    model.clear();

    // A new reading of the same battery: its first page is placed against
    // the 100,000 stored, the next ones continue it.
    const HistoryReadExchange::Timing timing;
    const double floorMs =
        timing.firstPollMs + HistoryPage::ChunksPerPage * timing.chunkMs + timing.nextPageMs; // one page
    const ArchiveVisit later = ArchiveVisit::begin(QStringLiteral("bench"), QDateTime::currentDateTimeUtc());
    archive.recordSystem(later, facts);
    std::vector<double> times;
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
