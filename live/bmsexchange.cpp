#include "live/bmsexchange.h"

#include "link/hexcommand.h"
#include "link/logging.h"
#include "link/mailbox.h"

namespace {
// The tick after the fourth read ends the pass.
constexpr int LastTick = BmsBlock::Reads + 1;
} // namespace

BmsReadExchange::BmsReadExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    // The BMU paces its mailbox by these waits: a coarse timer may fire up to
    // 5 % early.
    m_step.setTimerType(Qt::PreciseTimer);
    connect(&m_step, &QTimer::timeout, this, &BmsReadExchange::onStep);
    connect(&m_guard, &QTimer::timeout, this, &BmsReadExchange::onGuard);
    m_echoWait.setSingleShot(true);
    connect(&m_echoWait, &QTimer::timeout, this, &BmsReadExchange::onEchoWait);
}

void BmsReadExchange::start(int bmsNumber, bool rxa, bool fiveModules)
{
    // Only a five-module RXA tower has a second pass; a pass left half-way
    // on another tower or system does not carry over to this one.
    if (!(rxa && fiveModules) || bmsNumber != m_bmsNumber)
        m_cellsPass = 0;
    m_bmsNumber = bmsNumber;
    m_rxa = rxa;
    m_fiveModules = fiveModules;
    if (!begin())
        return;
    if (m_cellsPass == 1)
        sendModeWrite();
    else
        requestData();
}

void BmsReadExchange::stopTimers()
{
    m_step.stop();
    m_guard.stop();
    m_echoWait.stop();
}

// Second RXA pass: the mode word makes the next data request deliver the
// cells of module 5.
void BmsReadExchange::sendModeWrite()
{
    if (!takeLink())
        return;
    // The first pass's read pacing ends here.
    m_step.stop();
    m_state = State::ModeEcho;
    m_echoWait.start(m_timing.echoWaitMs);
    send(BmsBlock::modeWriteRequest());
}

void BmsReadExchange::requestData()
{
    if (!takeLink())
        return;
    m_block.clear();
    m_polled = false;
    m_passComplete = false;
    m_echoWait.stop();
    emit busy();
    m_state = State::Selecting;
    m_guard.start(m_timing.guardFirstMs);
    const QByteArray request = Mailbox::selectRequest(Mailbox::BmsData, quint16(m_bmsNumber));
    send(request);
    m_step.start(m_timing.pollDelayMs);
    m_guard.start(m_timing.guardAfterSelectMs);
    qCDebug(lcExchanges) << frameHex(request) << "读取BMS调试信息";
}

void BmsReadExchange::handleReply(const QByteArray &frame)
{
    switch (m_state) {
    case State::Selecting:
        // The echo of the select write lands here too and is not "ready".
        if (m_polled)
            m_echoWait.stop();
        if (Mailbox::isReady(frame)) {
            m_stepCounter = 0;
            m_state = State::Reading;
            m_step.start(m_timing.readStepMs);
        } else if (m_polled && !m_step.isActive()) {
            fail(tr("BMS %1 did not report its data ready.").arg(m_bmsNumber));
        }
        break;
    case State::Reading: {
        const QByteArray part = BmsBlock::chunk(frame, m_stepCounter);
        if (part.isEmpty())
            break;
        m_block.append(part);
        if (m_stepCounter != BmsBlock::Reads)
            break;
        // A part that went missing on the way shifts every later value: the
        // pass is given up on the last tick instead of shown.
        if (m_block.size() != BmsBlock::Size) {
            qCDebug(lcExchanges) << "BMS block incomplete:" << m_block.size();
            break;
        }
        m_passComplete = true;
        emit idle();
        const int pass = m_rxa ? m_cellsPass : 0;
        const QByteArray block = m_block;
        m_block.clear();
        emit blockRead(BmsBlock::decode(block), pass);
        // RXA with five modules: module 5 needs a second pass.
        if (m_rxa && m_fiveModules) {
            m_cellsPass += 1;
            qCDebug(lcExchanges) << "RXA_CellsInfo=" << m_cellsPass;
            if (m_cellsPass == 1) {
                if (holdsLink())
                    sendModeWrite();
                return;
            }
            m_cellsPass = 0;
        }
        end(ExchangeResult::success());
        break;
    }
    case State::ModeEcho:
        // Only the echo of the mode write gets here: the reply must answer
        // the request outstanding, and a refusal never reaches this point.
        qCDebug(lcExchanges) << "第二次读取BMS信息";
        requestData();
        break;
    case State::Idle:
        break;
    }
}

void BmsReadExchange::onRefused(int)
{
    m_state = State::Idle;
    m_block.clear();
    m_cellsPass = 0;
}

void BmsReadExchange::onStep()
{
    switch (m_state) {
    case State::Selecting:
        // One status poll; without "ready" the guard gives the buttons back.
        if (m_step.isActive())
            m_step.stop();
        m_polled = true;
        m_echoWait.start(m_timing.echoWaitMs);
        send(Mailbox::pollRequest(Mailbox::BmsData));
        break;
    case State::Reading:
        m_stepCounter += 1;
        if (m_stepCounter != LastTick) {
            send(Mailbox::windowRequest(Mailbox::BmsData));
        } else {
            emit idle();
            m_step.stop();
            if (!m_passComplete)
                fail(tr("A part of the data of BMS %1 went missing.").arg(m_bmsNumber));
        }
        break;
    default:
        break;
    }
}

void BmsReadExchange::onGuard()
{
    m_guard.stop();
    emit idle();
}

void BmsReadExchange::onEchoWait()
{
    if (m_state == State::Selecting)
        fail(tr("BMS %1 did not answer the status poll.").arg(m_bmsNumber));
    else if (m_state == State::ModeEcho)
        fail(tr("The BMU did not confirm the cells mode for BMS %1.").arg(m_bmsNumber));
}
