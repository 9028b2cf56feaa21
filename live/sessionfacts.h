#pragma once

#include "live/batterymodel.h"
#include "live/configuration.h"
#include "live/systeminfo.h"

#include <QString>
#include <QStringList>

// What follows from the last things a BMU reported, as every front end uses
// it: the window's header bar and setup lists, the command line and the
// service tools all take these facts from one place.
namespace SessionFacts {

// The family whose lists the setup box holds after a refresh that reported
// serial: a serial of no known family leaves the lists, and so the family,
// as they were.
Config::Family listFamily(Config::Family current, const QString &serial);

// The battery model once a configuration was read: the entry of the lists'
// family at the code's index; Unknown when the index is past the end (or no
// family is known), and the box then shows no item.
BatteryModel batteryModelOf(const Config::ReadDisplay &configuration, Config::Family listFamily);
// The battery model once a setting was confirmed: the chosen entry.
BatteryModel batteryModelOf(const Config::WriteInput &written, Config::Family listFamily);

// The module count after a refresh: an HV refresh reports it; an LV tower
// has none and the count kept before stays (0: none known).
int moduleCountAfter(int previous, const SystemInfo &info);

// Whether a BMS read takes a second pass (module 5 of an RXA tower).
bool rxaSecondPass(BatteryModel model, int moduleCount);

// The grid modes and phases in the order of their codes; the setup box's
// lists hold the same names.
QStringList gridModes();
QStringList phaseNames();

} // namespace SessionFacts
