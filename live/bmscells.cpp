/*
 * Turns the decoded passes of one BMS read into cell and sensor lists sized by the tower's shape,
 * and finds where a given cell or sensor sits in the cells table. Positions come from
 * BmsBlock::cellsTablePlacements, so the table layout is defined in one place and only searched
 * here.
 */
#include "live/bmscells.h"

using BmsBlock::Shape;

namespace BmsCells {

namespace {

// Linear search; the placement list is rebuilt on each call.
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

int cellsPerModule(Shape shape)
{
    return shape == Shape::Rxa ? 32 : 16;
}

int sensorsPerModule(Shape shape)
{
    return shape == Shape::Rxa ? 12 : 8;
}

int firstPassCells(Shape shape)
{
    return shape == Shape::Lv ? 16 : BmsBlock::CellVoltages;
}

int sensorCount(Shape shape)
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

Cells assemble(Shape shape, const QVector<BmsBlock::Data> &passes)
{
    Cells c;
    c.cellsPerModule = cellsPerModule(shape);
    c.sensorsPerModule = sensorsPerModule(shape);
    if (passes.isEmpty())
        return c;
    const BmsBlock::Data &first = passes.first();
    // mid clips to what the block holds, so a short block yields fewer entries rather than an
    // error.
    c.milliVolts = first.cellMilliVolts.mid(0, firstPassCells(shape));
    c.temperatures = first.temperatures.mid(0, sensorCount(shape));
    // Module 5 of an RXA tower follows modules 1 to 4.
    if (shape == Shape::Rxa && passes.size() > 1)
        c.milliVolts += passes.at(1).cellMilliVolts.mid(0, SecondPassCells);
    return c;
}

bool cellPosition(Shape shape, int cellIndex, int *row, int *column)
{
    if (cellIndex < 0)
        return false;
    const int first = firstPassCells(shape);
    if (cellIndex < first)
        return placementOf(shape, 0, BmsBlock::FirstCellVoltage + cellIndex, row, column);
    // RXA example: cell 130 is past the 128 of pass 0, so pass 1 value 2 is looked up, which sits
    // in row 16, column 6.
    if (shape == Shape::Rxa && cellIndex < first + SecondPassCells)
        return placementOf(shape, 1, BmsBlock::FirstCellVoltage + cellIndex - first, row, column);
    return false;
}

bool sensorPosition(Shape shape, int sensorIndex, int *row, int *column)
{
    if (sensorIndex < 0 || sensorIndex >= sensorCount(shape))
        return false;
    return placementOf(shape, 0, BmsBlock::FirstTemperature + sensorIndex, row, column);
}

} // namespace BmsCells
