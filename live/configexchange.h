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

    explicit ConfigReadExchange(BmuLink *link, QObject *parent = nullptr);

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
};

// Writes the configuration registers and waits up to 3000 ms for the echo.
// An exception reply is the BMU refusing the values: nothing was stored.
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

    explicit ConfigWriteExchange(BmuLink *link, QObject *parent = nullptr);

    // Only for input that passed Config::writeInputError(): the caller refuses
    // anything else before a byte is sent.
    void start(const Config::WriteInput &input);
    State state() const { return m_state; }
    bool isWaiting() const override { return m_echoWait.isActive(); }
    bool isPacing() const override { return isWaiting(); }

signals:
    // The BMU echoed the write: the values are stored.
    void written();
    // The BMU answered with an exception reply.
    void refused(int exceptionCode);

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override { m_echoWait.stop(); }

private:
    void onEchoWait();

    State m_state = State::Idle;
    QTimer m_echoWait;
};
