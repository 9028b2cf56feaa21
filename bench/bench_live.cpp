// Live data latency against the simulated BMU on loopback (no reply delay):
//
//  - Refresh: from the Refresh click to the overview filled, as a ratio to
//    the 500 ms step the exchange itself waits between its two reads.
//    Goal: at most 1.10.
//  - BMS read: from the Read click to the cells table filled, as a ratio to
//    the exchange's own floor, the 3000 ms wait before the status poll plus
//    four 500 ms read steps. Goal: at most 1.05.
//
// Prints the median of several runs and the ratio. Not a test: timing goals
// live here, never in CTest. Runs offscreen.

#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "sim/simserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int RefreshRuns = 7;
constexpr int BmsRuns = 5;
constexpr double RefreshFloorMs = 500.0;
constexpr double BmsFloorMs = 3000.0 + 4 * 500.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Waits until done() holds and returns the elapsed milliseconds, or -1.
double waitFor(const QElapsedTimer &clock, const std::function<bool()> &done, int timeoutMs)
{
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return clock.nsecsElapsed() / 1e6;
}

bool waitEnabled(QPushButton *button)
{
    QElapsedTimer clock;
    clock.start();
    return waitFor(
               clock, [button] { return button->isEnabled(); }, 10000) >= 0;
}

void report(const char *what, const std::vector<double> &runs, double floorMs, double goal)
{
    const double m = median(runs);
    std::printf("%-10s median %8.1f ms over %zu runs, floor %6.0f ms, ratio %.3f (goal <= %.2f)\n", what, m,
                runs.size(), floorMs, m / floorMs, goal);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);

    SimOptions options;
    options.profile = QStringLiteral("hv-rxb"); // one pass per BMS read
    SimServer server(options);
    if (!server.listen(0)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    MainWindow window;
    window.show();
    window.link()->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    if (!window.link()->connectBlocking(3000)) {
        std::fprintf(stderr, "cannot connect to the simulator\n");
        return 1;
    }

    auto *refresh = window.findChild<QPushButton *>("Btn_Refresh");
    auto *serial = window.findChild<QLabel *>("label_SN");
    auto *power = window.findChild<QLabel *>("label_Power");
    std::vector<double> refreshRuns;
    for (int i = 0; i < RefreshRuns; ++i) {
        if (!waitEnabled(refresh))
            return 1;
        serial->clear();
        power->clear();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(refresh, Qt::LeftButton);
        const double ms = waitFor(
            clock, [&] { return !power->text().isEmpty(); }, 5000);
        if (ms < 0) {
            std::fprintf(stderr, "refresh %d did not fill the overview\n", i);
            return 1;
        }
        refreshRuns.push_back(ms);
    }
    report("refresh", refreshRuns, RefreshFloorMs, 1.10);

    auto *read = window.findChild<QPushButton *>("Btn_BMSInfo_Read");
    auto *cells = window.findChild<QTableWidget *>("tableWidget_BMS_Cells");
    std::vector<double> bmsRuns;
    for (int i = 0; i < BmsRuns; ++i) {
        if (!waitEnabled(read))
            return 1;
        delete cells->takeItem(0, 2);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(read, Qt::LeftButton);
        const double ms = waitFor(
            clock, [&] { return cells->item(0, 2) != nullptr; }, 10000);
        if (ms < 0) {
            std::fprintf(stderr, "BMS read %d did not fill the cells table\n", i);
            return 1;
        }
        bmsRuns.push_back(ms);
    }
    report("BMS read", bmsRuns, BmsFloorMs, 1.05);
    return 0;
}
