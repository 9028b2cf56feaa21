/*
 * Tests the traffic log by feeding it request and reply frames written as spaced hex text and
 * checking the log's descriptions, its ring of entries and the text it writes. Most slots are
 * data-driven: each *_data slot builds rows of input and expected output, and its partner fetches
 * each row and compares one call's result. The ring and unanswered-request tests use ms stamps as
 * markers, so the stamps that come back show which entries survived and in what order. The save
 * test writes into a temporary directory, then reads the file back.
 */
#include "goldenframes.h"
#include "link/framedescription.h"
#include "link/hexcommand.h"
#include "session/trafficlog.h"

#include <QtTest>

// The traffic log's words for a frame (CRCs of the rows from a separate
// CRC-16/MODBUS calculator), its ring, the requests it marks
// unanswered and the lines it saves.
class TestTrafficLog : public QObject
{
    Q_OBJECT

private slots:
    void describesRequests_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("what");
        // Expected request text is "read" or "write", the start register in four hex digits and
        // "x" plus the register count.
        QTest::newRow("refresh first part") << Frames::RefreshFirst << "read 0x0000 x102";
        QTest::newRow("refresh second part") << Frames::RefreshSecond << "read 0x0500 x25";
        QTest::newRow("configuration read") << Frames::ConfigRead << "read 0x0010 x3";
        QTest::newRow("BMS window") << Frames::BmsData << "read 0x0558 x65";
        QTest::newRow("history poll") << Frames::HistoryPoll << "read 0x05A1 x1";
        QTest::newRow("mode write") << Frames::ModeWrite << "write 0x0100 x3";
        // Bytes 2–3 give start register 0x0010 and bytes 4–5 a count of 3; the 06 after them is
        // the byte count of the six data bytes.
        QTest::newRow("configuration write") << "01 10 00 10 00 03 06 00 05 02 01 00 00 7B 6D"
                                             << "write 0x0010 x3";
        // A function that is neither a read nor a multiple write falls back to the frame's length.
        QTest::newRow("function 06 is no request of ours") << "01 06 00 10 00 01 49 CF"
                                                           << "8 bytes";
        // A read request cut to 4 bytes cannot give a start and a count, so only its length is
        // shown; empty text gives no bytes, hence "0 bytes".
        QTest::newRow("cut short") << "01 03 00 00"
                                   << "4 bytes";
        QTest::newRow("empty") << ""
                               << "0 bytes";
    }
    void describesRequests()
    {
        QFETCH(QString, frame);
        QFETCH(QString, what);
        QCOMPARE(FrameDescription::ofRequest(hexTextToBytes(frame)), what);
    }

    void describesReplies_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("what");
        // A read reply's third byte is a byte count: 06 is three registers, 02 on the next row
        // one.
        QTest::newRow("read reply of 3 registers") << "01 03 06 00 05 02 01 00 00 BD 0D"
                                                   << "reply x3";
        QTest::newRow("read reply of 1 register") << "01 03 02 88 01 1F 84"
                                                  << "reply x1";
        QTest::newRow("mode write echo") << Frames::ModeWriteEcho << "echo 0x0100 x3";
        // 0x83 is read function 03 with the high bit set, marking an exception; the next byte is
        // the exception code, printed as two hex digits. 0x90 on the next row is write 0x10 the
        // same way.
        QTest::newRow("exception 02 to a read") << "01 83 02 C0 F1"
                                                << "exception 02";
        QTest::newRow("exception 0B to a write") << "01 90 0B 0D C7"
                                                 << "exception 0B";
        // A write echo too short to hold its start and count falls back to the length, as does a
        // frame of only two bytes.
        QTest::newRow("echo cut short") << "01 10 00 10"
                                        << "4 bytes";
        QTest::newRow("two bytes") << "01 03"
                                   << "2 bytes";
    }
    void describesReplies()
    {
        QFETCH(QString, frame);
        QFETCH(QString, what);
        QCOMPARE(FrameDescription::ofReply(hexTextToBytes(frame)), what);
    }

    // The ring keeps the newest entries, oldest first, and counts them all.
    void ringKeepsTheNewest_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("added");
        QTest::newRow("under capacity") << 5 << 3;
        QTest::newRow("exactly full") << 5 << 5;
        QTest::newRow("wrapped once and a bit") << 5 << 7;
        // 39 entries into 4 slots wrap nine times and leave ms 35 to 38.
        QTest::newRow("wrapped many times") << 4 << 4 * 9 + 3;
        QTest::newRow("default capacity, overfilled")
            << int(TrafficLog::DefaultCapacity) << int(TrafficLog::DefaultCapacity) + 1234;
    }
    void ringKeepsTheNewest()
    {
        QFETCH(int, capacity);
        QFETCH(int, added);
        TrafficLog log(capacity);
        // Each entry's ms stamp is its index, so the stamps that are left show which entries the
        // ring kept.
        for (int i = 0; i < added; ++i)
            log.event(i, TrafficEntry::Kind::Connected, QString::number(i));
        const int kept = qMin(capacity, added);
        QCOMPARE(log.size(), kept);
        QCOMPARE(log.total(), qint64(added));
        const QVector<TrafficEntry> entries = log.entries();
        QCOMPARE(entries.size(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(entries.at(i).ms, qint64(added - kept + i));
        // since() gives the newest, bounded by what the ring still holds.
        QCOMPARE(log.since(added - 2).size(), qMin(2, kept));
        // since(t) includes an entry stamped t: since(added - 2) gives the last two, and
        // since(added) gives none, as no entry is that late.
        QCOMPARE(log.since(0).size(), kept);
        QCOMPARE(log.since(added).size(), 0);
        if (kept >= 2)
            QCOMPARE(log.since(added - 2).constLast().ms, qint64(added - 1));
    }

    // A request is unanswered when the next one goes out, the exchange ends
    // or the connection goes before a reply answered it; a reply to another
    // request (a stale one) does not answer it.
    void marksUnansweredRequests()
    {
        TrafficLog log;
        const QByteArray refresh = hexTextToBytes(Frames::RefreshFirst);
        const QByteArray config = hexTextToBytes(Frames::ConfigRead);
        // Byte count 06 is three registers, matching the three-register configuration read.
        const QByteArray configReply = hexTextToBytes("01 03 06 00 05 02 01 00 00 BD 0D");

        log.sent(0, config);
        log.received(5, configReply);  // answers it
        log.sent(10, refresh);         // nothing left outstanding before it
        // The refresh asked for 102 registers, so a three-register reply does not answer it.
        log.received(12, configReply); // stale: another byte count
        // Sending while the refresh is still outstanding adds two entries: the Unanswered mark
        // first, then the Sent entry.
        QVector<TrafficEntry> added = log.sent(20, config);
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.at(0).kind, TrafficEntry::Kind::Unanswered);
        QCOMPARE(added.at(0).frame, refresh);
        // The mark's text is "no answer to " followed by the request's own description.
        QCOMPARE(added.at(0).text, QStringLiteral("no answer to read 0x0000 x102"));
        QCOMPARE(added.at(1).kind, TrafficEntry::Kind::Sent);

        // The configuration read sent at 20 got no reply, so the end of the exchange marks it
        // first.
        added = log.exchangeEnded(30, QStringLiteral("end configuration read: failed"));
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.at(0).kind, TrafficEntry::Kind::Unanswered);
        QCOMPARE(added.at(0).frame, config);
        QCOMPARE(added.at(1).kind, TrafficEntry::Kind::ExchangeEnd);

        // Once marked, the same request is not marked twice.
        QCOMPARE(log.exchangeEnded(31, QStringLiteral("end")).size(), 1);

        log.sent(40, refresh);
        // Disconnecting marks the refresh sent at 40, which is still outstanding.
        added = log.event(50, TrafficEntry::Kind::Disconnected, QStringLiteral("disconnected"));
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.at(0).kind, TrafficEntry::Kind::Unanswered);
        // Twelve entries in all: four at 0–12, two at 20, two at 30, one at 31, one at 40 and two
        // at 50.
        QCOMPARE(log.size(), 12);
    }

    void savesTabSeparatedLines_data()
    {
        QTest::addColumn<TrafficEntry>("entry");
        QTest::addColumn<QString>("line");
        // Columns are ms, direction ("out" sent, "in" received, "--" otherwise), the frame as
        // spaced upper-case hex, and the description, joined by tabs.
        QTest::newRow("sent") << TrafficEntry{512, TrafficEntry::Kind::Sent,
                                              hexTextToBytes(Frames::ConfigRead),
                                              FrameDescription::ofRequest(hexTextToBytes(Frames::ConfigRead))}
                              << "512\tout\t01 03 00 10 00 03 04 0E\tread 0x0010 x3";
        QTest::newRow("received") << TrafficEntry{7, TrafficEntry::Kind::Received,
                                                  hexTextToBytes("01 83 02 C0 F1"),
                                                  QStringLiteral("exception 02")}
                                  << "7\tin\t01 83 02 C0 F1\texception 02";
        // An Unanswered entry keeps the request's frame but leaves the bytes column empty.
        QTest::newRow("unanswered keeps its frame out of the bytes column")
            << TrafficEntry{9, TrafficEntry::Kind::Unanswered, hexTextToBytes(Frames::ConfigRead),
                            QStringLiteral("no answer to read 0x0010 x3")}
            << "9\t--\t\tno answer to read 0x0010 x3";
        // Each tab or line break becomes one blank, so a saved line never gains extra columns or
        // rows.
        QTest::newRow("tabs and line breaks of a reason become blanks")
            << TrafficEntry{3, TrafficEntry::Kind::ExchangeEnd, QByteArray(),
                            QStringLiteral("end\tBMS read:\nfailed")}
            << "3\t--\t\tend BMS read: failed";
    }
    void savesTabSeparatedLines()
    {
        QFETCH(TrafficEntry, entry);
        QFETCH(QString, line);
        QCOMPARE(TrafficLog::line(entry), line);
    }

    void textHasHeaderAndEveryEntry()
    {
        TrafficLog log(3);
        // With capacity 3 the four entries push out the drop at ms 1, so only the last three lines
        // follow the header.
        log.dropped(1, 1);
        log.dropped(2, 4);
        log.event(3, TrafficEntry::Kind::Reconnecting, QStringLiteral("reconnecting"));
        log.event(4, TrafficEntry::Kind::Connected, QStringLiteral("connected"));
        // A header line comes first, then one line per kept entry, each ending in a line break.
        QCOMPARE(log.text(), QStringLiteral("ms\tdirection\tbytes\twhat\n"
                                            "2\t--\t\tCRC drop: 4 bytes discarded\n"
                                            "3\t--\t\treconnecting\n"
                                            "4\t--\t\tconnected\n"));
    }

    // Saved whole, or not at all with the reason.
    void savesItsText()
    {
        TrafficLog log;
        log.sent(5, hexTextToBytes(Frames::ConfigRead));
        QTemporaryDir dir;
        QString error;
        QVERIFY(log.save(dir.filePath("traffic.tsv"), &error));
        QFile file(dir.filePath("traffic.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved file holds exactly text(), read back as UTF-8.
        QCOMPARE(QString::fromUtf8(file.readAll()), log.text());
        // Saving into a directory that does not exist fails, the error names the path, and the
        // directory is not created.
        QVERIFY(!log.save(dir.filePath("missing/traffic.tsv"), &error));
        QVERIFY(error.contains(QLatin1String("missing/traffic.tsv")));
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    }
};

// The log needs no widgets, so the test runs under a core application.
QTEST_GUILESS_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
