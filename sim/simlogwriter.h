#pragma once

#include "sim/simlogs.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QVector>

#include <algorithm>

// Shared by the generators of the BMU log and of the BMS logs.
namespace SimLogGen {

// Logs are written forward from an arbitrary start and then moved in time so
// that the newest record of every device lies shortly before the end moment.
inline QDateTime logStart()
{
    return QDateTime(QDate(2026, 9, 1), QTime(7, 30, 0), Qt::UTC);
}
inline QDateTime logEnd()
{
    return QDateTime(QDate(2026, 11, 28), QTime(16, 40, 0), Qt::UTC);
}

// Writes records in time order; the caller reverses them at the end so that
// the newest comes first.
class LogWriter
{
public:
    LogWriter(const SimProfile &profile, quint32 seed, int device)
        : m_profile(profile), m_random(seed * 1000003u + quint32(device)), m_when(logStart()),
          m_device(device)
    {
        m_soc = 40 + m_random.bounded(40);
    }

    int count() const { return m_records.size(); }
    QByteArray newestFirst() const
    {
        if (m_records.isEmpty())
            return QByteArray();
        const qint64 shift = m_records.last().when.secsTo(logEnd()) - 60 * (7 * m_device + 3);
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

inline quint8 major(quint16 version)
{
    return quint8(version >> 8);
}
inline quint8 minor(quint16 version)
{
    return quint8(version & 0xFF);
}

// The whole log of the BMU, and of BMS n (1-based), newest record first.
QByteArray bmuLog(const SimProfile &profile, quint32 seed);
QByteArray bmsLog(const SimProfile &profile, quint32 seed, int bms);

} // namespace SimLogGen
