// linkwise-cli latency against bmu-sim on loopback (no reply delay), from the
// start of the process to its JSON object printed, as a ratio to the
// command's floor: the waits the protocol itself makes, plus the start-up of
// the program (a run of the same command against a loopback port where
// nothing listens: the program starts, tries to connect, is refused at once
// and exits). The start-up runs alternate with the command's runs, so both
// see the same load of a shared machine.
//
//   info     the refresh: 500 ms between its two reads, then the
//            configuration; the command ends when its data are in
//   bms 1    the refresh, then both passes of an RXA tower of five modules:
//            each 3000 ms to "ready" and the four reads 500 ms apart
//
// Goal: each at most 1.05. The time to the process's exit is shown beside it.
// Prints the median of several runs and the ratio. Not a test: timing goals
// live here, never in CTest.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double Goal = 1.05;
// The protocol's own waits (RefreshExchange::StepMs; BmsReadExchange's
// PollDelayMs and the four reads ReadStepMs apart, per pass).
constexpr double RefreshWaitsMs = 500.0;
constexpr double BmsPassWaitsMs = 3000.0 + 4 * 500.0;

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

Timing runCli(const QStringList &arguments)
{
    Timing t;
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(LINKWISE_CLI_PATH), arguments);
    QByteArray out;
    while (cli.waitForReadyRead(30000)) {
        out += cli.readAllStandardOutput();
        QJsonParseError error;
        if (QJsonDocument::fromJson(out, &error).isObject() && error.error == QJsonParseError::NoError) {
            t.printedMs = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (cli.state() != QProcess::NotRunning && !cli.waitForFinished(30000)) {
        cli.kill(); // this run only, by its own handle
        cli.waitForFinished(5000);
        t.printedMs = -1;
        return t;
    }
    t.exitedMs = clock.nsecsElapsed() / 1e6;
    if (cli.exitCode() != 0)
        t.printedMs = -1; // the start-up runs look at exitedMs only
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each command records what it read into the archive, as it does for a
    // user: here into a throwaway one.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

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

    struct Row
    {
        const char *name;
        QStringList command;
        int runs;
        double waitsMs;
    };
    const Row rows[] = {
        {"info", {QStringLiteral("info")}, 11, RefreshWaitsMs},
        {"bms 1", {QStringLiteral("bms"), QStringLiteral("1")}, 3, RefreshWaitsMs + 2 * BmsPassWaitsMs},
    };
    // Port 1 of loopback: nothing listens there, the connection is refused.
    const QStringList nowhere{QStringLiteral("--bmu"), QStringLiteral("127.0.0.1:1")};
    const QStringList bmu{QStringLiteral("--bmu"), endpoint};
    int status = 0;
    for (const Row &row : rows) {
        runCli(bmu + row.command); // warm-up: page cache, dynamic loader
        std::vector<double> printed;
        std::vector<double> exited;
        std::vector<double> startup;
        for (int i = 0; i < row.runs; ++i) {
            startup.push_back(runCli(nowhere + row.command).exitedMs);
            const Timing t = runCli(bmu + row.command);
            if (t.printedMs < 0) {
                std::fprintf(stderr, "%s: run %d failed\n", row.name, i + 1);
                status = 1;
                break;
            }
            printed.push_back(t.printedMs);
            exited.push_back(t.exitedMs);
        }
        if (printed.empty())
            continue;
        const double p = median(printed);
        const double floor = row.waitsMs + median(startup);
        std::printf(
            "cli %-6s median %8.1f ms to the JSON printed over %d runs (%.1f ms to exit), floor %8.1f "
            "ms (%.0f ms of waits + %.1f ms start-up), ratio %.3f (goal <= %.2f)\n",
            row.name, p, row.runs, median(exited), floor, row.waitsMs, median(startup), p / floor, Goal);
        std::fflush(stdout);
    }
    sim.terminate(); // the simulator this benchmark started, by its own handle
    sim.waitForFinished(5000);
    return status;
}
