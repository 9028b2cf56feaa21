#pragma once

#include "link/modbus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The system information block: 81 bytes joined from the two replies of a
// refresh.
//
//   bytes  0..2   header of the first reply (01 03 CC)
//   bytes  3..40  registers 0x0000..0x0012, high byte first
//   bytes 41..80  registers 0x0500..0x0513, high byte first
//
// Every position is fixed; a position beyond the end of a short block reads
// as 0, so a partial block still decodes.
namespace InfoBlock {

constexpr int BlockSize = 81;
// Bytes kept from the first reply: address, function, byte count and
// registers 0x0000..0x0012.
constexpr int FirstPartSize = 41;
// Bytes taken from the second reply (frame bytes 3..42: registers
// 0x0500..0x0513).
constexpr int SecondPartOffset = 3;
constexpr int SecondPartSize = 40;

// Block positions (high byte of each register).
enum Position
{
    SerialNumber = 3, // 19 ASCII characters, ends at the first 0x00
    BmuVersionA = 27, // major, minor
    BmuVersionB = 29,
    BmsVersion = 31,
    BmuSection = 33, // 1 = section B
    BmsSection = 34,
    InverterCode = 35,
    UnitCountByte = 36,
    BatteryType = 37,
    GridMode = 38,
    Phase = 39,
    StateOfCharge = 41,
    MaxCellVoltage = 43, // 0.01 V
    MinCellVoltage = 45,
    Current = 49,        // 0.1 A, signed, negative = charging
    BatteryVoltage = 51, // 0.01 V
    MaxCellTemp = 53,    // 1 degree C, signed
    MinCellTemp = 55,
    Temperature = 57,
    Warnings = 67,
    TableVersion = 69, // major, minor
    OutputVoltage = 73 // 0.01 V
};

constexpr int SerialNumberLength = 19;

// The bytes of the second reply that complete the block.
QByteArray secondPart(const QByteArray &frame);

// The block's bytes and registers, high byte first; beyond its end they
// read 0 (the positions are fixed, whatever arrived).
using Modbus::byteAt;
using Modbus::signedWordAt;
using Modbus::wordAt;

// "T03..." is a high-voltage system, anything else low voltage.
bool isHvSerial(const QString &serial);

// "V%1.%2", both numbers in decimal ("V3.10").
QString versionText(int major, int minor);
// "V%1.%2-A" or "V%1.%2-B".
QString sectionVersionText(int major, int minor, bool sectionB);

QString serialNumber(const QByteArray &block);
// The version of the section the BMU runs from, with its suffix.
QString bmuVersion(const QByteArray &block);
QString bmsVersion(const QByteArray &block);
QString inverterName(const QByteArray &block);

// Unit counts as shown: HV systems pack the number of BMS and of modules in
// the two hexadecimal digits of one byte (0x35: 3 BMS, 5 modules; digits
// above 9 stay letters); LV systems use the whole byte as the number of BMS.
struct UnitCounts
{
    QString bms;
    QString modules; // empty for LV systems
};
UnitCounts unitCounts(const QByteArray &block, bool hv);

QString batteryTypeText(int code, bool hv);
QString gridText(int code);
QString phaseText(int code);

// One line per set warning bit, bit 0 first; empty when all bits are clear.
QStringList warningLines(quint16 bits);
// The texts of the sixteen warning bits, bit 0 first.
const QStringList &warningTexts();

} // namespace InfoBlock
