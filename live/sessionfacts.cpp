#include "live/sessionfacts.h"

namespace SessionFacts {

Config::Family listFamily(Config::Family current, const QString &serial)
{
    const Config::Family reported = Config::familyOf(serial);
    return reported == Config::Family::Unknown ? current : reported;
}

QString batteryTypeOf(const Config::ReadDisplay &configuration, Config::Family listFamily)
{
    return Config::batteryTypes(listFamily).value(configuration.batteryIndex);
}

QString batteryTypeOf(const Config::WriteInput &written, Config::Family listFamily)
{
    return Config::batteryTypes(listFamily).value(written.batteryIndex);
}

QString moduleCountAfter(const QString &previous, const SystemInfo &info)
{
    return info.hv() ? info.identity.moduleCount : previous;
}

bool rxaSecondPass(const QString &batteryType, const QString &moduleCount)
{
    return batteryType == QLatin1String("RXA") && moduleCount == QLatin1String("5");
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
