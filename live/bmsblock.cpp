/*
 * Decodes the 420-byte BMS data block and lays out the cells table that shows it. valueList gives
 * display strings in Value enum order and decode gives numbers in a Data struct, both reading the
 * same offsets through the InfoBlock helpers. For the shape shapeOf picks from the model,
 * cellsTableLabels gives the fixed texts and cellsTablePlacements the cell each value-list index
 * lands in, so the two must agree on rows and columns.
 */
#include "live/bmsblock.h"

#include "link/mailbox.h"
#include "link/request.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"

namespace BmsBlock {

namespace {

// Byte offsets in the 420-byte block (values big-endian).
enum Offset
{
    MaxCellMv = 0,
    MinCellMv = 2,
    MaxCellNo = 4,
    MinCellNo = 5,
    MaxTemp = 6, // signed
    MinTemp = 8, // signed
    MaxTempNo = 10,
    MinTempNo = 11,
    TotalVolts = 40, // 0.1 V
    Switches = 45,
    OutputVolts = 46, // 0.1 V
    SocPermille = 48, // 0.1 %
    CurrentDeciAmps = 52,
    WarningLevel1 = 54,
    WarningLevel2 = 56,
    WarningLevel3 = 58,
    VersionA = 60, // minor, major
    VersionB = 62,
    Running = 64, // 1 = section B
    Serial = 66,
    TableVersionA = 90, // minor, major
    TableVersionB = 92,
    FaultCode1 = 94,
    FaultCode2 = 95,
    Cells = 96,        // 128 x 2 bytes, mV
    Temperatures = 354 // 64 x 1 byte, degrees C
};
constexpr int SerialLength = 19;

using InfoBlock::byteAt;
using InfoBlock::signedWordAt;
using InfoBlock::wordAt;

// A sensor's byte is signed, as the block's own coldest and hottest words
// are: 0xFD is -3 degrees C (a byte from 0x80 on is below zero).
int sensorAt(const QByteArray &block, int pos)
{
    return qint8(byteAt(block, pos));
}

// Zero-padded base-2 text: value 5 at width 8 gives 00000101; width is a minimum, never a cut.
QString binaryDigits(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 2, QLatin1Char('0'));
}

// A version stored minor byte first.
QString minorMajorVersion(const QByteArray &block, int pos)
{
    return InfoBlock::versionText(byteAt(block, pos + 1), byteAt(block, pos));
}

QString sectionVersion(const QByteArray &block, int pos, bool sectionB)
{
    return InfoBlock::sectionVersionText(byteAt(block, pos + 1), byteAt(block, pos), sectionB);
}

// Any running byte other than 1 counts as section A.
bool runsSectionB(const QByteArray &block)
{
    return byteAt(block, Running) == 1;
}

// The odd columns carry "No.%1", the value sits right of it.
int labelColumn(int slot)
{
    // Slot j uses columns 1+2j and 2+2j, leaving column 0 for the module or row heading; slot 3
    // puts its label in column 7 and its value in column 8.
    return 1 + 2 * slot;
}

int valueColumn(int slot)
{
    return 2 + 2 * slot;
}

// With perRow 8, item 10 (i = 9) lands in row firstRow + 1, label column 3.
void addNumbers(QVector<Label> &labels, int count, int firstRow, int perRow)
{
    for (int i = 0; i < count; ++i)
        labels.append({firstRow + i / perRow, labelColumn(i % perRow), QStringLiteral("No.%1").arg(i + 1)});
}

void addHeadingRow(QVector<Label> &labels, int row, const QString &first, int pairs)
{
    labels.append({row, 0, first, 1, true});
    for (int j = 0; j < pairs; ++j) {
        labels.append({row, labelColumn(j), QStringLiteral("Cell No."), 1, true});
        labels.append({row, valueColumn(j), QStringLiteral("Temp.-℃"), 1, true});
    }
}

// Module k starts at row firstRow + k*span; five modules of span 4 cover rows 0 to 19.
void addModules(QVector<Label> &labels, int count, int firstRow, int span)
{
    for (int k = 0; k < count; ++k)
        labels.append({firstRow + k * span, 0, QStringLiteral("Module %1").arg(k + 1), span});
}

// Mirrors addNumbers, so value firstValue + i sits right of label No.(i+1) when both use the same
// first row and width.
void placeValues(QVector<Placement> &out, int firstValue, int count, int firstRow, int perRow)
{
    for (int i = 0; i < count; ++i)
        out.append({firstValue + i, firstRow + i / perRow, valueColumn(i % perRow)});
}

} // namespace

QByteArray chunk(const QByteArray &frame, int step)
{
    return Mailbox::chunk(Mailbox::BmsData, frame, step);
}

QByteArray modeWriteRequest()
{
    // The explicit zero stays in the literal, making the payload six bytes.
    return Modbus::writeRequestBytes(0x0100, QByteArrayLiteral("KVMRT\0"));
}

bool isReady(const QByteArray &frame)
{
    return Mailbox::isReady(frame);
}

QStringList valueList(const QByteArray &block)
{
    using OverviewText::fixedPoint;
    QStringList v;
    // The appends below must follow the Value enum exactly: 20 single values, then 128 voltages,
    // then 64 temperatures.
    v.reserve(ValueCount);

    const QByteArray rawSerial = block.mid(Serial, SerialLength);
    // indexOf gives -1 when no zero byte ends the serial; all 19 bytes are used then.
    const int end = rawSerial.indexOf('\0');
    v << QString::fromLatin1(end < 0 ? rawSerial : rawSerial.left(end));
    v << fixedPoint(wordAt(block, SocPermille), 1) + QLatin1Char('%');
    v << fixedPoint(wordAt(block, TotalVolts), 1) + QLatin1Char('V');
    v << fixedPoint(wordAt(block, OutputVolts), 1) + QLatin1Char('V');
    // Zero and positive read as discharging, negative as charging: -123 shows the Charging text
    // with the tenths value.
    const int current = signedWordAt(block, CurrentDeciAmps);
    v << (current >= 0 ? QStringLiteral("DisCharging:%1A") : QStringLiteral("Charging:%1A"))
             .arg(fixedPoint(current, 1));
    v << binaryDigits(byteAt(block, Switches), 8);
    v << QStringLiteral("%1mV (No.%2)").arg(wordAt(block, MaxCellMv)).arg(byteAt(block, MaxCellNo));
    v << QStringLiteral("%1mV (No.%2)").arg(wordAt(block, MinCellMv)).arg(byteAt(block, MinCellNo));
    // Temperatures are signed words, the cell millivolts unsigned.
    v << QStringLiteral("%1℃ (No.%2)").arg(signedWordAt(block, MaxTemp)).arg(byteAt(block, MaxTempNo));
    v << QStringLiteral("%1℃ (No.%2)").arg(signedWordAt(block, MinTemp)).arg(byteAt(block, MinTempNo));
    v << sectionVersion(block, VersionA, false);
    v << sectionVersion(block, VersionB, true);
    v << (runsSectionB(block) ? QStringLiteral("B") : QStringLiteral("A"));
    v << minorMajorVersion(block, TableVersionA);
    v << minorMajorVersion(block, TableVersionB);
    v << binaryDigits(wordAt(block, WarningLevel1), 16);
    v << binaryDigits(wordAt(block, WarningLevel2), 16);
    v << binaryDigits(wordAt(block, WarningLevel3), 16);
    v << binaryDigits(byteAt(block, FaultCode1), 8);
    v << binaryDigits(byteAt(block, FaultCode2), 8);
    // Cell i sits at byte 96 + 2i, so the 128 cells end at byte 351; the 64 sensor bytes fill 354
    // to 417.
    for (int i = 0; i < CellVoltages; ++i)
        v << QString::number(wordAt(block, Cells + 2 * i));
    for (int i = 0; i < CellTemperatures; ++i)
        v << QString::number(sensorAt(block, Temperatures + i));
    return v;
}

int gaugeValue(const QByteArray &block)
{
    // Integer division truncates: 987 (98.7 %) gives 98.
    return wordAt(block, SocPermille) / 10;
}

QString firmwareText(const QByteArray &block)
{
    const bool b = runsSectionB(block);
    return sectionVersion(block, b ? VersionB : VersionA, b);
}

QStringList alarmLines(quint16 level3)
{
    return InfoBlock::warningLines(level3);
}

const QStringList &alarmNames()
{
    // Name i belongs to bit i of warning level 3, laid out four per row as alarmCells places them.
    static const QStringList names = {
        QStringLiteral("Battery OverVoltage"),   QStringLiteral("Battery UnderVoltage"),
        QStringLiteral("Cells OverVoltage"),     QStringLiteral("Cells UnderVoltage"),
        QStringLiteral("V-Sensor Failure"),      QStringLiteral("T-Sensor Failure"),
        QStringLiteral("DisC High Temp(Cells)"), QStringLiteral("DisC Low Temp(Cells)"),
        QStringLiteral("Chg High Temp(Cells)"),  QStringLiteral("Chg Low Temp(Cells)"),
        QStringLiteral("DisC OverCurrent"),      QStringLiteral("Chg OverCurrent"),
        QStringLiteral("Main circuit Failure"),  QStringLiteral("Short Circuit Alarm"),
        QStringLiteral("Cells ImBalance"),       QStringLiteral("I-Sensor Failure"),
    };
    return names;
}

QVector<Cell> alarmCells(quint16 level3)
{
    QVector<Cell> cells;
    // Bit 5 set gives row 13, column 1; a zero word gives no cells.
    for (int bit = 0; bit < 16; ++bit) {
        if (level3 & (1u << bit))
            cells.append({AlarmFirstRow + bit / 4, bit % 4});
    }
    return cells;
}

Data decode(const QByteArray &block)
{
    Data d;
    // The block is stored as given, with no length check of its own.
    d.block = block;
    const QByteArray rawSerial = block.mid(Serial, SerialLength);
    const int end = rawSerial.indexOf('\0');
    d.serial = QString::fromLatin1(end < 0 ? rawSerial : rawSerial.left(end));
    d.socPermille = wordAt(block, SocPermille);
    d.totalDeciVolts = wordAt(block, TotalVolts);
    d.outputDeciVolts = wordAt(block, OutputVolts);
    d.currentDeciAmps = signedWordAt(block, CurrentDeciAmps);
    d.switches = byteAt(block, Switches);
    d.maxCellMilliVolts = wordAt(block, MaxCellMv);
    d.minCellMilliVolts = wordAt(block, MinCellMv);
    d.maxCellNumber = byteAt(block, MaxCellNo);
    d.minCellNumber = byteAt(block, MinCellNo);
    d.maxTemperature = signedWordAt(block, MaxTemp);
    d.minTemperature = signedWordAt(block, MinTemp);
    d.maxTemperatureNumber = byteAt(block, MaxTempNo);
    d.minTemperatureNumber = byteAt(block, MinTempNo);
    d.runsSectionB = runsSectionB(block);
    d.warning1 = wordAt(block, WarningLevel1);
    d.warning2 = wordAt(block, WarningLevel2);
    d.warning3 = wordAt(block, WarningLevel3);
    d.fault1 = byteAt(block, FaultCode1);
    d.fault2 = byteAt(block, FaultCode2);
    d.cellMilliVolts.reserve(CellVoltages);
    for (int i = 0; i < CellVoltages; ++i)
        d.cellMilliVolts.append(wordAt(block, Cells + 2 * i));
    d.temperatures.reserve(CellTemperatures);
    for (int i = 0; i < CellTemperatures; ++i)
        d.temperatures.append(sensorAt(block, Temperatures + i));
    return d;
}

// RXB, RXC and Unknown all fall through to Other.
Shape shapeOf(BatteryModel model)
{
    if (model == BatteryModel::RXA)
        return Shape::Rxa;
    if (isLowVoltage(model))
        return Shape::Lv;
    return Shape::Other;
}

QVector<Label> cellsTableLabels(Shape shape)
{
    QVector<Label> labels;
    switch (shape) {
    // Rows 0-19: 160 cell labels, 8 per row, in five 4-row modules; row 20 headings; rows 21-30:
    // 60 sensor labels, 6 per row, in five 2-row modules.
    case Shape::Rxa:
        addModules(labels, 5, 0, 4);
        addNumbers(labels, 160, 0, 8);
        addHeadingRow(labels, 20, QStringLiteral("Module"), 6);
        addModules(labels, 5, 21, 2);
        addNumbers(labels, 60, 21, 6);
        break;
    // Rows 0-1 hold the 16 cell labels beside one Voltage label spanning both; row 2 headings; row
    // 3 the 8 sensors.
    case Shape::Lv:
        labels.append({0, 0, QStringLiteral("Voltage"), 2});
        addNumbers(labels, 16, 0, 8);
        addHeadingRow(labels, 2, QStringLiteral("Item"), 8);
        labels.append({3, 0, QStringLiteral("Temperature")});
        addNumbers(labels, 8, 3, 8);
        break;
    // Rows 0-15: 128 cells in eight 2-row modules; row 16 headings; rows 17-24: 64 sensors, one
    // row per module.
    case Shape::Other:
        addModules(labels, 8, 0, 2);
        addNumbers(labels, 128, 0, 8);
        addHeadingRow(labels, 16, QStringLiteral("Module"), 8);
        addModules(labels, 8, 17, 1);
        addNumbers(labels, 64, 17, 8);
        break;
    }
    return labels;
}

QVector<Placement> cellsTablePlacements(Shape shape, int pass)
{
    QVector<Placement> out;
    // For RXA any pass other than 0 counts as the second; the other shapes ignore pass.
    switch (shape) {
    case Shape::Rxa:
        // Pass 0 fills rows 0-15 (modules 1 to 4) and every sensor; pass 1 puts value indexes 20
        // to 51 into rows 16-19, which pass 0 leaves empty.
        if (pass == 0) {
            placeValues(out, FirstCellVoltage, 128, 0, 8);
            placeValues(out, FirstTemperature, 60, 21, 6);
        } else {
            // The second pass block starts with module 5's 32 cells.
            placeValues(out, FirstCellVoltage, 32, 16, 8);
        }
        break;
    // Only the first 16 voltages and 8 temperatures of a block get a cell.
    case Shape::Lv:
        placeValues(out, FirstCellVoltage, 16, 0, 8);
        placeValues(out, FirstTemperature, 8, 3, 8);
        break;
    case Shape::Other:
        placeValues(out, FirstCellVoltage, 128, 0, 8);
        placeValues(out, FirstTemperature, 64, 17, 8);
        break;
    }
    return out;
}

} // namespace BmsBlock
