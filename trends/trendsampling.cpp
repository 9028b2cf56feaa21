/*
 * Turns the fixed-point fields of one refresh's system information into a trend sample in plain
 * units, and tells whether the block came whole.
 */
#include "trends/trendsampling.h"

#include "live/infoblock.h"

#include <cstdlib>

namespace TrendSampling {

TrendSample fromSystemInfo(const SystemInfo &info, const QDateTime &time)
{
    TrendSample s;
    s.time = time;
    s.soc = info.socPercent;
    s.batteryVoltage = info.batteryCentiVolts / 100.0;
    s.current = info.currentDeciAmps / 10.0;
    // 0.01 V x 0.1 A = 1 mW, rounded half up to 0.01 W as the overview shows it.
    const qint64 milliWatts = qint64(std::abs(info.outputCentiVolts)) * std::abs(info.currentDeciAmps);
    // Integer division on a non-negative count rounds half up, e.g. 4999 x 7 = 34993 mW; (34993 +
    // 5) / 10 = 3499, so 34.99 W.
    s.power = double((milliWatts + 5) / 10) / 100.0;
    s.maxCellMilliVolts = info.maxCellCentiVolts * 10;
    s.minCellMilliVolts = info.minCellCentiVolts * 10;
    s.maxCellTemperature = info.maxCellTemperature;
    s.minCellTemperature = info.minCellTemperature;
    s.warnings = {info.warnings};
    return s;
}

bool isComplete(const SystemInfo &info)
{
    return info.block.size() == InfoBlock::BlockSize;
}

} // namespace TrendSampling
