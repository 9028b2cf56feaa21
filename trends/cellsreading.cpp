#include "trends/cellsreading.h"

using BmsBlock::Shape;

namespace {

// The second RXA pass carries module 5's cells at the start of the block.
constexpr int SecondPassCells = 32;

bool placementOf(Shape shape, int pass, int value, int *row, int *column)
{
    for (const BmsBlock::Placement &p : BmsBlock::cellsTablePlacements(shape, pass)) {
        if (p.value == value) {
            *row = p.row;
            *column = p.column;
            return true;
        }
    }
    return false;
}

} // namespace

int CellsReading::cellsPerModule(Shape shape)
{
    return shape == Shape::Rxa ? 32 : 16;
}

int CellsReading::sensorsPerModule(Shape shape)
{
    return shape == Shape::Rxa ? 12 : 8;
}

int CellsReading::cellCount(Shape shape)
{
    return shape == Shape::Lv ? 16 : BmsBlock::CellVoltages;
}

int CellsReading::sensorCount(Shape shape)
{
    switch (shape) {
    case Shape::Rxa:
        return 60;
    case Shape::Lv:
        return 8;
    case Shape::Other:
        break;
    }
    return BmsBlock::CellTemperatures;
}

void CellsReading::add(const BmsBlock::Data &data, int pass, Shape shape)
{
    if (pass == 0 || shape != Shape::Rxa || shape != m_shape || m_cells.isEmpty()) {
        // A second pass without its first is not drawn on its own.
        m_cells.clear();
        m_sensors.clear();
        m_shape = shape;
        if (pass != 0)
            return;
        m_cells = data.cellMilliVolts.mid(0, cellCount(shape));
        m_sensors = data.temperatures.mid(0, sensorCount(shape));
        return;
    }
    // Module 5 follows modules 1 to 4; a repeated second pass replaces it.
    m_cells.resize(cellCount(shape));
    m_cells += data.cellMilliVolts.mid(0, SecondPassCells);
}

void CellsReading::clear()
{
    m_cells.clear();
    m_sensors.clear();
}

CellsChartInput CellsReading::input() const
{
    CellsChartInput in;
    in.cellMilliVolts = m_cells;
    in.cellsPerModule = cellsPerModule(m_shape);
    in.temperatures = m_sensors;
    in.temperaturesPerModule = sensorsPerModule(m_shape);
    return in;
}

bool CellsReading::cellPosition(Shape shape, int cellIndex, int *row, int *column)
{
    if (cellIndex < 0)
        return false;
    const int first = cellCount(shape);
    if (cellIndex < first)
        return placementOf(shape, 0, BmsBlock::FirstCellVoltage + cellIndex, row, column);
    if (shape == Shape::Rxa && cellIndex < first + SecondPassCells)
        return placementOf(shape, 1, BmsBlock::FirstCellVoltage + cellIndex - first, row, column);
    return false;
}

bool CellsReading::sensorPosition(Shape shape, int sensorIndex, int *row, int *column)
{
    if (sensorIndex < 0 || sensorIndex >= sensorCount(shape))
        return false;
    return placementOf(shape, 0, BmsBlock::FirstTemperature + sensorIndex, row, column);
}
