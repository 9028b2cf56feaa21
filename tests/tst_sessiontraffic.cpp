#include "link/bmulink.h"
#include "link/framedescription.h"
#include "session/bmusession.h"
#include "sessiontestsupport.h"
#include "sim/simserver.h"

#include <QtTest>

// A session's traffic log against the simulated BMU: every frame that went
// over the loopback connection, in order, with the drops, the unanswered
// requests and the reconnections the fault switches cause.
class TestSessionTraffic : public QObject
{
    Q_OBJECT

    static ExchangeResult refreshOnce(BmuSession &session)
    {
        return SessionTest::commandResult(session, [&session] { return session.refresh(); });
    }

    static QVector<TrafficEntry> ofKind(const TrafficLog &log, TrafficEntry::Kind kind)
    {
        QVector<TrafficEntry> out;
        for (const TrafficEntry &e : log.entries()) {
            if (e.kind == kind)
                out << e;
        }
        return out;
    }

private slots:
    // The log holds exactly the frames the simulator saw and sent, in order,
    // with their words, between the start and the end of the refresh.
    void refreshIsLoggedFrameByFrame()
    {
        SimServer server(SimOptions{});
        QVERIFY(server.listen(0));
        QList<QByteArray> requests;
        QList<QByteArray> replies;
        connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &r) { requests << r; });
        connect(&server, &SimServer::bytesSent, this, [&](const QByteArray &r) { replies << r; });
        BmuSession session;
        QSignalSpy logged(&session, &BmuSession::trafficLogged);
        QVERIFY(SessionTest::connectTo(session, server));
        QVERIFY(refreshOnce(session).ok());

        const TrafficLog &log = session.trafficLog();
        QCOMPARE(logged.count(), log.size());
        QCOMPARE(log.at(0).kind, TrafficEntry::Kind::Connected);
        QCOMPARE(log.at(1).kind, TrafficEntry::Kind::ExchangeStart);
        QCOMPARE(log.at(1).text, QStringLiteral("start refresh"));
        QCOMPARE(log.at(log.size() - 1).kind, TrafficEntry::Kind::ExchangeEnd);
        QCOMPARE(log.at(log.size() - 1).text, QStringLiteral("end refresh: ok"));

        const QVector<TrafficEntry> sent = ofKind(log, TrafficEntry::Kind::Sent);
        const QVector<TrafficEntry> received = ofKind(log, TrafficEntry::Kind::Received);
        QCOMPARE(sent.size(), requests.size());
        QCOMPARE(received.size(), replies.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent.at(i).frame, requests.at(i));
            QCOMPARE(sent.at(i).text, FrameDescription::ofRequest(requests.at(i)));
        }
        for (int i = 0; i < received.size(); ++i)
            QCOMPARE(received.at(i).frame, replies.at(i));
        QStringList what;
        for (const TrafficEntry &e : sent)
            what << e.text;
        QCOMPARE(what, QStringList({"read 0x0000 x102", "read 0x0500 x25", "read 0x0010 x3"}));
        QVERIFY(ofKind(log, TrafficEntry::Kind::Unanswered).isEmpty());
        QVERIFY(ofKind(log, TrafficEntry::Kind::Dropped).isEmpty());

        // Time runs forward from the connection.
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(log.at(i).ms >= log.at(i - 1).ms);
    }

    // A reply the simulator never sends leaves its request unanswered; one
    // with a damaged CRC is dropped by the cutter. The refresh fails either
    // way, and the log says why.
    void faultIsLogged_data()
    {
        QTest::addColumn<int>("dropEvery");
        QTest::addColumn<int>("corruptEvery");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("second part dropped")
            << 2 << 0 << int(TrafficEntry::Kind::Unanswered) << "no answer to read 0x0500 x25";
        QTest::newRow("first part corrupt") << 0 << 1 << int(TrafficEntry::Kind::Dropped) << "CRC drop: ";
    }
    void faultIsLogged()
    {
        QFETCH(int, dropEvery);
        QFETCH(int, corruptEvery);
        QFETCH(int, kind);
        QFETCH(QString, text);
        SimOptions options;
        options.dropEvery = dropEvery;
        options.corruptEvery = corruptEvery;
        SessionTest::Connected sim(options);
        QVERIFY(sim.ok);
        QVERIFY(!refreshOnce(sim.session).ok());
        const TrafficLog &log = sim.session.trafficLog();
        const QVector<TrafficEntry> faults = ofKind(log, TrafficEntry::Kind(kind));
        QVERIFY(!faults.isEmpty());
        QVERIFY2(faults.at(0).text.startsWith(text), qPrintable(faults.at(0).text));
        QVERIFY(log.at(log.size() - 1).text.startsWith(QLatin1String("end refresh: failed")));
    }

    // A connection the BMU closes is taken up again, and the log shows it.
    void reconnectionIsLogged()
    {
        SimOptions options;
        options.disconnectAfter = 1;
        SessionTest::Connected sim(options);
        QVERIFY(sim.ok);
        BmuSession &session = sim.session;
        refreshOnce(session);
        QTRY_VERIFY_WITH_TIMEOUT(!ofKind(session.trafficLog(), TrafficEntry::Kind::Reconnecting).isEmpty(),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ofKind(session.trafficLog(), TrafficEntry::Kind::Connected).size() >= 2,
                                 5000);
        // Each loss reads: disconnected, reconnecting, connected again.
        const QVector<TrafficEntry> entries = session.trafficLog().entries();
        int losses = 0;
        for (int i = 0; i + 2 < entries.size(); ++i) {
            if (entries.at(i).kind != TrafficEntry::Kind::Disconnected)
                continue;
            ++losses;
            QCOMPARE(entries.at(i + 1).kind, TrafficEntry::Kind::Reconnecting);
            QCOMPARE(entries.at(i + 2).kind, TrafficEntry::Kind::Connected);
        }
        QVERIFY(losses >= 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionTraffic)
#include "tst_sessiontraffic.moc"
