#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The conventions of every JSON object the tool prints or keeps (the command
// line, the support bundle, the bridge's payloads, the health check):
//
// - numbers as numbers, one unit per quantity, named in the key: voltageV,
//   cellMaxMv, currentA, powerW, socPercent, temperatureC;
// - a signed current says which sign charges: currentA is negative while
//   charging, and "direction" says "charging", "discharging" or "idle";
// - texts as the window words them, without its trailing separators
//   ("Cell Over Voltage", not "Cell Over Voltage;"); null where the battery
//   reports nothing;
// - register bytes and list indexes that only the protocol needs under one
//   "raw" object;
// - a "version" of the layout in every top-level object, raised when a key
//   changes meaning or goes (new keys may come without it).
namespace Report {

constexpr int JsonVersion = 1;

// object with "version" set, as a top-level object carries it.
QJsonObject versioned(QJsonObject object);

// The sign of a current in 0.1 A as words: negative is "charging", positive
// "discharging", zero "idle".
QString currentDirection(int deciAmps);

// A window text without its trailing separators and blanks.
QString plainText(const QString &text);
// Lines of warnings or alarms, each a plain text; empty lines dropped.
QStringList plainTexts(const QStringList &lines);

} // namespace Report
