// A peer on loopback that does not behave like a BMU: random bytes, a read
// reply announcing 255 bytes that never come, one byte a second without end,
// a well-formed frame for another slave, a burst of a megabyte, an exception
// reply to every request, or one that refuses another function. The exchanges,
// the window and the command line must stay responsive (no event-loop stall
// over 100 ms outside the deliberate blocking waits), the link must hold no
// more than one frame's worth of unparsed bytes, every command must end with
// a reason, and once the peer answers properly again the next command works.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "link/modbusframe.h"
#include "link/request.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "sim/simdevice.h"
#include "testtiming.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>
#include <QtTest>

namespace {

enum class Behaviour
{
    Sane,          // answers as the simulated BMU
    RandomBytes,   // every request gets 64..512 random bytes
    EmptyCount255, // "01 03 FF" and nothing after it
    Trickle,       // one random byte a second, for as long as the connection lasts
    OtherSlave,    // the right reply, but from slave 2 (CRC right)
    Burst,         // a megabyte of random bytes
    Refusing,      // every request refused with exception 04 (device failure)
    OtherRefusal,  // an exception reply, but of the other function (a read gets 0x90)
};

// The hostile peer: listens on 127.0.0.1, cuts requests by the Modbus length
// rules and answers each as its behaviour says.
class HostilePeer : public QObject
{
public:
    HostilePeer() : m_device(QStringLiteral("hv"))
    {
        m_clock.start();
        m_rng.seed(0xB0B);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_client = s;
                m_cutter.clear();
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRequest(s); });
            }
        });
        m_trickle.setInterval(1000);
        connect(&m_trickle, &QTimer::timeout, this, [this] {
            if (m_client && m_client->state() == QAbstractSocket::ConnectedState)
                m_client->write(QByteArray(1, char(m_rng.bounded(256u))));
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    const SimDevice &device() const { return m_device; }
    int requests() const { return m_requests; }

    void setBehaviour(Behaviour b)
    {
        m_behaviour = b;
        if (b != Behaviour::Trickle)
            m_trickle.stop();
    }
    // Drops the client, as a device restarting would.
    void dropClient()
    {
        m_trickle.stop();
        if (m_client)
            m_client->abort();
    }

private:
    void onRequest(QTcpSocket *s)
    {
        for (const QByteArray &request : m_cutter.feed(s->readAll())) {
            ++m_requests;
            s->write(reply(request));
        }
    }

    // The peer shares the test's event loop, so its own work must not
    // count as a stall of the tool: random bytes are made a word at a time.
    QByteArray random(int n)
    {
        QVector<quint32> words((n + 3) / 4);
        m_rng.fillRange(words.data(), words.size());
        return QByteArray(reinterpret_cast<const char *>(words.constData()), n);
    }

    QByteArray reply(const QByteArray &request)
    {
        switch (m_behaviour) {
        case Behaviour::Sane:
            return m_device.handle(request, m_clock.elapsed());
        case Behaviour::RandomBytes:
            return random(64 + int(m_rng.bounded(449u)));
        case Behaviour::EmptyCount255:
            return QByteArray::fromHex("0103FF");
        case Behaviour::Trickle:
            if (!m_trickle.isActive())
                m_trickle.start();
            return {};
        case Behaviour::OtherSlave: {
            QByteArray answer = m_device.handle(request, m_clock.elapsed());
            if (answer.size() < 3)
                return {};
            answer.chop(2);
            answer[0] = char(0x02);
            return Modbus::withCrc(answer);
        }
        case Behaviour::Burst:
            return random(1024 * 1024);
        case Behaviour::Refusing:
            return Modbus::exceptionReply(quint8(request.at(1)), Modbus::DeviceFailure);
        case Behaviour::OtherRefusal: {
            const bool read = quint8(request.at(1)) == Modbus::ReadHoldingRegisters;
            return Modbus::exceptionReply(
                read ? Modbus::WriteMultipleRegisters : Modbus::ReadHoldingRegisters, Modbus::DeviceFailure);
        }
        }
        return {};
    }

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    SimDevice m_device;
    QElapsedTimer m_clock;
    QRandomGenerator m_rng;
    FrameCutter m_cutter{FrameCutter::Kind::Request};
    Behaviour m_behaviour = Behaviour::Sane;
    QTimer m_trickle;
    int m_requests = 0;
};

// Measures the longest gap between ticks of a 10 ms timer: how long the event
// loop was kept from running. Gaps inside pause()..resume() (a deliberate
// blocking wait) are not counted. Also samples a value on every tick.
class Heartbeat : public QObject
{
public:
    explicit Heartbeat(std::function<int()> sample = {}) : m_sample(std::move(sample))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_running)
                m_longest = qMax(m_longest, m_since.elapsed());
            m_since.restart();
            m_running = true;
            if (m_sample)
                m_largest = qMax(m_largest, m_sample());
        });
        m_timer.start(10);
        m_since.start();
    }
    void pause() { m_running = false; }
    void resume()
    {
        m_since.restart();
        m_running = true;
    }
    qint64 longestStallMs() const { return qMax<qint64>(0, m_longest - 10); }
    int largestSample() const { return m_largest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    bool m_running = false;
    qint64 m_longest = 0;
    int m_largest = 0;
    std::function<int()> m_sample;
};

constexpr int MaxStallMs = 100;

using TestTiming::Fast;

void addBehaviours()
{
    QTest::addColumn<int>("behaviour");
    QTest::newRow("random bytes") << int(Behaviour::RandomBytes);
    QTest::newRow("byte count 255 and no data") << int(Behaviour::EmptyCount255);
    QTest::newRow("one byte a second") << int(Behaviour::Trickle);
    QTest::newRow("frame for another slave") << int(Behaviour::OtherSlave);
    QTest::newRow("1 MB burst") << int(Behaviour::Burst);
    QTest::newRow("exception 04 to every request") << int(Behaviour::Refusing);
    QTest::newRow("exception of the other function") << int(Behaviour::OtherRefusal);
}

} // namespace

class TestHostilePeer : public QObject
{
    Q_OBJECT

private slots:
    void exchangesStayResponsive_data() { addBehaviours(); }
    void exchangesStayResponsive();
    void windowStaysResponsive_data() { addBehaviours(); }
    void windowStaysResponsive();
    void cliEndsWithAFailure_data() { addBehaviours(); }
    void cliEndsWithAFailure();
};

void TestHostilePeer::exchangesStayResponsive()
{
    QFETCH(int, behaviour);
    HostilePeer peer;
    QVERIFY(peer.listen());
    peer.setBehaviour(Behaviour(behaviour));
    BmuLink link;
    link.setEndpoint(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(link.connectBlocking(3000));
    RefreshExchange refresh(&link);
    ConfigReadExchange config(&link);
    BmsReadExchange bms(&link);
    // The exchanges' waits at a fifth: what is checked is how they end and
    // that the event loop never stalls.
    refresh.setTiming(RefreshExchange::Timing{}.scaled(Fast));
    config.setTiming(ConfigReadExchange::Timing{}.scaled(Fast));
    bms.setTiming(BmsReadExchange::Timing{}.scaled(Fast));
    QStringList failures;
    int results = 0;
    for (Exchange *e : std::initializer_list<Exchange *>{&refresh, &config, &bms})
        connect(e, &Exchange::finished, this, [&](const ExchangeResult &r) {
            if (!r.ok())
                failures << r.reason;
        });
    connect(&refresh, &RefreshExchange::systemInfoRead, this, [&] { ++results; });
    connect(&config, &ConfigReadExchange::configurationRead, this, [&] { ++results; });
    connect(&bms, &BmsReadExchange::blockRead, this, [&] { ++results; });

    Heartbeat beat([&] { return link.pendingBytes(); });
    // Each command ends with a reason and nothing read. The refresh's wait
    // for its request to be written blocks on purpose.
    beat.pause();
    refresh.start();
    beat.resume();
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, RefreshExchange::GuardMs + 2000);
    config.start(true);
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, ConfigReadExchange::ReplyWaitMs + 2000);
    bms.start(1, false, false);
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 3,
                              BmsReadExchange::PollDelayMs + BmsReadExchange::EchoWaitMs + 2000);
    QCOMPARE(results, 0);
    // A refusal is told as one, with its code; a refusal of another function
    // answers nothing and the commands end on their waits.
    for (const QString &reason : qAsConst(failures))
        QCOMPARE(reason.contains(QLatin1String("exception 04: device failure")),
                 Behaviour(behaviour) == Behaviour::Refusing);
    QVERIFY2(beat.longestStallMs() <= MaxStallMs, qPrintable(QString::number(beat.longestStallMs())));
    QVERIFY2(beat.largestSample() <= ModbusFrame::MaxFrameLength,
             qPrintable(QString::number(beat.largestSample())));

    // The peer comes back to its senses; after a reconnection the next
    // command works.
    peer.setBehaviour(Behaviour::Sane);
    peer.dropClient();
    QVERIFY(link.connectBlocking(3000));
    SystemInfo read;
    connect(&refresh, &RefreshExchange::systemInfoRead, this, [&](const SystemInfo &s) { read = s; });
    refresh.start();
    QTRY_VERIFY_WITH_TIMEOUT(read.isValid(), 3000);
    QCOMPARE(read.identity.serial, QString::fromLatin1(peer.device().profile().serial));
}

void TestHostilePeer::windowStaysResponsive()
{
    QFETCH(int, behaviour);
    HostilePeer peer;
    QVERIFY(peer.listen());
    peer.setBehaviour(Behaviour(behaviour));
    MainWindow window;
    window.setTimingScale(Fast);
    window.show();
    window.link()->setEndpoint(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(window.link()->connectBlocking(3000));
    auto *refresh = window.findChild<QPushButton *>(QStringLiteral("Btn_Refresh"));
    QVERIFY(refresh);

    Heartbeat beat([&] { return window.link()->pendingBytes(); });
    // The refresh's wait for its request to be written blocks on purpose.
    beat.pause();
    QTest::mouseClick(refresh, Qt::LeftButton);
    beat.resume();
    QVERIFY(!refresh->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), RefreshExchange::GuardMs + 2000);
    QVERIFY2(beat.longestStallMs() <= MaxStallMs, qPrintable(QString::number(beat.longestStallMs())));
    QVERIFY2(beat.largestSample() <= ModbusFrame::MaxFrameLength,
             qPrintable(QString::number(beat.largestSample())));

    peer.setBehaviour(Behaviour::Sane);
    QSignalSpy lost(window.link(), &BmuLink::disconnected);
    QSignalSpy back(window.link(), &BmuLink::connected);
    peer.dropClient();
    // The window reconnects by itself after the loss.
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 1 && back.size() >= 1, 5000);
    auto *serial = window.findChild<QLabel *>(QStringLiteral("label_SN"));
    QVERIFY(serial);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(serial->text(), QString::fromLatin1(peer.device().profile().serial), 3000);
}

void TestHostilePeer::cliEndsWithAFailure()
{
    QFETCH(int, behaviour);
    HostilePeer peer;
    QVERIFY(peer.listen());
    peer.setBehaviour(Behaviour(behaviour));
    QProcess cli;
    cli.setProgram(QStringLiteral(LINKWISE_CLI_PATH));
    cli.setArguments(
        {QStringLiteral("--bmu"), QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("info")});
    // Its waits at the tests' pace too (it takes that only on loopback).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QString::number(Fast));
    cli.setProcessEnvironment(environment);
    cli.start();
    QVERIFY(cli.waitForStarted(10000));
    // The refresh's guard and the command's own slack bound the run.
    const int bound = TestTiming::limit(15000);
    QElapsedTimer waited;
    waited.start();
    while (cli.state() != QProcess::NotRunning && waited.elapsed() < bound)
        QTest::qWait(10);
    if (cli.state() != QProcess::NotRunning) {
        cli.kill(); // our own child, by its handle
        cli.waitForFinished(5000);
        QFAIL(qPrintable(QStringLiteral("linkwise-cli did not end within %1 ms").arg(bound)));
    }
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    const QByteArray error = cli.readAllStandardError().trimmed();
    QVERIFY(!error.isEmpty());
    if (Behaviour(behaviour) == Behaviour::Refusing)
        QVERIFY2(error.contains("The BMU refused the request (exception 04: device failure)"),
                 error.constData());
    QVERIFY(cli.readAllStandardOutput().isEmpty());
    QVERIFY(peer.requests() >= 1);
}

QTEST_MAIN(TestHostilePeer)
#include "tst_hostilepeer.moc"
