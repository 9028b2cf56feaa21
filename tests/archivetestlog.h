#pragma once

// A device's event log as the tests of the archive need it: a history of
// records that a ring of a given capacity keeps the newest of, handed out
// newest first in pages of 20 as the BMU does. Records are made from their
// index (a distinct time each) unless the test makes some of them the same.

#include <QByteArray>
#include <QVector>

class TestLog
{
public:
    static constexpr int RecordSize = 30;
    static constexpr int PageRecords = 20;

    explicit TestLog(int capacity = 1000, quint32 seed = 1) : m_capacity(capacity), m_seed(seed) {}

    // A record made from n: code, a time n seconds after a base, data bytes.
    QByteArray makeRecord(int n) const
    {
        QByteArray r(RecordSize, '\0');
        quint32 x = m_seed * 2654435761u + quint32(n) * 40503u + 7u;
        r[0] = char(x % 24);
        const int seconds = n * 37 + int(m_seed % 997);
        r[1] = char(24);
        r[2] = char(1 + (seconds / (86400 * 28)) % 12);
        r[3] = char(1 + (seconds / 86400) % 28);
        r[4] = char((seconds / 3600) % 24);
        r[5] = char((seconds / 60) % 60);
        r[6] = char(seconds % 60);
        for (int i = 7; i < RecordSize; ++i) {
            x = x * 1664525u + 1013904223u;
            r[i] = char(x >> 24);
        }
        return r;
    }

    // The device logs count more events.
    void add(int count)
    {
        for (int i = 0; i < count; ++i)
            m_history.append(makeRecord(m_history.size()));
    }
    // The device logs one event with the same bytes as event `like`.
    void addCopyOf(int like) { m_history.append(m_history.at(like)); }

    int size() const { return m_history.size(); }
    const QByteArray &record(int index) const { return m_history.at(index); }
    // The oldest record the ring still holds.
    int oldestKept() const { return qMax(0, m_history.size() - m_capacity); }

    // Page p of a reading that starts `skip` records below the newest: 600
    // bytes, newest first, `fill` beyond the oldest record kept.
    QByteArray page(int p, int skip = 0, char fill = char(0xFF)) const
    {
        QByteArray out;
        for (int k = 0; k < PageRecords; ++k) {
            const int index = m_history.size() - 1 - skip - p * PageRecords - k;
            out += index >= oldestKept() ? m_history.at(index) : QByteArray(RecordSize, fill);
        }
        return out;
    }
    // The history indexes a reading of `pages` pages covers.
    QVector<int> covered(int pages, int skip = 0) const
    {
        QVector<int> out;
        for (int k = 0; k < pages * PageRecords; ++k) {
            const int index = m_history.size() - 1 - skip - k;
            if (index < oldestKept())
                break;
            out.append(index);
        }
        return out;
    }

private:
    int m_capacity;
    quint32 m_seed;
    QVector<QByteArray> m_history;
};
