#include "link/crc.h"

#include <array>

namespace {

using Table = std::array<quint16, 256>;

// Entry i is i shifted right eight times, xored with 0xA001 after every
// shift whose dropped bit was 1 (entry 1 = 0xC0C1, entry 255 = 0x4040).
constexpr Table makeTable()
{
    Table table{};
    for (int i = 0; i < 256; ++i) {
        quint16 value = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? quint16((value >> 1) ^ 0xA001) : quint16(value >> 1);
        table[std::size_t(i)] = value;
    }
    return table;
}

// Slicing by eight: slice k holds the CRC of a byte followed by k zero bytes,
// so eight input bytes are folded in with eight independent look-ups instead
// of a chain of eight. Slice 0 is the standard table above.
constexpr std::array<Table, 8> makeSlices()
{
    std::array<Table, 8> slices{};
    slices[0] = makeTable();
    for (std::size_t k = 1; k < slices.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const quint16 prev = slices[k - 1][i];
            slices[k][i] = quint16((prev >> 8) ^ slices[0][prev & 0xFF]);
        }
    }
    return slices;
}

constexpr std::array<Table, 8> crcSlices = makeSlices();
constexpr const Table &crcTable = crcSlices[0];

static_assert(crcTable[1] == 0xC0C1 && crcTable[255] == 0x4040, "CRC-16/Modbus table");

} // namespace

int crc16Modbus(const QByteArray &data)
{
    if (data.isEmpty())
        return -1;
    quint16 crc = 0xFFFF;
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    int n = data.size();

    // Eight bytes at a time. The register's low byte meets the first byte,
    // its high byte the second (the register is reflected).
    while (n >= 8) {
        crc = quint16(crcSlices[7][(crc ^ p[0]) & 0xFF] ^ crcSlices[6][(crc >> 8) ^ p[1]] ^
                      crcSlices[5][p[2]] ^ crcSlices[4][p[3]] ^ crcSlices[3][p[4]] ^ crcSlices[2][p[5]] ^
                      crcSlices[1][p[6]] ^ crcSlices[0][p[7]]);
        p += 8;
        n -= 8;
    }
    // The rest byte by byte: crc = (crc >> 8) ^ TABLE[(crc ^ b) & 0xFF].
    for (int i = 0; i < n; ++i)
        crc = quint16((crc >> 8) ^ crcTable[(crc ^ p[i]) & 0xFF]);
    return crc;
}

QString crcHexText(int crc)
{
    return QStringLiteral("%1").arg(crc & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}
