#pragma once

#include "link/bmulink.h"
#include "session/bmusession.h"
#include "sim/simserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// A session against the simulated BMU on loopback, as the session tests and
// the service kit's tests drive it: on a fifth of the BMU's waits.
namespace SessionTest {

constexpr double Scale = 0.2;

// A session on loopback, connected to server.
inline bool connectTo(BmuSession &session, SimServer &server)
{
    session.setTimingScale(Scale);
    session.link()->setEndpoint(QStringLiteral("127.0.0.1"), server.serverPort());
    return session.connectBlocking(3000);
}

// Starts a command with start() and waits for its end (failed "refused" when
// start() refused it, "no end" when none came in waitMs).
inline ExchangeResult commandResult(BmuSession &session, const std::function<bool()> &start,
                                    int waitMs = 8000)
{
    QSignalSpy finished(&session, &BmuSession::commandFinished);
    if (!start())
        return ExchangeResult::failure(QStringLiteral("refused"));
    if (!finished.wait(waitMs) && finished.isEmpty())
        return ExchangeResult::failure(QStringLiteral("no end"));
    return finished.constFirst().at(1).value<ExchangeResult>();
}

// Runs a refresh to its end and waits until it gives the commands back
// (its guard outlasts its reads); true when it ended ok.
inline bool refreshed(BmuSession &session)
{
    QSignalSpy finished(&session, &BmuSession::commandFinished);
    if (!session.refresh())
        return false;
    if (!finished.wait(8000) && finished.isEmpty())
        return false;
    const auto args = finished.constFirst();
    if (args.at(0).value<BmuSession::Command>() != BmuSession::Command::Refresh ||
        !args.at(1).value<ExchangeResult>().ok())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (session.isBusy() && waited.elapsed() < 8000)
        QTest::qWait(10);
    return !session.isBusy();
}

// A simulator with its fault switches and a session connected to it.
struct Connected
{
    SimServer server;
    BmuSession session;
    bool ok = false;
    explicit Connected(const SimOptions &options = SimOptions{}) : server(options)
    {
        ok = server.listen(0) && connectTo(session, server);
    }
};

// The same, past its first refresh.
struct Refreshed : Connected
{
    explicit Refreshed(const SimOptions &options = SimOptions{}) : Connected(options)
    {
        ok = ok && refreshed(session);
    }
};

} // namespace SessionTest
