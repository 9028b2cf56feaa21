/*
 * Holds the names of the sixteen warning bits of a BMS status word, indexed by bit number, for
 * bitNames to turn a status word into text.
 */
#include "history/recordfields.h"

namespace RecordFields {

// Each name ends in ';' because bitNames joins them without a separator: bits 0 and 2 set give
// "Battery Over Voltage;Cells OverVoltage;".
const char *const warningBits[16] = {
    "Battery Over Voltage;",
    "Battery Under Voltage;",
    "Cells OverVoltage;",
    "Cells UnderVoltage;",
    "Cells Imbalance;",
    "Charging High Temperature(Cells);",
    "Charging Low Temperature(Cells);",
    "DisCharging High Temperature(Cells);",
    "DisCharging Low Temperature(Cells);",
    "Charging OverCurrent(Cells);",
    "DisCharging OverCurrent(Cells);",
    "Charging OverCurrent(Hardware);",
    "Short Circuit;",
    "Inversly Connection;",
    "Interlock switch Abnormal;",
    "AirSwitch Abnormal;",
};

} // namespace RecordFields
