#pragma once

#include "platform/outputfile.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// One line of the traffic log: a frame that went out or came in, bytes the
// frame cutter threw away, a request that got no answer, a change of the
// connection, or an exchange starting and ending.
struct TrafficEntry
{
    enum class Kind
    {
        Sent,       // a request frame written to the BMU
        Received,   // a reply frame whose CRC was right
        Dropped,    // bytes the cutter dropped (a bad CRC or garbage); bytes: their count as text
        Unanswered, // a request no reply answered before the next request or the exchange's end
        Connected,
        Disconnected,
        Reconnecting,  // a connection the BMU or the network dropped is taken up again
        ExchangeStart, // text: the command
        ExchangeEnd,   // text: the command and how it ended
    };

    qint64 ms = 0; // since the connection
    Kind kind = Kind::Sent;
    QByteArray frame; // Sent, Received, Unanswered: the frame
    QString text;     // what it is, in words

    // The direction column: "out", "in", or "--" for what is not a frame.
    QString direction() const;
};

Q_DECLARE_METATYPE(TrafficEntry)

// The last entries of a connection, oldest first, in a ring of fixed
// capacity: a long session keeps its newest 20,000 lines and forgets the
// oldest. QtCore only, no socket: the session feeds it and the front ends
// show or save its lines.
//
// Only frames and the session's own words pass here: the link carries no
// credential, and nothing of the server settings is ever logged.
//
// The log follows the request outstanding: a request that no reply answered
// (same function, for a read the same byte count) when the next request goes
// out or the exchange ends gets an Unanswered line of its own.
class TrafficLog
{
public:
    static constexpr int DefaultCapacity = 20000;

    explicit TrafficLog(int capacity = DefaultCapacity);

    int capacity() const { return m_capacity; }
    int size() const { return m_entries.size(); }
    // i: 0 the oldest entry kept.
    const TrafficEntry &at(int i) const;
    // Every entry ever added, kept or not.
    qint64 total() const { return m_total; }
    QVector<TrafficEntry> entries() const;
    // The entries added since total() was mark, as far as the ring still
    // holds them (a mark from before the oldest kept gives every entry).
    QVector<TrafficEntry> since(qint64 mark) const;
    void clear();

    // Each returns the entries it added (an Unanswered line may come first).
    QVector<TrafficEntry> sent(qint64 ms, const QByteArray &frame);
    QVector<TrafficEntry> received(qint64 ms, const QByteArray &frame);
    QVector<TrafficEntry> dropped(qint64 ms, int bytes);
    QVector<TrafficEntry> event(qint64 ms, TrafficEntry::Kind kind, const QString &text = QString());
    // An exchange ended: its request still outstanding went unanswered.
    QVector<TrafficEntry> exchangeEnded(qint64 ms, const QString &text);

    // The log as saved: a header line, then one tab-separated line per entry
    // (time in ms, direction, bytes in hex, what it is).
    static QString header();
    static QString line(const TrafficEntry &entry);
    static QStringList lines(const QVector<TrafficEntry> &entries);
    static QString text(const QVector<TrafficEntry> &entries);
    QString text() const { return text(entries()); }
    // Writes text() to path, whole or not at all (platform/outputfile.h);
    // replace: what may stand at path. False with *error.
    bool save(const QString &path, QString *error, Replace replace = Replace::Nothing) const;

private:
    void append(const TrafficEntry &entry, QVector<TrafficEntry> *added);
    void closeOutstanding(qint64 ms, QVector<TrafficEntry> *added);

    int m_capacity;
    QVector<TrafficEntry> m_entries; // the ring
    int m_head = 0;                  // the oldest entry once the ring is full
    qint64 m_total = 0;
    QByteArray m_outstanding; // the last request, until a reply answers it
};
