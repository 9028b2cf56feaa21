/*
 * Keeps a fixed-capacity ring of traffic entries for one connection and turns them into
 * tab-separated text. The session calls sent, received, dropped, event and exchangeEnded as things
 * happen. Each of these goes through append, which counts every entry in m_total, overwrites the
 * oldest entry once the ring is full, and also collects the new entries into a vector handed back
 * to the caller. m_outstanding holds the last request sent until a matching reply clears it.
 * Sending again, ending an exchange or disconnecting first turns a leftover request into an
 * Unanswered entry. The static helpers format entries as lines, and save writes the whole ring.
 */
#include "session/trafficlog.h"

#include "link/framedescription.h"
#include "link/hexcommand.h"
#include "link/request.h"

// Only Sent and Received are frames on the wire; Dropped, Unanswered and every connection or
// exchange kind fall to the default and show "--".
QString TrafficEntry::direction() const
{
    switch (kind) {
    case Kind::Sent:
        return QStringLiteral("out");
    case Kind::Received:
        return QStringLiteral("in");
    default:
        return QStringLiteral("--");
    }
}

// Capacity is forced to at least 1 so the modulo in append has a non-zero divisor; registering the
// metatype lets TrafficEntry travel through queued signal connections.
TrafficLog::TrafficLog(int capacity) : m_capacity(capacity < 1 ? 1 : capacity)
{
    qRegisterMetaType<TrafficEntry>();
}

const TrafficEntry &TrafficLog::at(int i) const
{
    // While the ring fills, m_head stays 0; after that it points at the oldest slot. With capacity
    // 3 and five appends e0..e4 the vector holds [e3, e4, e2] with head 2, so at(0) is e2 and
    // at(2) is e4.
    return m_entries.at((m_head + i) % m_entries.size());
}

QVector<TrafficEntry> TrafficLog::entries() const
{
    QVector<TrafficEntry> out;
    out.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i)
        out.append(at(i));
    return out;
}

QVector<TrafficEntry> TrafficLog::since(qint64 mark) const
{
    // total - mark counts the entries added since the mark, clamped to what the ring holds: total
    // 25000, size 20000, mark 24990 gives the last 10; mark 0 gives all 20000; a mark above total
    // gives none.
    const qint64 wanted = qBound<qint64>(0, m_total - mark, m_entries.size());
    QVector<TrafficEntry> out;
    out.reserve(int(wanted));
    for (int i = m_entries.size() - int(wanted); i < m_entries.size(); ++i)
        out.append(at(i));
    return out;
}

void TrafficLog::clear()
{
    m_entries.clear();
    m_head = 0;
    // m_total is left as it is, so total() keeps counting across a clear and marks taken earlier
    // still count from the same origin.
    m_outstanding.clear();
}

void TrafficLog::append(const TrafficEntry &entry, QVector<TrafficEntry> *added)
{
    ++m_total;
    // The caller's list gets every new entry, even one that overwrites a kept entry.
    added->append(entry);
    if (m_entries.size() < m_capacity) {
        m_entries.append(entry);
        return;
    }
    // Full ring: overwrite the oldest slot, then step head on to the next-oldest.
    m_entries[m_head] = entry;
    m_head = (m_head + 1) % m_capacity;
}

void TrafficLog::closeOutstanding(qint64 ms, QVector<TrafficEntry> *added)
{
    if (m_outstanding.isEmpty())
        return;
    // The Unanswered entry carries the request's bytes, but line() prints hex only for Sent and
    // Received.
    TrafficEntry e;
    e.ms = ms;
    e.kind = TrafficEntry::Kind::Unanswered;
    e.frame = m_outstanding;
    e.text = QStringLiteral("no answer to ") + FrameDescription::ofRequest(m_outstanding);
    m_outstanding.clear();
    append(e, added);
}

QVector<TrafficEntry> TrafficLog::sent(qint64 ms, const QByteArray &frame)
{
    QVector<TrafficEntry> added;
    // Closing first puts any Unanswered line ahead of this Sent line, both in the ring and in the
    // returned list.
    closeOutstanding(ms, &added);
    m_outstanding = frame;
    append({ms, TrafficEntry::Kind::Sent, frame, FrameDescription::ofRequest(frame)}, &added);
    return added;
}

QVector<TrafficEntry> TrafficLog::received(qint64 ms, const QByteArray &frame)
{
    QVector<TrafficEntry> added;
    // A reply that Modbus::answers does not match to the outstanding request is still logged, and
    // the request stays outstanding.
    if (!m_outstanding.isEmpty() && Modbus::answers(m_outstanding, frame))
        m_outstanding.clear();
    append({ms, TrafficEntry::Kind::Received, frame, FrameDescription::ofReply(frame)}, &added);
    return added;
}

QVector<TrafficEntry> TrafficLog::dropped(qint64 ms, int bytes)
{
    QVector<TrafficEntry> added;
    // A count of 1 gives "1 byte"; any other count takes the plural, e.g. "3 bytes".
    append({ms, TrafficEntry::Kind::Dropped, QByteArray(),
            QStringLiteral("CRC drop: %1 byte%2 discarded").arg(bytes).arg(bytes == 1 ? "" : "s")},
           &added);
    return added;
}

QVector<TrafficEntry> TrafficLog::event(qint64 ms, TrafficEntry::Kind kind, const QString &text)
{
    QVector<TrafficEntry> added;
    // A connection that ends takes the answer to its request with it.
    if (kind == TrafficEntry::Kind::Disconnected)
        closeOutstanding(ms, &added);
    append({ms, kind, QByteArray(), text}, &added);
    return added;
}

QVector<TrafficEntry> TrafficLog::exchangeEnded(qint64 ms, const QString &text)
{
    QVector<TrafficEntry> added;
    closeOutstanding(ms, &added);
    append({ms, TrafficEntry::Kind::ExchangeEnd, QByteArray(), text}, &added);
    return added;
}

QString TrafficLog::header()
{
    return QStringLiteral("ms\tdirection\tbytes\twhat");
}

QString TrafficLog::line(const TrafficEntry &entry)
{
    QString hex;
    // frameHex's text is split into two-character groups joined by spaces, so "0103" becomes "01
    // 03".
    if (entry.kind == TrafficEntry::Kind::Sent || entry.kind == TrafficEntry::Kind::Received) {
        const QString packed = frameHex(entry.frame);
        hex.reserve(packed.size() * 3 / 2);
        for (int i = 0; i < packed.size(); i += 2) {
            if (i)
                hex += QLatin1Char(' ');
            hex += packed.midRef(i, 2);
        }
    }
    QString what = entry.text;
    // Tabs and newlines in the text would break the four-column, one-line-per-entry layout.
    what.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("%1\t%2\t%3\t%4").arg(entry.ms).arg(entry.direction(), hex, what);
}

QStringList TrafficLog::lines(const QVector<TrafficEntry> &entries)
{
    QStringList out;
    out.reserve(entries.size() + 1);
    out << header();
    for (const TrafficEntry &e : entries)
        out << line(e);
    return out;
}

QString TrafficLog::text(const QVector<TrafficEntry> &entries)
{
    // The trailing newline ends the last line as well.
    return lines(entries).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool TrafficLog::save(const QString &path, QString *error, Replace replace) const
{
    QString reason;
    // The reason writeOutputFile gives is wrapped into a message for the user.
    if (writeOutputFile(path, text().toUtf8(), replace, &reason))
        return true;
    *error = QStringLiteral("The traffic log was not saved: %1").arg(reason);
    return false;
}
