/*
 * Runs the configuration read and write as Exchange subclasses. Each start() returns at once if
 * begin() refuses; otherwise it arms its timer and sends the request. handleReply() stops the
 * timer and ends with success, while a timer expiry calls fail(). The write also emits busy and
 * idle around the wait, and keeps a state so that only the first reply to a pending write is
 * taken.
 */
#include "live/configexchange.h"

#include "link/logging.h"
#include "link/request.h"

ConfigReadExchange::ConfigReadExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    m_replyWait.setSingleShot(true);
    // Nothing is sent on expiry: the wait only tells the receiver that the
    // answer will not come.
    connect(&m_replyWait, &QTimer::timeout, this,
            [this] { fail(tr("The BMU did not answer the configuration read.")); });
}

void ConfigReadExchange::start(bool hv)
{
    if (!begin())
        return;
    m_hv = hv;
    m_replyWait.start(m_timing.replyWaitMs);
    send(Modbus::readRequest(Config::FirstRegister, Config::RegisterCount));
}

void ConfigReadExchange::handleReply(const QByteArray &frame)
{
    m_replyWait.stop();
    qCDebug(lcExchanges) << "Reading susseccful" << frame.toHex(' ');
    // A code of InverterCount or above gives an invalid display, and the read fails instead of
    // emitting configurationRead.
    const Config::ReadDisplay d = Config::decodeReadReply(frame, m_hv);
    if (d.valid) {
        emit configurationRead(d);
        end(ExchangeResult::success());
    } else {
        fail(tr("The BMU reported an unknown inverter code."));
    }
}

ConfigWriteExchange::ConfigWriteExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    // A coarse timer may give up on the echo up to 5 % before the 3000 ms.
    m_echoWait.setTimerType(Qt::PreciseTimer);
    connect(&m_echoWait, &QTimer::timeout, this, &ConfigWriteExchange::onEchoWait);
}

void ConfigWriteExchange::start(const Config::WriteInput &input)
{
    if (!begin())
        return;
    emit busy();
    // The state is set before the send so that handleReply() accepts the echo whenever it comes.
    m_state = State::WaitingForEcho;
    m_echoWait.start(m_timing.echoWaitMs);
    const QByteArray request = Config::writeRequest(input);
    send(request);
    qCDebug(lcExchanges) << "写入的信息:" << request.toHex(' ');
}

void ConfigWriteExchange::handleReply(const QByteArray &frame)
{
    // A reply after the echo was taken, or after onRefused() set Done, is dropped here.
    if (m_state != State::WaitingForEcho)
        return;
    m_state = State::Done;
    if (m_echoWait.isActive())
        m_echoWait.stop();
    emit idle();
    qCDebug(lcExchanges) << "setting susseccful" << frame.toHex(' ');
    end(ExchangeResult::success());
}

void ConfigWriteExchange::onEchoWait()
{
    m_echoWait.stop();
    emit idle();
    // Idle is emitted in every case, but fail() runs only while still waiting, so a write already
    // ended by echo or refusal is not failed a second time.
    if (m_state == State::WaitingForEcho)
        fail(tr("The BMU did not confirm the setting."));
}

QString ConfigWriteExchange::refusalReason(int exceptionCode) const
{
    // The base refusal text gets ". Nothing was changed." appended, because a refused write stored
    // none of the three registers.
    return tr("%1. Nothing was changed.").arg(Exchange::refusalReason(exceptionCode));
}
