// The exchanges without a window: the exact frames and their pacing against a
// scripted BMU, decoded results against the simulated BMU's own model, stale
// and duplicate replies, and one exchange taking the link over from another.
#include "goldenframes.h"
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "link/hexcommand.h"
#include "link/mailbox.h"
#include "link/request.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "scriptedbmu.h"
#include "sim/simserver.h"
#include "testtiming.h"

#include <QSignalSpy>
#include <QtTest>

using TestBmu::hex;
using TestBmu::readReply;
using TestBmu::ScriptedBmu;
using TestBmu::withCrc;
using TestBmu::writeEcho;

namespace {

// The tests of behaviour run the exchanges five times faster than the BMU's
// waits (the simulator's mailboxes are ready in time for that);
// refreshReadsBothBlocksThenConfiguration,
// bmsReadBothPassesAgainstTheSimulator and historyPageAtTheBmuPace keep the
// real waits and check them.
using TestTiming::Fast;
using TestTiming::span;

// Replaces the exchange's timing with its default timing scaled by Fast. The default is built
// afresh, so a timing set earlier is replaced rather than scaled a second time. It must be called
// before start() for the shorter waits to apply to that run.
template <typename E> void fast(E &exchange)
{
    exchange.setTiming(typename E::Timing{}.scaled(Fast));
}

// The three refresh requests, parsed once from the golden hex text. The tests compare them byte
// for byte with what the scripted BMU records, and the handlers use them to recognise which
// request arrived.
const QByteArray FirstRequest = hexTextToBytes(Frames::RefreshFirst);
const QByteArray SecondRequest = hexTextToBytes(Frames::RefreshSecond);
const QByteArray ConfigRequest = hexTextToBytes(Frames::ConfigRead);

// Results of the exchanges as they are reported.
struct Results : QObject
{
    // Each list grows by one entry per matching signal, so its size is the number of times that
    // signal was emitted during a test.
    QList<SystemInfo> systems;
    QList<Config::ReadDisplay> configurations;
    QList<BmsBlock::Data> blocks;
    QList<int> passes;
    QList<HistoryPageRows> pages;
    QList<QPair<int, int>> progress;
    QStringList failures; // reasons of the ends that failed
    QList<int> refusals;  // codes of the ends that were refused
    // Counts of idle() and busy() emissions. busy rises on every start(), even a start that does
    // not restart a running exchange.
    int idle = 0;
    int busy = 0;
    int finished = 0; // ends that were ok
    int ends = 0;     // every finished(), whatever it said

    // Sorts each finished() result into exactly one bucket: ok results count into finished, Failed
    // results add their reason, and any other status adds its code to refusals. ends counts all of
    // them, so ends == finished + failures.size() + refusals.size().
    void watch(Exchange *e)
    {
        connect(e, &Exchange::idle, this, [this] { ++idle; });
        connect(e, &Exchange::busy, this, [this] { ++busy; });
        connect(e, &Exchange::finished, this, [this](const ExchangeResult &r) {
            ++ends;
            if (r.ok())
                ++finished;
            else if (r.status == ExchangeResult::Status::Failed)
                failures << r.reason;
            else
                refusals << r.code;
        });
    }
    // The cast picks the Exchange overload, so the common signals are connected once and the call
    // does not recurse into this overload.
    void watch(RefreshExchange *e)
    {
        watch(static_cast<Exchange *>(e));
        connect(e, &RefreshExchange::systemInfoRead, this, [this](const SystemInfo &s) { systems << s; });
        connect(e, &RefreshExchange::configurationRead, this,
                [this](const Config::ReadDisplay &d) { configurations << d; });
    }
    void watch(BmsReadExchange *e)
    {
        watch(static_cast<Exchange *>(e));
        // passes stays index-parallel to blocks: entry i is the pass number that block i was read
        // in.
        connect(e, &BmsReadExchange::blockRead, this, [this](const BmsBlock::Data &d, int pass) {
            blocks << d;
            passes << pass;
        });
    }
    void watch(HistoryReadExchange *e)
    {
        watch(static_cast<Exchange *>(e));
        connect(e, &HistoryReadExchange::pageRead, this, [this](const HistoryPageRows &p) { pages << p; });
        // Records (done, total) as emitted; a two-page reading gives {1, 2} then {2, 2}.
        connect(e, &HistoryReadExchange::progress, this,
                [this](int d, int t) { progress << qMakePair(d, t); });
    }
};

// Every request the simulator is sent, with its time by the simulator's clock.
struct TimedRequests
{
    QList<QByteArray> requests;
    QList<qint64> times;
    // Stamps each request with the simulator's nowMs(), so the gaps are measured on the clock of
    // the side that received them. The server is the connection's context, so the connection lasts
    // as long as the server does.
    explicit TimedRequests(SimServer &server)
    {
        QObject::connect(&server, &SimServer::requestReceived, &server, [this, &server](const QByteArray &r) {
            requests << r;
            times << server.nowMs();
        });
    }
};

// A system information block whose bytes count up from seed: the first reply
// of a refresh, 102 registers.
QByteArray blockOf(const QByteArray &first, const QByteArray &second)
{
    // Keeps the first 41 bytes of the first reply, its three header bytes included, and 40 bytes
    // of the second reply after its three header bytes. That makes 81 bytes in all, the size
    // refreshReadsBothBlocksThenConfiguration checks. A block built from the wrong reply, or
    // shifted by one reply, differs from this.
    return first.left(41) + second.mid(3, 40);
}

} // namespace

// QtTest runs each private slot as a test. init() and cleanup() give every test function, and
// every data row, a new link and a new listening scripted BMU.
class TestExchanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Requests built as bytes are the frames the BMU is known to answer.
    void requestsAsBytes_data();
    void requestsAsBytes();
    void answersOnlyTheOutstandingRequest_data();
    void answersOnlyTheOutstandingRequest();

    void refreshReadsBothBlocksThenConfiguration();
    void refreshDropsADuplicateFirstBlock();
    void unfinishedRefreshReportsAndTheNextStartsClean();
    void refreshTwiceSendsNothingNew();
    void refreshAgainstTheSimulator_data();
    void refreshAgainstTheSimulator();

    void configWrite_data();
    void configWrite();

    void bmsReadBothPassesAgainstTheSimulator();
    void bmsUnansweredModeWriteIsRepeated();
    void bmsOnePassUnlessFiveModules_data();
    void bmsOnePassUnlessFiveModules();
    void bmsNeverReadyFails();

    void historyPagesAgainstTheSimulator();
    void historyPageAtTheBmuPace();
    void historyCancelAtPageBoundary();
    void historyAfterStallStartsAligned();

    void newExchangeTakesTheLinkOver();

    // Every unanswered request ends its exchange with a reason, never with
    // the buttons back alone, and nothing half-read is shown.
    void deadEndsReportAReason_data();
    void deadEndsReportAReason();

private:
    // Both helpers point the link at the loopback and block for up to 3000 ms. A false return
    // fails the test through the QVERIFY at each call site.
    bool connectToScripted();
    bool connectTo(SimServer &server);
    // The scripted BMU relays BMS blocks but never echoes the mode write.
    void relayBlocksWithoutModeEcho();

    // Owned here: created in init() and deleted in cleanup().
    BmuLink *m_link = nullptr;
    ScriptedBmu *m_bmu = nullptr;
};

// A failed QVERIFY here, where the scripted BMU cannot listen, fails the current test before its
// body runs.
void TestExchanges::init()
{
    m_link = new BmuLink;
    m_bmu = new ScriptedBmu;
    QVERIFY(m_bmu->listen());
}

void TestExchanges::cleanup()
{
    // The link is deleted before the BMU it is connected to, and both pointers are reset so
    // nothing refers to a deleted object.
    delete m_link;
    m_link = nullptr;
    delete m_bmu;
    m_bmu = nullptr;
}

void TestExchanges::relayBlocksWithoutModeEcho()
{
    // The reads counter lives in the mutable lambda, so it starts at zero each time this helper
    // installs a handler. Each window reply carries the count in its data, so successive reads
    // differ. Writes at 0x0550 are echoed with their first six bytes. The mode write, at 0x0100,
    // matches no branch and gets no reply.
    m_bmu->handler = [reads = 0](const QByteArray &r) mutable -> QByteArray {
        if (r.startsWith(hex("01100550")))
            return r.left(6);
        // 0x8801 is the poll value the tests treat as a ready mailbox; 0x8100 is used as not ready
        // in newExchangeTakesTheLinkOver.
        if (r == Mailbox::pollRequest(Mailbox::BmsData))
            return hex("0103028801");
        if (r == Mailbox::windowRequest(Mailbox::BmsData)) {
            // Byte count 0x82 = 130: two bytes (zero, then the read count) and 128 bytes of 0x0C.
            ++reads;
            return hex("010382") + QByteArray(1, '\0') + QByteArray(1, char(reads)) +
                   QByteArray(128, char(0x0C));
        }
        return {};
    };
}

bool TestExchanges::connectToScripted()
{
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), m_bmu->port());
    return m_link->connectBlocking(3000);
}

bool TestExchanges::connectTo(SimServer &server)
{
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    return m_link->connectBlocking(3000);
}

void TestExchanges::requestsAsBytes_data()
{
    // Each row pairs a frame built by the code with the golden text the BMU is known to answer.
    // Row names spell out the register and count for the read rows.
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QString>("known");
    QTest::newRow("01 03 00 00 00 66") << Modbus::readRequest(0x0000, 0x66) << QString(Frames::RefreshFirst);
    QTest::newRow("01 03 05 00 00 19") << Modbus::readRequest(0x0500, 0x19) << QString(Frames::RefreshSecond);
    QTest::newRow("01 03 00 10 00 03") << Modbus::readRequest(0x0010, 3) << QString(Frames::ConfigRead);
    QTest::newRow("BMS poll") << Mailbox::pollRequest(Mailbox::BmsData) << QString(Frames::BmsPoll);
    QTest::newRow("BMS window") << Mailbox::windowRequest(Mailbox::BmsData) << QString(Frames::BmsData);
    QTest::newRow("history poll") << Mailbox::pollRequest(Mailbox::HistoryPage)
                                  << QString(Frames::HistoryPoll);
    QTest::newRow("history window") << Mailbox::windowRequest(Mailbox::HistoryPage)
                                    << QString(Frames::HistoryData);
    QTest::newRow("mode write") << Modbus::writeRequest(0x0100, {0x4B56, 0x4D52, 0x5400})
                                << QString(Frames::ModeWrite);
    // CRC from an independent tool: 01 10 05 A0 00 02 04 00 03 81 00 -> D7 56 on the wire.
    QTest::newRow("history page of BMS 3") << Mailbox::selectRequest(Mailbox::HistoryPage, 3)
                                           << QStringLiteral("01 10 05 A0 00 02 04 00 03 81 00 56 D7");
}

void TestExchanges::requestsAsBytes()
{
    QFETCH(QByteArray, built);
    QFETCH(QString, known);
    // Both sides go through frameHex, so a mismatch prints readable hex instead of raw bytes.
    QCOMPARE(frameHex(built), frameHex(hexTextToBytes(known)));
}

void TestExchanges::answersOnlyTheOutstandingRequest_data()
{
    // Each row asks Modbus::answers whether a reply answers a request. A reply counts only if it
    // comes from the same slave with the same function, and for a refusal the exception function
    // must be that same function. A read reply needs the byte count of the registers asked for. A
    // write echo needs the request's own register and count.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answers");
    const QByteArray poll = Mailbox::pollRequest(Mailbox::BmsData);
    const QByteArray select = Mailbox::selectRequest(Mailbox::BmsData, 2);
    // The poll reads one register, so only a two-byte payload answers it. Row 255's 204 bytes are
    // the answer to a 102-register read.
    QTest::newRow("read of 1 register, 2 bytes") << poll << withCrc(hex("0103028801")) << true;
    QTest::newRow("read of 1 register, 204 bytes") << poll << readReply(102, 1) << false;
    QTest::newRow("read answered by a write echo") << poll << writeEcho(select) << false;
    QTest::newRow("read refused") << poll << withCrc(hex("018302")) << true;
    QTest::newRow("read answered by a write's refusal") << poll << withCrc(hex("019002")) << false;
    QTest::newRow("read refusal from another slave") << poll << withCrc(hex("028302")) << false;
    QTest::newRow("write echo") << select << writeEcho(select) << true;
    QTest::newRow("echo of another write")
        << select << writeEcho(Mailbox::selectRequest(Mailbox::HistoryPage, 2)) << false;
    // Only the count differs from a true echo. Both 1 and 3 are refused, so the count is compared
    // exactly and not just checked as nonzero.
    QTest::newRow("echo of the register with another count")
        << select << withCrc(writeEcho(select).left(4) + hex("0001")) << false;
    QTest::newRow("echo of the register with a count of 3")
        << select << withCrc(writeEcho(select).left(4) + hex("0003")) << false;
    QTest::newRow("write refused") << select << withCrc(hex("019004")) << true;
    QTest::newRow("write answered by a read's refusal") << select << withCrc(hex("018304")) << false;
    QTest::newRow("write answered by a read reply") << select << withCrc(hex("0103028801")) << false;
    QTest::newRow("another slave") << poll << withCrc(hex("0203028801")) << false;
}

void TestExchanges::answersOnlyTheOutstandingRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // QTEST compares the result with the row's "answers" column.
    QTEST(Modbus::answers(request, reply), "answers");
}

void TestExchanges::refreshReadsBothBlocksThenConfiguration()
{
    // Runs at the real timing (fast() is not called), so the half-second step and the 3 s guard
    // are measured as they are.
    const QByteArray first = readReply(102, 0x10);
    const QByteArray second = readReply(25, 0x80);
    m_bmu->handler = [&](const QByteArray &r) -> QByteArray {
        if (r == ConfigRequest)
            return hex("010306 0A25 0201 0000");
        return TestBmu::refreshAnswer(r, first, second);
    };
    QVERIFY(connectToScripted());
    RefreshExchange refresh(m_link);
    Results got;
    got.watch(&refresh);

    refresh.start();
    // busy is emitted inside start(), before any event is processed.
    QCOMPARE(got.busy, 1);
    QVERIFY(refresh.isGuarding());
    QTRY_COMPARE(got.systems.size(), 1);
    QCOMPARE(got.systems.first().block, blockOf(first, second));
    QCOMPARE(got.systems.first().block.size(), 81);
    QTRY_COMPARE(got.configurations.size(), 1);
    QCOMPARE(got.configurations.first().inverterCode, 0x0A);
    QCOMPARE(got.configurations.first().unitByte, 0x25);
    QCOMPARE(got.configurations.first().batteryIndex, 2);
    QCOMPARE(got.configurations.first().gridIndex, 1);
    // Exactly three requests in this order: the configuration is read only after both system
    // blocks.
    QCOMPARE(m_bmu->requests, (QList<QByteArray>{FirstRequest, SecondRequest, ConfigRequest}));
    // Half a second after the first request the second goes out.
    const qint64 gap = m_bmu->arrivals[1] - m_bmu->arrivals[0];
    // 450 ms leaves 50 ms of slack below the 500 ms step; 2500 ms catches a step that waited on
    // something other than its timer.
    QVERIFY2(gap >= 450 && gap < 2500, qPrintable(QString::number(gap)));
    // The guard gives the commands back 3 s after the start, not before.
    QCOMPARE(got.idle, 0);
    // idle is still 0 after the configuration arrives, because the guard holds the commands until
    // 3 s after the start. The wait is up to 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(got.idle, 1, 5000);
    QVERIFY(!refresh.isGuarding());
    QVERIFY(got.failures.isEmpty());
}

// Two first-block replies in one delivery: the second answers no outstanding
// request and is dropped, so the block is not shifted.
void TestExchanges::refreshDropsADuplicateFirstBlock()
{
    const QByteArray a = readReply(102, 0x01);
    const QByteArray b = readReply(102, 0x60);
    const QByteArray second = readReply(25, 0x80);
    // The first request gets both a and b in one send. The second request gets its reply with its
    // last two CRC bytes removed, since the scripted BMU appends a checksum to what a handler
    // returns, which these handlers write without one.
    m_bmu->handler = [&](const QByteArray &r) -> QByteArray {
        if (r == FirstRequest) {
            m_bmu->send(a + b);
            return {};
        }
        if (r == SecondRequest)
            return second.left(second.size() - 2);
        return {};
    };
    QVERIFY(connectToScripted());
    RefreshExchange refresh(m_link);
    fast(refresh);
    Results got;
    got.watch(&refresh);
    refresh.start();
    QTRY_COMPARE(got.systems.size(), 1);
    // The block comes from a, not b. Had b been taken as the answer to the second request, its
    // bytes would appear where the second block's belong.
    QCOMPARE(got.systems.first().block, blockOf(a, second));
}

void TestExchanges::unfinishedRefreshReportsAndTheNextStartsClean()
{
    const QByteArray first = readReply(102, 0x20);
    m_bmu->handler = [&](const QByteArray &r) -> QByteArray {
        // Only the first request is answered. The second goes unanswered, so the refresh stops
        // half-way with part of a block.
        return r == FirstRequest ? first.left(first.size() - 2) : QByteArray();
    };
    QVERIFY(connectToScripted());
    RefreshExchange refresh(m_link);
    fast(refresh);
    Results got;
    got.watch(&refresh);
    refresh.start();
    QTRY_COMPARE(m_bmu->requests.size(), 2);
    // The failure may wait for the exchange's own timeout, so the test allows up to 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(got.failures.size(), 1, 5000);
    QVERIFY(got.systems.isEmpty());
    QVERIFY(got.idle >= 1);

    // The next refresh assembles its block from nothing.
    const QByteArray again = readReply(102, 0x40);
    const QByteArray second = readReply(25, 0x90);
    // The handler captures again and second by reference. Both live to the end of the test, after
    // every reply has been sent.
    m_bmu->handler = [&](const QByteArray &r) { return TestBmu::refreshAnswer(r, again, second); };
    refresh.start();
    QTRY_COMPARE(got.systems.size(), 1);
    QCOMPARE(got.systems.first().block, blockOf(again, second));
}

void TestExchanges::refreshTwiceSendsNothingNew()
{
    QVERIFY(connectToScripted());
    RefreshExchange refresh(m_link);
    fast(refresh);
    Results got;
    got.watch(&refresh);
    refresh.start();
    QTRY_COMPARE(m_bmu->requests.size(), 1);
    refresh.start(); // within the 500 ms
    // The second start() still emits busy, so busy is 2, but the state stays FirstBlock: the
    // running refresh is not restarted.
    QCOMPARE(got.busy, 2);
    QVERIFY(refresh.isGuarding());
    QCOMPARE(refresh.state(), RefreshExchange::State::FirstBlock);
    // The one running refresh goes on: one tick, one second request, no more.
    QTRY_COMPARE_WITH_TIMEOUT(m_bmu->requests.size(), 2, 3000);
    // After a further wait, still only two requests have gone out, so the second start scheduled
    // no extra tick.
    QTest::qWait(span(700));
    QCOMPARE(m_bmu->requests, (QList<QByteArray>{FirstRequest, SecondRequest}));
    QCOMPARE(refresh.state(), RefreshExchange::State::SecondBlock);
}

void TestExchanges::refreshAgainstTheSimulator_data()
{
    // Each row runs the refresh against the simulator with that device profile.
    QTest::addColumn<QString>("profile");
    QTest::newRow("hv") << "hv";
    QTest::newRow("lv") << "lv";
}

void TestExchanges::refreshAgainstTheSimulator()
{
    QFETCH(QString, profile);
    SimOptions options;
    options.profile = profile;
    SimServer server(options);
    QVERIFY(server.listen(0));
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(m_link->connectBlocking(3000));
    RefreshExchange refresh(m_link);
    fast(refresh);
    Results got;
    got.watch(&refresh);
    refresh.start();
    QTRY_COMPARE(got.configurations.size(), 1);
    // Every decoded field is checked against the profile that produced the simulator's registers,
    // for both profiles.
    const SimProfile &p = server.device().profile();
    const SystemInfo &s = got.systems.first();
    QCOMPARE(s.identity.serial, QString::fromLatin1(p.serial));
    QCOMPARE(s.hv(), p.hv);
    QCOMPARE(s.identity.batteryCode, int(p.batteryType));
    QCOMPARE(s.bmsCount, p.bmsCount);
    // The table version splits into its high byte (major) and low byte (minor): 0x0102 would give
    // 1 and 2.
    QCOMPARE(s.tableMajor, p.tableVersion >> 8);
    QCOMPARE(s.tableMinor, p.tableVersion & 0xFF);
    QCOMPARE(got.configurations.first().inverterCode, int(p.inverter));
    QCOMPARE(got.configurations.first().unitByte, int(p.unitByte()));
    QCOMPARE(got.configurations.first().gridIndex, int(p.grid));
    QCOMPARE(got.configurations.first().phaseIndex, int(p.phase));
}

void TestExchanges::configWrite_data()
{
    // A reply column left empty makes the handler return nothing, so the BMU stays silent.
    QTest::addColumn<QByteArray>("reply"); // without CRC; empty: silence
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("refusedCode"); // -1: not refused
    QTest::addColumn<int>("failures");
    // 01 10 00 10 00 03 echoes register 0x0010 and count 3, the write sent below.
    QTest::newRow("echo") << hex("011000100003") << 1 << -1 << 0;
    QTest::newRow("exception 02") << hex("019002") << 0 << 2 << 0;
    QTest::newRow("silence") << QByteArray() << 0 << -1 << 1;
}

void TestExchanges::configWrite()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, written);
    QFETCH(int, refusedCode);
    QFETCH(int, failures);
    // Only writes to 0x0010 get the row's reply; any other request gets silence.
    m_bmu->handler = [&](const QByteArray &r) {
        return r.startsWith(hex("01100010")) ? reply : QByteArray();
    };
    QVERIFY(connectToScripted());
    ConfigWriteExchange write(m_link);
    fast(write);
    Results got;
    got.watch(&write);

    const Config::WriteInput input{1, QStringLiteral("Sungrow HV"), QStringLiteral("15"), 1, 2, 0};
    // Checks that the input is valid first, so a failure below is the exchange's and not a
    // rejected input.
    QVERIFY(Config::writeInputError(input).isEmpty());
    write.start(input);
    QCOMPARE(got.busy, 1);
    QTRY_COMPARE_WITH_TIMEOUT(got.idle, 1, 5000);
    // One request only: neither a refusal nor silence leads to a resend.
    QCOMPARE(m_bmu->requests.size(), 1);
    // Sungrow HV is code 0x09; 15 units are 0x0F, a byte a lower-case hex writer gets wrong.
    QCOMPARE(m_bmu->requests.first(), withCrc(hex("01100010000306 090F 0102 0000")));
    // The three outcomes are exclusive: an echo counts as finished, exception 02 as refusal code
    // 2, and silence as one failure.
    QCOMPARE(got.finished, written);
    QCOMPARE(got.refusals, refusedCode < 0 ? QList<int>{} : QList<int>{refusedCode});
    QCOMPARE(got.failures.size(), failures);
    // A further 200 ms shows that no late second finished() follows the first.
    QTest::qWait(200);
    QCOMPARE(got.ends, 1);
    QVERIFY(!write.isWaiting());
}

void TestExchanges::bmsReadBothPassesAgainstTheSimulator()
{
    // Real timing here; the 20 s timeout below covers two 3000 ms poll waits plus the reads of
    // both passes.
    SimOptions options; // hv: RXA, five modules of 32 cells
    SimServer server(options);
    QVERIFY(server.listen(0));
    const TimedRequests sent(server);
    QVERIFY(connectTo(server));
    BmsReadExchange bms(m_link);
    Results got;
    got.watch(&bms);

    // Both flags set: the case the tests read in two passes, with a mode write between them.
    bms.start(2, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(got.finished, 1, 20000);
    QCOMPARE(got.passes, (QList<int>{0, 1}));
    // cellsPass returns to 0 once both passes are done, so the next read starts at the first pass.
    QCOMPARE(bms.cellsPass(), 0);
    QVERIFY(got.failures.isEmpty());
    // select, poll, four reads; mode write; select, poll, four reads
    const QByteArray select = Mailbox::selectRequest(Mailbox::BmsData, 2);
    const QByteArray poll = Mailbox::pollRequest(Mailbox::BmsData);
    const QByteArray window = Mailbox::windowRequest(Mailbox::BmsData);
    const QByteArray mode = hexTextToBytes(Frames::ModeWrite);
    QCOMPARE(sent.requests, (QList<QByteArray>{select, poll, window, window, window, window, mode, select,
                                               poll, window, window, window, window}));
    // The BMU's waits, kept at their real length here: the poll 3000 ms after
    // the select, the reads 500 ms apart (a little slack for the loopback).
    for (const int selectAt : {0, 7}) {
        QVERIFY2(sent.times.at(selectAt + 1) - sent.times.at(selectAt) >= BmsReadExchange::PollDelayMs - 20,
                 qPrintable(QString::number(sent.times.at(selectAt + 1) - sent.times.at(selectAt))));
        for (int read = selectAt + 3; read < selectAt + 6; ++read)
            QVERIFY2(sent.times.at(read) - sent.times.at(read - 1) >= BmsReadExchange::ReadStepMs - 20,
                     qPrintable(QString::number(sent.times.at(read) - sent.times.at(read - 1))));
    }
    const SimProfile &p = server.device().profile();
    for (int pass = 0; pass < 2; ++pass) {
        const BmsBlock::Data &d = got.blocks.at(pass);
        // The model block is taken at the time of that pass's select, so cell values that change
        // over time are compared at the same moment; 2 mV of difference is allowed.
        const BmsBlock::Data model =
            BmsBlock::decode(server.device().bmsBlock(2, pass, sent.times.at(pass == 0 ? 0 : 7)));
        QCOMPARE(d.serial, QString::fromLatin1(p.bmsSerial(2)));
        QCOMPARE(d.block.size(), BmsBlock::Size);
        QCOMPARE(d.cellMilliVolts.size(), model.cellMilliVolts.size());
        for (int i = 0; i < d.cellMilliVolts.size(); ++i)
            QVERIFY2(qAbs(d.cellMilliVolts.at(i) - model.cellMilliVolts.at(i)) <= 2,
                     qPrintable(QString::number(i)));
    }
    // The first pass carries the cells of modules 1 to 4, the second module 5's.
    QVERIFY(got.blocks.at(0).cellMilliVolts.at(127) > 0);
    QVERIFY(got.blocks.at(1).cellMilliVolts.at(31) > 0);
}

void TestExchanges::bmsUnansweredModeWriteIsRepeated()
{
    // Blocks are relayed but the mode write gets no echo, so the read stops after its first pass,
    // waiting for that echo.
    relayBlocksWithoutModeEcho();
    QVERIFY(connectToScripted());
    BmsReadExchange bms(m_link);
    fast(bms);
    Results got;
    got.watch(&bms);
    bms.start(1, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(got.blocks.size(), 1, 10000);
    QTRY_COMPARE(bms.state(), BmsReadExchange::State::ModeEcho);
    // cellsPass 1 records that the next read should continue with the second pass.
    QCOMPARE(bms.cellsPass(), 1);
    // No read pacing is left running: nothing else goes out.
    QVERIFY(!bms.isPacing());
    const int sent = m_bmu->requests.size();
    // Nothing may go out during this wait: a request sent now would come from leftover pacing.
    QTest::qWait(span(1200));
    QCOMPARE(m_bmu->requests.size(), sent);
    QCOMPARE(m_bmu->requests.last(), hexTextToBytes(Frames::ModeWrite));

    // Reading again repeats the mode write, not the select.
    bms.start(1, true, true);
    QTRY_COMPARE(m_bmu->requests.size(), sent + 1);
    QCOMPARE(m_bmu->requests.last(), hexTextToBytes(Frames::ModeWrite));
    // Neither attempt ends ok: the echo never comes.
    QCOMPARE(got.finished, 0);
}

void TestExchanges::bmsOnePassUnlessFiveModules_data()
{
    // With leftOver, a five-module read is first left waiting for its mode echo, as in
    // bmsUnansweredModeWriteIsRepeated.
    QTest::addColumn<bool>("leftOver"); // a five-module read left waiting for its mode echo first
    QTest::addColumn<bool>("rxa");
    QTest::newRow("RXA, four modules") << false << true;
    QTest::newRow("RXA, four modules, after a five-module read left half-way") << true << true;
    QTest::newRow("LV tower, after a five-module read left half-way") << true << false;
}

// Only a five-module RXA tower is read in two passes: any other read is one
// pass, with no mode write, whatever an earlier read left behind.
void TestExchanges::bmsOnePassUnlessFiveModules()
{
    QFETCH(bool, leftOver);
    QFETCH(bool, rxa);

    relayBlocksWithoutModeEcho();
    QVERIFY(connectToScripted());
    BmsReadExchange bms(m_link);
    fast(bms);
    Results got;
    got.watch(&bms);
    const QByteArray mode = hexTextToBytes(Frames::ModeWrite);
    // Leaves cellsPass at 1, so the one-pass read after it must reset it instead of resuming at
    // the mode write.
    if (leftOver) {
        bms.start(1, true, true);
        QTRY_COMPARE_WITH_TIMEOUT(got.blocks.size(), 1, 10000);
        QTRY_COMPARE(m_bmu->requests.last(), mode);
        QCOMPARE(bms.cellsPass(), 1);
    }
    const int sentBefore = m_bmu->requests.size();
    bms.start(1, rxa, false);
    QTRY_COMPARE_WITH_TIMEOUT(got.finished, 1, 10000);
    const QList<QByteArray> sent = m_bmu->requests.mid(sentBefore);
    const QByteArray window = Mailbox::windowRequest(Mailbox::BmsData);
    // A full single pass from its own select, with no mode write among the requests.
    QCOMPARE(sent,
             (QList<QByteArray>{Mailbox::selectRequest(Mailbox::BmsData, 1),
                                Mailbox::pollRequest(Mailbox::BmsData), window, window, window, window}));
    QCOMPARE(got.passes.last(), 0);
    QCOMPARE(bms.cellsPass(), 0);
    // After the read ends, no further request goes out, so no second pass was started.
    QTest::qWait(span(700));
    QCOMPARE(m_bmu->requests.size(), sentBefore + sent.size());
}

void TestExchanges::bmsNeverReadyFails()
{
    SimOptions options;
    // Set both in the options and on the device after construction, so the mailbox never reports
    // ready.
    options.neverReady = true;
    SimServer server(options);
    QVERIFY(server.listen(0));
    server.device().setNeverReady(true);
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(m_link->connectBlocking(3000));
    BmsReadExchange bms(m_link);
    fast(bms);
    Results got;
    got.watch(&bms);
    bms.start(1, false, false);
    // The read fails on its own within 8 s and delivers no block. It then gives the commands back
    // and leaves no pacing timer running.
    QTRY_COMPARE_WITH_TIMEOUT(got.failures.size(), 1, 8000);
    QVERIFY(got.blocks.isEmpty());
    QTRY_VERIFY(got.idle >= 1);
    QVERIFY(!bms.isPacing());
}

void TestExchanges::historyPagesAgainstTheSimulator()
{
    SimOptions options;
    options.profile = QStringLiteral("lv");
    SimServer server(options);
    QVERIFY(server.listen(0));
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(m_link->connectBlocking(3000));
    HistoryReadExchange history(m_link);
    fast(history);
    Results got;
    got.watch(&history);
    const QString serial = QString::fromLatin1(server.device().profile().serial);
    // The cursor is read before the start; the simulator serves pages from it, so page k of this
    // reading is historyPage(0, bmuCursor + k).
    const int bmuCursor = server.device().historyCursor(0);

    history.start(0, 2, serial);
    QTRY_COMPARE_WITH_TIMEOUT(got.finished, 1, 20000);
    QCOMPARE(got.pages.size(), 2);
    // One progress value per page, ending at the total.
    QCOMPARE(got.progress, (QList<QPair<int, int>>{{1, 2}, {2, 2}}));
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(got.pages.at(k).device, 0);
        QCOMPARE(got.pages.at(k).pageIndex, k);
        // The page as the BMU handed it over, for those that keep the records themselves.
        QCOMPARE(got.pages.at(k).raw, server.device().historyPage(0, bmuCursor + k));
        QCOMPARE(got.pages.at(k).history,
                 decodeBmuHistoryPage(server.device().historyPage(0, bmuCursor + k), serial));
        // Device 0 pages give history rows only; the events list stays empty.
        QVERIFY(got.pages.at(k).events.isEmpty());
    }

    // A BMS page carries its warning records as Events rows too.
    const int bmsCursor = server.device().historyCursor(2);
    history.start(2, 1, serial);
    QTRY_COMPARE_WITH_TIMEOUT(got.finished, 2, 20000);
    const BmsPageRows expected = decodeBmsHistoryPage(server.device().historyPage(2, bmsCursor));
    QCOMPARE(got.pages.last().device, 2);
    QCOMPARE(got.pages.last().history, expected.history);
    QCOMPARE(got.pages.last().events, expected.events);
    QVERIFY(got.failures.isEmpty());
}

void TestExchanges::historyPageAtTheBmuPace()
{
    SimOptions options;
    options.profile = QStringLiteral("lv");
    SimServer server(options);
    // The page is ready after the first poll: the second is due too.
    server.device().setMailboxDelayMs(HistoryReadExchange::PollMs + 200);
    QVERIFY(server.listen(0));
    const TimedRequests sent(server);
    QVERIFY(connectTo(server));
    HistoryReadExchange history(m_link);
    Results got;
    got.watch(&history);
    const QString serial = QString::fromLatin1(server.device().profile().serial);
    const int cursor = server.device().historyCursor(0);
    const QByteArray select = Mailbox::selectRequest(Mailbox::HistoryPage, 0);

    history.start(0, 2, serial);
    // Waits until the second page is requested, then stops at that point.
    QTRY_COMPARE_WITH_TIMEOUT(sent.requests.count(select), 2, 10000);
    // The guard, 5000 ms from the first page request, has not run out.
    QCOMPARE(got.idle, 0);
    history.stop();
    const QByteArray poll = Mailbox::pollRequest(Mailbox::HistoryPage);
    const QByteArray window = Mailbox::windowRequest(Mailbox::HistoryPage);
    // Nine requests: select, two polls, five window reads, then the next page's select, which
    // stop() leaves unanswered.
    QCOMPARE(sent.requests,
             (QList<QByteArray>{select, poll, poll, window, window, window, window, window, select}));
    QCOMPARE(got.pages.size(), 1);
    QCOMPARE(got.pages.first().history, decodeBmuHistoryPage(server.device().historyPage(0, cursor), serial));
    // The BMU's waits, kept at their real length here (a little slack for the
    // loopback): the echo of the page request starts the 500 ms to the first
    // poll, polls and reads are 500 ms apart, the next page is asked for
    // 1000 ms after the last read.
    const QList<int> waits{HistoryReadExchange::PollMs,  HistoryReadExchange::PollMs,
                           HistoryReadExchange::ChunkMs, HistoryReadExchange::ChunkMs,
                           HistoryReadExchange::ChunkMs, HistoryReadExchange::ChunkMs,
                           HistoryReadExchange::ChunkMs, HistoryReadExchange::NextPageMs};
    for (int k = 0; k < waits.size(); ++k)
        QVERIFY2(
            sent.times.at(k + 1) - sent.times.at(k) >= waits.at(k) - 20,
            qPrintable(
                QStringLiteral("request %1: %2 ms").arg(k + 1).arg(sent.times.at(k + 1) - sent.times.at(k))));
}

void TestExchanges::historyCancelAtPageBoundary()
{
    SimOptions options;
    SimServer server(options);
    QVERIFY(server.listen(0));
    // Counts history page requests by the frame's prefix: the select of the history mailbox.
    int pageRequests = 0;
    connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &r) {
        if (r.startsWith(hex("011005a0")))
            ++pageRequests;
    });
    m_link->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(m_link->connectBlocking(3000));
    HistoryReadExchange history(m_link);
    fast(history);
    Results got;
    got.watch(&history);
    // Cancelling from the pageRead slot ends the reading right at the first page boundary, before
    // the second page is asked for.
    connect(&history, &HistoryReadExchange::pageRead, &history, &HistoryReadExchange::cancel);
    history.start(0, 3, QString::fromLatin1(server.device().profile().serial));
    // A cancel counts as an ok end: finished rises, and no failure is added.
    QTRY_COMPARE_WITH_TIMEOUT(got.finished, 1, 10000);
    // A further wait shows that no second page request follows the cancel.
    QTest::qWait(span(1200));
    QCOMPARE(got.pages.size(), 1);
    QCOMPARE(pageRequests, 1);
    // A cancelled reading gives no progress value (the dialog is gone).
    QVERIFY(got.progress.isEmpty());
    QVERIFY(!history.isPacing());

    // A reading started after the cancelled one reads every page it asks for.
    disconnect(&history, &HistoryReadExchange::pageRead, &history, &HistoryReadExchange::cancel);
    history.start(0, 2, QString::fromLatin1(server.device().profile().serial));
    QTRY_COMPARE_WITH_TIMEOUT(got.finished, 2, 20000);
    QCOMPARE(got.pages.size(), 3);
    QCOMPARE(pageRequests, 3);
    QCOMPARE(got.progress, (QList<QPair<int, int>>{{1, 2}, {2, 2}}));
    QVERIFY(got.failures.isEmpty());
}

void TestExchanges::historyAfterStallStartsAligned()
{
    // The first reading stalls after its first chunk: 128 bytes of a page
    // arrive, the rest never does.
    TestBmu::MailboxRelay stalling{Mailbox::HistoryPage, QByteArray(600, char(0x5A))};
    // Only window read 0 is answered; every later read is skipped, so the reading fails part-way
    // through a page.
    stalling.skip = [](int read) { return read > 0; };
    m_bmu->handler = [&](const QByteArray &r) { return stalling.answer(r); };
    QVERIFY(connectToScripted());
    HistoryReadExchange history(m_link);
    fast(history);
    Results got;
    got.watch(&history);
    history.start(0, 1, QStringLiteral("T02TEST"));
    QTRY_COMPARE_WITH_TIMEOUT(got.failures.size(), 1, 8000);
    QVERIFY(got.pages.isEmpty());

    // Then a whole page: its records start at its first byte.
    QByteArray page;
    // Twenty 30-byte records: one byte, six fixed bytes and 23 bytes of the record's index, 600
    // bytes in all, the size of the stalled page.
    for (int r = 0; r < 20; ++r)
        page += QByteArray(1, char(0x01)) + hex("180102030405") + QByteArray(23, char(r));
    TestBmu::MailboxRelay relay{Mailbox::HistoryPage, page};
    m_bmu->handler = [&](const QByteArray &r) { return relay.answer(r); };
    history.start(0, 1, QStringLiteral("T02TEST"));
    QTRY_COMPARE_WITH_TIMEOUT(got.pages.size(), 1, 10000);
    // The decode matches the new page alone, so no byte kept from the stalled reading is taken as
    // its start.
    QCOMPARE(got.pages.first().history, decodeBmuHistoryPage(page, QStringLiteral("T02TEST")));
}

// A refresh started while a history reading polls takes the link: the reading
// stops its timers, and its late replies reach nobody.
void TestExchanges::newExchangeTakesTheLinkOver()
{
    const QByteArray first = readReply(102, 0x10);
    const QByteArray second = readReply(25, 0x80);
    bool historyReady = false;
    m_bmu->handler = [&](const QByteArray &r) -> QByteArray {
        // The history select is echoed. Polls answer 0x8100 (not ready) until historyReady is set,
        // which keeps the reading polling.
        if (r.startsWith(hex("011005A0")))
            return r.left(6);
        if (r == Mailbox::pollRequest(Mailbox::HistoryPage))
            return historyReady ? hex("0103028801") : hex("0103028100");
        return TestBmu::refreshAnswer(r, first, second);
    };
    QVERIFY(connectToScripted());
    HistoryReadExchange history(m_link);
    fast(history);
    RefreshExchange refresh(m_link);
    fast(refresh);
    Results historyResults;
    historyResults.watch(&history);
    Results refreshResults;
    refreshResults.watch(&refresh);

    history.start(0, 5, QStringLiteral("T02TEST"));
    // Waits until at least one poll has gone out, so the reading holds the link when the refresh
    // starts.
    QTRY_VERIFY_WITH_TIMEOUT(m_bmu->requestsStartingWith(hex("010305A1")).size() >= 1, 3000);
    QVERIFY(history.holdsLink());
    refresh.start();
    // Taking the link over happens inside start(): right after it, history no longer holds the
    // link and has no pacing or guard timer running.
    QVERIFY(refresh.holdsLink());
    QVERIFY(!history.holdsLink());
    QVERIFY(!history.isPacing());
    QVERIFY(!history.isGuarding());
    QTRY_COMPARE(refreshResults.systems.size(), 1);
    QCOMPARE(refreshResults.systems.first().block, blockOf(first, second));

    // A late "ready" of the history mailbox reaches nobody; no poll follows.
    historyReady = true;
    const int polls = m_bmu->requestsStartingWith(hex("010305A1")).size();
    // A ready reply sent unasked, with its CRC, since send() bypasses the handler. It arrives
    // after history lost the link.
    m_bmu->send(withCrc(hex("0103028801")));
    QTest::qWait(span(1200));
    // No poll since the takeover and no request at all starting 01 03 05 A8: the late reply
    // started nothing.
    QCOMPARE(m_bmu->requestsStartingWith(hex("010305A1")).size(), polls);
    QCOMPARE(m_bmu->requestsStartingWith(hex("010305A8")).size(), 0);
    QVERIFY(historyResults.pages.isEmpty());
    // The reading keeps the state it had when the link was taken.
    QCOMPARE(history.state(), HistoryReadExchange::State::WaitingForPage);
}

void TestExchanges::deadEndsReportAReason_data()
{
    QTest::addColumn<QString>("exchange");
    // A request starting with these bytes gets no reply; an empty value silences nothing.
    QTest::addColumn<QByteArray>("unanswered"); // requests starting so get no reply
    QTest::addColumn<int>("skipRead");          // window read (from 0) left unanswered, -1 none
    QTest::addColumn<bool>("twoPasses");        // BMS read of an RXA tower of five modules
    QTest::addColumn<int>("systems");
    QTest::addColumn<int>("configurations");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("failures");

    const QByteArray none;
    // Columns after the name: silenced prefix, skipped window read, two passes, then the expected
    // systems, configurations, blocks and failures.
    QTest::newRow("refresh, all answered") << "refresh" << none << -1 << false << 1 << 1 << 0 << 0;
    // A reply held back and delivered late behind the second one is the same
    // case: the block would miss its first part and every value would shift.
    // The configuration is still read.
    QTest::newRow("refresh, first block unanswered")
        << "refresh" << FirstRequest << -1 << false << 0 << 1 << 0 << 1;
    QTest::newRow("refresh, configuration unanswered")
        << "refresh" << ConfigRequest << -1 << false << 1 << 0 << 0 << 1;
    QTest::newRow("configuration read, answered") << "config" << none << -1 << false << 0 << 1 << 0 << 0;
    QTest::newRow("configuration read, unanswered")
        << "config" << ConfigRequest << -1 << false << 0 << 0 << 0 << 1;
    QTest::newRow("bms, all answered") << "bms" << none << -1 << false << 0 << 0 << 1 << 0;
    QTest::newRow("bms, status poll unanswered")
        << "bms" << Mailbox::pollRequest(Mailbox::BmsData) << -1 << false << 0 << 0 << 0 << 1;
    QTest::newRow("bms, second window read unanswered") << "bms" << none << 1 << false << 0 << 0 << 0 << 1;
    QTest::newRow("bms, last window read unanswered") << "bms" << none << 3 << false << 0 << 0 << 0 << 1;
    // The first pass's block is delivered before the silent mode write, so one block and one
    // failure are expected.
    QTest::newRow("bms, mode write unanswered")
        << "bms" << hexTextToBytes(Frames::ModeWrite) << -1 << true << 0 << 0 << 1 << 1;
}

void TestExchanges::deadEndsReportAReason()
{
    QFETCH(QString, exchange);
    QFETCH(QByteArray, unanswered);
    QFETCH(int, skipRead);
    QFETCH(bool, twoPasses);
    QFETCH(int, systems);
    QFETCH(int, configurations);
    QFETCH(int, blocks);
    QFETCH(int, failures);

    const QByteArray first = readReply(102, 0x10);
    const QByteArray second = readReply(25, 0x80);
    const QByteArray config = hex("0103060A2502010000"); // without CRC
    // BmsBlock::Size bytes of i × 7 (mod 256), so a byte out of place in the reassembled block
    // shows as a mismatch.
    QByteArray data(BmsBlock::Size, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    TestBmu::MailboxRelay relay{Mailbox::BmsData, data};
    relay.skip = [skipRead](int read) { return read == skipRead; };
    // Checked in order: the silenced prefix first, so it overrides every other answer. Then the
    // configuration, the mode write's six-byte echo, the refresh replies, and anything else goes
    // to the BMS mailbox relay.
    m_bmu->handler = [&](const QByteArray &r) -> QByteArray {
        if (!unanswered.isEmpty() && r.startsWith(unanswered))
            return {};
        if (r == ConfigRequest)
            return config;
        if (r == hexTextToBytes(Frames::ModeWrite))
            return r.left(6);
        const QByteArray refresh = TestBmu::refreshAnswer(r, first, second);
        return refresh.isEmpty() ? relay.answer(r) : refresh;
    };
    QVERIFY(connectToScripted());
    RefreshExchange refresh(m_link);
    fast(refresh);
    ConfigReadExchange configRead(m_link);
    fast(configRead);
    BmsReadExchange bms(m_link);
    fast(bms);
    Results got;
    got.watch(&refresh);
    // watch() has no ConfigReadExchange overload, so only the common signals are connected here;
    // its configurationRead is connected separately below.
    got.watch(&configRead);
    got.watch(&bms);
    connect(&configRead, &ConfigReadExchange::configurationRead, &got,
            [&got](const Config::ReadDisplay &d) { got.configurations << d; });

    // Each predicate checks every timer or wait its exchange uses, so the loop ends only when the
    // exchange has nothing left running.
    std::function<bool()> active;
    if (exchange == QLatin1String("refresh")) {
        refresh.start();
        active = [&] { return refresh.isPacing() || refresh.isGuarding(); };
    } else if (exchange == QLatin1String("config")) {
        configRead.start(true);
        active = [&] { return configRead.isWaiting(); };
    } else {
        bms.start(1, twoPasses, twoPasses);
        active = [&] { return bms.isPacing() || bms.isGuarding() || bms.isWaiting(); };
    }
    // Up to 15 s, since a dead end may wait for the exchange's own timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 15000);
    QCOMPARE(got.systems.size(), systems);
    QCOMPARE(got.configurations.size(), configurations);
    QCOMPARE(got.blocks.size(), blocks);
    QCOMPARE(got.failures.size(), failures);
    // Whatever path it took, the exchange ended once, failed where it failed.
    QCOMPARE(got.ends, 1);
    // An exchange with a failure never also ends ok.
    QCOMPARE(got.finished, failures > 0 ? 0 : 1);
    // Each block is the relay's bytes exactly, so no chunk was lost, repeated or shifted on the
    // way.
    for (const BmsBlock::Data &d : qAsConst(got.blocks))
        QCOMPARE(d.block, data);
    if (systems > 0)
        QCOMPARE(got.systems.first().block, blockOf(first, second));
}

QTEST_MAIN(TestExchanges)
#include "tst_exchanges.moc"
