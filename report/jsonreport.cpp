/*
 * Builds JSON objects and export tables from BMU readings that are already decoded. Each builder
 * copies fields into keys that name their unit, turning the BMU's scaled integers (0.01 V, 0.1 V,
 * 0.1 A, permille) into plain numbers, printing empty texts as null through textOrNull() and
 * putting protocol bytes and indexes under "raw". Labels and lists come from the Config,
 * SessionFacts, BmsBlock, InfoBlock and BmsCells code. The builders keep no state between calls,
 * so they can be called in any order.
 */
#include "report/jsonreport.h"

#include "report/jsonconventions.h"

#include "live/bmscells.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"
#include "live/sessionfacts.h"

#include <QJsonArray>

namespace Report {

namespace {

// An empty text becomes JSON null, so a value the battery does not report reads as null rather
// than "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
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

} // namespace

QJsonObject systemJson(const SystemInfo &info)
{
    const OverviewText::Identity &id = info.identity;
    QJsonObject o;
    o.insert(QStringLiteral("serial"), id.serial);
    o.insert(QStringLiteral("family"), textOrNull(Config::familyName(Config::familyOf(id.serial))));
    o.insert(QStringLiteral("batteryType"), textOrNull(id.batteryType));
    o.insert(QStringLiteral("bmsCount"), info.bmsCount);
    // An HV unit byte holds the modules per BMS in its low hexadecimal digit.
    bool modulesOk = false;
    // The whole moduleCount text is parsed as hexadecimal, so "A" gives 10; a text that does not
    // parse, or a system that is not HV, gives null.
    const int modules = id.moduleCount.toInt(&modulesOk, 16);
    o.insert(QStringLiteral("modules"), info.hv() && modulesOk ? QJsonValue(modules) : QJsonValue());
    o.insert(QStringLiteral("socPercent"), info.socPercent);
    // Centivolts divided by 100: 5234 becomes 52.34 V.
    o.insert(QStringLiteral("voltageV"), info.batteryCentiVolts / 100.0);
    o.insert(QStringLiteral("outputVoltageV"), info.outputCentiVolts / 100.0);
    // The BMU reports the current signed, negative while charging (the
    // overview shows its magnitude beside "Charging"); the window's power is
    // the output voltage times that magnitude, given here the current's sign
    // so that both read the same way.
    o.insert(QStringLiteral("currentA"), info.currentDeciAmps / 10.0);
    o.insert(QStringLiteral("direction"), currentDirection(info.currentDeciAmps));
    const qint64 centiWatts = OverviewText::powerCentiWatts(info.outputCentiVolts, info.currentDeciAmps);
    // centiWatts is negated when the current is negative and then divided by 100, so 50000 with a
    // charging current becomes -500.0.
    o.insert(QStringLiteral("powerW"), (info.currentDeciAmps < 0 ? -centiWatts : centiWatts) / 100.0);
    // The BMU reports its cell extremes in 0.01 V.
    const int maxMv = info.maxCellCentiVolts * 10;
    const int minMv = info.minCellCentiVolts * 10;
    o.insert(QStringLiteral("cellMaxMv"), maxMv);
    o.insert(QStringLiteral("cellMinMv"), minMv);
    o.insert(QStringLiteral("cellSpreadMv"), maxMv - minMv);
    o.insert(QStringLiteral("cellTempMaxC"), info.maxCellTemperature);
    o.insert(QStringLiteral("cellTempMinC"), info.minCellTemperature);
    // Register 0x0508 means something on HV systems only (the window hides it on LV).
    o.insert(QStringLiteral("temperatureC"), info.hv() ? QJsonValue(info.temperature) : QJsonValue());
    // The warning bits are turned into lines and then stripped; alarmCount is the number of lines
    // left after empty ones are dropped, not the number of set bits.
    const QStringList warnings = plainTexts(InfoBlock::warningLines(info.warnings));
    o.insert(QStringLiteral("warnings"), textArray(warnings));
    o.insert(QStringLiteral("warningBits"), int(info.warnings));
    o.insert(QStringLiteral("alarmCount"), warnings.size());
    o.insert(QStringLiteral("bmuFirmware"), id.bmuVersion);
    o.insert(QStringLiteral("bmsFirmware"), id.bmsVersion);
    o.insert(QStringLiteral("tableVersion"), info.live.tableVersion);
    o.insert(QStringLiteral("inverter"), textOrNull(id.inverterName));
    o.insert(QStringLiteral("grid"), textOrNull(id.grid));
    o.insert(QStringLiteral("phase"), textOrNull(id.phase));
    // The window shows the BMS count as the unit byte's digit, which on an
    // HV system may be a hexadecimal digit above 9.
    o.insert(QStringLiteral("raw"), QJsonObject{{QStringLiteral("bmsCountText"), id.bmsCount}});
    return o;
}

namespace {

// The unit count as a number: the modules in series are the low digit of an
// HV unit byte, the parallel towers the whole LV byte.
int unitCount(int unitByte, Config::Family family)
{
    // An HV byte 0x23 gives 3, its low digit; an LV byte 0x23 gives 35.
    return family == Config::Family::HV ? (unitByte & 0x0F) : unitByte;
}

} // namespace

// Each label is looked up by the raw value the device returned and passed through textOrNull(), so
// a lookup that yields an empty text prints as null while the index itself stays under "raw".
QJsonObject configurationJson(const Config::ReadDisplay &d, Config::Family family)
{
    QJsonObject o;
    o.insert(QStringLiteral("inverter"), textOrNull(d.inverterName));
    o.insert(QStringLiteral("units"), unitCount(d.unitByte, family));
    o.insert(QStringLiteral("unitCaption"), textOrNull(Config::unitCaption(family)));
    o.insert(QStringLiteral("batteryType"),
             textOrNull(batteryModelName(SessionFacts::batteryModelOf(d, family))));
    o.insert(QStringLiteral("grid"), textOrNull(SessionFacts::gridModes().value(d.gridIndex)));
    o.insert(QStringLiteral("phase"), textOrNull(SessionFacts::phaseNames().value(d.phaseIndex)));
    o.insert(QStringLiteral("raw"), QJsonObject{{QStringLiteral("inverterCode"), d.inverterCode},
                                                {QStringLiteral("unitByte"), d.unitByte},
                                                {QStringLiteral("batteryTypeIndex"), d.batteryIndex},
                                                {QStringLiteral("gridIndex"), d.gridIndex},
                                                {QStringLiteral("phaseIndex"), d.phaseIndex}});
    return o;
}

// Works from the texts the box held, not from device bytes: units is the trimmed unit text read as
// a decimal number (0 when it does not parse), and the inverter code is derived from the inverter
// text. Unlike configurationJson(), the inverter text is printed as given even when empty, and raw
// has no unit byte.
QJsonObject writtenJson(const Config::WriteInput &input, Config::Family family)
{
    QJsonObject o;
    o.insert(QStringLiteral("inverter"), input.inverterText);
    o.insert(QStringLiteral("units"), input.unitText.trimmed().toInt());
    o.insert(QStringLiteral("unitCaption"), textOrNull(Config::unitCaption(family)));
    o.insert(QStringLiteral("batteryType"),
             textOrNull(batteryModelName(SessionFacts::batteryModelOf(input, family))));
    o.insert(QStringLiteral("grid"), textOrNull(SessionFacts::gridModes().value(input.gridIndex)));
    o.insert(QStringLiteral("phase"), textOrNull(SessionFacts::phaseNames().value(input.phaseIndex)));
    o.insert(QStringLiteral("raw"),
             QJsonObject{{QStringLiteral("inverterCode"), Config::inverterCode(input.inverterText)},
                         {QStringLiteral("batteryTypeIndex"), input.batteryIndex},
                         {QStringLiteral("gridIndex"), input.gridIndex},
                         {QStringLiteral("phaseIndex"), input.phaseIndex}});
    return o;
}

QJsonObject bmsJson(const BmsReading &reading)
{
    QJsonObject o;
    o.insert(QStringLiteral("bms"), reading.number);
    o.insert(QStringLiteral("batteryType"), textOrNull(batteryModelName(reading.model)));
    // With no passes, only the BMS number and battery type are printed; every other key needs at
    // least one pass.
    if (reading.passes.isEmpty())
        return o;
    // The values come from the first pass; a second pass only adds cells.
    const BmsBlock::Data &d = reading.passes.first();
    // Window texts of the block, indexed by BmsBlock's field constants; value() gives an empty
    // text for an index past the end of the list.
    const QStringList shown = BmsBlock::valueList(d.block);
    o.insert(QStringLiteral("serial"), d.serial);
    // Permille divided by 10 gives percent (987 becomes 98.7); this block's voltages are in 0.1 V,
    // not the 0.01 V of systemJson().
    o.insert(QStringLiteral("socPercent"), d.socPermille / 10.0);
    o.insert(QStringLiteral("voltageV"), d.totalDeciVolts / 10.0);
    o.insert(QStringLiteral("outputVoltageV"), d.outputDeciVolts / 10.0);
    o.insert(QStringLiteral("currentA"), d.currentDeciAmps / 10.0);
    o.insert(QStringLiteral("direction"), currentDirection(d.currentDeciAmps));
    o.insert(QStringLiteral("switchState"), plainText(shown.value(BmsBlock::SwitchState)));
    o.insert(QStringLiteral("cellMaxMv"), d.maxCellMilliVolts);
    o.insert(QStringLiteral("cellMaxNumber"), d.maxCellNumber);
    o.insert(QStringLiteral("cellMinMv"), d.minCellMilliVolts);
    o.insert(QStringLiteral("cellMinNumber"), d.minCellNumber);
    o.insert(QStringLiteral("cellSpreadMv"), d.maxCellMilliVolts - d.minCellMilliVolts);
    o.insert(QStringLiteral("tempMaxC"), d.maxTemperature);
    o.insert(QStringLiteral("tempMaxNumber"), d.maxTemperatureNumber);
    o.insert(QStringLiteral("tempMinC"), d.minTemperature);
    o.insert(QStringLiteral("tempMinNumber"), d.minTemperatureNumber);
    o.insert(QStringLiteral("firmware"), BmsBlock::firmwareText(d.block));
    o.insert(QStringLiteral("sectionA"), shown.value(BmsBlock::SectionA));
    o.insert(QStringLiteral("sectionB"), shown.value(BmsBlock::SectionB));
    o.insert(QStringLiteral("runningSection"), shown.value(BmsBlock::RunningSection));
    o.insert(QStringLiteral("tableA"), shown.value(BmsBlock::TableA));
    o.insert(QStringLiteral("tableB"), shown.value(BmsBlock::TableB));
    // Only the level 3 bits are named as alarms; levels 1 and 2 and both fault codes are printed
    // as bit fields only.
    const QStringList alarms = plainTexts(BmsBlock::alarmLines(d.warning3));
    o.insert(QStringLiteral("alarms"), textArray(alarms));
    o.insert(QStringLiteral("alarmCount"), alarms.size());
    o.insert(QStringLiteral("warningLevel1Bits"), int(d.warning1));
    o.insert(QStringLiteral("warningLevel2Bits"), int(d.warning2));
    o.insert(QStringLiteral("warningLevel3Bits"), int(d.warning3));
    o.insert(QStringLiteral("faultCode1Bits"), int(d.fault1));
    o.insert(QStringLiteral("faultCode2Bits"), int(d.fault2));
    // The cells are laid out by the shape of the reading's model, so towers of different models
    // give arrays of their own lengths.
    const BmsCells::Cells cells = BmsCells::assemble(BmsBlock::shapeOf(reading.model), reading.passes);
    o.insert(QStringLiteral("cellsMv"), numberArray(cells.milliVolts));
    o.insert(QStringLiteral("temperaturesC"), numberArray(cells.temperatures));
    o.insert(QStringLiteral("raw"), QJsonObject{{QStringLiteral("switches"), int(d.switches)},
                                                {QStringLiteral("passes"), reading.passes.size()}});
    return o;
}

QString deviceName(int device)
{
    // Device 0 is the BMU; any other number n becomes "BMSn", so 2 gives "BMS2".
    return device == 0 ? QStringLiteral("BMU") : QStringLiteral("BMS%1").arg(device);
}

TableContent historyTable(const HistoryReading &reading)
{
    // Rows are handed over as the window holds them, unlike historyJson(), which strips texts and
    // prints erased dates as null.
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
    o.insert(QStringLiteral("pagesRead"), reading.pagesRead);
    // An erased record (the log's end) has no date and no event: its time is
    // null and "erased" says why, where the window shows the bytes as a date.
    QJsonArray rows;
    for (int i = 0; i < reading.history.size(); ++i) {
        const QStringList &r = reading.history.at(i);
        // addPage() appends one flag for each history row, so the flags match the rows by index.
        const bool erased = reading.historyErased.value(i);
        rows.append(QJsonObject{
            {QStringLiteral("time"), erased ? QJsonValue() : QJsonValue(r.value(0))},
            {QStringLiteral("erased"), erased},
            {QStringLiteral("code"), r.value(1)},
            {QStringLiteral("description"), erased ? QJsonValue() : textOrNull(plainText(r.value(2)))},
            {QStringLiteral("data"), r.value(3).trimmed()}});
    }
    o.insert(QStringLiteral("rows"), rows);
    // The BMU (device 0) gets no "events" key at all, rather than an empty array.
    if (reading.device != 0) {
        QJsonArray events;
        for (int i = 0; i < reading.events.size(); ++i) {
            const QStringList &r = reading.events.at(i);
            // An event counts as erased when its date text matched the date of an erased record on
            // the same page, as addPage() records it.
            const bool erased = reading.eventsErased.value(i);
            events.append(
                QJsonObject{{QStringLiteral("time"), erased ? QJsonValue() : QJsonValue(r.value(0))},
                            {QStringLiteral("erased"), erased},
                            {QStringLiteral("level"), plainText(r.value(1))},
                            {QStringLiteral("details"), plainText(r.value(2))}});
        }
        o.insert(QStringLiteral("events"), events);
    }
    return o;
}

QJsonArray differencesJson(const QVector<Snapshot::Difference> &differences)
{
    // One object per difference, in the given order; an empty list gives an empty array.
    QJsonArray a;
    for (const Snapshot::Difference &d : differences)
        a.append(QJsonObject{{QStringLiteral("name"), d.name},
                             {QStringLiteral("snapshot"), d.snapshot},
                             {QStringLiteral("system"), d.system}});
    return a;
}

TableContent differencesTable(const QVector<Snapshot::Difference> &differences)
{
    // The same rows in the same order as differencesJson(), with its three keys as column headers.
    TableContent t;
    t.header = QStringList{QStringLiteral("Setting"), QStringLiteral("Snapshot"), QStringLiteral("System")};
    for (const Snapshot::Difference &d : differences)
        t.rows.append({d.name, d.snapshot, d.system});
    return t;
}

} // namespace Report
