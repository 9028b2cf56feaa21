// The MQTT bridge's latency: from the simulated BMU's reply that completes a
// refresh (the read of the live registers) to the system state arriving at a
// subscriber on the broker. Broker (Debian's mosquitto), simulator and
// subscriber on loopback; linkwise-cli mqtt is a process of its own, as on
// site. Prints the median and the worst of the readings and their ratios to
// the goal: both under 20 ms (ratio below 1).
//
//   bench_mqtt [--readings N]
//
// Not a test: timing goals live here, never in CTest.

#include "mqttbench.h"

#include "sim/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

constexpr double GoalMs = 20.0;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Arrival times of the system states, taken on libmosquitto's thread as
// each message comes in.
struct Arrivals
{
    QMutex mutex;
    std::vector<qint64> times;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int readings = MqttBench::option(app.arguments(), QStringLiteral("--readings"), 40, 5);

    MqttTest::Broker broker(MqttTest::Broker::Options{});
    if (!MqttBench::startBroker(broker, "bench_mqtt"))
        return 1;
    SimServer sim(SimOptions{});
    if (!sim.listen(0)) {
        std::fprintf(stderr, "bench_mqtt: the simulator did not start\n");
        return 1;
    }
    // The reply that completes the system information block: 25 registers from 0x0500.
    std::vector<qint64> replies;
    QObject::connect(&sim, &SimServer::bytesSent, [&replies](const QByteArray &bytes) {
        if (bytes.size() >= 55 && bytes.startsWith(QByteArray::fromHex("010332")))
            replies.push_back(nowNs());
    });

    Arrivals arrivals;
    mosquitto_lib_init();
    mosquitto *sub = mosquitto_new(nullptr, true, &arrivals);
    mosquitto_connect_callback_set(sub, [](mosquitto *m, void *, int rc) {
        if (rc == 0)
            mosquitto_subscribe(m, nullptr, "bench/+/system", 0);
    });
    mosquitto_message_callback_set(sub, [](mosquitto *, void *self, const mosquitto_message *m) {
        if (m->retain)
            return; // an old state the broker kept, not a new reading
        auto *a = static_cast<Arrivals *>(self);
        QMutexLocker lock(&a->mutex);
        a->times.push_back(nowNs());
    });
    mosquitto_connect(sub, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(sub);

    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!MqttBench::startBridge(bridge, sim.serverPort(), broker.port(), QStringLiteral("bench"),
                                {"--interval", "1", "--bms-every", "1000"})) {
        std::fprintf(stderr, "bench_mqtt: linkwise-cli did not start\n");
        return 1;
    }
    // The first reading connects the broker: it is left out.
    QElapsedTimer waited;
    waited.start();
    const auto arrived = [&arrivals] {
        QMutexLocker lock(&arrivals.mutex);
        return int(arrivals.times.size());
    };
    while (arrived() < readings + 1 && waited.elapsed() < (readings + 20) * 1500)
        QTest::qWait(50);
    ::kill(pid_t(bridge.processId()), SIGTERM);
    bridge.waitForFinished(10000);
    mosquitto_disconnect(sub);
    mosquitto_loop_stop(sub, true);
    mosquitto_destroy(sub);

    std::vector<double> latencies;
    {
        QMutexLocker lock(&arrivals.mutex);
        for (size_t i = 1; i < arrivals.times.size(); ++i) {
            // The newest reply before the state arrived.
            const auto reply = std::upper_bound(replies.begin(), replies.end(), arrivals.times[i]);
            if (reply != replies.begin())
                latencies.push_back((arrivals.times[i] - *(reply - 1)) / 1e6);
        }
    }
    if (latencies.size() < 5) {
        std::fprintf(stderr, "bench_mqtt: only %zu readings arrived\n", latencies.size());
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double worst = latencies.back();
    std::printf("refresh reply -> state on the broker, %zu readings\n", latencies.size());
    std::printf("  median %.2f ms  ratio to the %.0f ms goal %.3f\n", median, GoalMs, median / GoalMs);
    std::printf("  worst  %.2f ms  ratio to the %.0f ms goal %.3f\n", worst, GoalMs, worst / GoalMs);
    const bool met = worst < GoalMs;
    std::printf("%s\n", met ? "goal met" : "goal missed");
    return met ? 0 : 1;
}
