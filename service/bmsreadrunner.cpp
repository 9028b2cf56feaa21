#include "service/bmsreadrunner.h"

#include "live/sessionfacts.h"

#include <QTimer>

BmsReadRunner::BmsReadRunner(BmuSession *session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(m_session, &BmuSession::bmsBlockRead, this, &BmsReadRunner::onBlock);
    connect(m_session, &BmuSession::commandFinished, this, &BmsReadRunner::onCommandFinished);
}

bool BmsReadRunner::start(int bmsNumber, QString *refusal)
{
    m_reading = Report::BmsReading();
    m_reading.number = bmsNumber;
    m_reading.model = m_session->batteryModel();
    m_passes = SessionFacts::rxaSecondPass(m_session->batteryModel(), m_session->moduleCount()) ? 2 : 1;
    m_notes.clear();
    m_attempt = 1;
    m_running = true;
    if (!m_session->readBms(bmsNumber, refusal)) {
        m_running = false;
        return false;
    }
    return true;
}

void BmsReadRunner::cancel()
{
    m_running = false;
}

void BmsReadRunner::onBlock(int bmsNumber, const BmsBlock::Data &data, int pass)
{
    if (!m_running || bmsNumber != m_reading.number)
        return;
    // A try again may repeat a pass: it replaces the one kept, and whatever
    // came after it. A pass that is not the next one is not this tower's.
    if (pass < m_reading.passes.size())
        m_reading.passes.resize(pass);
    if (pass != m_reading.passes.size())
        return;
    m_reading.passes.append(data);
    emit passRead(pass);
}

void BmsReadRunner::onCommandFinished(BmuSession::Command command, const ExchangeResult &result)
{
    if (!m_running || command != BmuSession::Command::Bms)
        return;
    if (result.ok() && m_reading.passes.size() == m_passes) {
        end(true, QString());
        return;
    }
    QString reason = result.ok() ? tr("A pass of the data is missing.") : result.reason;
    if (reason.isEmpty())
        reason = tr("no reason given");
    // A BMU that refuses, or a transfer that owns the link, gives the same
    // answer to every try.
    if (m_attempt >= Attempts || result.status == ExchangeResult::Status::Refused) {
        m_notes
            << tr("BMS %1: given up after %2 tries (%3).").arg(m_reading.number).arg(m_attempt).arg(reason);
        end(false, reason);
        return;
    }
    m_notes
        << tr("BMS %1: try %2 failed (%3); tried again.").arg(m_reading.number).arg(m_attempt).arg(reason);
    emit triedAgain(m_attempt, reason);
    ++m_attempt;
    // From the event loop: the exchange that ended is still in its handler.
    QTimer::singleShot(0, this, &BmsReadRunner::tryAgain);
}

void BmsReadRunner::tryAgain()
{
    if (!m_running)
        return;
    if (!m_session->canStart()) {
        // Another command runs: this try waits for its end.
        auto *once = new QObject(this);
        connect(m_session, &BmuSession::commandStateChanged, once, [this, once] {
            if (!m_session->canStart())
                return;
            once->deleteLater();
            QTimer::singleShot(0, this, &BmsReadRunner::tryAgain);
        });
        return;
    }
    QString refusal;
    if (!m_session->readBmsAgain(m_reading.number, m_attempt, Attempts, &refusal))
        end(false, refusal);
}

void BmsReadRunner::end(bool ok, const QString &reason)
{
    if (!m_running)
        return;
    m_running = false;
    emit finished(ok, reason);
}
