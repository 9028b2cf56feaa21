/*
 * Decodes BMU history pages into text rows and turns one record's data bytes into a single detail
 * string built from "| ... |" fragments. decodeBmuHistoryPage decides once per page, from the
 * serial number, whether the tower is HV, then names each record by its code and, for code 2 on
 * HV, also by its first data byte. Details split by family. decodeBmuDetailsHv goes through
 * hvDetails, which reads two-byte fields high byte first. decodeBmuDetailsLv goes through
 * lvDetails, which reads them low byte first and hands the status-type codes to
 * formatStatusBlockLv. Byte values outside a lookup table fall back to a fixed "Not defined" text.
 */
#include "history/bmurecords.h"

#include "history/recordfields.h"
#include "live/infoblock.h"

using namespace RecordFields;

namespace {

// System states of an HV BMU (codes 32, 38, 118).
const char *const systemStates[] = {
    "SYS_STANDBY",  "SYS_INACTIVE",  "SYS_BLACK_START", "SYS_ACTIVE",      "SYS_FAULT",      "SYS_UPDATING",
    "SYS_SHUTDOWN", "SYS_PRECHARGE", "SYS_BATT_CHECK",  "SYS_ASSIGN_ADDR", "SYS_LOAD_PARAM", "SYS_INIT",
};
// Twelve names; a state byte of 12 or more shows "Not defined".
constexpr uint systemStateCount = sizeof(systemStates) / sizeof(systemStates[0]);

// "| SYS_STANDBY " : the state a change started from.
QString stateLeading(uint state)
{
    // State 3 gives "| SYS_ACTIVE ". Code 32 joins stateLeading and stateTrailing around "-->", so
    // together they close a single fragment.
    return state < systemStateCount ? QStringLiteral("| %1 ").arg(s(systemStates[state]))
                                    : QStringLiteral("| Not defined ");
}

// " SYS_ACTIVE |" : the state reached.
QString stateTrailing(uint state)
{
    // The fallback carries its own opening bar, so an unknown target state still yields a complete
    // fragment.
    return state < systemStateCount ? QStringLiteral(" %1 |").arg(s(systemStates[state]))
                                    : QStringLiteral("| Not defined |");
}

QString stateFull(uint state)
{
    // Used by code 118, where the state stands alone.
    return state < systemStateCount ? QStringLiteral("| System Status:%1 |").arg(s(systemStates[state]))
                                    : QStringLiteral("| Not defined |");
}

// Indexed by d0 of an HV code-1 record; the null first entry makes reason 0 fall back through
// fromTable.
const char *const hvShutdownReasons[] = {
    nullptr,
    "| Shutdown by pressing LED button. |",
    "| Shutdown dur to timer timeout. |",
    "| BMS requests shutdown. |",
    "| Inverter requests shutdown. |",
    "| Black start is prohibited for the inverter. |",
    "| SMA enables  signal loss. |",
    "| Inverter requests to reset. |",
};

// Indexed like the HV table, with reasons 1 to 4 and a null entry for 0.
const char *const lvShutdownReasons[] = {
    nullptr,
    "| Shutdown by pressing LED button. |",
    "| Shutdown due to Low SOC. |",
    "| Inverter no respond. |",
    "| Shutdown due to Warning level4. |",
};

// Why an HV BMU stopped the system (code 2, d1).
const char *const hvFaultReasons[] = {
    "| Total Voltage too High |",
    "| Total Voltage too Low |",
    "| Cell Voltage too High |",
    "| Cell Voltage too Low |",
    "| Voltage Sensor Fault |",
    "| Temperature Sersor Fault |",
    "| Cell Discharging Temp. too High |",
    "| Cell Discharging Temp. too Low |",
    "| Cell Charging Temp. too High |",
    "| Cell Charging Temp. too Low |",
    "| Discharging Over Current |",
    "| Charging Over Current |",
    "| Major loop Fault |",
    "| Short current warning |",
    "| Battery Imbalance |",
    "| Current Sensor Fault |",
    "| Registered address failure |",
    "| Loading Parameter error |",
    "| Pre-Charge Failure |",
    "| BMU FW update Failure |",
    "| BMS FW update Failure |",
    "| Interior Communication Failure |",
    "| Inverter Communication Overtime |",
    "| BMS Warning Level 2 or 3 |",
    "| BMU detect AirSwitch abnormal |",
};

// Faults the BMU detected itself (code 36, d21-d22); bits 12..15 are unused.
const char *const bmuDetectedFaults[] = {
    " Cell OverVoltage;",
    " Cell UnderVoltage;",
    " Cell OverTemp.;",
    " Cell UnderTemp.;",
    " Cell Voltage sampling cable off;",
    " Temperature sampling cable off;",
    " Output OverVoltage;",
    " Output OverCurrent;",
    " BMS Abnormal heartbeat frame;",
    " Current detected when the main circuit is disconnected;",
    " BMS does not respond to cell sampling request;",
    " Output Voltage differs too much from the accumulator voltage; ",
};

QString hvInverter(uint code)
{
    // Only the listed inverter codes print; any other value adds nothing to the code-38 string.
    switch (code) {
    case 0:
        return QStringLiteral("| Fronius HV |");
    case 1:
        return QStringLiteral("| GOODWE HV |");
    case 3:
        return QStringLiteral("| KOSTAL HV |");
    case 5:
        return QStringLiteral("| SMA SBS3.7/5.0/6.0 HV |");
    case 9:
        return QStringLiteral("| Sungrow HV |");
    case 10:
        return QStringLiteral("| Kaco HV |");
    case 13:
        return QStringLiteral("| Ingeteam HV |");
    case 16:
        return QStringLiteral("| SMA SBS2.5 HV |");
    default:
        return QString();
    }
}

// LV BMU states named by d0 of the status block, 0 to 7.
const char *const lvBmuStates[] = {
    "BMU_INIT",   "BMU_SELFCHECK", "BMU_LOADPARAMETER", "BMU_PRECHARGE",
    "BMU_POLICY", "BMU_FAULT",     "BMU_WAIT",          "BMU_SHUTDOWN",
};

// Returns the entry only when index is below N and the entry is not null, otherwise the given
// text; N comes from the array type, so only real arrays can be passed.
template <int N> QString fromTable(const char *const (&table)[N], uint index, const QString &otherwise)
{
    return index < uint(N) && table[index] ? s(table[index]) : otherwise;
}

// The dotted fallback serves HV details and both shutdown tables. The plain one serves lvTarget,
// the LV default, the LV status block and HV fault reasons.
const QString notDefinedDot = QStringLiteral("| Not defined. |");
const QString notDefined = QStringLiteral("| Not defined |");

QString hvDetails(int code, const QByteArray &d)
{
    // Every two-byte field here is read high byte first, unlike the LV decoders.
    switch (code) {
    case 0:
        // A zero d0 means bootloader and a zero d1 means section A; any other value means F/W
        // update or section B.
        return (u8(d, 0) == 0 ? s("| Bootloader |") : s("| F/W Update |")) +
               (u8(d, 1) == 0 ? s("| Running section: A |") : s("| Running section: B |")) +
               QStringLiteral("| Current Version: %1 |").arg(version(u8(d, 2), u8(d, 3)));
    case 1:
        return fromTable(hvShutdownReasons, u8(d, 0), notDefinedDot);
    case 2: {
        // Fault reason from d1, then the warning word d2-d3 named straight from warningBits, so
        // there is no tamper substitution and zero reads "None". Then come cell voltages,
        // temperatures, total voltage in 0.1 V, SOC and SOH.
        const uint warnings = u16be(d, 2);
        return bmuFaultReasonHv(u8(d, 1)) + (warnings == 0 ? s("None") : bitNames(warnings, warningBits)) +
               QStringLiteral("| Cell_Max._V:%1mV |").arg(u16be(d, 4)) +
               QStringLiteral("| Cell_Min._V:%1mV |").arg(u16be(d, 6)) +
               s("| Battery_Temp_Max:%1℃ |").arg(u8(d, 8)) + s("| Battery_Temp_Min:%1℃ |").arg(u8(d, 9)) +
               QStringLiteral("| Battery Total Voltage:%1V |").arg(tenths(int(u16be(d, 10)))) +
               QStringLiteral("| SOC:%1% |").arg(u8(d, 12)) + QStringLiteral("| SOH:%1% |").arg(u8(d, 13));
    }
    case 32:
        // d1 is the state left and d0 the state reached; d1=0 and d0=3 give "| SYS_STANDBY -->
        // SYS_ACTIVE |".
        return stateLeading(u8(d, 1)) + QStringLiteral("-->") + stateTrailing(u8(d, 0));
    case 33:
        return (u8(d, 0) == 0 ? s("| Erased section: A |") : s("| Erased section: B |")) +
               QStringLiteral("| FW Version: %1 |").arg(version(u8(d, 1), u8(d, 2)));
    case 36: {
        // The running time is a signed 32-bit count on the BMU: 2^31 s and
        // more is not a valid time and shows 0.
        const quint32 running = u32be(d, 0);
        const uint module = u8(d, 19);
        // For example, 0x00000E10 shows "3600s" and 0x80000000 shows "0s". Module byte d19 reads 0
        // as RXC, 1 as RXB and every other value as RXA. The fault bits from d21-d22 close the
        // string between bars of their own.
        return QStringLiteral("| Running Time: %1s |").arg(running >= 0x80000000u ? 0u : running) +
               QStringLiteral("| BMU detected Cells Qty: %1 |").arg(u8(d, 4)) +
               QStringLiteral("| BMU detected Temp. Qty: %1 |").arg(u8(d, 5)) +
               QStringLiteral("| BMU detected Cell_V_Max: %1mV |").arg(u16be(d, 6)) +
               QStringLiteral("| BMU detected Cell_V_Min: %1mV |").arg(u16be(d, 8)) +
               s("| BMU detected Temp_Max: %1℃ |").arg(u8(d, 10)) +
               s("| BMU detected Temp_Min: %1℃ |").arg(u8(d, 11)) +
               QStringLiteral("| BMU detected Current: %1A |").arg(tenths(signed16(u16be(d, 12)))) +
               QStringLiteral("| BMU detected Output_V: %1V |").arg(tenths(int(u16be(d, 14)))) +
               QStringLiteral("| BMU detected All Cells Accum_V: %1V |").arg(tenths2(int(u16be(d, 16)))) +
               QStringLiteral("| BMS Address: %1 |").arg(u8(d, 18)) +
               (module == 0   ? s("| Moduel type: RXC |")
                : module == 1 ? s("| Moduel type: RXB |")
                              : s("| Moduel type: RXA |")) +
               QStringLiteral("| Moduel Number: %1 |").arg(u8(d, 20)) + QStringLiteral("|") +
               bitNames(u16be(d, 21), bmuDetectedFaults) + QStringLiteral("|");
    }
    case 38: {
        QString text = QStringLiteral("| Charge Max. Current:%1A |").arg(tenths(int(u16be(d, 0)))) +
                       QStringLiteral("| Discharge Max. Current:%1A |").arg(tenths(int(u16be(d, 2)))) +
                       QStringLiteral("| Charge Max. Voltage:%1V |").arg(tenths(int(u16be(d, 4)))) +
                       QStringLiteral("| Discharge Min. Voltage:%1V |").arg(tenths(int(u16be(d, 6)))) +
                       stateTrailing(u8(d, 8)) + s("| Battery Temperature:%1℃ |").arg(u8(d, 9)) +
                       hvInverter(u8(d, 10));
        // The BMS count is shown only for d11 values 0 to 3; larger values leave it out.
        if (u8(d, 11) <= 3)
            text += QStringLiteral("| BMS Qty:%1 |").arg(u8(d, 11));
        return text;
    }
    case 39:
        // Only d0 values 1 and 2 have text; any other value gives an empty string.
        if (u8(d, 0) == 1)
            return QStringLiteral("| BCU can not be shutdown! |");
        if (u8(d, 0) == 2)
            return QStringLiteral("| Air switch can not be disconnected! |");
        return QString();
    case 101: {
        static const char *const targets[] = {
            "| BMS A Updating |",
            "| BMS B Updating |",
            "| BMS Parameters table Updating |",
        };
        // A d0 of 0 to 2 picks the update target and other values fall back; the version from d1
        // and d2 follows in every case.
        return fromTable(targets, u8(d, 0), notDefinedDot) +
               QStringLiteral("| Version:%1 |").arg(version(u8(d, 1), u8(d, 2)));
    }
    case 102:
        return QStringLiteral("| BMS Update Finish |");
    case 103:
        return QStringLiteral("| BMS Update Failure |");
    case 105:
        // Only d0 equal to 10 means BMS; every other value reads as BMU.
        return (u8(d, 0) == 10 ? s("| BMS Parameters table Update |")
                               : s("| BMU Parameters table Update |")) +
               s("| Parameters table： %1 |").arg(version(u8(d, 1), u8(d, 2)));
    case 111: {
        static const char *const sources[] = {
            "| Calibrated by Upper computer |",
            "| Calibrated by Inverter |",
            "| Calibrated by Internet |",
        };
        // A d0 of 0 to 2 names the calibration source; anything else falls back.
        return fromTable(sources, u8(d, 0), notDefinedDot);
    }
    case 116:
        // Only d0 values 4 and 5 have a reason; others fall back.
        if (u8(d, 0) == 4)
            return QStringLiteral("| No BMS reply |");
        if (u8(d, 0) == 5)
            return QStringLiteral("| BMS reports not assigned to the address |");
        return notDefinedDot;
    case 118:
        // Printed out of byte order: the current temperature d5 follows the cell voltages, the
        // maximum and minimum temperatures are two-byte words at d12 and d14, and the three
        // warning words d16 to d21 go through bits16.
        return stateFull(u8(d, 0)) + s("| Environment_Temp_Min:%1℃ |").arg(u8(d, 1)) +
               s("| Environment_Temp_Max:%1℃ |").arg(u8(d, 2)) + QStringLiteral("| SOC:%1% |").arg(u8(d, 3)) +
               QStringLiteral("| SOH:%1% |").arg(u8(d, 4)) +
               QStringLiteral("| Battery Total Voltage:%1V |").arg(tenths(int(u16be(d, 6)))) +
               QStringLiteral("| Cell_HV:%1mV |").arg(u16be(d, 8)) +
               QStringLiteral("| Cell_LV:%1mV |").arg(u16be(d, 10)) +
               s("| Battery Current_Temp:%1℃ |").arg(u8(d, 5)) +
               s("| Battery_Temp_Max:%1℃ |").arg(u16be(d, 12)) +
               s("| Battery_Temp_Min:%1℃ |").arg(u16be(d, 14)) +
               QStringLiteral("| BMS Warning1:%1 |").arg(bits16(u16be(d, 16))) +
               QStringLiteral("| BMS Warning2:%1 |").arg(bits16(u16be(d, 18))) +
               QStringLiteral("| BMS Warning3:%1 |").arg(bits16(u16be(d, 20)));
    default:
        // Codes not listed, such as 104, 106 and 112, get the dotted fallback.
        return notDefinedDot;
    }
}

// d0 names the unit an LV update record is about: 'S' the BMS, 'U' the BMU.
QString lvTarget(const QByteArray &d, const char *bms, const char *bmu)
{
    // Compares d0 with the character codes of 'S' and 'U'; any other byte gives notDefined.
    switch (u8(d, 0)) {
    case 'S':
        return s(bms);
    case 'U':
        return s(bmu);
    default:
        return notDefined;
    }
}

QString lvSection(uint section)
{
    // Only 0 and 1 name a section; any other value adds an empty string, so the fragment drops
    // out.
    if (section == 0)
        return QStringLiteral("| Updating Section A |");
    if (section == 1)
        return QStringLiteral("| Updating Section B |");
    return QString();
}

QString lvDetails(int code, const QByteArray &d)
{
    // Two-byte fields for LV are read low byte first, as in formatStatusBlockLv.
    switch (code) {
    case 0:
        return QStringLiteral("| Running Version:%1 |").arg(version(u8(d, 0), u8(d, 1)));
    case 1:
        return fromTable(lvShutdownReasons, u8(d, 0), notDefinedDot);
    case 2:
    case 112:
    case 116:
    case 118:
        // These four codes carry the same status block and share one formatter.
        return formatStatusBlockLv(d);
    case 5:
        return QStringLiteral(" | Stop Charging |");
    case 101:
        return lvTarget(d, "| BMS Update |", "| BMU Update |") + lvSection(u8(d, 1)) +
               QStringLiteral("| F/W Version:%1 |").arg(version(u8(d, 2), u8(d, 3)));
    case 102:
        return lvTarget(d, "| BMS Update finish |", "| BMU Update finish |");
    case 103:
        return lvTarget(d, "| BMS Update failure |", "| BMU Update failure |") + lvSection(u8(d, 1));
    case 104:
        // Code 104 reads the section from d0 rather than d1, and the version from d1 and d2.
        return lvSection(u8(d, 0)) + QStringLiteral("| F/W Version:%1 |").arg(version(u8(d, 1), u8(d, 2)));
    case 105:
        return lvTarget(d, "| BMS Updating |", "| BMU Updating |") +
               QStringLiteral("| P/T Version:%1 |").arg(version(u8(d, 1), u8(d, 2))) +
               QStringLiteral("| P/T No.%1 table updating |").arg(u8(d, 3));
    case 106:
    case 111:
    case 113:
    case 114:
    case 115:
    case 117:
        // These codes print a fixed text whatever their bytes hold.
        return QStringLiteral("No record data");
    case 120:
        return lvTarget(d, "| BMS Updating done |", "| BMU Updating done |") +
               QStringLiteral("| P/T Version:%1 |").arg(version(u8(d, 1), u8(d, 2)));
    default:
        return notDefined;
    }
}

} // namespace

QString bmuCodeText(int code)
{
    // Codes 0, 1, 2 and 4 to 7 get a leading zero; 3 and every other code print as plain decimals,
    // e.g. 32 gives "32".
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return QStringLiteral("0%1").arg(code);
    default:
        return QString::number(code);
    }
}

QString bmuEventName(int code, uint d0, bool hvSerial)
{
    switch (code) {
    case 0:
        return QStringLiteral("Power ON");
    case 1:
        return QStringLiteral("Power OFF");
    case 2:
        // Only HV towers split code 2 by d0: zero names the events as gone, any other value as
        // having appeared.
        if (!hvSerial)
            return QStringLiteral("Events record");
        return d0 == 0 ? QStringLiteral("Events disappear") : QStringLiteral("Events appear");
    case 4:
        return QStringLiteral("Start Charging");
    case 5:
        return QStringLiteral("Stop Charging");
    case 6:
        return QStringLiteral("Start DisCharging");
    case 7:
        return QStringLiteral("Stop DisCharging");
    case 32:
        return QStringLiteral("System status changed");
    case 33:
        return QStringLiteral("Erase BMS Firmware");
    case 36:
        return QStringLiteral("Functional Safety Info");
    case 38:
        return QStringLiteral("SOP Info");
    case 39:
        return QStringLiteral("BCU Hardware failt");
    case 101:
        return QStringLiteral("Firmware Start to Update");
    case 102:
        return QStringLiteral("Firmware Update Successful");
    case 103:
        return QStringLiteral("Firmware Update failure");
    case 104:
        return QStringLiteral("Firmware Jumpinto other section");
    case 105:
        return QStringLiteral("Parameters table Update");
    case 106:
        return QStringLiteral("SN Code Changed");
    case 111:
        return QStringLiteral("DateTime Calibration");
    case 112:
        return QStringLiteral("BMS disconnected with BMU");
    case 113:
        return QStringLiteral("BMU F/W Reset");
    case 114:
        return QStringLiteral("BMU Watchdog Reset");
    case 115:
        return QStringLiteral("PreCharge Failed");
    case 116:
        return QStringLiteral("Address registration failed");
    case 117:
        return QStringLiteral("Parameters table Load Failed");
    case 118:
        return QStringLiteral("System timing log");
    case 120:
        return QStringLiteral("Parameters table updating done");
    default:
        return QStringLiteral("No Defined");
    }
}

TextRows decodeBmuHistoryPage(const QByteArray &page, const QString &serialNumber)
{
    // Decided once per page, so every row of the page follows the same naming.
    const bool hvSerial = InfoBlock::isHvSerial(serialNumber);
    TextRows rows;
    const int records = recordsInPage(page);
    rows.reserve(records);
    for (int k = 0; k < records; ++k) {
        const int offset = k * HistoryPage::RecordSize;
        const int code = quint8(page.at(offset));
        // d0 is read for every record, but only the name of code 2 depends on it.
        const uint d0 = quint8(page.at(offset + HistoryPage::DataOffset));
        rows.append({recordDateText(page, offset), bmuCodeText(code), bmuEventName(code, d0, hvSerial),
                     recordDataHex(page, offset)});
    }
    return rows;
}

QString bmuFaultReasonHv(uint reason)
{
    // Reasons 0 to 24 have names; larger values give "| Not defined |".
    return fromTable(hvFaultReasons, reason, notDefined);
}

QString decodeBmuDetailsHv(int code, const QByteArray &data)
{
    // Empty data gives an empty string before any byte is read; the LV entry does the same.
    if (data.isEmpty())
        return QString();
    return hvDetails(code, data);
}

QString decodeBmuDetailsLv(int code, const QByteArray &data)
{
    if (data.isEmpty())
        return QString();
    return lvDetails(code, data);
}

QString formatStatusBlockLv(const QByteArray &d)
{
    // Checked here too because lvDetails as well as outside callers reach this function.
    if (d.isEmpty())
        return QString();
    // d0 indexes the eight LV states; values of 8 and up give "| Not defined |".
    const QString state = u8(d, 0) < sizeof(lvBmuStates) / sizeof(lvBmuStates[0])
                              ? QStringLiteral("| System Status:%1 |").arg(s(lvBmuStates[u8(d, 0)]))
                              : notDefined;
    // Output order is not byte order: total voltage d7-d8 and output voltage d21-d22 come before
    // the current d5-d6, which is signed and in 0.1 A; the warning words at d15, d17 and d19 go
    // through bits16.
    return state + s("| Environment_Temp_Min:%1℃ |").arg(u8(d, 1)) +
           s("| Environment_Temp_Max:%1℃ |").arg(u8(d, 2)) + QStringLiteral("| SOC:%1% |").arg(u8(d, 3)) +
           QStringLiteral("| SOH:%1% |").arg(u8(d, 4)) +
           QStringLiteral("| Battery Total Voltage:%1V |").arg(tenths(int(u16le(d, 7)))) +
           QStringLiteral("| Output Voltage:%1V |").arg(tenths(int(u16le(d, 21)))) +
           QStringLiteral("| Current:%1A |").arg(tenths(signed16(u16le(d, 5)))) +
           QStringLiteral("| Cell_HV:%1mV |").arg(u16le(d, 9)) +
           QStringLiteral("| Cell_LV:%1mV |").arg(u16le(d, 11)) +
           s("| Battery_Temp_Max:%1℃ |").arg(u8(d, 13)) + s("| Battery_Temp_Min:%1℃ |").arg(u8(d, 14)) +
           QStringLiteral("| BMS Warning1:%1 |").arg(bits16(u16le(d, 15))) +
           QStringLiteral("| BMS Warning2:%1 |").arg(bits16(u16le(d, 17))) +
           QStringLiteral("| BMS Warning3:%1 |").arg(bits16(u16le(d, 19)));
}
