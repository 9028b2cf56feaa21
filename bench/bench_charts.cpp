// Drawing cost of the cells chart and the trend charts, offscreen.
//
//  - Trend redraw: a whole day's session, 24 h of samples every 5 s (17,280
//    points in each of the five charts), shown in full and redrawn: thinning
//    for the charts' width plus painting all five. Goal: median under 16 ms,
//    one frame, so a shift of monitoring never makes the window sluggish.
//    Also measured: the same session on the default last-10-minutes view, and
//    one new sample appended and drawn on the full view (what the monitor
//    does every interval).
//  - Cells chart: filled from a read of 128 cells and 64 sensors and painted.
//    Goal: median under 5 ms.
//
// Prints medians and their ratio to the goal. Not a test: timing goals live
// here, never in CTest.

#include "charts/cellschart.h"
#include "charts/trendchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 41;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs work Runs times (after two warm-up runs) and prints the medians of the
// processor time the process spent (all its threads) and of the wall time. The goal is
// judged on the processor time: on a machine shared with other jobs the wall
// time also counts the waits for a free core.
bool report(const char *what, double goalMs, const std::function<void()> &work)
{
    work();
    work();
    std::vector<double> cpu, wall;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double c0 = processCpuMs();
        work();
        cpu.push_back(processCpuMs() - c0);
        wall.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double m = median(cpu);
    std::printf("%-34s median %7.2f ms cpu (%7.2f ms wall) over %d runs, goal < %4.1f ms, ratio %.3f\n", what,
                m, median(wall), Runs, goalMs, m / goalMs);
    return m < goalMs;
}

TrendSeries daySession()
{
    TrendSeries series;
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    QRandomGenerator rng(11);
    for (int i = 0; i < TrendSeries::DefaultCapacity; ++i) {
        TrendSample s;
        s.time = start.addSecs(qint64(i) * 5);
        s.current = 40 * std::sin(i / 900.0) + rng.bounded(2.0);
        s.soc = 50 + 45 * std::sin(i / 5000.0);
        s.batteryVoltage = 51 + s.soc / 100 + s.current / 200;
        s.power = std::abs(s.current) * s.batteryVoltage;
        s.maxCellMilliVolts = 3320 + int(rng.bounded(12));
        s.minCellMilliVolts = 3300 + int(rng.bounded(6));
        series.append(s);
    }
    return series;
}

bool benchTrends(QApplication &app)
{
    bool ok = true;
    TrendSeries series = daySession();
    TrendChart trends;
    trends.resize(1300, 700); // the window's minimum width
    trends.setSeries(&series);
    trends.show();
    app.processEvents();

    trends.showFullSession();
    ok &= report("trend redraw, 24 h shown", 16.0, [&] {
        trends.refresh();
        trends.repaint();
    });
    trends.showLatest();
    ok &= report("trend redraw, last 10 min shown", 16.0, [&] {
        trends.refresh();
        trends.repaint();
    });
    trends.showFullSession();
    qint64 next = series.last().time.toMSecsSinceEpoch();
    ok &= report("trend sample appended, 24 h shown", 16.0, [&] {
        TrendSample s = series.last();
        next += 5000;
        s.time = QDateTime::fromMSecsSinceEpoch(next);
        series.append(s);
        trends.refresh();
        trends.repaint();
    });
    return ok;
}

bool benchCells(QApplication &app)
{
    CellsChart cells;
    cells.resize(1250, 560);
    cells.show();
    app.processEvents();
    QRandomGenerator rng(5);
    std::vector<CellsChartInput> reads(4);
    for (CellsChartInput &in : reads) {
        for (int i = 0; i < 128; ++i)
            in.cellMilliVolts << 3290 + int(rng.bounded(25));
        for (int i = 0; i < 64; ++i)
            in.temperatures << 15 + int(rng.bounded(12));
        in.cellsPerModule = 16;
        in.temperaturesPerModule = 8;
    }
    int r = 0;
    return report("cells chart filled, 128 cells", 5.0, [&] {
        cells.setInput(reads[r++ % reads.size()]);
        cells.repaint();
    });
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Arial"), 12));
    // "trends" or "cells" runs one part alone (for a profiler).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool ok = true;
    if (only != QLatin1String("cells"))
        ok &= benchTrends(app);
    if (only != QLatin1String("trends"))
        ok &= benchCells(app);
    return ok ? 0 : 1;
}
