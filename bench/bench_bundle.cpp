// A support bundle of the simulated HV system (two RXA towers of five
// modules: two passes per BMS read) on loopback, no reply delay, on the BMU's
// own waits, from the start of the collection to the zip written, as a ratio
// to the sum of the protocol floors of the reads it makes:
//
//   refresh              500 ms (the step between its two reads)
//   each BMS read pass   3000 ms before the status poll + four 500 ms reads
//   each history page    500 + 5 x 500 + 1000 ms (bench_session's page floor)
//
// 500 + 2 x 2 x 5000 + 3 x 5 x 4000 = 80,500 ms. Goal: at most 1.10.
// Not a test: timing goals live here, never in CTest.

#include "link/bmulink.h"
#include "service/bundlecollector.h"
#include "service/supportbundle.h"
#include "session/bmusession.h"
#include "sim/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double RefreshFloorMs = 500.0;
constexpr double BmsPassFloorMs = 3000.0 + 4 * 500.0;
constexpr double PageFloorMs = 500.0 + 5 * 500.0 + 1000.0;
constexpr double Goal = 1.10;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 1;

    SimServer server(SimOptions{});
    if (!server.listen(0)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const SimProfile &p = server.device().profile();
    const int passes = p.modules == 5 ? 2 : 1;
    const int pages = BundleCollector::DefaultHistoryPages;
    const double floorMs =
        RefreshFloorMs + p.bmsCount * passes * BmsPassFloorMs + (p.bmsCount + 1) * pages * PageFloorMs;

    QTemporaryDir dir;
    for (int run = 0; run < runs; ++run) {
        BmuSession session;
        session.link()->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
        if (!session.connectBlocking(3000)) {
            std::fprintf(stderr, "cannot connect to the simulator\n");
            return 1;
        }
        BundleCollector collector(&session);
        QEventLoop loop;
        bool ok = false;
        QString reason;
        QObject::connect(&collector, &BundleCollector::finished, &loop, [&](bool done, const QString &why) {
            ok = done;
            reason = why;
            loop.quit();
        });
        QElapsedTimer clock;
        QObject::connect(&collector, &BundleCollector::progress, &loop,
                         [&](int done, int steps, const QString &text) {
                             std::fprintf(stderr, "%8.1f ms  %d/%d  %s\n", clock.nsecsElapsed() / 1e6, done,
                                          steps, qPrintable(text));
                         });
        QObject::connect(&session, &BmuSession::commandFinished, &loop,
                         [&](BmuSession::Command command, const ExchangeResult &result) {
                             std::fprintf(stderr, "%8.1f ms  end %s: %s\n", clock.nsecsElapsed() / 1e6,
                                          qPrintable(BmuSession::commandName(command)),
                                          result.ok() ? "ok" : qPrintable(result.reason));
                         });
        clock.start();
        if (!collector.start(&reason)) {
            std::fprintf(stderr, "not started: %s\n", qPrintable(reason));
            return 1;
        }
        loop.exec();
        QString error;
        if (!ok || !SupportBundle::write(dir.filePath(QStringLiteral("bundle.zip")),
                                         SupportBundle::members(collector.contents()), &error)) {
            std::fprintf(stderr, "bundle failed: %s%s\n", qPrintable(reason), qPrintable(error));
            return 1;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        for (const QString &note : collector.contents().notes)
            std::fprintf(stderr, "note: %s\n", qPrintable(note));
        std::printf("bundle (HV, %d BMS x %d passes, %d log pages x %d) %9.1f ms, floor %7.0f ms, ratio %.3f "
                    "(goal <= %.2f)\n",
                    p.bmsCount, passes, pages, p.bmsCount + 1, ms, floorMs, ms / floorMs, Goal);
        std::fflush(stdout);
        // The logs rewind after a pause of the reading; the next run starts at the top again.
        if (run + 1 < runs) {
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < SimDevice::HistoryRewindMs + 1000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    }
    return 0;
}
