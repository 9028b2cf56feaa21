#include "link/crc.h"

#include <array>

namespace {

// Entry i is i shifted right eight times, xored with 0xA001 after every
// shift whose dropped bit was 1 (entry 1 = 0xC0C1, entry 255 = 0x4040).
constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 value = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? quint16((value >> 1) ^ 0xA001) : quint16(value >> 1);
        table[std::size_t(i)] = value;
    }
    return table;
}

constexpr std::array<quint16, 256> crcTable = makeTable();

} // namespace

int crc16Modbus(const QByteArray &data)
{
    if (data.isEmpty())
        return -1;
    quint16 crc = 0xFFFF;
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    for (int i = 0, n = data.size(); i < n; ++i)
        crc = quint16((crc >> 8) ^ crcTable[(crc ^ p[i]) & 0xFF]);
    return crc;
}

QString crcHexText(int crc)
{
    return QStringLiteral("%1").arg(crc & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}
