#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The levels of the health check, kept in a rules file (JSON) so that the
// service company can tighten or widen them without a new program. The
// defaults ship inside the program (:/health/rules.json); a file of the
// same form replaces them (linkwise-cli --rules FILE, a setting of the
// window).
//
//   {
//     "version": 1,
//     "cell-spread":        {"warningMilliVolts": 120, "faultMilliVolts": 200},
//     "cell-outlier":       {"warningMilliVolts": 50},
//     "temperature-high":   {"warningCelsius": 50, "faultCelsius": 60},
//     "temperature-low":    {"warningCelsius": 0},
//     "temperature-spread": {"warningCelsius": 10},
//     "sensor-implausible": {"lowestCelsius": -40, "highestCelsius": 120},
//     "soc-spread":         {"warningPercent": 10},
//     "event-repeated":     {"warningCount": 3}
//   }
//
// When a level is crossed, for every rule:
//   cell-spread         highest - lowest >= the level (120 mV warns, 119 does not)
//   cell-outlier        |cell - median of its BMS| > the level (50 mV does not warn, 51 does)
//   temperature-high    a sensor >= the level (50 C warns, 60 C is a fault)
//   temperature-low     a sensor < the level (0 C does not warn, -1 C does)
//   temperature-spread  hottest - coldest of a BMS > the level (10 C does not warn)
//   sensor-implausible  a reading < lowest or > highest (both ends are plausible)
//   soc-spread          highest - lowest SOC of the BMS > the level (10.0 points does not warn)
//   event-repeated      the same event >= the level times (3 warns, 2 does not)
//
// Every field must be there, a whole number within its range; no other key
// may appear; a warning level may not lie beyond its fault level, nor the
// lowest plausible reading above the highest. A file of a later version than
// this program reads is refused, not guessed at.
namespace Health {

struct Rules
{
    static constexpr int Version = 1;

    int cellSpreadWarningMv = 120;
    int cellSpreadFaultMv = 200;
    int cellOutlierMv = 50;
    int temperatureHighWarning = 50;
    int temperatureHighFault = 60;
    int temperatureLowWarning = 0;
    int temperatureSpreadWarning = 10;
    int sensorLowest = -40;
    int sensorHighest = 120;
    int socSpreadWarning = 10;
    int eventRepeatedWarning = 3;

    bool operator==(const Rules &o) const;
};

// Reads a rules file's content; nothing, and *reason says what is wrong
// (naming the field as "section.key"), when it is refused.
std::optional<Rules> parseRules(const QByteArray &json, QString *reason);
// The same from a file; a file that cannot be read, or holds more than
// MaxRulesFileBytes, is refused with its path.
constexpr qint64 MaxRulesFileBytes = 1024 * 1024;
std::optional<Rules> loadRules(const QString &path, QString *reason);

// The rules file that ships with the program, and the rules it holds.
QByteArray shippedRulesJson();
Rules shippedRules();

// A rules file holding rules (written as the shipped one is laid out).
QByteArray rulesJson(const Rules &rules);

} // namespace Health
