#pragma once

#include <QByteArray>
#include <QList>

// Frame lengths from a partial buffer, by the Modbus length rules. Every rule
// looks only at the header bytes already present.
//
//   > 0  the whole frame is that many bytes long (it may not all be there yet)
//     0  need more bytes before the length is known
//    -1  the buffer cannot start a frame this system can see (resynchronise
//        by dropping the first byte)
namespace ModbusFrame {

// The largest Modbus-RTU frame (address + 253-byte PDU + CRC). No length
// byte is trusted beyond it.
constexpr int MaxFrameLength = 256;

// Replies from the BMU (slave 1): read reply 5 + byte count, write echo 8,
// exception reply 5 (function 0x83 or 0x90). Any other address or function
// is -1.
int replyLength(const QByteArray &buffer);
int replyLength(const char *data, int size);

// Requests to a slave: read request 8, write request 9 + byte count. Any
// address 1..247 is plausible (a simulated BMU cuts requests to other slaves
// and ignores them); broadcast 0, reserved addresses and other functions are -1.
int requestLength(const QByteArray &buffer);
int requestLength(const char *data, int size);

} // namespace ModbusFrame

// Joins TCP deliveries into whole frames, as many as a delivery holds. A
// frame with a bad CRC, or a byte that cannot start a frame, costs one byte:
// the cutter resynchronises one byte further on. What stays buffered is
// never longer than the largest frame.
class FrameCutter
{
public:
    enum class Kind
    {
        Reply,
        Request
    };
    explicit FrameCutter(Kind kind = Kind::Reply) : m_kind(kind) {}

    // Adds a delivery and returns every complete frame with a good CRC, in order.
    QList<QByteArray> feed(const QByteArray &bytes);
    // Discards bytes left over from an earlier exchange.
    void clear() { m_buffer.clear(); }
    int pending() const { return m_buffer.size(); }
    // Number of bytes dropped while resynchronising (bad CRC or garbage).
    int dropped() const { return m_dropped; }

private:
    Kind m_kind;
    QByteArray m_buffer;
    int m_dropped = 0;
};
