/*
 * Derives facts from what the BMU last reported, using pure functions. The family comes from the
 * serial, or stays as it was for an unknown serial. The battery model is the family list's entry
 * at the configuration's index. An LV refresh keeps the earlier module count. The grid and phase
 * lists are indexed by their codes.
 */
#include "live/sessionfacts.h"

namespace SessionFacts {

Config::Family listFamily(Config::Family current, const QString &serial)
{
    const Config::Family reported = Config::familyOf(serial);
    return reported == Config::Family::Unknown ? current : reported;
}

BatteryModel batteryModelOf(const Config::ReadDisplay &configuration, Config::Family listFamily)
{
    // QList::value gives an empty name past the end, and that name is converted to a model.
    return batteryModelFromName(Config::batteryTypes(listFamily).value(configuration.batteryIndex));
}

BatteryModel batteryModelOf(const Config::WriteInput &written, Config::Family listFamily)
{
    return batteryModelFromName(Config::batteryTypes(listFamily).value(written.batteryIndex));
}

int moduleCountAfter(int previous, const SystemInfo &info)
{
    return info.hv() ? info.moduleCount : previous;
}

bool rxaSecondPass(BatteryModel model, int moduleCount)
{
    return model == BatteryModel::RXA && moduleCount == 5;
}

QStringList gridModes()
{
    return {QStringLiteral("Off Grid"), QStringLiteral("On Grid"), QStringLiteral("Backup")};
}

QStringList phaseNames()
{
    return {QStringLiteral("Single"), QStringLiteral("Three")};
}

} // namespace SessionFacts
