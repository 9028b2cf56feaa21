/*
 * Runs the bridge's reading cycle between the BMU session and the broker, with m_cycle as its
 * state. A tick starts a cycle that waits for the link if the session is busy, then refreshes and,
 * on every bmsEvery-th answered refresh, waits for the link again and reads one BMS; the session's
 * signals move it on, and endCycle returns it to Idle, taking a reading that fell due meanwhile.
 * The first answered refresh with a new serial makes the broker connection, because the last will
 * names that serial's availability topic. Availability, the last system and BMS states and the
 * announced discovery configs are kept so a broker reconnection publishes them again. shutdown
 * publishes "offline", stops the client and emits finished once.
 */
#include "mqtt/mqttbridge.h"

#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "live/configuration.h"
#include "mqtt/bridgepayload.h"
#include "mqtt/discovery.h"

#include <QTcpSocket>

MqttBridge::MqttBridge(BmuSession *session, const Settings &settings, QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings), m_client(new MqttClient(this))
{
    // The modulo in onCommandFinished needs a divisor of at least 1; with 1, a BMS is read after
    // every answered refresh.
    if (m_settings.bmsEvery < 1)
        m_settings.bmsEvery = 1;
    // A full ring of the default size is megabytes; the bridge keeps its
    // memory flat over days with the last few minutes of frames.
    m_session->setTrafficCapacity(TrafficEntries);
    m_tick.setInterval(m_settings.intervalMs);
    connect(&m_tick, &QTimer::timeout, this, &MqttBridge::onTick);
    m_bmuRetry.setSingleShot(true);
    // Single shot: scheduleBmuRetry starts it with the current backoff, and onBmuConnected stops
    // it.
    connect(&m_bmuRetry, &QTimer::timeout, this, [this] {
        // Only a link that has given up is started again: an attempt under
        // way (the session's own, after a drop) is left to end.
        if (m_running && m_session->link()->socket()->state() == QAbstractSocket::UnconnectedState) {
            log(QStringLiteral("connecting to the BMU again"));
            m_session->link()->reconnect();
        }
    });

    connect(m_session, &BmuSession::systemInfoChanged, this, &MqttBridge::onSystemInfo);
    connect(m_session, &BmuSession::commandFinished, this, &MqttBridge::onCommandFinished);
    connect(m_session, &BmuSession::busyChanged, this, &MqttBridge::onBusyChanged);
    connect(m_session->bmsExchange(), &BmsReadExchange::blockRead, this, &MqttBridge::onBmsBlock);
    connect(m_session, &BmuSession::connected, this, &MqttBridge::onBmuConnected);
    connect(m_session, &BmuSession::disconnected, this,
            [this] { onBmuLost(QStringLiteral("the BMU closed the connection")); });
    // A socket error counts as a loss only while the session is not connected. Repeats do little:
    // setAvailable publishes only on a change, and scheduleBmuRetry keeps at most one retry
    // pending.
    connect(m_session->link()->socket(), &QAbstractSocket::errorOccurred, this, [this] {
        if (!m_session->isConnected())
            onBmuLost(QStringLiteral("the BMU cannot be reached: %1")
                          .arg(m_session->link()->socket()->errorString()));
    });

    connect(m_client, &MqttClient::connected, this, &MqttBridge::onBrokerConnected);
    // While ending, the broker connection's close is what ends the bridge. Otherwise the client
    // retries by itself and the loss is only logged. A set errorText means a login refusal, which
    // its own signal reports. The delay is shown in seconds, e.g. 4000 ms as 4.
    connect(m_client, &MqttClient::disconnected, this, [this](const QString &reason) {
        if (m_ending) {
            finishOnce();
            return;
        }
        if (m_client->errorText().isEmpty())
            log(QStringLiteral("broker %1: %2; trying again in %3 s")
                    .arg(m_settings.broker.broker.text(), reason)
                    .arg(m_client->retryInMs() / 1000.0));
    });
    connect(m_client, &MqttClient::loginRefusedByBroker, this, [this](const QString &reason) {
        log(QStringLiteral("the broker %1 refused the login: %2")
                .arg(m_settings.broker.broker.text(), reason));
        shutdown(1);
    });
    connect(m_client, &MqttClient::messageReceived, this,
            [this](const QString &topic, const QByteArray &payload) { onBrokerMessage(topic, payload); });
    // While ending, the acknowledgement of the last pending publish (the final "offline") stops
    // the client at once, without waiting out GoodbyeMs.
    connect(m_client, &MqttClient::published, this, [this] {
        if (m_ending && m_client->unacknowledged() == 0)
            m_client->stop();
    });
}

MqttBridge::~MqttBridge() = default;

void MqttBridge::log(const QString &line)
{
    emit logLine(line);
}

// The tick runs from the start even without a BMU. The zero-delay shot reads only if the session
// is already connected; otherwise onBmuConnected takes the first reading.
void MqttBridge::start()
{
    m_running = true;
    m_tick.start();
    if (!m_session->isConnected())
        m_session->link()->reconnect();
    // The first reading as soon as the BMU has answered the connection.
    QTimer::singleShot(0, this, [this] {
        if (m_session->isConnected())
            onTick();
    });
}

// At most one reading waits: m_late is a flag, and m_lateDue keeps the due time of the first tick
// that found a cycle running. Example with a 30 s interval and a cycle from 0 s that runs 70 s:
// the tick at 30 s sets m_lateDue, the tick at 60 s is logged as missed, and at 70 s endCycle
// starts the 30 s reading 40 ms·1000 late, i.e. 40 s.
void MqttBridge::onTick()
{
    if (!m_running)
        return;
    const QDateTime due = QDateTime::currentDateTimeUtc();
    if (m_cycle != Cycle::Idle) {
        // One reading waits for the one under way; a further one is not
        // taken at all (the link cannot catch up with the interval).
        if (m_late)
            log(QStringLiteral("no reading for %1: the reading for %2 still waits for the one before")
                    .arg(MqttPayload::timeText(due), MqttPayload::timeText(m_lateDue)));
        else
            m_lateDue = due;
        m_late = true;
        return;
    }
    m_due = due;
    startCycle();
}

void MqttBridge::startCycle()
{
    // The cycle stays Idle: the BMU is marked offline and a reconnection is scheduled, and the
    // next tick tries again.
    if (!m_session->isConnected()) {
        log(QStringLiteral("no reading for %1: the BMU is not connected").arg(MqttPayload::timeText(m_due)));
        setAvailable(false, QStringLiteral("the BMU is not connected"));
        scheduleBmuRetry();
        return;
    }
    // The guard of the last command may still hold the link a moment.
    if (m_session->isBusy()) {
        // onBusyChanged(false) starts the refresh once the session gives the link back.
        m_cycle = Cycle::WaitForLink;
        return;
    }
    startRefresh();
}

void MqttBridge::startRefresh()
{
    // m_cycle and m_gotInfo are set before the request, so the handlers take this refresh's
    // signals as its own.
    m_cycle = Cycle::Refresh;
    m_gotInfo = false;
    QString refusal;
    if (!m_session->refresh(&refusal)) {
        log(QStringLiteral("no reading for %1: %2").arg(MqttPayload::timeText(m_due), refusal));
        m_cycle = Cycle::Idle;
    }
}

void MqttBridge::endCycle()
{
    m_cycle = Cycle::Idle;
    if (!m_late || !m_running)
        return;
    // A reading fell due while this one ran: it is taken now.
    m_late = false;
    // The late reading keeps its own due time, so the log and the published state name when it
    // fell due.
    m_due = m_lateDue;
    log(QStringLiteral("reading for %1 starts %2 ms late: the one before ran over the interval")
            .arg(MqttPayload::timeText(m_due))
            .arg(m_due.msecsTo(QDateTime::currentDateTimeUtc())));
    startCycle();
}

void MqttBridge::onSystemInfo(const SystemInfo &info)
{
    // Values outside a refresh of the bridge's own, or after shutdown, are ignored.
    if (m_cycle != Cycle::Refresh || !m_running)
        return;
    m_gotInfo = true;
    // Any answered refresh resets the run of unanswered ones counted toward FailuresBeforeOffline.
    m_failures = 0;
    m_info = info;
    m_infoAt = QDateTime::currentDateTimeUtc();
    // A BMS the system no longer reports keeps no state on the broker.
    for (auto it = m_lastBmsPasses.begin(); it != m_lastBmsPasses.end();) {
        // Only BMS numbers that were read successfully are in m_lastBmsPasses. An empty retained
        // payload clears the broker's retained state, e.g. when the count drops from 4 to 3, the
        // topic of BMS 4 is cleared.
        if (it.key() > info.bmsCount) {
            publish(MqttPayload::bmsTopic(m_settings.topicPrefix, m_serial, it.key()), QByteArray());
            m_lastBms.remove(it.key());
            m_lastBmsAt.remove(it.key());
            it = m_lastBmsPasses.erase(it);
        } else {
            ++it;
        }
    }
    // A new serial, including the first one, drops all per-battery state and reconnects the broker
    // with a will for the new availability topic. With m_availabilityKnown false, the next
    // setAvailable records the state again, and onBrokerConnected publishes it.
    if (info.identity.serial != m_serial) {
        if (!m_serial.isEmpty())
            log(QStringLiteral("the BMU now reports the serial number %1 (was %2)")
                    .arg(info.identity.serial, m_serial));
        m_lastBms.clear();
        m_lastBmsPasses.clear();
        m_lastBmsAt.clear();
        m_announced.clear();
        m_availabilityKnown = false;
        connectBroker();
    }
    setAvailable(true, QStringLiteral("the BMU answered"));
    // publishSystem returns false while the client is not connected. publishAll sends the newest
    // state once the broker connection is made.
    if (publishSystem()) {
        ++m_systemPublished;
        emit systemPublished(m_infoAt);
    } else {
        // The newest state goes out once the broker is connected.
        log(QStringLiteral("reading for %1 waits for the broker: not connected")
                .arg(MqttPayload::timeText(m_due)));
    }
    // Only configs that are new or changed go out, and configs no longer wanted are removed.
    announce(false);
}

void MqttBridge::onCommandFinished(BmuSession::Command command, const ExchangeResult &result)
{
    if (!m_running)
        return;
    if (command == BmuSession::Command::Refresh && m_cycle == Cycle::Refresh) {
        // The refresh finished without values. With FailuresBeforeOffline 2, the first miss is
        // only logged and the second marks the battery offline.
        if (!m_gotInfo) {
            ++m_failures;
            log(QStringLiteral("no reading for %1: %2").arg(MqttPayload::timeText(m_due), result.reason));
            if (m_failures >= FailuresBeforeOffline)
                setAvailable(false, QStringLiteral("%1 refreshes in a row went unanswered").arg(m_failures));
            endCycle();
            return;
        }
        ++m_refreshes;
        // m_refreshes counts only answered refreshes. E.g. with bmsEvery 3, the 3rd, 6th and 9th
        // are followed by a BMS read.
        if (m_info.bmsCount > 0 && m_refreshes % m_settings.bmsEvery == 0) {
            m_cycle = Cycle::WaitForBms;
            // The refresh may hold the link a while after its end (its
            // guard); the BMS read follows once it is free.
            if (!m_session->isBusy())
                QTimer::singleShot(0, this, &MqttBridge::startBmsRead);
            return;
        }
        endCycle();
    } else if (command == BmuSession::Command::Bms && m_cycle == Cycle::Bms) {
        if (result.ok() && !m_passes.isEmpty()) {
            // The first pass feeds the system state's cell positions; all passes and the read time
            // feed the BMS's own state.
            m_lastBms.insert(m_bmsReading, m_passes.first());
            m_lastBmsPasses.insert(m_bmsReading, m_passes);
            m_lastBmsAt.insert(m_bmsReading, QDateTime::currentDateTimeUtc());
            if (publishBms(m_bmsReading))
                ++m_bmsPublished;
        } else {
            log(QStringLiteral("BMS %1 was not read: %2").arg(m_bmsReading).arg(result.reason));
        }
        endCycle();
    }
}

void MqttBridge::onBusyChanged(bool busy)
{
    // From the event loop: the exchange that gave the link back is still in
    // its own handler.
    if (!busy && m_cycle == Cycle::WaitForBms)
        QTimer::singleShot(0, this, &MqttBridge::startBmsRead);
    if (!busy && m_cycle == Cycle::WaitForLink)
        QTimer::singleShot(0, this, [this] {
            if (m_cycle == Cycle::WaitForLink && m_running)
                startRefresh();
        });
}

void MqttBridge::startBmsRead()
{
    if (m_cycle != Cycle::WaitForBms || !m_running)
        return;
    const int count = m_info.bmsCount;
    // The modulo below needs a count of at least 1, which the bmsCount > 0 check before WaitForBms
    // gives. A count that shrank below m_nextBms restarts at 1. E.g. with count 3 and m_nextBms 3:
    // BMS 3 is read and m_nextBms becomes 3 % 3 + 1 = 1.
    if (m_nextBms < 1 || m_nextBms > count)
        m_nextBms = 1;
    m_bmsReading = m_nextBms;
    m_nextBms = m_nextBms % count + 1;
    m_passes.clear();
    m_cycle = Cycle::Bms;
    QString refusal;
    if (!m_session->readBms(m_bmsReading, &refusal)) {
        log(QStringLiteral("BMS %1 was not read: %2").arg(m_bmsReading).arg(refusal));
        endCycle();
    }
}

void MqttBridge::onBmsBlock(const BmsBlock::Data &data, int)
{
    // Blocks are kept in arrival order only while a BMS read of the bridge's own runs; the pass
    // index is not used.
    if (m_cycle == Cycle::Bms)
        m_passes.append(data);
}

void MqttBridge::onBmuConnected()
{
    // A connection resets the backoff, so the next loss retries after FirstBmuBackoffMs again.
    m_bmuBackoffMs = FirstBmuBackoffMs;
    m_bmuRetry.stop();
    log(QStringLiteral("connected to the BMU at %1:%2")
            .arg(m_session->link()->host())
            .arg(m_session->link()->port()));
    // The first reading does not wait a whole interval.
    if (m_running && m_cycle == Cycle::Idle && !m_infoAt.isValid())
        QTimer::singleShot(0, this, &MqttBridge::onTick);
}

void MqttBridge::onBmuLost(const QString &why)
{
    if (!m_running)
        return;
    setAvailable(false, why);
    scheduleBmuRetry();
}

void MqttBridge::scheduleBmuRetry()
{
    // The delay doubles up to the cap: 1, 2, 4, 8, 16, 32, then 60 s.
    if (!m_running || m_bmuRetry.isActive() || m_session->isConnected())
        return;
    m_bmuRetry.start(m_bmuBackoffMs);
    m_bmuBackoffMs = qMin(m_bmuBackoffMs * 2, MaximumBmuBackoffMs);
}

void MqttBridge::connectBroker()
{
    // m_serial is set only here, so every topic the bridge publishes names the battery the
    // connection and its will are made for.
    m_serial = m_info.identity.serial;
    MqttClient::Settings broker = m_settings.broker;
    broker.willTopic = MqttPayload::availabilityTopic(m_settings.topicPrefix, m_serial);
    broker.willPayload = MqttPayload::Offline;
    log(QStringLiteral("connecting to the broker %1 for the battery %2").arg(broker.broker.text(), m_serial));
    // start fails only when the client cannot be set up (client, user, will or TLS), so the bridge
    // ends with code 1.
    if (!m_client->start(broker)) {
        log(QStringLiteral("the broker connection cannot be made: %1").arg(m_client->errorText()));
        shutdown(1);
    }
}

void MqttBridge::onBrokerConnected()
{
    log(QStringLiteral("connected to the broker %1").arg(m_settings.broker.broker.text()));
    // The subscription is made on each connection.
    if (m_settings.haDiscovery)
        m_client->subscribe(QString::fromLatin1(Discovery::StatusTopic));
    publishAll();
}

void MqttBridge::onBrokerMessage(const QString &topic, const QByteArray &payload)
{
    // Only Home Assistant's announcement is looked at, and only to publish
    // the configs again.
    if (!m_settings.haDiscovery || topic != QLatin1String(Discovery::StatusTopic) ||
        !Discovery::announcesOnline(payload))
        return;
    log(QStringLiteral("Home Assistant is online: publishing the discovery configs again"));
    announce(true);
}

void MqttBridge::setAvailable(bool online, const QString &why)
{
    // Only a change is published. Before a serial is known there is no topic, so the state is only
    // recorded, without a log line.
    if (m_availabilityKnown && m_available == online)
        return;
    m_available = online;
    m_availabilityKnown = true;
    if (m_serial.isEmpty())
        return;
    log(QStringLiteral("%1: %2").arg(QLatin1String(online ? MqttPayload::Online : MqttPayload::Offline),
                                     why));
    publish(MqttPayload::availabilityTopic(m_settings.topicPrefix, m_serial),
            online ? MqttPayload::Online : MqttPayload::Offline);
}

void MqttBridge::publishAll()
{
    // The availability goes first, then the configs, then the kept system state and each kept BMS
    // state.
    publish(MqttPayload::availabilityTopic(m_settings.topicPrefix, m_serial),
            m_available ? MqttPayload::Online : MqttPayload::Offline);
    announce(true);
    publishSystem();
    for (auto it = m_lastBmsPasses.begin(); it != m_lastBmsPasses.end(); ++it)
        publishBms(it.key());
}

bool MqttBridge::publishSystem()
{
    if (!m_infoAt.isValid())
        return false;
    const QJsonObject state =
        MqttPayload::systemState(m_info, MqttPayload::cellPositions(m_lastBms), m_infoAt);
    return publish(MqttPayload::systemTopic(m_settings.topicPrefix, m_serial), MqttPayload::text(state));
}

bool MqttBridge::publishBms(int bms)
{
    const QJsonObject state = MqttPayload::bmsState(bms, m_session->batteryModel(),
                                                    m_lastBmsPasses.value(bms), m_lastBmsAt.value(bms));
    return publish(MqttPayload::bmsTopic(m_settings.topicPrefix, m_serial, bms), MqttPayload::text(state));
}

void MqttBridge::announce(bool all)
{
    // The configs need a connected client and an answered refresh, since they are built from
    // m_info.
    if (!m_settings.haDiscovery || !m_client->isConnected() || !m_infoAt.isValid())
        return;
    Discovery::System system;
    system.topicPrefix = m_settings.topicPrefix;
    system.serial = m_serial;
    system.hv = m_info.hv();
    const QString family = Config::familyName(Config::familyOf(m_serial));
    // E.g. the battery type alone when the serial names no known family, otherwise "<type>
    // (<family>)".
    system.model = family.isEmpty() ? m_info.identity.batteryType
                                    : QStringLiteral("%1 (%2)").arg(m_info.identity.batteryType, family);
    system.firmware = m_info.identity.bmuVersion;
    system.bmsCount = m_info.bmsCount;
    const QMap<QString, QByteArray> wanted = Discovery::configs(system);
    for (const Discovery::Message &m : Discovery::changes(m_announced, wanted, all)) {
        // m_announced lists only what went out, so the next call sends the rest as new or changed.
        if (!publish(m.topic, m.payload))
            return; // the rest goes when the broker is back
        if (m.payload.isEmpty()) {
            m_announced.remove(m.topic);
            log(QStringLiteral("discovery config removed: %1").arg(m.topic));
        } else {
            m_announced.insert(m.topic, m.payload);
        }
    }
}

bool MqttBridge::publish(const QString &topic, const QByteArray &payload)
{
    // Every message of the bridge is retained, so a subscriber that comes later gets the last
    // state.
    return m_client->publish(topic, payload, true);
}

void MqttBridge::shutdown(int code)
{
    // Repeated calls do nothing; with m_running false, later session signals are ignored.
    if (m_ending)
        return;
    m_ending = true;
    m_running = false;
    m_exitCode = code;
    m_tick.stop();
    m_bmuRetry.stop();
    // Whatever exchange still runs ends quietly.
    m_session->link()->setActiveExchange(nullptr);
    if (m_client->isConnected() && !m_serial.isEmpty()) {
        // The last word is "offline"; the broker drops the will once the
        // DISCONNECT is in, which goes after the acknowledgement (or the wait).
        log(QStringLiteral("offline: the bridge is ending"));
        m_client->publish(MqttPayload::availabilityTopic(m_settings.topicPrefix, m_serial),
                          MqttPayload::Offline, true);
        // Whichever comes first ends the connection: the acknowledgement of "offline" through the
        // published signal, or this stop after GoodbyeMs.
        QTimer::singleShot(GoodbyeMs, this, [this] {
            if (m_client->isConnected())
                m_client->stop();
        });
        // A broker that never closes the connection does not hold the end.
        QTimer::singleShot(2 * GoodbyeMs, this, &MqttBridge::finishOnce);
        return;
    }
    // Without a connection, or before a serial is known, there is nothing to say: the bridge stops
    // and ends at once.
    m_client->stop();
    finishOnce();
}

void MqttBridge::finishOnce()
{
    // The published-signal path, the disconnected signal and the fallback timer may each get here;
    // finished is emitted once.
    if (m_finished)
        return;
    m_finished = true;
    // From the event loop: the caller may be inside the client's signal.
    QTimer::singleShot(0, this, [this] { emit finished(m_exitCode); });
}
