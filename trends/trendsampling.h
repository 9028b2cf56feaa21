#pragma once

#include "charts/trendsample.h"
#include "live/systeminfo.h"

#include <QDateTime>

namespace TrendSampling {

// The trend sample of one refresh taken at `time`: SOC in %, the battery
// voltage (0.01 V) in V, the current (0.1 A, negative while charging) in A,
// the power as the overview shows it (output voltage times the current's
// magnitude) in W to
// 0.01 W, the cell extremes (0.01 V) in mV, the temperature extremes
// in degrees C and the BMU's warning word.
TrendSample fromSystemInfo(const SystemInfo &info, const QDateTime &time);

// Whether a refresh brought a whole system information block: a refresh
// whose first reply went missing assembles a short block, which holds no
// live values.
bool isComplete(const SystemInfo &info);

} // namespace TrendSampling
