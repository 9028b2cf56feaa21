#pragma once

#include <QDateTime>
#include <QVector>

// One sample of the monitor: the live values of one refresh of the system
// information block, in physical units.
struct TrendSample
{
    QDateTime time;            // recordings keep it to the second
    double soc = 0;            // %
    double batteryVoltage = 0; // V
    double current = 0;        // A; 0 or positive discharging, negative charging
    double power = 0;          // W
    int maxCellMilliVolts = 0;
    int minCellMilliVolts = 0;
    int maxCellTemperature = 0; // degrees C
    int minCellTemperature = 0;
    QVector<quint16> warnings; // warning words as the BMU reports them

    int cellSpreadMilliVolts() const { return maxCellMilliVolts - minCellMilliVolts; }

    bool operator==(const TrendSample &o) const
    {
        return time == o.time && soc == o.soc && batteryVoltage == o.batteryVoltage && current == o.current &&
               power == o.power && maxCellMilliVolts == o.maxCellMilliVolts &&
               minCellMilliVolts == o.minCellMilliVolts && maxCellTemperature == o.maxCellTemperature &&
               minCellTemperature == o.minCellTemperature && warnings == o.warnings;
    }
    bool operator!=(const TrendSample &o) const { return !(*this == o); }
};
