#pragma once

#include "link/mailbox.h"
#include "live/batterymodel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The data block of one BMS, relayed by the BMU through a mailbox:
//
//   0x0550      BMS number (1-based)
//   0x0551      0x8100 requests the data; reads back 0x8801 when ready
//   0x0558..    data window of 65 registers, read four times in a row
//
// Each read delivers the next part of the 420-byte block: 128 bytes from
// each of the first three replies and 36 from the fourth, all taken from
// frame byte 5 on (the first register of every window is skipped).
namespace BmsBlock {

constexpr int Size = 420;
constexpr int ChunkOffset = Mailbox::ChunkOffset;
constexpr int ChunkSize = Mailbox::ChunkSize;
constexpr int LastChunkSize = Mailbox::BmsData.lastChunk;
constexpr int Reads = Mailbox::BmsData.reads;
static_assert(Mailbox::BmsData.size() == Size, "four window reads make one block");

// The bytes the data reply of read number step (1..4) adds; nothing for
// other steps.
QByteArray chunk(const QByteArray &frame, int step);

// The write that switches the BMU to cell-data mode before the second pass
// of an RXA tower of five modules: 3 registers at 0x0100 holding the mode
// word, the ASCII letters KVMRT and a zero byte; the next BMS read then
// delivers module 5's cells. CRC included.
QByteArray modeWriteRequest();
// True when a status poll reply reports the data ready (first register 0x8801).
bool isReady(const QByteArray &frame);

constexpr int CellVoltages = 128;
constexpr int CellTemperatures = 64;

// Positions of the displayed values in the value list.
enum Value
{
    SerialNumber,
    Soc,
    TotalVoltage,
    OutputVoltage,
    Current,
    SwitchState,
    MaxCellVoltage,
    MinCellVoltage,
    MaxCellTemp,
    MinCellTemp,
    SectionA,
    SectionB,
    RunningSection,
    TableA,
    TableB,
    Warning1,
    Warning2,
    Warning3,
    Fault1,
    Fault2,
    FirstCellVoltage,                                   // 20..147
    FirstTemperature = FirstCellVoltage + CellVoltages, // 148..211
    ValueCount = FirstTemperature + CellTemperatures    // 212
};

// The displayed values in table order (serial number, ..., fault code 2,
// then the 128 cell voltages and the 64 temperatures).
QStringList valueList(const QByteArray &block);

// State of charge in whole percent for the gauge (0.1 % truncated).
int gaugeValue(const QByteArray &block);
// The version of the running section, "V%1.%2-A" or "V%1.%2-B".
QString firmwareText(const QByteArray &block);

// Warning level 3 drives the alarms. Lines of the set bits, bit 0 first;
// empty when all are clear.
QStringList alarmLines(quint16 level3);
// The sixteen alarm names of the info table, bit 0 first.
const QStringList &alarmNames();
// Info table cells of the alarm bits: row 12 + bit / 4, column bit % 4.
constexpr int AlarmFirstRow = 12;
struct Cell
{
    int row;
    int column;
    bool operator==(const Cell &o) const { return row == o.row && column == o.column; }
};
// The cells of the alarm names whose bit is set.
QVector<Cell> alarmCells(quint16 level3);

// One BMS's data as numbers, decoded from an assembled block.
struct Data
{
    QByteArray block; // the block as assembled (420 bytes when complete)
    QString serial;
    int socPermille = 0;     // 0.1 %
    int totalDeciVolts = 0;  // 0.1 V
    int outputDeciVolts = 0; // 0.1 V
    int currentDeciAmps = 0; // 0.1 A, negative = charging
    quint8 switches = 0;
    int maxCellMilliVolts = 0;
    int minCellMilliVolts = 0;
    int maxCellNumber = 0;
    int minCellNumber = 0;
    int maxTemperature = 0; // degrees C
    int minTemperature = 0;
    int maxTemperatureNumber = 0;
    int minTemperatureNumber = 0;
    bool runsSectionB = false;
    quint16 warning1 = 0;
    quint16 warning2 = 0;
    quint16 warning3 = 0;
    quint8 fault1 = 0;
    quint8 fault2 = 0;
    QVector<int> cellMilliVolts; // 128, in block order
    QVector<int> temperatures;   // 64, degrees C (signed bytes), in block order
};
Data decode(const QByteArray &block);

// Shapes of the cells table by battery model: RXA has five modules of 32
// cells; the LV models (RY*) one module of 16 cells; the others (RXB, RXC,
// and a model not known) eight modules of 16 cells.
enum class Shape
{
    Rxa,
    Lv,
    Other
};
Shape shapeOf(BatteryModel model);

// One fixed text of the cells table.
struct Label
{
    int row;
    int column;
    QString text;
    int rowSpan = 1;
    bool heading = false; // drawn on the heading colour
};
QVector<Label> cellsTableLabels(Shape shape);

// Where the values of a block go in the cells table: value list index ->
// table cell. The second RXA pass only carries module 5's cells.
struct Placement
{
    int value; // index into valueList()
    int row;
    int column;
};
QVector<Placement> cellsTablePlacements(Shape shape, int pass);

} // namespace BmsBlock
