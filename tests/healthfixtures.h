#pragma once

// Small batteries built byte by byte for the health check's tests: system
// information blocks, BMS data blocks and log records as the BMU hands them
// over, with every value a case needs under the test's control.

#include "health/healthinput.h"
#include "history/historypage.h"
#include "live/infoblock.h"

#include <QByteArray>
#include <QVector>

#include <algorithm>

namespace HealthFixture {

inline void put16(QByteArray &b, int at, int v)
{
    b[at] = char((v >> 8) & 0xFF);
    b[at + 1] = char(v & 0xFF);
}

inline void putLe16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

// One BMS as its data block reports it.
struct Tower
{
    int number = 1;
    QVector<int> cells;   // mV, cell 1 first
    QVector<int> sensors; // sensor bytes as signed degrees, sensor 1 first
    QVector<int> raw;     // sensor bytes instead (when not empty)
    int socPermille = 600;
    quint16 firmwareA = 0x0305; // major, minor (section A runs)
    quint16 table = 0x0102;
    quint16 level1 = 0, level2 = 0, level3 = 0;
    quint8 fault1 = 0, fault2 = 0;
    int coldest = -1000; // the block's own coldest reading; -1000: the lowest sensor
};

// The 420-byte block of a tower; pass 1 carries cells from number 129 on.
inline QByteArray bmsBlock(const Tower &t, int pass = 0)
{
    QByteArray b(BmsBlock::Size, '\0');
    const QVector<int> raw = [&] {
        if (!t.raw.isEmpty())
            return t.raw;
        QVector<int> r;
        for (int c : t.sensors)
            r.append(c & 0xFF);
        return r;
    }();
    int coldest = t.coldest;
    if (coldest == -1000) {
        coldest = 0;
        for (int i = 0; i < raw.size(); ++i)
            coldest =
                i == 0 ? Health::sensorCelsius(raw[i]) : std::min(coldest, Health::sensorCelsius(raw[i]));
    }
    put16(b, 8, coldest & 0xFFFF);
    put16(b, 48, t.socPermille);
    put16(b, 54, t.level1);
    put16(b, 56, t.level2);
    put16(b, 58, t.level3);
    b[60] = char(t.firmwareA & 0xFF);
    b[61] = char(t.firmwareA >> 8);
    b[62] = char(t.firmwareA & 0xFF);
    b[63] = char(t.firmwareA >> 8);
    b.replace(66, 8, QByteArray("BMS-") + QByteArray::number(1000 + t.number));
    b[90] = char(t.table & 0xFF);
    b[91] = char(t.table >> 8);
    b[92] = char(t.table & 0xFF);
    b[93] = char(t.table >> 8);
    b[94] = char(t.fault1);
    b[95] = char(t.fault2);
    for (int i = 0; i < 128 && 128 * pass + i < t.cells.size(); ++i)
        put16(b, 96 + 2 * i, t.cells[128 * pass + i]);
    for (int i = 0; pass == 0 && i < 64 && i < raw.size(); ++i)
        b[354 + i] = char(raw[i]);
    return b;
}

inline Health::BmsReading reading(const Tower &t, int passes = 1)
{
    Health::BmsReading r;
    r.number = t.number;
    for (int p = 0; p < passes; ++p)
        r.passes.append(BmsBlock::decode(bmsBlock(t, p)));
    return r;
}

// A system information block: an LV system ("T02", type RYB, the unit byte
// the number of towers) or an HV one ("T03", RXA, BMS and modules as the two
// digits of the unit byte).
inline QByteArray systemBlock(bool hv, int bmsCount, int modules = 5, quint16 warnings = 0,
                              quint16 bmsVersion = 0x0305)
{
    QByteArray b(InfoBlock::BlockSize, '\0');
    b[0] = 0x01;
    b[1] = 0x03;
    b[2] = char(0xCC);
    const QByteArray serial = hv ? "T03RXA2405150001" : "T02RYB2311080001";
    b.replace(InfoBlock::SerialNumber, serial.size(), serial);
    put16(b, InfoBlock::BmsVersion, bmsVersion);
    b[InfoBlock::UnitCountByte] = char(hv ? (bmsCount << 4) | modules : bmsCount);
    b[InfoBlock::BatteryType] = char(hv ? 2 : 0);
    put16(b, InfoBlock::Warnings, warnings);
    return b;
}

// An LV system of these towers (16 cells and 8 sensors each).
inline Health::Input lvInput(const QVector<Tower> &towers, int bmsCount = -1)
{
    Health::Input in;
    in.system = SystemInfo::fromBlock(systemBlock(false, bmsCount < 0 ? towers.size() : bmsCount));
    for (const Tower &t : towers)
        in.bms.append(reading(t));
    return in;
}

// 16 cells at mv, 8 sensors at celsius.
inline Tower lvTower(int number, int mv = 3300, int celsius = 25)
{
    Tower t;
    t.number = number;
    t.cells = QVector<int>(16, mv);
    t.sensors = QVector<int>(8, celsius);
    return t;
}

// One 30-byte log record: code, date (2026-11-dd hh:mm:00) and data bytes.
inline QByteArray record(int code, int day, int hour, const QByteArray &data = QByteArray())
{
    QByteArray r(HistoryPage::RecordSize, '\0');
    r[0] = char(code);
    r[1] = char(26);
    r[2] = char(11);
    r[3] = char(day);
    r[4] = char(hour);
    r.replace(HistoryPage::DataOffset, std::min<int>(data.size(), HistoryPage::DataSize),
              data.left(HistoryPage::DataSize));
    return r;
}

// A BMS "Events record" whose level-3 word (d4-d5) and fault word (d6-d7)
// are as given, low byte first.
inline QByteArray bmsEventsRecord(int day, int hour, quint16 level3, quint16 fault = 0)
{
    QByteArray d(HistoryPage::DataSize, '\0');
    putLe16(d, 4, level3);
    putLe16(d, 6, fault);
    d[9] = 60;  // SOC
    d[10] = 97; // SOH
    return record(2, day, hour, d);
}

// A page of these records, the rest erased as past a log's end.
inline QByteArray page(const QVector<QByteArray> &records)
{
    QByteArray p;
    for (const QByteArray &r : records)
        p += r;
    return p.leftJustified(HistoryPage::PageSize, char(0xFF), true);
}

} // namespace HealthFixture
