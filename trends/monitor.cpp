#include "trends/monitor.h"

#include "link/bmulink.h"
#include "live/refreshexchange.h"
#include "trends/trendsampling.h"

#include <QDateTime>
#include <QTcpSocket>

Monitor::Monitor(BmuLink *link, QObject *parent, int minimumIntervalMs)
    : QObject(parent), m_link(link), m_refresh(new RefreshExchange(link, this)),
      m_minimumMs(minimumIntervalMs > 0 ? minimumIntervalMs : MinimumIntervalMs)
{
    if (m_intervalMs < m_minimumMs)
        m_intervalMs = m_minimumMs;
    connect(m_refresh, &RefreshExchange::systemInfoRead, this, &Monitor::onSystemInfo);
    // A refresh that ends without its values (a reply went missing, another
    // command took the link over) costs its sample.
    connect(m_refresh, &Exchange::finished, this, [this](const ExchangeResult &result) {
        if (!result.ok() && m_waiting)
            skip();
    });
    connect(&m_tick, &QTimer::timeout, this, &Monitor::onTick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Monitor::onRetry);
    // Frames of any exchange and requests going out both count as the link
    // being worked.
    connect(m_link, &BmuLink::frameReceived, this, [this] { m_sinceFrame.start(); });
    connect(m_link->socket(), &QTcpSocket::bytesWritten, this, [this] { m_sinceFrame.start(); });
}

Monitor::~Monitor() = default;

bool Monitor::setIntervalMs(int ms)
{
    if (ms < m_minimumMs)
        return false;
    m_intervalMs = ms;
    if (m_tick.isActive())
        m_tick.start(m_intervalMs);
    return true;
}

void Monitor::start()
{
    if (m_running)
        return;
    m_running = true;
    m_waiting = false;
    emit runningChanged(true);
    m_tick.start(m_intervalMs);
    onTick();
}

void Monitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_waiting = false;
    m_tick.stop();
    m_retry.stop();
    setPaused(false);
    // A refresh of ours still on its way ends quietly; another exchange
    // holding the link is left alone.
    if (m_refresh->holdsLink())
        m_refresh->stop();
    emit runningChanged(false);
}

bool Monitor::startRecording(const QString &path, Replace replace)
{
    m_writer.close();
    return recordingStarted(m_writer.open(path, replace));
}

bool Monitor::startRecording(QIODevice *device)
{
    m_writer.close();
    return recordingStarted(m_writer.attach(device));
}

bool Monitor::recordingStarted(bool opened)
{
    m_recordingError = opened ? QString() : m_writer.errorString();
    return opened;
}

void Monitor::stopRecording()
{
    m_writer.close();
}

bool Monitor::linkWorkedElsewhere() const
{
    const Exchange *active = m_link->activeExchange();
    if (!active || active == m_refresh)
        return false;
    // A transfer into the BMU owns the link until it ends.
    if (active->ownsLink())
        return true;
    // A BMS read gives the buttons back by its guard while its reads are
    // still due: what counts is that a step is still due on its timer, or
    // that it waits for the answer to a request it sent.
    if (active->isBusy() || active->isPacing() || active->isWaiting())
        return true;
    // Between two steps an exchange may have no timer running while it waits
    // for a reply (the poll after a BMS read's wait, the mode write between
    // two passes, the configuration read after a refresh).
    return m_sinceFrame.isValid() && m_sinceFrame.elapsed() < QuietMs;
}

void Monitor::onTick()
{
    if (!m_running)
        return;
    // The refresh of the last sample never brought its values.
    if (m_waiting)
        skip();
    if (m_paused)
        return; // the retry takes the sample once the link is free
    if (linkWorkedElsewhere()) {
        setPaused(true);
        m_tick.stop();
        m_retry.start(RetryMs);
        return;
    }
    takeSample();
}

void Monitor::onRetry()
{
    if (!m_running)
        return;
    if (linkWorkedElsewhere()) {
        m_retry.start(RetryMs);
        return;
    }
    setPaused(false);
    m_tick.start(m_intervalMs);
    takeSample();
}

void Monitor::takeSample()
{
    if (!m_link->isConnected()) {
        skip();
        return;
    }
    m_waiting = true;
    m_refresh->start();
}

void Monitor::onSystemInfo(const SystemInfo &info)
{
    if (!m_running || !m_waiting)
        return;
    m_waiting = false;
    if (!TrendSampling::isComplete(info)) {
        skip();
        return;
    }
    const TrendSample sample = TrendSampling::fromSystemInfo(info, QDateTime::currentDateTime());
    m_taken += 1;
    if (m_writer.isOpen() && !m_writer.append(sample)) {
        const QString reason = m_writer.errorString();
        m_writer.close();
        emit recordingFailed(reason);
    }
    emit sampleTaken(sample);
}

void Monitor::skip()
{
    m_waiting = false;
    m_skipped += 1;
    emit sampleSkipped();
}

void Monitor::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    emit pausedChanged(paused);
}
