#include "link/bmulink.h"

#include "link/exchange.h"
#include "link/hexcommand.h"
#include "link/logging.h"

#include <QTcpSocket>

BmuLink::BmuLink(QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_cutter(FrameCutter::Kind::Reply)
{
    connect(m_socket, &QTcpSocket::readyRead, this, &BmuLink::onReadyRead);
    connect(m_socket, &QTcpSocket::connected, this, &BmuLink::connected);
    connect(m_socket, &QTcpSocket::disconnected, this, &BmuLink::disconnected);
}

BmuLink::~BmuLink()
{
    // Closing at destruction is no loss the session should take up again.
    m_userClosed = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

void BmuLink::setEndpoint(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

bool BmuLink::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool BmuLink::connectBlocking(int msecs)
{
    // Dropping a half-open connection here is deliberate: mark it so that
    // the session does not start an automatic reconnection meanwhile.
    m_userClosed = true;
    m_socket->abort();
    m_userClosed = false;
    m_cutter.clear();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return m_socket->waitForConnected(msecs);
}

void BmuLink::reconnect()
{
    // Called from a receiver of disconnected(), this runs while the socket is
    // still inside its own disconnection: aborting and connecting it there
    // leaves its write buffer broken, and the next request written crashes.
    // The attempt starts as soon as the socket has returned to the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_socket->abort();
            m_cutter.clear();
            m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        },
        Qt::QueuedConnection);
}

void BmuLink::disconnectByUser()
{
    m_userClosed = true;
    m_socket->disconnectFromHost();
}

qint64 BmuLink::sendRequest(const QByteArray &frame)
{
    // A new request starts a new exchange step: whatever is left of an
    // earlier reply can only be stale, and frames already cut but not yet
    // handed out belong to the earlier step too.
    m_cutter.clear();
    ++m_sendCount;
    // Without a connection the request is not sent: the socket would keep it
    // and hand it, stale, to the next connection along with every other one
    // written meanwhile. The exchange's timers notice the missing answer.
    if (!isConnected()) {
        qCDebug(lcFrames).noquote() << "not connected, not sent:" << frameHex(frame);
        return -1;
    }
    qCDebug(lcFrames).noquote() << "send:" << frameHex(frame);
    const qint64 written = m_socket->write(frame);
    if (written > 0)
        emit requestSent(frame);
    return written;
}

bool BmuLink::waitForBytesWritten(int msecs)
{
    return m_socket->waitForBytesWritten(msecs);
}

bool BmuLink::setActiveExchange(Exchange *exchange)
{
    if (m_active == exchange)
        return true;
    if (exchange && isOwned())
        return false;
    Exchange *previous = m_active;
    m_active = exchange;
    if (previous)
        previous->stop();
    return true;
}

void BmuLink::onReadyRead()
{
    // Loop while bytes are buffered: a receiver that waits on the socket (the
    // refresh waits for its write) can let bytes in without a new readyRead.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        // The trace shows a frame's worth of a delivery: a peer that floods
        // the link would otherwise stall the window writing it out.
        if (bytes.size() <= ModbusFrame::MaxFrameLength)
            qCDebug(lcFrames).noquote() << "received:" << frameHex(bytes);
        else
            qCDebug(lcFrames).noquote() << "received:" << frameHex(bytes.left(ModbusFrame::MaxFrameLength))
                                        << QStringLiteral("... (%1 bytes)").arg(bytes.size());
        const int droppedBefore = m_cutter.dropped();
        const QList<QByteArray> frames = m_cutter.feed(bytes);
        if (m_cutter.dropped() != droppedBefore)
            emit bytesDropped(m_cutter.dropped() - droppedBefore);
        const quint64 sendCount = m_sendCount;
        for (const QByteArray &frame : frames) {
            // A receiver that sends a new request ends the step these frames
            // belong to; the rest of them are stale.
            if (m_sendCount != sendCount)
                break;
            emit frameReceived(frame);
        }
    }
}
