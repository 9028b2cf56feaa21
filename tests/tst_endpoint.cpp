/*
 * Table-driven test of Endpoint::parse, which splits a HOST:PORT text into host and port.
 * parse_data names each row by its input text and gives the expected result. parse feeds that tag
 * to Endpoint::parse with preset host and port values. It then checks either the parsed values or
 * that a refusal left them as they were.
 */
#include "link/endpoint.h"

#include <QtTest>

// --bmu HOST:PORT, as the window and linkwise-cli both read it.
class TestEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // The row name is the text given.
        QTest::newRow("127.0.0.1:8080") << true << "127.0.0.1" << 8080;
        QTest::newRow("192.168.16.254:8080") << true << "192.168.16.254" << 8080;
        QTest::newRow("localhost:1") << true << "localhost" << 1;
        QTest::newRow("localhost:65535") << true << "localhost" << 65535;
        // The brackets are stripped from the host that comes back.
        QTest::newRow("[::1]:502") << true << "::1" << 502;
        QTest::newRow("[::1]:8080") << true << "::1" << 8080;
        QTest::newRow("[fe80::1:2]:8080") << true << "fe80::1:2" << 8080;
        QTest::newRow("[1:2:3:4:5:6:7:8]:80") << true << "1:2:3:4:5:6:7:8" << 80;
        QTest::newRow("[::ffff:127.0.0.1]:80") << true << "::ffff:127.0.0.1" << 80;
        QTest::newRow("[::]:80") << true << "::" << 80;
        // IPv6 only in brackets: the last colon would cut the address.
        QTest::newRow("::1:8080") << false << "" << 0;
        QTest::newRow("[nohost]:502") << false << "" << 0;
        // Brackets take only IPv6, so a name or an IPv4 address inside them is refused.
        QTest::newRow("[127.0.0.1]:502") << false << "" << 0;
        QTest::newRow("[1::2::3]:80") << false << "" << 0;
        // Nine groups, or a group of five hex digits, is refused.
        QTest::newRow("[1:2:3:4:5:6:7:8:9]:80") << false << "" << 0;
        QTest::newRow("[12345::1]:80") << false << "" << 0;
        QTest::newRow("[::1]") << false << "" << 0;
        QTest::newRow("[::1]502") << false << "" << 0;
        QTest::newRow("[]:502") << false << "" << 0;
        QTest::newRow(":8080") << false << "" << 0;
        QTest::newRow("host") << false << "" << 0;
        QTest::newRow("host:") << false << "" << 0;
        // The port must be 1 to 65535 in plain digits, with no sign, space or leading zeros.
        QTest::newRow("host:0") << false << "" << 0;
        QTest::newRow("host:+80") << false << "" << 0;
        QTest::newRow("host: 80") << false << "" << 0;
        QTest::newRow("host:65536") << false << "" << 0;
        QTest::newRow("host:000080") << false << "" << 0;
        QTest::newRow("host:8o") << false << "" << 0;
        // An unbracketed host may not itself hold a colon.
        QTest::newRow("a:b:80") << false << "" << 0;
        QTest::newRow("") << false << "" << 0;
    }
    void parse()
    {
        QFETCH(bool, ok);
        // These preset values show whether a refused parse wrote through the pointers.
        QString host = QStringLiteral("unchanged");
        quint16 port = 7;
        QCOMPARE(Endpoint::parse(QString::fromLatin1(QTest::currentDataTag()), &host, &port), ok);
        if (ok) {
            QTEST(host, "host");
            // The port is a quint16, so it is cast to match the int column.
            QTEST(int(port), "port");
        } else {
            // A refused text leaves what was there.
            QCOMPARE(host, QStringLiteral("unchanged"));
            QCOMPARE(int(port), 7);
        }
    }
};

// Runs with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TestEndpoint)
#include "tst_endpoint.moc"
