// linkwise-cli latency against bmu-sim on loopback (no reply delay): "info"
// from the start of the process to its JSON object printed, as a ratio to the
// 500 ms the refresh itself waits between its two reads. Goal: at most 1.15.
//
// The time to the process's exit is shown beside it. Prints the median of
// several runs and the ratio. Not a test: timing goals live here, never in
// CTest.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 11;
constexpr double RefreshFloorMs = 500.0;
constexpr double Goal = 1.15;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Timing
{
    double printedMs = -1; // the whole JSON object read from standard output
    double exitedMs = -1;
};

Timing runInfo(const QString &endpoint)
{
    Timing t;
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(LINKWISE_CLI_PATH), {QStringLiteral("--bmu"), endpoint, QStringLiteral("info")});
    QByteArray out;
    while (cli.waitForReadyRead(10000)) {
        out += cli.readAllStandardOutput();
        QJsonParseError error;
        if (QJsonDocument::fromJson(out, &error).isObject() && error.error == QJsonParseError::NoError) {
            t.printedMs = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!cli.waitForFinished(10000)) {
        cli.kill(); // this run only, by its own handle
        cli.waitForFinished(5000);
        t.printedMs = -1;
        return t;
    }
    t.exitedMs = clock.nsecsElapsed() / 1e6;
    if (cli.exitCode() != 0)
        t.printedMs = -1;
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QProcess sim;
    sim.start(QStringLiteral(BMU_SIM_PATH), {QStringLiteral("--port"), QStringLiteral("0"),
                                             QStringLiteral("--profile"), QStringLiteral("hv")});
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bmu-sim did not start\n");
        return 1;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^listening on (127\\.0\\.0\\.1:\\d+)\n$"))
            .match(QString::fromLatin1(sim.readLine()));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "bmu-sim gave no port\n");
        sim.kill();
        return 1;
    }
    const QString endpoint = m.captured(1);

    runInfo(endpoint); // warm-up: page cache, dynamic loader
    std::vector<double> printed;
    std::vector<double> exited;
    for (int i = 0; i < Runs; ++i) {
        const Timing t = runInfo(endpoint);
        if (t.printedMs < 0) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            sim.terminate();
            sim.waitForFinished(5000);
            return 1;
        }
        printed.push_back(t.printedMs);
        exited.push_back(t.exitedMs);
    }
    sim.terminate(); // the simulator this benchmark started, by its own handle
    sim.waitForFinished(5000);

    const double p = median(printed);
    std::printf(
        "cli info   median %8.1f ms to the JSON printed over %d runs (%.1f ms to exit), floor %6.0f ms, "
        "ratio %.3f (goal <= %.2f)\n",
        p, Runs, median(exited), RefreshFloorMs, p / RefreshFloorMs, Goal);
    return 0;
}
