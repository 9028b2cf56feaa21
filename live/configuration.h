#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The installation's configuration, kept by the BMU in three registers:
//
//   0x0010  inverter code        | unit count (towers in parallel for LV,
//                                |   modules in series for HV)
//   0x0011  battery type index   | grid mode (0 off grid, 1 on grid, 2 backup)
//   0x0012  phase (0 single, 1 three) | 0x00
//
// Read with "01 03 00 10 00 03 04 0E" (reply 01 03 06 + six data bytes + CRC),
// written with "01 10 00 10 00 03 06" + six data bytes + CRC.
namespace Config {

// The three configuration registers start here.
constexpr quint16 FirstRegister = 0x0010;
constexpr quint16 RegisterCount = 3;

enum class Family
{
    Unknown,
    HV,
    LV
};

// The family from the BMU serial number: "T03" high voltage; "T02" or "T011"
// low voltage; anything else unknown.
Family familyOf(const QString &serial);
// "HV" or "LV"; empty for Unknown.
QString familyName(Family family);

// Inverter codes 0x00..0x10; the code is the position in this table.
constexpr int InverterCount = 17;
// The code whose name stands for every code the BMU does not know.
constexpr int FallbackInverterCode = 0x10;

struct Inverter
{
    const char *name;
    Family family;
    int familyIndex; // position in the inverter list of its own family
};
const Inverter &inverter(int code); // code in 0..InverterCount-1
// The name of a code; codes outside 0x00..0x0F give the name of 0x10.
QString inverterName(int code);
// The code of a name, or -1 when the name is not in the table.
int inverterCode(const QString &name);

// Contents of the configuration box for a family (empty for Unknown).
QStringList inverterNames(Family family);
QStringList batteryTypes(Family family);
int defaultBatteryIndex(Family family);
QString unitCaption(Family family);

// A configuration read reply as the box shows it.
struct ReadDisplay
{
    bool valid = false; // false: code above 0x10, nothing is shown
    int inverterCode = -1;
    int unitByte = 0;       // the unit count byte as read
    int inverterIndex = -1; // family list index of the code
    QString inverterName;
    QString unitText; // HV: low hex digit of the byte; otherwise decimal
    int batteryIndex = -1;
    int gridIndex = -1;
    int phaseIndex = -1;
};
ReadDisplay decodeReadReply(const QByteArray &frame, bool hv);
// The same from the three register values (0x0010 first).
ReadDisplay decodeRegisters(const QVector<quint16> &registers, bool hv);
// The three register values a configuration read reported (0x0010 first);
// the low byte of 0x0012 is not kept and reads as 0.
QVector<quint16> registersOf(const ReadDisplay &display);

// What the user chose in the box, as the widgets hold it.
struct WriteInput
{
    int inverterIndex = -1;
    QString inverterText;
    QString unitText;
    int batteryIndex = -1;
    int gridIndex = -1;
    int phaseIndex = -1;
};

// The unit counts a BMU takes. An HV BMU takes the modules in series as the
// low hexadecimal digit of the unit byte (the high digit is the number of
// BMS it found itself), so 1 to 15; an LV BMU takes the parallel towers as
// the whole byte, 1 to 64. Anything else it refuses (exception 03). A family
// not known yet allows what either family takes.
constexpr int MinimumUnitCount = 1;
int maximumUnitCount(Family family);

// Why a typed unit count cannot be written to a system of the family, or an
// empty text when it can.
QString unitCountError(const QString &unitText, Family family);

// Why a write cannot be sent, or an empty text when it can. Every list has a
// current item that fits its one-byte register half, and the unit count is
// one the family's BMU takes (unitCountError()).
QString writeInputError(const WriteInput &input, Family family = Family::Unknown);

// The three register values of a write; only for input that passed
// writeInputError().
QVector<quint16> writeValues(const WriteInput &input);
// The write request, CRC included.
QByteArray writeRequest(const WriteInput &input);

} // namespace Config
