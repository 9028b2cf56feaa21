// The temperature rules of each BMS: its hottest and coldest sensor, their
// spread, and the sensors whose readings cannot be temperatures (those take
// no part in the other three).

#include "health/rulekit.h"

namespace Health::Kit {

namespace {

// These hints become the "What to do" text of each finding of that kind.
const QString HighHint = QStringLiteral(
    "Check the ventilation and the cooling of the named module; lower the charge and discharge current until "
    "it cools.");
const QString LowHint =
    QStringLiteral("Warm the battery room before charging: the BMS limits the charge current below 0 °C.");
const QString SpreadHint =
    QStringLiteral("Check the airflow around the tower and the connections of the hottest module.");
const QString SensorHint = QStringLiteral(
    "Check the sensor's plug and cable in the named module: the BMS cannot protect that module by its "
    "temperature.");

// How many of the other plausible sensors also crossed, as a tail to a text.
QString alsoText(int count, const Tower &t, const QString &how)
{
    // count includes the sensor already named, so the tail appears only when at least two crossed.
    // A count of 3 gives "; 3 sensors of BMS 2 at or above …", and those three include the named
    // one.
    if (count <= 1)
        return QString();
    return QStringLiteral("; %1 sensors of BMS %2 %3").arg(count).arg(t.number).arg(how);
}

// One pass over the plausible sensors only. The comparisons are strict, so on equal readings the
// lowest index stays hottest or coldest. When no sensor is plausible, hot stays -1 and no finding
// is made; cold is always set whenever hot is.
void extremes(const Tower &t, const Rules &rules, QVector<Finding> &out)
{
    const QVector<int> &c = t.cells.sensorCelsius;
    int hot = -1, cold = -1;
    for (int i = 0; i < c.size(); ++i) {
        if (!t.plausible(i))
            continue;
        if (hot < 0 || c.at(i) > c.at(hot))
            hot = i;
        if (cold < 0 || c.at(i) < c.at(cold))
            cold = i;
    }
    if (hot < 0)
        return;

    const int hottest = c.at(hot), coldest = c.at(cold);
    // A reading at or above the fault level is a Fault, otherwise a Warning, and limit is the
    // level actually crossed. With levels of 45 and 55, a hottest reading of 50 gives a Warning
    // with limit 45. count uses the warning level either way.
    if (hottest >= rules.temperatureHighWarning) {
        const bool fault = hottest >= rules.temperatureHighFault;
        const int limit = fault ? rules.temperatureHighFault : rules.temperatureHighWarning;
        int count = 0;
        for (int i = 0; i < c.size(); ++i)
            count += t.plausible(i) && c.at(i) >= rules.temperatureHighWarning;
        Finding f = finding(fault ? Severity::Fault : Severity::Warning, Code::TemperatureHigh,
                            sensorPlace(t, hot + 1));
        f.value = hottest;
        f.limit = limit;
        f.unit = QStringLiteral("°C");
        f.text =
            QStringLiteral("%1 at %2 (%3 at %4)%5")
                .arg(sensorName(t, hot + 1), celsius(hottest), severityName(f.severity), celsius(limit),
                     alsoText(count, t,
                              QStringLiteral("at or above %1").arg(celsius(rules.temperatureHighWarning))));
        f.hint = HighHint;
        out.append(f);
    }
    // The low check is strict (below), while the high check includes the level itself. Only a
    // Warning exists for cold.
    if (coldest < rules.temperatureLowWarning) {
        int count = 0;
        for (int i = 0; i < c.size(); ++i)
            count += t.plausible(i) && c.at(i) < rules.temperatureLowWarning;
        Finding f = finding(Severity::Warning, Code::TemperatureLow, sensorPlace(t, cold + 1));
        f.value = coldest;
        f.limit = rules.temperatureLowWarning;
        f.unit = QStringLiteral("°C");
        f.text = QStringLiteral("%1 at %2 (warning below %3)%4")
                     .arg(sensorName(t, cold + 1), celsius(coldest), celsius(rules.temperatureLowWarning),
                          alsoText(count, t,
                                   QStringLiteral("below %1").arg(celsius(rules.temperatureLowWarning))));
        f.hint = LowHint;
        out.append(f);
    }
    const int spread = hottest - coldest;
    // The spread is taken from the plausible extremes only and must exceed the level strictly. The
    // Place carries only the tower number, so the finding names the whole BMS.
    if (spread > rules.temperatureSpreadWarning) {
        Finding f = finding(Severity::Warning, Code::TemperatureSpread, Place{t.number, 0, 0, 0});
        f.value = spread;
        f.limit = rules.temperatureSpreadWarning;
        f.unit = QStringLiteral("°C");
        f.text = QStringLiteral("Temperature spread %1 in BMS %2 (warning above %3): hottest %4 at %5, "
                                "coldest %6 at %7")
                     .arg(celsius(spread))
                     .arg(t.number)
                     .arg(celsius(rules.temperatureSpreadWarning), sensorName(t, hot + 1, false),
                          celsius(hottest), sensorName(t, cold + 1, false), celsius(coldest));
        f.hint = SpreadHint;
        out.append(f);
    }
}

// Every sensor that is not Plausible gets one Warning, and it is excluded from extremes. An Absent
// sensor is contrasted with the BMS's own minimum temperature. An OutOfRange sensor takes as limit
// the bound on the side it crossed.
void implausible(const Tower &t, const Rules &rules, QVector<Finding> &out)
{
    for (int i = 0; i < t.sensors.size(); ++i) {
        if (t.plausible(i))
            continue;
        const int reading = t.cells.sensorCelsius.at(i);
        Finding f = finding(Severity::Warning, Code::SensorImplausible, sensorPlace(t, i + 1));
        f.value = reading;
        f.unit = QStringLiteral("°C");
        if (t.sensors.at(i) == SensorVerdict::Absent) {
            f.text = QStringLiteral("%1 reads 0x00, the mark of a place without a sensor, while the BMS's "
                                    "coldest reading is %2")
                         .arg(sensorName(t, i + 1), celsius(t.data.minTemperature));
        } else {
            f.limit = reading < rules.sensorLowest ? rules.sensorLowest : rules.sensorHighest;
            // The raw byte is printed as two hex digits padded with zero, so 5 shows as "05".
            f.text = QStringLiteral("%1 reads %2 (raw 0x%3), outside the plausible %4..%5")
                         .arg(sensorName(t, i + 1), celsius(reading))
                         .arg(t.cells.sensorRaw.at(i), 2, 16, QLatin1Char('0'))
                         .arg(rules.sensorLowest)
                         .arg(celsius(rules.sensorHighest));
        }
        f.hint = SensorHint;
        out.append(f);
    }
}

} // namespace

// Each tower's extreme findings come before its implausible-sensor findings, so findings stay
// grouped tower by tower in BMS order.
void temperatureRules(const Context &c, QVector<Finding> &out)
{
    for (const Tower &t : c.towers) {
        extremes(t, c.rules, out);
        implausible(t, c.rules, out);
    }
}

} // namespace Health::Kit
