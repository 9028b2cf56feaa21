#include "live/refreshexchange.h"

#include "link/bmulink.h"
#include "link/logging.h"
#include "link/request.h"
#include "live/infoblock.h"

namespace {
constexpr quint16 FirstBlockRegisters = 0x66;
constexpr quint16 SecondBlockFirst = 0x0500;
constexpr quint16 SecondBlockRegisters = 0x19;
} // namespace

RefreshExchange::RefreshExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    // A coarse timer may fire up to 5 % early or late; the BMU needs the full
    // 500 ms between the two reads, and no more is wanted.
    m_step.setTimerType(Qt::PreciseTimer);
    connect(&m_step, &QTimer::timeout, this, &RefreshExchange::onStep);
    connect(&m_guard, &QTimer::timeout, this, &RefreshExchange::onGuard);
}

void RefreshExchange::start()
{
    if (!begin())
        return;
    emit busy();
    ++m_run;
    m_stepCounter = 1;
    m_guard.start(m_timing.guardMs);
    // A refresh already on its way goes on with the reset counter.
    if (m_step.isActive())
        return;
    m_state = State::FirstBlock;
    m_gotBlock = false;
    m_firstPartMissing = false;
    m_gotConfiguration = false;
    // Each refresh assembles its own block from nothing.
    m_block.clear();
    const qint64 written = send(Modbus::readRequest(0x0000, FirstBlockRegisters));
    if (written > 0) {
        link()->waitForBytesWritten(m_timing.writeWaitMs);
        m_step.start(m_timing.stepMs);
    }
}

void RefreshExchange::stopTimers()
{
    m_step.stop();
    m_guard.stop();
}

void RefreshExchange::onRefused(int)
{
    // Whichever read was refused, the block half-assembled is of no use and
    // the next refresh starts from nothing.
    m_state = State::Idle;
    m_block.clear();
}

void RefreshExchange::handleReply(const QByteArray &frame)
{
    switch (m_state) {
    case State::FirstBlock:
        // The reply header and registers 0x0000-0x0012 open the block.
        m_block.append(frame.left(InfoBlock::FirstPartSize));
        break;
    case State::SecondBlock: {
        if (m_step.isActive()) {
            m_step.stop();
            emit idle();
        }
        // Without its first part (the reply never came, or came too late to
        // be taken) the second part alone would put every value at the wrong
        // offset: nothing is shown. The configuration is read all the same.
        if (m_block.size() != InfoBlock::FirstPartSize) {
            m_firstPartMissing = true;
        } else {
            m_block.append(InfoBlock::secondPart(frame));
            qCDebug(lcExchanges) << "system information:" << m_block.toHex(' ') << m_block.size();
            const SystemInfo info = SystemInfo::fromBlock(m_block);
            m_hv = info.hv();
            m_gotBlock = true;
            emit systemInfoRead(info);
        }
        // The configuration registers follow, unless a receiver started
        // another exchange meanwhile.
        if (holdsLink()) {
            m_state = State::Configuration;
            send(Modbus::readRequest(Config::FirstRegister, Config::RegisterCount));
        }
        break;
    }
    case State::Configuration: {
        qCDebug(lcExchanges) << "Reading susseccful" << frame.toHex(' ');
        const Config::ReadDisplay d = Config::decodeReadReply(frame, m_hv);
        m_gotConfiguration = true;
        if (d.valid)
            emit configurationRead(d);
        if (m_firstPartMissing)
            fail(firstPartMissing());
        else if (!d.valid)
            fail(tr("The BMU reported an unknown inverter code."));
        else
            end(ExchangeResult::success());
        break;
    }
    case State::Idle:
        break;
    }
}

void RefreshExchange::onStep()
{
    switch (m_state) {
    case State::FirstBlock:
        m_stepCounter -= 1;
        if (m_stepCounter == 0 && m_step.isActive())
            m_step.stop();
        m_state = State::SecondBlock;
        send(Modbus::readRequest(SecondBlockFirst, SecondBlockRegisters));
        break;
    case State::SecondBlock:
        emit idle(); // the second part never came
        break;
    default:
        break;
    }
}

void RefreshExchange::onGuard()
{
    m_guard.stop();
    // What failed is decided before idle(): a receiver of it may start a new
    // refresh, which this guard must leave alone.
    QString failure;
    if (m_firstPartMissing)
        failure = firstPartMissing();
    else if (!m_gotBlock)
        failure = tr("The BMU did not answer the refresh.");
    else if (!m_gotConfiguration)
        failure = tr("The BMU did not answer the configuration read.");
    const quint64 run = m_run;
    emit idle();
    if (!failure.isEmpty() && run == m_run)
        fail(failure);
}

QString RefreshExchange::firstPartMissing()
{
    return tr("The first part of the system information went missing.");
}
