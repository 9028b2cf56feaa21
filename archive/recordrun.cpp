/*
 * Recognises genuine log records and places runs of record digests against stored stretches.
 * pageRecords cuts a page into 30-byte records and stops at the first erased or blank one. digest
 * turns each record into a 64-bit key. placements joins run and stretch with a separator and runs
 * the Z-function over the joined sequence twice, once each way round, so offsets on both sides of
 * zero are checked in time linear in their lengths. bestPlacement picks one of the places found.
 */
#include "archive/recordrun.h"

#include "history/historypage.h"

#include <QCryptographicHash>

#include <algorithm>

namespace RecordRun {

namespace {

// An element of a joined sequence; the separator equals nothing.
struct Item
{
    qint64 value;
    bool separator;
    // A separator equals nothing, not even another separator, so no match in the joined sequence
    // can run across it.
    bool operator==(const Item &o) const { return !separator && !o.separator && value == o.value; }
};

// z[i]: the length of the longest common prefix of s and s[i..].
std::vector<int> zFunction(const std::vector<Item> &s)
{
    const int n = int(s.size());
    std::vector<int> z(size_t(n), 0);
    int l = 0;
    int r = 0;
    for (int i = 1; i < n; ++i) {
        if (i < r)
            z[size_t(i)] = std::min(r - i, z[size_t(i - l)]);
        while (i + z[size_t(i)] < n && s[size_t(z[size_t(i)])] == s[size_t(i + z[size_t(i)])])
            ++z[size_t(i)];
        if (i + z[size_t(i)] > r) {
            l = i;
            r = i + z[size_t(i)];
        }
    }
    return z;
}

// For every i: how far b[i..] agrees with the start of a.
std::vector<int> prefixMatches(const QVector<qint64> &a, const QVector<qint64> &b)
{
    std::vector<Item> joined;
    joined.reserve(size_t(a.size() + b.size() + 1));
    for (qint64 v : a)
        joined.push_back({v, false});
    joined.push_back({0, true});
    for (qint64 v : b)
        joined.push_back({v, false});
    const std::vector<int> z = zFunction(joined);
    // The separator caps every value at a.size(); the values for b begin just after a and the
    // separator, so entry i belongs to b[i].
    return std::vector<int>(z.begin() + a.size() + 1, z.end());
}

} // namespace

bool isRecord(const QByteArray &raw)
{
    if (raw.size() != RecordSize)
        return false;
    return raw.count(char(0xFF)) != RecordSize && raw.count('\0') != RecordSize;
}

QVector<QByteArray> pageRecords(const QByteArray &page)
{
    QVector<QByteArray> records;
    const int count = recordsInPage(page);
    for (int k = 0; k < count; ++k) {
        const QByteArray raw = page.mid(k * RecordSize, RecordSize);
        // Stops rather than skips: every slot after the first erased or blank record is dropped,
        // even a genuine-looking one.
        if (!isRecord(raw))
            break;
        records.append(raw);
    }
    return records;
}

qint64 digest(const QByteArray &raw)
{
    const QByteArray h = QCryptographicHash::hash(raw, QCryptographicHash::Sha1);
    quint64 v = 0;
    // Big-endian: h[0] lands in the top byte, and the cast keeps all 64 bits, so the digest may be
    // negative.
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(h.at(i));
    return qint64(v);
}

QString recordTime(const QByteArray &raw)
{
    return raw.size() >= 7 ? recordDateText(raw, 0) : QString();
}

QVector<Placement> placements(const QVector<qint64> &stretch, const QVector<qint64> &run)
{
    QVector<Placement> out;
    const int m = stretch.size();
    const int n = run.size();
    if (m == 0 || n == 0)
        return out;
    // Run starting inside the stretch (offset >= 0): stretch[o..] against run.
    const std::vector<int> inStretch = prefixMatches(run, stretch);
    // Run starting before the stretch (offset < 0): run[-o..] against stretch.
    const std::vector<int> inRun = prefixMatches(stretch, run);
    // A place counts only if the match covers the whole overlap. Example: stretch [A,B,C] and run
    // [C,D] give offset 2 an overlap of min(3 - 2, 2) = 1, and stretch[2..] matches the run's
    // start for 1, so {2, 1} is kept. k falls from n - 1 and o then rises, so out comes in
    // ascending offset order.
    for (int k = n - 1; k >= 1; --k) {
        const int overlap = std::min(n - k, m);
        if (inRun[size_t(k)] >= overlap)
            out.append({-qint64(k), overlap});
    }
    for (int o = 0; o < m; ++o) {
        const int overlap = std::min(m - o, n);
        if (inStretch[size_t(o)] >= overlap)
            out.append({qint64(o), overlap});
    }
    return out;
}

Placement bestPlacement(const QVector<qint64> &stretch, const QVector<qint64> &run)
{
    Placement best;
    for (const Placement &p : placements(stretch, run)) {
        // The default has overlap 0, so the first place found always replaces it; on equal overlap
        // the larger offset wins.
        if (p.overlap > best.overlap || (p.overlap == best.overlap && p.offset > best.offset))
            best = p;
    }
    return best;
}

} // namespace RecordRun
