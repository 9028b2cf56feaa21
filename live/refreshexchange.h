#pragma once

#include "link/exchange.h"
#include "live/configuration.h"
#include "live/systeminfo.h"

#include <QTimer>

// A refresh: the system information block in two reads, then the
// configuration registers.
//
//   read 0x0000 x 102   keep the reply's header and registers 0x0000-0x0012
//   500 ms later        read 0x0500 x 25, which completes the 81-byte block
//   then                read 0x0010 x 3, the configuration
//
// The guard gives the user's commands back 3000 ms after the start, whatever
// became of the reads.
class RefreshExchange : public Exchange
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        FirstBlock,    // waiting for the first part (the second follows on the tick)
        SecondBlock,   // waiting for the second part
        Configuration, // waiting for the configuration registers
    };
    static constexpr int StepMs = 500;
    static constexpr int GuardMs = 3000;
    static constexpr int WriteWaitMs = 30000;

    // The waits of the sequence; the defaults are the BMU's.
    struct Timing
    {
        int stepMs = StepMs;           // first read to second read
        int guardMs = GuardMs;         // start to the commands' return (and the end)
        int writeWaitMs = WriteWaitMs; // the first request leaving the socket
        Timing scaled(double f) const { return {scaledMs(stepMs, f), scaledMs(guardMs, f), writeWaitMs}; }
    };

    explicit RefreshExchange(BmuLink *link, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // Starts a refresh. A refresh whose first part is still being waited for
    // goes on (it is not sent twice). It ends ok once the configuration is
    // read after the system information; failed when the guard runs out
    // first, or when the first part went missing (the configuration is
    // still read then); refused at once when the BMU answers any of the
    // three reads with an exception (nothing is shown, nothing more read).
    void start();

    State state() const { return m_state; }
    bool isPacing() const override { return m_step.isActive(); }
    bool isGuarding() const { return m_guard.isActive(); }

signals:
    void systemInfoRead(const SystemInfo &info);
    // The configuration registers, decoded for the family of the system just read.
    void configurationRead(const Config::ReadDisplay &configuration);

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override;
    void onRefused(int exceptionCode) override;

private:
    void onStep();
    void onGuard();
    static QString firstPartMissing();

    State m_state = State::Idle;
    int m_stepCounter = 0;
    bool m_hv = false;
    bool m_gotBlock = false;
    quint64 m_run = 0; // counts the starts: a receiver of idle() may start anew
    bool m_firstPartMissing = false;
    bool m_gotConfiguration = false;
    QByteArray m_block;
    Timing m_timing;
    QTimer m_step;
    QTimer m_guard;
};
