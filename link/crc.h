#pragma once

#include <QByteArray>
#include <QString>

// CRC-16/Modbus: width 16, polynomial 0x8005 reflected (0xA001), initial value
// 0xFFFF, reflected input and output, no final xor. On the wire the CRC is the
// only little-endian field: low byte first, then high byte.
//
// Returns the CRC in 0..0xFFFF, or -1 for an empty array.
int crc16Modbus(const QByteArray &data);

// The CRC as exactly four upper-case hex digits, zero-padded ("E0C5", "0E04").
// Only the low 16 bits of the value are used.
QString crcHexText(int crc);
