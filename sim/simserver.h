#pragma once

#include "sim/simdevice.h"
#include "sim/simexception.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

// Fault switches of the simulated BMU's TCP front; they combine.
struct SimOptions
{
    QString profile = "hv";
    bool split = false;      // every reply in two TCP segments about 20 ms apart
    bool coalesce = false;   // a reply is held back and sent together with the next one
    bool neverReady = false; // mailboxes never report 0x8801
    bool verbose = false;    // requests and replies to standard error
    int corruptEvery = 0;    // every Nth reply with a damaged CRC
    int dropEvery = 0;       // every Nth reply not sent
    int delayMs = 0;         // every reply sent that long after its request
    int disconnectAfter = 0; // the connection is closed after N replies
    // Requests of these kinds are refused with an exception reply (counted
    // over every connection of the server).
    QVector<SimException> exceptions;
};

// The TCP front of the simulated BMU: Modbus-RTU frames on a raw stream, as
// the real BMU serves them on its WiFi, but listening on 127.0.0.1 only.
// Request frames are cut from the stream by the Modbus length rules and
// answered by one SimDevice shared by all connections; the fault switches
// act on the replies of each connection.
class SimServer : public QObject
{
    Q_OBJECT
public:
    // Gap between the two halves of a split reply.
    static constexpr int SplitGapMs = 20;

    explicit SimServer(const SimOptions &options, QObject *parent = nullptr);
    ~SimServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port. Fails for an unknown profile.
    bool listen(quint16 port = 0);
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QString errorString() const;

    SimDevice &device() { return m_device; }
    const SimOptions &options() const { return m_options; }
    // Replaces the exception switches; the counts of the new ones start
    // from nothing.
    void setExceptions(const QVector<SimException> &rules);
    // Milliseconds since the server was made: the device's clock.
    qint64 nowMs() const { return m_clock.elapsed(); }

    // The reply to the request being answered (when called from a receiver of
    // requestReceived()) or else to the next one is not sent: a test's own
    // fault, placed on one reply of its choosing.
    void dropNextReply() { m_dropNext = true; }

    int requestCount() const { return m_requests; }
    int replyCount() const { return m_replies; } // replies the device gave, sent or not
    int connectionCount() const { return int(m_connections.size()); }

signals:
    void requestReceived(const QByteArray &request);
    // Bytes written to a client, faults applied (a coalesced write holds two replies).
    void bytesSent(const QByteArray &bytes);
    void clientConnected();
    void clientDisconnected();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(Connection &c, const QByteArray &request);
    void enqueue(Connection &c, const QByteArray &bytes, bool closeAfter);
    void flushDue(Connection &c);
    void log(const QString &line) const;

    SimOptions m_options;
    bool m_dropNext = false;
    SimDevice m_device;
    SimExceptions m_exceptions;
    QTcpServer *m_server;
    QElapsedTimer m_clock;
    QString m_error;
    std::map<QTcpSocket *, std::unique_ptr<Connection>> m_connections;
    int m_requests = 0;
    int m_replies = 0;
};
