#pragma once

#include "charts/barchartmodel.h"
#include "live/bmsblock.h"

// The cells of one BMS read as the cells chart shows them. An RXA tower of
// five modules is read in two passes: the first block carries modules 1 to
// 4 (128 cells) and all 60 sensors, the second starts with module 5's 32
// cells, which are added to the first.
class CellsReading
{
public:
    // Takes one pass of a read of a system of that shape; pass 0 starts a
    // new reading.
    void add(const BmsBlock::Data &data, int pass, BmsBlock::Shape shape);
    void clear();

    bool isEmpty() const { return m_cells.isEmpty(); }
    BmsBlock::Shape shape() const { return m_shape; }
    CellsChartInput input() const;

    // Cells and sensors of one module for a shape.
    static int cellsPerModule(BmsBlock::Shape shape);
    static int sensorsPerModule(BmsBlock::Shape shape);
    // How many cells and sensors of a block a shape uses (RXA: the first pass).
    static int cellCount(BmsBlock::Shape shape);
    static int sensorCount(BmsBlock::Shape shape);

    // Where cell cellIndex (0-based, over both passes) or sensor sensorIndex
    // stands in the cells table; false when the table has no place for it.
    static bool cellPosition(BmsBlock::Shape shape, int cellIndex, int *row, int *column);
    static bool sensorPosition(BmsBlock::Shape shape, int sensorIndex, int *row, int *column);

private:
    BmsBlock::Shape m_shape = BmsBlock::Shape::Other;
    QVector<int> m_cells;
    QVector<int> m_sensors;
};
