#pragma once

#include "live/bmsblock.h"
#include "live/configuration.h"
#include "live/systeminfo.h"
#include "update/refreshevaluation.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

// What a collection read, as the health check takes it: the refresh, the
// configuration, every BMS's data (both passes of a five-module RXA tower),
// the log pages read with their raw records, and the update files of the
// Data folder evaluated against the system.
namespace Health {

// One BMS read, every pass of it, pass 0 first. A BMS that was asked for
// and did not answer has no passes.
struct BmsReading
{
    int number = 0; // 1-based
    QVector<BmsBlock::Data> passes;

    bool answered() const { return !passes.isEmpty() && passes.first().block.size() == BmsBlock::Size; }
};

// One page of a device's log as the BMU handed it over.
struct LogPage
{
    int device = 0;    // 0 the BMU, n BMS n
    int pageIndex = 0; // 0 for the newest page of the reading
    QByteArray raw;    // 600 bytes, 20 records
};

struct Input
{
    SystemInfo system;
    std::optional<Config::ReadDisplay> configuration;
    // The battery type as the session's facts give it ("RXA"); empty: the
    // one of the system information.
    QString batteryType;
    QVector<BmsReading> bms;
    QVector<LogPage> logs;
    // The Data folder's update files against the running versions;
    // nothing when they were not looked at.
    std::optional<RefreshEvaluation> updates;

    QString effectiveBatteryType() const;
};

// The cells and temperature sensors of one BMS as the window's cells table
// numbers them: cell n is cellMilliVolts[n - 1], sensor n is
// sensorCelsius[n - 1]. Only the modules the tower has are taken: an HV
// system reports its modules per BMS; a five-module RXA tower's module 5
// comes from the second pass (missing when that pass is missing).
struct TowerCells
{
    QVector<int> cellMilliVolts;
    QVector<int> sensorCelsius; // each sensor byte as a signed degree count
    QVector<int> sensorRaw;     // each sensor's byte as the block decodes it (signed)
    int cellsPerModule = 0;     // 0: the table shows no modules (LV)
    int sensorsPerModule = 0;

    // The module of cell or sensor n (1-based); 0 without modules.
    int moduleOfCell(int cell) const { return cellsPerModule ? (cell - 1) / cellsPerModule + 1 : 0; }
    int moduleOfSensor(int sensor) const
    {
        return sensorsPerModule ? (sensor - 1) / sensorsPerModule + 1 : 0;
    }
};

// modules: the modules per BMS the system reports (HV); 0 or a number the
// shape cannot hold takes all of the shape's modules.
TowerCells towerCells(const BmsReading &reading, BmsBlock::Shape shape, int modules);

// The modules per BMS an HV system reports (the low digit of its unit byte);
// 0 for an LV system or when unknown.
int modulesPerBms(const SystemInfo &system);

// A sensor byte as a temperature: the BMS writes degrees as a signed byte,
// as its own coldest and hottest readings (signed words) show them.
inline int sensorCelsius(int raw)
{
    return raw >= 0x80 ? raw - 0x100 : raw;
}

// The sensor byte a BMS leaves in a place that holds no sensor, as it fills
// the places past its last sensor.
constexpr int AbsentSensorByte = 0x00;

} // namespace Health
