#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The rows a merge takes from another archive file are outside input: a
// laptop's file may be damaged or not be what it says. Each row is checked
// before anything of it is written; a row that fails stops the merge with
// its reason, and nothing of that merge is kept.
namespace SourceRows {

// Devices of a log: 0 the BMU, 1..64 the BMS.
constexpr int LastDevice = 64;

// A battery: its serial number (1 to 19 printable ASCII characters, as the
// BMU's serial register holds it) and family ("HV", "LV" or empty).
QString batteryError(const QString &serial, const QString &family);

// A visit: its uid (1 to 64 letters, digits and "-") and start time (ISO 8601,
// "yyyy-MM-ddThh:mm:ssZ"); *started is set when it is right.
QString visitError(const QString &uid, const QString &startedText, QDateTime *started);

// A stored log record: its device and its 30 bytes, which must be a record
// (not erased or blank).
QString recordError(int device, const QByteArray &raw);

// A tower of a visit: a BMS number from 1 to 64.
QString towerError(int number);

// The visit times the archive writes and reads: ISO 8601 in UTC, to the second.
QString timeText(const QDateTime &time);
QDateTime parseTime(const QString &text);

} // namespace SourceRows
