#include "link/request.h"

#include "link/crc.h"

namespace Modbus {

namespace {

void appendWord(QByteArray &frame, quint16 value)
{
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
}

quint16 wordAt(const QByteArray &frame, int pos)
{
    return quint16((quint8(frame.at(pos)) << 8) | quint8(frame.at(pos + 1)));
}

} // namespace

QByteArray withCrc(QByteArray frame)
{
    const int crc = crc16Modbus(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char((crc >> 8) & 0xFF));
    return frame;
}

int carriedCrc(const QByteArray &frame)
{
    const int n = frame.size();
    if (n < 2)
        return -1;
    return quint8(frame.at(n - 2)) | (quint8(frame.at(n - 1)) << 8);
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
    appendWord(frame, quint16(data.size() / 2));
    frame.append(char(data.size() & 0xFF));
    frame.append(data);
    return withCrc(frame);
}

bool isException(const QByteArray &reply)
{
    return reply.size() >= 2 && (quint8(reply.at(1)) & ExceptionBit);
}

int exceptionCode(const QByteArray &reply)
{
    return isException(reply) && reply.size() >= 3 ? quint8(reply.at(2)) : -1;
}

bool answers(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 6 || reply.size() < 5)
        return false;
    if (reply.at(0) != request.at(0))
        return false;
    const quint8 function = quint8(request.at(1));
    const quint8 replied = quint8(reply.at(1));
    if (replied == (function | ExceptionBit))
        return true;
    if (replied != function)
        return false;
    switch (function) {
    case ReadHoldingRegisters:
        return quint8(reply.at(2)) == 2 * wordAt(request, 4);
    case WriteMultipleRegisters:
        // The echo names the first register and the count that were written.
        return reply.size() >= 6 && wordAt(reply, 2) == wordAt(request, 2) &&
               wordAt(reply, 4) == wordAt(request, 4);
    default:
        return false;
    }
}

} // namespace Modbus
