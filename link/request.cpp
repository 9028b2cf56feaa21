/*
 * Builds request and exception frames, each sealed by withCrc, and matches replies to requests in
 * answers; carriedCrc reads back what withCrc appended.
 */
#include "link/request.h"

#include "link/crc.h"

namespace Modbus {

QByteArray withCrc(QByteArray frame)
{
    const int crc = crc16Modbus(frame);
    // The CRC goes out low byte first, so 0xE0C5 is appended as C5 E0.
    frame.append(char(crc & 0xFF));
    frame.append(char((crc >> 8) & 0xFF));
    return frame;
}

int carriedCrc(const QByteArray &frame)
{
    const int n = frame.size();
    // With fewer than two bytes there is no CRC, and -1 is a value no 16-bit CRC can equal.
    if (n < 2)
        return -1;
    // The CRC is the one field sent low byte first.
    return byteAt(frame, n - 2) | (byteAt(frame, n - 1) << 8);
}

QByteArray readRequest(quint16 first, quint16 count)
{
    QByteArray frame;
    frame.reserve(8);
    frame.append(char(BmuAddress));
    frame.append(char(ReadHoldingRegisters));
    appendWord(frame, first);
    appendWord(frame, count);
    return withCrc(frame);
}

QByteArray writeRequest(quint16 first, const QVector<quint16> &values)
{
    QByteArray data;
    data.reserve(2 * values.size());
    for (quint16 v : values)
        appendWord(data, v);
    return writeRequestBytes(first, data);
}

QByteArray writeRequestBytes(quint16 first, const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(9 + data.size());
    frame.append(char(BmuAddress));
    frame.append(char(WriteMultipleRegisters));
    appendWord(frame, first);
    // The register count is the byte count halved and the byte-count field is its low eight bits:
    // 6 data bytes give count 3 and byte 06.
    appendWord(frame, quint16(data.size() / 2));
    frame.append(char(data.size() & 0xFF));
    frame.append(data);
    return withCrc(frame);
}

QByteArray exceptionReply(quint8 function, int code)
{
    QByteArray frame;
    frame.reserve(5);
    frame.append(char(BmuAddress));
    frame.append(char(function | ExceptionBit));
    frame.append(char(code));
    return withCrc(frame);
}

bool answers(const QByteArray &request, const QByteArray &reply)
{
    // Six request bytes reach the count field, and five reply bytes make the shortest reply, an
    // exception.
    if (request.size() < 6 || reply.size() < 5)
        return false;
    if (reply.at(0) != request.at(0))
        return false;
    const quint8 function = byteAt(request, 1);
    const quint8 replied = byteAt(reply, 1);
    // address, function | 0x80, code, CRC: nothing else to match.
    if (replied == (function | ExceptionBit))
        return reply.size() == 5;
    if (replied != function)
        return false;
    switch (function) {
    case ReadHoldingRegisters:
        // A read of 102 registers (0x66) matches only a reply whose byte count is 204 (0xCC).
        return byteAt(reply, 2) == 2 * wordAt(request, 4);
    case WriteMultipleRegisters:
        // The echo names the first register and the count that were written.
        return reply.size() >= 6 && wordAt(reply, 2) == wordAt(request, 2) &&
               wordAt(reply, 4) == wordAt(request, 4);
    default:
        return false;
    }
}

} // namespace Modbus
