#include "health/healthinput.h"

#include <algorithm>

namespace Health {

namespace {

using BmsBlock::Shape;

// How the cells table lays out a tower of each shape: cells and sensors of
// a module (0: the table shows no modules, as for an LV tower of 16 cells
// and 8 sensors) and the modules it has room for.
struct Layout
{
    int cellsPerModule;
    int sensorsPerModule;
    int modules;
    int cellsPerRoom; // of one module's room, with or without a caption
    int sensorsPerRoom;
};

Layout layoutOf(Shape shape)
{
    switch (shape) {
    case Shape::Rxa:
        return {32, 12, 5, 32, 12};
    case Shape::Lv:
        return {0, 0, 1, 16, 8};
    case Shape::Other:
        break;
    }
    return {16, 8, 8, 16, 8};
}

// The values a pass places in the cells table, in the order of their
// numbers (the placements give the window's numbering).
QVector<int> placed(const BmsBlock::Data &data, Shape shape, int pass, int first, int count)
{
    QVector<int> indexes;
    for (const BmsBlock::Placement &p : BmsBlock::cellsTablePlacements(shape, pass)) {
        if (p.value >= first && p.value < first + count)
            indexes.append(p.value - first);
    }
    std::sort(indexes.begin(), indexes.end());
    const QVector<int> &source =
        first == BmsBlock::FirstCellVoltage ? data.cellMilliVolts : data.temperatures;
    QVector<int> out;
    out.reserve(indexes.size());
    for (int i : indexes)
        out.append(source.value(i));
    return out;
}

} // namespace

QString Input::effectiveBatteryType() const
{
    return batteryType.isEmpty() ? system.identity.batteryType : batteryType;
}

int modulesPerBms(const SystemInfo &system)
{
    if (!system.hv())
        return 0;
    bool ok = false;
    const int modules = system.identity.moduleCount.toInt(&ok, 16);
    return ok ? modules : 0;
}

TowerCells towerCells(const BmsReading &reading, Shape shape, int modules)
{
    const Layout layout = layoutOf(shape);
    TowerCells t;
    t.cellsPerModule = layout.cellsPerModule;
    t.sensorsPerModule = layout.sensorsPerModule;
    if (!reading.answered())
        return t;
    if (modules <= 0 || modules > layout.modules)
        modules = layout.modules;
    // A tower of fewer modules than the table shows leaves the places of the
    // others empty: they hold no cell.
    const int perModuleCells = layout.cellsPerRoom;
    const int perModuleSensors = layout.sensorsPerRoom;

    const int passes = shape == Shape::Rxa ? 2 : 1; // only an RXA tower has a second pass
    for (int pass = 0; pass < reading.passes.size() && pass < passes; ++pass)
        t.cellMilliVolts +=
            placed(reading.passes.at(pass), shape, pass, BmsBlock::FirstCellVoltage, BmsBlock::CellVoltages);
    t.sensorRaw =
        placed(reading.passes.first(), shape, 0, BmsBlock::FirstTemperature, BmsBlock::CellTemperatures);
    t.cellMilliVolts.resize(std::min(t.cellMilliVolts.size(), modules * perModuleCells));
    t.sensorRaw.resize(std::min(t.sensorRaw.size(), modules * perModuleSensors));
    t.sensorCelsius.reserve(t.sensorRaw.size());
    for (int raw : t.sensorRaw)
        t.sensorCelsius.append(sensorCelsius(raw));
    return t;
}

} // namespace Health
