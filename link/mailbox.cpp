/*
 * Builds the mailbox requests and cuts window replies into data: a caller writes selectRequest,
 * polls with pollRequest until isReady, then reads the window layout.reads times, giving chunk
 * each step.
 */
#include "link/mailbox.h"

#include "link/request.h"

namespace Mailbox {

QByteArray selectRequest(const Layout &layout, quint16 device)
{
    return Modbus::writeRequest(layout.mailbox, {device, RequestWord});
}

QByteArray pollRequest(const Layout &layout)
{
    return Modbus::readRequest(quint16(layout.mailbox + 1), 1);
}

QByteArray windowRequest(const Layout &layout)
{
    return Modbus::readRequest(layout.window, WindowRegisters);
}

bool isReady(const QByteArray &reply)
{
    return reply.size() > 4 && Modbus::wordAt(reply, 3) == ReadyWord;
}

// For BmsData, steps 1 to 3 each give 128 bytes and step 4 gives 36, 420 bytes in all.
QByteArray chunk(const Layout &layout, const QByteArray &reply, int step)
{
    if (step >= 1 && step < layout.reads)
        return reply.mid(ChunkOffset, ChunkSize);
    if (step == layout.reads)
        return reply.mid(ChunkOffset, layout.lastChunk);
    return {};
}

} // namespace Mailbox
