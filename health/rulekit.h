#pragma once

#include "health/finding.h"
#include "health/healthinput.h"
#include "health/healthrules.h"

#include <QString>
#include <QVector>

// What the rules of the health check share: the towers that answered with
// their cells and sensors as the window numbers them, and the texts of a
// place and a value.
namespace Health::Kit {

// Why a sensor takes no part in the temperature rules.
enum class SensorVerdict
{
    Plausible,
    Absent,     // 0x00 where the BMS's own readings say no sensor is at 0 C
    OutOfRange, // below the lowest or above the highest plausible reading
};

struct Tower
{
    int number = 0;
    BmsBlock::Data data; // the first pass: the values of the BMS
    TowerCells cells;
    QVector<SensorVerdict> sensors;
    QString firmware; // the running section's version, "V3.5"
    QString tables;   // "V1.2 (A) and V1.2 (B)"

    bool plausible(int index) const { return sensors.at(index) == SensorVerdict::Plausible; }
};

struct Context
{
    const Input &input;
    const Rules &rules;
    QVector<Tower> towers; // those that answered, BMS 1 first
};

Context context(const Input &input, const Rules &rules);

// "BMS 2 module 5 cell 141", "BMS 1 cell 9" (LV), "module 3 sensor 30" (the
// BMS left out).
QString cellName(const Tower &tower, int cell, bool withBms = true);
QString sensorName(const Tower &tower, int sensor, bool withBms = true);
Place cellPlace(const Tower &tower, int cell);
Place sensorPlace(const Tower &tower, int sensor);

// Numbers as the texts show them: whole numbers plain, others with one
// decimal ("182.5").
QString number(double value);
QString celsius(double value);    // "63 °C"
QString milliVolts(double value); // "3082 mV"

Finding finding(Severity severity, const QString &code, const Place &place);

// The median of the values (the mean of the middle two for an even count).
double median(QVector<int> values);

using Rule = void (*)(const Context &context, QVector<Finding> &out);
void cellRules(const Context &context, QVector<Finding> &out);
void temperatureRules(const Context &context, QVector<Finding> &out);
void towerRules(const Context &context, QVector<Finding> &out);
void alarmRules(const Context &context, QVector<Finding> &out);
void eventRules(const Context &context, QVector<Finding> &out);
void updateRules(const Context &context, QVector<Finding> &out);

} // namespace Health::Kit
