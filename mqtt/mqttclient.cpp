/*
 * Runs libmosquitto inside the Qt event loop without a thread of its own: socket notifiers call
 * loop_read and loop_write, a misc timer calls loop_misc, and a single-shot timer starts each new
 * attempt with a doubling backoff. libmosquitto's callbacks only queue Events; afterCall then
 * dispatches them in order as the client's signals and watches the socket again, whose number may
 * change with each attempt. lose is where every loss of a connection or attempt ends: it clears
 * the pending message ids and either schedules a retry or stops the misc timer. start must come
 * first; publish and subscribe return false while not connected.
 */
#include "mqtt/mqttclient.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace {

// libmosquitto keeps process-wide state (its random source, OpenSSL); it is
// set up once for the first client and left for the process's end.
void initLibrary()
{
    // The static's initializer runs once, on the first client made.
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    Q_UNUSED(done);
}

QString reasonOf(int rc)
{
    // MOSQ_ERR_ERRNO means the cause is in errno rather than in the code.
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

bool MqttClient::loginRefused(int connackCode)
{
    // 4: bad user name or password; 5: not authorised.
    return connackCode == 4 || connackCode == 5;
}

MqttClient::MqttClient(QObject *parent) : QObject(parent)
{
    initLibrary();
    m_misc.setInterval(MiscIntervalMs);
    connect(&m_misc, &QTimer::timeout, this, &MqttClient::onMisc);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::attempt);
}

MqttClient::~MqttClient()
{
    unwatchSocket();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

bool MqttClient::start(const Settings &settings)
{
    // Each start makes a new instance, so a new will or login takes effect; pending ids and the
    // backoff start over.
    if (m_mosq) {
        unwatchSocket();
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_settings = settings;
    m_error.clear();
    m_connected = false;
    m_stopping = false;
    m_backoffMs = FirstBackoffMs;
    m_pending.clear();

    const QByteArray id = settings.clientId.toUtf8();
    // Clean session. With no id, libmosquitto makes one.
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq) {
        m_error = QStringLiteral("the MQTT client could not be made: %1").arg(reasonOf(MOSQ_ERR_ERRNO));
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublish);

    int rc = MOSQ_ERR_SUCCESS;
    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8();
        // A null password sends the user name alone; an empty but non-null one is sent as given.
        rc = mosquitto_username_pw_set(m_mosq, user.constData(),
                                       settings.password.isNull() ? nullptr : settings.password.constData());
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("the user name was not taken: %1").arg(reasonOf(rc));
            return false;
        }
    }
    if (!settings.willTopic.isEmpty()) {
        const QByteArray topic = settings.willTopic.toUtf8();
        // The will goes with QoS 1 and is retained, like the bridge's own availability messages.
        rc = mosquitto_will_set(m_mosq, topic.constData(), settings.willPayload.size(),
                                settings.willPayload.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("the last will was not taken: %1").arg(reasonOf(rc));
            return false;
        }
    }
    if (settings.broker.tls) {
        // The system's CA folder unless a CA file is given; the broker's
        // name is checked against its certificate either way.
        const QByteArray caFile = QFileInfo(settings.caFile).absoluteFilePath().toLocal8Bit();
        rc = settings.caFile.isEmpty()
                 ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                 : mosquitto_tls_set(m_mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("TLS could not be set up with %1: %2")
                          .arg(settings.caFile.isEmpty() ? QStringLiteral("the system's CA certificates")
                                                         : settings.caFile,
                               reasonOf(rc));
            return false;
        }
    }
    // Errors above return before this, leaving m_running false and m_error set for errorText.
    m_running = true;
    m_misc.start();
    attempt();
    return true;
}

void MqttClient::stop()
{
    m_running = false;
    m_retry.stop();
    if (!m_mosq)
        return;
    // When connected, the DISCONNECT's callback leads to lose("disconnected") without a retry.
    // Otherwise the client quiets down without emitting disconnected.
    if (m_connected) {
        m_stopping = true;
        // DISCONNECT goes out now if the socket takes it; the broker then
        // forgets the last will. The disconnect callback follows.
        afterCall(mosquitto_disconnect(m_mosq));
        if (m_mosq && mosquitto_want_write(m_mosq))
            afterCall(mosquitto_loop_write(m_mosq, 1));
    } else {
        m_attempting = false;
        unwatchSocket();
        m_misc.stop();
    }
}

void MqttClient::attempt()
{
    if (!m_running || !m_mosq)
        return;
    // Each attempt may open a new socket, so the old notifiers go first.
    unwatchSocket();
    const QByteArray host = m_settings.broker.host.toUtf8();
    const int rc =
        mosquitto_connect_async(m_mosq, host.constData(), m_settings.broker.port, KeepAliveSeconds);
    m_attempting = true;
    // A failure to start the attempt is handled like a lost connection: logged through
    // disconnected and retried after the backoff.
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(QStringLiteral("%1: %2").arg(m_settings.broker.text(), reasonOf(rc)), true);
        return;
    }
    afterCall(MOSQ_ERR_SUCCESS);
}

void MqttClient::watchSocket()
{
    // m_attempting stays true from the attempt through the connection until lose or stop, so the
    // socket is watched for that whole time.
    if (!m_attempting) {
        unwatchSocket();
        return;
    }
    const int fd = mosquitto_socket(m_mosq);
    if (fd == m_socket && m_read)
        return;
    unwatchSocket();
    if (fd < 0)
        return;
    m_socket = fd;
    m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_read.get(), &QSocketNotifier::activated, this, &MqttClient::onReadable);
    m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // A writable socket would fire constantly, so the write notifier is enabled only while
    // libmosquitto has something to send (afterCall).
    m_write->setEnabled(false);
    connect(m_write.get(), &QSocketNotifier::activated, this, &MqttClient::onWritable);
}

void MqttClient::unwatchSocket()
{
    m_read.reset();
    m_write.reset();
    m_socket = -1;
}

void MqttClient::onReadable()
{
    if (m_mosq)
        afterCall(mosquitto_loop_read(m_mosq, 1));
}

void MqttClient::onWritable()
{
    if (m_mosq)
        afterCall(mosquitto_loop_write(m_mosq, 1));
}

void MqttClient::onMisc()
{
    if (!m_mosq)
        return;
    const int rc = mosquitto_loop_misc(m_mosq);
    // Not connected is what loop_misc says between attempts.
    afterCall(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc);
}

void MqttClient::afterCall(int rc)
{
    // A loss reported both here and through the callback reaches lose twice; lose emits
    // disconnected only for the first.
    if (rc != MOSQ_ERR_SUCCESS && m_mosq) {
        // The read or write failed: libmosquitto may or may not have told
        // its disconnect callback. Either way the connection is over.
        m_events.append({Event::Kind::Disconnect, rc, {}, {}, false});
    }
    dispatch();
    if (!m_mosq)
        return;
    watchSocket();
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::dispatch()
{
    // A signal handler that publishes re-enters afterCall; events it adds are left to the outer
    // loop, which takes them one at a time.
    if (m_dispatching)
        return;
    m_dispatching = true;
    while (!m_events.isEmpty()) {
        const Event e = m_events.takeFirst();
        switch (e.kind) {
        case Event::Kind::Connack:
            if (e.code == 0) {
                m_connected = true;
                m_backoffMs = FirstBackoffMs;
                m_pending.clear();
                emit connected();
            } else if (loginRefused(e.code)) {
                // m_running is cleared first so lose stops the misc timer instead of scheduling a
                // retry.
                m_running = false;
                m_error = QString::fromUtf8(mosquitto_connack_string(e.code));
                lose(m_error, false);
                emit loginRefusedByBroker(m_error);
            } else {
                lose(QString::fromUtf8(mosquitto_connack_string(e.code)), true);
            }
            break;
        case Event::Kind::Disconnect:
            // Only a disconnect asked for by stop and reported as success is a clean end; any
            // other is retried while the client runs.
            if (m_stopping && e.code == MOSQ_ERR_SUCCESS)
                lose(QStringLiteral("disconnected"), false);
            else
                lose(reasonOf(e.code), m_running);
            break;
        case Event::Kind::Message:
            emit messageReceived(e.topic, e.payload, e.retained);
            break;
        case Event::Kind::Published:
            m_pending.removeOne(e.code);
            emit published(e.code);
            break;
        }
    }
    m_dispatching = false;
}

void MqttClient::lose(const QString &reason, bool retry)
{
    // The first word of a loss counts; libmosquitto may tell the same loss
    // through a failed call and through its callback.
    const bool wasConnected = m_connected;
    const bool wasAttempting = m_attempting;
    m_connected = false;
    m_attempting = false;
    unwatchSocket();
    m_pending.clear();
    // A retry already pending is kept, so one loss told twice doubles the backoff once, up to
    // MaximumBackoffMs.
    if (retry && m_running) {
        if (!m_retry.isActive()) {
            m_retry.start(m_backoffMs);
            m_backoffMs = qMin(m_backoffMs * 2, MaximumBackoffMs);
        }
    } else {
        m_misc.stop();
    }
    // A loss with no connection or attempt under way, such as the second report of the same one,
    // emits nothing.
    if (wasConnected || wasAttempting)
        emit disconnected(reason);
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    if (!m_connected || !m_mosq)
        return false;
    int mid = 0;
    const QByteArray t = topic.toUtf8();
    // QoS 1: the message id stays in m_pending until the broker's acknowledgement comes back
    // through onPublish.
    const int rc =
        mosquitto_publish(m_mosq, &mid, t.constData(), payload.size(), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Only a missing or lost connection counts as a loss; other errors only make this publish
        // fail.
        afterCall(rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST ? rc : MOSQ_ERR_SUCCESS);
        return false;
    }
    m_pending.append(mid);
    afterCall(MOSQ_ERR_SUCCESS);
    return true;
}

bool MqttClient::subscribe(const QString &topic)
{
    if (!m_connected || !m_mosq)
        return false;
    const QByteArray t = topic.toUtf8();
    const int rc = mosquitto_subscribe(m_mosq, nullptr, t.constData(), 1);
    // afterCall enables the write notifier so the SUBSCRIBE goes out.
    afterCall(MOSQ_ERR_SUCCESS);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    // Callbacks run inside the libmosquitto calls above and only queue, so signals are never
    // emitted from inside the library.
    static_cast<MqttClient *>(self)->m_events.append({Event::Kind::Connack, rc, {}, {}, false});
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc)
{
    static_cast<MqttClient *>(self)->m_events.append({Event::Kind::Disconnect, rc, {}, {}, false});
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    Event e{Event::Kind::Message, 0, QString::fromUtf8(message->topic), {}, message->retain};
    // The message belongs to libmosquitto only for the callback's duration, so the topic and
    // payload are copied.
    e.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    static_cast<MqttClient *>(self)->m_events.append(e);
}

void MqttClient::onPublish(mosquitto *, void *self, int mid)
{
    static_cast<MqttClient *>(self)->m_events.append({Event::Kind::Published, mid, {}, {}, false});
}
