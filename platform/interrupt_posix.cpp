/*
 * Catches SIGINT and SIGTERM by writing one byte per signal ('T' for SIGTERM, 'I' for the others)
 * into a non-blocking pipe. A QSocketNotifier on the read end, owned by context, drains the pipe
 * in the event loop and calls the handler once per wake-up. onInterrupt wraps onStopRequest and
 * drops the kind.
 */
#include "platform/interrupt.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler only writes a byte; a socket notifier on the
// other end brings it into the event loop.
int interruptPipe[2] = {-1, -1};

extern "C" void onSignal(int signal)
{
    // A full pipe makes the write fail without blocking; bytes already waiting still wake the
    // loop.
    const char byte = signal == SIGTERM ? 'T' : 'I';
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

} // namespace

bool onStopRequest(QObject *context, std::function<void(StopRequest)> handler)
{
    // A second installation finds the pipe open and fails, so the handlers and the notifier exist
    // only once.
    if (interruptPipe[0] >= 0 || ::pipe(interruptPipe) != 0)
        return false;
    for (int fd : interruptPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    auto *notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        // A terminate among the signals that came meanwhile wins.
        char buffer[16];
        bool terminate = false;
        ssize_t got = 0;
        // Reads until the pipe is empty, when read fails as nothing waits, so several signals that
        // came together give one call of the handler.
        while ((got = ::read(interruptPipe[0], buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < got; ++i)
                terminate = terminate || buffer[i] == 'T';
        }
        handler(terminate ? StopRequest::Terminate : StopRequest::Interrupt);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes most system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool onInterrupt(QObject *context, std::function<void()> handler)
{
    return onStopRequest(context, [handler = std::move(handler)](StopRequest) { handler(); });
}
