// Tests of the simulated BMU: the device model request by request, its TCP
// front with every fault switch, and the bmu-sim program.

#include "goldenframes.h"
#include "link/crc.h"
#include "link/hexcommand.h"
#include "link/request.h"
#include "sim/simdevice.h"
#include "sim/simserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <set>

namespace {

using Kind = SimDevice::ImageKind;

// A request quoted as text, with its CRC appended as the tool does it.
QByteArray built(const QString &text)
{
    // Parses the spaced hexadecimal text and appends the CRC through the tool's Modbus::withCrc,
    // so the frame reaches the device with a valid checksum.
    return Modbus::withCrc(hexTextToBytes(text));
}

// Parses a golden frame that already carries its CRC; nothing is appended.
QByteArray fixed(const char *text)
{
    return hexTextToBytes(QString::fromLatin1(text));
}

// Returns register k of a read reply, big-endian, with the data starting after the three header
// bytes: k = 0 reads bytes 3 and 4, and k = 1 reads bytes 5 and 6.
quint16 reg(const QByteArray &reply, int k)
{
    return quint16((quint8(reply.at(3 + 2 * k)) << 8) | quint8(reply.at(4 + 2 * k)));
}

// Four lowercase hexadecimal digits, zero-padded: 3 gives "0003" and 64 gives "0040". This is the
// form the mailbox request frames take for a device number.
QString hex4(int value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// The 81-byte system information block as the tool joins it from the two
// refresh replies.
QByteArray systemBlock(SimDevice &device, qint64 now)
{
    // Both refresh reads are answered at the same moment, so the two halves describe one state of
    // the device.
    const QByteArray first = device.handle(fixed(Frames::RefreshFirst), now);
    const QByteArray second = device.handle(fixed(Frames::RefreshSecond), now);
    // A reply of the wrong length or with a bad CRC yields an empty block, which then fails the
    // callers' size checks instead of being read out of range.
    if (first.size() != 209 || second.size() != 55 || !replyCrcValid(first) || !replyCrcValid(second))
        return QByteArray();
    // The first reply keeps its three header bytes and first 38 data bytes (41 bytes). The second
    // drops its header and adds 40 data bytes, giving 81. Both CRCs are left out.
    return first.left(41) + second.mid(3, 40);
}

// Big-endian word at a byte offset of a joined block. blockSigned reads the same two bytes as
// two's complement, so 0xFFF6 gives -10.
quint16 blockWord(const QByteArray &block, int at)
{
    return quint16((quint8(block.at(at)) << 8) | quint8(block.at(at + 1)));
}

qint16 blockSigned(const QByteArray &block, int at)
{
    return qint16(blockWord(block, at));
}

// The BMS data exchange as the tool runs it: select, poll once the device
// had time, four reads of the window, 128 + 128 + 128 + 36 bytes kept.
QByteArray readBmsBlock(SimDevice &device, int bms, qint64 &now)
{
    const QByteArray select =
        built(QLatin1String(Frames::BmsRequestPrefix) + hex4(bms) + QLatin1String(Frames::BmsRequestTail));
    // The select write is answered with its 8-byte echo; anything else ends the exchange with an
    // empty block.
    if (device.handle(select, now).size() != 8)
        return QByteArray();
    // 3000 ms after the select the mailbox is ready, as bmsMailbox shows. now is a reference, so
    // the caller's clock continues past the whole exchange.
    now += 3000;
    const QByteArray status = device.handle(fixed(Frames::BmsPoll), now);
    // A one-register reply is 7 bytes; any status other than the ready word ends the exchange.
    if (status.size() != 7 || reg(status, 0) != 0x8801)
        return QByteArray();
    QByteArray block;
    for (int step = 1; step <= 4; ++step) {
        now += 500;
        const QByteArray chunk = device.handle(fixed(Frames::BmsData), now);
        // Each chunk is taken from byte 5 of its reply; three chunks of 128 bytes and one of 36
        // make the 420-byte BMS block.
        block.append(chunk.mid(5, step < 4 ? 128 : 36));
    }
    return block;
}

// One history page as the tool reads it: request, polls every 500 ms until
// ready, five chunk reads; 128 bytes from frame byte 5 of chunks 1-4, 88 of
// chunk 5.
QByteArray readHistoryPage(SimDevice &device, int index, qint64 &now)
{
    const QByteArray request = built(QLatin1String(Frames::HistoryRequestPrefix) + hex4(index) +
                                     QLatin1String(Frames::HistoryRequestTail));
    if (device.handle(request, now).size() != 8)
        return QByteArray();
    bool ready = false;
    // At most ten polls 500 ms apart, so a mailbox not ready within 5 s of simulated time gives an
    // empty page.
    for (int poll = 0; poll < 10 && !ready; ++poll) {
        now += 500;
        ready = reg(device.handle(fixed(Frames::HistoryPoll), now), 0) == 0x8801;
    }
    if (!ready)
        return QByteArray();
    QByteArray page;
    // Four chunks of 128 bytes and one of 88 make 600 bytes, the twenty 30-byte records of one
    // page.
    for (int step = 1; step <= 5; ++step) {
        now += 500;
        page.append(device.handle(fixed(Frames::HistoryData), now).mid(5, step < 5 ? 128 : 88));
    }
    return page;
}

// Update frames composed byte by byte from the documented layout.
QByteArray withCrc(QByteArray frame)
{
    // Computes the CRC with crc16Modbus and appends it low byte first, so these frames are built
    // without going through Modbus::withCrc.
    const int crc = crc16Modbus(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

quint16 blockBase(Kind kind)
{
    // Register base of each image kind's transfer block; any kind other than the two firmware
    // kinds takes the parameter table base.
    return kind == Kind::BmuFirmware ? 0x05F0 : kind == Kind::BmsFirmware ? 0x0640 : 0x0400;
}

QByteArray startFrame(Kind kind, quint16 first, quint16 second, quint32 length)
{
    const quint16 base = blockBase(kind);
    QByteArray f;
    // A write of five registers (ten data bytes) at the block base carries the two words, the
    // fixed pair 0x81 0x00, and then the 32-bit length. The length goes as its low word followed
    // by its high word, each big-endian. For a length of 1068 (0x042C) the last four data bytes
    // are 04 2C 00 00.
    f.append(char(0x01)).append(char(0x10)).append(char(base >> 8)).append(char(base & 0xFF));
    f.append(char(0x00)).append(char(0x05)).append(char(0x0A));
    f.append(char(first >> 8)).append(char(first & 0xFF));
    f.append(char(second >> 8)).append(char(second & 0xFF));
    f.append(char(0x81)).append(char(0x00));
    f.append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
    f.append(char((length >> 24) & 0xFF)).append(char((length >> 16) & 0xFF));
    return withCrc(f);
}

QByteArray packetFrame(Kind kind, int number, const QByteArray &data, bool last)
{
    // Packets go to the register seven above the block base.
    const quint16 window = blockBase(kind) + 7;
    const int n = data.size();
    QByteArray f;
    f.append(char(0x01)).append(char(0x10)).append(char(window >> 8)).append(char(window & 0xFF));
    // A full packet declares 0x43 registers and 0x86 bytes, which is six header bytes plus 128
    // data bytes. The last packet declares n + 6 bytes and (n + 6) / 2 registers. A 44-byte rest
    // gives 50 bytes and 25 registers; an odd rest of 45 gives 51 bytes and still 25 registers.
    const int registers = last ? (n + 6) / 2 : 0x43;
    f.append(char(registers >> 8)).append(char(registers & 0xFF));
    f.append(char(last ? n + 6 : 0x86));
    // Packet number, two zero bytes, then the data length, all big-endian, ahead of the data.
    f.append(char(number >> 8)).append(char(number & 0xFF));
    f.append(char(0)).append(char(0)).append(char(n >> 8)).append(char(n & 0xFF));
    f.append(data);
    return withCrc(f);
}

// The packet list of an image: 128-byte packets and a last one with the
// rest, which is empty when the size is a multiple of 128.
QList<QByteArray> packets(const QByteArray &image)
{
    QList<QByteArray> list;
    // A 300-byte image gives packets of 128, 128 and 44 bytes; 256 bytes give two full packets and
    // an empty one; an empty image gives a single empty packet.
    int at = 0;
    for (; at + 128 <= image.size(); at += 128)
        list.append(image.mid(at, 128));
    list.append(image.mid(at));
    return list;
}

QByteArray confirmRequest(Kind kind)
{
    return fixed(kind == Kind::BmuFirmware   ? Frames::BmuFwConfirm
                 : kind == Kind::BmsFirmware ? Frames::BmsFwConfirm
                                             : Frames::TableConfirm);
}

QByteArray testImage(int size, quint32 seed)
{
    // Seeded, so the same seed always yields the same bytes and a failing row reproduces with the
    // same image.
    QRandomGenerator random(seed);
    QByteArray image(size, '\0');
    for (char &c : image)
        c = char(random.bounded(256));
    return image;
}

// A connected client of a server on loopback.
struct Client
{
    QTcpSocket socket;
    QByteArray received;
    int deliveries = 0;

    explicit Client(quint16 port)
    {
        // Every delivery is appended to received and counted, so tests can wait on the total while
        // still seeing how the bytes arrived.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            received.append(socket.readAll());
            ++deliveries;
        });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        // Waits up to 3 s. A failed connection is not reported here, so tests check the socket
        // state themselves.
        socket.waitForConnected(3000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // flush hands the buffered bytes to the socket without waiting for the event loop.
        socket.flush();
    }
};

} // namespace

// Tests the simulator at three levels. SimDevice::handle is called directly with explicit
// millisecond times. SimServer is reached over loopback TCP with the fault switches set in
// SimOptions. The bmu-sim program is started as a separate process. Each slot builds its own
// device or server, so no state passes between slots.
class TstSim : public QObject
{
    Q_OBJECT

private slots:
    void refreshBlock_data();
    void refreshBlock();
    void liveValuesDrift();
    void configurationRoundTrip_data();
    void configurationRoundTrip();
    void writeCounts_data();
    void writeCounts();
    void bmsMailbox_data();
    void bmsMailbox();
    void bmsSecondPass();
    void mailboxUnknownDevice_data();
    void mailboxUnknownDevice();
    void historyPaging();
    void historyContents_data();
    void historyContents();
    void historyDeterministic();
    void transferAccepted_data();
    void transferAccepted();
    void tableFollowsConfiguredModel();
    void transferRefused_data();
    void transferRefused();
    void requestsIgnoredOrRefused_data();
    void requestsIgnoredOrRefused();
    void garbageNeverCrashes();

    void serverCountingFaults_data();
    void serverCountingFaults();
    void serverSplit();
    void serverCoalesce();
    void serverDelay();
    void serverNeverReady();
    void serverUnknownFunction();
    void serverRefusesUnknownProfile();
    void exceptionSwitchText_data();
    void exceptionSwitchText();
    void serverExceptionSwitch_data();
    void serverExceptionSwitch();
    void bmuSimProgram_data();
    void bmuSimProgram();
    void bmuSimRefusesBadOptions_data();
    void bmuSimRefusesBadOptions();
};

// ---- System information --------------------------------------------------------

void TstSim::refreshBlock_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("serialPrefix");
    QTest::addColumn<int>("batteryType");
    QTest::addColumn<int>("unitByte");
    QTest::addColumn<int>("bmsCount");

    // hv: RXA (type code other than 0 and 1), 2 BMS of 5 modules.
    QTest::newRow("hv: T03, RXA, 0x25") << "hv" << QByteArray("T03") << 2 << 0x25 << 2;
    // lv: RYB is type code 0; the unit byte is the number of towers.
    QTest::newRow("lv: T02, RYB, 3 towers") << "lv" << QByteArray("T02") << 0 << 0x03 << 3;
    // The high hexadecimal digit of the unit byte is the BMS count and the low digit the modules:
    // 0x18 is one BMS of eight modules, and 0x25 two BMS of five.
    QTest::newRow("hv-rxb: T03, RXB, 1 BMS of 8") << "hv-rxb" << QByteArray("T03") << 1 << 0x18 << 1;
}

void TstSim::refreshBlock()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, serialPrefix);
    QFETCH(int, batteryType);
    QFETCH(int, unitByte);
    QFETCH(int, bmsCount);

    SimDevice device(profile);
    // A fixed moment, so the system block and the BMS blocks compared with it describe the same
    // state.
    const qint64 now = 12345;
    const QByteArray block = systemBlock(device, now);
    QCOMPARE(block.size(), 81);
    QCOMPARE(block.left(3), QByteArray("\x01\x03\xCC", 3));

    const QByteArray serial = block.mid(3, 19);
    QVERIFY(serial.startsWith(serialPrefix));
    // The serial field is 19 bytes from byte 3: at least ten characters, then zero padding.
    QVERIFY(serial.indexOf('\0') >= 10); // a serial number, then zero bytes
    QCOMPARE(int(quint8(block[37])), batteryType);
    QCOMPARE(int(quint8(block[36])), unitByte);
    QVERIFY(quint8(block[35]) <= 0x10); // a known inverter

    // Extremes of the whole battery agree with the cells of the BMS.
    int cellMax = 0, cellMin = 1 << 30, tempMax = -1000, tempMin = 1000;
    // Visits each BMS that the row announces, collecting the extremes of their own blocks to
    // compare with the system block.
    for (int b = 1; b <= bmsCount; ++b) {
        const QByteArray bms = device.bmsBlock(b, 0, now);
        QCOMPARE(bms.size(), 420);
        cellMax = std::max<int>(cellMax, blockWord(bms, 0));
        cellMin = std::min<int>(cellMin, blockWord(bms, 2));
        tempMax = std::max<int>(tempMax, blockSigned(bms, 6));
        tempMin = std::min<int>(tempMin, blockSigned(bms, 8));
    }
    // The BMS blocks carry millivolts and the system block 0.01 V, rounded half up: a highest cell
    // of 3345 mV must appear as 335.
    QCOMPARE(int(blockWord(block, 43)), (cellMax + 5) / 10); // 0.01 V
    QCOMPARE(int(blockWord(block, 45)), (cellMin + 5) / 10);
    QCOMPARE(int(blockSigned(block, 53)), tempMax);
    QCOMPARE(int(blockSigned(block, 55)), tempMin);
    QVERIFY(blockWord(block, 41) <= 100);                  // SOC %
    QVERIFY(blockWord(block, 43) >= blockWord(block, 45)); // highest >= lowest
    QVERIFY(blockWord(block, 69) != 0);                    // a table version
    // The battery voltage is the cells of one tower in series.
    const int cells = device.profile().cellsPerBms();
    // The limits are per-cell bounds of 280 and 365, multiplied by the cells of one BMS, in the
    // unit of the block's voltage word. A failure prints the value.
    const int volts = blockWord(block, 51);
    QVERIFY2(volts > cells * 280 && volts < cells * 365, qPrintable(QString::number(volts)));
    QVERIFY(blockWord(block, 73) <= volts); // output voltage
}

void TstSim::liveValuesDrift()
{
    SimDevice device(QStringLiteral("hv"));
    QSet<QByteArray> seen;
    // Ten samples one minute apart across ten minutes of simulated time, each compared with a
    // second sample five seconds later.
    for (qint64 t = 0; t < 600000; t += 60000) {
        const QByteArray block = systemBlock(device, t);
        QVERIFY(!block.isEmpty());
        // Only the bytes from 41 on are kept, the live part of the block, so the number of
        // distinct entries shows whether the values move.
        seen.insert(block.mid(41));
        const QByteArray next = systemBlock(device, t + 5000);
        // A few seconds apart the battery is still the same battery.
        QVERIFY(qAbs(int(blockWord(block, 41)) - int(blockWord(next, 41))) <= 1);
        // Within five seconds the state of charge may move by at most one step and the voltage
        // word by at most 200.
        QVERIFY(qAbs(int(blockWord(block, 51)) - int(blockWord(next, 51))) <= 200);
    }
    // More than five of the ten samples must differ. The following check asks two calls at the
    // same moment for equal blocks, so the values depend on the time passed in and not on how
    // often the device was asked.
    QVERIFY(seen.size() > 5);
    // The same moment gives the same values.
    QCOMPARE(systemBlock(device, 777), systemBlock(device, 777));
}

// ---- Configuration -----------------------------------------------------------

void TstSim::configurationRoundTrip_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("values");      // the six data bytes written
    QTest::addColumn<QByteArray>("readBack"); // the six data bytes read (empty: refused)

    // "Kaco HV", 5 modules, RXB, On Grid, Three: the BMU keeps its own count
    // of BMS in the high digit of the unit byte.
    QTest::newRow("hv 0a 05 01 01 01 00") << "hv"
                                          << "0a 05 01 01 01 00" << QByteArray("\x0A\x25\x01\x01\x01\x00", 6);
    // Unlike the hv row, the lv row's unit byte 02 reads back unchanged.
    QTest::newRow("lv 0e 02 02 00 00 00") << "lv"
                                          << "0e 02 02 00 00 00" << QByteArray("\x0E\x02\x02\x00\x00\x00", 6);
    // Each refused row puts one value out of its accepted range: the inverter code, the phase, the
    // grid mode or a zero tower count.
    QTest::newRow("hv inverter 0x11 refused") << "hv"
                                              << "11 05 01 01 01 00" << QByteArray();
    QTest::newRow("hv phase 2 refused") << "hv"
                                        << "00 05 01 01 02 00" << QByteArray();
    QTest::newRow("lv grid 3 refused") << "lv"
                                       << "07 03 00 03 00 00" << QByteArray();
    QTest::newRow("lv 0 towers refused") << "lv"
                                         << "07 00 00 00 00 00" << QByteArray();
}

void TstSim::configurationRoundTrip()
{
    QFETCH(QString, profile);
    QFETCH(QString, values);
    QFETCH(QByteArray, readBack);

    SimDevice device(profile);
    // Three header bytes, six data bytes and the CRC make the 11-byte reply.
    const QByteArray before = device.handle(fixed(Frames::ConfigRead), 0);
    QCOMPARE(before.size(), 11);

    const QByteArray write = built(QLatin1String(Frames::ConfigWritePrefix) + " " + values);
    const QByteArray reply = device.handle(write, 100);
    const QByteArray after = device.handle(fixed(Frames::ConfigRead), 200);
    const QByteArray block = systemBlock(device, 300);
    // A refused write gets a 5-byte exception reply: 0x90 is the write function 0x10 with its high
    // bit set, followed by code 03. The registers must then read as before.
    if (readBack.isEmpty()) {
        QCOMPARE(reply.size(), 5);
        QCOMPARE(quint8(reply[1]), quint8(0x90));
        QCOMPARE(quint8(reply[2]), quint8(0x03));
        QVERIFY(replyCrcValid(reply));
        QCOMPARE(after, before);
        return;
    }
    // An accepted write is answered with its first six bytes, from slave to register count, and a
    // new CRC.
    QCOMPARE(reply, withCrc(write.left(6)));
    QCOMPARE(after.mid(3, 6), readBack);
    // The six bytes reappear from byte 35 of the system block, where refreshBlock reads the
    // inverter, the unit byte and the battery type.
    QCOMPARE(block.mid(35, 6), readBack);
}

// Writes that ask for data (the BMS and history mailboxes, the mode word of
// a second pass) are told apart from those that would change the battery.
void TstSim::writeCounts_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("settingWrites");
    // writeCount counts every write request; settingWriteCount counts only those outside the data
    // mailboxes and the mode word. A refused configuration write, an unknown register and the
    // transfer block still count as setting writes, and a read counts as neither.
    QTest::newRow("BMS select") << built("01 10 05 50 00 02 04 00 01 81 00") << 1 << 0;
    QTest::newRow("BMS number alone") << built("01 10 05 50 00 01 02 00 02") << 1 << 0;
    QTest::newRow("history select") << built("01 10 05 A0 00 02 04 00 00 81 00") << 1 << 0;
    QTest::newRow("mode word") << built("01 10 01 00 00 03 06 4B 56 4D 52 54 00") << 1 << 0;
    QTest::newRow("configuration") << built(QLatin1String(Frames::ConfigWritePrefix) + " 05 25 02 01 01 00")
                                   << 1 << 1;
    QTest::newRow("configuration refused")
        << built(QLatin1String(Frames::ConfigWritePrefix) + " FF 25 09 01 01 00") << 1 << 1;
    QTest::newRow("unknown register") << built("01 10 07 00 00 01 02 00 01") << 1 << 1;
    QTest::newRow("firmware transfer block") << built("01 10 05 F0 00 01 02 00 01") << 1 << 1;
    QTest::newRow("read") << fixed(Frames::ConfigRead) << 0 << 0;
}

void TstSim::writeCounts()
{
    QFETCH(QByteArray, request);
    QFETCH(int, writes);
    QFETCH(int, settingWrites);
    SimDevice device(QStringLiteral("hv"));
    // One request at time 0 on a new device, so both counts start from zero.
    device.handle(request, 0);
    QCOMPARE(device.writeCount(), writes);
    QCOMPARE(device.settingWriteCount(), settingWrites);
}

// ---- BMS data mailbox ----------------------------------------------------------

void TstSim::bmsMailbox_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("bms");
    QTest::addColumn<int>("cells"); // cells in the first pass

    // The hv BMS show 128 cells in a first pass and the lv BMS 16.
    QTest::newRow("hv BMS1") << "hv" << 1 << 128;
    QTest::newRow("hv BMS2") << "hv" << 2 << 128;
    QTest::newRow("lv BMS3") << "lv" << 3 << 16;
}

void TstSim::bmsMailbox()
{
    QFETCH(QString, profile);
    QFETCH(int, bms);
    QFETCH(int, cells);

    SimDevice device(profile);
    const qint64 start = 1000;
    const QByteArray select =
        built(QLatin1String(Frames::BmsRequestPrefix) + hex4(bms) + QLatin1String(Frames::BmsRequestTail));
    // The BMS number lands big-endian in bytes 7 and 8, followed by the request tail; the
    // char(bms) comparison only holds for numbers below 256.
    QCOMPARE(select.mid(7, 4), QByteArray("\x00", 1) + char(bms) + QByteArray("\x81\x00", 2));
    const QByteArray echo = device.handle(select, start);
    QCOMPARE(echo, withCrc(select.left(6)));

    // Not ready at once, ready some time later.
    QCOMPARE(reg(device.handle(fixed(Frames::BmsPoll), start), 0), quint16(0x8100));
    // Polled at the moment of the select the status is the not-ready word; polled 3000 ms later it
    // is the ready word.
    QCOMPARE(reg(device.handle(fixed(Frames::BmsPoll), start + 3000), 0), quint16(0x8801));

    QByteArray block;
    for (int step = 1; step <= 4; ++step) {
        // Every chunk reply is 135 bytes, the last one too, though only 36 of its bytes belong to
        // the block.
        const QByteArray chunk = device.handle(fixed(Frames::BmsData), start + 3000 + 500 * step);
        QCOMPARE(chunk.size(), 135);
        QVERIFY(replyCrcValid(chunk));
        block.append(chunk.mid(5, step < 4 ? 128 : 36));
    }
    // The block is compared with bmsBlock at the select time, not at the later chunk times, so the
    // data are fixed when requested.
    QCOMPARE(block.size(), 420);
    // The data are those of the moment of the request.
    QCOMPARE(block, device.bmsBlock(bms, 0, start));

    // The block is self-consistent: extremes and their cell numbers.
    QVector<int> mv;
    // Cell voltages sit from byte 96 as 128 words; slots past the BMS's cell count must be zero.
    for (int i = 0; i < cells; ++i)
        mv.append(blockWord(block, 96 + 2 * i));
    for (int i = cells; i < 128; ++i)
        QCOMPARE(blockWord(block, 96 + 2 * i), quint16(0));
    // live.bms takes a zero-based index, so BMS 1 is index 0.
    const SimBmsLive live = device.live().bms(bms - 1, start);
    QCOMPARE(int(blockWord(block, 0)), int(*std::max_element(live.cellsMv.cbegin(), live.cellsMv.cend())));
    QCOMPARE(int(blockWord(block, 2)), *std::min_element(mv.cbegin(), mv.cend()));
    // Bytes 4 and 5 hold the one-based numbers of the highest and lowest cells, checked against
    // the live list and against the block's own cell words.
    const int hiNo = quint8(block[4]), loNo = quint8(block[5]);
    QCOMPARE(int(live.cellsMv.at(hiNo - 1)), int(blockWord(block, 0)));
    QCOMPARE(int(blockWord(block, 96 + 2 * (loNo - 1))), int(blockWord(block, 2)));
    // Temperatures sit one signed byte each from byte 354. Bytes 10 and 11 hold the one-based
    // sensor numbers of the highest and lowest, whose bytes must equal the words at 6 and 8.
    QCOMPARE(int(qint8(block[354 + quint8(block[10]) - 1])), int(blockSigned(block, 6)));
    QCOMPARE(int(qint8(block[354 + quint8(block[11]) - 1])), int(blockSigned(block, 8)));
    QVERIFY(block.mid(66, 19).startsWith(device.profile().serial.left(3)));
    // Total voltage (0.1 V) is the sum of the cells.
    const int sum = std::accumulate(live.cellsMv.cbegin(), live.cellsMv.cend(), 0);
    // Integer division truncates: 128 cells of 3300 mV sum to 422400 and give 4224.
    QCOMPARE(int(blockWord(block, 40)), sum / 100);
}

void TstSim::bmsSecondPass()
{
    SimDevice device(QStringLiteral("hv"));
    qint64 now = 0;
    const QByteArray first = readBmsBlock(device, 1, now);
    QCOMPARE(first.size(), 420);

    // The golden mode word makes the next BMS read start at module 5; its echo must match the
    // golden echo text.
    const QByteArray mode = fixed(Frames::ModeWrite);
    const QByteArray echo = device.handle(mode, now);
    QCOMPARE(frameHex(echo), QString::fromLatin1(Frames::ModeWriteEcho));

    // The clock is saved before the read because readBmsBlock advances it; the data compared are
    // those of the select moment.
    const qint64 secondAt = now;
    const QByteArray second = readBmsBlock(device, 1, now);
    QCOMPARE(second.size(), 420);
    // Module 5: cells 129 to 160 of the tower come first.
    const SimBmsLive live = device.live().bms(0, secondAt);
    // An hv BMS holds 160 cells, so the second pass has 32 left: block slots 0 to 31 carry live
    // cells 128 to 159, and slot 32 is zero.
    QCOMPARE(live.cellsMv.size(), 160);
    for (int i = 0; i < 32; ++i)
        QCOMPARE(blockWord(second, 96 + 2 * i), live.cellsMv.at(128 + i));
    QCOMPARE(blockWord(second, 96 + 2 * 32), quint16(0));

    // The mode holds for one request only.
    const qint64 thirdAt = now;
    const QByteArray third = readBmsBlock(device, 1, now);
    QCOMPARE(blockWord(third, 96), device.live().bms(0, thirdAt).cellsMv.at(0));

    // Another mode word does not switch.
    QString other = QStringLiteral("01 10 01 00 00 03 06 41 42 43 44 45 00");
    // A mode word with other data bytes is still accepted with an 8-byte echo, but the following
    // read starts again at the first cell.
    QCOMPARE(device.handle(built(other), now).size(), 8);
    const qint64 fourthAt = now;
    const QByteArray fourth = readBmsBlock(device, 1, now);
    QCOMPARE(blockWord(fourth, 96), device.live().bms(0, fourthAt).cellsMv.at(0));
}

void TstSim::mailboxUnknownDevice_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QByteArray>("poll");
    QTest::addColumn<int>("index");

    // For hv, BMS 0 and BMS 3 do not exist, and history index 0 is the BMU, so the unknown history
    // devices are 3 and 64.
    QTest::newRow("BMS 0") << Frames::BmsRequestPrefix << fixed(Frames::BmsPoll) << 0;
    QTest::newRow("BMS 3 of 2") << Frames::BmsRequestPrefix << fixed(Frames::BmsPoll) << 3;
    QTest::newRow("history of BMS 3 of 2") << Frames::HistoryRequestPrefix << fixed(Frames::HistoryPoll) << 3;
    QTest::newRow("history of BMS 64 of 2")
        << Frames::HistoryRequestPrefix << fixed(Frames::HistoryPoll) << 64;
}

void TstSim::mailboxUnknownDevice()
{
    QFETCH(QString, prefix);
    QFETCH(QByteArray, poll);
    QFETCH(int, index);

    SimDevice device(QStringLiteral("hv"));
    // The select is echoed even for an unknown device; the refusal shows only in the polls.
    QCOMPARE(device.handle(built(prefix + hex4(index) + " 81 00"), 0).size(), 8);
    // Eleven polls 500 ms apart over 5 s must each be a 7-byte status and never the ready word.
    for (qint64 t = 0; t <= 5000; t += 500) {
        const QByteArray status = device.handle(poll, t);
        QCOMPARE(status.size(), 7);
        QVERIFY(reg(status, 0) != 0x8801);
    }
}

// ---- History --------------------------------------------------------------------

void TstSim::historyPaging()
{
    SimDevice device(QStringLiteral("hv"));
    qint64 now = 0;
    // Pages of the BMU and the BMS interleaved: each device keeps its place.
    const QList<QPair<int, int>> order = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 1}, {2, 1}, {1, 2}};
    for (const auto &[index, page] : order) {
        const QByteArray got = readHistoryPage(device, index, now);
        QCOMPARE(got.size(), 600);
        QCOMPARE(got, device.historyPage(index, page));
        now += 1000;
    }
    // A new reading, after a pause, starts at the newest records again.
    now += SimDevice::HistoryRewindMs + 1000;
    QCOMPARE(readHistoryPage(device, 1, now), device.historyPage(1, 0));
    QCOMPARE(readHistoryPage(device, 1, now), device.historyPage(1, 1));

    // Successive pages continue the log without gaps or repeats.
    QCOMPARE(device.historyPage(0, 0) + device.historyPage(0, 1), device.logs().log(0).left(1200));
    // Beyond the end of the log the records are erased.
    const int pages = device.historyPageCount(1);
    QVERIFY(pages >= 2);
    QCOMPARE(device.historyPage(1, pages), QByteArray(600, char(0xFF)));
}

void TstSim::historyContents_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("device");
    QTest::addColumn<QList<int>>("codes");

    // The event codes each log must contain at least once; the BMS list is 0 to 21 and 101 to 111.
    const QList<int> bmu = {0,   1,   2,   4,   5,   6,   7,   32,  33,  36,  38,  39,  101, 102,
                            103, 104, 105, 106, 111, 112, 113, 114, 115, 116, 117, 118, 120};
    QList<int> bms;
    for (int c = 0; c <= 21; ++c)
        bms.append(c);
    for (int c = 101; c <= 111; ++c)
        bms.append(c);
    QTest::newRow("hv BMU") << "hv" << 0 << bmu;
    QTest::newRow("hv BMS1") << "hv" << 1 << bms;
    QTest::newRow("hv BMS2") << "hv" << 2 << bms;
    QTest::newRow("lv BMU") << "lv" << 0 << bmu;
    QTest::newRow("lv BMS3") << "lv" << 3 << bms;
}

void TstSim::historyContents()
{
    QFETCH(QString, profile);
    QFETCH(int, device);
    QFETCH(QList<int>, codes);

    SimDevice sim(profile);
    const QByteArray log = sim.logs().log(device);
    // At least five pages of records, and a whole number of 30-byte records.
    QVERIFY(log.size() >= 5 * 600);
    QCOMPARE(log.size() % 30, 0);

    std::set<int> seen;
    QDateTime previous;
    // Walks the log one 30-byte record at a time; each record starts with its event code, and
    // times may never increase from one record to the next, though equal times are allowed.
    for (int at = 0; at < log.size(); at += 30) {
        const QByteArray r = log.mid(at, 30);
        seen.insert(quint8(r[0]));
        // Bytes 1 to 6 are year after 2000, month, day, hour, minute and second. An impossible
        // date makes the QDateTime invalid and fails with the record printed in hexadecimal.
        const int year = quint8(r[1]), month = quint8(r[2]), day = quint8(r[3]);
        const int hour = quint8(r[4]), minute = quint8(r[5]), second = quint8(r[6]);
        const QDateTime when(QDate(2000 + year, month, day), QTime(hour, minute, second), Qt::UTC);
        QVERIFY2(year < 100 && when.isValid(), qPrintable(QString::fromLatin1(r.toHex())));
        // Newest first.
        if (previous.isValid())
            QVERIFY(when <= previous);
        previous = when;
    }
    for (int code : codes)
        QVERIFY2(seen.count(code), qPrintable(QStringLiteral("code %1 missing").arg(code)));

    if (device == 0)
        return;
    // The first page of a BMS log holds "Events record" entries with
    // warnings of levels 2 and 3 and a fault (words low byte first).
    const QByteArray page = sim.historyPage(device, 0);
    bool level2 = false, level3 = false, fault = false;
    for (int k = 0; k < 20; ++k) {
        const QByteArray r = page.mid(30 * k, 30);
        // Only records with code 2 are examined among the twenty on the first page.
        if (r[0] != 2)
            continue;
        // Each check ORs both bytes of a word, so the result does not depend on their order.
        level2 |= (quint8(r[9]) | quint8(r[10])) != 0;
        level3 |= (quint8(r[11]) | quint8(r[12])) != 0;
        fault |= (quint8(r[13]) | quint8(r[14])) != 0;
    }
    QVERIFY(level2 && level3 && fault);
}

void TstSim::historyDeterministic()
{
    // Logs built from the same profile and seed must be equal byte for byte, and another seed must
    // change every device's log. The two BMS of one seed must also differ.
    const SimLogs a(SimProfile::byName(QStringLiteral("hv")), 7);
    const SimLogs b(SimProfile::byName(QStringLiteral("hv")), 7);
    const SimLogs c(SimProfile::byName(QStringLiteral("hv")), 8);
    for (int d = 0; d < a.deviceCount(); ++d) {
        QCOMPARE(a.log(d), b.log(d));
        QVERIFY(a.log(d) != c.log(d));
    }
    QVERIFY(a.log(1) != a.log(2));
}

// ---- Update transfers ------------------------------------------------------------

void TstSim::transferAccepted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("repeatEachPacket"); // every packet sent twice, as after a lost acknowledgement

    QTest::newRow("BMU firmware 300 bytes") << int(Kind::BmuFirmware) << 300 << false;
    // 256 bytes end on a packet boundary, so the last packet carries no data.
    QTest::newRow("BMU firmware 256 bytes, empty last packet") << int(Kind::BmuFirmware) << 256 << false;
    // 301 bytes leave a 45-byte last packet with an odd byte count.
    QTest::newRow("BMS firmware 301 bytes, odd last packet") << int(Kind::BmsFirmware) << 301 << false;
    QTest::newRow("BMS firmware 128 bytes, packets repeated") << int(Kind::BmsFirmware) << 128 << true;
    QTest::newRow("BMU firmware 1 byte") << int(Kind::BmuFirmware) << 1 << false;
    QTest::newRow("parameter table 1068 bytes") << int(Kind::ParameterTable) << 1068 << false;
}

void TstSim::transferAccepted()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(bool, repeatEachPacket);
    const Kind k = Kind(kind);

    SimDevice device(QStringLiteral("hv"));
    // The size doubles as the seed, so each row sends different bytes.
    const QByteArray image = testImage(size, quint32(size));
    // Firmware: version 3.12 into section B. Table: model index 2 (RXA), version 1.7.
    const QByteArray start = k == Kind::ParameterTable ? startFrame(k, 0x0002, 0x0107, 1068)
                                                       : startFrame(k, 0x030C, 0x0001, quint32(size));
    QCOMPARE(device.handle(start, 0), withCrc(start.left(6)));

    const QList<QByteArray> list = packets(image);
    for (int i = 0; i < list.size(); ++i) {
        const QByteArray packet = packetFrame(k, i + 1, list[i], i == list.size() - 1);
        // A repeated packet with the same number is echoed again like the first.
        for (int send = 0; send < (repeatEachPacket ? 2 : 1); ++send)
            QCOMPARE(device.handle(packet, 10 + i), withCrc(packet.left(6)));
    }
    // The confirm reply is 23 bytes. Bytes 7 and 8 are zero when the image was taken;
    // transferRefused expects them nonzero otherwise.
    const QByteArray result = device.handle(confirmRequest(k), 1000);
    QCOMPARE(result.size(), 23);
    QCOMPARE(result.mid(7, 2), QByteArray(2, '\0'));
    // lastImage must equal the sent bytes, so the packets were joined in order without their
    // headers.
    QCOMPARE(device.lastImage(k), image);

    // The new version shows in the next system information block.
    const QByteArray block = systemBlock(device, 2000);
    // Byte 29 holds the BMU firmware version and byte 33 its running section; bytes 31 and 34 hold
    // the same for the BMS. A table shows its version at byte 69.
    if (k == Kind::BmuFirmware) {
        QCOMPARE(blockWord(block, 29), quint16(0x030C)); // section B
        QCOMPARE(int(quint8(block[33])), 1);             // running section B
    } else if (k == Kind::BmsFirmware) {
        QCOMPARE(blockWord(block, 31), quint16(0x030C));
        QCOMPARE(int(quint8(block[34])), 1);
    } else {
        QCOMPARE(blockWord(block, 69), quint16(0x0107));
    }
}

void TstSim::tableFollowsConfiguredModel()
{
    // Battery type RXB (index 1) configured: a table for model 1 is taken,
    // one for model 2 (RXA, the type before) is not.
    SimDevice device(QStringLiteral("hv"));
    // The third configuration byte, 01, selects battery type RXB; the write must be accepted with
    // its 8-byte echo.
    QCOMPARE(device.handle(built(QLatin1String(Frames::ConfigWritePrefix) + " 05 05 01 01 01 00"), 0).size(),
             8);
    const QByteArray table = testImage(1068, 5);
    // Model 2 is tried first and refused, then model 1 is taken, so the stored table can only come
    // from the second transfer.
    for (int model : {2, 1}) {
        device.handle(startFrame(Kind::ParameterTable, quint16(model), 0x0108, 1068), 0);
        const QList<QByteArray> list = packets(table);
        for (int i = 0; i < list.size(); ++i)
            device.handle(packetFrame(Kind::ParameterTable, i + 1, list[i], i == list.size() - 1), 10);
        const bool done =
            device.handle(confirmRequest(Kind::ParameterTable), 20).mid(7, 2) == QByteArray(2, '\0');
        QCOMPARE(done, model == 1);
    }
    QCOMPARE(device.lastImage(Kind::ParameterTable), table);
}

void TstSim::transferRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");      // image bytes actually sent
    QTest::addColumn<int>("announced"); // length in the start frame
    QTest::addColumn<QString>("fault");

    // The rows with an empty fault differ only in the bytes sent against the length announced, or
    // in a size the kind does not take.
    QTest::newRow("short image") << int(Kind::BmuFirmware) << 300 << 400 << "";
    QTest::newRow("long image") << int(Kind::BmsFirmware) << 400 << 300 << "";
    QTest::newRow("packet 2 skipped") << int(Kind::BmuFirmware) << 400 << 400 << "skip";
    QTest::newRow("packets swapped") << int(Kind::BmsFirmware) << 400 << 400 << "swap";
    QTest::newRow("length field wrong") << int(Kind::BmuFirmware) << 300 << 300 << "length";
    QTest::newRow("no start frame") << int(Kind::BmuFirmware) << 300 << 300 << "nostart";
    QTest::newRow("empty firmware") << int(Kind::BmuFirmware) << 0 << 0 << "";
    QTest::newRow("table of 1000 bytes") << int(Kind::ParameterTable) << 1000 << 1000 << "";
    QTest::newRow("table for another model") << int(Kind::ParameterTable) << 1068 << 1068 << "model";
    QTest::newRow("table cut short") << int(Kind::ParameterTable) << 1000 << 1068 << "";
}

void TstSim::transferRefused()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(int, announced);
    QFETCH(QString, fault);
    const Kind k = Kind(kind);

    SimDevice device(QStringLiteral("hv"));
    const QByteArray image = testImage(size, 99);
    // The model row announces table model 0 instead of 2, the hv device's configured type.
    const quint16 first = k == Kind::ParameterTable ? (fault == QLatin1String("model") ? 0 : 2) : 0x030C;
    const quint16 second = k == Kind::ParameterTable ? 0x0107 : 0x0000;
    // Without a start frame, the packets arrive with no transfer open.
    if (fault != QLatin1String("nostart"))
        device.handle(startFrame(k, first, second, quint32(announced)), 0);

    QList<QByteArray> list = packets(image);
    QList<int> numbers;
    for (int i = 1; i <= list.size(); ++i)
        numbers.append(i);
    if (fault == QLatin1String("skip")) {
        // Removing index 1 drops packet 2 together with its number, so the device sees numbers 1,
        // 3, 4.
        list.removeAt(1);
        numbers.removeAt(1);
    }
    if (fault == QLatin1String("swap")) {
        // Packets 1 and 2 travel in reverse order, each with its own number.
        list.swapItemsAt(0, 1);
        numbers.swapItemsAt(0, 1);
    }
    for (int i = 0; i < list.size(); ++i) {
        QByteArray packet = packetFrame(k, numbers[i], list[i], i == list.size() - 1);
        if (fault == QLatin1String("length") && i == list.size() - 1) {
            // Byte 12 is the low byte of the data length field. The CRC is recomputed so the frame
            // passes the checksum and only its content is wrong.
            packet[12] = char(packet[12] + 2); // the length field disagrees with the data
            packet = withCrc(packet.left(packet.size() - 2));
        }
        const QByteArray reply = device.handle(packet, 10 + i);
        QVERIFY(replyCrcValid(reply)); // always an answer, echo or exception
    }
    const QByteArray result = device.handle(confirmRequest(k), 1000);
    QCOMPARE(result.size(), 23);
    // The confirm reply carries a nonzero status, and nothing is stored.
    QVERIFY(result.mid(7, 2) != QByteArray(2, '\0'));
    QVERIFY(device.lastImage(k).isEmpty());
}

// ---- Frames that get no answer or an exception -------------------------------------

void TstSim::requestsIgnoredOrRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // without CRC; empty = no answer

    // A frame with a bad CRC gets no answer, and neither do frames for slave 2, broadcasts to
    // address 0, or frames too short to hold a CRC.
    QTest::newRow("bad CRC") << hexTextToBytes("01 03 00 00 00 66 C5 E1") << QByteArray();
    QTest::newRow("CRC bytes swapped") << hexTextToBytes("01 03 00 00 00 66 E0 C5") << QByteArray();
    QTest::newRow("slave 2") << built("02 03 00 00 00 66") << QByteArray();
    QTest::newRow("broadcast") << built("00 10 00 10 00 01 02 05 25") << QByteArray();
    QTest::newRow("two bytes") << hexTextToBytes("01 03") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Exception codes follow Modbus: 01 for an unsupported function, 02 for an address outside a
    // block, and 03 for a bad count or value.
    QTest::newRow("function 06") << built("01 06 00 10 00 01") << hexTextToBytes("01 86 01");
    QTest::newRow("function 04") << built("01 04 00 00 00 01") << hexTextToBytes("01 84 01");
    // The first block is 0x66 (102) registers from 0x0000, so 0x0066 is the first register past
    // it, and 0x0060 + 8 = 0x0068 crosses its end.
    QTest::newRow("read 0x0066") << built("01 03 00 66 00 01") << hexTextToBytes("01 83 02");
    QTest::newRow("read 0x0060 x 8 crosses the end")
        << built("01 03 00 60 00 08") << hexTextToBytes("01 83 02");
    // The 0x0500 window is 25 (0x19) registers long, so 0x0519 is just past it.
    QTest::newRow("read 0x0519") << built("01 03 05 19 00 01") << hexTextToBytes("01 83 02");
    QTest::newRow("read 0x0590 x 16 leaves the window")
        << built("01 03 05 90 00 10") << hexTextToBytes("01 83 02");
    QTest::newRow("read 0 registers") << built("01 03 00 00 00 00") << hexTextToBytes("01 83 03");
    QTest::newRow("read 126 registers") << built("01 03 00 00 00 7E") << hexTextToBytes("01 83 03");
    // 125 registers is the largest read (its reply, 5 + 250 bytes, still fits
    // one frame): the count passes, and from 0x0000 the read is refused only
    // because it runs past the 102 registers of the block (02, not 03).
    QTest::newRow("read 125 registers, count accepted, 0x0000 x 125 crosses the end")
        << built("01 03 00 00 00 7D") << hexTextToBytes("01 83 02");
    // A write to a block that is only read is refused as an address fault.
    QTest::newRow("write 0x0000") << built("01 10 00 00 00 01 02 54 30") << hexTextToBytes("01 90 02");
    QTest::newRow("write 0x0500") << built("01 10 05 00 00 01 02 00 10") << hexTextToBytes("01 90 02");
    // One register must come with two data bytes; three bytes give 03.
    QTest::newRow("write byte count odd")
        << built("01 10 00 10 00 01 03 05 25 00") << hexTextToBytes("01 90 03");
    QTest::newRow("mailbox command 0x1234")
        << built("01 10 05 50 00 02 04 00 01 12 34") << hexTextToBytes("01 90 03");
    // One extra byte before the CRC makes the length wrong for a read; it is answered with 03
    // rather than ignored.
    QTest::newRow("read request too long") << built("01 03 00 00 00 01 00") << hexTextToBytes("01 83 03");
}

void TstSim::requestsIgnoredOrRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    SimDevice device(QStringLiteral("hv"));
    const QByteArray got = device.handle(request, 0);
    if (reply.isEmpty()) {
        QVERIFY(got.isEmpty());
        return;
    }
    // Expected replies are written without CRC; withCrc appends it for the comparison.
    QCOMPARE(got, withCrc(reply));
}

void TstSim::garbageNeverCrashes()
{
    SimDevice device(QStringLiteral("lv"));
    // A fixed seed makes the 20000 random frames the same on every run.
    QRandomGenerator random(2024);
    int answered = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes(random.bounded(0, 300), '\0');
        for (char &c : bytes)
            c = char(random.bounded(256));
        // Every odd frame of at least four bytes is rewritten for slave 1 with function 03 or 10
        // and a valid CRC, so it passes the checksum and reaches the request decoding.
        if (i % 2 && bytes.size() >= 4) {
            bytes[0] = 0x01; // for this slave, with a good CRC
            bytes[1] = char(random.bounded(2) ? 0x03 : 0x10);
            bytes = withCrc(bytes.left(bytes.size() - 2));
        }
        const QByteArray reply = device.handle(bytes, i);
        // No reply may exceed 256 bytes, and every reply must carry a valid CRC.
        QVERIFY(reply.size() <= 256);
        if (!reply.isEmpty()) {
            QVERIFY(replyCrcValid(reply));
            ++answered;
        }
    }
    // At least one frame must have been answered, so the test covers replies and not only silence.
    QVERIFY(answered > 0);
    // The device still works.
    QCOMPARE(systemBlock(device, 30000).size(), 81);
}

// ---- TCP front ---------------------------------------------------------------------

void TstSim::serverCountingFaults_data()
{
    QTest::addColumn<int>("corruptEvery");
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<int>("disconnectAfter");
    QTest::addColumn<QString>("outcomes"); // per request: ok, bad (CRC), none; "closed" after the last

    // Each word is the outcome of one request in turn; "closed" checks the connection after the
    // last one.
    QTest::newRow("no fault") << 0 << 0 << 0 << "ok ok ok ok";
    QTest::newRow("corrupt every 2") << 2 << 0 << 0 << "ok bad ok bad";
    QTest::newRow("drop every 3") << 0 << 3 << 0 << "ok ok none ok ok none";
    QTest::newRow("disconnect after 2") << 0 << 0 << 2 << "ok ok closed";
    // Dropping takes the place of corruption when both counts match: request 2 is corrupted, 3
    // dropped, 4 corrupted, and 6 dropped although it is also a multiple of 2.
    QTest::newRow("corrupt 2, drop 3") << 2 << 3 << 0 << "ok bad none bad ok none";
}

void TstSim::serverCountingFaults()
{
    QFETCH(int, corruptEvery);
    QFETCH(int, dropEvery);
    QFETCH(int, disconnectAfter);
    QFETCH(QString, outcomes);

    SimOptions options;
    options.corruptEvery = corruptEvery;
    options.dropEvery = dropEvery;
    options.disconnectAfter = disconnectAfter;
    SimServer server(options);
    QVERIFY(server.listen(0));
    // Listening on port 0 lets the system choose a free port.
    QVERIFY(server.serverPort() != 0);

    Client client(server.serverPort());
    QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    const QByteArray request = fixed(Frames::ConfigRead);
    for (const QString &outcome : outcomes.split(QLatin1Char(' '))) {
        if (outcome == QLatin1String("closed")) {
            // After the last allowed reply the server closes the connection, yet a new connection
            // is still answered.
            QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
            // A new connection is served again.
            Client again(server.serverPort());
            again.send(request);
            QTRY_COMPARE(again.received.size(), 11);
            continue;
        }
        const int before = server.replyCount();
        client.received.clear();
        client.send(request);
        // replyCount grows even for a dropped reply, so the wait ends once the request was
        // handled, whether or not bytes went out.
        QTRY_COMPARE(server.replyCount(), before + 1);
        if (outcome == QLatin1String("none")) {
            // A dropped reply is confirmed by waiting 100 ms and finding nothing received.
            QTest::qWait(100);
            QVERIFY(client.received.isEmpty());
            continue;
        }
        QTRY_COMPARE(client.received.size(), 11);
        QCOMPARE(replyCrcValid(client.received), outcome == QLatin1String("ok"));
        // Even a corrupted reply keeps its first nine bytes, so the damage lies in the two CRC
        // bytes.
        QCOMPARE(client.received.left(9), QByteArray("\x01\x03\x06\x05\x25\x02\x01\x01\x00", 9));
    }
}

void TstSim::serverSplit()
{
    SimOptions options;
    options.split = true;
    SimServer server(options);
    QVERIFY(server.listen(0));
    QSignalSpy sent(&server, &SimServer::bytesSent);

    Client client(server.serverPort());
    QElapsedTimer clock;
    clock.start();
    client.send(fixed(Frames::RefreshFirst));
    QTRY_COMPARE(client.received.size(), 209);
    // The reply may not arrive before the split gap, less 2 ms of timer slack.
    QVERIFY(clock.elapsed() >= SimServer::SplitGapMs - 2);
    QVERIFY(replyCrcValid(client.received));
    // Two writes, neither a whole frame.
    QCOMPARE(sent.count(), 2);
    const QByteArray a = sent.at(0).at(0).toByteArray(), b = sent.at(1).at(0).toByteArray();
    QVERIFY(!replyCrcValid(a) && !replyCrcValid(b));
    QCOMPARE(a + b, client.received);
}

void TstSim::serverCoalesce()
{
    SimOptions options;
    options.coalesce = true;
    SimServer server(options);
    QVERIFY(server.listen(0));
    QSignalSpy sent(&server, &SimServer::bytesSent);

    Client client(server.serverPort());
    client.send(fixed(Frames::ConfigRead));
    QTRY_COMPARE(server.replyCount(), 1);
    // After 150 ms the first reply is still held back; it leaves only together with the next one.
    QTest::qWait(150);
    QVERIFY(client.received.isEmpty()); // held back
    client.send(fixed(Frames::RefreshSecond));
    QTRY_COMPARE(client.received.size(), 11 + 55);
    QCOMPARE(sent.count(), 1); // both in one write
    QVERIFY(replyCrcValid(client.received.left(11)));
    QVERIFY(replyCrcValid(client.received.mid(11)));
    // Byte 13 is the byte count of the second reply, right after the 11-byte first one: 0x32 is 50
    // data bytes, the 25 registers of the second refresh read.
    QCOMPARE(quint8(client.received[13]), quint8(0x32)); // the second reply's byte count
}

void TstSim::serverDelay()
{
    SimOptions options;
    options.delayMs = 200;
    SimServer server(options);
    QVERIFY(server.listen(0));

    Client client(server.serverPort());
    QElapsedTimer clock;
    clock.start();
    client.send(fixed(Frames::ConfigRead));
    QTRY_COMPARE(server.replyCount(), 1);
    QTRY_COMPARE(client.received.size(), 11);
    // At least 195 ms against the 200 ms delay, leaving 5 ms of timer slack.
    QVERIFY2(clock.elapsed() >= 195, qPrintable(QString::number(clock.elapsed())));
}

void TstSim::serverNeverReady()
{
    SimOptions options;
    options.neverReady = true;
    SimServer server(options);
    // With the mailbox delay at zero, only the neverReady switch can keep the status from becoming
    // the ready word.
    server.device().setMailboxDelayMs(0);
    QVERIFY(server.listen(0));

    Client client(server.serverPort());
    // The history select is echoed in 8 bytes; the polls that follow, 50 ms apart, must all give
    // the not-ready word.
    client.send(built(QLatin1String(Frames::HistoryRequestPrefix) + "0000" + Frames::HistoryRequestTail));
    QTRY_COMPARE(client.received.size(), 8);
    for (int poll = 0; poll < 3; ++poll) {
        client.received.clear();
        QTest::qWait(50);
        client.send(fixed(Frames::HistoryPoll));
        QTRY_COMPARE(client.received.size(), 7);
        QCOMPARE(reg(client.received, 0), quint16(0x8100));
    }
}

void TstSim::serverUnknownFunction()
{
    SimOptions options;
    SimServer server(options);
    QVERIFY(server.listen(0));

    Client client(server.serverPort());
    // Garbage and a frame for another slave first, then two frames in one
    // delivery, then a frame cut into single bytes.
    client.send(QByteArray("\xFF\x00\x13", 3) + built("02 03 00 00 00 01"));
    // Three junk bytes followed by a valid frame for slave 2: one request is counted and nothing
    // is answered.
    QTRY_COMPARE(server.requestCount(), 1);
    QTest::qWait(20);
    QVERIFY(client.received.isEmpty());
    // A function without a length rule is taken whole from its delivery.
    client.send(built("01 06 00 10 00 01"));
    QTRY_COMPARE(client.received, withCrc(hexTextToBytes("01 86 01")));
    client.received.clear();
    // Two frames in one delivery get two replies, of 11 and 7 bytes.
    client.send(fixed(Frames::ConfigRead) + fixed(Frames::HistoryPoll));
    QTRY_COMPARE(client.received.size(), 11 + 7);
    client.received.clear();
    // The configuration read, sent one byte every 5 ms, is gathered into one frame and answered
    // once.
    for (char byte : fixed(Frames::ConfigRead)) {
        client.send(QByteArray(1, byte));
        QTest::qWait(5);
    }
    QTRY_COMPARE(client.received.size(), 11);
}

// ---- bmu-sim -------------------------------------------------------------------------

void TstSim::serverRefusesUnknownProfile()
{
    SimOptions options;
    options.profile = QStringLiteral("mv");
    SimServer server(options);
    // An unknown profile makes listen fail with an error that names the profile.
    QVERIFY(!server.listen(0));
    QVERIFY(server.errorString().contains(QLatin1String("mv")));

    SimServer good{SimOptions()};
    QVERIFY(good.listen(0));
    // A default server listens on the loopback address only.
    QCOMPARE(good.serverAddress(), QHostAddress(QHostAddress::LocalHost));
}

void TstSim::exceptionSwitchText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("written"); // text() of what was read

    // Accepted text is an optional function followed by @, a register of up to four hex digits
    // with optional 0x, and an optional decimal #N from 1, then a colon and a nonzero code of up
    // to two hex digits. text() writes the register with four digits and the code with two, in
    // upper case, and leaves out a missing function or N.
    QTest::newRow("0500:04") << "0500:04" << true << 0 << 0x0500 << 0 << 0x04 << "0500:04";
    QTest::newRow("0x0500:0x04") << "0x0500:0x04" << true << 0 << 0x0500 << 0 << 0x04 << "0500:04";
    QTest::newRow("03@0x10:2") << "03@0x10:2" << true << 0x03 << 0x0010 << 0 << 0x02 << "03@0010:02";
    QTest::newRow("10@05f7#2:0b") << "10@05f7#2:0b" << true << 0x10 << 0x05F7 << 2 << 0x0B << "10@05F7#2:0B";
    QTest::newRow("FFFF#123456789:FF")
        << "FFFF#123456789:FF" << true << 0 << 0xFFFF << 123456789 << 0xFF << "FFFF#123456789:FF";
    QTest::newRow("no code") << "0500" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("no register") << ":04" << false << 0 << 0 << 0 << 0 << "";
    // 06 is refused as a function, although 03 and 10 are taken.
    QTest::newRow("function 06") << "06@0500:04" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("register of five digits") << "10000:04" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("N of 0") << "0500#0:04" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("N in hexadecimal") << "0500#A:04" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("code 00") << "0500:00" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("code of three digits") << "0500:104" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("a blank") << "0500: 04" << false << 0 << 0 << 0 << 0 << "";
    QTest::newRow("empty") << "" << false << 0 << 0 << 0 << 0 << "";
}

void TstSim::exceptionSwitchText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    SimException e;
    QString error;
    // parse returns false and fills the error text on failure; on success the error stays empty.
    QCOMPARE(SimException::parse(text, &e, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        return;
    QTEST(e.function, "function");
    QTEST(int(e.first), "first");
    QTEST(e.nth, "nth");
    QTEST(int(e.code), "code");
    QTEST(e.text(), "written");
    // Parsing the written text again must give the same text, so the written form is stable.
    SimException again;
    QVERIFY(SimException::parse(e.text(), &again));
    QCOMPARE(again.text(), e.text());
}

void TstSim::serverExceptionSwitch_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("requests"); // hex text, CRC appended
    QTest::addColumn<QStringList>("answers");  // "served", or the exception reply without CRC

    const QString configRead = "01 03 00 10 00 03";
    const QString configWrite = "01 10 00 10 00 03 06 0A 05 02 01 01 00";
    const QString poll = "01 03 05 51 00 01";
    // Function 03 limits the rule to reads, so the write to the same register is served.
    QTest::newRow("every read of 0x0010, the write served")
        << QStringList{"03@0010:02"} << QStringList{configRead, configWrite, configRead}
        << QStringList{"01 83 02", "served", "01 83 02"};
    // Without a function the rule hits both requests: the write gets 0x90 04 and the read 0x83 04.
    QTest::newRow("either function at 0x0010")
        << QStringList{"0010:04"} << QStringList{configWrite, configRead}
        << QStringList{"01 90 04", "01 83 04"};
    // #2 refuses only the second matching request; the first and third are served.
    QTest::newRow("only the second read of 0x0010")
        << QStringList{"03@0010#2:06"} << QStringList{configRead, configRead, configRead}
        << QStringList{"served", "01 83 06", "served"};
    QTest::newRow("another register is served")
        << QStringList{"0500:04"} << QStringList{configRead, poll} << QStringList{"served", "served"};
    // Each switch counts its own matches. The first poll and the second configuration read are
    // served, the first configuration read gets 0A, and the second poll gets 0B.
    QTest::newRow("two switches, each counting its own")
        << QStringList{"0551#2:0B", "0010#1:0A"} << QStringList{poll, configRead, poll, configRead}
        << QStringList{"served", "01 83 0A", "01 83 0B", "served"};
}

// A refused request never reaches the device: a refused write stores nothing.
void TstSim::serverExceptionSwitch()
{
    QFETCH(QStringList, rules);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, answers);

    SimOptions options;
    for (const QString &text : rules) {
        SimException e;
        QVERIFY(SimException::parse(text, &e));
        options.exceptions.append(e);
    }
    SimServer server(options);
    QVERIFY(server.listen(0));
    // A second device of the same profile is given only the served requests, so its registers show
    // what the server's device should hold.
    SimDevice model(options.profile); // the same device, never refused
    Client client(server.serverPort());
    for (int i = 0; i < requests.size(); ++i) {
        const QByteArray request = built(requests.at(i));
        client.received.clear();
        client.send(request);
        // Waits until a whole reply with a valid CRC has arrived.
        QTRY_VERIFY(replyCrcValid(client.received));
        if (answers.at(i) == QLatin1String("served")) {
            QCOMPARE(client.received, model.handle(request, 0));
        } else {
            QCOMPARE(client.received, built(answers.at(i)));
        }
    }
    // Refused requests still count as received by the server.
    QCOMPARE(server.requestCount(), requests.size());
    // What the device holds is what the model holds after the served requests.
    for (quint16 address = 0x0010; address <= 0x0012; ++address) {
        quint16 served = 0, own = 0;
        // Registers 0x0010 to 0x0012 must agree on both devices, so a refused write left nothing
        // behind.
        QVERIFY(server.device().registerValue(address, 0, &served));
        QVERIFY(model.registerValue(address, 0, &own));
        QCOMPARE(served, own);
    }
}

void TstSim::bmuSimProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstSim::bmuSimProgram()
{
    QFETCH(int, signal);
    QProcess sim;
    sim.setProgram(QStringLiteral(BMU_SIM_PATH));
    sim.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--profile"),
                      QStringLiteral("lv"), QStringLiteral("--verbose")});
    sim.start();
    QVERIFY(sim.waitForStarted(5000));
    // With port 0 the program picks a port and announces it in its first output line, which the
    // pattern must match exactly.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QString line = QString::fromLatin1(sim.readLine());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\n$")).match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    const quint16 port = quint16(match.captured(1).toUInt());
    QVERIFY(port != 0);

    Client client(port);
    client.send(fixed(Frames::RefreshFirst));
    // The lv profile's serial, starting with T02, follows the three header bytes.
    QTRY_COMPARE(client.received.size(), 209);
    QVERIFY(client.received.mid(3).startsWith("T02"));
    client.socket.disconnectFromHost();

    // End it by its own process id only.
    if (signal == SIGTERM)
        sim.terminate();
    else
        QCOMPARE(::kill(pid_t(sim.processId()), SIGINT), 0);
    // Either signal must end the program within 10 s, normally and with exit code 0.
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // Verbose: the request was logged.
    QVERIFY(sim.readAllStandardError().contains("010300000066C5E0"));
}

void TstSim::bmuSimRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row carries one bad value: an unknown profile, a negative count, a port above 65535, or
    // an exception rule that fails parsing. A good rule placed before a bad one does not save it.
    QTest::newRow("--profile xx") << QStringList{"--port", "0", "--profile", "xx"};
    QTest::newRow("--drop-every -1") << QStringList{"--port", "0", "--drop-every", "-1"};
    QTest::newRow("--port 70000") << QStringList{"--port", "70000"};
    QTest::newRow("--exception 0500") << QStringList{"--port", "0", "--exception", "0500"};
    QTest::newRow("--exception 06@0500:04") << QStringList{"--port", "0", "--exception", "06@0500:04"};
    QTest::newRow("a good --exception, then a bad one")
        << QStringList{"--port", "0", "--exception", "0500:04", "--exception", "0500#0:04"};
}

void TstSim::bmuSimRefusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(QStringLiteral(BMU_SIM_PATH), arguments);
    // The program must stop by itself with a nonzero code, exit normally rather than crash, and
    // never print its listening line.
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(!sim.readAllStandardOutput().contains("listening"));
}

// Runs the tests under a QCoreApplication; the TCP and process tests need its event loop but no
// display.
QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
