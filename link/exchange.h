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
    // Takes the link from the exchange that holds it.
    void takeLink();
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
