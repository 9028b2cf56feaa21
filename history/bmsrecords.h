#pragma once

#include "history/historypage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// BMS (tower controller) event records.
//
// Status-bearing records share one layout of their 23 data bytes, two-byte
// fields low byte first:
//
//   d0-d1   warning word, level 1      d11-d12 battery voltage, 0.1 V
//   d2-d3   warning word, level 2      d13-d14 output voltage, 0.1 V
//   d4-d5   warning word, level 3      d15-d16 current, 0.1 A, signed
//   d6-d7   fault word                 d17-d18 highest cell voltage, mV
//   d8      switch flags / state       d19-d20 lowest cell voltage, mV
//   d9      SOC, %                     d21     highest cell temperature, C
//   d10     SOH, %                     d22     lowest cell temperature, C

struct BmsPageRows
{
    TextRows history; // date, code text, event name, data bytes in hex
    TextRows events;  // date, fault level, details
};

// One history row per record of the page; "Events record" entries (code 2)
// also give an events row for each of the level-2, level-3 and fault words
// that is not zero, in that order. The level-1 word gives no events row.
BmsPageRows decodeBmsHistoryPage(const QByteArray &page);

// Code text of a live BMS record: decimal, 0..9 with two digits.
QString bmsCodeText(int code);

// Event name of a live BMS record.
QString bmsEventName(int code);

// Names of the set bits of a warning word. The live log and the translation
// name bit 14 differently ("Tamper Abnormal;" / "Interlock switch Abnormal;").
enum class WarningNames
{
    Live,
    Translation
};
QString bmsWarningNames(uint word, WarningNames form);
QString bmsFaultNames(uint word);

// The four words of a status record for the translation: "None" when a word
// is 0, otherwise the names of its set bits.
struct BmsWords
{
    QString warning1;
    QString warning2;
    QString warning3;
    QString fault;
};
BmsWords decodeBmsWords(const QByteArray &data);

// Battery family chosen for a translation.
enum class BatteryFamily
{
    TesselHv,
    TesselLv
};

// Detail columns of a translated BMS log row, in the column order of the BMS
// translation table from "Warning 1" on:
//
//   0 Warning 1   1 Warning 2   2 Warning 3   3 Fault   4 Switch Status
//   5 SOC   6 SOH   7 Bat_V   8 Output_V   9 Current   10 Cell_Max_V
//   11 Cell_Min_V   12 Cell_Max_T   13 Cell_Min_T   14 Remarks
//
// Codes whose data have no listed meaning:
//   17, 18 (balancing start/stop): the cell voltage that triggered it
//          (d17-d18, mV) in Cell_Max_V, the other 13 columns empty;
//   20 (functional safety fault): Warning 1 from the word d0-d1, Warning 2
//          from the word d2-d3, each "BMS functional safety fault code:"
//          followed by the names of its set bits (or "None");
//   106:   "serial number was changed." in Remarks, 14 empty columns before;
//   108:   the calibrated battery voltage (d11-d12) in Bat_V, 109: the
//          calibrated output voltage (d13-d14) in Output_V; both with the
//          cell temperatures in the last two columns, the others empty;
//   codes without a name: a single empty column.
// Empty data gives no columns.
QStringList decodeBmsDetails(int code, const QByteArray &data, BatteryFamily family);
