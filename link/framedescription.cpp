#include "link/framedescription.h"

#include "link/modbus.h"

namespace FrameDescription {

namespace {

using Modbus::byteAt;
using Modbus::wordAt;

QString hex4(int value)
{
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

QString registers(const QByteArray &frame)
{
    // address, function, first register (hi lo), count (hi lo)
    return QStringLiteral("%1 x%2").arg(hex4(wordAt(frame, 2))).arg(wordAt(frame, 4));
}

QString sizeOnly(const QByteArray &frame)
{
    return QStringLiteral("%1 bytes").arg(frame.size());
}

QString exception(const QByteArray &frame)
{
    // address, function | 0x80, exception code
    return QStringLiteral("exception ") +
           QString::number(byteAt(frame, 2), 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

} // namespace

QString ofRequest(const QByteArray &frame)
{
    if (frame.size() < 6)
        return sizeOnly(frame);
    switch (byteAt(frame, 1)) {
    case Modbus::ReadHoldingRegisters:
        return QStringLiteral("read ") + registers(frame);
    case Modbus::WriteMultipleRegisters:
        return QStringLiteral("write ") + registers(frame);
    default:
        return sizeOnly(frame);
    }
}

QString ofReply(const QByteArray &frame)
{
    if (frame.size() < 3)
        return sizeOnly(frame);
    const int function = byteAt(frame, 1);
    if (function & Modbus::ExceptionBit)
        return exception(frame);
    switch (function) {
    case Modbus::ReadHoldingRegisters:
        // address, function, byte count, data
        return QStringLiteral("reply x%1").arg(byteAt(frame, 2) / 2);
    case Modbus::WriteMultipleRegisters:
        // The echo repeats the first register and the count of the write.
        return frame.size() < 6 ? sizeOnly(frame) : QStringLiteral("echo ") + registers(frame);
    default:
        return sizeOnly(frame);
    }
}

} // namespace FrameDescription
