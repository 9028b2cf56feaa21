// The transport against a QTcpServer on loopback: reply framing across
// and within deliveries, stale bytes, connection and reconnection.

#include "goldenframes.h"
#include "link/bmulink.h"
#include "link/hexcommand.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "linkreplies.h"

using namespace LinkReplies;

class TstBmuLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendWritesTheFrame();
    void splitReplyGivesOneFrame();
    void twoRepliesInOneWrite();
    void badCrcIsDropped();
    void staleBytesDiscardedBySend();
    void handlerSendingEndsTheDelivery();
    void userDisconnectDoesNotReconnect();
    void lossThenReconnect_data();
    void lossThenReconnect();
    void connectToClosedPortFails();
    void endpointDefaults();

private:
    // Connects the link to the server and returns the server side.
    QTcpSocket *connectLink();
    // Waits until the server side has received n bytes and returns them.
    QByteArray receiveOnServer(QTcpSocket *peer, int n);

    QTcpServer *m_server = nullptr;
    BmuLink *m_link = nullptr;
    QList<QByteArray> m_frames; // every frame handed out
};

void TstBmuLink::init()
{
    m_server = new QTcpServer;
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_link = new BmuLink;
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), m_server->serverPort());
    m_frames.clear();
    connect(m_link, &BmuLink::frameReceived, this, [this](const QByteArray &f) { m_frames.append(f); });
}

void TstBmuLink::cleanup()
{
    delete m_link;
    m_link = nullptr;
    delete m_server;
    m_server = nullptr;
}

QTcpSocket *TstBmuLink::connectLink()
{
    if (!m_link->connectBlocking(5000))
        return nullptr;
    if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(5000))
        return nullptr;
    return m_server->nextPendingConnection();
}

QByteArray TstBmuLink::receiveOnServer(QTcpSocket *peer, int n)
{
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    while (data.size() < n && timer.elapsed() < 5000) {
        if (peer->bytesAvailable() == 0)
            QTest::qWait(5);
        data += peer->readAll();
    }
    return data;
}

void TstBmuLink::sendWritesTheFrame()
{
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    QCOMPARE(m_link->sendRequest(hexTextToBytes(Frames::RefreshFirst)), qint64(8));
    QVERIFY(m_link->waitForBytesWritten(5000) || m_link->socket()->bytesToWrite() == 0);
    QCOMPARE(receiveOnServer(peer, 8), hex("010300000066C5E0"));
}

void TstBmuLink::splitReplyGivesOneFrame()
{
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    const QByteArray reply = hex(ReadyReply);
    peer->write(reply.left(3));
    peer->flush();
    QSignalSpy deliveries(m_link->socket(), &QTcpSocket::readyRead);
    QVERIFY(deliveries.wait(5000));
    QVERIFY(m_frames.isEmpty());
    peer->write(reply.mid(3));
    peer->flush();
    QTRY_COMPARE(m_frames.size(), 1);
    QCOMPARE(m_frames.at(0), reply);
}

void TstBmuLink::twoRepliesInOneWrite()
{
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    peer->write(hex(ReadyReply) + hex(ModeEcho));
    QTRY_COMPARE(m_frames.size(), 2);
    QCOMPARE(m_frames.at(0), hex(ReadyReply));
    QCOMPARE(m_frames.at(1), hex(ModeEcho));
}

void TstBmuLink::badCrcIsDropped()
{
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    const QByteArray swapped = hex("0103028801 841F");
    peer->write(swapped + hex(OtherReply));
    QTRY_COMPARE(m_frames.size(), 1);
    QCOMPARE(m_frames.at(0), hex(OtherReply));
}

void TstBmuLink::staleBytesDiscardedBySend()
{
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    // The start of a late, long reply of an earlier exchange: kept, it would
    // hold back every frame until 255 bytes had come.
    QSignalSpy deliveries(m_link->socket(), &QTcpSocket::readyRead);
    peer->write(hex("0103FA0000"));
    QVERIFY(deliveries.wait(5000));
    QVERIFY(m_frames.isEmpty());

    m_link->sendRequest(hexTextToBytes(Frames::BmsPoll));
    QCOMPARE(receiveOnServer(peer, 8), hex("01030551 0001 D517"));
    peer->write(hex(ReadyReply));
    QTRY_COMPARE(m_frames.size(), 1);
    QCOMPARE(m_frames.at(0), hex(ReadyReply));
}

void TstBmuLink::handlerSendingEndsTheDelivery()
{
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    // The first frame's handler starts a new exchange: the second frame of
    // the same delivery belongs to the old one and is not handed out.
    connect(m_link, &BmuLink::frameReceived, this, [this] {
        if (m_frames.size() == 1)
            m_link->sendRequest(hexTextToBytes(Frames::ConfigRead));
    });
    peer->write(hex(ModeEcho) + hex(OtherReply));
    QCOMPARE(receiveOnServer(peer, 8), hex("010300100003040E"));
    QCOMPARE(m_frames, QList<QByteArray>{hex(ModeEcho)});
    peer->write(hex(ReadyReply));
    QTRY_COMPARE(m_frames.size(), 2);
    QCOMPARE(m_frames.at(1), hex(ReadyReply));
}

void TstBmuLink::userDisconnectDoesNotReconnect()
{
    // The window's rule (MainWindow::onDisConnect): reconnect after a loss,
    // not after a disconnect the user asked for.
    connect(m_link, &BmuLink::disconnected, this, [this] {
        if (!m_link->userClosed())
            m_link->reconnect();
    });
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    QVERIFY(!m_link->userClosed());
    QSignalSpy lost(m_link, &BmuLink::disconnected);
    QSignalSpy connectedAgain(m_link, &BmuLink::connected);

    m_link->disconnectByUser();
    QVERIFY(m_link->userClosed());
    QTRY_COMPARE(lost.size(), 1);
    QTest::qWait(300);
    QCOMPARE(m_link->socket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!m_server->hasPendingConnections());
    QCOMPARE(connectedAgain.size(), 0);

    // Connecting again clears the flag.
    QVERIFY(m_link->connectBlocking(5000));
    QVERIFY(!m_link->userClosed());
    QVERIFY(m_link->isConnected());
}

void TstBmuLink::lossThenReconnect_data()
{
    QTest::addColumn<bool>("graceful");
    // An exchange's timer may write its next request while the loss is being
    // noticed (the refresh even waits for its write): the write fails or
    // waits for the new connection, it never breaks the socket.
    QTest::addColumn<bool>("writing");
    QTest::newRow("BMU resets the connection") << false << false;
    QTest::newRow("BMU closes the connection") << true << false;
    QTest::newRow("BMU resets the connection during writes") << false << true;
    QTest::newRow("BMU closes the connection during writes") << true << true;
}

void TstBmuLink::lossThenReconnect()
{
    QFETCH(bool, graceful);
    QFETCH(bool, writing);
    connect(m_link, &BmuLink::disconnected, this, [this] {
        if (!m_link->userClosed())
            m_link->reconnect();
    });
    QTcpSocket *peer = connectLink();
    QVERIFY(peer);
    QSignalSpy lost(m_link, &BmuLink::disconnected);
    QSignalSpy connectedAgain(m_link, &BmuLink::connected);

    // The BMU goes away.
    if (graceful)
        peer->disconnectFromHost();
    else
        peer->abort();
    for (int i = 0; writing && i < 10 && lost.isEmpty(); ++i) {
        m_link->sendRequest(hexTextToBytes(Frames::HistoryPoll));
        m_link->waitForBytesWritten(100);
        QTest::qWait(20);
    }
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!m_link->userClosed());
    QTRY_COMPARE(connectedAgain.size(), 1);
    QVERIFY(m_server->hasPendingConnections() || m_server->waitForNewConnection(5000));
    QTcpSocket *peer2 = m_server->nextPendingConnection();
    QVERIFY(peer2);

    // The new connection carries an exchange in both directions.
    QCOMPARE(m_link->sendRequest(hexTextToBytes(Frames::HistoryPoll)), qint64(8));
    QCOMPARE(receiveOnServer(peer2, 8), hex("010305A10001D524"));
    peer2->write(hex(ReadyReply));
    QTRY_COMPARE(m_frames.size(), 1);
    QCOMPARE(m_frames.at(0), hex(ReadyReply));
}

void TstBmuLink::connectToClosedPortFails()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), port);
    QSignalSpy connectedSpy(m_link, &BmuLink::connected);
    QVERIFY(!m_link->connectBlocking(2000));
    QVERIFY(!m_link->isConnected());
    QCOMPARE(connectedSpy.size(), 0);
    QCOMPARE(m_link->sendRequest(hexTextToBytes(Frames::RefreshFirst)), qint64(-1));
}

void TstBmuLink::endpointDefaults()
{
    BmuLink link;
    QCOMPARE(link.host(), QStringLiteral("192.168.16.254"));
    QCOMPARE(link.port(), quint16(8080));
    QVERIFY(link.activeExchange() == nullptr);
    QVERIFY(!link.userClosed());
    QVERIFY(!link.isConnected());
}

QTEST_GUILESS_MAIN(TstBmuLink)
#include "tst_bmulink.moc"
