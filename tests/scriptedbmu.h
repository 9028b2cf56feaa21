#pragma once

// A BMU whose answers the test writes, on loopback: every whole request frame
// (cut by the Modbus length rules) is recorded with its arrival time and
// handed to the handler, whose result (without CRC; empty = no answer) is
// sent back with its CRC.

#include "link/mailbox.h"
#include "link/modbusframe.h"
#include "link/request.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace TestBmu {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QByteArray withCrc(const QByteArray &frame)
{
    return Modbus::withCrc(frame);
}

// A read reply of n registers whose bytes count up from seed, CRC included.
inline QByteArray readReply(int registers, int seed)
{
    QByteArray frame;
    frame.append(char(0x01));
    frame.append(char(0x03));
    frame.append(char(registers * 2));
    for (int i = 0; i < registers * 2; ++i)
        frame.append(char((seed + i) & 0xFF));
    return withCrc(frame);
}

// The echo of a write request, CRC included.
inline QByteArray writeEcho(const QByteArray &request)
{
    return withCrc(request.left(6));
}

// Answers the two reads of a refresh with these replies (CRC included);
// nothing for any other request.
inline QByteArray refreshAnswer(const QByteArray &request, const QByteArray &first, const QByteArray &second)
{
    if (request == Modbus::readRequest(0x0000, 0x66))
        return first.left(first.size() - 2);
    if (request == Modbus::readRequest(0x0500, 0x19))
        return second.left(second.size() - 2);
    return {};
}

// A BMU relaying data through a mailbox: the select write is echoed, a poll
// reads "ready", and every window read gives the next 128 bytes of data
// after a sequence word (the data set starts again after the last read).
// Reads for which skip() holds go unanswered. Nothing for other requests.
struct MailboxRelay
{
    MailboxRelay(const Mailbox::Layout &layout, const QByteArray &data) : layout(layout), data(data) {}

    Mailbox::Layout layout;
    QByteArray data;
    int reads = 0;
    std::function<bool(int read)> skip;

    QByteArray answer(const QByteArray &request)
    {
        if (request.startsWith(Mailbox::selectRequest(layout, 0).left(4)))
            return request.left(6);
        if (request == Mailbox::pollRequest(layout))
            return hex("0103028801");
        if (request != Mailbox::windowRequest(layout))
            return {};
        const int read = reads++;
        if (skip && skip(read))
            return {};
        QByteArray part = data.mid((read % layout.reads) * Mailbox::ChunkSize, Mailbox::ChunkSize);
        part.append(QByteArray(Mailbox::ChunkSize - part.size(), '\0'));
        return hex("010382") + QByteArray(1, char((read + 1) >> 8)) + QByteArray(1, char(read + 1)) + part;
    }
};

class ScriptedBmu : public QObject
{
public:
    std::function<QByteArray(const QByteArray &request)> handler;
    QList<QByteArray> requests;
    QList<qint64> arrivals; // ms since the server was made
    int connections = 0;

    ScriptedBmu() { m_clock.start(); }

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                m_client = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    for (const QByteArray &request : m_cutter.feed(s->readAll())) {
                        requests.append(request);
                        arrivals.append(m_clock.elapsed());
                        const QByteArray reply = handler ? handler(request) : QByteArray();
                        if (!reply.isEmpty())
                            s->write(withCrc(reply));
                    }
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *client() const { return m_client; }
    // Writes bytes as they are (CRC included) to the connected client.
    void send(const QByteArray &bytes)
    {
        m_client->write(bytes);
        m_client->flush();
    }
    // Requests whose frame starts with these bytes.
    QList<QByteArray> requestsStartingWith(const QByteArray &prefix) const
    {
        QList<QByteArray> found;
        for (const QByteArray &r : requests) {
            if (r.startsWith(prefix))
                found.append(r);
        }
        return found;
    }

private:
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    FrameCutter m_cutter{FrameCutter::Kind::Request};
    QElapsedTimer m_clock;
};

} // namespace TestBmu
