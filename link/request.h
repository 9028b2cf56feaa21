#pragma once

#include "link/modbus.h"

#include <QByteArray>
#include <QVector>

// Modbus-RTU requests to the BMU (slave 1) built as bytes, and the rule that
// tells whether a reply answers a request.
//
//   read   01 03 first(hi lo) count(hi lo) CRC(lo hi)
//   write  01 10 first(hi lo) count(hi lo) bytes values... CRC(lo hi)
//
// Registers go high byte first; the CRC is the only field sent low byte first.
namespace Modbus {

// Appends the CRC of frame, low byte first.
QByteArray withCrc(QByteArray frame);
// The CRC a frame carries in its last two bytes (-1 when it is too short).
int carriedCrc(const QByteArray &frame);

QByteArray readRequest(quint16 first, quint16 count);
QByteArray writeRequest(quint16 first, const QVector<quint16> &values);
// A write whose data bytes are given as they go on the wire (an even count).
QByteArray writeRequestBytes(quint16 first, const QByteArray &data);
// The BMU's refusal of a request of function: 01, function | 0x80, code, CRC.
QByteArray exceptionReply(quint8 function, int code);

// A reply answers a request when it comes from the same slave with the same
// function, and for a read when it carries the byte count the request asked
// for, for a write when it echoes the first register and count written. An
// exception reply answers a request of its own function only (a refused
// write never answers a read). Anything else is stale or a duplicate.
bool answers(const QByteArray &request, const QByteArray &reply);

} // namespace Modbus
