/*
 * Accepts local TCP clients, cuts each byte stream into request frames and answers every frame
 * from the shared device or from an exception rule. It then applies the per-connection fault
 * switches (drop, corrupt, hold back, close after N) to the reply. Replies are queued with a due
 * time through enqueue, and flushDue writes whatever is due and rearms a single-shot timer for the
 * rest. Each connection's state lives in m_connections under its socket and is erased only from a
 * queued disconnected handler.
 */
#include "sim/simserver.h"

#include "link/hexcommand.h"
#include "link/modbus.h"
#include "link/modbusframe.h"
#include "link/request.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <deque>

namespace {

// A client that stops reading, or floods a delaying server with requests,
// is cut off rather than buffered without end.
constexpr qint64 MaxUnsentBytes = 1 << 20;
constexpr std::size_t MaxQueuedWrites = 4096;

} // namespace

// Per-client state, owned by m_connections; its timer is a child of the socket and goes away with
// it.
struct SimServer::Connection
{
    QTcpSocket *socket = nullptr;
    QTimer *sendTimer = nullptr;
    FrameCutter cutter{FrameCutter::Kind::Request};
    int replies = 0; // replies the device gave on this connection
    QByteArray held; // a reply held back by the coalesce switch
    // Once set, further input is read and thrown away, and the frames still left in the current
    // delivery are not answered.
    bool closing = false;

    struct Pending
    {
        qint64 due;
        QByteArray bytes;
        bool closeAfter;
    };
    // Writes leave strictly in queue order: an entry that is already due still waits behind an
    // earlier entry that is not.
    std::deque<Pending> queue;
};

SimServer::SimServer(const SimOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_device(options.profile), m_exceptions(options.exceptions),
      m_server(new QTcpServer(this))
{
    m_device.setNeverReady(options.neverReady);
    // The clock starts here, so the device's time is the number of milliseconds since the server
    // was made.
    m_clock.start();
    connect(m_server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

SimServer::~SimServer()
{
    // Detaches every open socket's signals from this server, so nothing the sockets emit while
    // they are torn down calls back into it.
    for (auto &entry : m_connections)
        entry.first->disconnect(this);
}

bool SimServer::listen(quint16 port)
{
    // An unknown profile is reported through m_error, which errorString prefers; clearing it lets
    // QTcpServer's own error show otherwise.
    if (!m_device.isValid()) {
        m_error = QStringLiteral("unknown profile \"%1\"").arg(m_options.profile);
        return false;
    }
    m_error.clear();
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

void SimServer::setExceptions(const QVector<SimException> &rules)
{
    m_options.exceptions = rules;
    m_exceptions = SimExceptions(rules);
}

QHostAddress SimServer::serverAddress() const
{
    return m_server->serverAddress();
}

quint16 SimServer::serverPort() const
{
    return m_server->serverPort();
}

QString SimServer::errorString() const
{
    return m_error.isEmpty() ? m_server->errorString() : m_error;
}

void SimServer::log(const QString &line) const
{
    if (!m_options.verbose)
        return;
    std::fprintf(stderr, "[%8lld ms] %s\n", static_cast<long long>(nowMs()), qPrintable(line));
    std::fflush(stderr);
}

void SimServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->sendTimer = new QTimer(socket);
        c->sendTimer->setSingleShot(true);
        // Disables Nagle's algorithm, so small replies and the halves of a split reply go out
        // without being merged by the socket.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Connection *raw = c.get();
        m_connections[socket] = std::move(c);
        // The raw pointer stays valid because the timer is stopped before the map entry is erased,
        // and the timer dies with the socket.
        connect(raw->sendTimer, &QTimer::timeout, this, [this, raw] { flushDue(*raw); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The connection may be closed from inside its own reply handling:
        // forget it only once control is back in the event loop.
        connect(
            socket, &QTcpSocket::disconnected, this,
            [this, socket] {
                const auto found = m_connections.find(socket);
                if (found == m_connections.end())
                    return;
                found->second->sendTimer->stop();
                m_connections.erase(found);
                socket->deleteLater();
                log(QStringLiteral("client disconnected"));
                emit clientDisconnected();
            },
            Qt::QueuedConnection);
        log(QStringLiteral("client connected from %1:%2")
                .arg(socket->peerAddress().toString())
                .arg(socket->peerPort()));
        emit clientConnected();
    }
}

void SimServer::onReadyRead(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    // Reads before checking closing, so the data of a closing connection is drained rather than
    // left to signal again.
    const QByteArray bytes = socket->readAll();
    if (c.closing)
        return;

    // A frame with a function this system's length rules do not know can
    // only be told by its delivery: a whole delivery with a good CRC is taken
    // as one frame, as a serial slave takes the bytes between two pauses.
    if (c.cutter.pending() == 0 && ModbusFrame::requestLength(bytes) < 0 && replyCrcValid(bytes)) {
        // Taken only when no partial frame is buffered, so the whole-delivery rule applies only at
        // a frame boundary.
        answer(c, bytes);
        return;
    }
    const QList<QByteArray> frames = c.cutter.feed(bytes);
    for (const QByteArray &frame : frames) {
        if (c.closing)
            break;
        answer(c, frame);
    }
}

void SimServer::answer(Connection &c, const QByteArray &request)
{
    ++m_requests;
    emit requestReceived(request);
    log(QStringLiteral("-> %1").arg(frameHex(request)));

    // A request the fault switch refuses never reaches the device. Only a
    // request the device would take counts: one for another slave or with a
    // damaged CRC gets no answer either way.
    const bool servable = replyCrcValid(request) && Modbus::byteAt(request, 0) == SimDevice::SlaveAddress;
    const int refusal = servable && !m_exceptions.isEmpty() ? m_exceptions.codeFor(request) : -1;
    QByteArray reply;
    if (refusal >= 0) {
        reply = Modbus::exceptionReply(Modbus::byteAt(request, 1), refusal);
        log(QStringLiteral("   (refused with exception %1)").arg(refusal, 2, 16, QLatin1Char('0')));
    } else {
        reply = m_device.handle(request, nowMs());
    }
    if (reply.isEmpty()) {
        log(QStringLiteral("   (no answer)"));
        return;
    }
    ++m_replies;
    // The count is per connection and includes dropped replies: dropEvery = 3 drops the 3rd, 6th,
    // and so on.
    const int n = ++c.replies;
    const bool last = m_options.disconnectAfter > 0 && n >= m_options.disconnectAfter;

    // Dropping wins over corrupting: with dropEvery = 2 and corruptEvery = 4, the 4th reply is
    // dropped, not corrupted.
    if (m_dropNext || (m_options.dropEvery > 0 && n % m_options.dropEvery == 0)) {
        m_dropNext = false;
        log(QStringLiteral("<- %1 (dropped)").arg(frameHex(reply)));
        reply.clear();
    } else if (m_options.corruptEvery > 0 && n % m_options.corruptEvery == 0) {
        // XOR with a nonzero value always changes the last CRC byte, so the frame can no longer
        // check.
        reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0x5A);
        log(QStringLiteral("<- %1 (CRC corrupted)").arg(frameHex(reply)));
    } else {
        log(QStringLiteral("<- %1").arg(frameHex(reply)));
    }

    // At most one reply is held at a time. The closing reply is never held, so it is not lost. A
    // dropped reply sends any held one on its own.
    if (m_options.coalesce && !last && !reply.isEmpty() && c.held.isEmpty()) {
        c.held = reply; // goes out with the next reply
        log(QStringLiteral("   (held back)"));
        return;
    }
    const QByteArray out = c.held + reply;
    c.held.clear();
    if (last) {
        // Set before the write is queued, so the remaining frames of the same delivery go
        // unanswered.
        c.closing = true;
        log(QStringLiteral("   (closing after %1 replies)").arg(n));
    }
    enqueue(c, out, last);
}

void SimServer::enqueue(Connection &c, const QByteArray &bytes, bool closeAfter)
{
    // Stops at 4096 waiting writes, so a client that floods a delayed server is aborted instead of
    // queued without limit.
    if (c.queue.size() >= MaxQueuedWrites) {
        log(QStringLiteral("too many replies waiting; connection aborted"));
        c.closing = true;
        c.queue.clear();
        c.socket->abort();
        return;
    }
    const qint64 due = nowMs() + m_options.delayMs;
    if (m_options.split && bytes.size() > 1) {
        // An 8-byte reply goes out as 4 bytes at due and 4 bytes at due + 20 ms. Only the second
        // half carries closeAfter.
        const int half = bytes.size() / 2;
        c.queue.push_back({due, bytes.left(half), false});
        c.queue.push_back({due + SplitGapMs, bytes.mid(half), closeAfter});
    } else {
        // An empty, dropped reply is still queued, so its closeAfter still closes the connection.
        c.queue.push_back({due, bytes, closeAfter});
    }
    flushDue(c);
}

void SimServer::flushDue(Connection &c)
{
    const qint64 now = nowMs();
    while (!c.queue.empty() && c.queue.front().due <= now) {
        // Copied before pop_front, because the front element is destroyed by the pop.
        const Connection::Pending p = c.queue.front();
        c.queue.pop_front();
        if (!p.bytes.isEmpty()) {
            c.socket->write(p.bytes);
            c.socket->flush();
            emit bytesSent(p.bytes);
        }
        // Checked after each write: more than 1 MiB still unsent means the client is not reading.
        if (c.socket->bytesToWrite() > MaxUnsentBytes) {
            log(QStringLiteral("client does not read; connection aborted"));
            c.closing = true;
            c.socket->abort();
            return;
        }
        if (p.closeAfter) {
            // Anything queued behind the closing write is discarded.
            c.queue.clear();
            c.socket->disconnectFromHost();
            return;
        }
    }
    if (!c.queue.empty())
        c.sendTimer->start(int(std::max<qint64>(0, c.queue.front().due - now)));
}
