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
        // One refusal at a step of each kind of exchange; the ones after it
        // must work as before.
        {"exceptions",
         [](SimOptions &o) {
             for (const char *text : {"03@0500#5:04", "03@0010#7:02", "03@0558#9:06", "10@05A0#3:0B",
                                      "10@05F7#4:03", "03@0551#6:05"}) {
                 SimException e;
                 SimException::parse(QString::fromLatin1(text), &e);
                 o.exceptions.append(e);
             }
         }},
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
