#pragma once

#include "live/bmsblock.h"

#include <QVector>

// The cells and temperature sensors of one BMS read, in cell order, as the
// cells table, the cells chart, linkwise-cli and the support bundle show
// them. The block of a read carries up to 128 cell voltages and 64
// temperatures; how many of them a tower has follows from its model:
//
//   RXA      five modules of 32 cells, 60 sensors (12 per module). A read
//            takes two passes: the first block holds modules 1 to 4 and
//            every sensor, the second starts with module 5's 32 cells.
//   RY*      one module of 16 cells, 8 sensors.
//   others   eight modules of 16 cells, 64 sensors (8 per module).
namespace BmsCells {

struct Cells
{
    QVector<int> milliVolts;   // cell 1 first
    QVector<int> temperatures; // sensor 1 first, degrees C
    int cellsPerModule = 16;
    int sensorsPerModule = 8;
};

// Cells and sensors of one module, and how many of a first pass's block a
// shape uses.
int cellsPerModule(BmsBlock::Shape shape);
int sensorsPerModule(BmsBlock::Shape shape);
int firstPassCells(BmsBlock::Shape shape);
int sensorCount(BmsBlock::Shape shape);
// The cells a second RXA pass adds (module 5).
constexpr int SecondPassCells = 32;

// Assembles the passes of one read, the first pass first. A second pass only
// counts for RXA and adds module 5; a second pass without its first, or one
// of another shape, adds nothing.
Cells assemble(BmsBlock::Shape shape, const QVector<BmsBlock::Data> &passes);

// Where cell cellIndex (0-based, over both passes) or sensor sensorIndex
// stands in the cells table; false when the table has no place for it.
bool cellPosition(BmsBlock::Shape shape, int cellIndex, int *row, int *column);
bool sensorPosition(BmsBlock::Shape shape, int sensorIndex, int *row, int *column);

} // namespace BmsCells
