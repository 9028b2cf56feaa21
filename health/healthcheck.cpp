/*
 * Builds the context that the rules share and runs them. context turns each answering BMS into a
 * Tower, sorted by number, with its cells, sensor verdicts, firmware text and table text. The
 * helpers here name and place cells and sensors and format numbers for the rule files. check
 * passes one Context to every rule in a fixed table; each rule appends to the same list, which is
 * sorted at the end. Since that sort is stable, the table's order decides how findings that tie
 * are ordered.
 */
#include "health/healthcheck.h"

#include "health/rulekit.h"

#include <algorithm>

namespace Health {

namespace Kit {

namespace {

// One verdict per sensor, index for index with sensorRaw and sensorCelsius. Apart from the absent
// case, the Celsius value is checked against the plausible range, inclusive at both ends.
QVector<SensorVerdict> verdicts(const Tower &tower, const Rules &rules)
{
    QVector<SensorVerdict> out;
    out.reserve(tower.cells.sensorRaw.size());
    // A BMS fills the places past its last sensor with 0x00; a sensor it
    // does not have reads the same. A true 0 C reading shows in the BMS's
    // own coldest temperature (a signed word of its block), so 0x00 is taken
    // as absent only while that coldest reading is above 0 C.
    const bool zeroIsAbsent = tower.data.minTemperature > 0;
    for (int i = 0; i < tower.cells.sensorRaw.size(); ++i) {
        const int c = tower.cells.sensorCelsius.at(i);
        if (zeroIsAbsent && tower.cells.sensorRaw.at(i) == AbsentSensorByte)
            out.append(SensorVerdict::Absent);
        else if (c < rules.sensorLowest || c > rules.sensorHighest)
            out.append(SensorVerdict::OutOfRange);
        else
            out.append(SensorVerdict::Plausible);
    }
    return out;
}

// Joins the parts with spaces, as in "BMS 2 module 5 cell 141"; a module of 0 leaves the module
// out, as for an LV tower.
QString placeName(const Tower &tower, int module, const QString &what, int n, bool withBms)
{
    QStringList parts;
    if (withBms)
        parts << QStringLiteral("BMS %1").arg(tower.number);
    if (module > 0)
        parts << QStringLiteral("module %1").arg(module);
    parts << QStringLiteral("%1 %2").arg(what).arg(n);
    return parts.join(QLatin1Char(' '));
}

} // namespace

Context context(const Input &input, const Rules &rules)
{
    Context c{input, rules, {}};
    const BmsBlock::Shape shape = BmsBlock::shapeOf(batteryModelFromName(input.effectiveBatteryType()));
    const int modules = modulesPerBms(input.system);
    // Works on a copy sorted by number; the sort is stable, so readings with equal numbers keep
    // their input order. Towers, and so per-tower findings, follow this order.
    QVector<BmsReading> readings = input.bms;
    std::stable_sort(readings.begin(), readings.end(),
                     [](const BmsReading &a, const BmsReading &b) { return a.number < b.number; });
    for (const BmsReading &r : readings) {
        // A BMS without a full first block yields no tower, so no rule sees it.
        if (!r.answered())
            continue;
        Tower t;
        t.number = r.number;
        // The tower's warning words, fault codes and block come from pass 0 only.
        t.data = r.passes.first();
        t.cells = towerCells(r, shape, modules);
        t.sensors = verdicts(t, rules);
        // Keeps the firmware text up to its first '-'.
        t.firmware = BmsBlock::firmwareText(t.data.block).section(QLatin1Char('-'), 0, 0);
        const QStringList values = BmsBlock::valueList(t.data.block);
        t.tables = QStringLiteral("%1 (A) and %2 (B)")
                       .arg(values.value(BmsBlock::TableA), values.value(BmsBlock::TableB));
        c.towers.append(t);
    }
    return c;
}

QString cellName(const Tower &tower, int cell, bool withBms)
{
    return placeName(tower, tower.cells.moduleOfCell(cell), QStringLiteral("cell"), cell, withBms);
}

QString sensorName(const Tower &tower, int sensor, bool withBms)
{
    return placeName(tower, tower.cells.moduleOfSensor(sensor), QStringLiteral("sensor"), sensor, withBms);
}

Place cellPlace(const Tower &tower, int cell)
{
    return {tower.number, tower.cells.moduleOfCell(cell), cell, 0};
}

Place sensorPlace(const Tower &tower, int sensor)
{
    return {tower.number, tower.cells.moduleOfSensor(sensor), 0, sensor};
}

QString number(double value)
{
    // Whole values print without decimals and others with one decimal place: 3.0 gives "3" and
    // 12.34 gives "12.3".
    if (value == double(qint64(value)))
        return QString::number(qint64(value));
    return QString::number(value, 'f', 1);
}

QString celsius(double value)
{
    return number(value) + QStringLiteral(" °C");
}

QString milliVolts(double value)
{
    return number(value) + QStringLiteral(" mV");
}

Finding finding(Severity severity, const QString &code, const Place &place)
{
    Finding f;
    f.severity = severity;
    f.code = code;
    f.place = place;
    return f;
}

// The parameter is a copy, so sorting leaves the caller's order alone.
double median(QVector<int> values)
{
    // An empty list gives 0.
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    // An odd count takes the middle value and an even count averages the two middle ones: 3000,
    // 3010, 3020 and 3050 give 3015.
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

} // namespace Kit

QVector<Finding> check(const Input &input, const Rules &rules)
{
    // The rules run in this order against one shared Context, all appending to the same findings
    // list.
    static constexpr Kit::Rule Table[] = {
        Kit::cellRules,  Kit::temperatureRules, Kit::towerRules,
        Kit::alarmRules, Kit::eventRules,       Kit::updateRules,
    };
    const Kit::Context context = Kit::context(input, rules);
    QVector<Finding> findings;
    for (Kit::Rule rule : Table)
        rule(context, findings);
    // The sort is stable, so among equal keys the order of this table, and each rule's own order,
    // remain.
    sortFindings(findings);
    return findings;
}

} // namespace Health
