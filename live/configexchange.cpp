#include "live/configexchange.h"

#include "link/request.h"

#include <QDebug>

ConfigReadExchange::ConfigReadExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    m_replyWait.setSingleShot(true);
    // Nothing is sent on expiry: the wait only tells the receiver that the
    // answer will not come.
    connect(&m_replyWait, &QTimer::timeout, this,
            [this] { emit failed(tr("The BMU did not answer the configuration read.")); });
}

void ConfigReadExchange::start(bool hv)
{
    if (!takeLink())
        return;
    m_hv = hv;
    m_replyWait.start(ReplyWaitMs);
    send(Modbus::readRequest(Config::FirstRegister, Config::RegisterCount));
}

void ConfigReadExchange::handleReply(const QByteArray &frame)
{
    m_replyWait.stop();
    qDebug() << "Reading susseccful" << frame.toHex(' ');
    const Config::ReadDisplay d = Config::decodeReadReply(frame, m_hv);
    if (d.valid)
        emit configurationRead(d);
    else
        emit failed(tr("The BMU reported an unknown inverter code."));
}

ConfigWriteExchange::ConfigWriteExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    // A coarse timer may give up on the echo up to 5 % before the 3000 ms.
    m_echoWait.setTimerType(Qt::PreciseTimer);
    connect(&m_echoWait, &QTimer::timeout, this, &ConfigWriteExchange::onEchoWait);
}

void ConfigWriteExchange::start(const Config::WriteInput &input)
{
    if (!takeLink())
        return;
    emit busy();
    m_state = State::WaitingForEcho;
    m_echoWait.start(EchoWaitMs);
    send(Config::writeRequest(input));
    qDebug() << "写入的信息:" << Config::writeFrameText(input);
}

void ConfigWriteExchange::handleReply(const QByteArray &frame)
{
    if (m_state != State::WaitingForEcho)
        return;
    m_state = State::Done;
    if (m_echoWait.isActive())
        m_echoWait.stop();
    emit idle();
    if (Modbus::isException(frame)) {
        qDebug() << "setting refused" << frame.toHex(' ');
        emit refused(Modbus::exceptionCode(frame));
        return;
    }
    qDebug() << "setting susseccful" << frame.toHex(' ');
    emit written();
}

void ConfigWriteExchange::onEchoWait()
{
    m_echoWait.stop();
    emit idle();
    if (m_state == State::WaitingForEcho)
        emit failed(tr("The BMU did not confirm the setting."));
}
