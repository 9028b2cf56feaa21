/*
 * Turns a list of raw readings into the model the cells chart draws. build() marks each reading
 * valid when it lies in the quantity's plausible range, splits the bars into module groups, finds
 * the highest and lowest valid readings, and derives the spread and a padded axis range rounded to
 * a step. cellVoltages() and temperatures() only choose the Rules set. The text helpers read the
 * finished model and rely on build() having filled valid, groups and the extremes.
 */
#include "charts/barchartmodel.h"

#include "platform/platformrules.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

int BarChartModel::groupOf(int index) const
{
    // Groups from groupsOf() are contiguous and do not overlap, so the first match is the only
    // one.
    for (int g = 0; g < groups.size(); ++g) {
        if (index >= groups[g].first && index < groups[g].first + groups[g].count)
            return g;
    }
    return -1;
}

namespace {

// Limits for one quantity, so that one build() serves both cell voltages and temperatures.
struct Rules
{
    BarChartModel::Quantity quantity;
    int minValid;
    int maxValid;
    int padding;
    int emptyMin; // axis range when nothing could be read
    int emptyMax;
};

constexpr Rules CellRules{BarChartModel::Quantity::CellVoltage,
                          BarChart::MinCellMilliVolts,
                          BarChart::MaxCellMilliVolts,
                          BarChart::CellPaddingMilliVolts,
                          3000,
                          3500};
constexpr Rules TemperatureRules{BarChartModel::Quantity::Temperature,
                                 BarChart::MinTemperature,
                                 BarChart::MaxTemperature,
                                 BarChart::TemperaturePadding,
                                 0,
                                 40};

int floorTo(int v, int step)
{
    // Rounds through double so that negative values go down: floorTo(-7, 5) gives -10, where
    // integer division would give -5.
    return int(std::floor(double(v) / step)) * step;
}

int ceilTo(int v, int step)
{
    return int(std::ceil(double(v) / step)) * step;
}

QVector<BarGroup> groupsOf(int count, int perGroup)
{
    QVector<BarGroup> groups;
    if (count <= 0)
        return groups;
    // A per-group size of zero, a negative one, or one larger than the count puts every bar into a
    // single group.
    if (perGroup <= 0 || perGroup > count)
        perGroup = count;
    // For example, 10 values at 4 per group give groups starting at 0, 4 and 8, with counts 4, 4
    // and 2, labelled Module 1 to 3.
    for (int first = 0; first < count; first += perGroup)
        groups.append(
            {first, std::min(perGroup, count - first), QStringLiteral("Module %1").arg(groups.size() + 1)});
    return groups;
}

BarChartModel build(const Rules &rules, const QVector<int> &values, int perGroup)
{
    BarChartModel m;
    m.quantity = rules.quantity;
    m.values = values;
    m.valid.resize(values.size());
    m.groups = groupsOf(values.size(), perGroup);
    for (int i = 0; i < values.size(); ++i) {
        const int v = values[i];
        const bool ok = v >= rules.minValid && v <= rules.maxValid;
        m.valid[i] = ok;
        if (!ok)
            continue;
        ++m.validCount;
        // The first of equal readings is the one named, as the lowest
        // number is the one a technician finds first in the table.
        if (!m.highest.isValid() || v > m.highest.value)
            m.highest = {i, v};
        if (!m.lowest.isValid() || v < m.lowest.value)
            m.lowest = {i, v};
    }
    // With no valid reading there are no extremes to scale from, so the fixed empty range is used
    // and spread stays 0.
    if (m.validCount == 0) {
        m.axisMin = rules.emptyMin;
        m.axisMax = rules.emptyMax;
        return m;
    }
    m.spread = m.highest.value - m.lowest.value;
    // Room of a quarter of the spread on each side, at least the padding;
    // the top gets as much again for the labels over the highest bar.
    const int pad = std::max(rules.padding, (m.spread + 3) / 4);
    // Example: readings from 3300 to 3340 mV give a spread of 40 and pad = max(3, 43/4) = 10. The
    // step is 5, so the axis runs from 3290 to 3360.
    const int step = BarChart::axisStep(rules.quantity, m.spread);
    m.axisMin = floorTo(m.lowest.value - pad, step);
    m.axisMax = ceilTo(m.highest.value + 2 * pad, step);
    return m;
}

} // namespace

namespace BarChart {

BarChartModel cellVoltages(const QVector<int> &milliVolts, int cellsPerModule)
{
    return build(CellRules, milliVolts, cellsPerModule);
}

BarChartModel temperatures(const QVector<int> &degrees, int sensorsPerModule)
{
    return build(TemperatureRules, degrees, sensorsPerModule);
}

int axisStep(BarChartModel::Quantity quantity, int spread)
{
    // A cell spread of 24 mV keeps a step of 1, while 25 mV switches to 5; temperatures always use
    // 1.
    return quantity == BarChartModel::Quantity::CellVoltage && spread >= 25 ? 5 : 1;
}

int barAt(double x, int count)
{
    // NaN and infinity are rejected first, because std::floor of them would not give a usable int.
    if (!std::isfinite(x) || x < 0.5 || x >= count + 0.5)
        return -1;
    // Example: x = 1.4 gives floor(1.9) - 1 = bar 0, and x = 1.5 gives floor(2.0) - 1 = bar 1.
    return int(std::floor(x + 0.5)) - 1;
}

QString unit(BarChartModel::Quantity quantity)
{
    return quantity == BarChartModel::Quantity::CellVoltage ? QStringLiteral("mV") : QStringLiteral("℃");
}

QString valueText(const BarChartModel &model, int value)
{
    return QString::number(value) + unit(model.quantity);
}

QString extremeText(const BarChartModel &model, const BarExtreme &extreme)
{
    if (!extreme.isValid())
        return QStringLiteral("-");
    return QStringLiteral("%1 (No.%2)").arg(valueText(model, extreme.value)).arg(extreme.index + 1);
}

QString spreadText(const BarChartModel &model)
{
    if (model.validCount == 0)
        return QStringLiteral("Spread: -");
    return QStringLiteral("Spread: %1").arg(valueText(model, model.spread));
}

QString toolTip(const BarChartModel &model, int index)
{
    if (index < 0 || index >= model.count())
        return QString();
    QStringList parts;
    const int g = model.groupOf(index);
    if (g >= 0)
        parts << model.groups[g].label;
    parts << QStringLiteral("No.%1").arg(index + 1);
    QString text = parts.join(QStringLiteral(", ")) + QStringLiteral(": ");
    if (!model.valid[index])
        return text + QStringLiteral("no reading (%1)").arg(model.values[index]);
    text += valueText(model, model.values[index]);
    // When there is a single valid reading, it is both highest and lowest; the else makes it show
    // only as highest.
    if (index == model.highest.index)
        text += QStringLiteral(" (highest)");
    else if (index == model.lowest.index)
        text += QStringLiteral(" (lowest)");
    return text;
}

QString exportFileName(const QString &bmsSerial, const QString &bmsText, const QString &timeText)
{
    // The serial number comes from the device: a separator or a character no
    // file name may hold must not move the file elsewhere.
    return QLatin1Char('/') +
           safeFileName(QStringLiteral("%2+%1 Cells Chart %3.png").arg(bmsText, bmsSerial, timeText));
}

} // namespace BarChart
