// Soak of the MQTT bridge: linkwise-cli mqtt at a 1 s interval against the
// simulated BMU, each fault switch of the simulator in turn (the simulator
// is started again with the next switch, so the bridge also loses the BMU
// and takes it up again), Debian's mosquitto and a subscriber on loopback.
//
//   soak_mqtt [--seconds N]        (default 3600)
//
// It watches two things:
// - the bridge's resident memory (VmRSS of its process), sampled every 10 s:
//   the growth from the end of the first minutes to the end, goal under 1 MB;
// - every interval: each reading that fell due is either a system state on
//   the broker or a line of the bridge's log that says why there is none
//   ("no reading for ..."); unexplained = due - published - explained, goal 0
//   (give or take the reading under way at the end).
//
// One row per fault switch, then the totals. Not a test: it runs for an hour.

#include "faultswitches.h"
#include "mqttbench.h"

#include "sim/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int IntervalMs = 1000;
constexpr int SettleMs = 3 * 60 * 1000; // memory is compared from here on
constexpr qint64 GrowthGoalKb = 1024;

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Counts
{
    int published = 0;
    int bms = 0;
    int explained = 0;
    int offline = 0;
};

struct Received
{
    QMutex mutex;
    Counts counts;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = MqttBench::option(app.arguments(), QStringLiteral("--seconds"), 3600,
                                          int(faultSwitches().size()) * 10);
    const qint64 perSwitchMs = qint64(seconds) * 1000 / qint64(faultSwitches().size());

    MqttTest::Broker broker(MqttTest::Broker::Options{});
    if (!MqttBench::startBroker(broker, "soak_mqtt"))
        return 1;
    const quint16 simPort = MqttTest::freePort();
    std::unique_ptr<SimServer> sim;

    Received received;
    mosquitto_lib_init();
    mosquitto *sub = mosquitto_new(nullptr, true, &received);
    mosquitto_connect_callback_set(sub, [](mosquitto *m, void *, int rc) {
        if (rc == 0)
            mosquitto_subscribe(m, nullptr, "soak/#", 1);
    });
    mosquitto_message_callback_set(sub, [](mosquitto *, void *self, const mosquitto_message *m) {
        if (m->retain)
            return;
        auto *r = static_cast<Received *>(self);
        const QByteArray topic(m->topic);
        QMutexLocker lock(&r->mutex);
        if (topic.endsWith("/system"))
            ++r->counts.published;
        else if (topic.contains("/bms/"))
            ++r->counts.bms;
        else if (topic.endsWith("/availability") && m->payloadlen == 7)
            ++r->counts.offline;
    });
    mosquitto_connect(sub, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(sub);

    QProcess bridge;
    QByteArray log;
    int explained = 0;
    QObject::connect(&bridge, &QProcess::readyReadStandardError, [&] {
        log += bridge.readAllStandardError();
        int end;
        while ((end = log.indexOf('\n')) >= 0) {
            const QByteArray line = log.left(end);
            log.remove(0, end + 1);
            if (line.contains("mqtt: no reading for"))
                ++explained;
        }
    });

    const auto startSim = [&](const FaultSwitch &s) {
        sim.reset();
        SimOptions options;
        s.apply(options);
        sim = std::make_unique<SimServer>(options);
        return sim->listen(simPort);
    };
    if (!startSim(faultSwitches().front()))
        return 1;
    if (!MqttBench::startBridge(
            bridge, simPort, broker.port(), QStringLiteral("soak"),
            {"--interval", QString::number(IntervalMs / 1000.0), "--bms-every", "5", "--ha-discovery"}))
        return 1;
    const qint64 pid = bridge.processId();

    QElapsedTimer clock;
    clock.start();
    qint64 settledKb = -1;
    qint64 lastKb = -1;
    qint64 peakKb = 0;
    std::printf("%-20s %8s %9s %9s %11s %5s %8s %9s\n", "switch", "due", "published", "explained",
                "unexplained", "bms", "offline", "rss kB");
    std::fflush(stdout);
    Counts before;
    int explainedBefore = 0;
    int totalDue = 0;
    int totalUnexplained = 0;
    for (size_t i = 0; i < faultSwitches().size(); ++i) {
        const qint64 from = clock.elapsed();
        if (i > 0 && !startSim(faultSwitches()[i])) {
            std::fprintf(stderr, "soak_mqtt: the simulator did not start again\n");
            break;
        }
        while (clock.elapsed() - from < perSwitchMs && bridge.state() == QProcess::Running) {
            QTest::qWait(10000);
            lastKb = residentKb(pid);
            peakKb = qMax(peakKb, lastKb);
            if (settledKb < 0 && clock.elapsed() >= SettleMs)
                settledKb = lastKb;
        }
        Counts now;
        {
            QMutexLocker lock(&received.mutex);
            now = received.counts;
        }
        const int due = int((clock.elapsed() - from) / IntervalMs);
        const int published = now.published - before.published;
        const int gaps = explained - explainedBefore;
        const int unexplained = qMax(0, due - published - gaps);
        totalDue += due;
        totalUnexplained += unexplained;
        std::printf("%-20s %8d %9d %9d %11d %5d %8d %9lld\n", faultSwitches()[i].name, due, published, gaps,
                    unexplained, now.bms - before.bms, now.offline - before.offline, lastKb);
        std::fflush(stdout);
        before = now;
        explainedBefore = explained;
    }
    const bool alive = bridge.state() == QProcess::Running;
    ::kill(pid_t(pid), SIGTERM);
    bridge.waitForFinished(15000);
    mosquitto_disconnect(sub);
    mosquitto_loop_stop(sub, true);
    mosquitto_destroy(sub);

    const qint64 growth = settledKb < 0 ? -1 : lastKb - settledKb;
    std::printf("\nbridge %s, exit %d; %d readings due, %d unexplained\n", alive ? "ran to the end" : "DIED",
                bridge.exitCode(), totalDue, totalUnexplained);
    std::printf(
        "resident memory: %lld kB after %d min, %lld kB at the end (peak %lld): growth %lld kB, ratio to the "
        "1 MB goal %.3f\n",
        settledKb, SettleMs / 60000, lastKb, peakKb, growth, double(growth) / GrowthGoalKb);
    return alive && growth >= 0 && growth < GrowthGoalKb && totalUnexplained <= int(faultSwitches().size())
               ? 0
               : 1;
}
