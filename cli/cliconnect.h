#pragma once

#include "cli/cliarguments.h"

#include <QString>

#include <functional>
#include <memory>

class BmuLink;
class SimServer;

namespace Cli {

// Connects the link to the BMU of the command line: the one of --bmu, or with
// --demo a simulated BMU started on 127.0.0.1 for the run (kept in *sim).
// progress gets the line that names the endpoint. False with the reason in
// *error when the simulator does not start or the connection fails.
bool connectBmu(const Options &options, BmuLink *link, std::unique_ptr<SimServer> *sim,
                const std::function<void(const QString &)> &progress, QString *error);

// The endpoint of that BMU without connecting to it (the simulator of --demo
// is started here). False with the reason in *error when it does not start.
bool bmuEndpoint(const Options &options, std::unique_ptr<SimServer> *sim, QString *host, quint16 *port,
                 QString *error);

// The scale of the protocol's waits that tests ask for with
// LINKWISE_TIMING_SCALE: a number above 0 and at most 1; 1 when it is unset or
// anything else.
double timingScaleFromEnvironment();
// Only the built-in simulator or a BMU on loopback (a simulator) is ever
// talked to faster than the BMU's own waits.
bool timingScaleAllowed(const Options &options);

// The shortest interval the MQTT bridge takes: the monitor's, at the pace of
// the BMU's waits (faster only against a simulator, as the tests run it).
int minimumBridgeIntervalMs(const Options &options);

} // namespace Cli
