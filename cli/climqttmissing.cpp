// linkwise-cli mqtt where the build has no MQTT client: libmosquitto is not
// packaged for MinGW, so the Windows build leaves the bridge out.

#include "cli/climqtt.h"

#include <cstdio>

namespace Cli {

int runMqttBridge(QCoreApplication &, const Options &)
{
    std::fprintf(stderr, "linkwise-cli: this build has no MQTT bridge (it needs libmosquitto)\n");
    return 1;
}

} // namespace Cli
