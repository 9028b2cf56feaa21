/*
 * Names exception codes for the user and reads fields out of frames; the byte, word and long
 * readers all go through one bounds-checked byte reader, so reading before the start or past the
 * end of a frame yields zeros rather than an out-of-range access.
 */
#include "link/modbus.h"

namespace Modbus {

namespace {

// Offsets are widened so that the byte after the last int offset is still
// "outside", never an overflow.
quint8 byteAtWide(const QByteArray &bytes, qint64 offset)
{
    return offset >= 0 && offset < bytes.size() ? quint8(bytes.at(int(offset))) : 0;
}

} // namespace

QString exceptionName(int code)
{
    switch (code) {
    case IllegalFunction:
        return QStringLiteral("illegal function");
    case IllegalDataAddress:
        return QStringLiteral("illegal data address");
    case IllegalDataValue:
        return QStringLiteral("illegal data value");
    case DeviceFailure:
        return QStringLiteral("device failure");
    case Acknowledge:
        return QStringLiteral("acknowledge");
    case DeviceBusy:
        return QStringLiteral("device busy");
    case MemoryParityError:
        return QStringLiteral("memory parity error");
    case GatewayPathUnavailable:
        return QStringLiteral("gateway path unavailable");
    case GatewayTargetFailed:
        return QStringLiteral("gateway target failed to respond");
    default:
        return QStringLiteral("unknown exception");
    }
}

// Only the low byte is printed, so a code of 0x104 shows as 04, while exceptionName gets the whole
// value and answers unknown exception.
QString refusalReason(int code)
{
    // The code as the frame carries it: two upper-case hexadecimal digits.
    return QStringLiteral("The BMU refused the request (exception %1: %2)")
        .arg(QStringLiteral("%1").arg(code & 0xFF, 2, 16, QLatin1Char('0')).toUpper(), exceptionName(code));
}

bool isException(const QByteArray &reply)
{
    return reply.size() >= 2 && (byteAt(reply, 1) & ExceptionBit);
}

int exceptionCode(const QByteArray &reply)
{
    // A two-byte exception frame carries no code, so it reads -1 just like a frame that is not an
    // exception.
    return isException(reply) && reply.size() >= 3 ? byteAt(reply, 2) : -1;
}

quint8 byteAt(const QByteArray &bytes, int offset)
{
    return byteAtWide(bytes, offset);
}

quint16 wordAt(const QByteArray &bytes, int offset)
{
    // The second offset is widened before adding one, so an offset of INT_MAX reads 0 for the low
    // byte instead of overflowing.
    return quint16((byteAtWide(bytes, offset) << 8) | byteAtWide(bytes, qint64(offset) + 1));
}

int signedWordAt(const QByteArray &bytes, int offset)
{
    const int value = wordAt(bytes, offset);
    // Example: 0xFFFB is 65531, at least 0x8000, so it becomes 65531 - 65536 = -5.
    return value >= 0x8000 ? value - 0x10000 : value;
}

quint32 longAt(const QByteArray &bytes, int offset)
{
    const qint64 at = offset;
    return (quint32(byteAtWide(bytes, at)) << 24) | (quint32(byteAtWide(bytes, at + 1)) << 16) |
           (quint32(byteAtWide(bytes, at + 2)) << 8) | quint32(byteAtWide(bytes, at + 3));
}

void appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

} // namespace Modbus
