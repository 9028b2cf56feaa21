// linkwise-cli check of the simulated HV system (two RXA towers of five
// modules) against bmu-sim on loopback, no reply delay, on the BMU's own
// waits: from the start of the process to its findings printed, as a ratio
// to the sum of the protocol floors of the reads the check makes:
//
//   two refreshes        500 ms each (the command's own, then the collection's)
//   each BMS read pass   3000 ms before the status poll + four 500 ms reads
//   each history page    500 + 5 x 500 + 1000 ms (bench_session's page floor)
//
// 2 x 500 + 2 x 2 x 5000 + 3 x 5 x 4000 = 81,000 ms. Goal: at most 1.10.
// Judging the collection and printing it are in the time. Not a test:
// timing goals live here, never in CTest. An argument runs it that many
// times (each against a fresh simulator).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int BmsCount = 2;
constexpr int Passes = 2;
constexpr int Pages = 5; // the check's default, the bundle's
constexpr double RefreshFloorMs = 500.0;
constexpr double BmsPassFloorMs = 3000.0 + 4 * 500.0;
constexpr double PageFloorMs = 500.0 + 5 * 500.0 + 1000.0;
constexpr double Goal = 1.10;

// One check against a simulator of its own; the time to the findings
// printed, or -1.
double runCheck(const QString &folder)
{
    QProcess sim;
    sim.start(QStringLiteral(BMU_SIM_PATH), {QStringLiteral("--port"), QStringLiteral("0"),
                                             QStringLiteral("--profile"), QStringLiteral("hv")});
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bmu-sim did not start\n");
        return -1;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^listening on (127\\.0\\.0\\.1:\\d+)\n$"))
            .match(QString::fromLatin1(sim.readLine()));
    double ms = -1;
    if (m.hasMatch()) {
        QProcess cli;
        cli.setWorkingDirectory(folder);
        QElapsedTimer clock;
        clock.start();
        cli.start(QStringLiteral(LINKWISE_CLI_PATH),
                  {QStringLiteral("--bmu"), m.captured(1), QStringLiteral("check")});
        QByteArray out;
        while (cli.waitForReadyRead(200000)) {
            out += cli.readAllStandardOutput();
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(out, &error);
            if (json.isObject() && error.error == QJsonParseError::NoError) {
                ms = clock.nsecsElapsed() / 1e6;
                for (const auto &note : json.object().value(QStringLiteral("notes")).toArray())
                    std::fprintf(stderr, "note: %s\n", qPrintable(note.toString()));
                break;
            }
        }
        if (!cli.waitForFinished(10000)) {
            cli.kill(); // this run only, by its own handle
            cli.waitForFinished(5000);
            ms = -1;
        } else if (cli.exitCode() != 0) {
            std::fprintf(stderr, "check exit %d: %s\n", cli.exitCode(),
                         cli.readAllStandardError().constData());
            ms = -1;
        }
    }
    sim.terminate(); // the simulator this benchmark started, by its own handle
    sim.waitForFinished(5000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, std::atoi(argv[1])) : 1;
    const double floorMs =
        2 * RefreshFloorMs + BmsCount * Passes * BmsPassFloorMs + (BmsCount + 1) * Pages * PageFloorMs;
    // An empty working folder: no update files to note, no settings of the user.
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    // The archive each check records into is the run's own.
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    for (int run = 0; run < runs; ++run) {
        const double ms = runCheck(folder.path());
        if (ms < 0)
            return 1;
        std::printf("check (HV, %d BMS x %d passes, %d log pages x %d) %9.1f ms to the findings, floor %7.0f "
                    "ms, ratio %.3f (goal <= %.2f)\n",
                    BmsCount, Passes, Pages, BmsCount + 1, ms, floorMs, ms / floorMs, Goal);
        std::fflush(stdout);
    }
    return 0;
}
