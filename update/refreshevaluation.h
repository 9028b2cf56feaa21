#pragma once

#include "live/systeminfo.h"
#include "update/updatefiles.h"

// After every refresh the update files are evaluated again against what the
// BMU reported: the BMS firmware, then the BMU firmware (so the BMU is left
// selected and its image armed), then the parameter tables.

// What the system runs for a target: the version of its running section and
// that section ("A" or "B", as the overview's version text ends).
RunningFirmware runningFirmware(const SystemInfo &info, FirmwareTarget target);

struct RefreshEvaluation
{
    FirmwareEvaluation bms;
    FirmwareEvaluation bmu; // the last one: the image armed after a refresh
    TableEvaluation table;
};

RefreshEvaluation evaluateAfterRefresh(const QStringList &listing, const FileReader &read,
                                       const SystemInfo &info);
