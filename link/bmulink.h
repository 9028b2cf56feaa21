#pragma once

#include "link/endpoint.h"
#include "link/exchange.h"
#include "link/modbusframe.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

// The transport to the BMU: one TCP connection carrying Modbus-RTU frames
// without any framing header. It writes request bytes and hands out every
// complete reply frame whose CRC is right; what a reply means is the business
// of the exchange that holds the link.
//
// One exchange at a time: an exchange takes the link before it sends, and the
// one that held it until then is stopped quietly.
class BmuLink : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *DefaultHost = Endpoint::DefaultHost;
    static constexpr quint16 DefaultPort = Endpoint::DefaultPort;
    static constexpr int ConnectWaitMs = 5000;

    explicit BmuLink(QObject *parent = nullptr);
    ~BmuLink() override;

    void setEndpoint(const QString &host, quint16 port);
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    QTcpSocket *socket() const { return m_socket; }
    bool isConnected() const;

    // Aborts any half-open connection, connects and waits up to msecs.
    bool connectBlocking(int msecs = ConnectWaitMs);
    // Starts a connection attempt without waiting (automatic reconnection).
    void reconnect();
    // A disconnect the user asked for: no automatic reconnection follows.
    void disconnectByUser();
    // True after disconnectByUser() until the next connect.
    bool userClosed() const { return m_userClosed; }

    // Writes one request frame (CRC included). Bytes left over from an earlier
    // exchange are discarded first. Returns the bytes accepted, or -1 (also
    // when not connected: nothing is kept for a later connection). The frame
    // goes to the debug log as hex text.
    qint64 sendRequest(const QByteArray &frame);
    // Waits up to msecs for the written bytes to leave (blocks the caller).
    bool waitForBytesWritten(int msecs);

    // Received bytes not yet cut into a frame (never more than one frame's worth).
    int pendingBytes() const { return m_cutter.pending(); }

    // The exchange that holds the link, if any.
    Exchange *activeExchange() const { return m_active; }
    // Hands the link to exchange; the one that held it is stopped first.
    // Refused (false, nothing changes) while the holder owns the link; a
    // front end may always hand it to nobody when it closes its session.
    bool setActiveExchange(Exchange *exchange);
    // True while the exchange holding the link owns it (a transfer runs).
    bool isOwned() const { return m_active && m_active->ownsLink(); }

signals:
    // One complete frame whose CRC is right. Every frame of a delivery is
    // handed out in order, unless a receiver sends a new request: the frames
    // still waiting are then stale and dropped.
    void frameReceived(const QByteArray &frame);
    // A request frame written to the socket (not given when it was not sent).
    void requestSent(const QByteArray &frame);
    // Received bytes the cutter threw away while resynchronising: a frame
    // with a bad CRC, or bytes that cannot start a frame.
    void bytesDropped(int count);
    void connected();
    void disconnected();

private:
    void onReadyRead();

    QTcpSocket *m_socket = nullptr;
    QString m_host = QString::fromLatin1(DefaultHost);
    quint16 m_port = DefaultPort;
    bool m_userClosed = false;
    quint64 m_sendCount = 0; // requests written so far (ends stale frame lists)
    FrameCutter m_cutter;
    QPointer<Exchange> m_active;
};
