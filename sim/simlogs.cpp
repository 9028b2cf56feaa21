#include "sim/simlogs.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// Logs are written forward from an arbitrary start and then moved in time so
// that the newest record of every device lies shortly before this moment.
const QDateTime LogStart(QDate(2026, 9, 1), QTime(7, 30, 0), Qt::UTC);
const QDateTime LogEnd(QDate(2026, 11, 28), QTime(16, 40, 0), Qt::UTC);

constexpr int BmuRecords = 196;
constexpr int BmsRecords = 157;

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

// Writes records in time order; the caller reverses them at the end so that
// the newest comes first.
class LogWriter
{
public:
    LogWriter(const SimProfile &profile, quint32 seed, int device)
        : m_profile(profile), m_random(seed * 1000003u + quint32(device)), m_when(LogStart), m_device(device)
    {
        m_soc = 40 + m_random.bounded(40);
    }

    int count() const { return m_records.size(); }
    QByteArray newestFirst() const
    {
        if (m_records.isEmpty())
            return QByteArray();
        const qint64 shift = m_records.last().when.secsTo(LogEnd) - 60 * (7 * m_device + 3);
        QByteArray out;
        for (int i = count() - 1; i >= 0; --i) {
            const Record &r = m_records[i];
            const QDateTime when = r.when.addSecs(shift);
            const QDate d = when.date();
            const QTime t = when.time();
            out.append(char(r.code));
            out.append(char(d.year() % 100));
            out.append(char(d.month()));
            out.append(char(d.day()));
            out.append(char(t.hour()));
            out.append(char(t.minute()));
            out.append(char(t.second()));
            out.append(r.data);
        }
        return out;
    }

    int rand(int low, int high) { return m_random.bounded(low, high + 1); }
    void wait(int minSeconds, int maxSeconds) { m_when = m_when.addSecs(rand(minSeconds, maxSeconds)); }

    void add(quint8 code, QByteArray data = QByteArray())
    {
        m_records.append({code, m_when, data.leftJustified(23, '\0', true)});
    }

    static QByteArray zeros() { return QByteArray(23, '\0'); }
    static void be16(QByteArray &d, int at, int value)
    {
        d[at] = char((value >> 8) & 0xFF);
        d[at + 1] = char(value & 0xFF);
    }
    static void le16(QByteArray &d, int at, int value)
    {
        d[at] = char(value & 0xFF);
        d[at + 1] = char((value >> 8) & 0xFF);
    }

    // A plausible battery state: the state of charge walks with the
    // charge/discharge cycles, the rest follows from it.
    int soc() const { return m_soc; }
    void setSoc(int soc) { m_soc = std::clamp(soc, 8, 100); }
    int cellMaxMv() { return 3200 + m_soc + rand(5, 25); }
    int cellMinMv() { return 3190 + m_soc - rand(0, 15); }
    int towerDeciVolts() { return (m_profile.cellsPerBms() * (3195 + m_soc)) / 100; }
    int temperature() { return rand(18, 31); }

    // BMS status record, two-byte fields low byte first.
    QByteArray bmsStatus(quint16 w1 = 0, quint16 w2 = 0, quint16 w3 = 0, quint16 fault = 0,
                         int currentDeci = 0, quint8 switches = 0x1B)
    {
        QByteArray d = zeros();
        le16(d, 0, w1);
        le16(d, 2, w2);
        le16(d, 4, w3);
        le16(d, 6, fault);
        d[8] = char(switches);
        d[9] = char(m_soc);
        d[10] = char(98 - m_device % 3);
        const int volts = towerDeciVolts();
        le16(d, 11, volts);
        le16(d, 13, std::max(0, volts - 3));
        le16(d, 15, currentDeci & 0xFFFF);
        le16(d, 17, cellMaxMv());
        le16(d, 19, cellMinMv());
        const int t = temperature();
        d[21] = char(t + rand(1, 4));
        d[22] = char(t);
        return d;
    }

    // BMU (LV) status block, two-byte fields low byte first.
    QByteArray bmuStatusLv(quint8 state, quint16 w1 = 0, quint16 w2 = 0, quint16 w3 = 0, int currentDeci = 0)
    {
        QByteArray d = zeros();
        const int t = temperature();
        d[0] = char(state);
        d[1] = char(t - 3);
        d[2] = char(t + 2);
        d[3] = char(m_soc);
        d[4] = char(97);
        le16(d, 5, currentDeci & 0xFFFF);
        const int volts = towerDeciVolts();
        le16(d, 7, volts);
        le16(d, 9, cellMaxMv());
        le16(d, 11, cellMinMv());
        d[13] = char(t + 3);
        d[14] = char(t);
        le16(d, 15, w1);
        le16(d, 17, w2);
        le16(d, 19, w3);
        le16(d, 21, std::max(0, volts - 2));
        return d;
    }

    // BMU (HV) system timing record, two-byte fields high byte first.
    QByteArray bmuTimingHv(quint8 state, quint16 w1 = 0, quint16 w2 = 0, quint16 w3 = 0)
    {
        QByteArray d = zeros();
        const int t = temperature();
        d[0] = char(state);
        d[1] = char(t - 4);
        d[2] = char(t + 1);
        d[3] = char(m_soc);
        d[4] = char(97);
        d[5] = char(t + 2);
        be16(d, 6, towerDeciVolts());
        be16(d, 8, cellMaxMv());
        be16(d, 10, cellMinMv());
        be16(d, 12, t + 4);
        be16(d, 14, t);
        be16(d, 16, w1);
        be16(d, 18, w2);
        be16(d, 20, w3);
        return d;
    }

    const SimProfile &profile() const { return m_profile; }

private:
    const SimProfile &m_profile;
    QRandomGenerator m_random;
    struct Record
    {
        quint8 code;
        QDateTime when;
        QByteArray data;
    };
    QDateTime m_when;
    QVector<Record> m_records;
    int m_device = 0;
    int m_soc = 50;
};

quint8 major(quint16 version)
{
    return quint8(version >> 8);
}
quint8 minor(quint16 version)
{
    return quint8(version & 0xFF);
}

// ---- BMU ------------------------------------------------------------------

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
        d = LogWriter::zeros();
        d[0] = 1;
        d[1] = char(major(p.bmuVersionB));
        d[2] = char(minor(p.bmuVersionB));
        w.add(104, d);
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
        d = LogWriter::zeros();
        d[0] = 1;
        d[1] = char(major(p.bmsVersionB));
        d[2] = char(minor(p.bmsVersionB));
        w.add(33, d);
        break;
    case 4: // parameter table update
        d[0] = hv ? 10 : 'S';
        d[1] = char(major(p.tableVersion));
        d[2] = char(minor(p.tableVersion));
        d[3] = 2;
        w.add(105, d);
        w.wait(30, 120);
        d = LogWriter::zeros();
        d[0] = hv ? 10 : 'S';
        d[1] = char(major(p.tableVersion));
        d[2] = char(minor(p.tableVersion));
        w.add(120, d);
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

// ---- BMS ------------------------------------------------------------------

void bmsPowerOn(LogWriter &w)
{
    const SimProfile &p = w.profile();
    const quint16 running = p.bmsSection == 1 ? p.bmsVersionB : p.bmsVersionA;
    QByteArray d = LogWriter::zeros();
    d[2] = char(p.bmsSection);
    d[4] = char(minor(running));
    d[5] = char(major(running));
    w.add(0, d);
    w.wait(2, 10);
    w.add(19, w.bmsStatus(0, 0, 0, 0, 0, 0x00));
    w.wait(1, 5);
    w.add(13, w.bmsStatus(0, 0, 0, 0, 0, 0x14));
    w.wait(1, 3);
    w.add(14, w.bmsStatus());
}

void bmsCycle(LogWriter &w)
{
    w.wait(3600, 5 * 3600);
    const int charge = -w.rand(40, 120);
    w.add(4, w.bmsStatus(0, 0, 0, 0, charge));
    w.setSoc(w.soc() + w.rand(25, 50));
    w.wait(1800, 3 * 3600);
    w.add(3, w.bmsStatus(0, 0, 0, 0, charge));
    if (w.rand(0, 2) == 0) {
        w.wait(300, 1800);
        QByteArray d = LogWriter::zeros();
        d[0] = char(w.rand(1, std::max(1, w.profile().cellsPerBms())));
        LogWriter::le16(d, 1, w.rand(30, 60));
        w.add(17, d);
        w.wait(600, 3600);
        LogWriter::le16(d, 1, w.rand(2, 9));
        w.add(18, d);
    }
    w.wait(1800, 3 * 3600);
    w.add(5, w.bmsStatus());
    w.wait(1800, 4 * 3600);
    const int discharge = w.rand(40, 120);
    w.add(6, w.bmsStatus(0, 0, 0, 0, discharge));
    w.setSoc(w.soc() - w.rand(25, 50));
    w.wait(1800, 4 * 3600);
    w.add(7, w.bmsStatus());
}

void bmsUpdate(LogWriter &w, quint8 startCode, quint8 endCode)
{
    const SimProfile &p = w.profile();
    QByteArray d = LogWriter::zeros();
    if (p.hv) {
        d[0] = 1; // target area B
        d[1] = char(minor(p.bmsVersionB) - 1);
        d[2] = char(major(p.bmsVersionB));
        d[3] = char(minor(p.bmsVersionB));
        d[4] = char(major(p.bmsVersionB));
    } else {
        d[0] = char(0xAA);
        d[2] = char(minor(p.bmsVersionB));
        d[3] = char(major(p.bmsVersionB));
    }
    w.add(startCode, d);
    w.wait(200, 900);
    w.add(endCode, d);
}

void bmsEpisode(LogWriter &w, int which)
{
    const SimProfile &p = w.profile();
    QByteArray d = LogWriter::zeros();
    switch (which) {
    case 0: { // power off and on again
        const quint16 running = p.bmsSection == 1 ? p.bmsVersionB : p.bmsVersionA;
        if (p.hv)
            d[1] = char(w.rand(1, 4));
        else
            d[0] = char(w.rand(0, 3));
        d[2] = char(p.bmsSection);
        d[4] = char(minor(running));
        d[5] = char(major(running));
        w.add(1, d);
        w.wait(600, 7200);
        bmsPowerOn(w);
        break;
    }
    case 1: // SOC calibration: rough, fine, stop
        w.add(16, w.bmsStatus());
        for (quint8 code = 8; code <= 10; ++code) {
            w.wait(60, 900);
            QByteArray s = w.bmsStatus();
            s[8] = char(code == 10 ? 0 : 1); // idling or charging
            s[10] = char(code == 10 ? w.soc() : 100);
            w.add(code, s);
        }
        break;
    case 2:
        w.add(11, w.bmsStatus(0x0000, 0, 0, 0x0004));
        w.wait(5, 60);
        w.add(12, w.bmsStatus());
        break;
    case 3:
        w.add(13, w.bmsStatus(0, 0, 0, 0, 0, 0x14));
        w.wait(3, 10);
        w.add(15, w.bmsStatus(0, 0, 0, 0x0200, 0, 0x10));
        break;
    case 4:
        bmsUpdate(w, 101, 102);
        w.wait(2, 10);
        bmsUpdate(w, 104, 104);
        break;
    case 5:
        bmsUpdate(w, 101, 103);
        break;
    case 6:
        d[1] = char(major(p.tableVersion));
        d[3] = char(minor(p.tableVersion));
        w.add(105, d);
        break;
    case 7:
        d.replace(0, 16, p.bmsSerial(1).left(16));
        w.add(106, d);
        break;
    case 8: // current sensor calibration: temperatures and eight currents
        d[0] = char(w.temperature() + 2);
        d[1] = char(w.temperature() - 2);
        for (int i = 0; i < 8; ++i)
            LogWriter::le16(d, 2 + 2 * i, 100 * (i % 4 + 1) + w.rand(-3, 3));
        w.add(107, d);
        break;
    case 9:
        LogWriter::le16(d, 0, w.towerDeciVolts());
        d[21] = char(w.temperature() + 2);
        d[22] = char(w.temperature());
        w.add(108, d);
        w.wait(5, 60);
        LogWriter::le16(d, 0, w.towerDeciVolts() - 2);
        w.add(109, d);
        break;
    case 10:
        d[0] = char(w.soc());
        d[1] = 98;
        w.add(110, d);
        w.wait(5, 60);
        w.add(111);
        break;
    }
}

constexpr int BmsEpisodes = 11;

// The newest entries of a BMS log: a cell going over voltage while charging,
// raising warnings of level 2 and 3, a functional safety fault and a cell
// fault, then the alarm clearing.
void bmsAlarmEpisode(LogWriter &w)
{
    const SimProfile &p = w.profile();
    w.wait(3600, 7200);
    w.add(4, w.bmsStatus(0, 0, 0, 0, -80));
    w.wait(600, 1800);
    w.add(2, w.bmsStatus(0x0010, 0x0004, 0, 0, -80));
    w.wait(60, 300);
    w.add(2, w.bmsStatus(0x0010, 0x0004, 0x0004, 0x2001, -60, 0x18));
    w.wait(1, 5);
    QByteArray safety = w.bmsStatus(p.hv ? 0x0002 : 0x0001, 0x0004, 0x0004, 0x2001, 0, 0x18);
    w.add(20, safety);
    w.wait(1, 5);
    QByteArray cells = w.bmsStatus(0x0010, 0x0004, 0x0004, 0x2001, 0, 0x18);
    cells[17] = 7; // highest cell
    cells[18] = 0;
    cells[19] = char(std::min(23, p.cellsPerBms()));
    cells[20] = 0;
    cells[21] = 1; // module
    w.add(21, cells);
    w.wait(600, 1800);
    w.add(2, w.bmsStatus(0x0010, 0x0000, 0, 0, 0, 0x1B));
    w.wait(300, 900);
    w.add(2, w.bmsStatus());
    w.wait(60, 600);
    w.add(3, w.bmsStatus());
}

QByteArray bmsLog(const SimProfile &profile, quint32 seed, int bms)
{
    LogWriter w(profile, seed, bms);
    bmsPowerOn(w);
    for (int episode = 0; w.count() < BmsRecords - 12; ++episode) {
        bmsCycle(w);
        if (episode < BmsEpisodes) {
            w.wait(600, 7200);
            bmsEpisode(w, episode);
        } else if (episode % 3 == 0) {
            w.wait(600, 7200);
            bmsEpisode(w, w.rand(0, BmsEpisodes - 1));
        }
    }
    bmsAlarmEpisode(w);
    return w.newestFirst();
}

} // namespace

SimLogs::SimLogs(const SimProfile &profile, quint32 seed)
{
    m_logs.append(bmuLog(profile, seed));
    for (int b = 1; b <= profile.bmsCount; ++b)
        m_logs.append(bmsLog(profile, seed, b));
}

int SimLogs::recordCount(int device) const
{
    if (device < 0 || device >= m_logs.size())
        return 0;
    return m_logs[device].size() / RecordSize;
}

int SimLogs::pageCount(int device) const
{
    return (recordCount(device) + RecordsPerPage - 1) / RecordsPerPage;
}

QByteArray SimLogs::page(int device, int page) const
{
    QByteArray out(PageSize, Erased);
    if (device < 0 || device >= m_logs.size() || page < 0)
        return out;
    const QByteArray &log = m_logs[device];
    const qint64 from = qint64(page) * PageSize;
    if (from >= log.size())
        return out;
    const QByteArray part = log.mid(int(from), PageSize);
    out.replace(0, part.size(), part);
    return out;
}

QByteArray SimLogs::log(int device) const
{
    return device >= 0 && device < m_logs.size() ? m_logs[device] : QByteArray();
}
