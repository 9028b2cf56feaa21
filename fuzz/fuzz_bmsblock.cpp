// The BMS data block: its collection from the four data replies, the value
// list, the alarm texts and cells, and the shaping of the cells table.
//
// Input: bytes 0..2 are a battery type text (so "RXA", "RY?" and anything
// else all occur), byte 3 bit 0 the pass; then four data replies, each a
// length byte followed by up to that many bytes. The block is what the four
// replies give, as the diagnosis page collects it.

#include "fuzzcheck.h"
#include "live/bmsblock.h"

#include <QSet>

namespace {

int word(const QByteArray &block, int pos)
{
    const auto at = [&](int i) { return i < block.size() ? int(quint8(block.at(i))) : 0; };
    return (at(pos) << 8) | at(pos + 1);
}

// The cells table: 31 rows, 17 columns.
bool inTable(int row, int column)
{
    return row >= 0 && row < 31 && column >= 0 && column < 17;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace BmsBlock;
    FuzzInput in(data, size);
    const QString type = QString::fromLatin1(in.take(3));
    const int pass = in.byte() & 1;

    QByteArray block;
    for (int step = 0; step <= Reads + 1; ++step) {
        const QByteArray frame = in.take(in.byte());
        const QByteArray part = chunk(frame, step);
        if (step < 1 || step > Reads)
            FUZZ_CHECK(part.isEmpty());
        else
            FUZZ_CHECK(part == frame.mid(ChunkOffset, step == Reads ? LastChunkSize : ChunkSize));
        block.append(part);
    }
    FUZZ_CHECK(block.size() <= Size);
    block.append(in.rest()); // a longer block than the replies give must decode too

    const QStringList v = valueList(block);
    FUZZ_CHECK(v.size() == ValueCount);
    for (int i = 0; i < CellVoltages; ++i)
        FUZZ_CHECK(v.at(FirstCellVoltage + i).toInt() == word(block, 96 + 2 * i));

    // Warning level 3 drives the alarm lines and the alarm cells alike.
    const int level3 = word(block, 58);
    const QString digits = v.at(Warning3);
    FUZZ_CHECK(digits.size() == 16);
    FUZZ_CHECK(digits.toInt(nullptr, 2) == level3);
    int set = 0;
    for (int bit = 0; bit < 16; ++bit)
        set += (level3 >> bit) & 1;
    const Data d = decode(block);
    FUZZ_CHECK(d.warning3 == level3);
    FUZZ_CHECK(d.cellMilliVolts.size() == CellVoltages && d.temperatures.size() == CellTemperatures);
    for (int i = 0; i < CellVoltages; ++i)
        FUZZ_CHECK(d.cellMilliVolts.at(i) == word(block, 96 + 2 * i));
    FUZZ_CHECK(alarmLines(d.warning3).size() == set);
    FUZZ_CHECK(alarmCells(d.warning3).size() == set);
    for (const Cell &c : alarmCells(d.warning3))
        FUZZ_CHECK(c.row >= AlarmFirstRow && c.row < AlarmFirstRow + 4 && c.column >= 0 && c.column < 4);

    FUZZ_CHECK(gaugeValue(block) == word(block, 48) / 10);
    const QString fw = firmwareText(block);
    FUZZ_CHECK(fw == v.at(SectionA) || fw == v.at(SectionB));

    // The table: labels and values inside it, no cell written twice.
    const Shape shape = shapeOf(batteryModelFromName(type));
    QSet<int> used;
    for (const Label &l : cellsTableLabels(shape)) {
        FUZZ_CHECK(inTable(l.row, l.column) && inTable(l.row + l.rowSpan - 1, l.column));
        FUZZ_CHECK(!used.contains(l.row * 17 + l.column));
        used.insert(l.row * 17 + l.column);
    }
    for (const Placement &p : cellsTablePlacements(shape, pass)) {
        FUZZ_CHECK(p.value >= FirstCellVoltage && p.value < ValueCount);
        FUZZ_CHECK(inTable(p.row, p.column));
        FUZZ_CHECK(!used.contains(p.row * 17 + p.column));
        used.insert(p.row * 17 + p.column);
    }
    return 0;
}
