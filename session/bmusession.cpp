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
    qRegisterMetaType<BmuSession::Command>();
    m_link = new BmuLink(this);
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
    connect(m_bmsRead, &BmsReadExchange::blockRead, this,
            [this](const BmsBlock::Data &data) { m_bmsSerial = data.serial; });
    connect(m_configWrite, &Exchange::finished, this, [this](const ExchangeResult &result) {
        if (!result.ok())
            return;
        m_batteryType = SessionFacts::batteryTypeOf(m_written, m_family);
        emit configurationWritten(m_written);
        m_refresh->start();
    });

    connect(m_link, &BmuLink::connected, this, &BmuSession::connected);
    connect(m_link, &BmuLink::disconnected, this, [this] {
        if (!m_link->userClosed())
            m_link->reconnect();
        emit disconnected();
    });
}

BmuSession::~BmuSession()
{
    // The exchanges go before the link they talk through.
    for (Exchange *e : qAsConst(m_exchanges))
        delete e;
    m_exchanges.clear();
}

void BmuSession::track(Exchange *exchange, Command command)
{
    m_exchanges.append(exchange);
    connect(exchange, &Exchange::busy, this, &BmuSession::updateBusy);
    connect(exchange, &Exchange::idle, this, &BmuSession::updateBusy);
    connect(exchange, &Exchange::finished, this, [this, command](const ExchangeResult &result) {
        updateBusy();
        emit commandFinished(command, result);
    });
}

void BmuSession::updateBusy()
{
    const bool busy = isBusy();
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged(busy);
    }
    emit commandStateChanged();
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
    return m_link->connectBlocking(waitMs);
}

void BmuSession::disconnectByUser()
{
    if (transferRunning())
        m_transfer->stopByUser();
    m_link->disconnectByUser();
}

bool BmuSession::transferRunning() const
{
    return m_transfer->isRunning();
}

bool BmuSession::isBusy() const
{
    if (transferRunning())
        return true;
    for (const Exchange *e : m_exchanges) {
        if (e->isBusy())
            return true;
    }
    return false;
}

// Commands follow the buttons: while one holds the user's commands (or a
// transfer owns the link) another is refused. An exchange that has given the
// commands back but still paces its reads is taken over by the next command,
// as a click on a button that is usable again does.
bool BmuSession::admit(QString *refusal) const
{
    QString reason;
    if (transferRunning())
        reason = Exchange::linkOwnedReason();
    else if (isBusy())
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
    m_refresh->start();
    return true;
}

bool BmuSession::readConfiguration(QString *refusal)
{
    if (!admit(refusal))
        return false;
    m_configRead->start(m_system.hv());
    return true;
}

bool BmuSession::writeConfiguration(const Config::WriteInput &input, QString *refusal)
{
    // Every value must fit its byte of the three registers; anything else
    // would shift the frame, so nothing is written.
    const QString error = Config::writeInputError(input);
    if (!error.isEmpty()) {
        if (refusal)
            *refusal = error;
        return false;
    }
    if (!admit(refusal))
        return false;
    m_written = input;
    m_configWrite->start(input);
    return true;
}

bool BmuSession::readBms(int bmsNumber, QString *refusal)
{
    if (bmsNumber > m_system.bmsCount) {
        if (refusal)
            *refusal = tr("There is no BMS %1: the system reports %2.").arg(bmsNumber).arg(m_system.bmsCount);
        return false;
    }
    if (!admit(refusal))
        return false;
    m_bmsRead->start(bmsNumber, m_batteryType == QLatin1String("RXA"), m_moduleCount == QLatin1String("5"));
    return true;
}

bool BmuSession::readHistory(int device, int pages, QString *refusal)
{
    if (device > m_system.bmsCount) {
        if (refusal)
            *refusal = tr("There is no BMS %1: the system reports %2.").arg(device).arg(m_system.bmsCount);
        return false;
    }
    if (!admit(refusal))
        return false;
    m_historyRead->start(device, pages, m_system.identity.serial);
    return true;
}

void BmuSession::cancelHistory()
{
    m_historyRead->cancel();
}

bool BmuSession::sendFirmware(FirmwareTarget target, const QByteArray &startFrame, const QStringList &packets,
                              QString *refusal)
{
    if (!admit(refusal))
        return false;
    m_tableTransfer = false;
    m_transfer->startFirmware(target, startFrame, packets);
    return true;
}

bool BmuSession::sendTable(const QByteArray &startFrame, const QStringList &packets, QString *refusal)
{
    if (!admit(refusal))
        return false;
    m_tableTransfer = true;
    m_transfer->startTable(startFrame, packets);
    return true;
}

void BmuSession::takeSystemInfo(const SystemInfo &info)
{
    m_system = info;
    m_batteryType = info.identity.batteryType;
    m_moduleCount = SessionFacts::moduleCountAfter(m_moduleCount, info);
    m_family = SessionFacts::listFamily(m_family, info.identity.serial);
    m_haveConfiguration = false;
    emit systemInfoChanged(info);
}

void BmuSession::takeConfiguration(const Config::ReadDisplay &configuration)
{
    m_configuration = configuration;
    m_haveConfiguration = true;
    m_batteryType = SessionFacts::batteryTypeOf(configuration, m_family);
    emit configurationChanged(configuration);
}
