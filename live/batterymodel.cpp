/*
 * Maps the six battery models to and from their three-letter names through one shared table, and
 * sorts them into the high- and low-voltage families.
 */
#include "live/batterymodel.h"

namespace {

struct Named
{
    BatteryModel model;
    const char *name;
};

// Both lookups walk this table; Unknown has no entry, so its name is empty.
constexpr Named Models[] = {
    {BatteryModel::RXA, "RXA"}, {BatteryModel::RXB, "RXB"}, {BatteryModel::RXC, "RXC"},
    {BatteryModel::RYA, "RYA"}, {BatteryModel::RYB, "RYB"}, {BatteryModel::RYC, "RYC"},
};

} // namespace

QString batteryModelName(BatteryModel model)
{
    for (const Named &n : Models) {
        if (n.model == model)
            return QString::fromLatin1(n.name);
    }
    return QString();
}

BatteryModel batteryModelFromName(const QString &name)
{
    for (const Named &n : Models) {
        if (name == QLatin1String(n.name))
            return n.model;
    }
    return BatteryModel::Unknown;
}

bool isHighVoltage(BatteryModel model)
{
    // Unknown belongs to neither family, so both tests return false for it.
    return model == BatteryModel::RXA || model == BatteryModel::RXB || model == BatteryModel::RXC;
}

bool isLowVoltage(BatteryModel model)
{
    return model == BatteryModel::RYA || model == BatteryModel::RYB || model == BatteryModel::RYC;
}
