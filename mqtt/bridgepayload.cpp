/*
 * Turns a decoded refresh and BMS reads into MQTT topics and compact JSON payloads. Each topic
 * builder passes the serial through serialLevel(), so it fills exactly one topic level. The state
 * builders take the report module's JSON objects and stamp them with the layout version and the
 * UTC time of the reading. Stamped keys overwrite any keys of the same name that the report
 * already holds.
 */
#include "mqtt/bridgepayload.h"

#include "report/jsonconventions.h"
#include "report/jsonreport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace MqttPayload {

namespace {

// Zero and negative numbers become JSON null, so an unknown BMS or cell number (0) is published as
// null, not 0.
QJsonValue positive(int number)
{
    return number > 0 ? QJsonValue(number) : QJsonValue();
}

// Both objects start alike: the layout, the time of the reading.
QJsonObject stamped(const QDateTime &readAt)
{
    return QJsonObject{{QStringLiteral("version"), Version}, {QStringLiteral("time"), timeText(readAt)}};
}

} // namespace

QString serialLevel(const QString &serial)
{
    if (serial.isEmpty())
        return QStringLiteral("unknown");
    QString level = serial;
    // Blanks and control characters (up to 0x20), DEL and non-ASCII (0x7F and up), and "/", "+"
    // and "#" each become "_". So "AB/C D" gives "AB_C_D", and the length never changes.
    for (QChar &c : level) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('/') || c == QLatin1Char('+') ||
            c == QLatin1Char('#'))
            c = QLatin1Char('_');
    }
    return level;
}

QString availabilityTopic(const QString &prefix, const QString &serial)
{
    return QStringLiteral("%1/%2/availability").arg(prefix, serialLevel(serial));
}

QString systemTopic(const QString &prefix, const QString &serial)
{
    return QStringLiteral("%1/%2/system").arg(prefix, serialLevel(serial));
}

QString bmsTopic(const QString &prefix, const QString &serial, int bms)
{
    // The second arg() fills %3 after the first has filled %1 and %2. Prefix "home", serial "X1"
    // and BMS 2 give "home/X1/bms/2".
    return QStringLiteral("%1/%2/bms/%3").arg(prefix, serialLevel(serial)).arg(bms);
}

QString direction(int deciAmps)
{
    return Report::currentDirection(deciAmps);
}

QStringList texts(const QStringList &lines)
{
    return Report::plainTexts(lines);
}

CellPositions cellPositions(const QMap<int, BmsBlock::Data> &lastReads)
{
    CellPositions p;
    // QMap iterates in ascending BMS number, bms == 0 marks "nothing picked yet", and only a
    // strictly higher or lower value replaces a pick. So if BMS 1 and BMS 2 both report 3400 mV,
    // the highest stays BMS 1.
    for (auto it = lastReads.begin(); it != lastReads.end(); ++it) {
        const BmsBlock::Data &d = it.value();
        if (p.highest.bms == 0 || d.maxCellMilliVolts > p.highest.milliVolts)
            p.highest = {it.key(), d.maxCellNumber, d.maxCellMilliVolts};
        if (p.lowest.bms == 0 || d.minCellMilliVolts < p.lowest.milliVolts)
            p.lowest = {it.key(), d.minCellNumber, d.minCellMilliVolts};
    }
    return p;
}

namespace {

// A report's object with the reading's "version" and "time" in it.
QJsonObject stampedReport(QJsonObject report, const QDateTime &readAt)
{
    const QJsonObject stamp = stamped(readAt);
    for (auto it = stamp.begin(); it != stamp.end(); ++it)
        report.insert(it.key(), it.value());
    return report;
}

} // namespace

QJsonObject systemState(const SystemInfo &info, const CellPositions &positions, const QDateTime &readAt)
{
    // The same values as the command line's and the bundle's, and where the
    // extreme cells are as the last BMS reads say.
    QJsonObject o = stampedReport(Report::systemJson(info), readAt);
    o.insert(QStringLiteral("cellMaxBms"), positive(positions.highest.bms));
    // The cell number is published only when its BMS is known, otherwise null.
    o.insert(QStringLiteral("cellMaxNumber"),
             positions.highest.bms > 0 ? positive(positions.highest.cell) : QJsonValue());
    o.insert(QStringLiteral("cellMinBms"), positive(positions.lowest.bms));
    o.insert(QStringLiteral("cellMinNumber"),
             positions.lowest.bms > 0 ? positive(positions.lowest.cell) : QJsonValue());
    return o;
}

QJsonObject bmsState(int bms, BatteryModel model, const QVector<BmsBlock::Data> &passes,
                     const QDateTime &readAt)
{
    Report::BmsReading reading;
    reading.number = bms;
    reading.model = model;
    reading.passes = passes;
    return stampedReport(Report::bmsJson(reading), readAt);
}

QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString timeText(const QDateTime &when)
{
    // Converted to UTC first, so the literal Z holds whatever zone readAt is in.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace MqttPayload
