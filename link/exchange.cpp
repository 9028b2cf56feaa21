/*
 * Implements the base of every exchange with the BMU. begin or takeLink claims the link, and send
 * records the request as outstanding. onFrame passes on only the reply that answers that request:
 * an exception reply goes to refuse, any other reply to the subclass's handleReply. end emits
 * finished at most once per run, guarded by m_running. The link calls stop when another exchange
 * takes it over.
 */
#include "link/exchange.h"

#include "link/bmulink.h"
#include "link/hexcommand.h"
#include "link/logging.h"
#include "link/modbus.h"
#include "link/request.h"

Exchange::Exchange(BmuLink *link, QObject *parent) : QObject(parent), m_link(link)
{
    qRegisterMetaType<ExchangeResult>();
    connect(m_link, &BmuLink::frameReceived, this, &Exchange::onFrame);
    // m_busy follows the busy and idle signals, so refuse can tell whether an idle is owed.
    connect(this, &Exchange::busy, this, [this] { m_busy = true; });
    connect(this, &Exchange::idle, this, [this] { m_busy = false; });
}

bool Exchange::holdsLink() const
{
    return m_link->activeExchange() == this;
}

void Exchange::stop()
{
    stopTimers();
    // Clearing the outstanding request makes onFrame drop any late reply to it.
    m_outstanding.clear();
    m_busy = false;
    end(ExchangeResult::failure(takenOverReason()));
}

QString Exchange::linkOwnedReason()
{
    return tr("A transfer to the battery is running. Try again when it has ended.");
}

QString Exchange::takenOverReason()
{
    return tr("Another command took the connection over.");
}

bool Exchange::begin()
{
    if (!m_link->setActiveExchange(this)) {
        qCDebug(lcExchanges) << metaObject()->className() << "refused: the link is owned by"
                             << m_link->activeExchange()->metaObject()->className();
        // This start ends here, whatever an earlier start of ours is doing.
        emit finished(ExchangeResult::refusal(linkOwnedReason(), ExchangeResult::LinkOwned));
        return false;
    }
    m_running = true;
    return true;
}

bool Exchange::takeLink()
{
    if (m_link->setActiveExchange(this))
        return true;
    end(ExchangeResult::refusal(linkOwnedReason(), ExchangeResult::LinkOwned));
    return false;
}

void Exchange::end(const ExchangeResult &result)
{
    // A second end in the same run emits nothing.
    if (!m_running)
        return;
    m_running = false;
    emit finished(result);
}

qint64 Exchange::send(const QByteArray &request)
{
    // Returns -1 without writing when another exchange holds the link.
    if (!holdsLink())
        return -1;
    m_outstanding = request;
    return m_link->sendRequest(request);
}

void Exchange::onFrame(const QByteArray &frame)
{
    if (!holdsLink())
        return;
    // A reply that arrives while no request is outstanding is dropped. Because the request is
    // cleared just below, a duplicate of an answered reply is dropped as well.
    if (m_outstanding.isEmpty() || !Modbus::answers(m_outstanding, frame)) {
        qCDebug(lcExchanges).noquote()
            << "reply dropped (answers no outstanding request):" << frameHex(frame);
        return;
    }
    m_outstanding.clear();
    if (Modbus::isException(frame)) {
        refuse(Modbus::exceptionCode(frame));
        return;
    }
    handleReply(frame);
}

QString Exchange::refusalReason(int exceptionCode) const
{
    return Modbus::refusalReason(exceptionCode);
}

void Exchange::refuse(int exceptionCode)
{
    qCDebug(lcExchanges) << metaObject()->className() << "refused with exception" << exceptionCode;
    stopTimers();
    onRefused(exceptionCode);
    // The user's commands are back by the time the end is heard of. idle()
    // itself follows the end: a receiver of idle() may start the exchange
    // anew, and this end must not be taken for that start's.
    const bool wasBusy = m_busy;
    m_busy = false;
    end(ExchangeResult::refusal(refusalReason(exceptionCode), exceptionCode));
    // If a receiver of finished started this exchange again, m_running or m_busy is set, and idle
    // is withheld so that it does not belong to the new run.
    if (wasBusy && !m_busy && !m_running)
        emit idle();
}
