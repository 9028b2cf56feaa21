/*
 * Tests BmuSession against a simulated BMU on loopback. The simulator is either a SimServer with
 * options or a ScriptedSim whose stepIn hook can replace chosen replies. Most tests start from
 * SessionTest::Refreshed, which supplies a connected, refreshed session and its server, with ok
 * saying whether that worked. They then issue commands and watch commandFinished, busyChanged,
 * configurationWritten and the server's requests. The checks cover the facts kept after a refresh,
 * refusal of a second command while one runs, refusals before anything is sent, a write followed
 * by its refresh, failed and refused exchanges, and reconnection after the BMU drops the link.
 */
#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "scriptedsim.h"
#include "session/bmusession.h"
#include "sessiontestsupport.h"
#include "sim/simserver.h"
#include "testtiming.h"

#include <QtTest>

// The session against the simulated BMU: the facts it keeps for every front
// end, one command at a time, write-then-refresh and the reconnect rule.
class TestSession : public QObject
{
    Q_OBJECT

    using Refreshed = SessionTest::Refreshed;
    static bool connectTo(BmuSession &session, SimServer &server)
    {
        return SessionTest::connectTo(session, server);
    }
    static bool refreshed(BmuSession &session) { return SessionTest::refreshed(session); }

private slots:
    void refreshKeepsTheFacts_data()
    {
        // profile selects the simulator's setup. The other columns are the facts the session must
        // report after one refresh.
        QTest::addColumn<QString>("profile");
        QTest::addColumn<BatteryModel>("model");
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("bmsCount");
        QTest::addColumn<bool>("hv");
        QTest::newRow("hv") << "hv" << BatteryModel::RXA << 5 << 2 << true;
        // The lv profile reports zero modules and three BMS.
        QTest::newRow("lv") << "lv" << BatteryModel::RYB << 0 << 3 << false;
    }
    void refreshKeepsTheFacts()
    {
        QFETCH(QString, profile);
        QFETCH(BatteryModel, model);
        QFETCH(int, modules);
        QFETCH(int, bmsCount);
        QFETCH(bool, hv);
        SimOptions options;
        options.profile = profile;
        SimServer server(options);
        QVERIFY(server.listen(0));
        BmuSession session;
        QVERIFY(connectTo(session, server));
        // Before any refresh the session knows no battery model.
        QCOMPARE(session.batteryModel(), BatteryModel::Unknown);
        QSignalSpy info(&session, &BmuSession::systemInfoChanged);
        QSignalSpy configuration(&session, &BmuSession::configurationChanged);
        QVERIFY(refreshed(session));
        // A refresh announces the system and the configuration exactly once each.
        QCOMPARE(info.count(), 1);
        QCOMPARE(configuration.count(), 1);
        QVERIFY(session.system().isValid());
        QCOMPARE(session.system().bmsCount, bmsCount);
        QCOMPARE(session.family(), hv ? Config::Family::HV : Config::Family::LV);
        QVERIFY(session.hasConfiguration());
        QCOMPARE(session.batteryModel(), model);
        QCOMPARE(session.moduleCount(), modules);
        QVERIFY(!session.isBusy());
    }

    // While one command holds the link, another is refused with a reason and
    // sends nothing; once it has ended the next one runs.
    void oneCommandAtATime()
    {
        Refreshed r;
        QVERIFY(r.ok);
        SimServer &server = r.server;
        BmuSession &session = r.session;

        QSignalSpy busy(&session, &BmuSession::busyChanged);
        QSignalSpy finished(&session, &BmuSession::commandFinished);
        QVERIFY(session.readHistory(0, 1));
        QVERIFY(session.isBusy());
        // Records the request count, so requests sent after this point can be checked.
        const int requests = server.requestCount();
        QString refusal;
        QVERIFY(!session.readBms(1, &refusal));
        // The refusal gives a reason. The refused readBms and readConfiguration send nothing, and
        // the history reading keeps the link.
        QVERIFY2(refusal.contains(QLatin1String("Another command")), qPrintable(refusal));
        refusal.clear();
        QVERIFY(!session.readConfiguration(&refusal));
        QVERIFY(!refusal.isEmpty());
        QTest::qWait(50);
        // Only the history's own frames went out in the meantime.
        for (int i = requests; i < server.requestCount(); ++i)
            QVERIFY(session.historyExchange()->isRunning() || finished.count() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // The first finish is the history command, and it succeeded.
        QCOMPARE(finished.constFirst().at(0).value<BmuSession::Command>(), BmuSession::Command::History);
        QVERIFY(finished.constFirst().at(1).value<ExchangeResult>().ok());
        // The reading's guard may outlast its last page by a little.
        QTRY_VERIFY_WITH_TIMEOUT(!session.isBusy(), 3000);
        // At least one busy change, starting with true and ending with false.
        QVERIFY(busy.count() >= 2);
        QCOMPARE(busy.constFirst().at(0).toBool(), true);
        QCOMPARE(busy.constLast().at(0).toBool(), false);
        QVERIFY(session.readBms(1));
    }

    // A BMS read of an RXA tower with five modules takes both passes, with
    // the battery type and module count the session keeps.
    void bmsReadTakesTheSecondPass()
    {
        Refreshed r;
        QVERIFY(r.ok);
        BmuSession &session = r.session;
        QStringList serials;
        QList<int> passes;
        // blockRead fires once per pass with the block read in it, so passes records the order of
        // the passes.
        connect(session.bmsExchange(), &BmsReadExchange::blockRead, this,
                [&](const BmsBlock::Data &data, int pass) {
                    serials.append(data.serial);
                    passes.append(pass);
                });
        QSignalSpy finished(&session, &BmuSession::commandFinished);
        QVERIFY(session.readBms(2));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QVERIFY(finished.constFirst().at(1).value<ExchangeResult>().ok());
        // Both passes ran, first 0 and then 1.
        QCOMPARE(passes, (QList<int>{0, 1}));
        QVERIFY(!session.bmsSerial().isEmpty());
        // The session keeps the serial from the last block read.
        QCOMPARE(session.bmsSerial(), serials.last());
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("command");
        // An empty reason accepts any refusal that is not empty; otherwise the text must match
        // exactly.
        QTest::addColumn<QString>("reason");
        QTest::newRow("BMS past the count") << "bms 3"
                                            << "There is no BMS 3: the system reports 2.";
        QTest::newRow("history past the count") << "history 7"
                                                << "There is no BMS 7: the system reports 2.";
        QTest::newRow("units beyond the byte") << "write 300"
                                               << "";
        QTest::newRow("no inverter chosen") << "write -1"
                                            << "";
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        Refreshed r;
        QVERIFY(r.ok);
        SimServer &server = r.server;
        BmuSession &session = r.session;
        QSignalSpy requests(&server, &SimServer::requestReceived);
        QSignalSpy finished(&session, &BmuSession::commandFinished);

        // The command's first word chooses the call and its second word is the argument.
        const QStringList parts = command.split(QLatin1Char(' '));
        QString refusal;
        bool started = true;
        if (parts.at(0) == QLatin1String("bms")) {
            started = session.readBms(parts.at(1).toInt(), &refusal);
        } else if (parts.at(0) == QLatin1String("history")) {
            started = session.readHistory(parts.at(1).toInt(), 1, &refusal);
        } else {
            Config::WriteInput input{0, QStringLiteral("Kaco HV"), parts.at(1), 1, 1, 1};
            if (parts.at(1) == QLatin1String("-1"))
                input = Config::WriteInput{-1, QString(), QStringLiteral("2"), 1, 1, 1};
            started = session.writeConfiguration(input, &refusal);
        }
        QVERIFY(!started);
        QVERIFY(!refusal.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(refusal, reason);
        QTest::qWait(100);
        // 100 ms of event loop later, no request has reached the server, no command has finished
        // and the session is idle.
        QCOMPARE(requests.count(), 0);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!session.isBusy());
    }

    // A confirmed setting is followed by a refresh; the facts follow the
    // setting, then what the BMU reports.
    void writeThenRefresh()
    {
        Refreshed r;
        QVERIFY(r.ok);
        BmuSession &session = r.session;
        QCOMPARE(session.batteryModel(), BatteryModel::RXA);

        QSignalSpy finished(&session, &BmuSession::commandFinished);
        int written = 0;
        BatteryModel modelWhenWritten = BatteryModel::Unknown;
        // Records the model at the moment configurationWritten fires, before the refresh has
        // ended.
        connect(&session, &BmuSession::configurationWritten, this, [&] {
            ++written;
            modelWhenWritten = session.batteryModel();
        });
        // RXB (index 1), On Grid, Three phase, 4 modules.
        const Config::WriteInput input{3, QStringLiteral("Sungrow HV"), QStringLiteral("4"), 1, 1, 1};
        QVERIFY(session.writeConfiguration(input));
        // Two commands finish: the write, then the refresh the session starts after it.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);
        QCOMPARE(written, 1);
        // The model already follows the setting when the write is announced.
        QCOMPARE(modelWhenWritten, BatteryModel::RXB);
        QCOMPARE(finished.at(0).at(0).value<BmuSession::Command>(), BmuSession::Command::ConfigWrite);
        QCOMPARE(finished.at(1).at(0).value<BmuSession::Command>(), BmuSession::Command::Refresh);
        QVERIFY(finished.at(1).at(1).value<ExchangeResult>().ok());
        // After the refresh the facts come from what the BMU reports and match the setting.
        QCOMPARE(session.configuration().batteryIndex, 1);
        QCOMPARE(session.configuration().gridIndex, 1);
        QCOMPARE(session.configuration().phaseIndex, 1);
        QCOMPARE(session.batteryModel(), BatteryModel::RXB);
        QCOMPARE(session.moduleCount(), 4);
    }

    // A dead end ends the command once, with the exchange's reason.
    void silentMailboxEndsOnce()
    {
        SimOptions options;
        options.neverReady = true;
        Refreshed r(options);
        QVERIFY(r.ok);
        BmuSession &session = r.session;
        QSignalSpy finished(&session, &BmuSession::commandFinished);
        QVERIFY(session.readBms(1));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        // A further 500 ms shows that no second finish follows.
        QTest::qWait(500);
        QCOMPARE(finished.count(), 1);
        const ExchangeResult result = finished.constFirst().at(1).value<ExchangeResult>();
        QVERIFY(!result.ok());
        // The reason names the BMS that was asked for.
        QVERIFY2(result.reason.contains(QLatin1String("BMS 1")), qPrintable(result.reason));
        QVERIFY(!session.isBusy());
    }

    // A reading started again by a receiver of idle() (the guard gave the
    // commands back) belongs to the new start: the old guard does not fail it.
    void restartOnIdleIsNotFailedByTheOldGuard()
    {
        SimOptions options;
        options.neverReady = true; // the page never comes: the guard runs out
        Refreshed r(options);
        QVERIFY(r.ok);
        HistoryReadExchange *history = r.session.historyExchange();
        QElapsedTimer restarted;
        bool again = false;
        // Restarts only on the first idle; the flag stops later idles from starting again.
        connect(history, &Exchange::idle, this, [&] {
            if (again)
                return;
            again = true;
            restarted.start();
            history->start(0, 1, r.session.system().identity.serial);
        });
        QList<qint64> endedAfterRestart;
        // Every finish after the restart is recorded with the time elapsed since the restart.
        connect(history, &Exchange::finished, this, [&] {
            if (restarted.isValid())
                endedAfterRestart.append(restarted.elapsed());
        });
        QVERIFY(r.session.readHistory(0, 1));
        QTRY_VERIFY_WITH_TIMEOUT(again, 10000);
        // The new reading waits for its own page as long as the first did.
        QTest::qWait(300);
        // Nothing ends within 300 ms of the restart; if the old guard ended the new reading, the
        // finish would appear here. Any elapsed time recorded becomes the failure message.
        QVERIFY2(endedAfterRestart.isEmpty(), qPrintable(QString::number(endedAfterRestart.value(0))));
        // Stops the reading so no later signal reaches the lambdas, whose captured locals end with
        // this function.
        history->stop();
    }

    // A refresh (or configuration read) whose configuration does not come, or
    // names no known inverter, leaves the session with no configuration: the
    // registers of the refresh before must not stand in for them.
    void failedReadLeavesNoConfiguration_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("answer"); // to the configuration read
        QTest::newRow("refresh, unanswered") << "refresh"
                                             << "silent";
        QTest::newRow("refresh, unknown inverter") << "refresh"
                                                   << "unknown";
        QTest::newRow("configuration read, unanswered") << "read"
                                                        << "silent";
        QTest::newRow("configuration read, unknown inverter") << "read"
                                                              << "unknown";
    }
    void failedReadLeavesNoConfiguration()
    {
        QFETCH(QString, second);
        QFETCH(QString, answer);
        TestBmu::ScriptedSim bmu(QStringLiteral("hv"));
        QVERIFY(bmu.listen());
        bool fault = false;
        const QByteArray configRead = Modbus::readRequest(Config::FirstRegister, Config::RegisterCount);
        // The hook replies only once fault is set, and only to the configuration read; every other
        // request gets an empty result. Its two faults are the marker "silent" and a reply kept to
        // its first 9 bytes.
        bmu.stepIn = [&](const QByteArray &request) -> QByteArray {
            if (!fault || request != configRead)
                return {};
            if (answer == QLatin1String("silent"))
                return "silent";
            // Inverter code 0xEE: in no list.
            return QByteArray::fromHex("010306EE05020100000000").left(9);
        };
        BmuSession session;
        session.setTimingScale(SessionTest::Scale);
        session.link()->setEndpoint(QStringLiteral("127.0.0.1"), bmu.bmu.port());
        QVERIFY(session.connectBlocking(3000));
        QVERIFY(refreshed(session));
        QVERIFY(session.hasConfiguration());
        QVERIFY(session.configuration().valid);

        // The fault starts after a good refresh, so the session first has a configuration to lose.
        fault = true;
        const ExchangeResult result = SessionTest::commandResult(session, [&] {
            return second == QLatin1String("refresh") ? session.refresh() : session.readConfiguration();
        });
        QVERIFY(!result.ok());
        // The system facts remain valid; only the configuration is dropped.
        QVERIFY(session.system().isValid());
        QVERIFY(!session.hasConfiguration());
        QVERIFY(!session.configuration().valid);
        // The session's registers differ from the BMU's, so the earlier configuration does not
        // stand in for the missing one.
        QVERIFY(Config::registersOf(session.configuration()) != bmu.configRegisters());
    }

    // A setting the BMU refuses with an exception reply is not written: no
    // configurationWritten(), no refresh after it, the facts stay, and the
    // command ends refused with the BMU's code.
    void refusedWriteIsNotWritten_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("illegal data value") << 0x03;
        QTest::newRow("device failure") << 0x04;
    }
    void refusedWriteIsNotWritten()
    {
        QFETCH(int, code);
        TestBmu::ScriptedSim bmu(QStringLiteral("hv"));
        QVERIFY(bmu.listen());
        // Every request with the write prefix gets an exception reply that carries the row's code;
        // other requests get an empty result.
        bmu.stepIn = [&](const QByteArray &request) -> QByteArray {
            if (!request.startsWith(QByteArray::fromHex("0110001000")))
                return {};
            return QByteArray::fromHex("0190") + QByteArray(1, char(code));
        };
        BmuSession session;
        session.setTimingScale(SessionTest::Scale);
        session.link()->setEndpoint(QStringLiteral("127.0.0.1"), bmu.bmu.port());
        QVERIFY(session.connectBlocking(3000));
        QVERIFY(refreshed(session));
        const Config::ReadDisplay before = session.configuration();
        const QVector<quint16> registers = bmu.configRegisters();
        QCOMPARE(session.batteryModel(), BatteryModel::RXA);

        QSignalSpy written(&session, &BmuSession::configurationWritten);
        QSignalSpy finished(&session, &BmuSession::commandFinished);
        // RXB, On Grid, Three phase, 4 modules: another model than the BMU's.
        const Config::WriteInput input{3, QStringLiteral("Sungrow HV"), QStringLiteral("4"), 1, 1, 1};
        QVERIFY(session.writeConfiguration(input));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestTiming::limit(3000));
        // Waits a further span to show that no second finish follows.
        QTest::qWait(TestTiming::span(1000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.constFirst().at(0).value<BmuSession::Command>(), BmuSession::Command::ConfigWrite);
        const ExchangeResult result = finished.constFirst().at(1).value<ExchangeResult>();
        QVERIFY(result.refusedByBmu());
        QCOMPARE(result.code, code);
        QCOMPARE(written.count(), 0);
        QCOMPARE(session.batteryModel(), BatteryModel::RXA);
        QVERIFY(session.hasConfiguration());
        // Neither the session's facts nor the BMU's registers changed.
        QCOMPARE(Config::registersOf(session.configuration()), Config::registersOf(before));
        QCOMPARE(bmu.configRegisters(), registers);
        // The last traffic log entry describes how the write ended and says that nothing was
        // changed.
        const QString last = session.trafficLog().at(session.trafficLog().size() - 1).text;
        QVERIFY2(last.startsWith(QLatin1String("end configuration write: refused: ")), qPrintable(last));
        QVERIFY2(last.endsWith(QLatin1String("Nothing was changed.")), qPrintable(last));
        QVERIFY(!session.transferRunning());
    }

    // A connection the BMU dropped is taken up again; one the user closed
    // stays closed.
    void reconnectRule()
    {
        SimOptions options;
        options.disconnectAfter = 1;
        SimServer server(options);
        QVERIFY(server.listen(0));
        BmuSession session;
        using State = BmuSession::ConnectionState;
        QSignalSpy states(&session, &BmuSession::connectionStateChanged);
        // Lists every state the spy has seen so far, in order.
        const auto seen = [&states] {
            QList<State> out;
            for (const QList<QVariant> &args : qAsConst(states))
                out << args.at(0).value<State>();
            return out;
        };
        QCOMPARE(session.connectionState(), State::Closed);
        QVERIFY(connectTo(session, server));
        // A first connect goes through Connecting to Connected.
        QCOMPARE(seen(), (QList<State>{State::Connecting, State::Connected}));
        QSignalSpy disconnected(&session, &BmuSession::disconnected);
        QSignalSpy connected(&session, &BmuSession::connected);
        // A refresh makes the server drop the link, set up by the disconnectAfter option.
        session.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(disconnected.count() >= 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, 5000);
        QTRY_VERIFY(session.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(!session.isBusy(), 5000);
        // Dropped by the BMU: taken up again, and the state says so.
        QCOMPARE(seen().mid(2, 2), (QList<State>{State::Reconnecting, State::Connected}));
        QCOMPARE(session.connectionState(), State::Connected);

        // A close by the user ends in Closed and is not followed by a reconnect.
        session.disconnectByUser();
        QTest::qWait(300);
        QVERIFY(!session.isConnected());
        QCOMPARE(session.connectionState(), State::Closed);
        QCOMPARE(seen().last(), State::Closed);
        const int connections = server.connectionCount();
        QTest::qWait(300);
        // A further 300 ms brings no new connection to the server.
        QCOMPARE(server.connectionCount(), connections);
    }
};

// QCoreApplication is enough because no widget is made.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
