#include "platform/interrupt.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <windows.h>

namespace {

// Windows calls the console handler on a thread of its own; it hands the
// work to the event loop and tells Windows the event is taken.
QPointer<QObject> interruptContext;
std::function<void()> interruptHandler;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (interruptContext)
            QMetaObject::invokeMethod(
                interruptContext, [] { interruptHandler(); }, Qt::QueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool onInterrupt(QObject *context, std::function<void()> handler)
{
    if (interruptContext)
        return false;
    interruptContext = context;
    interruptHandler = std::move(handler);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}
