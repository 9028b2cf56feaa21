/*
 * Runs the mqtt command. It checks the interval, then builds the broker settings, reading the
 * password and CA files before anything connects. It finds the BMU endpoint and drives an
 * MqttBridge over a BmuSession inside the application's event loop. The bridge's log lines go to
 * standard error with a UTC time, its finished signal ends the loop with its code, and a stop
 * request asks it to shut down. After the loop returns, the --traffic log is saved, and a failed
 * save turns an exit code of 0 into Failure.
 */
#include "cli/climqtt.h"

#include "cli/cliconnect.h"
#include "cli/clisession.h"
#include "cli/clitargets.h"
#include "link/bmulink.h"
#include "mqtt/mqttbridge.h"
#include "platform/interrupt.h"
#include "session/bmusession.h"
#include "sim/simserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace Cli {

namespace {

// Says reason on standard error and hands the code back, so a caller can return fail(...) at once;
// the code is Failure unless another is given.
int fail(const QString &reason, int code = CliSession::Failure)
{
    std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(reason));
    return code;
}

// linkwise-HOSTNAME-PID, kept to what every broker takes.
QString defaultClientId()
{
    QString id = QStringLiteral("linkwise-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid());
    // Every character at or below 0x20 or at or above 0x7F becomes an underscore, so a host name
    // with blanks or non-ASCII letters still gives a printable id; the result is then cut to 64
    // characters.
    for (QChar &c : id) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            c = QLatin1Char('_');
    }
    return id.left(64);
}

} // namespace

int runMqttBridge(QCoreApplication &app, const Options &options)
{
    // A shorter interval is a usage error, reported before any file is read or anything is
    // connected; the message gives the minimum in seconds, so 5000 ms reads as 5.
    const int minimum = minimumBridgeIntervalMs(options);
    if (options.intervalMs < minimum)
        return fail(QStringLiteral("--interval expects %1 seconds or more").arg(minimum / 1000.0),
                    CliSession::UsageError);

    // The password is read once, here; it goes to libmosquitto and nowhere
    // else (no line of the log names it).
    MqttClient::Settings broker;
    broker.broker = options.mqtt.broker;
    // An empty client id in the options falls back to the generated one.
    broker.clientId = options.mqtt.clientId.isEmpty() ? defaultClientId() : options.mqtt.clientId;
    broker.user = options.mqtt.user;
    if (!options.mqtt.passwordFile.isEmpty()) {
        QFile file(options.mqtt.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("The password file %1 could not be read: %2")
                            .arg(options.mqtt.passwordFile, file.errorString()));
        QString why;
        // At most 4096 bytes of the file are read; an empty password counts as failure, with why
        // holding the reason passwordFromFile gave.
        broker.password = Mqtt::passwordFromFile(file.read(4096), &why);
        if (broker.password.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(options.mqtt.passwordFile, why));
    }
    if (!options.mqtt.caFile.isEmpty()) {
        // The CA file is opened only to prove now that it can be read; the bridge gets its path
        // made absolute against the current directory.
        QFile ca(options.mqtt.caFile);
        if (!ca.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("The CA file %1 could not be read: %2")
                            .arg(options.mqtt.caFile, ca.errorString()));
        broker.caFile = QFileInfo(options.mqtt.caFile).absoluteFilePath();
    }

    std::unique_ptr<SimServer> sim;
    QString host;
    quint16 port = 0;
    QString error;
    // bmuEndpoint gives host and port and may start a simulator held in sim, which as a local
    // lives until this function returns, past the event loop.
    if (!bmuEndpoint(options, &sim, &host, &port, &error))
        return fail(error);

    BmuSession session;
    // The timing scale from the environment applies only where timingScaleAllowed permits it;
    // otherwise the session keeps its own waits.
    if (timingScaleAllowed(options))
        session.setTimingScale(timingScaleFromEnvironment());
    session.link()->setEndpoint(host, port);

    MqttBridge::Settings settings;
    settings.topicPrefix = options.mqtt.topicPrefix;
    settings.intervalMs = options.intervalMs;
    settings.bmsEvery = options.mqtt.bmsEvery;
    settings.haDiscovery = options.mqtt.haDiscovery;
    settings.broker = broker;
    // The bridge is given a pointer to session; both are locals declared in this order, so the
    // bridge is destroyed before the session.
    MqttBridge bridge(&session, settings);
    QObject::connect(&bridge, &MqttBridge::logLine, &app, [](const QString &line) {
        std::fprintf(
            stderr, "%s mqtt: %s\n",
            qPrintable(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))),
            qPrintable(line));
        std::fflush(stderr);
    });
    QObject::connect(&bridge, &MqttBridge::finished, &app, &QCoreApplication::exit);
    // A Terminate request shuts the bridge down with 0 and any other request with 130; shutdown
    // gets the code that finished later passes to QCoreApplication::exit.
    onStopRequest(&bridge, [&bridge](StopRequest request) {
        bridge.shutdown(request == StopRequest::Terminate ? 0 : 130);
    });
    // Emitted through the bridge's own signal, so this line gets the same timestamped standard
    // error format as the bridge's lines.
    bridge.logLine(
        QStringLiteral("bridge for the BMU at %1:%2 to %3, every %4 s, a BMS every %5 refreshes%6")
            .arg(host)
            .arg(port)
            .arg(options.mqtt.broker.text())
            .arg(options.intervalMs / 1000.0)
            .arg(options.mqtt.bmsEvery)
            .arg(options.mqtt.haDiscovery ? QStringLiteral(", Home Assistant discovery") : QString()));
    bridge.start();
    // Returns once the bridge's finished signal has called exit with its code.
    int code = app.exec();

    QString reason;
    // The traffic log is saved whatever the exit; a failed save keeps a nonzero code as it is and
    // turns 0 into Failure.
    if (!options.trafficPath.isEmpty() &&
        !session.trafficLog().save(options.trafficPath, &reason, Cli::replaceOf(options))) {
        std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(reason));
        if (code == 0)
            code = CliSession::Failure;
    }
    return code;
}

} // namespace Cli
