#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class BmuLink;

// One protocol sequence with the BMU (a refresh, a BMS read, a history
// reading...). An exchange takes the link before its first request, which
// stops whatever exchange held it, and keeps it until another one takes it:
// a late reply to its last request still reaches it.
//
// An exchange that owns the link (a transfer into the BMU) cannot be cut
// short: while it owns it, no other exchange can take the link, and its
// start is refused with a reason instead.
//
// A reply is taken only when it answers the request outstanding (same
// function, and for a read the byte count asked for) and only once: a stale
// or duplicate reply never reaches handleReply().
class Exchange : public QObject
{
    Q_OBJECT
public:
    explicit Exchange(BmuLink *link, QObject *parent = nullptr);

    BmuLink *link() const { return m_link; }
    bool holdsLink() const;
    // Between the exchange's busy() and its idle() (or until it is stopped):
    // the user's commands are grey and the exchange expects the link to itself.
    bool isBusy() const { return m_busy; }
    // True while a step of the sequence is still due on a timer (the pacing of
    // its reads, a wait for an echo): the exchange is at work even when its
    // guard has given the user's commands back.
    virtual bool isPacing() const { return false; }
    // True while the exchange waits, for a limited time, for the answer to
    // a request it sent (a status poll, an echo): it still uses the link.
    virtual bool isWaiting() const { return false; }
    // True while the exchange must not be cut short: no other exchange may
    // take the link then.
    virtual bool ownsLink() const { return false; }
    // Why an exchange cannot start while another one owns the link.
    static QString linkOwnedReason();
    // Stops the exchange's timers quietly; called when another exchange takes
    // the link over.
    void stop();

signals:
    // The exchange takes the user's commands (the buttons go grey).
    void busy();
    // The user's commands may come back.
    void idle();
    // The exchange ended without its result; reason says why.
    void failed(const QString &reason);

protected:
    // Takes the link from the exchange that holds it. False, with nothing
    // sent and failed(linkOwnedReason()) emitted, while another exchange
    // owns the link.
    bool takeLink();
    // Sends a request (only while holding the link) and makes it the one
    // whose reply is awaited. Returns the bytes written or -1.
    qint64 send(const QByteArray &request);
    // The request whose reply is awaited (empty once answered).
    const QByteArray &outstanding() const { return m_outstanding; }

    virtual void handleReply(const QByteArray &frame) = 0;
    virtual void stopTimers() = 0;

private:
    void onFrame(const QByteArray &frame);

    BmuLink *m_link;
    QByteArray m_outstanding;
    bool m_busy = false;
};
