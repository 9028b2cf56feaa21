#pragma once

#include "link/modbusframe.h"

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// The exchange engine: the one TCP connection to the BMU, the two exchange
// timers and the expected-reply state that every request sets before it
// writes. It knows nothing of widgets; MainWindow routes its signals to the
// slots the form and the feature code expect.
//
// One exchange runs at a time and a new request simply overwrites the state.
class BmuLink : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *DefaultHost = "192.168.16.254";
    static constexpr quint16 DefaultPort = 8080;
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

    // Writes a hex command text (fixed or built, CRC included). Bytes left
    // over from an earlier exchange are discarded first. Returns the bytes
    // accepted or -1. The text goes to the debug log.
    qint64 send(const QString &hexText);
    // Waits up to msecs for the written bytes to leave (blocks the window).
    bool waitForBytesWritten(int msecs);

    // Exchange state, reached by every feature that talks to the BMU.
    int expectedReply = 0; // ReplyState, see the dispatch in MainWindow
    int busyOperation = 0; // what guardTimer protects: 1, 5, 7, 16
    int stepCounter = 0;
    int retryCount = 0;
    int packetIndex = 0;
    QByteArray rxFrame;    // the most recent complete frame with a good CRC
    QBuffer sysInfoBuffer; // the system information block (left closed: users open it to append)
    QTimer stepTimer;      // paces the steps of an exchange (repeating)
    QTimer guardTimer;     // gives the buttons back (repeating)

signals:
    // rxFrame now holds one complete frame whose CRC is right. Every complete
    // frame of a delivery is handed out in order, unless a handler sends a
    // new request: the frames still waiting are then stale and dropped.
    void frameReceived();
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
};
