// CRC-16/Modbus and the hex command text of BMU requests.
//
// Every expected CRC below was computed once by an independent bitwise
// implementation (Python: crc ^= b; eight times crc = crc >> 1 ^ 0xA001 if the
// dropped bit is 1), never by the code under test.

#include "goldenframes.h"
#include "link/crc.h"
#include "link/hexcommand.h"
#include "link/request.h"

#include <QtTest>

class TstCrc : public QObject
{
    Q_OBJECT

private slots:
    void crcVectors_data();
    void crcVectors();
    void crcOfEmpty();
    void crcHexTextPadding_data();
    void crcHexTextPadding();
    void hexTextToBytes_data();
    void hexTextToBytes();
    void crcAppended_data();
    void crcAppended();
    void fixedFramesCheck_data();
    void fixedFramesCheck();
    void replyCheck_data();
    void replyCheck();
    void modeWriteEcho();
};

// 0x4B37 over "123456789" is the published check value of CRC-16/MODBUS. The rest are frames and
// lengths this program uses.
void TstCrc::crcVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");

    QTest::newRow("check \"123456789\"") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("01 03 00 00 00 66") << QByteArray::fromHex("010300000066") << 0xE0C5;
    QTest::newRow("01 03 00 10 00 03") << QByteArray::fromHex("010300100003") << 0x0E04;
    QTest::newRow("01 10 01 00 00 03") << QByteArray::fromHex("011001000003") << 0xF481;
    QTest::newRow("01 03 00 00 00 0A") << QByteArray::fromHex("01030000000A") << 0xCDC5;
    QTest::newRow("01 03 02 00 01") << QByteArray::fromHex("0103020001") << 0x8479;
    // Lengths around the eight-byte blocks of the routine.
    QTest::newRow("\"1234567\" (7 bytes)") << QByteArray("1234567") << 0x9D73;
    QTest::newRow("\"12345678\" (8 bytes)") << QByteArray("12345678") << 0x37DD;
    QTest::newRow("16 bytes") << QByteArray("0123456789ABCDEF") << 0xFFDB;
    QTest::newRow("17 bytes") << QByteArray("0123456789ABCDEFG") << 0x69FF;
    QTest::newRow("00") << QByteArray(1, '\0') << 0x40BF;
    QTest::newRow("FF") << QByteArray(1, '\xff') << 0x00FF;
    QTest::newRow("01") << QByteArray(1, '\x01') << 0x807E;
    // Each byte value appears exactly once.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QTest::newRow("00..FF (every table entry)") << all << 0xDE6C;
}

void TstCrc::crcVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(crc16Modbus(data), crc);
}

// Empty input leaves the initial all-ones register, which compares equal to -1 as returned.
// crcHexText masks it to FFFF.
void TstCrc::crcOfEmpty()
{
    QCOMPARE(crc16Modbus(QByteArray()), -1);
    QCOMPARE(crcHexText(crc16Modbus(QByteArray())), QStringLiteral("FFFF"));
}

// crcHexText always gives four upper-case digits, keeps leading zeros and keeps only the low 16
// bits.
void TstCrc::crcHexTextPadding_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("E0C5") << 0xE0C5 << "E0C5";
    QTest::newRow("0E04 keeps its leading zero") << 0x0E04 << "0E04";
    QTest::newRow("0000") << 0 << "0000";
    QTest::newRow("000A upper case") << 0x000A << "000A";
    QTest::newRow("-1 masked") << -1 << "FFFF";
}

void TstCrc::crcHexTextPadding()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(crcHexText(value), text);
}

// Non-hex characters are skipped. An odd digit count is padded at the front, so "123" becomes 01
// 23. For example, "01-g0z3, 00x" keeps the digits 0 1 0 3 0 0 and becomes 01 03 00.
void TstCrc::hexTextToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("01 03 00 00 00 66 C5 E0")
        << "01 03 00 00 00 66 C5 E0" << QByteArray::fromHex("0103000000 66C5E0");
    QTest::newRow("no blanks 0001") << "0001" << QByteArray::fromHex("0001");
    QTest::newRow("lower case 00ab") << "00ab" << QByteArray::fromHex("00AB");
    QTest::newRow("lower case 01 0f ff") << "01 0f ff" << QByteArray("\x01\x0f\xff", 3);
    QTest::newRow("lower case every digit a..f")
        << "0a 0b 0c 0d 0e 0f" << QByteArray("\x0a\x0b\x0c\x0d\x0e\x0f", 6);
    QTest::newRow("mixed case aB Cd") << "aB Cd" << QByteArray::fromHex("ABCD");
    QTest::newRow("odd count 123 pairs from the end") << "123" << QByteArray::fromHex("0123");
    QTest::newRow("odd count 1 23 45") << "1 23 45" << QByteArray::fromHex("012345");
    QTest::newRow("single digit F") << "F" << QByteArray::fromHex("0F");
    QTest::newRow("non-hex ignored") << "01-g0z3, 00x" << QByteArray::fromHex("010300");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("only blanks") << "   " << QByteArray();
}

void TstCrc::hexTextToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(::hexTextToBytes(text), bytes);
}

// A built request gets its CRC low byte first; the expected frames are
// quoted as the BMU's documentation writes them.
void TstCrc::crcAppended_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("refresh first step") << "01 03 00 00 00 66"
                                        << "01 03 00 00 00 66 C5 E0";
    QTest::newRow("configuration read, leading zeros kept") << "01 03 00 10 00 03"
                                                            << "01 03 00 10 00 03 04 0E";
    QTest::newRow("history request of device 1") << "01 10 05 A0 00 02 04 00 01 81 00"
                                                 << "01 10 05 A0 00 02 04 00 01 81 00 F7 17";
    QTest::newRow("exception reply 01 83 02") << "01 83 02"
                                              << "01 83 02 C0 F1";
}

// withCrc appends the CRC low byte first, so 0xE0C5 from the vectors above becomes C5 E0.
// replyCrcValid must then accept the result.
void TstCrc::crcAppended()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QByteArray frame = Modbus::withCrc(::hexTextToBytes(text));
    QCOMPARE(frame, ::hexTextToBytes(expected));
    QVERIFY(replyCrcValid(frame));
}

// Every golden frame already ends in a CRC that checks.
void TstCrc::fixedFramesCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("RefreshFirst") << QString(Frames::RefreshFirst);
    QTest::newRow("RefreshSecond") << QString(Frames::RefreshSecond);
    QTest::newRow("ConfigRead") << QString(Frames::ConfigRead);
    QTest::newRow("HistoryPoll") << QString(Frames::HistoryPoll);
    QTest::newRow("HistoryData") << QString(Frames::HistoryData);
    QTest::newRow("BmsPoll") << QString(Frames::BmsPoll);
    QTest::newRow("BmsData") << QString(Frames::BmsData);
    QTest::newRow("BmuFwConfirm") << QString(Frames::BmuFwConfirm);
    QTest::newRow("BmsFwConfirm") << QString(Frames::BmsFwConfirm);
    QTest::newRow("TableConfirm") << QString(Frames::TableConfirm);
    QTest::newRow("ModeWrite") << QString(Frames::ModeWrite);
    QTest::newRow("ModeWriteEcho") << QString(Frames::ModeWriteEcho);
}

void TstCrc::fixedFramesCheck()
{
    QFETCH(QString, text);
    QVERIFY(replyCrcValid(::hexTextToBytes(text)));
}

// A valid frame needs its CRC low byte first. Swapped bytes fail, and 0 or 2 bytes fail even
// though FFFF is the CRC of nothing. The 3-byte row 01 7E 80 passes because 0x807E is the CRC of
// 01 in the vectors.
void TstCrc::replyCheck_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");

    QTest::newRow("good read reply") << QByteArray::fromHex("0103028801 1F84") << true;
    QTest::newRow("swapped CRC bytes") << QByteArray::fromHex("0103028801 841F") << false;
    QTest::newRow("one data bit flipped") << QByteArray::fromHex("0103028800 1F84") << false;
    QTest::newRow("exception reply with good CRC") << QByteArray::fromHex("018302C0F1") << true;
    QTest::newRow("0 bytes") << QByteArray() << false;
    QTest::newRow("2 bytes FF FF (CRC of nothing)") << QByteArray::fromHex("FFFF") << false;
    QTest::newRow("3 bytes: CRC over one byte") << QByteArray::fromHex("01 7E80") << true;
    QTest::newRow("3 bytes, swapped") << QByteArray::fromHex("01 807E") << false;
}

void TstCrc::replyCheck()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QCOMPARE(replyCrcValid(frame), valid);
}

void TstCrc::modeWriteEcho()
{
    // F481 from the vector table, stored low byte first as 81 F4.
    const QByteArray echo = QByteArray::fromHex("011001000003") + QByteArray::fromHex("81F4");
    QVERIFY(replyCrcValid(echo));
    QCOMPARE(frameHex(echo), QStringLiteral("01100100000381F4"));
    QCOMPARE(frameHex(echo), QString(Frames::ModeWriteEcho));
    // frameHex writes upper-case digits with no blanks whatever the input's case.
    QCOMPARE(frameHex(QByteArray::fromHex("0a0b")), QStringLiteral("0A0B"));
}

// No QApplication is made; these slots use no widgets and no event loop.
QTEST_APPLESS_MAIN(TstCrc)
#include "tst_crc.moc"
