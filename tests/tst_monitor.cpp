#include "charts/trendcsv.h"
#include "link/bmulink.h"
#include "link/request.h"
#include "live/bmsexchange.h"
#include "live/refreshexchange.h"
#include "sim/simserver.h"
#include "testtiming.h"
#include "trends/monitor.h"
#include "trends/trendsampling.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

using TestTiming::limit;
using TestTiming::span;

// A monitor whose refresh runs at a test's pace; its interval is given in
// the BMU's time and shrinks with it. The intervals below the program's
// minimum are the tests' own: a refresh at that pace is done long before.
bool runAt(double pace, Monitor &monitor, int intervalMs)
{
    monitor.refreshExchange()->setTiming(RefreshExchange::Timing{}.scaled(pace));
    return monitor.setIntervalMs(span(intervalMs, pace));
}

// The spacing of the samples is checked at half the BMU's pace: a sample
// taken late on a busy machine brings the next gap closer to the interval's
// lower bound, and at the tests' usual pace the bound leaves too little room
// for that.
constexpr double Spacing = 0.5;

// A whole 81-byte system information block: reply header, then registers
// 0x0000.. and 0x0500.., each high byte first.
QByteArray liveBlock(quint16 soc, quint16 maxCell, quint16 minCell, quint16 current, quint16 battery,
                     quint16 maxTemp, quint16 minTemp, quint16 warnings, quint16 output)
{
    QByteArray b(81, '\0');
    b[0] = 0x01;
    b[1] = 0x03;
    b[2] = char(0xCC);
    const auto put = [&b](int pos, quint16 v) {
        b[pos] = char(v >> 8);
        b[pos + 1] = char(v & 0xFF);
    };
    put(41, soc);
    put(43, maxCell);
    put(45, minCell);
    put(49, current);
    put(51, battery);
    put(53, maxTemp);
    put(55, minTemp);
    put(67, warnings);
    put(73, output);
    return b;
}

QDateTime wholeSeconds(QDateTime t)
{
    return t.addMSecs(-t.time().msec());
}

// The sample's time as a recording keeps it.
TrendSample asRecorded(TrendSample s)
{
    s.time = wholeSeconds(s.time);
    return s;
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sampleFromBlock_data();
    void sampleFromBlock();
    void shortBlockIsIncomplete();
    void interval_data();
    void interval();

    void samplesInOrder();
    void pausesWhileBmsReadRuns();
    void droppedReplySkipsOneSample_data();
    void droppedReplySkipsOneSample();
    void recordingParsesBack();
    void recordingIntoUnwritablePlace();

private:
    bool connectTo(SimServer &server);

    BmuLink *m_link = nullptr;
};

void TestMonitor::init()
{
    m_link = new BmuLink;
}

void TestMonitor::cleanup()
{
    delete m_link;
    m_link = nullptr;
}

bool TestMonitor::connectTo(SimServer &server)
{
    if (!server.listen(0))
        return false;
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    return m_link->connectBlocking(3000);
}

void TestMonitor::sampleFromBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<double>("soc");
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<double>("watts");
    QTest::addColumn<int>("maxMv");
    QTest::addColumn<int>("minMv");
    QTest::addColumn<int>("maxT");
    QTest::addColumn<int>("minT");
    QTest::addColumn<int>("warnings");

    QTest::newRow("discharging 10.0 A at 512.00 V output")
        << liveBlock(85, 331, 330, 100, 5120, 25, 22, 0x0003, 51200) << 85.0 << 51.2 << 10.0 << 5120.0 << 3310
        << 3300 << 25 << 22 << 0x0003;
    QTest::newRow("charging -10.0 A, power from its magnitude")
        << liveBlock(40, 340, 338, 0xFF9C, 5400, 30, 28, 0, 5400) << 40.0 << 54.0 << -10.0 << 540.0 << 3400
        << 3380 << 30 << 28 << 0;
    QTest::newRow("sub-zero temperatures are signed")
        << liveBlock(100, 335, 332, 0, 36000, 0xFFFE, 0xFFF6, 0x8001, 36000) << 100.0 << 360.0 << 0.0 << 0.0
        << 3350 << 3320 << -2 << -10 << 0x8001;
    QTest::newRow("power rounds half up to 0.01 W")
        << liveBlock(50, 330, 330, 3, 4999, 20, 20, 0, 4999) << 50.0 << 49.99 << 0.3 << 15.0 << 3300 << 3300
        << 20 << 20 << 0;
    QTest::newRow("power 0.005 W up, 0.004 W down")
        << liveBlock(50, 330, 330, 0xFFFB, 1001, 20, 20, 0, 1001) << 50.0 << 10.01 << -0.5 << 5.01 << 3300
        << 3300 << 20 << 20 << 0;
}

void TestMonitor::sampleFromBlock()
{
    QFETCH(QByteArray, block);
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 30, 5));
    const TrendSample s = TrendSampling::fromSystemInfo(SystemInfo::fromBlock(block), when);
    QCOMPARE(s.time, when);
    QTEST(s.soc, "soc");
    QTEST(s.batteryVoltage, "volts");
    QTEST(s.current, "amps");
    QTEST(s.power, "watts");
    QTEST(s.maxCellMilliVolts, "maxMv");
    QTEST(s.minCellMilliVolts, "minMv");
    QTEST(s.maxCellTemperature, "maxT");
    QTEST(s.minCellTemperature, "minT");
    QFETCH(int, warnings);
    QCOMPARE(s.warnings, QVector<quint16>{quint16(warnings)});
    QVERIFY(TrendSampling::isComplete(SystemInfo::fromBlock(block)));
}

void TestMonitor::shortBlockIsIncomplete()
{
    // What a refresh assembles when the first reply never came: the second
    // part alone.
    const QByteArray whole = liveBlock(85, 331, 330, 100, 5120, 25, 22, 0, 5120);
    QVERIFY(!TrendSampling::isComplete(SystemInfo::fromBlock(whole.mid(41))));
    QVERIFY(!TrendSampling::isComplete(SystemInfo()));
}

void TestMonitor::interval_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2999 ms") << 2999 << false;
    QTest::newRow("3000 ms") << 3000 << true;
    QTest::newRow("60000 ms") << 60000 << true;
    QTest::newRow("0 ms") << 0 << false;
    QTest::newRow("-5000 ms") << -5000 << false;
}

void TestMonitor::interval()
{
    QFETCH(int, ms);
    QFETCH(bool, accepted);
    Monitor monitor(m_link);
    QCOMPARE(monitor.intervalMs(), 5000);
    QVERIFY(!monitor.isRunning());
    QCOMPARE(monitor.setIntervalMs(ms), accepted);
    QCOMPARE(monitor.intervalMs(), accepted ? ms : 5000);
}

void TestMonitor::samplesInOrder()
{
    SimServer server(SimOptions{});
    QVERIFY(connectTo(server));
    // The live registers of every answer to the read of 0x0500, as sent.
    QList<QByteArray> liveReplies;
    connect(&server, &SimServer::bytesSent, this, [&](const QByteArray &bytes) {
        if (bytes.size() == 5 + 50 && quint8(bytes.at(2)) == 50)
            liveReplies << bytes;
    });
    Monitor monitor(m_link, nullptr, 100);
    QVERIFY(runAt(Spacing, monitor, 800));
    QList<TrendSample> samples;
    QList<int> liveRepliesAtSample;
    connect(&monitor, &Monitor::sampleTaken, this, [&](const TrendSample &s) {
        samples << s;
        liveRepliesAtSample << liveReplies.size();
    });
    monitor.start();
    QVERIFY(monitor.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 4, limit(6000, Spacing));
    monitor.stop();
    QCOMPARE(monitor.samplesSkipped(), 0);
    for (int i = 1; i < samples.size(); ++i) {
        const qint64 gap = samples.at(i - 1).time.msecsTo(samples.at(i).time);
        QVERIFY2(gap >= span(700, Spacing) && gap <= span(1500, Spacing), qPrintable(QString::number(gap)));
    }
    // Each sample holds the values of the live reply just before it
    // (0x0500 SOC, 0x0504 current in 0.1 A, 0x0505 battery voltage in 0.01 V).
    for (int i = 0; i < samples.size(); ++i) {
        QCOMPARE(liveRepliesAtSample.at(i), i + 1);
        const QByteArray &r = liveReplies.at(i);
        const auto reg = [&r](int n) {
            return quint16(quint8(r.at(3 + 2 * n)) << 8 | quint8(r.at(4 + 2 * n)));
        };
        QCOMPARE(samples.at(i).soc, double(reg(0)));
        QCOMPARE(samples.at(i).current, qint16(reg(4)) / 10.0);
        QCOMPARE(samples.at(i).batteryVoltage, reg(5) / 100.0);
    }
    // Stopped means stopped: no request goes out any more.
    const int requests = server.requestCount();
    QTest::qWait(span(1200, Spacing));
    QCOMPARE(server.requestCount(), requests);
}

void TestMonitor::pausesWhileBmsReadRuns()
{
    SimServer server(SimOptions{});
    QVERIFY(connectTo(server));
    const QByteArray refreshRequest = Modbus::readRequest(0x0000, 0x66);
    bool bmsRunning = false;
    int refreshesDuringBms = 0;
    connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &request) {
        if (bmsRunning && request == refreshRequest)
            refreshesDuringBms += 1;
    });

    Monitor monitor(m_link, nullptr, 100);
    QVERIFY(runAt(TestTiming::Fast, monitor, 700));
    BmsReadExchange bms(m_link);
    bms.setTiming(BmsReadExchange::Timing{}.scaled(TestTiming::Fast));
    QList<bool> pauses;
    connect(&monitor, &Monitor::pausedChanged, this, [&](bool p) { pauses << p; });
    int blocks = 0;
    connect(&bms, &BmsReadExchange::blockRead, this, [&] { blocks += 1; });
    connect(&bms, &Exchange::finished, this, [&] { bmsRunning = false; });
    int takenWhenBmsEnded = -1;
    connect(&bms, &Exchange::finished, this, [&] { takenWhenBmsEnded = monitor.samplesTaken(); });

    // The BMS read starts right after the first sample, while the refresh
    // still reads the configuration.
    connect(&monitor, &Monitor::sampleTaken, this, [&] {
        if (monitor.samplesTaken() == 1) {
            bmsRunning = true;
            bms.start(1, false, false);
        }
    });
    monitor.start();
    // The waits end on their conditions; their limits only bound a hang.
    QTRY_VERIFY_WITH_TIMEOUT(takenWhenBmsEnded >= 0, limit(60000));
    QCOMPARE(blocks, 1);
    QCOMPARE(refreshesDuringBms, 0);
    QVERIFY(!pauses.isEmpty());
    QCOMPARE(pauses.first(), true);
    QCOMPARE(takenWhenBmsEnded, 1);
    // And the monitor resumes on its own.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.samplesTaken() >= 3, limit(60000));
    QCOMPARE(pauses.last(), false);
    QVERIFY(!monitor.isPaused());
    monitor.stop();
}

void TestMonitor::droppedReplySkipsOneSample_data()
{
    // A refresh makes three replies: first block, second block, configuration.
    // Counting replies on the connection shows which refresh loses which one;
    // losing either block reply skips that refresh's sample, losing the
    // configuration costs nothing.
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<QString>("outcomes"); // T taken, S skipped, refresh by refresh
    QTest::newRow("every 5th: second block of refresh 2, first of 4, configuration of 5") << 5 << "TSTST";
    QTest::newRow("every 7th: first block of refresh 3, second of 5") << 7 << "TTSTS";
}

void TestMonitor::droppedReplySkipsOneSample()
{
    QFETCH(int, dropEvery);
    QFETCH(QString, outcomes);
    SimOptions options;
    options.dropEvery = dropEvery;
    SimServer server(options);
    QVERIFY(connectTo(server));
    Monitor monitor(m_link, nullptr, 100);
    QVERIFY(runAt(TestTiming::Fast, monitor, 800));
    QString seen;
    connect(&monitor, &Monitor::sampleTaken, this, [&] { seen += QLatin1Char('T'); });
    connect(&monitor, &Monitor::sampleSkipped, this, [&] { seen += QLatin1Char('S'); });
    monitor.start();
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= outcomes.size(), limit(8000));
    monitor.stop();
    QCOMPARE(seen.left(outcomes.size()), outcomes);
    QVERIFY(!monitor.isPaused());
}

void TestMonitor::recordingParsesBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    SimServer server(SimOptions{});
    QVERIFY(connectTo(server));
    Monitor monitor(m_link, nullptr, 100);
    QVERIFY(runAt(TestTiming::Fast, monitor, 700));
    QVERIFY(monitor.startRecording(path));
    QList<TrendSample> samples;
    connect(&monitor, &Monitor::sampleTaken, this, [&](const TrendSample &s) {
        samples << asRecorded(s);
        // Each row is in the file by the time the sample is reported.
        const TrendCsv::ReadResult sofar = TrendCsv::readFile(path);
        QVERIFY(sofar.ok());
        QCOMPARE(sofar.samples.size(), samples.size());
    });
    monitor.start();
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 3, limit(6000));
    monitor.stop();
    monitor.stopRecording();
    const TrendCsv::ReadResult back = TrendCsv::readFile(path);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QVERIFY(!back.truncatedTail);
    QCOMPARE(back.samples.size(), samples.size());
    for (int i = 0; i < samples.size(); ++i)
        QVERIFY2(back.samples.at(i) == samples.at(i), qPrintable(TrendCsv::row(back.samples.at(i))));
}

void TestMonitor::recordingIntoUnwritablePlace()
{
    QTemporaryDir dir;
    Monitor monitor(m_link, nullptr, 100);
    QVERIFY(!monitor.startRecording(dir.filePath(QStringLiteral("no such folder/trend.csv"))));
    QVERIFY(!monitor.isRecording());
    QVERIFY(!monitor.recordingError().isEmpty());
}

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
