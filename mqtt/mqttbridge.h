#pragma once

#include "live/bmsblock.h"
#include "live/systeminfo.h"
#include "mqtt/mqttclient.h"
#include "session/bmusession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QTimer>

// The read-only bridge: a BMU session on one side, an MQTT broker on the
// other. Every interval it refreshes the system and publishes its state;
// every N-th refresh it also reads one BMS, round robin, and publishes that.
//
//   P/SERIAL/availability   "online" after a refresh that answered; "offline"
//                           while the BMU is not connected or two refreshes
//                           in a row went unanswered, and as the last will
//   P/SERIAL/system         after each refresh (retained)
//   P/SERIAL/bms/N          after each read of BMS N (retained)
//   homeassistant/...       with discovery on: the sensors' configs
//
// Read-only: it only ever asks the session for refreshes and BMS reads. The
// one topic it subscribes to is homeassistant/status (with discovery on), and
// what arrives there only decides whether the configs are published again;
// no message reaches the session.
//
// The broker is connected once the BMU has told its serial number: the last
// will names the availability topic, which holds it. A reconnection to the
// broker publishes the availability, the configs and the last states again;
// the round robin and what discovery has announced carry on where they were.
//
// Every reading that was due and not published is explained on the log (a
// refresh that failed, the BMU not connected, a reading that was still under
// way when the next one was due).
class MqttBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 30000;
    static constexpr int FirstBmuBackoffMs = 1000;
    static constexpr int MaximumBmuBackoffMs = 60000;
    // Time given to the last "offline" and the DISCONNECT at the end.
    static constexpr int GoodbyeMs = 2000;
    // The traffic log of a bridge that runs for days: the last few minutes.
    static constexpr int TrafficEntries = 2000;
    // Refreshes in a row without an answer before the battery counts as gone
    // (one lost reply on a busy WiFi does not make it so).
    static constexpr int FailuresBeforeOffline = 2;

    struct Settings
    {
        QString topicPrefix = QStringLiteral("linkwise");
        int intervalMs = DefaultIntervalMs;
        int bmsEvery = 1; // one BMS read after every N-th refresh
        bool haDiscovery = false;
        MqttClient::Settings broker; // the last will is the bridge's to set
    };

    MqttBridge(BmuSession *session, const Settings &settings, QObject *parent = nullptr);
    ~MqttBridge() override;

    // Connects to the BMU (the session's link has its endpoint) and takes
    // the first reading at once.
    void start();
    // Publishes "offline", leaves the broker and ends: finished(code).
    void shutdown(int code);

    MqttClient *client() const { return m_client; }
    int readingsPublished() const { return m_systemPublished; }
    int bmsPublished() const { return m_bmsPublished; }
    int nextBms() const { return m_nextBms; }

signals:
    // One line of what the bridge did or why a reading is missing.
    void logLine(const QString &line);
    // The system state of a reading has been handed to the broker.
    void systemPublished(const QDateTime &readAt);
    void finished(int exitCode);

private:
    enum class Cycle
    {
        Idle,
        WaitForLink, // the last command has not given the link back yet
        Refresh,
        WaitForBms, // the refresh has not given the link back yet
        Bms,
    };

    void log(const QString &line);
    void onTick();
    void startCycle();
    void startRefresh();
    void endCycle();
    void onSystemInfo(const SystemInfo &info);
    void onCommandFinished(BmuSession::Command command, const ExchangeResult &result);
    void onBusyChanged(bool busy);
    void startBmsRead();
    void onBmsBlock(const BmsBlock::Data &data, int pass);
    void onBmuConnected();
    void onBmuLost(const QString &why);
    void scheduleBmuRetry();

    void connectBroker();
    void onBrokerConnected();
    void onBrokerMessage(const QString &topic, const QByteArray &payload);
    void setAvailable(bool online, const QString &why);
    void publishAll();
    bool publishSystem();
    bool publishBms(int bms);
    void finishOnce();
    void announce(bool all);
    bool publish(const QString &topic, const QByteArray &payload);

    BmuSession *m_session;
    Settings m_settings;
    MqttClient *m_client;
    QTimer m_tick;
    QTimer m_bmuRetry;
    int m_bmuBackoffMs = FirstBmuBackoffMs;
    bool m_running = false;
    bool m_ending = false;
    bool m_finished = false;
    int m_exitCode = 0;

    Cycle m_cycle = Cycle::Idle;
    QDateTime m_due;        // when the reading under way was due
    bool m_late = false;    // a reading fell due while the last one ran
    QDateTime m_lateDue;    // when that one was due
    bool m_gotInfo = false; // the refresh under way brought its values
    int m_refreshes = 0;
    int m_failures = 0; // refreshes in a row without their values
    int m_nextBms = 1;
    int m_bmsReading = 0;
    QVector<BmsBlock::Data> m_passes;

    SystemInfo m_info;
    QDateTime m_infoAt;
    QString m_serial; // the serial the broker connection is made for
    QMap<int, BmsBlock::Data> m_lastBms;
    QMap<int, QVector<BmsBlock::Data>> m_lastBmsPasses;
    QMap<int, QDateTime> m_lastBmsAt;

    bool m_available = false;
    bool m_availabilityKnown = false;
    QMap<QString, QByteArray> m_announced; // discovery configs on the broker
    int m_systemPublished = 0;
    int m_bmsPublished = 0;
};
