#pragma once

#include "link/exchange.h"
#include "live/bmsblock.h"

#include <QTimer>

// Reads one BMS's 420-byte data block through the BMU's mailbox:
//
//   write 0x0550 = BMS number, 0x8100     (the echo is not "ready")
//   3000 ms later: one poll of 0x0551     ready when it reads 0x8801
//   then every 500 ms: read the window    four times, 128+128+128+36 bytes
//
// An RXA tower of five modules holds more cells than one block carries: after
// the first pass the mode word "KVMRT" is written to 0x0100 and the block is
// read again, now starting with the cells of module 5.
//
// An exception reply at any step (the select, the poll, a window read, the
// mode write) ends the reading refused at once: no block is shown and the
// next reading starts again from the first pass.
class BmsReadExchange : public Exchange
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        Selecting, // waiting for "ready"
        Reading,   // reading the four parts
        ModeEcho,  // waiting for the echo of the mode write
    };
    static constexpr int GuardFirstMs = 5000;
    static constexpr int GuardAfterSelectMs = 3000;
    static constexpr int PollDelayMs = 3000; // the BMU needs this long to fetch the block
    static constexpr int ReadStepMs = 500;
    // How long the status poll and the mode write are given for their
    // answer; nothing is sent when it runs out, the reading has failed.
    static constexpr int EchoWaitMs = 3000;

    struct Timing
    {
        int guardFirstMs = GuardFirstMs;
        int guardAfterSelectMs = GuardAfterSelectMs;
        int pollDelayMs = PollDelayMs;
        int readStepMs = ReadStepMs;
        int echoWaitMs = EchoWaitMs;
        Timing scaled(double f) const
        {
            return {scaledMs(guardFirstMs, f), scaledMs(guardAfterSelectMs, f), scaledMs(pollDelayMs, f),
                    scaledMs(readStepMs, f), scaledMs(echoWaitMs, f)};
        }
    };

    explicit BmsReadExchange(BmuLink *link, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // Reads BMS bmsNumber (1-based). rxa: the system's battery type is RXA;
    // fiveModules: it has five modules, so a second pass follows the first.
    // While a second pass is still due (its mode write went unanswered), a
    // new start on an RXA system repeats the mode write.
    void start(int bmsNumber, bool rxa, bool fiveModules);

    State state() const { return m_state; }
    // 1 while the second pass of an RXA system is due or under way, else 0.
    int cellsPass() const { return m_cellsPass; }
    bool isPacing() const override { return m_step.isActive(); }
    bool isGuarding() const { return m_guard.isActive(); }
    bool isWaiting() const override { return m_echoWait.isActive(); }

signals:
    // A complete block. pass is 1 for the second pass of an RXA system (the
    // block then starts with module 5's cells), otherwise 0.
    void blockRead(const BmsBlock::Data &data, int pass);

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override;
    void onRefused(int exceptionCode) override;

private:
    void requestData();
    void sendModeWrite();
    void onStep();
    void onGuard();
    void onEchoWait();

    State m_state = State::Idle;
    int m_bmsNumber = 1;
    bool m_rxa = false;
    bool m_fiveModules = false;
    int m_cellsPass = 0;
    Timing m_timing;
    int m_stepCounter = 0;
    bool m_polled = false;
    bool m_passComplete = false;
    QByteArray m_block;
    QTimer m_step;
    QTimer m_guard;
    QTimer m_echoWait;
};
