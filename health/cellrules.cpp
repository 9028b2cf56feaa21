// The cell voltage rules: the spread of a BMS and of the system, and the
// cells that stray from their BMS's median.

#include "health/rulekit.h"

#include <cmath>

namespace Health::Kit {

namespace {

const QString SpreadHint = QStringLiteral(
    "Balance the cells with a full charge at low current; if the spread stays, check the named cells' "
    "modules and their sense wires.");
const QString OutlierHint = QStringLiteral(
    "Check the module and the sense wire of the named cell; a cell that keeps drifting needs its module "
    "replaced.");

// The severity of a spread and the level it reached; none below the warning.
bool spreadLevel(const Rules &rules, int spread, Severity *severity, int *limit)
{
    // The fault level is tested first, so a spread at or above both levels is one fault; both
    // levels are inclusive. With levels of 50 and 100 mV, a spread of 100 is a fault and 99 a
    // warning.
    if (spread >= rules.cellSpreadFaultMv) {
        *severity = Severity::Fault;
        *limit = rules.cellSpreadFaultMv;
        return true;
    }
    if (spread >= rules.cellSpreadWarningMv) {
        *severity = Severity::Warning;
        *limit = rules.cellSpreadWarningMv;
        return true;
    }
    return false;
}

// One located cell: its tower, its 1-based number and its voltage; a null tower means no cell has
// been seen yet.
struct CellRef
{
    const Tower *tower = nullptr;
    int cell = 0; // 1-based
    int mv = 0;
};

QString levelText(Severity severity, int limit, const QString &unit)
{
    return QStringLiteral("%1 at %2 %3").arg(severityName(severity)).arg(limit).arg(unit);
}

void towerSpread(const Tower &t, const Rules &rules, QVector<Finding> &out)
{
    const QVector<int> &v = t.cells.cellMilliVolts;
    // A single cell, or none, has no spread.
    if (v.size() < 2)
        return;
    CellRef hi{&t, 1, v.at(0)}, lo{&t, 1, v.at(0)};
    // Strict comparisons keep the lowest-numbered cell among equal extremes.
    for (int i = 1; i < v.size(); ++i) {
        if (v.at(i) > hi.mv)
            hi = {&t, i + 1, v.at(i)};
        if (v.at(i) < lo.mv)
            lo = {&t, i + 1, v.at(i)};
    }
    Severity severity;
    int limit = 0;
    const int spread = hi.mv - lo.mv;
    if (!spreadLevel(rules, spread, &severity, &limit))
        return;
    // The place is the cell that stands apart from the others.
    const double mid = median(v);
    // The extreme farther from the median becomes the place, and a tie goes to the lowest cell.
    // Cells 3300, 3310, 3320 and 3200 give a median of 3305, so the lowest cell (105 mV off) beats
    // the highest (15 mV off). The finding lands on cell 4 with a spread of 120.
    const CellRef &odd = std::fabs(hi.mv - mid) > std::fabs(lo.mv - mid) ? hi : lo;
    Finding f = finding(severity, Code::CellSpread, cellPlace(t, odd.cell));
    f.value = spread;
    f.limit = limit;
    f.unit = QStringLiteral("mV");
    f.text = QStringLiteral("Cell spread %1 in BMS %2 (%3): highest %4 at %5, lowest %6 at %7")
                 .arg(milliVolts(spread))
                 .arg(t.number)
                 .arg(levelText(severity, limit, f.unit), cellName(t, hi.cell, false), milliVolts(hi.mv),
                      cellName(t, lo.cell, false), milliVolts(lo.mv));
    f.hint = SpreadHint;
    out.append(f);
}

// Across the system: towers that each look well may stand apart from each
// other. When both extremes lie in one BMS, that BMS's own finding says it.
void systemSpread(const Context &c, QVector<Finding> &out)
{
    CellRef hi, lo;
    for (const Tower &t : c.towers) {
        const QVector<int> &v = t.cells.cellMilliVolts;
        for (int i = 0; i < v.size(); ++i) {
            // The null-tower test seeds both extremes with the first cell found; later ties keep
            // the earliest tower and cell.
            if (!hi.tower || v.at(i) > hi.mv)
                hi = {&t, i + 1, v.at(i)};
            if (!lo.tower || v.at(i) < lo.mv)
                lo = {&t, i + 1, v.at(i)};
        }
    }
    // Nothing is reported when no tower has cells, or when one tower holds both extremes, since
    // that tower's own spread finding already covers it.
    if (!hi.tower || hi.tower == lo.tower)
        return;
    Severity severity;
    int limit = 0;
    const int spread = hi.mv - lo.mv;
    if (!spreadLevel(c.rules, spread, &severity, &limit))
        return;
    // Placed at the system, as the two extremes lie in different BMS.
    Finding f = finding(severity, Code::CellSpread, Place());
    f.value = spread;
    f.limit = limit;
    f.unit = QStringLiteral("mV");
    f.text = QStringLiteral("Cell spread %1 across the system (%2): highest %3 at %4, lowest %5 at %6")
                 .arg(milliVolts(spread), levelText(severity, limit, f.unit), cellName(*hi.tower, hi.cell),
                      milliVolts(hi.mv), cellName(*lo.tower, lo.cell), milliVolts(lo.mv));
    f.hint = SpreadHint;
    out.append(f);
}

void outliers(const Tower &t, const Rules &rules, QVector<Finding> &out)
{
    const QVector<int> &v = t.cells.cellMilliVolts;
    // Fewer than three cells are not checked: with two, both cells stand equally far from their
    // averaged median.
    if (v.size() < 3)
        return;
    const double mid = median(v);
    for (int i = 0; i < v.size(); ++i) {
        const double deviation = v.at(i) - mid;
        // A deviation exactly at the limit passes. With a median of 3305 and a limit of 30, a cell
        // at 3260 is 45 mV off and is reported as 45 mV below.
        if (std::fabs(deviation) <= rules.cellOutlierMv)
            continue;
        Finding f = finding(Severity::Warning, Code::CellOutlier, cellPlace(t, i + 1));
        // The value is the distance and is never negative; the words "below" or "above" in the
        // text carry the sign.
        f.value = std::fabs(deviation);
        f.limit = rules.cellOutlierMv;
        f.unit = QStringLiteral("mV");
        f.text = QStringLiteral("%1 at %2 is %3 %4 its BMS's median of %5 (warning above %6)")
                     .arg(cellName(t, i + 1), milliVolts(v.at(i)), milliVolts(std::fabs(deviation)),
                          deviation < 0 ? QStringLiteral("below") : QStringLiteral("above"), milliVolts(mid),
                          milliVolts(rules.cellOutlierMv));
        f.hint = OutlierHint;
        out.append(f);
    }
}

} // namespace

void cellRules(const Context &c, QVector<Finding> &out)
{
    // For each tower the spread finding is appended before its outliers; the system-wide spread
    // follows all towers.
    for (const Tower &t : c.towers) {
        towerSpread(t, c.rules, out);
        outliers(t, c.rules, out);
    }
    systemSpread(c, out);
}

} // namespace Health::Kit
