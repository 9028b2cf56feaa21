#include "sim/simprofile.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

// One slow charge/discharge swing of the whole battery, in seconds.
constexpr double SwingPeriodS = 2400.0;
// Amplitude of the state-of-charge swing, 0.1 %.
constexpr double SwingSocPermille = 50.0;

SimProfile makeHv()
{
    SimProfile p;
    p.name = QStringLiteral("hv");
    p.serial = "T03RXA2405150017";
    p.hv = true;
    p.batteryType = 2; // RXA
    p.bmsCount = 2;
    p.modules = 5;
    p.cellsPerModule = 32;
    p.sensorsPerModule = 12;
    p.inverter = 0x05; // SMA SBS3.7/5.0/6.0 HV
    p.grid = 1;
    p.phase = 1;
    p.bmuVersionA = 0x030A;
    p.bmuVersionB = 0x0308;
    p.bmuSection = 0;
    p.bmsVersionA = 0x0305;
    p.bmsVersionB = 0x0304;
    p.bmsSection = 0;
    p.tableVersion = 0x0102;
    p.startSocPermille = 620;
    p.towerCurrentDeciAmps = -52;
    return p;
}

SimProfile makeHvRxb()
{
    SimProfile p = makeHv();
    p.name = QStringLiteral("hv-rxb");
    p.serial = "T03RXB2406030021";
    p.batteryType = 1; // RXB
    p.bmsCount = 1;
    p.modules = 8;
    p.cellsPerModule = 16;
    p.sensorsPerModule = 8;
    p.inverter = 0x09; // Sungrow HV
    p.grid = 2;
    p.startSocPermille = 455;
    p.towerCurrentDeciAmps = 85;
    return p;
}

SimProfile makeHvAlarm()
{
    SimProfile p = makeHv();
    p.name = QStringLiteral("hv-alarm");
    p.serial = "T03RXA2405150018";
    p.startSocPermille = 970;
    // BMS 2 has one cell above its limit: "Cell Over Voltage" at levels 2
    // and 3, imbalance at level 1.
    p.alarmBms = 2;
    p.alarmLevel1 = 0x0010;
    p.alarmLevel2 = 0x0004;
    p.alarmLevel3 = 0x0004;
    p.systemWarnings = 0x0004;
    return p;
}

// The hv system with something wrong in every place a service visit looks:
// a third tower that never answers, BMS 2 on older firmware and tables with
// its SOC apart and a cell of module 5 230 mV low (a standing level-2 cell
// under voltage, a level-3 imbalance and a fault code), BMS 1 with a hot and
// a freezing sensor and a cell under voltage protection four times in its
// log, BMS 2 with an absent and a nonsense sensor.
SimProfile makeHvUnhealthy()
{
    SimProfile p = makeHv();
    p.name = QStringLiteral("hv-unhealthy");
    p.serial = "T03RXA2405150019";
    p.bmsCount = 3;
    p.silentBms = 3;
    p.cellShifts = {{2, 141, -230}};
    p.sensorFaults = {{1, 20, 63, false}, {1, 55, -3, false}, {2, 7, 0, true}, {2, 40, 127, false}};
    p.oddTower = 2;
    p.oddTowerFirmware = 0x0304;
    p.oddTowerTable = 0x0101;
    p.socShiftBms = 2;
    p.socShiftPermille = 150;
    p.alarmBms = 2;
    p.alarmLevel2 = 0x0008; // cell under voltage
    p.alarmLevel3 = 0x4000; // cells imbalance
    p.alarmFault1 = 0x02;
    p.systemWarnings = 0x0008;
    p.repeatedEventBms = 1;
    p.repeatedLevel3 = 0x0008;
    p.repeatedEvents = 4;
    return p;
}

SimProfile makeLv()
{
    SimProfile p;
    p.name = QStringLiteral("lv");
    p.serial = "T02RYB2311080042";
    p.hv = false;
    p.batteryType = 0; // RYB
    p.bmsCount = 3;
    p.modules = 1;
    p.cellsPerModule = 16;
    p.sensorsPerModule = 8;
    p.inverter = 0x07; // Victron LV
    p.grid = 0;
    p.phase = 0;
    p.bmuVersionA = 0x020A;
    p.bmuVersionB = 0x020B;
    p.bmuSection = 1;
    p.bmsVersionA = 0x0205;
    p.bmsVersionB = 0x0204;
    p.bmsSection = 0;
    p.tableVersion = 0x0201;
    p.startSocPermille = 815;
    p.towerCurrentDeciAmps = 120;
    return p;
}

// Open-circuit voltage of a lithium iron phosphate cell: flat in the middle,
// steeper near empty and full.
int openCircuitMv(int socPermille)
{
    const double s = std::clamp(socPermille, 0, 1000) / 1000.0;
    return int(std::lround(3000.0 + 250.0 * s + 120.0 * std::pow(s, 8) - 180.0 * std::pow(1.0 - s, 10)));
}

} // namespace

quint8 SimProfile::unitByte() const
{
    if (hv)
        return quint8(((bmsCount & 0x0F) << 4) | (modules & 0x0F));
    return quint8(bmsCount);
}

QByteArray SimProfile::bmsSerial(int bms) const
{
    return serial.left(3) + "B" + serial.mid(6, 6) + QByteArray::number(100 + bms).rightJustified(4, '0');
}

QStringList SimProfile::names()
{
    return {QStringLiteral("hv"), QStringLiteral("lv"), QStringLiteral("hv-rxb"), QStringLiteral("hv-alarm"),
            QStringLiteral("hv-unhealthy")};
}

SimProfile SimProfile::byName(const QString &name)
{
    if (name == QLatin1String("hv"))
        return makeHv();
    if (name == QLatin1String("lv"))
        return makeLv();
    if (name == QLatin1String("hv-rxb"))
        return makeHvRxb();
    if (name == QLatin1String("hv-alarm"))
        return makeHvAlarm();
    if (name == QLatin1String("hv-unhealthy"))
        return makeHvUnhealthy();
    return SimProfile();
}

int SimBmsLive::maxCell() const
{
    return int(std::max_element(cellsMv.cbegin(), cellsMv.cend()) - cellsMv.cbegin());
}

int SimBmsLive::minCell() const
{
    return int(std::min_element(cellsMv.cbegin(), cellsMv.cend()) - cellsMv.cbegin());
}

int SimBmsLive::maxSensor() const
{
    int hot = -1;
    for (int i = 0; i < sensorsC.size(); ++i) {
        if (sensorsC[i] != AbsentSensor && (hot < 0 || sensorsC[i] > sensorsC[hot]))
            hot = i;
    }
    return hot;
}

int SimBmsLive::minSensor() const
{
    int cold = -1;
    for (int i = 0; i < sensorsC.size(); ++i) {
        if (sensorsC[i] != AbsentSensor && (cold < 0 || sensorsC[i] < sensorsC[cold]))
            cold = i;
    }
    return cold;
}

SimLive::SimLive(const SimProfile &profile, quint32 seed) : m_profile(profile)
{
    QRandomGenerator random(seed);
    for (int b = 0; b < profile.bmsCount; ++b) {
        QVector<int> cells(profile.cellsPerBms());
        for (int &c : cells)
            c = random.bounded(-12, 13);
        QVector<int> sensors(profile.sensorsPerBms());
        for (int &s : sensors)
            s = random.bounded(-2, 4);
        m_cellOffsetMv.append(cells);
        m_sensorOffsetC.append(sensors);
        m_towerSocOffset.append(random.bounded(-12, 13));
    }
}

SimBmsLive SimLive::bms(int index, qint64 nowMs) const
{
    SimBmsLive live;
    if (index < 0 || index >= m_profile.bmsCount)
        return live;

    const double t = nowMs / 1000.0;
    const double phase = 2.0 * Pi * t / SwingPeriodS;
    // The state of charge follows the integral of the current: while the
    // cosine is positive a negative (charging) current raises it.
    const double swing = std::sin(phase) * (m_profile.towerCurrentDeciAmps < 0 ? 1.0 : -1.0);
    const int socShift = index + 1 == m_profile.socShiftBms ? m_profile.socShiftPermille : 0;
    live.socPermille = std::clamp(int(std::lround(m_profile.startSocPermille + SwingSocPermille * swing)) +
                                      m_towerSocOffset[index] + socShift,
                                  0, 1000);
    const double ripple = 1.0 + 0.03 * std::sin(2.0 * Pi * t / 17.0 + index);
    live.currentDeciAmps = int(std::lround(m_profile.towerCurrentDeciAmps * std::cos(phase) * ripple));

    // Charging lifts the cells a little above their resting voltage,
    // discharging pulls them below.
    const int base = openCircuitMv(live.socPermille) - live.currentDeciAmps / 5;
    const QVector<int> &offsets = m_cellOffsetMv[index];
    live.cellsMv.resize(offsets.size());
    int sum = 0;
    for (int i = 0; i < offsets.size(); ++i) {
        const int wobble = int(std::lround(2.0 * std::sin(t / 7.0 + i * 0.7)));
        live.cellsMv[i] = quint16(std::max(0, base + offsets[i] + wobble));
    }
    for (const SimProfile::CellShift &shift : m_profile.cellShifts) {
        if (shift.bms == index + 1 && shift.cell >= 1 && shift.cell <= live.cellsMv.size())
            live.cellsMv[shift.cell - 1] =
                quint16(std::max(0, live.cellsMv[shift.cell - 1] + shift.offsetMv));
    }
    for (quint16 mv : live.cellsMv)
        sum += mv;

    const int warmth = std::abs(live.currentDeciAmps) / 40;
    const QVector<int> &sensorOffsets = m_sensorOffsetC[index];
    live.sensorsC.resize(sensorOffsets.size());
    for (int i = 0; i < sensorOffsets.size(); ++i)
        live.sensorsC[i] = qint16(24 + warmth + sensorOffsets[i] + int(std::lround(std::sin(t / 300.0 + i))));
    for (const SimProfile::SensorFault &fault : m_profile.sensorFaults) {
        if (fault.bms == index + 1 && fault.sensor >= 1 && fault.sensor <= live.sensorsC.size())
            live.sensorsC[fault.sensor - 1] = fault.absent ? SimBmsLive::AbsentSensor : qint16(fault.celsius);
    }

    live.switches = 0x1B; // charge and discharge MOS on, relay on, air switch on
    if (index + 1 == m_profile.alarmBms) {
        live.level1 = m_profile.alarmLevel1;
        live.level2 = m_profile.alarmLevel2;
        live.level3 = m_profile.alarmLevel3;
        live.fault1 = m_profile.alarmFault1;
        live.fault2 = m_profile.alarmFault2;
        // Cell over voltage: one cell stands well above the others.
        if ((live.level3 & 0x0004) && !live.cellsMv.isEmpty()) {
            const int cell = std::min(6, live.cellsMv.size() - 1);
            sum += 3655 - live.cellsMv[cell];
            live.cellsMv[cell] = 3655;
        }
    }
    live.totalDeciVolts = sum / 100;
    live.outputDeciVolts = std::max(0, live.totalDeciVolts - 3);
    return live;
}

QVector<SimBmsLive> SimLive::all(qint64 nowMs) const
{
    QVector<SimBmsLive> towers;
    for (int b = 0; b < m_profile.bmsCount; ++b)
        towers.append(bms(b, nowMs));
    return towers;
}
