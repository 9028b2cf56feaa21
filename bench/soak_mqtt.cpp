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

#include "mqtttestsupport.h"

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

struct Switch
{
    const char *name;
    std::function<void(SimOptions &)> apply;
};

const std::vector<Switch> &switches()
{
    static const std::vector<Switch> all = {
        {"clean", [](SimOptions &) {}},
        {"split", [](SimOptions &o) { o.split = true; }},
        {"coalesce", [](SimOptions &o) { o.coalesce = true; }},
        {"corrupt-every-7", [](SimOptions &o) { o.corruptEvery = 7; }},
        {"drop-every-11", [](SimOptions &o) { o.dropEvery = 11; }},
        {"delay-ms-300", [](SimOptions &o) { o.delayMs = 300; }},
        {"disconnect-after-50", [](SimOptions &o) { o.disconnectAfter = 50; }},
        {"never-ready", [](SimOptions &o) { o.neverReady = true; }},
        {"all",
         [](SimOptions &o) {
             o.split = o.coalesce = o.neverReady = true;
             o.corruptEvery = 7;
             o.dropEvery = 11;
             o.delayMs = 300;
             o.disconnectAfter = 50;
         }},
    };
    return all;
}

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
    int seconds = 3600;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < args.size())
        seconds = qMax(int(switches().size()) * 10, args.at(at + 1).toInt());
    const qint64 perSwitchMs = qint64(seconds) * 1000 / qint64(switches().size());

    MqttTest::Broker broker(MqttTest::Broker::Options{});
    if (!broker.start()) {
        std::fprintf(stderr, "soak_mqtt: the broker did not start: %s\n", broker.log().constData());
        return 1;
    }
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QStringLiteral("0.2"));
    bridge.setProcessEnvironment(env);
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

    const auto startSim = [&](const Switch &s) {
        sim.reset();
        SimOptions options;
        s.apply(options);
        sim = std::make_unique<SimServer>(options);
        return sim->listen(simPort);
    };
    if (!startSim(switches().front()))
        return 1;
    bridge.start(QStringLiteral(LINKWISE_CLI_PATH),
                 {"--bmu", QStringLiteral("127.0.0.1:%1").arg(simPort), "mqtt", "--broker",
                  QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--topic-prefix", "soak",
                  "--interval", QString::number(IntervalMs / 1000.0), "--bms-every", "5", "--ha-discovery"});
    if (!bridge.waitForStarted(5000))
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
    for (size_t i = 0; i < switches().size(); ++i) {
        const qint64 from = clock.elapsed();
        if (i > 0 && !startSim(switches()[i])) {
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
        std::printf("%-20s %8d %9d %9d %11d %5d %8d %9lld\n", switches()[i].name, due, published, gaps,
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
    return alive && growth >= 0 && growth < GrowthGoalKb && totalUnexplained <= int(switches().size()) ? 0
                                                                                                       : 1;
}
