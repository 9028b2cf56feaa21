/*
 * Keeps the passes of the last BMS read for BmsCells::assemble(); add() holds at most two, a first
 * pass and one later pass, both of one shape.
 */
#include "trends/cellsreading.h"

using BmsBlock::Shape;

void CellsReading::add(const BmsBlock::Data &data, int pass, Shape shape)
{
    if (pass == 0 || shape != Shape::Rxa || shape != m_shape || m_passes.isEmpty()) {
        // A second pass without its first is not drawn on its own.
        m_passes.clear();
        m_shape = shape;
        if (pass == 0)
            m_passes.append(data);
        return;
    }
    // Drops an earlier later pass so that a repeated one replaces it.
    m_passes.resize(1);
    m_passes.append(data);
}

CellsChartInput CellsReading::input() const
{
    const BmsCells::Cells cells = BmsCells::assemble(m_shape, m_passes);
    CellsChartInput in;
    in.cellMilliVolts = cells.milliVolts;
    in.cellsPerModule = cells.cellsPerModule;
    in.temperatures = cells.temperatures;
    in.temperaturesPerModule = cells.sensorsPerModule;
    return in;
}
