// History page latency against the simulated BMU on loopback, through the
// exchange alone and through the window:
//
//   median time per page over 5 pages, as a ratio to the protocol's floor:
//   500 ms to the first poll that finds the page ready, five chunk reads
//   500 ms apart and the 1000 ms pause before the next page (4000 ms).
//   Goal: at most 1.05 for both.
//
// Not a test: timing goals live here, never in CTest. Runs offscreen.

#include "app/mainwindow.h"
#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "sim/simserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Pages = 5;
constexpr double PageFloorMs = 500.0 + 5 * 500.0 + 1000.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds between consecutive moments, the first measured from the start.
std::vector<double> intervals(const std::vector<double> &moments)
{
    std::vector<double> out;
    double last = 0;
    for (double m : moments) {
        out.push_back(m - last);
        last = m;
    }
    return out;
}

void report(const char *what, const std::vector<double> &moments)
{
    if (moments.size() < Pages) {
        std::printf("%-22s only %zu of %d pages arrived\n", what, moments.size(), Pages);
        return;
    }
    // The first page has no pause before it; every later one has.
    std::vector<double> perPage = intervals(moments);
    perPage.erase(perPage.begin());
    const double m = median(perPage);
    std::printf("%-22s median %7.1f ms per page over %zu pages, floor %.0f ms, ratio %.3f (goal <= 1.05)\n",
                what, m, perPage.size(), PageFloorMs, m / PageFloorMs);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);

    SimOptions options;
    SimServer server(options);
    if (!server.listen(0)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString serial = QString::fromLatin1(server.device().profile().serial);

    // Through the exchange alone.
    {
        BmuLink link;
        link.setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
        if (!link.connectBlocking(3000))
            return 1;
        HistoryReadExchange history(&link);
        std::vector<double> moments;
        QElapsedTimer clock;
        QObject::connect(&history, &HistoryReadExchange::pageRead,
                         [&] { moments.push_back(clock.nsecsElapsed() / 1e6); });
        bool done = false;
        QObject::connect(&history, &Exchange::finished, [&] { done = true; });
        clock.start();
        history.start(0, Pages, serial);
        waitUntil([&] { return done; }, 60000);
        report("history (exchange)", moments);
    }

    // Through the window: Read with a quantity of five pages.
    {
        MainWindow window;
        window.show();
        window.link()->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
        if (!window.link()->connectBlocking(3000))
            return 1;
        window.findChild<QLineEdit *>("lineEdit_His_Data_Qty")->setText(QString::number(20 * Pages));
        auto *table = window.findChild<QTableWidget *>("tableWidget_HistoryInfo_BMU");
        std::vector<double> moments;
        QElapsedTimer clock;
        QObject::connect(table->model(), &QAbstractItemModel::rowsInserted,
                         [&] { moments.push_back(clock.nsecsElapsed() / 1e6); });
        clock.start();
        window.findChild<QPushButton *>("Btn_HistoryInfo")->click();
        waitUntil([&] { return table->rowCount() >= 20 * Pages; }, 60000);
        report("history (window)", moments);
    }
    return 0;
}
