#pragma once

#include "live/bmsblock.h"
#include "live/systeminfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// What the bridge publishes about a battery, as pure rules over what a
// refresh and a BMS read decoded. Topics, under a prefix P and the BMU's
// serial number:
//
//   P/SERIAL/availability   "online" / "offline" (retained; also the last will)
//   P/SERIAL/system         the whole battery, one JSON object (retained)
//   P/SERIAL/bms/N          BMS N, one JSON object (retained)
//
// The JSON objects follow one convention: numbers as numbers, the unit in the
// key (voltageV, cellMaxMv, currentA), texts without the window's trailing
// ";", null where the battery reports nothing, a "version" of the layout and
// the "time" of the reading (UTC, ISO 8601 with milliseconds) in each.
namespace MqttPayload {

// The layout of the objects; raised when a key changes meaning or goes.
constexpr int Version = 1;

const char *const Online = "online";
const char *const Offline = "offline";

// The serial number as one topic level: printable ASCII without "/", "+",
// "#" and blanks (each such character becomes "_"); "unknown" when empty.
QString serialLevel(const QString &serial);

QString availabilityTopic(const QString &prefix, const QString &serial);
QString systemTopic(const QString &prefix, const QString &serial);
QString bmsTopic(const QString &prefix, const QString &serial, int bms);

// The sign of a current as words: negative is "charging", positive
// "discharging", zero "idle".
QString direction(int deciAmps);

// Warning or alarm lines as texts without their trailing ";".
QStringList texts(const QStringList &lines);

// What the system state says about where the extreme cells are: taken from
// the last read of each BMS, so it is only as fresh as the round robin.
struct CellPosition
{
    int bms = 0;  // 1-based; 0 = not known (no BMS read yet)
    int cell = 0; // the cell's number within its BMS
    int milliVolts = 0;
};
struct CellPositions
{
    CellPosition highest;
    CellPosition lowest;
};
// The highest and the lowest cell among the BMS read so far (first pass of
// each read, as its BMS reports its own extremes); the lower BMS number wins
// a tie.
CellPositions cellPositions(const QMap<int, BmsBlock::Data> &lastReads);

// P/SERIAL/system: the battery as the overview shows it, in numbers.
QJsonObject systemState(const SystemInfo &info, const CellPositions &positions, const QDateTime &readAt);

// P/SERIAL/bms/N: one BMS read (both passes of an RXA tower of five modules),
// every cell and temperature in the cells table's order.
QJsonObject bmsState(int bms, BatteryModel model, const QVector<BmsBlock::Data> &passes,
                     const QDateTime &readAt);

// The compact UTF-8 text of a payload.
QByteArray text(const QJsonObject &object);

// "2026-12-13T21:16:34.123Z"
QString timeText(const QDateTime &when);

} // namespace MqttPayload
