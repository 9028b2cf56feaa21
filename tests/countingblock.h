#pragma once

#include "live/bmsblock.h"

namespace TestBlocks {

// A decoded block whose cells read first, first + 1, ... and sensors
// firstSensor, firstSensor + 1, ...: where each value lands shows where it
// was placed.
inline BmsBlock::Data counting(int first, int firstSensor)
{
    BmsBlock::Data d;
    for (int i = 0; i < BmsBlock::CellVoltages; ++i)
        d.cellMilliVolts.append(first + i);
    for (int i = 0; i < BmsBlock::CellTemperatures; ++i)
        d.temperatures.append(firstSensor + i);
    return d;
}

} // namespace TestBlocks
