#pragma once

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
constexpr int ChunkOffset = 5;
constexpr int ChunkSize = 128;
constexpr int LastChunkSize = 36;
constexpr int Reads = 4;

// The bytes the data reply of read number step (1..4) adds; nothing for
// other steps.
QByteArray chunk(const QByteArray &frame, int step);

// The mailbox select request for the BMS at list index (number = index + 1),
// CRC included.
QString selectFrameText(int listIndex);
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

// Warning level 3 as sixteen binary digits drives the alarms: bit 0 is the
// last digit. Lines of the set bits, bit 0 first; empty when all are clear.
QStringList alarmLines(const QString &level3Digits);
bool alarmsClear(const QString &level3Digits);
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
// The cells of the alarm names whose bit is set in the digits.
QVector<Cell> alarmCells(const QString &level3Digits);

// Shapes of the cells table by battery type: RXA has five modules of 32
// cells; the LV types (RY*) one module of 16 cells; the others eight modules
// of 16 cells.
enum class Shape
{
    Rxa,
    Lv,
    Other
};
Shape shapeOf(const QString &batteryType);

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
