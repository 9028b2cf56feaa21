#pragma once

// What the bridge's benchmarks share: their one numeric option, the broker,
// and linkwise-cli mqtt started against the simulator at the tests' pace of
// the BMU's waits.

#include "mqtttestsupport.h"

#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace MqttBench {

// The number after name on the command line (at least minimum), else fallback.
inline int option(const QStringList &arguments, const QString &name, int fallback, int minimum)
{
    const int at = arguments.indexOf(name);
    if (at > 0 && at + 1 < arguments.size())
        return qMax(minimum, arguments.at(at + 1).toInt());
    return fallback;
}

inline bool startBroker(MqttTest::Broker &broker, const char *program)
{
    if (broker.start())
        return true;
    std::fprintf(stderr, "%s: the broker did not start: %s\n", program, broker.log().constData());
    return false;
}

inline bool startBridge(QProcess &bridge, quint16 simPort, quint16 brokerPort, const QString &prefix,
                        const QStringList &more)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QStringLiteral("0.2"));
    bridge.setProcessEnvironment(env);
    bridge.start(QStringLiteral(LINKWISE_CLI_PATH),
                 QStringList{"--bmu", QStringLiteral("127.0.0.1:%1").arg(simPort), "mqtt", "--broker",
                             QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort), "--topic-prefix",
                             prefix} +
                     more);
    return bridge.waitForStarted(5000);
}

} // namespace MqttBench
