/*
 * Resolves the BMU a command talks to and connects the link to it: with --demo a simulator is
 * started on a free port and owned through *sim, otherwise host and port come from the options.
 * The environment's timing scale is honoured only for the simulator or a loopback host, where it
 * shortens the bridge's minimum interval.
 */
#include "cli/cliconnect.h"

#include "link/bmulink.h"
#include "link/exchangeresult.h"
#include "sim/simserver.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace Cli {

bool bmuEndpoint(const Options &options, std::unique_ptr<SimServer> *sim, QString *host, quint16 *port,
                 QString *error)
{
    *host = options.host;
    *port = options.port;
    if (!options.demo)
        return true;
    SimOptions simOptions;
    simOptions.profile = options.profile;
    *sim = std::make_unique<SimServer>(simOptions);
    // Port 0 lets the system choose a free port; the address and port are read back afterwards.
    if (!(*sim)->listen(0)) {
        *error = QStringLiteral("The simulated BMU could not start: %1").arg((*sim)->errorString());
        return false;
    }
    *host = (*sim)->serverAddress().toString();
    *port = (*sim)->serverPort();
    return true;
}

bool connectBmu(const Options &options, BmuLink *link, std::unique_ptr<SimServer> *sim,
                const std::function<void(const QString &)> &progress, QString *error)
{
    QString host;
    quint16 port = 0;
    if (!bmuEndpoint(options, sim, &host, &port, error))
        return false;
    link->setEndpoint(host, port);
    progress(QStringLiteral("Connecting to %1:%2...").arg(host).arg(port));
    if (!link->connectBlocking(BmuLink::ConnectWaitMs)) {
        *error = QStringLiteral("Connection failed! (%1:%2: %3)")
                     .arg(host)
                     .arg(port)
                     .arg(link->socket()->errorString());
        return false;
    }
    return true;
}

double timingScaleFromEnvironment()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("LINKWISE_TIMING_SCALE").toDouble(&ok);
    // "0.5" gives 0.5; "2", "0", text or an unset variable all give 1.0.
    return ok && scale > 0 && scale <= 1 ? scale : 1.0;
}

bool timingScaleAllowed(const Options &options)
{
    if (options.demo)
        return true;
    return options.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(options.host).isLoopback();
}

int minimumBridgeIntervalMs(const Options &options)
{
    const double scale = timingScaleAllowed(options) ? timingScaleFromEnvironment() : 1.0;
    return scaledMs(MinimumMonitorIntervalMs, scale);
}

} // namespace Cli
