#pragma once

#include "charts/barchartmodel.h"
#include "live/bmscells.h"

// The cells of the BMS read last, as the cells chart draws them. Passes come
// one by one as the read hands them out (BmsCells::assemble() puts them
// together): a first pass starts a new reading, the second pass of an RXA
// tower adds module 5 (a repeated second pass replaces it).
class CellsReading
{
public:
    // Takes one pass of a read of a system of that shape; pass 0 starts a
    // new reading.
    void add(const BmsBlock::Data &data, int pass, BmsBlock::Shape shape);
    void clear() { m_passes.clear(); }

    bool isEmpty() const { return m_passes.isEmpty(); }
    BmsBlock::Shape shape() const { return m_shape; }
    CellsChartInput input() const;

private:
    BmsBlock::Shape m_shape = BmsBlock::Shape::Other;
    QVector<BmsBlock::Data> m_passes;
};
