/*
 * Runs one BMU connection. The constructor wires the link's frames into the traffic log and each
 * exchange's signals into the session's own. track() turns every exchange's finish into a logged
 * end line, a busy update and commandFinished(). Commands pass admit(), log a start line and start
 * their exchange. Facts from refreshes and configuration reads land in takeSystemInfo() and
 * takeConfiguration() before front ends hear of them. A confirmed write chains straight into a
 * refresh.
 */
#include "session/bmusession.h"

#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "live/sessionfacts.h"
#include "update/updatetransfer.h"

BmuSession::BmuSession(QObject *parent) : QObject(parent)
{
    // Registering the enums lets Command and ConnectionState travel through queued connections and
    // QVariant.
    qRegisterMetaType<BmuSession::Command>();
    qRegisterMetaType<BmuSession::ConnectionState>();
    m_link = new BmuLink(this);
    // The log hears of a frame before the exchanges do: an exchange that
    // answers a reply with its next request must find the reply logged first.
    connect(m_link, &BmuLink::requestSent, this,
            [this](const QByteArray &frame) { logTraffic(m_traffic.sent(sinceConnection(), frame)); });
    connect(m_link, &BmuLink::frameReceived, this,
            [this](const QByteArray &frame) { logTraffic(m_traffic.received(sinceConnection(), frame)); });
    connect(m_link, &BmuLink::bytesDropped, this,
            [this](int count) { logTraffic(m_traffic.dropped(sinceConnection(), count)); });
    m_refresh = new RefreshExchange(m_link, this);
    m_configRead = new ConfigReadExchange(m_link, this);
    m_configWrite = new ConfigWriteExchange(m_link, this);
    m_bmsRead = new BmsReadExchange(m_link, this);
    m_historyRead = new HistoryReadExchange(m_link, this);
    m_transfer = new UpdateTransfer(m_link, this);

    track(m_refresh, Command::Refresh);
    track(m_configRead, Command::ConfigRead);
    track(m_configWrite, Command::ConfigWrite);
    track(m_bmsRead, Command::Bms);
    track(m_historyRead, Command::History);
    track(m_transfer, Command::Transfer);

    // The facts are taken before anyone else hears of a result.
    connect(m_refresh, &RefreshExchange::systemInfoRead, this, &BmuSession::takeSystemInfo);
    connect(m_refresh, &RefreshExchange::configurationRead, this, &BmuSession::takeConfiguration);
    connect(m_configRead, &ConfigReadExchange::configurationRead, this, &BmuSession::takeConfiguration);
    // The exchange's signal carries no BMS number, so the block is tagged with m_bmsNumber, stored
    // by startBmsRead(), and the serial is kept for bmsSerial().
    connect(m_bmsRead, &BmsReadExchange::blockRead, this, [this](const BmsBlock::Data &data, int pass) {
        m_bmsSerial = data.serial;
        emit bmsBlockRead(m_bmsNumber, data, pass);
    });
    connect(m_historyRead, &HistoryReadExchange::pageRead, this, &BmuSession::historyPage);
    connect(m_historyRead, &HistoryReadExchange::progress, this, &BmuSession::historyProgress);
    connect(m_historyRead, &HistoryReadExchange::pageBoundary, this, &BmuSession::historyPageBoundary);
    connect(m_transfer, &UpdateTransfer::message, this, &BmuSession::transferMessage);
    connect(m_transfer, &UpdateTransfer::progress, this, &BmuSession::transferProgress);
    // Connected after the handler track() added, so commandFinished(ConfigWrite) goes out first.
    // On success the battery model is taken from the written input, and a refresh starts from no
    // configuration, just as refresh() does.
    connect(m_configWrite, &Exchange::finished, this, [this](const ExchangeResult &result) {
        if (!result.ok())
            return;
        m_batteryModel = SessionFacts::batteryModelOf(m_written, m_family);
        emit configurationWritten(m_written);
        logStart(commandName(Command::Refresh));
        forgetConfiguration();
        m_refresh->start();
    });

    connect(m_link, &BmuLink::connected, this, [this] {
        logTraffic(
            m_traffic.event(sinceConnection(), TrafficEntry::Kind::Connected,
                            QStringLiteral("connected to %1:%2").arg(m_link->host()).arg(m_link->port())));
        setConnectionState(ConnectionState::Connected);
        emit connected();
    });
    connect(m_link, &BmuLink::disconnected, this, [this] {
        logTraffic(m_traffic.event(sinceConnection(), TrafficEntry::Kind::Disconnected,
                                   QStringLiteral("disconnected")));
        // Only a close the user asked for ends in Closed; any other drop is logged and reconnected
        // at once. disconnected() is emitted in both cases.
        if (!m_link->userClosed()) {
            logTraffic(m_traffic.event(sinceConnection(), TrafficEntry::Kind::Reconnecting,
                                       QStringLiteral("connection lost; reconnecting")));
            setConnectionState(ConnectionState::Reconnecting);
            m_link->reconnect();
        } else {
            setConnectionState(ConnectionState::Closed);
        }
        emit disconnected();
    });
}

BmuSession::~BmuSession()
{
    // The exchanges go before the link they talk through.
    for (Exchange *e : qAsConst(m_exchanges))
        delete e;
    // Deleting an exchange removes it from the session's children, so the QObject destructor that
    // follows deletes only the link; clearing leaves no dangling pointers.
    m_exchanges.clear();
}

void BmuSession::track(Exchange *exchange, Command command)
{
    m_exchanges.append(exchange);
    connect(exchange, &Exchange::busy, this, &BmuSession::updateBusy);
    connect(exchange, &Exchange::idle, this, &BmuSession::updateBusy);
    connect(exchange, &Exchange::finished, this, [this, command](const ExchangeResult &result) {
        // A command the front end ended itself did not fail: nothing is said.
        if (m_quiet)
            return;
        QString how;
        switch (result.status) {
        case ExchangeResult::Status::Ok:
            how = QStringLiteral("ok");
            break;
        case ExchangeResult::Status::Failed:
            how = QStringLiteral("failed: ") + result.reason;
            break;
        case ExchangeResult::Status::Refused:
            how = QStringLiteral("refused: ") + result.reason;
            break;
        }
        logTraffic(m_traffic.exchangeEnded(sinceConnection(),
                                           QStringLiteral("end %1: %2").arg(commandName(command), how)));
        // updateBusy() runs before commandFinished, so receivers already see the new busy and
        // command state.
        updateBusy();
        emit commandFinished(command, result);
    });
}

QString BmuSession::commandName(Command command)
{
    switch (command) {
    case Command::Refresh:
        return QStringLiteral("refresh");
    case Command::ConfigRead:
        return QStringLiteral("configuration read");
    case Command::ConfigWrite:
        return QStringLiteral("configuration write");
    case Command::Bms:
        return QStringLiteral("BMS read");
    case Command::History:
        return QStringLiteral("history read");
    case Command::Transfer:
        return QStringLiteral("transfer");
    }
    // Reached only for a value outside the enum.
    return {};
}

qint64 BmuSession::sinceConnection()
{
    // Started lazily, so entries logged before any connectBlocking() count from that first entry.
    if (!m_connectionClock.isValid())
        m_connectionClock.start();
    return m_connectionClock.elapsed();
}

void BmuSession::logTraffic(const QVector<TrafficEntry> &added)
{
    // Each TrafficLog call returns the entries it added, possibly several; each is signalled in
    // turn.
    for (const TrafficEntry &entry : added)
        emit trafficLogged(entry);
}

void BmuSession::logStart(const QString &what)
{
    logTraffic(m_traffic.event(sinceConnection(), TrafficEntry::Kind::ExchangeStart,
                               QStringLiteral("start ") + what));
}

void BmuSession::updateBusy()
{
    const bool busy = isBusy();
    // busyChanged fires only on a change, but commandStateChanged fires every time. canStart() can
    // change while isBusy() stays true, for example when an exchange stops running but its guard
    // is still on.
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged(busy);
    }
    emit commandStateChanged();
}

void BmuSession::setTrafficCapacity(int entries)
{
    // Replacing the log drops its entries; the connection clock is untouched, so later times still
    // count from the same start.
    m_traffic = TrafficLog(entries);
}

void BmuSession::setTimingScale(double factor)
{
    m_refresh->setTiming(RefreshExchange::Timing{}.scaled(factor));
    m_configRead->setTiming(ConfigReadExchange::Timing{}.scaled(factor));
    m_configWrite->setTiming(ConfigWriteExchange::Timing{}.scaled(factor));
    m_bmsRead->setTiming(BmsReadExchange::Timing{}.scaled(factor));
    m_historyRead->setTiming(HistoryReadExchange::Timing{}.scaled(factor));
    m_transfer->setTiming(UpdateTransfer::Timing{}.scaled(factor));
}

bool BmuSession::isConnected() const
{
    return m_link->isConnected();
}

bool BmuSession::connectBlocking(int waitMs)
{
    // The log's times count from the connection the user (or a command) asked for.
    m_connectionClock.start();
    setConnectionState(ConnectionState::Connecting);
    const bool ok = m_link->connectBlocking(waitMs);
    // Connecting lasts only for the blocking wait; the outcome leaves Connected or Closed.
    setConnectionState(ok ? ConnectionState::Connected : ConnectionState::Closed);
    return ok;
}

void BmuSession::setConnectionState(ConnectionState state)
{
    // Repeated states are dropped, so connectionStateChanged fires once per real change.
    if (state == m_connectionState)
        return;
    m_connectionState = state;
    emit connectionStateChanged(state);
}

void BmuSession::disconnectByUser()
{
    if (transferRunning())
        m_transfer->stopByUser();
    m_link->disconnectByUser();
    // Closed is set here directly rather than left to the disconnected handler.
    setConnectionState(ConnectionState::Closed);
}

bool BmuSession::transferRunning() const
{
    return m_transfer->isRunning();
}

bool BmuSession::canStart() const
{
    return admit(nullptr);
}

void BmuSession::stopQuietly()
{
    if (transferRunning())
        return; // a transfer is never cut short
    // m_quiet is true only during this call, so a finish emitted synchronously while the active
    // exchange is cleared is swallowed by track()'s handler.
    m_quiet = true;
    m_link->setActiveExchange(nullptr);
    m_quiet = false;
    // Needed because the swallowed finish skipped its own updateBusy().
    updateBusy();
}

bool BmuSession::isBusy() const
{
    if (transferRunning())
        return true;
    // Any busy exchange keeps the session busy, even one that has ended; admit() is looser,
    // needing running and busy together.
    for (const Exchange *e : m_exchanges) {
        if (e->isBusy())
            return true;
    }
    return false;
}

// While a command runs and holds the user's commands (or a transfer owns the
// link) another is refused. An exchange that has given the commands back but
// still paces its reads is taken over by the next command, as a click on a
// button that is usable again does; one that has ended (its data are in)
// holds nothing, even while its guard keeps the window's buttons grey.
bool BmuSession::admit(QString *refusal) const
{
    bool running = false;
    for (const Exchange *e : m_exchanges)
        running = running || (e->isRunning() && e->isBusy());
    QString reason;
    // The transfer is checked first, so its reason wins when both conditions hold.
    if (transferRunning())
        reason = Exchange::linkOwnedReason();
    else if (running)
        reason = tr("Another command is running. Try again when it has ended.");
    if (reason.isEmpty())
        return true;
    if (refusal)
        *refusal = reason;
    return false;
}

bool BmuSession::refresh(QString *refusal)
{
    // A refresh whose first part is still awaited goes on by itself.
    if (!m_refresh->isBusy() && !admit(refusal))
        return false;
    logStart(commandName(Command::Refresh));
    forgetConfiguration();
    m_refresh->start();
    updateBusy();
    return true;
}

bool BmuSession::readConfiguration(QString *refusal)
{
    if (!admit(refusal))
        return false;
    logStart(commandName(Command::ConfigRead));
    forgetConfiguration();
    m_configRead->start(m_system.hv());
    updateBusy();
    return true;
}

bool BmuSession::writeConfiguration(const Config::WriteInput &input, QString *refusal)
{
    // Every value must fit its byte of the three registers; anything else
    // would shift the frame, so nothing is written.
    const QString error = Config::writeInputError(input, family());
    // Checked before admit(), so a value that does not fit is refused with its own reason even
    // while another command runs.
    if (!error.isEmpty()) {
        if (refusal)
            *refusal = error;
        return false;
    }
    if (!admit(refusal))
        return false;
    // Kept for the finish handler, which derives the battery model from it and passes it to
    // configurationWritten.
    m_written = input;
    logStart(commandName(Command::ConfigWrite));
    m_configWrite->start(input);
    return true;
}

bool BmuSession::hasBms(int number, QString *refusal) const
{
    // Only the upper bound is checked, so device 0 (the BMU, for readHistory) passes. With
    // bmsCount 4, number 5 is refused.
    if (number <= m_system.bmsCount)
        return true;
    if (refusal)
        *refusal = tr("There is no BMS %1: the system reports %2.").arg(number).arg(m_system.bmsCount);
    return false;
}

bool BmuSession::readBms(int bmsNumber, QString *refusal)
{
    // For example, readBms(2) logs "start BMS read 2".
    return startBmsRead(bmsNumber, QStringLiteral("%1 %2").arg(commandName(Command::Bms)).arg(bmsNumber),
                        refusal);
}

bool BmuSession::readBmsAgain(int bmsNumber, int attempt, int attempts, QString *refusal)
{
    return startBmsRead(bmsNumber,
                        QStringLiteral("%1 %2 again, the missing part only (try %3 of %4)")
                            .arg(commandName(Command::Bms))
                            .arg(bmsNumber)
                            .arg(attempt)
                            .arg(attempts),
                        refusal);
}

bool BmuSession::startBmsRead(int bmsNumber, const QString &what, QString *refusal)
{
    if (!hasBms(bmsNumber, refusal) || !admit(refusal))
        return false;
    logStart(what);
    m_bmsNumber = bmsNumber;
    // Whether a second pass is asked for is left to SessionFacts, from the battery model and the
    // module count the last refresh left.
    m_bmsRead->start(bmsNumber, m_batteryModel == BatteryModel::RXA,
                     SessionFacts::rxaSecondPass(m_batteryModel, m_moduleCount));
    updateBusy();
    return true;
}

bool BmuSession::readHistory(int device, int pages, QString *refusal)
{
    if (!hasBms(device, refusal) || !admit(refusal))
        return false;
    logStart(QStringLiteral("%1 of %2, %3 pages")
                 .arg(commandName(Command::History),
                      device == 0 ? QStringLiteral("the BMU") : QStringLiteral("BMS %1").arg(device))
                 .arg(pages));
    m_historyRead->start(device, pages, m_system.identity.serial);
    updateBusy();
    return true;
}

void BmuSession::cancelHistory()
{
    m_historyRead->cancel();
}

bool BmuSession::sendFirmware(FirmwareTarget target, const QByteArray &startFrame, const Packets &packets,
                              QString *refusal)
{
    if (!admit(refusal))
        return false;
    // Set before the transfer starts, so tableTransfer() is right from the first message; it keeps
    // its value after the transfer ends.
    m_tableTransfer = false;
    logStart(QStringLiteral("firmware transfer"));
    m_transfer->startFirmware(target, startFrame, packets);
    return true;
}

bool BmuSession::sendTable(const QByteArray &startFrame, const Packets &packets, QString *refusal)
{
    if (!admit(refusal))
        return false;
    m_tableTransfer = true;
    logStart(QStringLiteral("table transfer"));
    m_transfer->startTable(startFrame, packets);
    return true;
}

void BmuSession::takeSystemInfo(const SystemInfo &info)
{
    m_system = info;
    m_batteryModel = info.batteryModel;
    // Module count and family are derived with their previous values passed in, so each refresh
    // updates them from what they were.
    m_moduleCount = SessionFacts::moduleCountAfter(m_moduleCount, info);
    m_family = SessionFacts::listFamily(m_family, info.identity.serial);
    // Only the flag is cleared here; the stored registers stay until forgetConfiguration() or the
    // next read replaces them.
    m_haveConfiguration = false;
    emit systemInfoChanged(info);
}

// A configuration read starts from none: the registers of before must not
// stand in for one that never came or made no sense.
void BmuSession::forgetConfiguration()
{
    m_configuration = Config::ReadDisplay();
    m_haveConfiguration = false;
}

void BmuSession::takeConfiguration(const Config::ReadDisplay &configuration)
{
    m_configuration = configuration;
    m_haveConfiguration = true;
    // Once a configuration is read, the battery model follows it instead of the refresh's value.
    m_batteryModel = SessionFacts::batteryModelOf(configuration, m_family);
    emit configurationChanged(configuration);
}
