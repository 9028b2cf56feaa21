#include "report/jsonreport.h"

#include "live/bmscells.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"
#include "live/sessionfacts.h"

#include <QJsonArray>

namespace Report {

namespace {

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString familyText(Config::Family family)
{
    const QString name = Config::familyName(family);
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QJsonArray textArray(const QStringList &texts)
{
    QJsonArray a;
    for (const QString &t : texts)
        a.append(t);
    return a;
}

QJsonArray numberArray(const QVector<int> &numbers)
{
    QJsonArray a;
    for (int n : numbers)
        a.append(n);
    return a;
}

// The number inside a window text such as "Power:512.00W".
double numberIn(const QString &text, const QString &prefix, const QString &suffix)
{
    QString t = text;
    if (t.startsWith(prefix))
        t.remove(0, prefix.size());
    if (t.endsWith(suffix))
        t.chop(suffix.size());
    return t.toDouble();
}

} // namespace

QJsonObject systemJson(const SystemInfo &info)
{
    const OverviewText::Identity &id = info.identity;
    const OverviewText::LiveValues &live = info.live;
    QJsonObject o;
    o.insert(QStringLiteral("serial"), id.serial);
    o.insert(QStringLiteral("family"), familyText(Config::familyOf(id.serial)));
    o.insert(QStringLiteral("bmuFirmware"), id.bmuVersion);
    o.insert(QStringLiteral("bmsFirmware"), id.bmsVersion);
    o.insert(QStringLiteral("parameterTable"), live.tableVersion);
    o.insert(QStringLiteral("inverter"), id.inverterName);
    // The window shows the counts as digits; an HV unit byte may hold a
    // hexadecimal digit above 9, which is no number of BMS the window offers.
    o.insert(QStringLiteral("bmsCountText"), id.bmsCount);
    o.insert(QStringLiteral("bmsCount"), info.bmsCount);
    if (info.hv()) {
        bool ok = false;
        const int modules = id.moduleCount.toInt(&ok, 16);
        o.insert(QStringLiteral("modules"), ok ? QJsonValue(modules) : QJsonValue());
        o.insert(QStringLiteral("temperature"), info.temperature);
    } else {
        o.insert(QStringLiteral("modules"), QJsonValue());
        o.insert(QStringLiteral("temperature"), QJsonValue());
    }
    o.insert(QStringLiteral("batteryType"), id.batteryType);
    o.insert(QStringLiteral("grid"), id.grid);
    o.insert(QStringLiteral("phase"), id.phase);
    o.insert(QStringLiteral("soc"), info.socPercent);
    o.insert(QStringLiteral("current"), info.currentDeciAmps / 10.0);
    o.insert(QStringLiteral("status"), live.statusText);
    o.insert(QStringLiteral("batteryVoltage"), info.batteryCentiVolts / 100.0);
    o.insert(QStringLiteral("outputVoltage"), info.outputCentiVolts / 100.0);
    o.insert(QStringLiteral("power"),
             numberIn(live.powerText, QStringLiteral("Power:"), QStringLiteral("W")));
    o.insert(QStringLiteral("maxCellVoltage"), info.maxCellCentiVolts / 100.0);
    o.insert(QStringLiteral("minCellVoltage"), info.minCellCentiVolts / 100.0);
    o.insert(QStringLiteral("maxCellTemperature"), info.maxCellTemperature);
    o.insert(QStringLiteral("minCellTemperature"), info.minCellTemperature);
    o.insert(QStringLiteral("warningBits"), int(info.warnings));
    o.insert(QStringLiteral("warnings"), textArray(InfoBlock::warningLines(info.warnings)));
    return o;
}

QJsonObject configurationJson(const Config::ReadDisplay &d, Config::Family family)
{
    QJsonObject o;
    o.insert(QStringLiteral("inverterCode"), d.inverterCode);
    o.insert(QStringLiteral("inverter"), d.inverterName);
    o.insert(QStringLiteral("unitByte"), d.unitByte);
    o.insert(QStringLiteral("units"), d.unitText);
    o.insert(QStringLiteral("unitCaption"), Config::unitCaption(family));
    o.insert(QStringLiteral("batteryTypeIndex"), d.batteryIndex);
    o.insert(QStringLiteral("batteryType"),
             textOrNull(batteryModelName(SessionFacts::batteryModelOf(d, family))));
    o.insert(QStringLiteral("gridIndex"), d.gridIndex);
    o.insert(QStringLiteral("grid"), textOrNull(SessionFacts::gridModes().value(d.gridIndex)));
    o.insert(QStringLiteral("phaseIndex"), d.phaseIndex);
    o.insert(QStringLiteral("phase"), textOrNull(SessionFacts::phaseNames().value(d.phaseIndex)));
    return o;
}

QJsonObject writtenJson(const Config::WriteInput &input, Config::Family family)
{
    QJsonObject o;
    o.insert(QStringLiteral("inverter"), input.inverterText);
    o.insert(QStringLiteral("inverterCode"), Config::inverterCode(input.inverterText));
    o.insert(QStringLiteral("units"), input.unitText.trimmed().toInt());
    o.insert(QStringLiteral("batteryType"), batteryModelName(SessionFacts::batteryModelOf(input, family)));
    o.insert(QStringLiteral("batteryTypeIndex"), input.batteryIndex);
    o.insert(QStringLiteral("grid"), SessionFacts::gridModes().value(input.gridIndex));
    o.insert(QStringLiteral("gridIndex"), input.gridIndex);
    o.insert(QStringLiteral("phase"), SessionFacts::phaseNames().value(input.phaseIndex));
    o.insert(QStringLiteral("phaseIndex"), input.phaseIndex);
    return o;
}

QJsonObject bmsJson(const BmsReading &reading)
{
    QJsonObject o;
    o.insert(QStringLiteral("bms"), reading.number);
    o.insert(QStringLiteral("batteryType"), batteryModelName(reading.model));
    o.insert(QStringLiteral("passes"), reading.passes.size());
    if (reading.passes.isEmpty())
        return o;
    // The values come from the first pass; a second pass only adds cells.
    const BmsBlock::Data &d = reading.passes.first();
    const QStringList shown = BmsBlock::valueList(d.block);
    o.insert(QStringLiteral("serial"), d.serial);
    o.insert(QStringLiteral("soc"), d.socPermille / 10.0);
    o.insert(QStringLiteral("totalVoltage"), d.totalDeciVolts / 10.0);
    o.insert(QStringLiteral("outputVoltage"), d.outputDeciVolts / 10.0);
    o.insert(QStringLiteral("current"), d.currentDeciAmps / 10.0);
    o.insert(QStringLiteral("status"),
             d.currentDeciAmps < 0 ? QStringLiteral("Charging") : QStringLiteral("DisCharging"));
    o.insert(QStringLiteral("switches"), int(d.switches));
    o.insert(QStringLiteral("switchState"), shown.value(BmsBlock::SwitchState));
    o.insert(QStringLiteral("maxCellVoltage"), d.maxCellMilliVolts);
    o.insert(QStringLiteral("maxCellNumber"), d.maxCellNumber);
    o.insert(QStringLiteral("minCellVoltage"), d.minCellMilliVolts);
    o.insert(QStringLiteral("minCellNumber"), d.minCellNumber);
    o.insert(QStringLiteral("maxTemperature"), d.maxTemperature);
    o.insert(QStringLiteral("maxTemperatureNumber"), d.maxTemperatureNumber);
    o.insert(QStringLiteral("minTemperature"), d.minTemperature);
    o.insert(QStringLiteral("minTemperatureNumber"), d.minTemperatureNumber);
    o.insert(QStringLiteral("firmware"), BmsBlock::firmwareText(d.block));
    o.insert(QStringLiteral("sectionA"), shown.value(BmsBlock::SectionA));
    o.insert(QStringLiteral("sectionB"), shown.value(BmsBlock::SectionB));
    o.insert(QStringLiteral("runningSection"), shown.value(BmsBlock::RunningSection));
    o.insert(QStringLiteral("tableA"), shown.value(BmsBlock::TableA));
    o.insert(QStringLiteral("tableB"), shown.value(BmsBlock::TableB));
    o.insert(QStringLiteral("warning1"), int(d.warning1));
    o.insert(QStringLiteral("warning2"), int(d.warning2));
    o.insert(QStringLiteral("warning3"), int(d.warning3));
    o.insert(QStringLiteral("fault1"), int(d.fault1));
    o.insert(QStringLiteral("fault2"), int(d.fault2));
    o.insert(QStringLiteral("alarms"), textArray(BmsBlock::alarmLines(d.warning3)));
    const BmsCells::Cells cells = BmsCells::assemble(BmsBlock::shapeOf(reading.model), reading.passes);
    o.insert(QStringLiteral("cells"), numberArray(cells.milliVolts));
    o.insert(QStringLiteral("temperatures"), numberArray(cells.temperatures));
    return o;
}

QString deviceName(int device)
{
    return device == 0 ? QStringLiteral("BMU") : QStringLiteral("BMS%1").arg(device);
}

TableContent historyTable(const HistoryReading &reading)
{
    return {{QStringLiteral("Date&Time"), QStringLiteral("Code"), QStringLiteral("Description"),
             QStringLiteral("Log Data")},
            reading.history};
}

TableContent eventsTable(const HistoryReading &reading)
{
    return {{QStringLiteral("Date&Time"), QStringLiteral("Fault Level"), QStringLiteral("Details")},
            reading.events};
}

QJsonObject historyJson(const HistoryReading &reading)
{
    QJsonObject o;
    o.insert(QStringLiteral("device"), deviceName(reading.device));
    o.insert(QStringLiteral("pages"), reading.pages);
    QJsonArray rows;
    for (const QStringList &r : reading.history) {
        rows.append(QJsonObject{{QStringLiteral("time"), r.value(0)},
                                {QStringLiteral("code"), r.value(1)},
                                {QStringLiteral("description"), r.value(2)},
                                {QStringLiteral("data"), r.value(3)}});
    }
    o.insert(QStringLiteral("rows"), rows);
    if (reading.device != 0) {
        QJsonArray events;
        for (const QStringList &r : reading.events) {
            events.append(QJsonObject{{QStringLiteral("time"), r.value(0)},
                                      {QStringLiteral("level"), r.value(1)},
                                      {QStringLiteral("details"), r.value(2)}});
        }
        o.insert(QStringLiteral("events"), events);
    }
    return o;
}

QJsonArray differencesJson(const QVector<Snapshot::Difference> &differences)
{
    QJsonArray a;
    for (const Snapshot::Difference &d : differences)
        a.append(QJsonObject{{QStringLiteral("name"), d.name},
                             {QStringLiteral("snapshot"), d.snapshot},
                             {QStringLiteral("system"), d.system}});
    return a;
}

TableContent differencesTable(const QVector<Snapshot::Difference> &differences)
{
    TableContent t;
    t.header = QStringList{QStringLiteral("Setting"), QStringLiteral("Snapshot"), QStringLiteral("System")};
    for (const Snapshot::Difference &d : differences)
        t.rows.append({d.name, d.snapshot, d.system});
    return t;
}

} // namespace Report
