/*
 * Maps between the three configuration registers and what the configuration box shows. A fixed
 * table of 17 inverters gives, by position, the code the BMU stores, along with each entry's
 * family and its place in that family's list. Reads go from register words through
 * decodeRegisters() to a ReadDisplay. Writes go from a WriteInput, checked by writeInputError(),
 * through writeValues() to a Modbus write request. Lists, captions and unit limits are chosen by
 * the family taken from the serial number.
 */
#include "live/configuration.h"

#include "live/infoblock.h"

#include "link/request.h"

namespace Config {

namespace {

// The position is the code, so entries must keep their order. familyIndex counts up within each
// family in table order (HV 0..7, LV 0..8), which matches the position inverterNames() gives each
// name.
const Inverter Inverters[InverterCount] = {
    {"Fronius HV", Family::HV, 0},     {"GOODWE HV", Family::HV, 1},
    {"GOODWE LV", Family::LV, 0},      {"KOSTAL HV", Family::HV, 2},
    {"Selectronic LV", Family::LV, 1}, {"SMA SBS3.7/5.0/6.0 HV", Family::HV, 3},
    {"SMA LV", Family::LV, 2},         {"Victron LV", Family::LV, 3},
    {"SUNTECH LV", Family::LV, 4},     {"Sungrow HV", Family::HV, 4},
    {"Kaco HV", Family::HV, 5},        {"Studer LV", Family::LV, 5},
    {"SolarEdge LV", Family::LV, 6},   {"Ingeteam HV", Family::HV, 6},
    {"Sungrow LV", Family::LV, 7},     {"Schneider LV", Family::LV, 8},
    {"SMA SBS2.5 HV", Family::HV, 7},
};

// The unit count as typed: a whole decimal number, or -1.
int parseUnitCount(const QString &text)
{
    bool ok = false;
    // Trimmed and read as base 10: " 12 " gives 12, while "0x0C" or an empty text gives -1.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

// A register of two one-byte halves, high byte first.
quint16 word(int high, int low)
{
    // Each half is masked to one byte, so word(0x10, 5) is 0x1005 and a value above 255 loses its
    // high bits.
    return quint16(((high & 0xFF) << 8) | (low & 0xFF));
}

} // namespace

Family familyOf(const QString &serial)
{
    if (InfoBlock::isHvSerial(serial))
        return Family::HV;
    if (serial.startsWith(QLatin1String("T02")) || serial.startsWith(QLatin1String("T011")))
        return Family::LV;
    return Family::Unknown;
}

QString familyName(Family family)
{
    switch (family) {
    case Family::HV:
        return QStringLiteral("HV");
    case Family::LV:
        return QStringLiteral("LV");
    case Family::Unknown:
        break;
    }
    return {};
}

const Inverter &inverter(int code)
{
    // The code must be in 0..InverterCount-1; it indexes the table directly.
    return Inverters[code];
}

QString inverterName(int code)
{
    // Out-of-range codes, negative ones included, are replaced by 0x10, so inverterName(20) gives
    // the name of entry 0x10.
    if (code < 0 || code >= InverterCount)
        code = FallbackInverterCode;
    return QString::fromLatin1(Inverters[code].name);
}

int inverterCode(const QString &name)
{
    for (int code = 0; code < InverterCount; ++code) {
        // An exact, case-sensitive comparison with the table name; the first match wins.
        if (name == QLatin1String(Inverters[code].name))
            return code;
    }
    return -1;
}

QStringList inverterNames(Family family)
{
    QStringList names;
    // An unknown family gives an empty list, not every inverter.
    if (family == Family::Unknown)
        return names;
    for (const Inverter &inv : Inverters) {
        if (inv.family == family)
            names << QString::fromLatin1(inv.name);
    }
    return names;
}

QStringList batteryTypes(Family family)
{
    switch (family) {
    case Family::HV:
        return {QStringLiteral("RXC"), QStringLiteral("RXB"), QStringLiteral("RXA")};
    case Family::LV:
        return {QStringLiteral("RYB"), QStringLiteral("RYC"), QStringLiteral("RYA")};
    case Family::Unknown:
        break;
    }
    return {};
}

int defaultBatteryIndex(Family family)
{
    switch (family) {
    case Family::HV:
        // HV starts on "RXB" and LV on "RYB", the positions in batteryTypes().
        return 1;
    case Family::LV:
        return 0;
    case Family::Unknown:
        break;
    }
    return -1;
}

QString unitCaption(Family family)
{
    switch (family) {
    case Family::HV:
        return QStringLiteral("Modules in Serial");
    case Family::LV:
        return QStringLiteral("Modules Parallels");
    case Family::Unknown:
        break;
    }
    return {};
}

ReadDisplay decodeReadReply(const QByteArray &frame, bool hv)
{
    // Data bytes are frame bytes 3..8: inverter code, unit count, battery
    // type, grid mode, phase, 0x00. Missing bytes read as 0.
    using Modbus::wordAt;
    // Frame 01 03 06 02 05 01 01 00 00 gives the words 0x0205, 0x0101 and 0x0000, which decode as
    // inverter code 2, unit byte 5, battery 1, grid 1 and phase 0.
    return decodeRegisters({wordAt(frame, 3), wordAt(frame, 5), wordAt(frame, 7)}, hv);
}

ReadDisplay decodeRegisters(const QVector<quint16> &registers, bool hv)
{
    // Missing halves of a vector shorter than three read as 0, so even an empty vector decodes as
    // code 0.
    auto high = [&registers](int i) { return i < registers.size() ? int(registers.at(i) >> 8) : 0; };
    auto low = [&registers](int i) { return i < registers.size() ? int(registers.at(i) & 0xFF) : 0; };
    ReadDisplay d;
    const int code = high(0);
    // Codes 17 and above leave valid false; code 0x10 itself is still accepted.
    if (code >= InverterCount)
        return d;
    d.valid = true;
    d.inverterCode = code;
    // Code 3 is the fourth table entry and the third HV one, so its index is 2.
    d.inverterIndex = Inverters[code].familyIndex;
    d.inverterName = QString::fromLatin1(Inverters[code].name);
    const int units = low(0);
    // The full byte is kept so that registersOf() can rebuild it. Byte 0x35 shows as "5" for HV
    // and as "53" otherwise.
    d.unitByte = units;
    // An HV BMU keeps the module count in the low hex digit of the byte.
    d.unitText = hv ? QString::number(units & 0x0F, 16) : QString::number(units);
    d.batteryIndex = high(1);
    d.gridIndex = low(1);
    d.phaseIndex = high(2);
    return d;
}

QVector<quint16> registersOf(const ReadDisplay &d)
{
    // unitByte, not unitText, supplies the low half of 0x0010, so the HV high digit survives; the
    // low byte of 0x0012 is written as 0.
    return {word(d.inverterCode, d.unitByte), word(d.batteryIndex, d.gridIndex), word(d.phaseIndex, 0)};
}

int maximumUnitCount(Family family)
{
    // Unknown takes the non-HV branch, so it allows 1..64, a range that also covers every HV
    // count.
    return family == Family::HV ? 0x0F : 64;
}

QString unitCountError(const QString &unitText, Family family)
{
    const int units = parseUnitCount(unitText);
    // "16" passes for LV or Unknown but fails for HV; "0" fails for every family, and so does
    // "abc", which parses to -1.
    if (units >= MinimumUnitCount && units <= maximumUnitCount(family))
        return {};
    const QString what = family == Family::HV   ? QStringLiteral("modules in series")
                         : family == Family::LV ? QStringLiteral("parallel towers (modules)")
                                                : QStringLiteral("modules or towers");
    return QStringLiteral("The number of %1 must be a whole number from %2 to %3.")
        .arg(what)
        .arg(MinimumUnitCount)
        .arg(maximumUnitCount(family));
}

QString writeInputError(const WriteInput &input, Family family)
{
    // The checks run in this order and only the first problem is reported; the inverter check
    // looks at the index alone, not the text.
    if (input.inverterIndex < 0)
        return QStringLiteral("No inverter type is selected.");
    const QString units = unitCountError(input.unitText, family);
    if (!units.isEmpty())
        return units;
    if (input.batteryIndex < 0 || input.batteryIndex > 255)
        return QStringLiteral("No battery type is selected.");
    if (input.gridIndex < 0 || input.gridIndex > 255)
        return QStringLiteral("No grid mode is selected.");
    if (input.phaseIndex < 0 || input.phaseIndex > 255)
        return QStringLiteral("No phase is selected.");
    return {};
}

namespace {

int writtenInverterCode(const WriteInput &input)
{
    // A name the table does not know is written as the fallback code.
    const int code = inverterCode(input.inverterText);
    // Since writeInputError() checks only the index, the selected text decides the code written
    // here.
    return code < 0 ? FallbackInverterCode : code;
}

} // namespace

QVector<quint16> writeValues(const WriteInput &input)
{
    // qMax turns the -1 of an unparsable count into 0. The count fills the whole low byte even for
    // HV, so "5" is written as 0x05 with a high digit of 0.
    return {word(writtenInverterCode(input), qMax(0, parseUnitCount(input.unitText))),
            word(input.batteryIndex, input.gridIndex), word(input.phaseIndex, 0)};
}

QByteArray writeRequest(const WriteInput &input)
{
    // Three values from FirstRegister, so the request covers registers 0x0010..0x0012.
    return Modbus::writeRequest(FirstRegister, writeValues(input));
}

} // namespace Config
