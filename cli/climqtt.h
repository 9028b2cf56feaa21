#pragma once

#include "cli/cliarguments.h"

class QCoreApplication;

namespace Cli {

// linkwise-cli mqtt: the read-only bridge (mqtt/mqttbridge.h) on a session
// with the BMU of --bmu or --demo. It runs until it is asked to stop:
// SIGTERM ends it with 0, as a service manager expects of a service stopped
// on purpose, Ctrl-C (SIGINT) with 130, as a shell reports a command ended
// so; either way "offline" is published first. 1 when the broker refuses the
// login or the password or CA file cannot be read, 2 for an interval below
// the shortest. What the bridge does, and why a reading is missing, goes to
// standard error one line each. Where this build has no MQTT client
// (Windows), the command says so and ends with 1.
int runMqttBridge(QCoreApplication &app, const Options &options);

} // namespace Cli
