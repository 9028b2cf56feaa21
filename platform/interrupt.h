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
