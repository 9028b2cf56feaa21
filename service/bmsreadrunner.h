#pragma once

#include "report/readings.h"
#include "session/bmusession.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Reads one BMS through a session, as linkwise-cli's "bms N" and the support
// bundle both do: a read that loses a part on the way is tried again, three
// tries in all, and each try again asks for the missing part only (a
// five-module RXA tower whose second pass went missing repeats the second
// pass alone, its first pass kept). The traffic log names each try again.
//
// Ends in exactly one finished(): ok with every pass of the tower in
// reading(), or failed with the last try's reason.
class BmsReadRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int Attempts = 3;

    explicit BmsReadRunner(BmuSession *session, QObject *parent = nullptr);

    // Reads BMS bmsNumber (1-based). False (and *refusal says why) when the
    // session refuses the first try before a byte is sent: no such BMS, or
    // another command runs.
    bool start(int bmsNumber, QString *refusal = nullptr);
    // Ends the reading quietly: no finished() follows.
    void cancel();
    bool isRunning() const { return m_running; }

    // The passes read so far (complete once finished() said ok).
    const Report::BmsReading &reading() const { return m_reading; }
    // A line for each try that failed, as a support bundle notes it:
    // "BMS 1: try 1 failed (reason); tried again." and, when the tries are
    // used up, "BMS 1: given up after 3 tries (reason)."
    const QStringList &notes() const { return m_notes; }

signals:
    // Pass pass (0 the first) of the BMS has been read.
    void passRead(int pass);
    // Try attempt failed for reason; the next try starts.
    void triedAgain(int attempt, const QString &reason);
    void finished(bool ok, const QString &reason);

private:
    void onBlock(int bmsNumber, const BmsBlock::Data &data, int pass);
    void onCommandFinished(BmuSession::Command command, const ExchangeResult &result);
    void tryAgain();
    void end(bool ok, const QString &reason);

    BmuSession *m_session;
    Report::BmsReading m_reading;
    QStringList m_notes;
    int m_passes = 1; // the passes this tower has
    int m_attempt = 0;
    bool m_running = false;
};
