#pragma once

#include "mqtt/brokeraddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

// An MQTT client (libmosquitto) run by Qt's event loop on the calling thread:
// no thread of libmosquitto's own. The broker's socket is watched by two
// QSocketNotifier objects (read always, write while libmosquitto has bytes
// waiting) that call its loop_read and loop_write; a one-second timer calls
// loop_misc, which keeps the connection alive with PINGREQ and notices a
// broker that stopped answering. libmosquitto's callbacks only note what
// happened; the signals are emitted after libmosquitto has returned, so a
// receiver may publish, reconnect or delete the client.
//
// The connection starts without blocking (non-blocking connect, TLS
// handshake on the same notifiers). A connection refused or lost is taken up
// again after a backoff of 1 s, doubled after each failure up to 60 s and
// back to 1 s after a connection the broker accepted; a broker that refuses
// the login (bad user name or password, not authorised) is not asked again.
//
// Nothing is kept for a connection that is not there: a publish while
// disconnected is refused, and the caller publishes what matters again on
// connected().
class MqttClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeepAliveSeconds = 30;
    static constexpr int MiscIntervalMs = 1000;
    static constexpr int FirstBackoffMs = 1000;
    static constexpr int MaximumBackoffMs = 60000;

    // CONNACK return codes of MQTT 3.1.1 that end the client: the broker
    // will not take this login however often it is asked.
    static bool loginRefused(int connackCode);

    struct Settings
    {
        Mqtt::BrokerAddress broker;
        QString clientId;
        QString user; // empty: no login
        QByteArray password;
        QString caFile;    // mqtts: the CA that signed the broker's certificate (empty: the system's)
        QString willTopic; // empty: no last will
        QByteArray willPayload;
    };

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    // Connects (and keeps reconnecting) with these settings. False, and
    // errorText() says why, when libmosquitto refuses them outright (a CA
    // file it cannot read, a client id it does not take).
    bool start(const Settings &settings);
    // Sends DISCONNECT (the broker then drops the last will) and stops
    // reconnecting; disconnected() follows once the socket is closed.
    void stop();

    bool isConnected() const { return m_connected; }
    const QString &errorText() const { return m_error; }
    // Until the next attempt after a loss (-1: none is due).
    int retryInMs() const { return m_retry.remainingTime(); }

    // Queues one message (QoS 1). False while not connected.
    bool publish(const QString &topic, const QByteArray &payload, bool retain);
    bool subscribe(const QString &topic);
    // Messages handed to the socket but not yet acknowledged.
    int unacknowledged() const { return m_pending.size(); }

signals:
    void connected();
    // The connection is gone; reason says why. A reconnection follows unless
    // the client was stopped or the broker refused the login.
    void disconnected(const QString &reason);
    // The broker refused this login; the client has stopped.
    void loginRefusedByBroker(const QString &reason);
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    // The broker acknowledged a message (QoS 1 PUBACK).
    void published(int messageId);

private:
    struct Event
    {
        enum class Kind
        {
            Connack,
            Disconnect,
            Message,
            Published
        };
        Kind kind;
        int code = 0;
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *, void *self, int mid);

    void attempt();
    void onReadable();
    void onWritable();
    void onMisc();
    // After each call into libmosquitto: a failure it returned, the events
    // its callbacks noted, the notifiers for its socket.
    void afterCall(int rc);
    void dispatch();
    void lose(const QString &reason, bool retry);
    void watchSocket();
    void unwatchSocket();

    mosquitto *m_mosq = nullptr;
    Settings m_settings;
    bool m_running = false;    // started and not stopped: losses are taken up again
    bool m_attempting = false; // libmosquitto's socket belongs to the attempt under way
    bool m_connected = false;
    bool m_stopping = false;
    bool m_dispatching = false;
    int m_socket = -1;
    int m_backoffMs = FirstBackoffMs;
    QString m_error;
    QVector<Event> m_events;
    QVector<int> m_pending;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;
    QTimer m_retry;
};
