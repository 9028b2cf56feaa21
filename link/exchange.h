#pragma once

#include "link/exchangeresult.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class BmuLink;

// One protocol sequence with the BMU (a refresh, a BMS read, a history
// reading...). An exchange takes the link before its first request, which
// stops whatever exchange held it, and keeps it until another one takes it:
// a late reply to its last request still reaches it.
//
// Every start ends in exactly one finished(), whatever path it takes: its
// result says ok, failed (with the reason) or refused (the BMU's exception
// code). The data signals of a sequence come before it. An exchange that
// another one takes the link from ends failed; one that cannot start because
// a transfer owns the link ends refused, having sent nothing.
//
// An exchange that owns the link (a transfer into the BMU) cannot be cut
// short: while it owns it, no other exchange can take the link.
//
// A reply is taken only when it answers the request outstanding (same
// function, and for a read the byte count asked for) and only once: a stale
// or duplicate reply never reaches handleReply().
//
// An exception reply to the request outstanding is the BMU refusing it, at
// whatever step: the sequence ends there, refused with the exception code and
// a reason that names it, and nothing of the reply is decoded as data (it
// never reaches handleReply()). No data signal follows it and nothing more
// is sent.
class Exchange : public QObject
{
    Q_OBJECT
public:
    explicit Exchange(BmuLink *link, QObject *parent = nullptr);

    BmuLink *link() const { return m_link; }
    bool holdsLink() const;
    // From a start until its finished().
    bool isRunning() const { return m_running; }
    // Between the exchange's busy() and its idle() (or until it is stopped):
    // the user's commands are grey and the exchange expects the link to itself.
    bool isBusy() const { return m_busy; }
    // True while a step of the sequence is still due on a timer (the pacing of
    // its reads): the exchange is at work even when its guard has given the
    // user's commands back.
    virtual bool isPacing() const { return false; }
    // True while the exchange waits, for a limited time, for the answer to
    // a request it sent (a status poll, an echo): it still uses the link.
    virtual bool isWaiting() const { return false; }
    // True while the exchange must not be cut short: no other exchange may
    // take the link then.
    virtual bool ownsLink() const { return false; }
    // Stops the exchange's timers quietly; called when another exchange takes
    // the link over. A running exchange ends failed.
    void stop();

    // Why an exchange cannot start while another one owns the link.
    static QString linkOwnedReason();
    // Why an exchange ended when another one took the link over.
    static QString takenOverReason();

signals:
    // The exchange takes the user's commands (the buttons go grey).
    void busy();
    // The user's commands may come back.
    void idle();
    // The sequence has ended; once per start.
    void finished(const ExchangeResult &result);

protected:
    // Takes the link and marks the exchange running. False when another
    // exchange owns the link: nothing was sent and finished() said so.
    bool begin();
    // Takes the link from the exchange that holds it (a sequence that goes on
    // with another request). False, with the sequence ended refused, while
    // another exchange owns the link.
    bool takeLink();
    // Ends the running sequence with result; nothing when it has ended.
    void end(const ExchangeResult &result);
    void fail(const QString &reason, int code = 0) { end(ExchangeResult::failure(reason, code)); }
    // A sequence that ended goes on after all (a late reply continues it).
    void resume() { m_running = true; }
    // Sends a request (only while holding the link) and makes it the one
    // whose reply is awaited. Returns the bytes written or -1.
    qint64 send(const QByteArray &request);
    // The request whose reply is awaited (empty once answered).
    const QByteArray &outstanding() const { return m_outstanding; }

    virtual void handleReply(const QByteArray &frame) = 0;
    virtual void stopTimers() = 0;
    // The BMU refused the request outstanding with an exception reply. The
    // timers are stopped already; an exchange puts its state to rest here
    // (and may tell its user more) before the refused end.
    virtual void onRefused(int exceptionCode) { Q_UNUSED(exceptionCode) }
    // The reason a refused sequence ends with.
    virtual QString refusalReason(int exceptionCode) const;

private:
    void onFrame(const QByteArray &frame);
    void refuse(int exceptionCode);

    BmuLink *m_link;
    QByteArray m_outstanding;
    bool m_busy = false;
    bool m_running = false;
};
