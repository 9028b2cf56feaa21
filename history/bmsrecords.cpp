/*
 * Turns the raw records of a BMS history page into text rows, and turns the data bytes of one
 * record into the detail columns of the BMS translation table. decodeBmsHistoryPage walks a page
 * record by record. It names each code with bmsCodeText and bmsEventName, and splits the warning
 * and fault words of code-2 records into separate event rows. decodeBmsDetails picks a layout by
 * event code: most codes start from the shared 14-column status layout of statusColumns and
 * overwrite a few cells, while others build short lists or sized empty lists addressed through the
 * Column enum. The battery family only changes which bits and bytes name switches, shutdown
 * reasons, safety faults and update areas.
 */
#include "history/bmsrecords.h"

#include "history/recordfields.h"

using namespace RecordFields;

namespace {

// Names for the bits of the fault word d6-d7, entry i for bit i, one for each of the 16 bits; each
// ends in ';' so the names of several set bits run together.
const char *const faultBits[] = {
    "Cells Voltage Sensor Failure;",
    "Temperature Sensor Failure;",
    "BIC Communication Failure;",
    "Pack Voltage Sensor Failure;",
    "Current Sensor Failure;",
    "Charging Mos Failure;",
    "DisCharging Mos Failure;",
    "PreCharging Mos Failure;",
    "Main Relay Failure;",
    "PreCharging Failed;",
    "Heating Device Failure;",
    "Radiator Failure;",
    "BIC Balance Failure;",
    "Cells Failure;",
    "PCB Temperature Sensor Failure;",
    "Functional Safety Failure;",
};

// Safety-fault bit names of an HV tower for code 20; only bits 0 to 2 have names here.
const char *const hvSafetyBits[] = {
    "0# register Overtime;",
    "BMU heartbeat Abnormal;",
    "BMU Cells Sampling occupancy anomaly;",
};

// Safety-fault bit names of an LV tower for code 20, covering bits 0 to 11.
const char *const lvSafetyBits[] = {
    "Cells Over Voltage;",
    "Cells Under Voltage;",
    "Cells Over Temperature;",
    "Cells Under Temperature;",
    "Voltage Sampling cable off;",
    "Temperature Sampling cable off;",
    "Pack Voltage too High;",
    "Over Current;",
    "BMS Heartbeat Abnormal;",
    "Main Circuit Fault;",
    "No responding for cells Sampling from BMS;",
    "The PACK voltage differs too much from the accumulator voltage of cells;",
};

// Column positions in the BMS translation table, counted from "Warning 1".
enum Column
{
    // Each value is an index into the list decodeBmsDetails returns, so Warning1 must stay 0 and
    // the order must match the table's columns.
    Warning1,
    Warning2,
    Warning3,
    Fault,
    SwitchStatus,
    Soc,
    Soh,
    BatteryVoltage,
    OutputVoltage,
    Current,
    CellMaxV,
    CellMinV,
    CellMaxT,
    CellMinT,
    Remarks,
    ColumnCount
};
// As an index it is Remarks; as a size it covers the 14 cells Warning1 to CellMinT, so an
// emptyColumns(StatusColumns) list has no Remarks cell.
constexpr int StatusColumns = Remarks; // the status record fills 14 columns

QString switchFragment(uint flags, uint bit, const char *name)
{
    // Tests one bit of flags: flags 0x09 with bit 3 gives "| Relay is on; |", and with bit 1 gives
    // "| DisCharge Mos_Switch is off; |".
    return QStringLiteral("| %1 is %2; |").arg(s(name), (flags & (1u << bit)) ? s("on") : s("off"));
}

// d8 as switch flags: bit 0 charge MOS, 1 discharge MOS, 2 precharge MOS,
// 3 relay, 4 air switch, 5 second precharge MOS. An HV tower has a relay and
// an air switch; an LV tower switches with MOSFETs and a relay.
QString switchStatus(uint flags, BatteryFamily family)
{
    // With every flag clear the cell is empty rather than a row of "off" fragments.
    if (flags == 0)
        return QString();
    // HV shows only bits 3 and 4, and LV only bits 0, 1 and 3, so bits 2 and 5 are never printed.
    // For example, LV flags 0x09 give charge on, discharge off and relay on, as three fragments
    // joined directly.
    if (family == BatteryFamily::TesselHv)
        return switchFragment(flags, 3, "Relay") + switchFragment(flags, 4, "Air Switch");
    return switchFragment(flags, 0, "Charge Mos_Switch") + switchFragment(flags, 1, "DisCharge Mos_Switch") +
           switchFragment(flags, 3, "Relay");
}

// d8 as battery state (SOC calibration records).
QString batteryState(uint state)
{
    // Values other than 0 to 2 leave the switch column empty.
    switch (state) {
    case 0:
        return QStringLiteral("Battery Idling");
    case 1:
        return QStringLiteral("Battery Charging");
    case 2:
        return QStringLiteral("Battery DisCharging");
    default:
        return QString();
    }
}

QString percent(uint v)
{
    // Prints a whole percent with no scaling, e.g. 87 gives "87%".
    return QStringLiteral("%1%").arg(v);
}

// The 14 status columns of a status-bearing record.
QStringList statusColumns(const QByteArray &d, BatteryFamily family)
{
    // List positions are the Column enum values, and two-byte fields are read low byte first. For
    // example, d11=0x10 and d12=0x02 give 528, which goes to tenths as the 0.1 V battery voltage.
    const BmsWords words = decodeBmsWords(d);
    return {words.warning1,
            words.warning2,
            words.warning3,
            words.fault,
            switchStatus(u8(d, 8), family),
            percent(u8(d, 9)),
            percent(u8(d, 10)),
            tenths(int(u16le(d, 11))),
            tenths(int(u16le(d, 13))),
            tenths(signed16(u16le(d, 15))),
            number(u16le(d, 17)),
            number(u16le(d, 19)),
            number(u8(d, 21)),
            number(u8(d, 22))};
}

QStringList emptyColumns(int count)
{
    // Builds count empty strings so that single cells can then be set by Column index without
    // going out of range.
    return QVector<QString>(count).toList();
}

QString runningSection(const QByteArray &d)
{
    // Only 0 in d2 means section A; any other value reads as B.
    return u8(d, 2) == 0 ? QStringLiteral("Runing Section:A") : QStringLiteral("Runing Section:B");
}

QString firmwareVersion(const QByteArray &d)
{
    // d5 is passed as the first argument of version and d4 as the second.
    return QStringLiteral("FW version:%1").arg(version(u8(d, 5), u8(d, 4)));
}

QString shutdownReason(const QByteArray &d, BatteryFamily family)
{
    // HV towers keep the reason in d1 and LV towers in d0, each with its own numbering; a value
    // outside the listed cases gives an empty cell.
    if (family == BatteryFamily::TesselHv) {
        switch (u8(d, 1)) {
        case 1:
            return QStringLiteral("Press BMS LED button to Switch off");
        case 2:
            return QStringLiteral("BMU requires to switch off");
        case 3:
            return QStringLiteral("BMU Power off And communication between BMU and BMS failed");
        case 4:
            return QStringLiteral("Power off while communication failed(after 30 minutes)");
        default:
            return QString();
        }
    }
    switch (u8(d, 0)) {
    case 0:
        return QStringLiteral("BMU requires to Power off");
    case 1:
        return QStringLiteral("Press BMS LED to Power off");
    case 2:
        return QStringLiteral("Power off due to communication failed with BMU");
    case 3:
        return QStringLiteral("BMS off due to battery UnderVoltage");
    default:
        return QString();
    }
}

QString safetyText(uint word, BatteryFamily family)
{
    // The bit table is chosen by family. A zero word shows "None" whatever bitNames returns for
    // it.
    const QString names =
        family == BatteryFamily::TesselHv ? bitNames(word, hvSafetyBits) : bitNames(word, lvSafetyBits);
    return QStringLiteral("BMS functional safety fault code:") + (word == 0 ? QStringLiteral("None") : names);
}

// Current calibration (code 107): two temperature limits and the calibration
// currents, 0.1 A, low byte first.
QStringList currentCalibration(const QByteArray &d)
{
    // Each current is two bytes at i, low byte first, in 0.1 A; e.g. bytes 0x2C 0x01 give 300,
    // passed to tenths and suffixed with "A".
    const auto amps = [&](const char *label, int i) {
        return QStringLiteral("%1:%2A").arg(s(label), tenths(int(u16le(d, i))));
    };
    // Ten columns in byte order from d0 to d17: the two temperatures from d0 and d1 as plain
    // integers, then eight two-byte currents.
    return {s("TempH:%1℃").arg(u8(d, 0)), s("TempL:%1℃").arg(u8(d, 1)), amps("Charge I1", 2),
            amps("Charge I2", 4),         amps("Charge I3", 6),         amps("Charge I4", 8),
            amps("DisCharge I1", 10),     amps("Charge I2", 12),        amps("Charge I3", 14),
            amps("Charge I4", 16)};
}

QStringList updateColumns(int code, const QByteArray &d, BatteryFamily family)
{
    // LV rows have two columns (area, plus the current version from d3 and d2), while HV rows have
    // three.
    if (family == BatteryFamily::TesselLv) {
        // An LV tower marks the A section with 0xAA (or 0).
        const uint area = u8(d, 0);
        return {area == 0xAA || area == 0 ? QStringLiteral("Target Area:A") : QStringLiteral("Target Area:B"),
                QStringLiteral("Current Version: %1").arg(version(u8(d, 3), u8(d, 2)))};
    }
    // Codes 101 and 102 label the versions as before and after the update, and 103 and 104 as old
    // and new; all four read the first version from d2,d1 and the second from d4,d3.
    const bool started = code == 101 || code == 102;
    return {u8(d, 0) == 0 ? QStringLiteral("Target Area:A") : QStringLiteral("Target Area:B"),
            QStringLiteral("%1 %2").arg(started ? s("Before Update:") : s("Old Version:"),
                                        version(u8(d, 2), u8(d, 1))),
            QStringLiteral("%1 %2").arg(started ? s("After Update:") : s("New Version:"),
                                        version(u8(d, 4), u8(d, 3)))};
}

} // namespace

QString bmsWarningNames(uint word, WarningNames form)
{
    // The live log of a BMS calls the interlock switch the tamper switch.
    if (form == WarningNames::Translation || !(word & (1u << InterlockBit)))
        return bitNames(word, warningBits);
    // Only the live form with the interlock bit set gets here. below keeps the bits under
    // InterlockBit and above keeps the bits over it, so "Tamper Abnormal;" replaces that bit's own
    // name between them. With bit 14, (1<<14)-1 is 0x3FFF and ~((2<<14)-1) clears bits 0 to 14, so
    // word 0xC001 splits into 0x0001, the tamper name, and 0x8000.
    const uint below = word & ((1u << InterlockBit) - 1);
    const uint above = word & ~((2u << InterlockBit) - 1);
    return bitNames(below, warningBits) + QStringLiteral("Tamper Abnormal;") + bitNames(above, warningBits);
}

QString bmsFaultNames(uint word)
{
    return bitNames(word, faultBits);
}

QString bmsCodeText(int code)
{
    // Codes under 10 get a leading zero: 7 gives "07", while 12 gives "12" and 105 gives "105".
    return code < 10 ? QStringLiteral("0%1").arg(code) : QString::number(code);
}

QString bmsEventName(int code)
{
    // Any code not listed, including 22 to 100, gives "Not defined".
    switch (code) {
    case 0:
        return QStringLiteral("Power ON");
    case 1:
        return QStringLiteral("Power OFF");
    case 2:
        return QStringLiteral("Events record");
    case 3:
        return QStringLiteral("Timing Record");
    case 4:
        return QStringLiteral("Start Charging");
    case 5:
        return QStringLiteral("Stop Charging");
    case 6:
        return QStringLiteral("Start DisCharging");
    case 7:
        return QStringLiteral("Stop DisCharging");
    case 8:
        return QStringLiteral("SOC calibration rough");
    case 9:
        return QStringLiteral("SOC calibration fine");
    case 10:
        return QStringLiteral("SOC calibration Stop");
    case 11:
        return QStringLiteral("CAN Communication failed");
    case 12:
        return QStringLiteral("Serial Communication failed");
    case 13:
        return QStringLiteral("Receive PreCharge Command");
    case 14:
        return QStringLiteral("PreCharge Successful");
    case 15:
        return QStringLiteral("PreCharge Failure");
    case 16:
        return QStringLiteral("Start end SOC calibration");
    case 17:
        return QStringLiteral("Start Balancing");
    case 18:
        return QStringLiteral("Stop Balancing");
    case 19:
        return QStringLiteral("Address Registered");
    case 20:
        return QStringLiteral("System Functional Safety Fault");
    case 21:
        return QStringLiteral("Cells voltage / temperature fault");
    case 101:
        return QStringLiteral("Start Firmware Update");
    case 102:
        return QStringLiteral("Firmware Update finish");
    case 103:
        return QStringLiteral("Firmware Update failure");
    case 104:
        return QStringLiteral("Firmware Jumpinto other section");
    case 105:
        return QStringLiteral("Parameters table Update");
    case 106:
        return QStringLiteral("SN Code was Changed");
    case 107:
        return QStringLiteral("Current Calibration");
    case 108:
        return QStringLiteral("Battery Voltage Calibration");
    case 109:
        return QStringLiteral("PackVoltage Calibration");
    case 110:
        return QStringLiteral("SOC/SOH Calibration");
    case 111:
        return QStringLiteral("DateTime Calibration");
    default:
        return QStringLiteral("Not defined");
    }
}

BmsPageRows decodeBmsHistoryPage(const QByteArray &page)
{
    // Rows are built in record order; events is filled only from code-2 records.
    BmsPageRows out;
    const int records = recordsInPage(page);
    out.history.reserve(records);
    for (int k = 0; k < records; ++k) {
        // Records lie back to back, record k starting at k*RecordSize, and byte 0 of each is its
        // event code.
        const int offset = k * HistoryPage::RecordSize;
        const int code = quint8(page.at(offset));
        const QString date = recordDateText(page, offset);
        if (code == 2) {
            // Only code 2 needs its data bytes here; mid takes the DataSize bytes that start at
            // DataOffset.
            const QByteArray d = page.mid(offset + HistoryPage::DataOffset, HistoryPage::DataSize);
            const uint level2 = u16le(d, 2);
            const uint level3 = u16le(d, 4);
            const uint fault = u16le(d, 6);
            // Each nonzero word adds its own event row with the live warning names, in the order
            // level 2, level 3, fault; a code-2 record whose three words are all zero adds none.
            if (level2 != 0)
                out.events.append(
                    {date, QStringLiteral("Warning Level2"), bmsWarningNames(level2, WarningNames::Live)});
            if (level3 != 0)
                out.events.append(
                    {date, QStringLiteral("Warning Level3"), bmsWarningNames(level3, WarningNames::Live)});
            if (fault != 0)
                out.events.append({date, QStringLiteral("Alarm"), bmsFaultNames(fault)});
        }
        // Every record, code 2 included, also gets a history row, appended after that record's
        // event rows.
        out.history.append({date, bmsCodeText(code), bmsEventName(code), recordDataHex(page, offset)});
    }
    return out;
}

BmsWords decodeBmsWords(const QByteArray &d)
{
    // Reads the words at d0, d2 and d4 with the translation names, so the interlock bit keeps its
    // translation name here.
    const auto warning = [&](int i) {
        const uint word = u16le(d, i);
        return word == 0 ? QStringLiteral("None") : bmsWarningNames(word, WarningNames::Translation);
    };
    const uint fault = u16le(d, 6);
    return {warning(0), warning(2), warning(4), fault == 0 ? QStringLiteral("None") : bmsFaultNames(fault)};
}

QStringList decodeBmsDetails(int code, const QByteArray &d, BatteryFamily family)
{
    // Empty data gives an empty list before any byte is read, rather than a list of empty columns.
    if (d.isEmpty())
        return {};
    // The length of the list depends on the code: full status layouts, status layouts with a few
    // cells rewritten, short free lists, or 14-column lists with a few cells set.
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 19:
        return statusColumns(d, family);
    case 8:
    case 9:
    case 10: {
        // SOC calibration: d8 is the battery state and d10 the SOC the
        // calibration aims at.
        QStringList columns = statusColumns(d, family);
        // Overwriting by Column index keeps the other 12 status cells as decoded.
        columns[SwitchStatus] = batteryState(u8(d, 8));
        columns[Soh] = QStringLiteral("Target SOC:") + percent(u8(d, 10));
        return columns;
    }
    case 21: {
        // Cell fault: d17..d20 are the positions of the extreme cells and d21
        // the module that holds the faulted cell.
        QStringList columns = statusColumns(d, family);
        // i runs from 0 to 3 over CellMaxV, CellMinV, CellMaxT and CellMinT, reading d17 to d20,
        // so cell numbers replace the voltage and temperature values.
        for (int i = 0; i < 4; ++i)
            columns[CellMaxV + i] = QStringLiteral("Cell NO.%1").arg(u8(d, 17 + i));
        // Appended as a 15th entry, which puts it in the Remarks position.
        columns.append(QStringLiteral("Faulted Module_NO.:%1#").arg(u8(d, 21)));
        return columns;
    }
    case 20: {
        QStringList columns = statusColumns(d, family);
        // Only the first two cells switch to the safety words; Warning 3 and the rest keep their
        // status values.
        columns[Warning1] = safetyText(u16le(d, 0), family);
        columns[Warning2] = safetyText(u16le(d, 2), family);
        return columns;
    }
    case 0:
        return {runningSection(d), firmwareVersion(d)};
    case 1:
        return {shutdownReason(d, family), runningSection(d), firmwareVersion(d)};
    case 101:
    case 102:
    case 103:
    case 104:
        return updateColumns(code, d, family);
    case 105:
        // Reads d1 and d3 for the table version; d2 is not used.
        return {QStringLiteral("Threshold table version:%1").arg(version(u8(d, 1), u8(d, 3)))};
    case 107:
        return currentCalibration(d);
    case 110: {
        // Fourteen empty columns with SOC from d0 and SOH from d1, not from the status-layout
        // bytes d9 and d10.
        QStringList columns = emptyColumns(StatusColumns);
        columns[Soc] = percent(u8(d, 0));
        columns[Soh] = percent(u8(d, 1));
        return columns;
    }
    case 111:
        return {QStringLiteral("N/A")};
    case 17:
    case 18: {
        QStringList columns = emptyColumns(StatusColumns);
        // Two bytes at d17, low byte first, shown as a plain number in the Cell_Max_V column.
        columns[CellMaxV] = number(u16le(d, 17));
        return columns;
    }
    case 106: {
        // Remarks (14) empty cells, so the appended remark lands at index 14.
        QStringList columns = emptyColumns(Remarks);
        columns.append(QStringLiteral("serial number was changed."));
        return columns;
    }
    case 108:
    case 109: {
        QStringList columns = emptyColumns(StatusColumns);
        // Code 108 fills Bat_V from d11-d12 and 109 fills Output_V from d13-d14; both then add the
        // cell temperatures from d21 and d22.
        if (code == 108)
            columns[BatteryVoltage] = tenths(int(u16le(d, 11)));
        else
            columns[OutputVoltage] = tenths(int(u16le(d, 13)));
        columns[CellMaxT] = s("%1℃").arg(u8(d, 21));
        columns[CellMinT] = s("%1℃").arg(u8(d, 22));
        return columns;
    }
    default:
        // Unknown codes give one empty column, unlike the empty list returned for empty data.
        return {QString()};
    }
}
