// The rules that compare the towers: their states of charge, their firmware
// and tables, and the towers that did not answer.

#include "health/rulekit.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace Health::Kit {

namespace {

// These hints become the "What to do" text of each finding of that kind.
const QString SocHint = QStringLiteral(
    "Let the system run a full charge so the towers calibrate; check the contactor and cabling of the tower "
    "that stands apart.");
const QString FirmwareHint = QStringLiteral(
    "Bring every tower to the same firmware and threshold tables (F/W Update and P/T Update).");
const QString MissingHint =
    QStringLiteral("Check the tower's power, its address and the communication cable between the towers.");

void socSpread(const Context &c, QVector<Finding> &out)
{
    // A single tower, or none, has nothing to compare.
    if (c.towers.size() < 2)
        return;
    // Strict comparisons mean that on equal SOC the earlier tower stays as hi or lo.
    const Tower *hi = &c.towers.first(), *lo = &c.towers.first();
    for (const Tower &t : c.towers) {
        if (t.data.socPermille > hi->data.socPermille)
            hi = &t;
        if (t.data.socPermille < lo->data.socPermille)
            lo = &t;
    }
    // The BMS report 0.1 %; the level is in whole points.
    const int spread = hi->data.socPermille - lo->data.socPermille;
    // The level is scaled to per mille before comparing. With a level of 5 the threshold is 50, so
    // SOCs of 812 and 750 give a spread of 62 > 50 and a finding with value 6.2.
    if (spread <= c.rules.socSpreadWarning * 10)
        return;
    Finding f = finding(Severity::Warning, Code::SocSpread, Place());
    f.value = spread / 10.0;
    f.limit = c.rules.socSpreadWarning;
    f.unit = QStringLiteral("%");
    f.text = QStringLiteral("SOC spread %1 points between the BMS (warning above %2 points): BMS %3 at %4 %, "
                            "BMS %5 at %6 %")
                 .arg(QString::number(spread / 10.0, 'f', 1))
                 .arg(c.rules.socSpreadWarning)
                 .arg(hi->number)
                 .arg(QString::number(hi->data.socPermille / 10.0, 'f', 1))
                 .arg(lo->number)
                 .arg(QString::number(lo->data.socPermille / 10.0, 'f', 1));
    f.hint = SocHint;
    out.append(f);
}

QString towerList(const QVector<int> &numbers)
{
    QStringList names;
    for (int n : numbers)
        names << QString::number(n);
    // Numbers {1, 3} give "BMS 1, 3".
    return QStringLiteral("BMS %1").arg(names.join(QStringLiteral(", ")));
}

// Flags the towers whose key differs from the one most towers share (on a
// tie the preferred key, then the lowest tower's). The verbs join a tower
// (one, many) to its key in the text.
struct Verbs
{
    QString one;
    QString many;
};

// towersOf groups tower numbers by key, and order keeps keys in first-seen order, so the first
// tower's key is the starting reference. One key shared by all gives nothing. A larger group
// replaces the reference; an equal one does only if it is the preferred key. Example: towers 1 and
// 2 on V3.5, 3 and 4 on V3.4, preferred V3.4: towers 1 and 2 are flagged.
void mismatches(const Context &c, const std::function<QString(const Tower &)> &keyOf,
                const QString &preferred, const Verbs &verbs, QVector<Finding> &out)
{
    QMap<QString, QVector<int>> towersOf;
    QStringList order;
    for (const Tower &t : c.towers) {
        const QString key = keyOf(t);
        if (!towersOf.contains(key))
            order << key;
        towersOf[key].append(t.number);
    }
    if (towersOf.size() < 2)
        return;
    QString reference = order.first();
    for (const QString &key : order) {
        const int n = towersOf.value(key).size(), best = towersOf.value(reference).size();
        if (n > best || (n == best && key == preferred && reference != preferred))
            reference = key;
    }
    for (const Tower &t : c.towers) {
        const QString key = keyOf(t);
        if (key == reference)
            continue;
        // Each differing tower gets its own Warning. The same code is used for firmware and for
        // table mismatches.
        Finding f = finding(Severity::Warning, Code::BmsFirmwareMismatch, Place{t.number, 0, 0, 0});
        const QVector<int> &others = towersOf.value(reference);
        // Gives, for example, "BMS 3 runs firmware V3.4 while BMS 1, 2 run firmware V3.5"; the
        // plural verb is used when the reference group has more than one tower.
        f.text = QStringLiteral("BMS %1 %2 %3 while %4 %5 %6")
                     .arg(t.number)
                     .arg(verbs.one, key, towerList(others), others.size() == 1 ? verbs.one : verbs.many,
                          reference);
        f.hint = FirmwareHint;
        out.append(f);
    }
}

void firmware(const Context &c, QVector<Finding> &out)
{
    // The version of the running section; the section itself may differ.
    const auto firmwareOf = [](const Tower &t) { return QStringLiteral("firmware %1").arg(t.firmware); };
    // Built in the same "firmware V<major>.<minor>" form as firmwareOf, so it can equal a tower's
    // key and win a tie. It matches only when a tower's firmware text reads exactly
    // "V<major>.<minor>".
    const QString reported =
        QStringLiteral("firmware V%1.%2").arg(c.input.system.bmsMajor).arg(c.input.system.bmsMinor);
    mismatches(c, firmwareOf, reported, {QStringLiteral("runs"), QStringLiteral("run")}, out);

    const auto tablesOf = [](const Tower &t) { return QStringLiteral("threshold tables %1").arg(t.tables); };
    // No preferred key here. An empty string never equals a "threshold tables …" key, so ties keep
    // the first-seen key.
    mismatches(c, tablesOf, QString(), {QStringLiteral("has"), QStringLiteral("have")}, out);
}

// expected is the larger of the system's BMS count and, for a non-HV system with a valid
// configuration, its unit byte. Each number from 1 to expected that did not answer is a Fault.
// With a system count of 3, a configuration of 4 and towers 1–3 answering, the text reads "BMS 4
// gave no data: the configuration counts 4 BMS (the system 3) and 3 answered".
void missing(const Context &c, QVector<Finding> &out)
{
    const SystemInfo &system = c.input.system;
    int expected = system.bmsCount;
    // An LV configuration counts the towers in parallel (an HV one its
    // modules in series).
    int configured = 0;
    if (!system.hv() && c.input.configuration && c.input.configuration->valid)
        configured = c.input.configuration->unitByte;
    expected = std::max(expected, configured);

    QVector<int> answered;
    for (const Tower &t : c.towers)
        answered.append(t.number);
    const QString counts = configured > system.bmsCount
                               ? QStringLiteral("the configuration counts %1 BMS (the system %2)")
                                     .arg(configured)
                                     .arg(system.bmsCount)
                               : QStringLiteral("the system counts %1 BMS").arg(expected);
    for (int n = 1; n <= expected; ++n) {
        if (answered.contains(n))
            continue;
        Finding f = finding(Severity::Fault, Code::BmsMissing, Place{n, 0, 0, 0});
        f.value = answered.size();
        f.limit = expected;
        f.unit = QStringLiteral("BMS");
        f.text =
            QStringLiteral("BMS %1 gave no data: %2 and %3 answered").arg(n).arg(counts).arg(answered.size());
        f.hint = MissingHint;
        out.append(f);
    }
}

} // namespace

// Findings come out in this order: the SOC spread, firmware mismatches, table mismatches, then the
// missing towers.
void towerRules(const Context &c, QVector<Finding> &out)
{
    socSpread(c, out);
    firmware(c, out);
    missing(c, out);
}

} // namespace Health::Kit
