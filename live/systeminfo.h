#pragma once

#include "live/batterymodel.h"
#include "live/overviewtext.h"

#include <QByteArray>
#include <QString>

// What a refresh learns about the system, decoded once from the 81-byte
// system information block: the identity and live values as the overview
// shows them, and the numbers behind them.
//
// A default SystemInfo stands for "not refreshed yet": no serial number, no
// BMS, every number 0.
struct SystemInfo
{
    QByteArray block;
    OverviewText::Identity identity; // serial, versions, counts, type, grid, phase
    OverviewText::LiveValues live;   // the overview's texts

    int bmsCount = 0; // decimal value of the BMS count (0 when not a number)
    // HV: the low hexadecimal digit of the unit byte (0x25: 5 modules); an
    // LV system reports none (0).
    int moduleCount = 0;
    BatteryModel batteryModel = BatteryModel::Unknown;
    int socPercent = 0;
    int maxCellCentiVolts = 0; // 0.01 V
    int minCellCentiVolts = 0;
    int currentDeciAmps = 0; // 0.1 A, negative = charging
    int batteryCentiVolts = 0;
    int outputCentiVolts = 0;
    int maxCellTemperature = 0; // degrees C
    int minCellTemperature = 0;
    int temperature = 0;
    quint16 warnings = 0;
    int bmuMajor = 0;
    int bmuMinor = 0;
    int bmsMajor = 0;
    int bmsMinor = 0;
    int tableMajor = 0;
    int tableMinor = 0;

    bool isValid() const { return !block.isEmpty(); }
    bool hv() const { return identity.hv; }

    static SystemInfo fromBlock(const QByteArray &block);
};
