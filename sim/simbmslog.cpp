#include "sim/simlogwriter.h"

// A BMS's log: power cycles with address registration and precharge, charge
// and discharge cycles with timing and balancing records, and once each the
// rarer events (SOC calibration, communication and precharge failures,
// updates, calibrations); as its newest entries an alarm episode. Status
// records keep their two-byte fields low byte first.

namespace SimLogGen {
namespace {

constexpr int BmsRecords = 157;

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

// A protection that keeps coming back: the same level-3 warning raised and
// cleared again, a few hours apart.
void bmsRepeatedProtection(LogWriter &w)
{
    const SimProfile &p = w.profile();
    for (int i = 0; i < p.repeatedEvents; ++i) {
        w.wait(1800, 7200);
        w.add(2, w.bmsStatus(0, p.repeatedLevel3, p.repeatedLevel3, 0, w.rand(40, 120), 0x18));
        w.wait(300, 1800);
        w.add(2, w.bmsStatus());
    }
}

} // namespace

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
    if (bms == profile.repeatedEventBms)
        bmsRepeatedProtection(w);
    bmsAlarmEpisode(w);
    return w.newestFirst();
}

} // namespace SimLogGen
