#pragma once

#include <QMetaType>
#include <QString>

// The battery models the BMU reports in the high byte of register 0x0011.
// The code means one model of the family the serial number tells:
//
//   code   HV (serial "T03...")   LV
//   0      RXC (large)            RYB (large)
//   1      RXB (medium)           RYC (medium)
//   other  RXA (small)            RYA (small)
//
// The model decides the cells table's shape, whether a BMS read takes a
// second pass (module 5 of a five-module RXA tower), which firmware
// generation fits and the model index of a parameter table. Its name is only
// a text where it is shown or written (the header bar, a snapshot, JSON).
enum class BatteryModel
{
    Unknown,
    RXA,
    RXB,
    RXC,
    RYA,
    RYB,
    RYC,
};

// "RXA" ... "RYC"; empty for Unknown.
QString batteryModelName(BatteryModel model);
// The model of a name as the lists and the header bar write it (exact case);
// Unknown for any other text, the empty one included.
BatteryModel batteryModelFromName(const QString &name);
// The high-voltage models RXA, RXB and RXC.
bool isHighVoltage(BatteryModel model);
// The low-voltage models RYA, RYB and RYC.
bool isLowVoltage(BatteryModel model);

Q_DECLARE_METATYPE(BatteryModel)
