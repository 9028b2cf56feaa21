#include "mqtt/bridgepayload.h"

#include "live/bmscells.h"
#include "live/configuration.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace MqttPayload {

namespace {

QJsonArray numberArray(const QVector<int> &numbers)
{
    QJsonArray a;
    for (int n : numbers)
        a.append(n);
    return a;
}

QJsonValue positive(int number)
{
    return number > 0 ? QJsonValue(number) : QJsonValue();
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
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
    return QStringLiteral("%1/%2/bms/%3").arg(prefix, serialLevel(serial)).arg(bms);
}

QString direction(int deciAmps)
{
    if (deciAmps < 0)
        return QStringLiteral("charging");
    return deciAmps > 0 ? QStringLiteral("discharging") : QStringLiteral("idle");
}

QStringList texts(const QStringList &lines)
{
    QStringList out;
    for (QString line : lines) {
        while (line.endsWith(QLatin1Char(';')))
            line.chop(1);
        out << line.trimmed();
    }
    return out;
}

CellPositions cellPositions(const QMap<int, BmsBlock::Data> &lastReads)
{
    CellPositions p;
    for (auto it = lastReads.begin(); it != lastReads.end(); ++it) {
        const BmsBlock::Data &d = it.value();
        if (p.highest.bms == 0 || d.maxCellMilliVolts > p.highest.milliVolts)
            p.highest = {it.key(), d.maxCellNumber, d.maxCellMilliVolts};
        if (p.lowest.bms == 0 || d.minCellMilliVolts < p.lowest.milliVolts)
            p.lowest = {it.key(), d.minCellNumber, d.minCellMilliVolts};
    }
    return p;
}

QJsonObject systemState(const SystemInfo &info, const CellPositions &positions, const QDateTime &readAt)
{
    const OverviewText::Identity &id = info.identity;
    QJsonObject o = stamped(readAt);
    o.insert(QStringLiteral("serial"), id.serial);
    o.insert(QStringLiteral("family"), textOrNull(Config::familyName(Config::familyOf(id.serial))));
    o.insert(QStringLiteral("batteryType"), id.batteryType);
    o.insert(QStringLiteral("bmsCount"), info.bmsCount);
    // An HV unit byte holds the modules per BMS in its low hexadecimal digit.
    bool modulesOk = false;
    const int modules = id.moduleCount.toInt(&modulesOk, 16);
    o.insert(QStringLiteral("modules"), info.hv() && modulesOk ? QJsonValue(modules) : QJsonValue());
    o.insert(QStringLiteral("socPercent"), info.socPercent);
    o.insert(QStringLiteral("voltageV"), info.batteryCentiVolts / 100.0);
    o.insert(QStringLiteral("outputVoltageV"), info.outputCentiVolts / 100.0);
    // The BMU reports the current signed, negative while charging; the
    // window's power is the output voltage times the current's magnitude,
    // given here the current's sign so that both read the same way.
    o.insert(QStringLiteral("currentA"), info.currentDeciAmps / 10.0);
    o.insert(QStringLiteral("direction"), direction(info.currentDeciAmps));
    const qint64 centiWatts = OverviewText::powerCentiWatts(info.outputCentiVolts, info.currentDeciAmps);
    o.insert(QStringLiteral("powerW"), (info.currentDeciAmps < 0 ? -centiWatts : centiWatts) / 100.0);
    // The BMU reports its cell extremes in 0.01 V.
    const int maxMv = info.maxCellCentiVolts * 10;
    const int minMv = info.minCellCentiVolts * 10;
    o.insert(QStringLiteral("cellMaxMv"), maxMv);
    o.insert(QStringLiteral("cellMinMv"), minMv);
    o.insert(QStringLiteral("cellSpreadMv"), maxMv - minMv);
    o.insert(QStringLiteral("cellMaxBms"), positive(positions.highest.bms));
    o.insert(QStringLiteral("cellMaxNumber"),
             positions.highest.bms > 0 ? positive(positions.highest.cell) : QJsonValue());
    o.insert(QStringLiteral("cellMinBms"), positive(positions.lowest.bms));
    o.insert(QStringLiteral("cellMinNumber"),
             positions.lowest.bms > 0 ? positive(positions.lowest.cell) : QJsonValue());
    o.insert(QStringLiteral("cellTempMaxC"), info.maxCellTemperature);
    o.insert(QStringLiteral("cellTempMinC"), info.minCellTemperature);
    // Register 0x0508 means something on HV systems only (the window hides it on LV).
    o.insert(QStringLiteral("temperatureC"), info.hv() ? QJsonValue(info.temperature) : QJsonValue());
    const QStringList warnings = texts(InfoBlock::warningLines(info.warnings));
    o.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(warnings));
    o.insert(QStringLiteral("warningBits"), int(info.warnings));
    o.insert(QStringLiteral("alarmCount"), warnings.size());
    o.insert(QStringLiteral("bmuFirmware"), id.bmuVersion);
    o.insert(QStringLiteral("bmsFirmware"), id.bmsVersion);
    o.insert(QStringLiteral("tableVersion"), info.live.tableVersion);
    o.insert(QStringLiteral("inverter"), id.inverterName);
    o.insert(QStringLiteral("grid"), id.grid);
    o.insert(QStringLiteral("phase"), id.phase);
    return o;
}

QJsonObject bmsState(int bms, BatteryModel model, const QVector<BmsBlock::Data> &passes,
                     const QDateTime &readAt)
{
    QJsonObject o = stamped(readAt);
    o.insert(QStringLiteral("bms"), bms);
    if (passes.isEmpty())
        return o;
    // The values come from the first pass; a second pass only adds cells.
    const BmsBlock::Data &d = passes.first();
    const BmsCells::Cells cells = BmsCells::assemble(BmsBlock::shapeOf(model), passes);
    o.insert(QStringLiteral("serial"), d.serial);
    o.insert(QStringLiteral("socPercent"), d.socPermille / 10.0);
    o.insert(QStringLiteral("voltageV"), d.totalDeciVolts / 10.0);
    o.insert(QStringLiteral("outputVoltageV"), d.outputDeciVolts / 10.0);
    o.insert(QStringLiteral("currentA"), d.currentDeciAmps / 10.0);
    o.insert(QStringLiteral("direction"), direction(d.currentDeciAmps));
    o.insert(QStringLiteral("cellMaxMv"), d.maxCellMilliVolts);
    o.insert(QStringLiteral("cellMaxNumber"), d.maxCellNumber);
    o.insert(QStringLiteral("cellMinMv"), d.minCellMilliVolts);
    o.insert(QStringLiteral("cellMinNumber"), d.minCellNumber);
    o.insert(QStringLiteral("cellSpreadMv"), d.maxCellMilliVolts - d.minCellMilliVolts);
    o.insert(QStringLiteral("tempMaxC"), d.maxTemperature);
    o.insert(QStringLiteral("tempMaxNumber"), d.maxTemperatureNumber);
    o.insert(QStringLiteral("tempMinC"), d.minTemperature);
    o.insert(QStringLiteral("tempMinNumber"), d.minTemperatureNumber);
    o.insert(QStringLiteral("cellsMv"), numberArray(cells.milliVolts));
    o.insert(QStringLiteral("temperaturesC"), numberArray(cells.temperatures));
    const QStringList alarms = texts(BmsBlock::alarmLines(d.warning3));
    o.insert(QStringLiteral("alarms"), QJsonArray::fromStringList(alarms));
    o.insert(QStringLiteral("alarmCount"), alarms.size());
    o.insert(QStringLiteral("warningLevel1Bits"), int(d.warning1));
    o.insert(QStringLiteral("warningLevel2Bits"), int(d.warning2));
    o.insert(QStringLiteral("warningLevel3Bits"), int(d.warning3));
    o.insert(QStringLiteral("faultCode1Bits"), int(d.fault1));
    o.insert(QStringLiteral("faultCode2Bits"), int(d.fault2));
    o.insert(QStringLiteral("firmware"), BmsBlock::firmwareText(d.block));
    return o;
}

QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString timeText(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace MqttPayload
