#pragma once

#include <QByteArray>
#include <QString>

// The facts of a Modbus-RTU frame that every layer shares: the slave, the two
// functions this system speaks, the exception reply and its codes, and how a
// register is read out of a frame or a block.
//
//   read reply      01 03 count data... CRC(lo hi)
//   write echo      01 10 first(hi lo) count(hi lo) CRC(lo hi)
//   exception       01 83|90 code CRC(lo hi)        function with bit 7 set
//
// Registers go high byte first; the CRC is the only field sent low byte first.
namespace Modbus {

constexpr quint8 BmuAddress = 0x01;
constexpr quint8 ReadHoldingRegisters = 0x03;
constexpr quint8 WriteMultipleRegisters = 0x10;
// A slave that refuses a request answers with the request's function code
// with this bit set, followed by one exception code.
constexpr quint8 ExceptionBit = 0x80;

// The exception codes of the Modbus application protocol.
enum ExceptionCode : quint8
{
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    DeviceFailure = 0x04,
    Acknowledge = 0x05,
    DeviceBusy = 0x06,
    MemoryParityError = 0x08,
    GatewayPathUnavailable = 0x0A,
    GatewayTargetFailed = 0x0B,
};

// The standard name of an exception code in lower case ("device failure");
// "unknown exception" for a code the protocol does not define.
QString exceptionName(int code);
// Why an exchange ended on an exception reply, for the user:
// "The BMU refused the request (exception 04: device failure)".
QString refusalReason(int code);

// True for an exception reply: function code with bit 7 set.
bool isException(const QByteArray &reply);
// The exception code of an exception reply (-1 for any other frame).
int exceptionCode(const QByteArray &reply);

// Readers of a frame or a block, big-endian as the registers travel. A byte
// outside the bytes given (before the start or past the end) reads 0, so a
// short frame or block decodes its missing fields as 0.
quint8 byteAt(const QByteArray &bytes, int offset);
// The 16-bit register whose high byte is at offset.
quint16 wordAt(const QByteArray &bytes, int offset);
// The same register read as two's complement (0xFFFB is -5).
int signedWordAt(const QByteArray &bytes, int offset);
// Two registers, the high one first (a 32-bit length).
quint32 longAt(const QByteArray &bytes, int offset);

// Appends a register, high byte first.
void appendWord(QByteArray &bytes, quint16 value);

} // namespace Modbus
