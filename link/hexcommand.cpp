#include "link/hexcommand.h"

#include "link/crc.h"
#include "link/request.h"

namespace {

int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QByteArray hexTextToBytes(const QString &text)
{
    // Collect the digits, then pair them from the end: an odd leftover digit
    // is a byte of its own at the front (as QByteArray::fromHex does it).
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        const int v = hexDigitValue(c);
        if (v >= 0)
            digits.append(char(v));
    }
    QByteArray bytes((digits.size() + 1) / 2, '\0');
    int out = bytes.size() - 1;
    for (int i = digits.size() - 1; i >= 0; i -= 2, --out) {
        int value = quint8(digits.at(i));
        if (i > 0)
            value |= quint8(digits.at(i - 1)) << 4;
        bytes[out] = char(value);
    }
    return bytes;
}

bool replyCrcValid(const QByteArray &frame)
{
    if (frame.size() <= 2)
        return false;
    return crc16Modbus(frame.left(frame.size() - 2)) == Modbus::carriedCrc(frame);
}

QString frameHex(const QByteArray &frame)
{
    return QString::fromLatin1(frame.toHex().toUpper());
}
