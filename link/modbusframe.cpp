#include "link/modbusframe.h"

#include "link/hexcommand.h"
#include "link/modbus.h"

namespace {

using Modbus::BmuAddress;
using Modbus::ExceptionBit;
using Modbus::ReadHoldingRegisters;
using Modbus::WriteMultipleRegisters;

// Largest plausible slave address of a request (248..255 are reserved, 0 is
// broadcast, which this system never sends).
constexpr quint8 MaxSlaveAddress = 247;

// Checks a length computed from a byte count: a length byte is never trusted
// beyond the largest frame.
int bounded(int length)
{
    return length <= ModbusFrame::MaxFrameLength ? length : -1;
}

} // namespace

namespace ModbusFrame {

int replyLength(const QByteArray &buffer)
{
    return replyLength(buffer.constData(), buffer.size());
}

int replyLength(const char *data, int size)
{
    if (size <= 0)
        return 0;
    if (quint8(data[0]) != BmuAddress)
        return -1;
    if (size < 2)
        return 0;
    const quint8 function = quint8(data[1]);
    switch (function) {
    case ReadHoldingRegisters:
        // address, function, byte count, data, CRC
        if (size < 3)
            return 0;
        return bounded(5 + quint8(data[2]));
    case WriteMultipleRegisters:
        // address, function, first register, register count, CRC
        return 8;
    case ReadHoldingRegisters | ExceptionBit:
    case WriteMultipleRegisters | ExceptionBit:
        // address, function | 0x80, exception code, CRC
        return 5;
    default:
        return -1;
    }
}

int requestLength(const QByteArray &buffer)
{
    return requestLength(buffer.constData(), buffer.size());
}

int requestLength(const char *data, int size)
{
    if (size <= 0)
        return 0;
    const quint8 address = quint8(data[0]);
    if (address == 0 || address > MaxSlaveAddress)
        return -1;
    if (size < 2)
        return 0;
    switch (quint8(data[1])) {
    case ReadHoldingRegisters:
        // address, function, first register, register count, CRC
        return 8;
    case WriteMultipleRegisters:
        // address, function, first register, register count, byte count, data, CRC
        if (size < 7)
            return 0;
        return bounded(9 + quint8(data[6]));
    default:
        return -1;
    }
}

} // namespace ModbusFrame

QList<QByteArray> FrameCutter::feed(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    m_buffer.append(bytes);

    // Work with a start offset and trim once at the end, so that a long run
    // of garbage costs linear time; an offset that cannot start a frame costs
    // no allocation.
    int start = 0;
    while (start < m_buffer.size()) {
        const char *rest = m_buffer.constData() + start;
        const int restSize = m_buffer.size() - start;
        const int length = m_kind == Kind::Reply ? ModbusFrame::replyLength(rest, restSize)
                                                 : ModbusFrame::requestLength(rest, restSize);
        if (length == 0 || length > restSize)
            break; // need more bytes
        if (length < 0) {
            ++start; // cannot start a frame here
            ++m_dropped;
            continue;
        }
        const QByteArray frame(rest, length);
        if (replyCrcValid(frame)) {
            frames.append(frame);
            start += length;
        } else {
            // A bad CRC may mean the header was wrong: look for a frame one
            // byte further on rather than skipping the whole length.
            ++start;
            ++m_dropped;
        }
    }
    m_buffer.remove(0, start);

    // What is left is shorter than the frame its header announces, which is
    // bounded by MaxFrameLength; keep the bound explicit all the same.
    if (m_buffer.size() > ModbusFrame::MaxFrameLength) {
        const int excess = m_buffer.size() - ModbusFrame::MaxFrameLength;
        m_buffer.remove(0, excess);
        m_dropped += excess;
    }
    return frames;
}
