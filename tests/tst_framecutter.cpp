// Frame lengths by the Modbus length rules and the cutting of TCP deliveries
// into whole frames. CRCs of the frames below come from an independent
// bitwise implementation (see tst_crc.cpp).

#include "link/modbusframe.h"

#include <QtTest>

#include "linkreplies.h"

using Frames = QList<QByteArray>;
// Registers the list of frame lists with the meta-type system, so that it can serve as a QTest
// data column.
Q_DECLARE_METATYPE(QList<Frames>)

using namespace LinkReplies;

class TstFrameCutter : public QObject
{
    Q_OBJECT

private slots:
    void replyLengthByteByByte_data();
    void replyLengthByteByByte();
    void requestLengthByteByByte_data();
    void requestLengthByteByByte();
    void implausibleStarts_data();
    void implausibleStarts();
    void cutting_data();
    void cutting();
    void oneByteAtATime();
    void bufferStaysBounded();
    void clearDropsStaleBytes();
};

// Predicted length after each byte: "need more" (0) until the header tells.
void TstFrameCutter::replyLengthByteByByte_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("lengths"); // after 1, 2, ... bytes

    // A read reply is slave, function, byte count, data and a two-byte CRC: with byte count 2 that
    // makes 3 + 2 + 2 = 7, known only once the third byte arrives.
    QTest::newRow("read reply 01 03 02 88 01") << hex(ReadyReply) << QList<int>{0, 0, 7, 7, 7, 7, 7};
    // A write echo has a fixed 8 bytes, so its length is known from the function byte on.
    QTest::newRow("write echo 01 10 01 00 00 03") << hex(ModeEcho) << QList<int>{0, 8, 8, 8, 8, 8, 8, 8};
    // An exception reply (function with its high bit set) is slave, function, code and CRC: 5
    // bytes, known from the second byte.
    QTest::newRow("exception reply 01 83 02") << hex(ExceptionReply) << QList<int>{0, 5, 5, 5, 5};
    QTest::newRow("write exception 01 90 02") << hex("019002 CDC1") << QList<int>{0, 5, 5, 5, 5};
    // Byte count 250 gives 3 + 250 + 2 = 255.
    QTest::newRow("largest read reply, byte count 250") << hex("0103FA") << QList<int>{0, 0, 255};
    // 3 + 251 + 2 = 256 is the largest length accepted.
    QTest::newRow("byte count 251 is the largest frame, 256") << hex("0103FB") << QList<int>{0, 0, 256};
}

void TstFrameCutter::replyLengthByteByByte()
{
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, lengths);
    QCOMPARE(lengths.size(), frame.size());
    // Every prefix of the frame, from one byte up to all of them, is measured on its own.
    for (int n = 1; n <= frame.size(); ++n)
        QCOMPARE(ModbusFrame::replyLength(frame.left(n)), lengths.at(n - 1));
    // An empty buffer means "need more" rather than a rejection.
    QCOMPARE(ModbusFrame::replyLength(QByteArray()), 0);
}

void TstFrameCutter::requestLengthByteByByte_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("lengths");

    // A read request is slave, function, start address, count and CRC: 8 bytes, known from the
    // function byte.
    QTest::newRow("read request 01 03 00 00 00 66")
        << hex("010300000066 C5E0") << QList<int>{0, 8, 8, 8, 8, 8, 8, 8};
    // A write request carries its byte count as the seventh byte: 7 header bytes + 4 data bytes +
    // 2 CRC bytes = 13, unknown until that byte arrives.
    QTest::newRow("write request 01 10 05 A0 00 02 04 ...")
        << hex("011005A0000204 00018100 F717") << QList<int>{0, 0, 0, 0, 0, 0, 13, 13, 13, 13, 13, 13, 13};
    // Slave 247 is still a valid request address.
    QTest::newRow("read request to slave 247") << hex("F7030000") << QList<int>{0, 8, 8, 8};
    // Byte count 0xF7 = 247 gives 7 + 247 + 2 = 256.
    QTest::newRow("write byte count 247 is the largest frame, 256")
        << hex("01100000007BF7") << QList<int>{0, 0, 0, 0, 0, 0, 256};
}

void TstFrameCutter::requestLengthByteByByte()
{
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, lengths);
    QCOMPARE(lengths.size(), frame.size());
    for (int n = 1; n <= frame.size(); ++n)
        QCOMPARE(ModbusFrame::requestLength(frame.left(n)), lengths.at(n - 1));
    QCOMPARE(ModbusFrame::requestLength(QByteArray()), 0);
}

// -1: the buffer cannot start a frame.
void TstFrameCutter::implausibleStarts_data()
{
    QTest::addColumn<bool>("reply");
    QTest::addColumn<QByteArray>("buffer");

    // Neither slave 2 nor slave 0 may start a reply, nor may function 0x04 or its exception.
    QTest::newRow("reply from slave 2") << true << hex("02");
    QTest::newRow("reply from slave 0") << true << hex("00");
    QTest::newRow("reply, function 0x04") << true << hex("0104");
    QTest::newRow("reply, exception of function 0x04") << true << hex("0184");
    // 3 + 252 + 2 = 257 exceeds the largest frame, so the byte count alone marks the start as
    // false.
    QTest::newRow("reply, byte count 252 beyond the largest frame") << true << hex("0103FC");
    QTest::newRow("reply, byte count 255 never trusted") << true << hex("0103FF");
    // Slaves 0 and 248 are refused as request addresses, as are function 0x06 and the exception
    // code 0x83.
    QTest::newRow("request to broadcast 0") << false << hex("00");
    QTest::newRow("request to reserved 248") << false << hex("F8");
    QTest::newRow("request, function 0x06") << false << hex("0106");
    QTest::newRow("request, function 0x83") << false << hex("0183");
    // 7 + 248 + 2 = 257, one beyond the largest frame.
    QTest::newRow("request, write byte count 248 beyond the largest frame") << false << hex("01100000007CF8");
}

void TstFrameCutter::implausibleStarts()
{
    QFETCH(bool, reply);
    QFETCH(QByteArray, buffer);
    QCOMPARE(reply ? ModbusFrame::replyLength(buffer) : ModbusFrame::requestLength(buffer), -1);
}

void TstFrameCutter::cutting_data()
{
    QTest::addColumn<bool>("reply");
    // Each delivery is handed to feed() in turn.
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<Frames>>("out"); // frames out after each delivery
    QTest::addColumn<int>("pending");       // bytes left waiting at the end

    const QByteArray ready = hex(ReadyReply);
    const QByteArray other = hex(OtherReply);
    const QByteArray echo = hex(ModeEcho);

    QTest::newRow("one reply in one delivery")
        << true << QList<QByteArray>{ready} << QList<Frames>{{ready}} << 0;
    QTest::newRow("a reply in two deliveries")
        << true << QList<QByteArray>{ready.left(3), ready.mid(3)} << QList<Frames>{{}, {ready}} << 0;
    QTest::newRow("two replies in one delivery")
        << true << QList<QByteArray>{ready + echo} << QList<Frames>{{ready, echo}} << 0;
    QTest::newRow("a reply and the start of the next")
        << true << QList<QByteArray>{ready + other.left(4), other.mid(4)} << QList<Frames>{{ready}, {other}}
        << 0;
    // The CRC does not match the bytes, so this frame is dropped and cutting goes on to find the
    // good frame behind it.
    QTest::newRow("corrupt frame then a good one")
        << true << QList<QByteArray>{hex("0103028800 1F84") + other} << QList<Frames>{{other}} << 0;
    // The right CRC bytes in the wrong order still fail the check.
    QTest::newRow("swapped CRC then a good one")
        << true << QList<QByteArray>{hex("0103028801 841F") + echo} << QList<Frames>{{echo}} << 0;
    // The header of a cut-off reply announces more bytes than it brought; its
    // "frame" runs into the whole reply behind it and fails the CRC. Skipping
    // the announced length would swallow the whole reply.
    QTest::newRow("cut-off reply 01 03 06 00 10 then a whole reply")
        << true << QList<QByteArray>{hex("0103060010") + ready} << QList<Frames>{{ready}} << 0;
    // 01 03 04 announces 3 + 4 + 2 = 9 bytes, which reaches into the echo; once the CRC fails, the
    // cutter must look for a new start one byte on rather than skip all nine.
    QTest::newRow("cut-off read reply 01 03 04 12 then a write echo")
        << true << QList<QByteArray>{hex("01030412") + echo} << QList<Frames>{{echo}} << 0;
    // Bytes that cannot start a frame are passed over until a plausible start turns up.
    QTest::newRow("garbage then a good frame")
        << true << QList<QByteArray>{hex("FF00 7E 55 AA") + ready} << QList<Frames>{{ready}} << 0;
    // Byte count 0xFF gives a length of -1, so these three bytes are not held while waiting for
    // 260 more.
    QTest::newRow("oversize byte count not trusted")
        << true << QList<QByteArray>{hex("0103FF") + ready} << QList<Frames>{{ready}} << 0;
    QTest::newRow("exception reply") << true << QList<QByteArray>{hex(ExceptionReply)}
                                     << QList<Frames>{{hex(ExceptionReply)}} << 0;
    // Five of the seven bytes arrive: nothing comes out and all five stay pending.
    QTest::newRow("half a reply waits") << true << QList<QByteArray>{ready.left(5)} << QList<Frames>{{}} << 5;
    QTest::newRow("read request") << false << QList<QByteArray>{hex("010300000066 C5E0")}
                                  << QList<Frames>{{hex("010300000066C5E0")}} << 0;
    QTest::newRow("write request in two deliveries")
        << false << QList<QByteArray>{hex("011005A000"), hex("0204 00018100 F717")}
        << QList<Frames>{{}, {hex("011005A0000204 00018100 F717")}} << 0;
    QTest::newRow("write request then read request")
        << false << QList<QByteArray>{hex("011005A0000204 00018100 F717 010300100003 040E")}
        << QList<Frames>{{hex("011005A0000204 00018100 F717"), hex("010300100003040E")}} << 0;
    // The cut-off header still announces 13 bytes; those run into the read request and fail the
    // CRC, and the read request is found after the cutter resynchronises.
    QTest::newRow("cut-off write request 01 10 05 A0 00 02 04 00 then a read request")
        << false << QList<QByteArray>{hex("011005A000020400 010300100003 040E")}
        << QList<Frames>{{hex("010300100003040E")}} << 0;
    // Unlike a reply, a request to slave 2 is a plausible start, so the frame is cut and passed
    // on.
    QTest::newRow("request to slave 2 passes (the simulator ignores it)")
        << false << QList<QByteArray>{hex("020300000066 C5D3")} << QList<Frames>{{hex("020300000066C5D3")}}
        << 0;
}

void TstFrameCutter::cutting()
{
    QFETCH(bool, reply);
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<Frames>, out);
    QFETCH(int, pending);

    // The kind chooses which set of length rules the cutter applies.
    FrameCutter cutter(reply ? FrameCutter::Kind::Reply : FrameCutter::Kind::Request);
    // There is one list of frames per delivery, so the two columns must be the same size.
    QCOMPARE(deliveries.size(), out.size());
    for (int i = 0; i < deliveries.size(); ++i)
        QCOMPARE(cutter.feed(deliveries.at(i)), out.at(i));
    QCOMPARE(cutter.pending(), pending);
}

void TstFrameCutter::oneByteAtATime()
{
    // The stray 00 between the frames cannot start a reply, and it is the only byte dropped.
    const QByteArray stream = hex(ReadyReply) + hex("00") + hex(ModeEcho) + hex(ExceptionReply);
    // The default-constructed cutter cuts replies, as the reply frames it yields show.
    FrameCutter cutter;
    Frames frames;
    for (char c : stream)
        frames += cutter.feed(QByteArray(1, c));
    QCOMPARE(frames, (Frames{hex(ReadyReply), hex(ModeEcho), hex(ExceptionReply)}));
    QCOMPARE(cutter.pending(), 0);
    QCOMPARE(cutter.dropped(), 1);
}

void TstFrameCutter::bufferStaysBounded()
{
    // A header announcing the largest frame, then far more garbage than fits:
    // the cutter drops the impossible frame and never holds more than one frame.
    FrameCutter cutter;
    // 0103FB announces 256 bytes, and the 100 bytes of 0x55 fill only part of that, so nothing
    // comes out.
    QVERIFY(cutter.feed(hex("0103FB") + QByteArray(100, '\x55')).isEmpty());
    QVERIFY(cutter.pending() <= ModbusFrame::MaxFrameLength);
    // Four thousand more bytes make no frame, and the pending bytes still fit within one frame.
    QVERIFY(cutter.feed(QByteArray(4000, '\x01')).isEmpty());
    QVERIFY(cutter.pending() <= ModbusFrame::MaxFrameLength);
    // After clear() the cutter starts from scratch and cuts a whole reply at once.
    cutter.clear();
    QCOMPARE(cutter.feed(hex(ReadyReply)), Frames{hex(ReadyReply)});
}

void TstFrameCutter::clearDropsStaleBytes()
{
    FrameCutter cutter;
    QVERIFY(cutter.feed(hex(OtherReply).left(4)).isEmpty());
    // clear() drops the four waiting bytes; without it, the next reply would be read as their
    // continuation.
    cutter.clear();
    QCOMPARE(cutter.pending(), 0);
    QCOMPARE(cutter.feed(hex(ReadyReply)), Frames{hex(ReadyReply)});
}

// QTEST_APPLESS_MAIN runs the tests without creating any application object, since the cutter
// needs no event loop.
QTEST_APPLESS_MAIN(TstFrameCutter)
#include "tst_framecutter.moc"
