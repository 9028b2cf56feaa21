#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// What the simulated battery is made of: the BMU's identity and settings and
// the towers (BMS) with their modules of cells. A profile is plain data; the
// live values are computed from it and the clock by SimLive.
struct SimProfile
{
    QString name;
    QByteArray serial; // BMU serial number, at most 19 ASCII characters
    bool hv = true;    // HV serial numbers begin with "T03", LV ones with "T02"

    // Battery type code (register 0x0011 high byte): 0, 1, 2 are the first,
    // second and third model of the family (RXC/RXB/RXA, RYB/RYC/RYA).
    quint8 batteryType = 2;
    int bmsCount = 1;
    int modules = 1; // modules per BMS (HV); 1 for LV towers
    int cellsPerModule = 16;
    int sensorsPerModule = 8;

    // Installation settings (configuration registers 0x0010..0x0012).
    quint8 inverter = 0;
    quint8 grid = 1;
    quint8 phase = 0;

    // Firmware and table versions, high byte major, low byte minor.
    quint16 bmuVersionA = 0;
    quint16 bmuVersionB = 0;
    quint8 bmuSection = 0; // 1 = running section B
    quint16 bmsVersionA = 0;
    quint16 bmsVersionB = 0;
    quint8 bmsSection = 0;
    quint16 tableVersion = 0;

    // Live behaviour: start state of charge (0.1 %) and the current of one
    // tower (0.1 A, negative while charging).
    int startSocPermille = 600;
    int towerCurrentDeciAmps = -50;

    // An optional standing alarm: BMS number (1-based, 0 = none) and its
    // warning words and fault codes.
    int alarmBms = 0;
    quint16 alarmLevel1 = 0;
    quint16 alarmLevel2 = 0;
    quint16 alarmLevel3 = 0;
    quint8 alarmFault1 = 0;
    quint8 alarmFault2 = 0;
    // The same alarm as the BMU reports it in its warning register 0x050D.
    quint16 systemWarnings = 0;

    // What ails an unhealthy battery; a healthy profile has none of it.
    // A cell (1-based over its BMS) held that many mV off the others.
    struct CellShift
    {
        int bms = 0;
        int cell = 0;
        int offsetMv = 0;
    };
    QVector<CellShift> cellShifts;
    // A sensor (1-based over its BMS) held at a temperature, or absent: the
    // BMS then leaves 0x00 in its place and leaves it out of its extremes.
    struct SensorFault
    {
        int bms = 0;
        int sensor = 0;
        int celsius = 0;
        bool absent = false;
    };
    QVector<SensorFault> sensorFaults;
    // A tower on other firmware (of its running section) and other
    // threshold tables than the rest, until an update reaches it.
    int oddTower = 0;
    quint16 oddTowerFirmware = 0;
    quint16 oddTowerTable = 0;
    // A tower whose state of charge stands apart (0.1 %).
    int socShiftBms = 0;
    int socShiftPermille = 0;
    // A tower the BMU counts that never answers (its mailboxes report no device).
    int silentBms = 0;
    // A protection that keeps coming back: episodes of a BMS log whose
    // "Events record" carries these level-2 and level-3 bits, newest of all
    // but the last alarm.
    int repeatedEventBms = 0;
    quint16 repeatedLevel3 = 0;
    int repeatedEvents = 0;

    int cellsPerBms() const { return modules * cellsPerModule; }
    int sensorsPerBms() const { return modules * sensorsPerModule; }
    // The unit byte of register 0x0010: HV systems report the number of BMS
    // in the high digit and the modules per BMS in the low digit; LV systems
    // the number of towers.
    quint8 unitByte() const;
    // Serial number of BMS n (1-based).
    QByteArray bmsSerial(int bms) const;

    static QStringList names();
    // The profile of that name; an unknown name gives a profile whose name is empty.
    static SimProfile byName(const QString &name);
};

// The live values of one BMS at one moment.
struct SimBmsLive
{
    // A sensor that is not there (a place the BMS leaves at 0x00).
    static constexpr qint16 AbsentSensor = -32768;

    QVector<quint16> cellsMv; // cell voltages, cell 1 first
    QVector<qint16> sensorsC; // temperature sensors, sensor 1 first (AbsentSensor: none)
    int socPermille = 0;      // 0.1 %
    int currentDeciAmps = 0;  // 0.1 A, negative while charging
    int totalDeciVolts = 0;   // sum of the cells, 0.1 V
    int outputDeciVolts = 0;  // behind the relay, 0.1 V
    quint16 level1 = 0, level2 = 0, level3 = 0;
    quint8 fault1 = 0, fault2 = 0;
    quint8 switches = 0; // bit 0 charge MOS, 1 discharge MOS, 2 precharge, 3 relay, 4 air switch

    int maxCell() const; // 0-based index of the highest cell (first of equals)
    int minCell() const;
    // Sensors with a reading only; -1 without any.
    int maxSensor() const;
    int minSensor() const;
};

// The battery's live values as a function of time. Each cell and sensor has
// its own small offset (from the seed) and the whole battery drifts slowly, so
// two reads a few seconds apart differ a little and extremes always agree with
// the cells they come from.
class SimLive
{
public:
    SimLive(const SimProfile &profile, quint32 seed);

    SimBmsLive bms(int index, qint64 nowMs) const; // index 0-based
    QVector<SimBmsLive> all(qint64 nowMs) const;

private:
    SimProfile m_profile;
    QVector<QVector<int>> m_cellOffsetMv;
    QVector<QVector<int>> m_sensorOffsetC;
    QVector<int> m_towerSocOffset;
};
