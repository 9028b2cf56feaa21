// The frame facts every layer shares: the register readers at and beyond a
// frame's edges, exception replies told from data, and the names of the
// exception codes as the Modbus application protocol gives them.

#include "link/modbus.h"

#include <QtTest>

#include <climits>

namespace {

// Lets rows write frames as hex text. QByteArray::fromHex skips characters that are not hex
// digits, so spaces can group fields: "01 8100 0003" gives five bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TstModbus : public QObject
{
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void appendWordIsHighByteFirst();
    void exceptionReplies_data();
    void exceptionReplies();
    void exceptionNames_data();
    void exceptionNames();
    void refusalReason_data();
    void refusalReason();
};

// Every value below is worked out by hand from the bytes of the row: high
// byte first, and a byte outside the frame reads 0.
void TstModbus::readers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("signedWord");
    // QTest checks each column's type against the values streamed into the rows, so longWord needs
    // quint32(...) in every row while the other columns take plain ints.
    QTest::addColumn<quint32>("longWord");

    const QByteArray exception = hex("018302C0F1"); // an exception reply, CRC included
    QTest::newRow("01 83 02 C0 F1 at 0") << exception << 0 << 0x01 << 0x0183 << 0x0183 << quint32(0x018302C0);
    QTest::newRow("01 83 02 C0 F1 at 2, the code")
        << exception << 2 << 0x02 << 0x02C0 << 0x02C0 << quint32(0x02C0F100);
    QTest::newRow("01 83 02 C0 F1 at 3, the CRC")
        << exception << 3 << 0xC0 << 0xC0F1 << (0xC0F1 - 0x10000) << quint32(0xC0F10000);
    QTest::newRow("01 83 02 C0 F1 at 4, the last byte")
        << exception << 4 << 0xF1 << 0xF100 << (0xF100 - 0x10000) << quint32(0xF1000000);
    QTest::newRow("01 83 02 C0 F1 at 5, just past the end") << exception << 5 << 0 << 0 << 0 << quint32(0);
    // From -1, the word takes 0 for the byte before the start and 0x01 at offset 0. The long takes
    // 00 01 83 02 the same way.
    QTest::newRow("01 83 02 C0 F1 at -1, before the start")
        << exception << -1 << 0 << 0x0001 << 0x0001 << quint32(0x00018302);
    // Three of the four bytes fall before the start, which leaves only 0x01 in the lowest place of
    // the long.
    QTest::newRow("01 83 02 C0 F1 at -3") << exception << -3 << 0 << 0 << 0 << quint32(0x00000001);
    // At both extremes of int, every byte of the word and the long must still read 0, although
    // offset+1 to offset+3 cannot all be formed as ints there.
    QTest::newRow("01 83 02 C0 F1 at INT_MAX") << exception << INT_MAX << 0 << 0 << 0 << quint32(0);
    QTest::newRow("01 83 02 C0 F1 at INT_MIN") << exception << INT_MIN << 0 << 0 << 0 << quint32(0);
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << 0 << quint32(0);
    // At offset 3, the reply's last data byte and its CRC give 88 01 1F 84, so all four bytes of
    // the long lie inside the frame.
    QTest::newRow("ready 01 03 02 88 01 1F 84 at 3")
        << hex("0103028801 1F84") << 3 << 0x88 << 0x8801 << (0x8801 - 0x10000) << quint32(0x88011F84);
    QTest::newRow("FF FB is -5") << hex("FFFB") << 0 << 0xFF << 0xFFFB << -5 << quint32(0xFFFB0000);
    QTest::newRow("80 00 is -32768") << hex("8000") << 0 << 0x80 << 0x8000 << -32768 << quint32(0x80000000);
    QTest::newRow("7F FF is 32767") << hex("7FFF") << 0 << 0x7F << 0x7FFF << 32767 << quint32(0x7FFF0000);
    // A long read at offset 2 from 00 03 00 00 00 2C gives 0x2C = 44, while the word there is 0.
    QTest::newRow("packet length 00 00 00 2C")
        << hex("0003 0000002C") << 2 << 0x00 << 0x0000 << 0 << quint32(0x2C);
}

void TstModbus::readers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    // byteAt and wordAt are cast to int to match the int columns. signedWordAt and longAt are
    // compared as they are returned.
    QTEST(int(Modbus::byteAt(bytes, offset)), "byte");
    QTEST(int(Modbus::wordAt(bytes, offset)), "word");
    QTEST(Modbus::signedWordAt(bytes, offset), "signedWord");
    QTEST(Modbus::longAt(bytes, offset), "longWord");
}

void TstModbus::appendWordIsHighByteFirst()
{
    QByteArray bytes = hex("01");
    // Each word goes after the bytes already there, high byte first, so 0x8100 adds 81 00.
    Modbus::appendWord(bytes, 0x8100);
    Modbus::appendWord(bytes, 0x0003);
    QCOMPARE(bytes, hex("01 8100 0003"));
}

void TstModbus::exceptionReplies_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("exception");
    QTest::addColumn<int>("code");

    // Function byte 0x83 is 0x03 with its top bit set, which marks an exception. The third byte is
    // the code.
    QTest::newRow("01 83 02: a read refused") << hex("018302C0F1") << true << 0x02;
    QTest::newRow("01 90 0B: a write refused") << hex("01900B0DC7") << true << 0x0B;
    QTest::newRow("01 83 FF: a code of no meaning") << hex("0183FF") << true << 0xFF;
    // The frame is too short to carry a code. It still counts as an exception by its function
    // byte, but exceptionCode gives -1.
    QTest::newRow("01 83 cut short") << hex("0183") << true << -1;
    // With the top bit clear, the frame is data or an echo. Here, like the one-byte and empty
    // frames, it gives code -1.
    QTest::newRow("01 03 02 88 01: data") << hex("0103028801 1F84") << false << -1;
    QTest::newRow("01 10 01 00 00 03: an echo") << hex("011001000003 81F4") << false << -1;
    QTest::newRow("one byte") << hex("01") << false << -1;
    QTest::newRow("empty") << QByteArray() << false << -1;
}

void TstModbus::exceptionReplies()
{
    QFETCH(QByteArray, frame);
    QTEST(Modbus::isException(frame), "exception");
    QTEST(Modbus::exceptionCode(frame), "code");
}

void TstModbus::exceptionNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("01") << 0x01 << "illegal function";
    QTest::newRow("02") << 0x02 << "illegal data address";
    QTest::newRow("03") << 0x03 << "illegal data value";
    QTest::newRow("04") << 0x04 << "device failure";
    QTest::newRow("05") << 0x05 << "acknowledge";
    QTest::newRow("06") << 0x06 << "device busy";
    QTest::newRow("08") << 0x08 << "memory parity error";
    QTest::newRow("0A") << 0x0A << "gateway path unavailable";
    QTest::newRow("0B") << 0x0B << "gateway target failed to respond";
    // Codes the protocol leaves undefined, between and beyond the others.
    QTest::newRow("00") << 0x00 << "unknown exception";
    QTest::newRow("07") << 0x07 << "unknown exception";
    QTest::newRow("09") << 0x09 << "unknown exception";
    QTest::newRow("0C") << 0x0C << "unknown exception";
    QTest::newRow("FF") << 0xFF << "unknown exception";
}

void TstModbus::exceptionNames()
{
    QFETCH(int, code);
    QTEST(Modbus::exceptionName(code), "name");
}

void TstModbus::refusalReason_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");

    QTest::newRow("04") << 0x04 << "The BMU refused the request (exception 04: device failure)";
    // The code prints as two upper-case hex digits, so 0x0A reads "0A" and 0x2A reads "2A".
    QTest::newRow("0A, upper-case digits")
        << 0x0A << "The BMU refused the request (exception 0A: gateway path unavailable)";
    QTest::newRow("2A, unknown") << 0x2A << "The BMU refused the request (exception 2A: unknown exception)";
}

void TstModbus::refusalReason()
{
    QFETCH(int, code);
    QTEST(Modbus::refusalReason(code), "reason");
}

// Runs the slots without creating an application object, since each test here calls Modbus
// functions directly.
QTEST_APPLESS_MAIN(TstModbus)
#include "tst_modbus.moc"
