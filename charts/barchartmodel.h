#pragma once

#include <QString>
#include <QVector>

// What the cells chart shows of one BMS read: every cell voltage and every
// temperature sensor as a bar, grouped by module. The BMS reports cells in
// mV (cell 1 first) and sensors in whole degrees C (sensor 1 first).
struct CellsChartInput
{
    QVector<int> cellMilliVolts;
    int cellsPerModule = 0; // 0: all cells in one module
    QVector<int> temperatures;
    int temperaturesPerModule = 0; // 0: all sensors in one module
};

// A run of bars that belongs to one module: bars first .. first + count - 1.
struct BarGroup
{
    int first = 0;
    int count = 0;
    QString label; // "Module %1"
};

// One bar picked out of the chart (highest or lowest reading).
struct BarExtreme
{
    int index = -1; // bar index, 0-based; -1 when the chart has no reading
    int value = 0;
    bool isValid() const { return index >= 0; }
};

// One chart of bars with everything the widget draws, computed from the
// readings alone. Readings outside the plausible range of the quantity
// (0 mV from an absent cell, 0xFFFF from a cell that was not measured,
// a sensor byte that is not a temperature) are kept as bars without a value:
// they take no part in the extremes, the spread or the axis range.
struct BarChartModel
{
    enum class Quantity
    {
        CellVoltage,
        Temperature
    };

    Quantity quantity = Quantity::CellVoltage;
    QVector<int> values;
    QVector<bool> valid;
    QVector<BarGroup> groups;
    int axisMin = 0; // y axis range: the readings' own range with room around
    int axisMax = 0;
    BarExtreme highest;
    BarExtreme lowest;
    int spread = 0; // highest - lowest, 0 without readings
    int validCount = 0;

    int count() const { return values.size(); }
    bool isEmpty() const { return values.isEmpty(); }
    // The group (module) a bar belongs to, -1 for none.
    int groupOf(int index) const;
};

namespace BarChart {

// Plausible readings; anything outside is drawn as "no reading".
constexpr int MinCellMilliVolts = 1;
constexpr int MaxCellMilliVolts = 6000;
constexpr int MinTemperature = -40;
constexpr int MaxTemperature = 125;

// Smallest room kept below the lowest and above the highest reading, so that
// a spread of a few mV still fills a good part of the chart's height.
constexpr int CellPaddingMilliVolts = 3;
constexpr int TemperaturePadding = 2;

// The step the axis ends are rounded out to: whole mV while the cells lie
// within a few mV of each other, 5 mV for wider spreads; whole degrees.
int axisStep(BarChartModel::Quantity quantity, int spread);

BarChartModel cellVoltages(const QVector<int> &milliVolts, int cellsPerModule);
BarChartModel temperatures(const QVector<int> &degrees, int sensorsPerModule);

// The bar under an x coordinate of the plot: bar i is centred on x = i + 1
// (its cell or sensor number) and owns the slot from i + 0.5 to i + 1.5.
// -1 outside every bar.
int barAt(double x, int count);

// Texts, in the units and forms the diagnosis page uses ("3312mV (No.37)",
// "-10℃ (No.7)").
QString unit(BarChartModel::Quantity quantity);
QString valueText(const BarChartModel &model, int value);
QString extremeText(const BarChartModel &model, const BarExtreme &extreme);
QString spreadText(const BarChartModel &model); // "Spread: 12mV"
QString toolTip(const BarChartModel &model, int index);

// Proposed name of an exported chart picture, in the form of the cells
// table export: "/<BMS serial>+<BMS> Cells Chart <yyyy-MM-dd HHmmss>.png",
// the name after the slash made safe (safeFileName(), platform/platformrules.h).
QString exportFileName(const QString &bmsSerial, const QString &bmsText, const QString &timeText);

} // namespace BarChart
