// linkwise-cli mqtt against Debian's mosquitto broker and the simulated BMU,
// both on loopback: the states against the simulator's model, the discovery
// configs Home Assistant reads, availability and the last will, a broker
// restart, the BMU leaving and coming back, a login refused, TLS, the
// password kept out of every output, and not one setting written to the BMU
// whatever arrives on the broker.

#include "mqtttestsupport.h"
#include "testshard.h"
#include "testtiming.h"

#include "link/crc.h"
#include "sim/simserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using MqttTest::Broker;
using MqttTest::Message;
using MqttTest::Subscriber;

namespace {

const QString Serial = QStringLiteral("T03RXA2405150017"); // the simulator's hv profile
const QString User = QStringLiteral("bridge");
const QString Password = QStringLiteral("Zq7-pass word-9xK");
// The bridge's interval in the tests; the refresh runs at the tests' pace.
constexpr int IntervalMs = 1000;

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

quint16 wordAt(const QByteArray &frame, int index)
{
    return quint16((quint8(frame.at(3 + 2 * index)) << 8) | quint8(frame.at(4 + 2 * index)));
}

// The bridge as a program of its own.
class Bridge
{
public:
    explicit Bridge(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QString::number(TestTiming::Fast));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_stderr += m_process.readAllStandardError(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_stdout += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral(LINKWISE_CLI_PATH), arguments);
        m_process.waitForStarted(5000);
    }
    ~Bridge()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Sends the signal to the bridge's own process id and waits for its end.
    int stop(int signal)
    {
        ::kill(pid_t(m_process.processId()), signal);
        return finish();
    }
    int finish(int ms = 15000)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_process.state() != QProcess::NotRunning && waited.elapsed() < ms)
            QTest::qWait(20);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
                   ? m_process.exitCode()
                   : -1;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray output() const { return m_stdout + m_stderr; }
    QByteArray log() const { return m_stderr; }

private:
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

} // namespace

class TestMqttBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<Broker> m_broker; // anonymous, plain and TLS listeners
    std::unique_ptr<SimServer> m_sim;
    quint16 m_simPort = 0;
    QVector<QByteArray> m_liveReplies;     // replies to the read of 0x0500
    QVector<QPair<int, qint64>> m_selects; // BMS number and time of each BMS select
    QVector<quint16> m_writtenAt;          // first register of every write the BMU got

    bool startSim()
    {
        m_sim = std::make_unique<SimServer>(SimOptions{});
        if (!m_sim->listen(m_simPort))
            return false;
        m_simPort = m_sim->serverPort();
        connect(m_sim.get(), &SimServer::bytesSent, this, [this](const QByteArray &bytes) {
            // The 25 live registers: 01 03 32 ...
            if (bytes.size() >= 55 && bytes.startsWith(QByteArray::fromHex("010332")))
                m_liveReplies.append(bytes.left(55));
        });
        connect(m_sim.get(), &SimServer::requestReceived, this, [this](const QByteArray &request) {
            if (request.size() < 4 || quint8(request.at(1)) != 0x10)
                return;
            const quint16 first = quint16((quint8(request.at(2)) << 8) | quint8(request.at(3)));
            m_writtenAt.append(first);
            if (first == 0x0550 && request.size() >= 11)
                m_selects.append({(quint8(request.at(7)) << 8) | quint8(request.at(8)), m_sim->nowMs()});
        });
        return true;
    }

    QStringList bridgeArguments(quint16 brokerPort, const QString &prefix, const QStringList &more = {}) const
    {
        return QStringList{"--bmu",
                           QStringLiteral("127.0.0.1:%1").arg(m_simPort),
                           "mqtt",
                           "--broker",
                           QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort),
                           "--topic-prefix",
                           prefix,
                           "--interval",
                           QString::number(IntervalMs / 1000.0)} +
               more;
    }

    static bool isOnline(const Subscriber &s, const QString &topic)
    {
        const QVector<Message> m = s.on(topic);
        return !m.isEmpty() && m.last().payload == "online";
    }

private slots:
    void initTestCase()
    {
        Broker::Options options;
        options.tls = true;
        m_broker = std::make_unique<Broker>(options);
        QVERIFY2(m_broker->start(), m_broker->log().constData());
        QVERIFY(startSim());
    }

    void cleanupTestCase()
    {
        m_broker.reset();
        m_sim.reset();
        // Not one setting was written to the BMU in all of it: its writes were
        // requests for BMS data (the mailbox and the mode word) only.
        for (quint16 first : qAsConst(m_writtenAt))
            QVERIFY2(first == 0x0550 || first == 0x0100, qPrintable(QString::number(first, 16)));
    }

    // The states of a reading against what the simulator answered, every
    // cell of a BMS against its model, and the discovery configs retained.
    void statesAndDiscovery()
    {
        const QString prefix = QStringLiteral("t1");
        Subscriber sub(m_broker->port(), {prefix + "/#", "homeassistant/#"});
        Bridge bridge(bridgeArguments(m_broker->port(), prefix, {"--ha-discovery", "--bms-every", "1"}));
        const QString base = prefix + "/" + Serial;
        QVERIFY2(sub.waitFor([&] { return !sub.on(base + "/bms/2").isEmpty(); }, 20000),
                 bridge.log().constData());
        QVERIFY(isOnline(sub, base + "/availability"));

        // The system state: what the simulator answered to the live read.
        const QJsonObject system = json(sub.on(base + "/system").last().payload);
        QCOMPARE(system.value("version").toInt(), 1);
        QCOMPARE(system.value("serial").toString(), Serial);
        QCOMPARE(system.value("bmsCount").toInt(), 2);
        QCOMPARE(system.value("modules").toInt(), 5);
        QCOMPARE(system.value("batteryType").toString(), QStringLiteral("RXA"));
        QCOMPARE(system.value("bmuFirmware").toString(), QStringLiteral("V3.10-A"));
        QCOMPARE(system.value("tableVersion").toString(), QStringLiteral("V1.2"));
        QVERIFY(!system.value("time").toString().isEmpty());
        bool matched = false;
        for (const QByteArray &reply : qAsConst(m_liveReplies)) {
            const int current = qint16(wordAt(reply, 4));
            matched = matched || (system.value("socPercent").toInt() == wordAt(reply, 0) &&
                                  system.value("cellMaxMv").toInt() == wordAt(reply, 1) * 10 &&
                                  system.value("cellMinMv").toInt() == wordAt(reply, 2) * 10 &&
                                  qRound(system.value("currentA").toDouble() * 10) == current &&
                                  qRound(system.value("voltageV").toDouble() * 100) == wordAt(reply, 5) &&
                                  system.value("direction").toString() == (current < 0   ? "charging"
                                                                           : current > 0 ? "discharging"
                                                                                         : "idle"));
        }
        QVERIFY2(matched, sub.on(base + "/system").last().payload.constData());
        // The extreme cells' places are known once the BMS have been read.
        QVERIFY(sub.waitFor(
            [&] { return json(sub.on(base + "/system").last().payload).value("cellMaxBms").toInt() > 0; },
            10000));

        // Every cell and sensor of BMS 2: an RXA tower of five modules, read
        // in two passes, against the simulator's model at each select.
        const QVector<Message> bms2 = sub.on(base + "/bms/2");
        const QJsonObject b = json(bms2.last().payload);
        QVERIFY(bms2.last().retained || sub.connects() > 0);
        QCOMPARE(b.value("bms").toInt(), 2);
        QCOMPARE(b.value("version").toInt(), 1);
        const QJsonArray cells = b.value("cellsMv").toArray();
        const QJsonArray sensors = b.value("temperaturesC").toArray();
        QCOMPARE(cells.size(), 160);
        QCOMPARE(sensors.size(), 60);
        QVector<qint64> selectTimes;
        for (const auto &s : qAsConst(m_selects)) {
            if (s.first == 2)
                selectTimes.append(s.second);
        }
        QVERIFY(selectTimes.size() >= 2);
        // The newest read whose first pass matches within the model's
        // 1 mV wobble between the select and its answer.
        bool cellsMatch = false;
        for (int i = selectTimes.size() - 2; i >= 0 && !cellsMatch; --i) {
            const SimBmsLive first = m_sim->device().live().bms(1, selectTimes.at(i));
            const SimBmsLive second = m_sim->device().live().bms(1, selectTimes.at(i + 1));
            cellsMatch = true;
            for (int c = 0; c < 160 && cellsMatch; ++c) {
                const int model = c < 128 ? first.cellsMv.at(c) : second.cellsMv.at(c);
                cellsMatch = qAbs(cells.at(c).toInt() - model) <= 1;
            }
            for (int t = 0; t < 60 && cellsMatch; ++t)
                cellsMatch = qAbs(sensors.at(t).toInt() - first.sensorsC.at(t)) <= 1;
        }
        QVERIFY2(cellsMatch, bms2.last().payload.constData());

        // Discovery: retained, and what Home Assistant needs in each.
        QVector<Message> configs;
        for (const Message &m : sub.messages()) {
            if (m.topic.startsWith(QLatin1String("homeassistant/sensor/linkwise_T03RXA2405150017")))
                configs.append(m);
        }
        QSet<QString> topics;
        for (const Message &m : qAsConst(configs)) {
            topics.insert(m.topic);
            const QJsonObject c = json(m.payload);
            for (const char *key :
                 {"name", "unique_id", "state_topic", "value_template", "availability_topic", "device_class",
                  "unit_of_measurement", "state_class", "device"}) {
                if (QByteArray(key) == "device_class" || QByteArray(key) == "unit_of_measurement") {
                    if (m.topic.contains(QLatin1String("alarm_count")))
                        continue;
                }
                QVERIFY2(c.contains(QLatin1String(key)),
                         qPrintable(m.topic + QLatin1Char(' ') + QLatin1String(key)));
            }
            QCOMPARE(c.value("availability_topic").toString(), base + "/availability");
        }
        // 11 sensors of the system, 7 of each BMS.
        QCOMPARE(topics.size(), 11 + 2 * 7);
        QCOMPARE(bridge.stop(SIGTERM), 0);
    }

    // Home Assistant announces itself: the configs come again. A retained
    // config that went missing (a broker that lost its store) is back.
    void discoveryAgainWhenHomeAssistantComesOnline()
    {
        const QString prefix = QStringLiteral("t2");
        Subscriber sub(m_broker->port(), {"homeassistant/sensor/#"});
        Bridge bridge(bridgeArguments(m_broker->port(), prefix, {"--ha-discovery", "--bms-every", "3"}));
        const QString soc = QStringLiteral("homeassistant/sensor/linkwise_T03RXA2405150017_soc/config");
        QVERIFY2(sub.waitFor([&] { return !sub.on(soc).isEmpty(); }, 15000), bridge.log().constData());
        QTest::qWait(500);
        sub.publish(soc, QByteArray(), true);
        QVERIFY(sub.waitFor([&] { return sub.on(soc).last().payload.isEmpty(); }, 5000));
        sub.clear();
        sub.publish(QStringLiteral("homeassistant/status"), "online");
        QVERIFY2(sub.waitFor([&] { return !sub.on(soc).isEmpty() && !sub.on(soc).last().payload.isEmpty(); },
                             5000),
                 bridge.log().constData());
        QVERIFY(json(sub.on(soc).last().payload).contains("device"));
        QCOMPARE(bridge.stop(SIGTERM), 0);
    }

    // Whatever arrives on the broker, nothing is written to the BMU: not on
    // the bridge's own topics, not on Home Assistant's, not a command.
    void nothingReachesTheBmu()
    {
        const QString prefix = QStringLiteral("t3");
        const int settingWrites = m_sim->device().settingWriteCount();
        Subscriber sub(m_broker->port(), {prefix + "/#"});
        Bridge bridge(bridgeArguments(m_broker->port(), prefix, {"--ha-discovery"}));
        const QString base = prefix + "/" + Serial;
        QVERIFY2(sub.waitFor([&] { return !sub.on(base + "/system").isEmpty(); }, 15000),
                 bridge.log().constData());
        const QByteArray configWrite = QByteArray::fromHex("0110001000030600000000000000");
        for (const QString &topic :
             {base + "/system", base + "/bms/1", base + "/set", base + "/config/set", base + "/availability",
              QStringLiteral("homeassistant/status"), QStringLiteral("homeassistant/sensor/x/config"),
              QStringLiteral("linkwise/cmd"), QStringLiteral("#")}) {
            sub.publish(topic, R"({"inverter":"Kaco HV","units":1,"command":"write"})");
            const int crc = crc16Modbus(configWrite);
            sub.publish(topic, configWrite + char(crc & 0xFF) + char(crc >> 8));
            sub.publish(topic, "offline");
        }
        QTest::qWait(3 * IntervalMs);
        QVERIFY(bridge.running());
        QCOMPARE(m_sim->device().settingWriteCount(), settingWrites);
        QCOMPARE(bridge.stop(SIGTERM), 0);
    }

    // The broker goes and comes back (its retained store gone with it): the
    // bridge publishes its availability, states and configs again.
    void brokerRestart()
    {
        Broker broker(Broker::Options{});
        QVERIFY(broker.start());
        const QString prefix = QStringLiteral("t4");
        const QString base = prefix + "/" + Serial;
        const int firstSelect = m_selects.size();
        Bridge bridge(bridgeArguments(broker.port(), prefix, {"--ha-discovery", "--bms-every", "2"}));
        {
            Subscriber sub(broker.port(), {prefix + "/#"});
            QVERIFY2(sub.waitFor([&] { return !sub.on(base + "/bms/1").isEmpty(); }, 15000),
                     bridge.log().constData());
        }
        const int selectsBefore = m_selects.size();
        broker.stop();
        QTest::qWait(1500);
        QVERIFY(broker.start());
        Subscriber sub(broker.port(), {prefix + "/#", "homeassistant/#"});
        QVERIFY2(
            sub.waitFor(
                [&] {
                    return isOnline(sub, base + "/availability") && !sub.on(base + "/system").isEmpty() &&
                           !sub.on("homeassistant/sensor/linkwise_T03RXA2405150017_soc/config").isEmpty();
                },
                15000),
            bridge.log().constData());
        // Two more reads after the restart.
        QVERIFY(sub.waitFor([&] { return m_selects.size() >= selectsBefore + 4; }, 20000));
        QCOMPARE(bridge.stop(SIGTERM), 0);
        // The round robin went on where it was: BMS 1 and 2 in turn, each
        // read in two passes (two selects), none read twice in a row.
        QVector<int> numbers;
        for (int i = firstSelect; i < m_selects.size(); ++i)
            numbers.append(m_selects.at(i).first);
        QVERIFY2(numbers.size() >= 6, qPrintable(QString::number(numbers.size())));
        for (int i = 0; i < numbers.size();) {
            int j = i;
            while (j < numbers.size() && numbers.at(j) == numbers.at(i))
                ++j;
            if (j < numbers.size())
                QCOMPARE(j - i, 2);
            i = j;
        }
    }

    // The BMU goes away: "offline" within two intervals; "online" again
    // once it is back.
    void bmuLeavesAndReturns()
    {
        const QString prefix = QStringLiteral("t5");
        const QString topic = prefix + "/" + Serial + "/availability";
        Subscriber sub(m_broker->port(), {prefix + "/#"});
        Bridge bridge(bridgeArguments(m_broker->port(), prefix, {"--bms-every", "1000"}));
        QVERIFY2(sub.waitFor([&] { return isOnline(sub, topic); }, 15000), bridge.log().constData());

        m_sim.reset();
        QElapsedTimer gone;
        gone.start();
        QVERIFY2(sub.waitFor([&] { return sub.on(topic).last().payload == "offline"; }, 2 * IntervalMs + 500),
                 bridge.log().constData());
        QVERIFY(gone.elapsed() <= 2 * IntervalMs + 500);
        QTest::qWait(IntervalMs);
        QVERIFY(startSim());
        QVERIFY2(sub.waitFor([&] { return isOnline(sub, topic); }, 20000), bridge.log().constData());
        QCOMPARE(bridge.stop(SIGTERM), 0);
        // Each reading that was due while the BMU was away is explained.
        QVERIFY(bridge.log().contains("no reading for"));
    }

    // A bridge that dies without a word: the broker publishes its last will.
    void lastWill()
    {
        const QString prefix = QStringLiteral("t6");
        const QString topic = prefix + "/" + Serial + "/availability";
        Subscriber sub(m_broker->port(), {prefix + "/#"});
        Bridge bridge(bridgeArguments(m_broker->port(), prefix));
        QVERIFY2(sub.waitFor([&] { return isOnline(sub, topic); }, 15000), bridge.log().constData());
        bridge.stop(SIGKILL);
        QVERIFY(sub.waitFor([&] { return sub.on(topic).last().payload == "offline"; }, 5000));
        QVERIFY(sub.on(topic).last().retained || sub.on(topic).size() >= 2);
    }

    // SIGTERM ends with 0 (a service stopped), Ctrl-C with 130; both say
    // "offline" themselves first.
    void endsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("code");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
    }

    void endsCleanly()
    {
        QFETCH(int, signal);
        QFETCH(int, code);
        const QString prefix = QStringLiteral("t7%1").arg(signal);
        const QString topic = prefix + "/" + Serial + "/availability";
        Subscriber sub(m_broker->port(), {prefix + "/#"});
        Bridge bridge(bridgeArguments(m_broker->port(), prefix));
        QVERIFY2(sub.waitFor([&] { return isOnline(sub, topic); }, 15000), bridge.log().constData());
        QCOMPARE(bridge.stop(signal), code);
        QVERIFY(sub.waitFor([&] { return sub.on(topic).last().payload == "offline"; }, 3000));
        QVERIFY(bridge.log().contains("offline: the bridge is ending"));
    }

    // A password broker: the wrong password ends the bridge with 1; the
    // right one publishes; the password stands in no output and no traffic log.
    void loginAndPassword()
    {
        Broker::Options options;
        options.anonymous = false;
        options.user = User;
        options.password = Password;
        Broker broker(options);
        QVERIFY(broker.start());
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good"));
        const QString bad = dir.filePath(QStringLiteral("bad"));
        QFile g(good);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(Password.toUtf8() + "\n");
        g.close();
        QFile b(bad);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("not-" + Password.toUtf8() + "\n");
        b.close();
        const QString traffic = dir.filePath(QStringLiteral("traffic.tsv"));

        Bridge refused(bridgeArguments(broker.port(), "t8", {"--user", User, "--password-file", bad}));
        QCOMPARE(refused.finish(20000), 1);
        QVERIFY(refused.log().contains("refused the login"));
        QVERIFY(!refused.output().contains(Password.toUtf8()));

        Subscriber sub(broker.port(), {"t8/#"}, User, Password);
        Bridge bridge(
            bridgeArguments(broker.port(), "t8",
                            {"--user", User, "--password-file", good, "--traffic", traffic, "--verbose"}));
        QVERIFY2(sub.waitFor([&] { return !sub.on("t8/" + Serial + "/system").isEmpty(); }, 15000),
                 bridge.log().constData());
        QCOMPARE(bridge.stop(SIGTERM), 0);
        QFile log(traffic);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray frames = log.readAll();
        QVERIFY(frames.contains("refresh"));
        for (const QByteArray &secret :
             {Password.toUtf8(), Password.toUtf8().toHex(), Password.toUtf8().toBase64()}) {
            QVERIFY(!bridge.output().contains(secret));
            QVERIFY(!frames.contains(secret));
        }
        // No password on the command line at all.
        Bridge typed(bridgeArguments(broker.port(), "t8", {"--user", User, "--password", Password}));
        QCOMPARE(typed.finish(), 2);
        QVERIFY(!typed.output().contains(Password.toUtf8()));
    }

    // TLS from the test's CA; a CA that did not sign the broker's
    // certificate gets no connection (and the bridge keeps trying).
    void tls()
    {
        const QString prefix = QStringLiteral("t9");
        Subscriber sub(m_broker->port(), {prefix + "/#"});
        const QStringList tls{"--broker", QStringLiteral("mqtts://127.0.0.1:%1").arg(m_broker->tlsPort()),
                              "--ca", m_broker->caFile()};
        QStringList arguments = bridgeArguments(m_broker->port(), prefix);
        arguments.erase(arguments.begin() + 3, arguments.begin() + 5); // the plain --broker
        Bridge bridge(arguments + tls);
        QVERIFY2(sub.waitFor([&] { return !sub.on(prefix + "/" + Serial + "/system").isEmpty(); }, 15000),
                 bridge.log().constData());
        QCOMPARE(bridge.stop(SIGTERM), 0);

        QTemporaryDir other;
        QVERIFY(MqttTest::makeCertificates(other.path(), QStringLiteral("other")));
        const QString otherPrefix = QStringLiteral("t10");
        QStringList wrong = bridgeArguments(m_broker->port(), otherPrefix);
        wrong.erase(wrong.begin() + 3, wrong.begin() + 5);
        Bridge refused(wrong + QStringList{"--broker",
                                           QStringLiteral("mqtts://127.0.0.1:%1").arg(m_broker->tlsPort()),
                                           "--ca", other.filePath("other.crt")});
        Subscriber watch(m_broker->port(), {otherPrefix + "/#"});
        QVERIFY(!watch.waitFor([&] { return !watch.messages().isEmpty(); }, 3 * IntervalMs));
        QVERIFY(refused.running());
        QVERIFY2(refused.log().contains("trying again"), refused.log().constData());
        QCOMPARE(refused.stop(SIGTERM), 0);
    }
};

LW_TEST_GUILESS_MAIN_SHARDED(TestMqttBridge)
#include "tst_mqttbridge.moc"
