#pragma once

// The fault switches of the simulated BMU as the soaks run them: each on its
// own, then all of them together.

#include "sim/simserver.h"

#include <functional>
#include <vector>

struct FaultSwitch
{
    const char *name;
    std::function<void(SimOptions &)> apply;
};

inline const std::vector<FaultSwitch> &faultSwitches()
{
    static const std::vector<FaultSwitch> all = {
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
