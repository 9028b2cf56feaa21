// The update transfer against the simulated BMU on 127.0.0.1 (and, for
// replies the simulator never gives, a scripted one): images arrive byte for
// byte, retries, the failure texts after the retry limits, a non-zero status
// word, and exception replies that end the transfer at once.

#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "link/request.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "scriptedbmu.h"
#include "sim/simserver.h"
#include "testtiming.h"
#include "update/updatefiles.h"
#include "update/updatetransfer.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The texts a user sees when a transfer fails, compared against the last line shown. FwNoResponse
// ends an unanswered start frame for a table as well as for firmware, while TableFailure comes
// before the reason whenever a table fails.
const QString FwNoResponse = "No response, please try again.";
const QString FwTransferError = "Transferring Data Error,please double check the Wifi connection.";
const QString FwFailure = "Update failure, please try again.";
const QString TableFailure = "Updating failure, please try again!";
// NoResult is the last line when the result read of BMS firmware or of a table is never answered.
const QString NoResult =
    "No result came back from the BMU. Please refresh and check the version before trying again.";

// Builds a repeatable byte pattern so a received image can be compared byte for byte. Byte i is (i
// * 37 + seed) mod 256, so with seed 5 byte 1 is 42. Different seeds or sizes give different
// images, so one row's image cannot pass for another's.
QByteArray image(int size, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 37 + seed) & 0xFF));
    return bytes;
}

// A parameter table of TableLength bytes from the same pattern with seed 11, with main and sub
// written at 1057 and 1059. Session::start sends table(1, 2), and nothingCutsATransferShort
// rebuilds the same call to compare the received table.
QByteArray table(char main, char sub)
{
    QByteArray t = image(TableLength, 11);
    t[1057] = main;
    t[1059] = sub;
    return t;
}

// What a transfer reported.
struct Report
{
    // lines holds the text as applyToLines leaves it after each message, so a message that
    // replaces a line shows as one entry. messages keeps every message in order, for its box
    // colour.
    QStringList lines;
    QList<UpdateMessage> messages;
    // One entry per progress signal. lostAcknowledgementsAreResent sees a resent packet's number
    // twice, so this counts sends, not distinct packets.
    QList<int> progress;
    bool ended = false;
    // outcome, detail and result are copied only when the transfer finishes. Until then they keep
    // these defaults, which is why each test waits on ended first.
    UpdateTransfer::Outcome outcome = UpdateTransfer::Outcome::Succeeded;
    int detail = 0;
    // busy and idle count the Exchange signals. A transfer that signalled busy more than once in
    // one run would fail the busy == 1 checks.
    int busy = 0;
    int idle = 0;
    // ends counts every finish except a refused second start, so a transfer that finished twice
    // would show ends == 2.
    int ends = 0;
    ExchangeResult result;

    // Must be called before the transfer starts, or early messages and finishes are missed. The
    // lambdas capture this and t, so both must outlive every emission.
    void watch(UpdateTransfer &t)
    {
        QObject::connect(&t, &UpdateTransfer::message, [this](const UpdateMessage &m) {
            applyToLines(lines, m);
            messages.append(m);
        });
        QObject::connect(&t, &UpdateTransfer::progress, [this](int v) { progress.append(v); });
        QObject::connect(&t, &Exchange::finished, [this, &t](const ExchangeResult &r) {
            // A second start refused while this one runs does not end it.
            if (r.status == ExchangeResult::Status::Refused && r.code == ExchangeResult::LinkOwned)
                return;
            ++ends;
            ended = true;
            result = r;
            // outcome() and detail() are read inside the finished handler, so they record the
            // state the transfer reports at the moment it ends.
            outcome = t.outcome();
            detail = t.detail();
        });
        QObject::connect(&t, &Exchange::busy, [this] { ++busy; });
        QObject::connect(&t, &Exchange::idle, [this] { ++idle; });
    }
};

// The tests of behaviour run the transfer five times faster than the BMU's
// waits; lostAcknowledgementsAreResent (every wait of a BMU firmware
// transfer) and the lost first result read of a table (the wait before the
// read is sent again) keep the real waits and check them.
using TestTiming::Fast;

// Scales every wait of the default Timing by Fast. A later setTiming, such as setTiming({}) in
// unansweredResultRead, replaces this.
void fast(UpdateTransfer &transfer)
{
    transfer.setTiming(UpdateTransfer::Timing{}.scaled(Fast));
}

// A link to a BMU on loopback with a transfer on it whose reports are kept.
struct Session
{
    // link is declared before transfer, so it is built first and destroyed last, outliving the
    // transfer that holds its address.
    BmuLink link;
    UpdateTransfer transfer{&link};
    Report report;

    explicit Session(quint16 port)
    {
        fast(transfer);
        link.setEndpoint("127.0.0.1", port);
        report.watch(transfer);
    }
    // A table for an RXA system, or a firmware image of size bytes.
    void start(bool table, FirmwareTarget target, int size)
    {
        // A table row ignores target and size and always sends table(1, 2) for an RXA system.
        // Firmware uses image(size, size), so a check can rebuild the same bytes from the size
        // alone.
        if (table) {
            const QByteArray data = ::table(1, 2);
            transfer.startTable(tableStartFrame(BatteryModel::RXA, data).frame, packetise(data));
        } else {
            transfer.startFirmware(target, firmwareStartFrame(target, 3, 1, "B", size).frame,
                                   packetise(image(size, size)));
        }
    }
};

// The frames that went out, by kind of request.
int countStartingWith(const QList<QByteArray> &requests, const QByteArray &prefix)
{
    // Counts the frames whose first bytes equal prefix. With header() this separates the start
    // frames of one update kind from its packets.
    int n = 0;
    for (const QByteArray &r : requests)
        n += r.startsWith(prefix) ? 1 : 0;
    return n;
}

QByteArray header(UpdateKind kind, bool window)
{
    // Each update kind has its own base register. The tests match header(kind, false), the base
    // itself, against start frames and header(kind, true), base + 7, against packets.
    const quint16 base = kind == UpdateKind::BmuFirmware   ? 0x05F0
                         : kind == UpdateKind::BmsFirmware ? 0x0640
                                                           : 0x0400;
    const quint16 reg = quint16(base + (window ? 7 : 0));
    // Modbus slave address 1 and function 0x10 (write multiple registers), then the register high
    // byte first. For BMS firmware packets that gives 01 10 06 47.
    QByteArray h("\x01\x10", 2);
    h.append(char(reg >> 8));
    h.append(char(reg & 0xFF));
    return h;
}

// A SimDevice's answers through the scripted BMU, with some replaced.
QByteArray deviceAnswer(SimDevice &device, const QByteArray &request)
{
    // Lets the scripted BMU answer as the simulator would. The device's reply loses its last two
    // bytes, matching the replies the handlers build themselves (request.left(6), exceptionReply).
    // An empty reply stays empty, so silence passes through.
    const QByteArray reply = device.handle(request, 0);
    return reply.isEmpty() ? reply : reply.chopped(2);
}

QByteArray exceptionReply(quint8 function, quint8 code)
{
    // A Modbus exception reply: address 1, the function with its top bit set, then the exception
    // code. exceptionReply(0x10, 0x04) gives 01 90 04.
    QByteArray r;
    r.append(char(0x01));
    r.append(char(function | 0x80));
    r.append(char(code));
    return r;
}

} // namespace

// Registered so QTest data columns and QFETCH can carry FirmwareTarget.
Q_DECLARE_METATYPE(FirmwareTarget)

class TstUpdateTransfer : public QObject
{
    Q_OBJECT

private slots:
    void firmwareArrivesWhole_data();
    void firmwareArrivesWhole();
    void tableUpdate_data();
    void tableUpdate();
    void lostAcknowledgementsAreResent();
    void retryLimits_data();
    void retryLimits();
    void nonZeroStatusWord();
    void unansweredResultRead_data();
    void unansweredResultRead();
    void exceptionReplyEndsTransfer_data();
    void exceptionReplyEndsTransfer();
    void nothingCutsATransferShort_data();
    void nothingCutsATransferShort();
    void stoppedByUser();
};

void TstUpdateTransfer::firmwareArrivesWhole_data()
{
    QTest::addColumn<FirmwareTarget>("target");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("result");

    const QStringList bmuDone{"Update Successful!!!"};
    // A BMS update ends with three lines because, once the data has reached it, the BMU goes on to
    // update the BMS.
    const QStringList bmsDone{"Data has been loaded to BMU successfully!!",
                              "Please keep the system powering on, then BMU will start to update BMS.",
                              "The process will take about 15 minutes."};
    // The row names imply 128-byte packets plus a final packet with the rest, which is empty for a
    // multiple of 128. So 300 bytes give three packets, 256 give two full ones and an empty third,
    // and 127 give a single short packet.
    QTest::newRow("BMU, 300 bytes") << FirmwareTarget::Bmu << 300 << bmuDone;
    QTest::newRow("BMU, 256 bytes: empty last packet") << FirmwareTarget::Bmu << 256 << bmuDone;
    QTest::newRow("BMS, 300 bytes") << FirmwareTarget::Bms << 300 << bmsDone;
    QTest::newRow("BMS, 384 bytes: empty last packet") << FirmwareTarget::Bms << 384 << bmsDone;
    QTest::newRow("BMU, 127 bytes: one odd packet") << FirmwareTarget::Bmu << 127 << bmuDone;
}

void TstUpdateTransfer::firmwareArrivesWhole()
{
    QFETCH(FirmwareTarget, target);
    QFETCH(int, size);
    QFETCH(QStringList, result);

    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    QList<QByteArray> requests;
    // Records each frame the simulator receives, in order, for the wire checks at the end.
    connect(&sim, &SimServer::requestReceived, this, [&](const QByteArray &r) { requests.append(r); });
    BmuLink link;
    link.setEndpoint("127.0.0.1", sim.serverPort());
    QVERIFY(link.connectBlocking());

    // Seeding with the size makes each row's image differ.
    const QByteArray bytes = image(size, size);
    const Packets packets = packetise(bytes);
    const FrameResult start = firmwareStartFrame(target, 3, 12, "B", bytes.size());
    QVERIFY(start.ok());

    UpdateTransfer transfer(&link);
    fast(transfer);
    Report report;
    report.watch(transfer);
    transfer.startFirmware(target, start.frame, packets);
    // startFirmware enters FirmwareStart before any reply arrives, so the state can be checked
    // synchronously.
    QCOMPARE(transfer.state(), UpdateTransfer::State::FirmwareStart);
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 15000);

    QCOMPARE(report.outcome, UpdateTransfer::Outcome::Succeeded);
    const SimDevice::ImageKind kind =
        target == FirmwareTarget::Bmu ? SimDevice::ImageKind::BmuFirmware : SimDevice::ImageKind::BmsFirmware;
    QCOMPARE(sim.device().lastImage(kind), bytes);
    // On success the two opening lines come first, then the row's result lines.
    QStringList expected{"Firmware Starts to update.", "Updating,please wait..."};
    expected += result;
    QCOMPARE(report.lines, expected);
    QCOMPARE(report.messages.last().boxStyle, UpdateMessage::Colour::Green);
    // One progress report per packet, ending at the packet count, for example 3 for 300 bytes.
    QCOMPARE(report.progress.size(), packets.size());
    QCOMPARE(report.progress.last(), packets.size());
    QCOMPARE(report.busy, 1);
    QVERIFY(report.idle >= 1);
    // No wait timer is left running once the transfer has ended.
    QVERIFY(!transfer.isTiming());

    // On the wire: the start frame, each packet once, the result read.
    QCOMPARE(requests.first(), start.frame);
    QCOMPARE(countStartingWith(requests, header(kindOf(target), true)), packets.size());
    QCOMPARE(requests.last(), resultReadFrame(kindOf(target)));
    // For 300 bytes this is the start frame, 3 packets and the result read, 5 frames in all. Any
    // resend would break the count.
    QCOMPARE(requests.size(), packets.size() + 2);
}

void TstUpdateTransfer::tableUpdate_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("RXA table on an RXA system") << "RXA" << true;
    // checkTableStart is told the row's model, so the RXC start passes it. Only the simulated RXA
    // system then turns the table down.
    QTest::newRow("RXC table on an RXA system: its first packet is refused") << "RXC" << false;
}

void TstUpdateTransfer::tableUpdate()
{
    QFETCH(QString, model);
    QFETCH(bool, accepted);

    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    BmuLink link;
    link.setEndpoint("127.0.0.1", sim.serverPort());
    QVERIFY(link.connectBlocking());

    const QByteArray data = table(1, 7);
    TableEvaluation loaded;
    loaded.data = data;
    // expectedCrc is taken from the data itself, so the CRC check passes and only the model can
    // make a difference.
    loaded.expectedCrc = fileCrcText(data);
    loaded.packets = packetise(data);
    const TableStart start = checkTableStart(loaded, batteryModelFromName(model));
    QCOMPARE(start.refusal, UpdateRefusal::None);

    UpdateTransfer transfer(&link);
    fast(transfer);
    Report report;
    report.watch(transfer);
    transfer.startTable(start.startFrame, loaded.packets);
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 15000);

    QCOMPARE(report.busy, 1); // a table transfer takes the commands as a firmware transfer does
    QStringList expected{"Parameters table Starts to update.", "Updating,please wait..."};
    if (accepted) {
        // After a successful table the transfer stays in TableResult instead of returning to Idle.
        QCOMPARE(transfer.state(), UpdateTransfer::State::TableResult);
        QCOMPARE(report.outcome, UpdateTransfer::Outcome::Succeeded);
        QCOMPARE(sim.device().lastImage(SimDevice::ImageKind::ParameterTable), data);
        expected << "Data has transfered Successful!!!"
                 << "Please wait about 2 minutes for updating done. ";
    } else {
        // The BMU took the start record but refuses the table's packets.
        QCOMPARE(report.outcome, UpdateTransfer::Outcome::Refused);
        // detail carries the exception code, 3 for the refused packet.
        QCOMPARE(report.detail, 3);
        QVERIFY(sim.device().lastImage(SimDevice::ImageKind::ParameterTable).isEmpty());
        expected << TableFailure << "The BMU refused the request (exception 03: illegal data value)";
    }
    QCOMPARE(report.lines, expected);
    // A refused first packet still counts as one progress report, because progress comes with each
    // send.
    QCOMPARE(report.progress.size(), accepted ? loaded.packets.size() : 1);
}

// Runs at real timing, without fast(), against a scripted BMU that wraps a SimDevice. This lets
// the BMU's own waits be measured from arrival times.
void TstUpdateTransfer::lostAcknowledgementsAreResent()
{
    // The acknowledgements of the first start frame and of packet 2, and the
    // answer to the result read, are lost on the way.
    SimDevice device("hv");
    const QByteArray start = header(UpdateKind::BmuFirmware, false);
    const QByteArray window = header(UpdateKind::BmuFirmware, true);
    const QByteArray resultRead = resultReadFrame(UpdateKind::BmuFirmware);
    // starts and windows count start frames and packets as they arrive. The first start and the
    // second packet get no answer.
    int starts = 0;
    int windows = 0;
    QElapsedTimer sinceResultRead;
    TestBmu::ScriptedBmu bmu;
    bmu.handler = [&](const QByteArray &request) {
        // The device handles every request, even one whose answer is then dropped. Packet 2
        // therefore reaches it twice, and the image must still compare equal.
        const QByteArray reply = deviceAnswer(device, request);
        if (request.startsWith(start) && ++starts == 1)
            return QByteArray();
        if (request.startsWith(window) && ++windows == 2)
            return QByteArray();
        // Every result read goes unanswered. sinceResultRead restarts at each one, so
        // endedAfterResultRead is measured from the last read.
        if (request == resultRead) {
            sinceResultRead.start();
            return QByteArray();
        }
        return reply;
    };
    QVERIFY(bmu.listen());
    BmuLink link;
    link.setEndpoint("127.0.0.1", bmu.port());
    QVERIFY(link.connectBlocking());

    const QByteArray bytes = image(300, 5);
    const Packets packets = packetise(bytes);
    UpdateTransfer transfer(&link);
    Report report;
    report.watch(transfer);
    qint64 endedAfterResultRead = -1;
    // Connected after watch, this records how long after the last result read the transfer
    // finished.
    connect(&transfer, &Exchange::finished, this, [&] { endedAfterResultRead = sinceResultRead.elapsed(); });
    transfer.startFirmware(FirmwareTarget::Bmu,
                           firmwareStartFrame(FirmwareTarget::Bmu, 3, 13, "B", 300).frame, packets);
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 20000);

    QCOMPARE(report.outcome, UpdateTransfer::Outcome::Succeeded);
    QCOMPARE(device.lastImage(SimDevice::ImageKind::BmuFirmware), bytes);
    // The start frame went out twice, 2 s apart; packet 2 twice, 3 s apart;
    // the others once.
    QCOMPARE(countStartingWith(bmu.requests, start), 2);
    // Three packets for 300 bytes plus the one resend of packet 2 gives 4.
    QCOMPARE(countStartingWith(bmu.requests, window), 4);
    // Progress comes with each send: 1, 2, the resent 2, then 3.
    QCOMPARE(report.progress, (QList<int>{1, 2, 2, 3}));
    // The BMU's own waits (real here): the resent start frame, the next
    // packet 10 ms after its acknowledgement, the resent packet.
    QList<qint64> startTimes;
    QList<qint64> windowTimes;
    for (int i = 0; i < bmu.requests.size(); ++i) {
        if (bmu.requests.at(i).startsWith(start))
            startTimes << bmu.arrivals.at(i);
        if (bmu.requests.at(i).startsWith(window))
            windowTimes << bmu.arrivals.at(i);
    }
    // Only a lower bound is checked, with 20 ms of slack below the nominal wait for timer jitter.
    QVERIFY2(startTimes.at(1) - startTimes.at(0) >= UpdateTransfer::FirstStartWaitMs - 20,
             qPrintable(QString::number(startTimes.at(1) - startTimes.at(0))));
    QVERIFY2(windowTimes.at(2) - windowTimes.at(1) >= UpdateTransfer::RetryWaitMs - 20,
             qPrintable(QString::number(windowTimes.at(2) - windowTimes.at(1))));
    // windowTimes 0 and 1 are packets 1 and 2. Packet 2 follows packet 1's acknowledgement after
    // NextPacketMs, with 2 ms of slack.
    QVERIFY(windowTimes.at(1) - windowTimes.at(0) >= UpdateTransfer::NextPacketMs - 2);
    // The lost result answer: 2 s of silence after the read count as success.
    QVERIFY2(endedAfterResultRead >= UpdateTransfer::BmuResultWaitMs - 20,
             qPrintable(QString::number(endedAfterResultRead)));
    QCOMPARE(report.lines.last(), QStringLiteral("Update Successful!!!"));
}

void TstUpdateTransfer::retryLimits_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<bool>("ackStart");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("packetSends");
    QTest::addColumn<QString>("text");
    QTest::addColumn<UpdateTransfer::Outcome>("outcome");

    // starts and packetSends are the expected counts of start frames and packets. An unanswered
    // start goes out 3 times, an unanswered firmware packet 4 times and a table packet 2 times
    // before the failure.
    QTest::newRow("firmware start never answered: three sends")
        << false << false << 3 << 0 << FwNoResponse << UpdateTransfer::Outcome::NoResponse;
    QTest::newRow("table start never answered: three sends")
        << true << false << 3 << 0 << FwNoResponse << UpdateTransfer::Outcome::NoResponse;
    QTest::newRow("firmware packet never answered: four sends")
        << false << true << 1 << 4 << FwTransferError << UpdateTransfer::Outcome::TransferError;
    QTest::newRow("table packet never answered: two sends")
        << true << true << 1 << 2 << TableFailure << UpdateTransfer::Outcome::TransferError;
}

void TstUpdateTransfer::retryLimits()
{
    QFETCH(bool, table);
    QFETCH(bool, ackStart);
    QFETCH(int, starts);
    QFETCH(int, packetSends);
    QFETCH(QString, text);
    QFETCH(UpdateTransfer::Outcome, outcome);

    TestBmu::ScriptedBmu bmu;
    // With ackStart the handler acknowledges only start frames and lets every packet go
    // unanswered. Without it nothing is answered.
    bmu.handler = [&](const QByteArray &request) {
        // The register is in bytes 2 and 3, high byte first. Start registers are multiples of
        // 0x10, while packet registers end in 7: 0x0640 % 0x10 is 0, 0x0647 % 0x10 is 7.
        const bool isStart = quint16((quint8(request[2]) << 8) | quint8(request[3])) % 0x10 == 0;
        // The first six bytes of a write-multiple request (address, function, register, quantity)
        // are what a Modbus acknowledgement echoes back.
        return ackStart && isStart ? request.left(6) : QByteArray();
    };
    QVERIFY(bmu.listen());
    Session session(bmu.port());
    // Read after fast(), so the gaps are compared with the scaled waits.
    const UpdateTransfer::Timing timing = session.transfer.timing();
    QVERIFY(session.link.connectBlocking());
    // The target matters only to firmware rows. Table rows send table(1, 2).
    session.start(table, FirmwareTarget::Bms, 300);
    const Report &report = session.report;
    UpdateTransfer &transfer = session.transfer;
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 20000);

    QCOMPARE(report.outcome, outcome);
    QCOMPARE(report.lines.last(), text);
    // One end, failed, with the text the user sees as its reason.
    QCOMPARE(report.ends, 1);
    QCOMPARE(report.result.status, ExchangeResult::Status::Failed);
    QCOMPARE(report.result.reason, text);
    // A table failure turns the box red, while a firmware retry failure leaves its colour
    // unchanged.
    QCOMPARE(report.messages.last().boxStyle,
             table ? UpdateMessage::Colour::Red : UpdateMessage::Colour::Unchanged);
    const UpdateKind kind = table ? UpdateKind::Table : UpdateKind::BmsFirmware;
    QCOMPARE(countStartingWith(bmu.requests, header(kind, false)), starts);
    QCOMPARE(countStartingWith(bmu.requests, header(kind, true)), packetSends);
    QVERIFY(!transfer.isTiming());
    // Sends 2 s, 3 s, 3 s apart for a start frame; 3 s apart for a packet (at
    // the tests' pace).
    const QList<qint64> &at = bmu.arrivals;
    // The first gap is either the wait after an unanswered first start, or the short wait before
    // packet 1 after an acknowledged start. Every later gap is the retry wait. The bounds allow 5
    // ms early and up to 600 ms late.
    for (int i = 1; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        const qint64 expected = (i == 1 && !ackStart)  ? timing.firstStartWaitMs
                                : (ackStart && i == 1) ? timing.nextPacketMs
                                                       : timing.retryWaitMs;
        QVERIFY2(gap >= expected - 5 && gap < expected + 600, qPrintable(QString::number(gap)));
    }
    QVERIFY(report.idle >= 1);
}

void TstUpdateTransfer::nonZeroStatusWord()
{
    // A real device behind a scripted BMU, so that only the status word of the result read is
    // altered.
    SimDevice device("hv");
    TestBmu::ScriptedBmu bmu;
    bmu.handler = [&](const QByteArray &request) {
        QByteArray reply = deviceAnswer(device, request);
        if (request == resultReadFrame(UpdateKind::BmsFirmware)) {
            // Bytes 7 and 8 of the result read's reply form the status word, high byte first. 0x81
            // then 0x00 gives 0x8100.
            reply[7] = char(0x81); // the start command still stands: not updated
            reply[8] = char(0x00);
        }
        return reply;
    };
    QVERIFY(bmu.listen());
    Session session(bmu.port());
    QVERIFY(session.link.connectBlocking());
    session.start(false, FirmwareTarget::Bms, 200);
    const Report &report = session.report;
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 10000);
    QCOMPARE(report.outcome, UpdateTransfer::Outcome::StatusFailure);
    // detail holds the whole status word, here 0x8100 (33024).
    QCOMPARE(report.detail, 0x8100);
    QCOMPARE(report.lines.last(), FwFailure);
    QCOMPARE(report.messages.last().boxStyle, UpdateMessage::Colour::Red);
}

void TstUpdateTransfer::unansweredResultRead_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<int>("unanswered"); // result reads that get no answer
    QTest::addColumn<int>("reads");      // result reads sent in all
    QTest::addColumn<UpdateTransfer::Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("realTiming"); // the BMU's own waits, to prove them

    // 99 exceeds any number of reads, so every read goes unanswered and reads = 3 is the retry
    // limit. In the third row only the first read is dropped, so the second is answered and 2
    // reads go out.
    QTest::newRow("BMS firmware, never answered")
        << false << 99 << 3 << UpdateTransfer::Outcome::NoResult << NoResult << false;
    QTest::newRow("table, never answered")
        << true << 99 << 3 << UpdateTransfer::Outcome::NoResult << NoResult << false;
    QTest::newRow("table, the first read lost")
        << true << 1 << 2 << UpdateTransfer::Outcome::Succeeded
        << QStringLiteral("Please wait about 2 minutes for updating done. ") << true;
}

// The result read of BMS firmware or a table is sent again until it is
// answered, three times at most; then the transfer ends with a failure the
// user sees instead of waiting for ever.
void TstUpdateTransfer::unansweredResultRead()
{
    QFETCH(bool, table);
    QFETCH(int, unanswered);
    QFETCH(int, reads);
    QFETCH(UpdateTransfer::Outcome, outcome);
    QFETCH(QString, text);
    QFETCH(bool, realTiming);

    SimDevice device("hv");
    const UpdateKind kind = table ? UpdateKind::Table : UpdateKind::BmsFirmware;
    int resultReads = 0;
    TestBmu::ScriptedBmu bmu;
    bmu.handler = [&](const QByteArray &request) {
        // Only the first unanswered result reads are dropped. The counter also counts later reads,
        // so the total sent can be compared with reads.
        if (request == resultReadFrame(kind) && ++resultReads <= unanswered)
            return QByteArray();
        return deviceAnswer(device, request);
    };
    QVERIFY(bmu.listen());
    Session session(bmu.port());
    // setTiming({}) restores the BMU's own waits after Session scaled them. wait is read
    // afterwards, so it matches the row's pace.
    if (realTiming)
        session.transfer.setTiming({});
    const int wait = session.transfer.timing().resultWaitMs;
    QVERIFY(session.link.connectBlocking());
    session.start(table, FirmwareTarget::Bms, 200);
    const Report &report = session.report;
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 15000);

    QCOMPARE(report.outcome, outcome);
    QCOMPARE(report.lines.last(), text);
    QCOMPARE(report.messages.last().boxStyle, outcome == UpdateTransfer::Outcome::Succeeded
                                                  ? UpdateMessage::Colour::Green
                                                  : UpdateMessage::Colour::Red);
    QCOMPARE(resultReads, reads);
    QVERIFY(!session.transfer.isTiming());
    // The reads go out 3 s apart (at the pace of the row).
    const QList<qint64> &at = bmu.arrivals;
    // Checks the gaps between the last reads arrivals, all of them result reads. With reads = 3
    // that is the last two gaps, each about resultWaitMs.
    for (int i = at.size() - reads + 1; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        QVERIFY2(gap >= wait - 5 && gap < wait + 600, qPrintable(QString::number(gap)));
    }
}

void TstUpdateTransfer::exceptionReplyEndsTransfer_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<int>("refusedPacket"); // 0: the start frame
    QTest::addColumn<QString>("failure");   // the failed update's own text, before the reason

    QTest::newRow("firmware start frame refused") << false << 0 << FwFailure;
    QTest::newRow("firmware packet 2 refused") << false << 2 << FwFailure;
    QTest::newRow("table start frame refused") << true << 0 << TableFailure;
    QTest::newRow("table packet 1 refused") << true << 1 << TableFailure;
}

void TstUpdateTransfer::exceptionReplyEndsTransfer()
{
    QFETCH(bool, table);
    QFETCH(int, refusedPacket);
    QFETCH(QString, failure);
    // Exception 04 is the reply to the chosen frame. The same text ends the box and is the
    // result's reason.
    const QString text = "The BMU refused the request (exception 04: device failure)";

    SimDevice device("hv");
    const UpdateKind kind = table ? UpdateKind::Table : UpdateKind::BmuFirmware;
    TestBmu::ScriptedBmu bmu;
    bmu.handler = [&](const QByteArray &request) {
        const bool start = request.startsWith(header(kind, false));
        const bool packet = request.startsWith(header(kind, true));
        // The packet number is in bytes 7 and 8, the first two data bytes after the byte count,
        // high byte first. Start frames get 0.
        const int number = packet ? (quint8(request[7]) << 8) | quint8(request[8]) : 0;
        if ((start && refusedPacket == 0) || (packet && number == refusedPacket))
            return exceptionReply(0x10, 0x04);
        return deviceAnswer(device, request);
    };
    QVERIFY(bmu.listen());
    Session session(bmu.port());
    QVERIFY(session.link.connectBlocking());
    // 400 bytes give enough packets that packet 2 is not the last.
    session.start(table, FirmwareTarget::Bmu, 400);
    const Report &report = session.report;
    UpdateTransfer &transfer = session.transfer;
    QTRY_VERIFY_WITH_TIMEOUT(report.ended, 10000);

    QCOMPARE(report.outcome, UpdateTransfer::Outcome::Refused);
    QCOMPARE(report.detail, 4);
    QCOMPARE(report.lines.last(), text);
    // The failed update's own text comes just before the reason, as the second-to-last line.
    QCOMPARE(report.lines.at(report.lines.size() - 2), failure);
    QCOMPARE(report.ends, 1);
    QCOMPARE(report.result.status, ExchangeResult::Status::Refused);
    QCOMPARE(report.result.code, 4);
    QCOMPARE(report.result.reason, text);
    QCOMPARE(report.messages.last().boxStyle, UpdateMessage::Colour::Red);
    // The start line appears only once the start frame has been accepted, so a refused start frame
    // leaves it out.
    QVERIFY(!report.lines.contains("Firmware Starts to update.") || refusedPacket > 0);
    QVERIFY(!report.lines.contains("Parameters table Starts to update.") || refusedPacket > 0);
    QVERIFY(!transfer.isTiming());
    // A refusal returns the state to Idle, unlike a successful table, which stays in TableResult.
    QCOMPARE(transfer.state(), UpdateTransfer::State::Idle);
    QVERIFY(report.idle >= 1);

    // Nothing more goes out: no resend, no further packet, no result read.
    const int sent = bmu.requests.size();
    // With the start frame as request 0, packet n is request n. Refusing packet 2 therefore means
    // exactly 3 frames went out, and refusing the start only 1.
    QCOMPARE(sent, refusedPacket + 1);
    // Longer than the scaled 3 s retry wait, so any resend or result read would have arrived by
    // now.
    QTest::qWait(TestTiming::span(3300));
    QCOMPARE(bmu.requests.size(), sent);
    QCOMPARE(report.lines.last(), text);
}

void TstUpdateTransfer::nothingCutsATransferShort_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("other");

    const QStringList others{"refresh",      "configuration read", "configuration write", "BMS read",
                             "history read", "firmware transfer",  "table transfer"};
    // Each of the seven other commands is tried against both a table and a BMS firmware transfer,
    // 14 rows in all.
    for (const bool table : {true, false}) {
        for (const QString &other : others)
            QTest::newRow(
                qPrintable(QStringLiteral("%1 during a %2 transfer")
                               .arg(other, table ? QStringLiteral("table") : QStringLiteral("firmware"))))
                << table << other;
    }
}

// Whatever another front end starts while an image moves is refused with a
// reason and sends nothing; the image still arrives whole.
void TstUpdateTransfer::nothingCutsATransferShort()
{
    QFETCH(bool, table);
    QFETCH(QString, other);

    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    QList<QByteArray> requests;
    connect(&sim, &SimServer::requestReceived, this, [&](const QByteArray &r) { requests.append(r); });
    // requests records every frame the simulator receives, so the end can show that all of them
    // belong to the transfer.
    Session session(sim.serverPort());
    QVERIFY(session.link.connectBlocking());
    // 700 bytes give 700 / 128 + 1 = 6 packets, leaving room to start another command after the
    // second.
    const int size = 700;
    session.start(table, FirmwareTarget::Bms, size);
    QVERIFY(session.transfer.isRunning());
    QVERIFY(session.link.isOwned());
    // Waits until two packets have gone, so the other command meets a transfer already under way.
    QTRY_VERIFY_WITH_TIMEOUT(session.report.progress.size() >= 2, 5000);

    RefreshExchange refresh(&session.link);
    ConfigReadExchange configRead(&session.link);
    ConfigWriteExchange configWrite(&session.link);
    BmsReadExchange bms(&session.link);
    HistoryReadExchange history(&session.link);
    QStringList reasons;
    // reasons gathers the reason of every failed finish, including the transfer's own refused
    // second start.
    for (Exchange *e : std::initializer_list<Exchange *>{&refresh, &configRead, &configWrite, &bms, &history,
                                                         &session.transfer})
        connect(e, &Exchange::finished, this, [&](const ExchangeResult &r) {
            if (!r.ok())
                reasons << r.reason;
        });

    // Taken before the other command, so the checks below see only what it added.
    const int sentBefore = requests.size();
    const int packetsBefore = session.report.progress.size();
    if (other == "refresh") {
        refresh.start();
    } else if (other == "configuration read") {
        configRead.start(true);
    } else if (other == "configuration write") {
        // A valid input, as writeInputError confirms, so the write can be refused only because the
        // link is owned.
        Config::WriteInput input;
        input.inverterIndex = 0;
        input.inverterText = "Kaco HV";
        input.unitText = "1";
        input.batteryIndex = 0;
        input.gridIndex = 0;
        input.phaseIndex = 0;
        QVERIFY(Config::writeInputError(input).isEmpty());
        configWrite.start(input);
    } else if (other == "BMS read") {
        bms.start(1, true, true);
    } else if (other == "history read") {
        history.start(0, 2, "T03");
    } else if (other == "firmware transfer") {
        // A second start on the running transfer. Its target and size do not matter, since it must
        // be refused.
        session.start(false, FirmwareTarget::Bmu, 300);
    } else {
        session.start(true, FirmwareTarget::Bmu, 0);
    }
    // A second transfer is refused as already running, and every other exchange because the link
    // is owned.
    const QString expectedReason =
        other.endsWith("transfer") ? UpdateTransfer::alreadyRunningReason() : Exchange::linkOwnedReason();
    // Compared straight after start, so the refusal must be reported synchronously and exactly
    // once.
    QCOMPARE(reasons, QStringList{expectedReason});
    // Nothing of the other command went out: at most the packet that was due.
    QVERIFY(requests.size() <= sentBefore + 1);
    QVERIFY(session.transfer.holdsLink());
    QVERIFY(session.transfer.isRunning());
    QCOMPARE(session.report.busy, 1);

    QTRY_VERIFY_WITH_TIMEOUT(session.report.ended, 15000);
    QCOMPARE(session.report.outcome, UpdateTransfer::Outcome::Succeeded);
    // More progress after the refusal shows the transfer kept going.
    QVERIFY(session.report.progress.size() > packetsBefore);
    if (table)
        QCOMPARE(sim.device().lastImage(SimDevice::ImageKind::ParameterTable), ::table(1, 2));
    else
        QCOMPARE(sim.device().lastImage(SimDevice::ImageKind::BmsFirmware), image(size, size));
    // Every request on the wire belongs to the transfer.
    for (const QByteArray &r : qAsConst(requests)) {
        // Start frames, packets and the result read of the running kind are the only frames
        // allowed on the wire.
        const UpdateKind kind = table ? UpdateKind::Table : UpdateKind::BmsFirmware;
        QVERIFY2(r.startsWith(header(kind, true)) || r.startsWith(header(kind, false)) ||
                     r == resultReadFrame(kind),
                 r.toHex(' ').constData());
    }

    // Once it has ended the link is free again.
    QVERIFY(!session.link.isOwned());
    QSignalSpy read(&configRead, &ConfigReadExchange::configurationRead);
    // A configuration read started after the end gets its answer, showing that the link was
    // released.
    configRead.start(true);
    QVERIFY(read.wait(3000));
}

// The user stops a transfer (disconnect, closing the window): it ends at
// once with Stopped and frees the link.
void TstUpdateTransfer::stoppedByUser()
{
    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    Session session(sim.serverPort());
    QVERIFY(session.link.connectBlocking());
    // 3000 bytes give 3000 / 128 + 1 = 24 packets, so the stop comes well before the end.
    session.start(false, FirmwareTarget::Bmu, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(session.report.progress.size() >= 2, 5000);
    // stopByUser finishes synchronously, so the checks below run without waiting.
    session.transfer.stopByUser();
    QVERIFY(session.report.ended);
    QCOMPARE(session.report.outcome, UpdateTransfer::Outcome::Stopped);
    QCOMPARE(session.report.lines.last(), QStringLiteral("The transfer was stopped before it ended."));
    QVERIFY(!session.transfer.isRunning());
    QVERIFY(!session.transfer.isTiming());
    QVERIFY(!session.link.isOwned());
    // The image never completed, so the device kept none of it.
    QVERIFY(sim.device().lastImage(SimDevice::ImageKind::BmuFirmware).isEmpty());
}

QTEST_GUILESS_MAIN(TstUpdateTransfer)
#include "tst_updatetransfer.moc"
