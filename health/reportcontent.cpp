/*
 * Assembles a service report's content from the input, the findings and the rules, as facts,
 * tables and per-BMS sections ready for a front end to lay out. reportContent() builds one
 * Kit::Context from input and rules and hands its towers to the versions table and the BMS
 * sections. The system, configuration and event parts read the input directly, and the log-page
 * parts go through the log-event helpers. Findings appear twice: as rows of the findings table,
 * with their severities kept alongside, and as texts under the BMS they name.
 */
#include "health/reportcontent.h"

#include "health/logevents.h"
#include "health/rulekit.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"
#include "live/sessionfacts.h"

#include <algorithm>

namespace Health {

namespace {

using OverviewText::fixedPoint;

// A sensor that is no reading, pushed out of the chart's range so that the
// chart draws it as "no reading".
constexpr int NoReading = BarChart::MinTemperature - 100;

// Replaces only an empty text; a text of blanks is kept as it is.
QString orUnknown(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

QString sohText(const std::optional<int> &soh)
{
    // E.g. 87 gives "87 %"; no value says that the log pages read held no status record.
    return soh ? QStringLiteral("%1 %").arg(*soh) : QStringLiteral("not in the log pages read");
}

// Value in tenths of an ampere; only the sign picks the word, so -125 reads as charging, and 0
// counts as discharging.
QString currentText(int deciAmps)
{
    return QStringLiteral("%1 A, %2")
        .arg(fixedPoint(deciAmps, 1),
             deciAmps < 0 ? QStringLiteral("charging") : QStringLiteral("discharging"));
}

Facts headerFacts(const ReportHeader &h)
{
    // trimmed() removes the blank left over when the tool version is empty.
    return {{QStringLiteral("Tool"), QStringLiteral("%1 %2").arg(h.tool, h.toolVersion).trimmed()},
            {QStringLiteral("Time"), h.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("Technician"), h.technician},
            {QStringLiteral("Site"), h.site}};
}

Facts systemFacts(const Input &input)
{
    const SystemInfo &s = input.system;
    // Decides how the BMU's log records are read for the SOH line (device 0).
    const bool hv = InfoBlock::isHvSerial(s.identity.serial);
    Facts f{{QStringLiteral("Serial number"), orUnknown(s.identity.serial)},
            {QStringLiteral("Family"), orUnknown(Config::familyName(Config::familyOf(s.identity.serial)))},
            {QStringLiteral("Battery type"), orUnknown(input.effectiveBatteryType())},
            {QStringLiteral("BMS"), s.identity.bmsCount}};
    // Modules per BMS are listed only when s.hv() holds.
    if (s.hv())
        f.append({QStringLiteral("Modules per BMS"), s.identity.moduleCount});
    f.append({QStringLiteral("SOC"), QStringLiteral("%1 %").arg(s.socPercent)});
    f.append({QStringLiteral("SOH"), sohText(newestStateOfHealth(input.logs, 0, hv))});
    f.append({QStringLiteral("Battery voltage"), fixedPoint(s.batteryCentiVolts, 2) + QStringLiteral(" V")});
    f.append({QStringLiteral("Output voltage"), fixedPoint(s.outputCentiVolts, 2) + QStringLiteral(" V")});
    f.append({QStringLiteral("Current"), currentText(s.currentDeciAmps)});
    f.append({QStringLiteral("Cell voltage"),
              QStringLiteral("%1 V .. %2 V")
                  .arg(fixedPoint(s.minCellCentiVolts, 2), fixedPoint(s.maxCellCentiVolts, 2))});
    f.append({QStringLiteral("Cell temperature"),
              QStringLiteral("%1 .. %2")
                  .arg(Kit::celsius(s.minCellTemperature), Kit::celsius(s.maxCellTemperature))});
    // Each warning line loses one trailing ';' before the lines are joined with commas; with no
    // lines the fact reads "Normal".
    QStringList warnings = InfoBlock::warningLines(s.warnings);
    for (QString &w : warnings)
        w.chop(w.endsWith(QLatin1Char(';')) ? 1 : 0);
    f.append({QStringLiteral("Warnings"),
              warnings.isEmpty() ? QStringLiteral("Normal") : warnings.join(QStringLiteral(", "))});
    return f;
}

Facts configurationFacts(const Input &input)
{
    // A configuration that was not read, or was read but is not valid, gives a single fact instead
    // of the full list.
    if (!input.configuration || !input.configuration->valid)
        return {{QStringLiteral("Configuration"), QStringLiteral("not read")}};
    const Config::ReadDisplay &c = *input.configuration;
    const Config::Family family = Config::familyOf(input.system.identity.serial);
    // The index lookups use value(), so an index outside a list gives an empty text ("unknown" for
    // the battery type) instead of failing; the unit caption loses its ':' to serve as a fact
    // name.
    return {{QStringLiteral("Inverter"), c.inverterName},
            {Config::unitCaption(family).remove(QLatin1Char(':')).trimmed(), c.unitText},
            {QStringLiteral("Battery type"), orUnknown(Config::batteryTypes(family).value(c.batteryIndex))},
            {QStringLiteral("Grid"), SessionFacts::gridModes().value(c.gridIndex)},
            {QStringLiteral("Phase"), SessionFacts::phaseNames().value(c.phaseIndex)}};
}

ReportTable versionsTable(const Input &input, const Kit::Context &context)
{
    const QByteArray &block = input.system.block;
    using namespace InfoBlock;
    ReportTable t;
    t.header = QStringList{QStringLiteral("Device"), QStringLiteral("Running"), QStringLiteral("Section A"),
                           QStringLiteral("Section B"), QStringLiteral("Tables")};
    // BMU row: the running version from the identity, the A and B section versions from two bytes
    // each of the info block, and the table version.
    t.rows.append({QStringLiteral("BMU"), input.system.identity.bmuVersion,
                   versionText(byteAt(block, BmuVersionA), byteAt(block, BmuVersionA + 1)),
                   versionText(byteAt(block, BmuVersionB), byteAt(block, BmuVersionB + 1)),
                   input.system.live.tableVersion});
    // The BMU's view of the BMS version has no section or table versions, so those cells stay
    // empty.
    t.rows.append({QStringLiteral("BMS (as the BMU reports it)"), input.system.identity.bmsVersion, QString(),
                   QString(), QString()});
    for (const Kit::Tower &tower : context.towers) {
        const QStringList v = BmsBlock::valueList(tower.data.block);
        // One row per tower: its section A and B values lose their last two characters, and the
        // tables cell joins table A and table B.
        t.rows.append(
            {QStringLiteral("BMS %1").arg(tower.number), BmsBlock::firmwareText(tower.data.block),
             v.value(BmsBlock::SectionA).chopped(2), v.value(BmsBlock::SectionB).chopped(2),
             QStringLiteral("%1 (A), %2 (B)").arg(v.value(BmsBlock::TableA), v.value(BmsBlock::TableB))});
    }
    return t;
}

// Finds the lowest and highest value among the indexes use allows (an index past the end of use
// counts as allowed), with the first index winning ties, and names both positions 1-based; e.g.
// values {3300, 3280, 3310} name positions 2 and 3.
QString rangeText(const Kit::Tower &t, const QVector<int> &values, const QVector<bool> &use, bool cells)
{
    int lo = -1, hi = -1;
    for (int i = 0; i < values.size(); ++i) {
        if (!use.value(i, true))
            continue;
        if (lo < 0 || values.at(i) < values.at(lo))
            lo = i;
        if (hi < 0 || values.at(i) > values.at(hi))
            hi = i;
    }
    // No value was allowed, as with no cells or with every sensor implausible.
    if (lo < 0)
        return QStringLiteral("no readings");
    const auto name = [&](int i) {
        return cells ? Kit::cellName(t, i + 1, false) : Kit::sensorName(t, i + 1, false);
    };
    const auto value = [&](int i) {
        return cells ? Kit::milliVolts(values.at(i)) : Kit::celsius(values.at(i));
    };
    return QStringLiteral("%1 (%2) .. %3 (%4)").arg(value(lo), name(lo), value(hi), name(hi));
}

BmsSection bmsSection(const Kit::Tower &t, const Input &input, const QVector<Finding> &findings)
{
    BmsSection s;
    s.number = t.number;
    s.serial = t.data.serial;
    const bool hv = InfoBlock::isHvSerial(input.system.identity.serial);
    s.facts = {
        {QStringLiteral("SOC"), fixedPoint(t.data.socPermille, 1) + QStringLiteral(" %")},
        {QStringLiteral("SOH"), sohText(newestStateOfHealth(input.logs, t.number, hv))},
        {QStringLiteral("Battery voltage"), fixedPoint(t.data.totalDeciVolts, 1) + QStringLiteral(" V")},
        {QStringLiteral("Output voltage"), fixedPoint(t.data.outputDeciVolts, 1) + QStringLiteral(" V")},
        {QStringLiteral("Current"), currentText(t.data.currentDeciAmps)},
        {QStringLiteral("Firmware"), BmsBlock::firmwareText(t.data.block)}};
    // plausible.at(i) below needs t.sensors to have at least as many entries as
    // t.cells.sensorCelsius.
    QVector<bool> plausible;
    for (int i = 0; i < t.sensors.size(); ++i)
        plausible.append(t.plausible(i));
    // An empty use list lets every cell count.
    s.cellRange = rangeText(t, t.cells.cellMilliVolts, {}, true);
    s.temperatureRange = rangeText(t, t.cells.sensorCelsius, plausible, false);
    s.chart.cellMilliVolts = t.cells.cellMilliVolts;
    s.chart.cellsPerModule = t.cells.cellsPerModule;
    s.chart.temperaturesPerModule = t.cells.sensorsPerModule;
    // Implausible readings go to the chart as NoReading, below its range.
    for (int i = 0; i < t.cells.sensorCelsius.size(); ++i)
        s.chart.temperatures.append(plausible.at(i) ? t.cells.sensorCelsius.at(i) : NoReading);
    // Only findings placed at this BMS number are listed here, as their texts.
    for (const Finding &f : findings) {
        if (f.place.bms == t.number)
            s.findings << f.text;
    }
    return s;
}

QVector<EventSummary> eventSummaries(const Input &input)
{
    const bool hv = InfoBlock::isHvSerial(input.system.identity.serial);
    const QVector<EventCount> counts = eventCounts(input.logs, hv);
    const QVector<LogEvent> problems = protectionAndFaultEvents(input.logs, hv);
    QVector<EventSummary> out;
    // One summary per device that has pages, in devicesRead() order, even when the device logged
    // no events.
    for (int device : devicesRead(input.logs)) {
        EventSummary e;
        e.device = device == 0 ? QStringLiteral("BMU") : QStringLiteral("BMS %1").arg(device);
        e.pages = pagesRead(input.logs, device);
        e.problems.header =
            QStringList{QStringLiteral("Protection or fault"), QStringLiteral("Kind"),
                        QStringLiteral("Count"), QStringLiteral("First"), QStringLiteral("Last")};
        // Events arrive in per-device record order, and the stable sort below keeps that order
        // among equal counts.
        for (const LogEvent &p : problems) {
            if (p.device != device)
                continue;
            // Rows are matched by name and kind, so one event name can have one protection row and
            // one fault row.
            auto row =
                std::find_if(e.problems.rows.begin(), e.problems.rows.end(), [&](const QStringList &r) {
                    return r.at(0) == p.name && r.at(1) == kindName(p.kind);
                });
            if (row == e.problems.rows.end()) {
                // A new row starts at count 0 with this time as both first and last; the increment
                // below makes it 1. First and last are the smallest and largest time texts, and
                // the fixed date-time layout makes text order match time order.
                e.problems.rows.append({p.name, kindName(p.kind), QStringLiteral("0"), p.time, p.time});
                row = e.problems.rows.end() - 1;
            }
            (*row)[2] = QString::number(row->at(2).toInt() + 1);
            (*row)[3] = std::min((*row)[3], p.time);
            (*row)[4] = std::max((*row)[4], p.time);
        }
        // The most frequent first, as a technician reads it.
        std::stable_sort(
            e.problems.rows.begin(), e.problems.rows.end(),
            [](const QStringList &a, const QStringList &b) { return a.at(2).toInt() > b.at(2).toInt(); });
        e.counts.header = QStringList{QStringLiteral("Event"), QStringLiteral("Count")};
        // Counts arrive already sorted by eventCounts(), most frequent first.
        for (const EventCount &c : counts) {
            if (c.device == device)
                e.counts.rows.append({c.name, QString::number(c.count)});
        }
        out.append(e);
    }
    return out;
}

} // namespace

ReportContent reportContent(const ReportHeader &header, const Input &input, const QVector<Finding> &findings,
                            const Rules &rules)
{
    // Built once and shared by the versions table and the BMS sections, so both list the same
    // towers.
    const Kit::Context context = Kit::context(input, rules);
    ReportContent r;
    r.title = QStringLiteral("Service report");
    r.header = headerFacts(header);
    r.system = systemFacts(input);
    r.currentNote =
        QStringLiteral("The BMU counts a charging current negative and a discharging current positive.");
    r.configuration = configurationFacts(input);
    r.versions = versionsTable(input, context);
    r.findings.header =
        QStringList{QStringLiteral("Severity"), QStringLiteral("Code"), QStringLiteral("Where"),
                    QStringLiteral("Finding"), QStringLiteral("What to do")};
    // findingSeverities runs parallel to findings.rows: one entry per row, in the same order.
    for (const Finding &f : findings) {
        r.findings.rows.append({severityName(f.severity), f.code, placeText(f.place), f.text, f.hint});
        r.findingSeverities.append(f.severity);
    }
    for (const Kit::Tower &t : context.towers)
        r.bms.append(bmsSection(t, input, findings));
    // Collects the BMS numbers of BmsMissing findings in finding order, duplicates kept.
    for (const Finding &f : findings) {
        if (f.code == Code::BmsMissing)
            r.missingBms.append(f.place.bms);
    }
    r.events = eventSummaries(input);
    return r;
}

} // namespace Health
