#pragma once

#include "link/exchange.h"
#include "live/configuration.h"

#include <QTimer>

// Reads the three configuration registers on their own (a refresh reads them
// as its last step too).
class ConfigReadExchange : public Exchange
{
    Q_OBJECT
public:
    // The read is not retried; without an answer in this time it has failed.
    static constexpr int ReplyWaitMs = 3000;

    struct Timing
    {
        int replyWaitMs = ReplyWaitMs;
        Timing scaled(double f) const { return {scaledMs(replyWaitMs, f)}; }
    };

    explicit ConfigReadExchange(BmuLink *link, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // hv: the family of the connected system (it decides how the unit count
    // byte reads).
    void start(bool hv);
    bool isWaiting() const override { return m_replyWait.isActive(); }

signals:
    void configurationRead(const Config::ReadDisplay &configuration);

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override { m_replyWait.stop(); }

private:
    bool m_hv = false;
    QTimer m_replyWait;
    Timing m_timing;
};

// Writes the configuration registers and waits up to 3000 ms for the echo.
// It ends ok on the echo (the values are stored), refused on an exception
// reply (nothing was stored; the code goes with the result), failed without
// an answer.
class ConfigWriteExchange : public Exchange
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        WaitingForEcho,
        Done
    };
    static constexpr int EchoWaitMs = 3000;

    struct Timing
    {
        int echoWaitMs = EchoWaitMs;
        Timing scaled(double f) const { return {scaledMs(echoWaitMs, f)}; }
    };

    explicit ConfigWriteExchange(BmuLink *link, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // Only for input that passed Config::writeInputError(): the caller refuses
    // anything else before a byte is sent.
    void start(const Config::WriteInput &input);
    State state() const { return m_state; }
    bool isWaiting() const override { return m_echoWait.isActive(); }
    bool isPacing() const override { return isWaiting(); }

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override { m_echoWait.stop(); }
    void onRefused(int) override { m_state = State::Done; }
    // A refused write stored nothing; the reason says so.
    QString refusalReason(int exceptionCode) const override;

private:
    void onEchoWait();

    State m_state = State::Idle;
    QTimer m_echoWait;
    Timing m_timing;
};
