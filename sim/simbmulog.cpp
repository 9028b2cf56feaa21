#include "sim/simlogwriter.h"

// The BMU's log: power cycles with their state changes, charge and discharge
// cycles with timing records, and once each the rarer events (faults
// appearing and disappearing, updates, calibration, resets, safety and SOP
// snapshots). Data bytes follow the BMU's record layouts, which differ
// between the HV family (two-byte fields high byte first) and the LV family
// (status block, low byte first).

namespace SimLogGen {
namespace {

constexpr int BmuRecords = 196;

// System states of the BMU (HV): the codes of the state change records.
enum SysState : quint8
{
    Standby = 0,
    Inactive = 1,
    Active = 3,
    Fault = 4,
    Updating = 5,
    Shutdown = 6,
    Precharge = 7,
    BattCheck = 8,
    AssignAddr = 9,
    LoadParam = 10,
    Init = 11,
};

// A marker byte (section, target) followed by a version, major then minor.
QByteArray markedVersion(quint8 marker, quint16 version)
{
    QByteArray d = LogWriter::zeros();
    d[0] = char(marker);
    d[1] = char(major(version));
    d[2] = char(minor(version));
    return d;
}

void bmuPowerOn(LogWriter &w)
{
    const SimProfile &p = w.profile();
    const quint16 running = p.bmuSection == 1 ? p.bmuVersionB : p.bmuVersionA;
    QByteArray d = LogWriter::zeros();
    if (p.hv) {
        d[0] = 1; // started from the application, not the bootloader
        d[1] = char(p.bmuSection);
        d[2] = char(major(running));
        d[3] = char(minor(running));
    } else {
        d[0] = char(major(running));
        d[1] = char(minor(running));
    }
    w.add(0, d);
    // State changes of the start-up, new state in d0, previous in d1. The LV
    // BMU counts its states from BMU_INIT (0) to BMU_POLICY (4).
    const quint8 hvSteps[][2] = {{Init, LoadParam},
                                 {LoadParam, AssignAddr},
                                 {AssignAddr, BattCheck},
                                 {BattCheck, Precharge},
                                 {Precharge, Standby}};
    const quint8 lvSteps[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    const int steps = p.hv ? 5 : 4;
    for (int i = 0; i < steps; ++i) {
        w.wait(1, 4);
        QByteArray s = LogWriter::zeros();
        s[0] = char(p.hv ? hvSteps[i][1] : lvSteps[i][1]);
        s[1] = char(p.hv ? hvSteps[i][0] : lvSteps[i][0]);
        w.add(32, s);
    }
}

void bmuSafetyInfo(LogWriter &w)
{
    const SimProfile &p = w.profile();
    QByteArray d = LogWriter::zeros();
    const quint32 running = quint32(w.rand(3600, 4000000));
    d[0] = char(running >> 24);
    d[1] = char(running >> 16);
    d[2] = char(running >> 8);
    d[3] = char(running);
    d[4] = char(std::min(255, p.cellsPerBms()));
    d[5] = char(p.sensorsPerBms());
    LogWriter::be16(d, 6, w.cellMaxMv());
    LogWriter::be16(d, 8, w.cellMinMv());
    const int t = w.temperature();
    d[10] = char(t + 3);
    d[11] = char(t);
    LogWriter::be16(d, 12, (-w.rand(20, 80)) & 0xFFFF);
    const int volts = w.towerDeciVolts();
    LogWriter::be16(d, 14, volts - 2);
    LogWriter::be16(d, 16, volts);
    d[18] = char(w.rand(1, p.bmsCount));
    d[19] = char(p.batteryType);
    d[20] = char(p.modules);
    w.add(36, d);
}

void bmuSopInfo(LogWriter &w, quint8 state)
{
    const SimProfile &p = w.profile();
    QByteArray d = LogWriter::zeros();
    LogWriter::be16(d, 0, 250);
    LogWriter::be16(d, 2, 250);
    const int cells = p.cellsPerBms();
    LogWriter::be16(d, 4, cells * 36 / 10);
    LogWriter::be16(d, 6, cells * 28 / 10);
    d[8] = char(state);
    d[9] = char(w.temperature());
    d[10] = char(p.inverter);
    d[11] = char(p.bmsCount);
    w.add(38, d);
}

void bmuTiming(LogWriter &w, quint8 state)
{
    if (w.profile().hv)
        w.add(118, w.bmuTimingHv(state));
    else
        w.add(118, w.bmuStatusLv(4));
}

void bmuCycle(LogWriter &w)
{
    const bool hv = w.profile().hv;
    w.wait(3600, 5 * 3600);
    w.add(4, hv ? LogWriter::zeros() : w.bmuStatusLv(4, 0, 0, 0, -w.rand(100, 400)));
    w.setSoc(w.soc() + w.rand(25, 50));
    w.wait(1800, 4 * 3600);
    bmuTiming(w, Active);
    w.wait(1800, 3 * 3600);
    w.add(5, hv ? LogWriter::zeros() : w.bmuStatusLv(4));
    w.wait(1800, 4 * 3600);
    w.add(6, hv ? LogWriter::zeros() : w.bmuStatusLv(4, 0, 0, 0, w.rand(100, 400)));
    w.setSoc(w.soc() - w.rand(25, 50));
    w.wait(1800, 4 * 3600);
    w.add(7, hv ? LogWriter::zeros() : w.bmuStatusLv(4));
}

void bmuFaultEpisode(LogWriter &w, quint8 reason, quint16 warnings)
{
    const SimProfile &p = w.profile();
    for (int appear = 1; appear >= 0; --appear) {
        QByteArray d;
        if (p.hv) {
            d = LogWriter::zeros();
            d[0] = char(appear);
            d[1] = char(reason);
            LogWriter::be16(d, 2, appear ? warnings : 0);
            LogWriter::be16(d, 4, w.cellMaxMv());
            LogWriter::be16(d, 6, w.cellMinMv());
            const int t = w.temperature();
            d[8] = char(t + 3);
            d[9] = char(t);
            LogWriter::be16(d, 10, w.towerDeciVolts());
            d[12] = char(w.soc());
            d[13] = char(97);
        } else {
            d = w.bmuStatusLv(appear ? 5 : 4, appear ? warnings : 0);
        }
        w.add(2, d);
        if (appear && p.hv) {
            QByteArray s = LogWriter::zeros();
            s[0] = Fault;
            s[1] = Active;
            w.add(32, s);
        }
        w.wait(60, 1800);
    }
}

// Rare BMU events, one episode each; the generator runs every one of them
// at least once.
void bmuEpisode(LogWriter &w, int which)
{
    const SimProfile &p = w.profile();
    const bool hv = p.hv;
    QByteArray d = LogWriter::zeros();
    switch (which) {
    case 0: // power cycle: shutdown reason, reset, start-up
        d[0] = char(hv ? w.rand(1, 7) : w.rand(1, 4));
        w.add(1, d);
        w.wait(600, 7200);
        w.add(113);
        bmuPowerOn(w);
        break;
    case 1:
        bmuFaultEpisode(w, hv ? 6 : 0, hv ? 0x0080 : 0x0020);
        break;
    case 2: // BMU firmware update into the other section
        d[0] = 0;
        d[1] = char(major(p.bmuVersionB));
        d[2] = char(minor(p.bmuVersionB));
        if (!hv) {
            d[0] = 'U';
            d[1] = 1;
            d[2] = char(major(p.bmuVersionB));
            d[3] = char(minor(p.bmuVersionB));
        }
        w.add(101, d);
        w.wait(120, 600);
        d = LogWriter::zeros();
        d[0] = hv ? 0 : 'U';
        w.add(102, d);
        w.wait(5, 30);
        w.add(104, markedVersion(1, p.bmuVersionB));
        break;
    case 3: // a BMS update that failed, then the old image erased
        d[0] = hv ? 1 : 'S';
        d[1] = hv ? char(major(p.bmsVersionA)) : char(1);
        d[2] = hv ? char(minor(p.bmsVersionA) + 1) : char(major(p.bmsVersionA));
        if (!hv)
            d[3] = char(minor(p.bmsVersionA) + 1);
        w.add(101, d);
        w.wait(300, 900);
        d = LogWriter::zeros();
        d[0] = hv ? 0 : 'S';
        d[1] = 1;
        w.add(103, d);
        w.wait(60, 300);
        w.add(33, markedVersion(1, p.bmsVersionB));
        break;
    case 4: // parameter table update
        d = markedVersion(hv ? 10 : 'S', p.tableVersion);
        d[3] = 2; // table number
        w.add(105, d);
        w.wait(30, 120);
        w.add(120, markedVersion(hv ? 10 : 'S', p.tableVersion));
        break;
    case 5:
        d.replace(0, 6, p.serial.right(6));
        w.add(106, d);
        break;
    case 6:
        d[0] = char(w.rand(0, 2));
        w.add(111, d);
        break;
    case 7: // a tower drops off the internal bus
        if (hv) {
            d[0] = char(w.rand(1, p.bmsCount));
        } else {
            d = w.bmuStatusLv(5);
        }
        w.add(112, d);
        break;
    case 8:
        w.add(114);
        bmuPowerOn(w);
        break;
    case 9:
        w.add(115, LogWriter::zeros());
        w.wait(10, 60);
        bmuFaultEpisode(w, hv ? 18 : 3, hv ? 0x2000 : 0x0001);
        break;
    case 10:
        if (hv)
            d[0] = char(w.rand(4, 5));
        else
            d = w.bmuStatusLv(1);
        w.add(116, d);
        break;
    case 11:
        w.add(117);
        break;
    case 12:
        d[0] = char(w.rand(1, 2));
        w.add(39, d);
        break;
    case 13:
        bmuSafetyInfo(w);
        break;
    case 14:
        bmuSopInfo(w, Active);
        break;
    }
}

constexpr int BmuEpisodes = 15;

} // namespace

QByteArray bmuLog(const SimProfile &profile, quint32 seed)
{
    LogWriter w(profile, seed, 0);
    bmuPowerOn(w);
    w.wait(20, 60);
    w.add(111, QByteArray(1, '\0'));
    bmuSafetyInfo(w);
    bmuSopInfo(w, Standby);
    for (int episode = 0; w.count() < BmuRecords; ++episode) {
        bmuCycle(w);
        if (episode < BmuEpisodes) {
            w.wait(600, 7200);
            bmuEpisode(w, episode);
        } else if (episode % 3 == 0) {
            w.wait(600, 7200);
            bmuEpisode(w, w.rand(0, BmuEpisodes - 1));
        }
    }
    return w.newestFirst();
}

} // namespace SimLogGen
