#pragma once

#include <functional>

class QObject;

// Runs `handler` in the event loop of `context`'s thread when the user asks a
// console program to stop: Ctrl-C or SIGTERM on Linux; Ctrl-C, Ctrl-Break or
// the console window closed on Windows. The signal only wakes the loop; the
// handler does the work there (closing files, ending the loop). Installed once
// per program; `context` must outlive the loop. Returns false when the handler
// cannot be installed.
bool onInterrupt(QObject *context, std::function<void()> handler);

// How the program was asked to stop: Ctrl-C at a terminal (SIGINT; Ctrl-C or
// Ctrl-Break on Windows), or an end requested from outside (SIGTERM, as a
// service manager stops a service; the console window closed on Windows).
// Programs that run as a service end with 0 on Terminate and 130 on
// Interrupt, as a shell reports a command that Ctrl-C ended.
enum class StopRequest
{
    Interrupt,
    Terminate
};
// As onInterrupt(), telling the handler which request came. Installed once
// per program, instead of onInterrupt().
bool onStopRequest(QObject *context, std::function<void(StopRequest)> handler);
