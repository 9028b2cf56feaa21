/*
 * Runs BMS read 1 through BmsReadRunner against a simulated session, drops one chosen reply, and
 * checks the outcome, the number of data requests and mode writes, and the traffic log's start
 * entries. A handler on the server's requestReceived signal counts data selects and mode writes.
 * Within the select named by the row, it drops the reply to the nth watched request. The log total
 * is marked before the runner starts, so only this run's entries are read.
 */
#include "link/mailbox.h"
#include "live/bmsblock.h"
#include "service/bmsreadrunner.h"
#include "sessiontestsupport.h"
#include "testtiming.h"

#include <QtTest>

// A BMS read tried again against the simulated BMU: a reply lost in the
// first or the second pass of a tower, or a tower that never reports ready.
// The runner asks again for the missing part only, says so in the traffic
// log, and ends once.
class TestBmsReadRunner : public QObject
{
    Q_OBJECT

private slots:
    void lostPartIsReadAgain_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("select");   // the data request whose reply goes missing (0: none)
        QTest::addColumn<QString>("lost"); // "poll" or "window" (its second read)
        QTest::addColumn<bool>("neverReady");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("selects");    // data requests in all
        QTest::addColumn<int>("modeWrites"); // second passes asked for
        QTest::addColumn<int>("tries");
        QTest::newRow("hv, nothing lost") << "hv" << 0 << "" << false << true << 2 << 1 << 1;
        // Losing a part of the second pass costs one more select and one more mode write than the
        // clean row: 3 selects, 2 mode writes, 2 tries.
        QTest::newRow("hv, a part of the second pass")
            << "hv" << 2 << "window" << false << true << 3 << 2 << 2;
        QTest::newRow("hv, a part of the first pass")
            << "hv" << 1 << "window" << false << true << 3 << 1 << 2;
        QTest::newRow("lv, the ready poll") << "lv" << 1 << "poll" << false << true << 2 << 0 << 2;
        // Never ready gives three selects, one per try, and the read ends failed after the third
        // try.
        QTest::newRow("lv, never ready") << "lv" << 0 << "" << true << false << 3 << 0 << 3;
    }
    void lostPartIsReadAgain()
    {
        QFETCH(QString, profile);
        QFETCH(int, select);
        QFETCH(QString, lost);
        QFETCH(bool, neverReady);
        QFETCH(bool, ok);
        QFETCH(int, selects);
        QFETCH(int, modeWrites);
        QFETCH(int, tries);
        SimOptions options;
        options.profile = profile;
        options.neverReady = neverReady;
        SessionTest::Refreshed sim(options);
        QVERIFY(sim.ok);
        SimServer &server = sim.server;
        const QByteArray selectRequest = Mailbox::selectRequest(Mailbox::BmsData, 1);
        const QByteArray watched = lost == QLatin1String("poll") ? Mailbox::pollRequest(Mailbox::BmsData)
                                                                 : Mailbox::windowRequest(Mailbox::BmsData);
        // A poll reply is dropped the first time it is seen after the chosen select. A window
        // reply is dropped on its second read, so the first window read after that select gets
        // through.
        const int nth = lost == QLatin1String("poll") ? 1 : 2;
        int selected = 0;
        int seen = 0;
        int modes = 0;
        connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &request) {
            if (request == selectRequest) {
                ++selected;
                // Resetting seen on each select makes nth count within one data request only.
                seen = 0;
            } else if (request == BmsBlock::modeWriteRequest()) {
                ++modes;
            } else if (selected == select && request == watched && ++seen == nth) {
                server.dropNextReply();
            }
        });
        const qint64 mark = sim.session.trafficLog().total();
        BmsReadRunner runner(&sim.session);
        QSignalSpy finished(&runner, &BmsReadRunner::finished);
        QList<int> passes;
        connect(&runner, &BmsReadRunner::passRead, this, [&](int pass) { passes << pass; });
        QVERIFY(runner.start(1));
        // The limit allows three tries' worth of 12000 each.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestTiming::limit(3 * 12000));
        // Waiting a further span lets a second finished signal show up, which the count of 1 below
        // forbids.
        QTest::qWait(TestTiming::span(1000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.constFirst().at(0).toBool(), ok);
        QCOMPARE(selected, selects);
        QCOMPARE(modes, modeWrites);
        // The hv profile reads two passes and lv reads one.
        const int passCount = profile == QLatin1String("hv") ? 2 : 1;
        if (ok) {
            QCOMPARE(runner.reading().number, 1);
            QCOMPARE(runner.reading().passes.size(), passCount);
            // Both passes of the reading must carry the same serial.
            QCOMPARE(runner.reading().passes.constFirst().serial, runner.reading().passes.constLast().serial);
        } else {
            QVERIFY(!finished.constFirst().at(1).toString().isEmpty());
            QVERIFY(passes.isEmpty());
        }
        // The log names each try again; the notes say what failed.
        QStringList starts;
        for (const TrafficEntry &e : sim.session.trafficLog().since(mark)) {
            if (e.kind == TrafficEntry::Kind::ExchangeStart)
                starts << e.text;
        }
        QStringList want{QStringLiteral("start BMS read 1")};
        // The first try logs the plain start, and each later try logs the "again" text with its
        // number. For example, tries 2 expects two entries.
        for (int attempt = 2; attempt <= tries; ++attempt)
            want
                << QStringLiteral("start BMS read 1 again, the missing part only (try %1 of 3)").arg(attempt);
        QCOMPARE(starts, want);
        QCOMPARE(runner.notes().filter(QStringLiteral("; tried again.")).size(), tries - 1);
        QCOMPARE(runner.notes().filter(QStringLiteral("given up after 3 tries")).size(), ok ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestBmsReadRunner)
#include "tst_bmsreadrunner.moc"
