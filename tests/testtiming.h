#pragma once

// The pace of the tests that check behaviour rather than the BMU's waits.
// Their exchanges run every timer at a fraction of the real one
// (setTiming(X::Timing{}.scaled(pace)), MainWindow::setTimingScale(pace)),
// and the test's own waits and limits that span those timers shrink with
// them. The few tests that prove the real waits and gaps keep pace 1.

#include "link/exchangeresult.h"

namespace TestTiming {

// Five times faster than the BMU. The simulator's mailboxes are ready 250 ms
// after a request, still in time for the shortest scaled wait before a read
// of one (the BMS poll, 600 ms); the history's first poll (200 ms) comes
// early and is simply polled again.
constexpr double Fast = 0.2;

// A wait of the test at the same pace as the exchanges' timers: how long it
// looks to see that something has not happened yet, or that nothing more
// happens.
inline int span(int ms, double pace = Fast)
{
    return scaledMs(ms, pace);
}

// Room a loaded machine may need on top of a scaled limit.
constexpr int LoadRoomMs = 2000;

// The limit of a wait that ends as soon as its condition holds and only
// bounds a hang: the scaled time plus room, so a busy machine does not fail
// what a quiet one passes.
inline int limit(int ms, double pace = Fast)
{
    return scaledMs(ms, pace) + LoadRoomMs;
}

} // namespace TestTiming
