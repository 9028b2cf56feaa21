#include "platform/interrupt.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <windows.h>

namespace {

// Windows calls the console handler on a thread of its own; it hands the
// work to the event loop and tells Windows the event is taken.
QPointer<QObject> interruptContext;
std::function<void(StopRequest)> interruptHandler;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        const StopRequest request =
            event == CTRL_CLOSE_EVENT ? StopRequest::Terminate : StopRequest::Interrupt;
        if (interruptContext)
            QMetaObject::invokeMethod(
                interruptContext, [request] { interruptHandler(request); }, Qt::QueuedConnection);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

bool onStopRequest(QObject *context, std::function<void(StopRequest)> handler)
{
    if (interruptContext)
        return false;
    interruptContext = context;
    interruptHandler = std::move(handler);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

bool onInterrupt(QObject *context, std::function<void()> handler)
{
    return onStopRequest(context, [handler = std::move(handler)](StopRequest) { handler(); });
}
