#pragma once

#include "link/modbus.h"

#include <QByteArray>
#include <QString>

// Field access and number forms shared by the record decoders. d0 .. d22 are
// the event data bytes of a record. A translated log row may carry fewer
// bytes than a record holds; a field whose bytes are not all there reads 0.
namespace RecordFields {

inline bool has(const QByteArray &d, int i, int size)
{
    return i >= 0 && i + size <= d.size();
}

inline uint u8(const QByteArray &d, int i)
{
    return Modbus::byteAt(d, i);
}

// Two bytes, dN high and dN+1 low (BMU HV records).
inline uint u16be(const QByteArray &d, int i)
{
    return has(d, i, 2) ? Modbus::wordAt(d, i) : 0u;
}

// Two bytes, dN low and dN+1 high (BMU LV status block, BMS records).
inline uint u16le(const QByteArray &d, int i)
{
    return has(d, i, 2) ? (uint(quint8(d.at(i + 1))) << 8) | quint8(d.at(i)) : 0u;
}

// Four bytes, high byte first.
inline quint32 u32be(const QByteArray &d, int i)
{
    return has(d, i, 4) ? Modbus::longAt(d, i) : 0u;
}

// A 16-bit field read as two's complement.
// The record texts are UTF-8 literals (some carry "℃").
inline QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

inline int signed16(uint v)
{
    return v >= 0x8000 ? int(v) - 0x10000 : int(v);
}

inline QString number(uint v)
{
    return QString::number(v);
}

// The field divided by 10 with one decimal: 512 -> "51.2", -100 -> "-10.0".
inline QString tenths(int v)
{
    return QString::number(v / 10.0, 'f', 1);
}

// The field divided by 10 with two decimals: 512 -> "51.20".
inline QString tenths2(int v)
{
    return QString::number(v / 10.0, 'f', 2);
}

// Exactly 16 binary digits, most significant first: 5 -> "0000000000000101".
inline QString bits16(uint v)
{
    return QStringLiteral("%1").arg(v & 0xFFFF, 16, 2, QLatin1Char('0'));
}

// "V%1.%2" filled with two one-byte fields.
inline QString version(uint major, uint minor)
{
    return QStringLiteral("V%1.%2").arg(major).arg(minor);
}

// The names of the set bits of word, bit 0 first, joined without separator.
// Bits beyond count are not shown.
template <int N> QString bitNames(uint word, const char *const (&names)[N], int count = N)
{
    QString text;
    for (int bit = 0; bit < count && bit < N; ++bit) {
        if (word & (1u << bit))
            text += QString::fromUtf8(names[bit]);
    }
    return text;
}

// Warning flags of a BMS status word (bit 0 first), as the BMU and the BMS
// both report them. Bit 14 is the interlock switch.
extern const char *const warningBits[16];
constexpr int InterlockBit = 14;

} // namespace RecordFields
