#pragma once

// A BMU whose answers the test writes, on loopback: every whole request frame
// (cut by the Modbus length rules) is recorded with its arrival time and
// handed to the handler, whose result (without CRC; empty = no answer) is
// sent back with its CRC.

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
