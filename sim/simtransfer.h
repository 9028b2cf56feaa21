#pragma once

#include <QByteArray>
#include <QVector>

// Reception of one kind of update image (BMU firmware, BMS firmware or the
// parameter table) through its register block:
//
//   base + 0   firmware: new version (major, minor); table: model index
//   base + 1   firmware: target section (0 = A, 1 = B); table: version
//   base + 2   command and status word: 0x8100 written starts a transfer;
//              reads 0x0000 once a whole image has arrived in order
//   base + 3   announced length, bits 15..0
//   base + 4   announced length, bits 31..16
//   base + 5   packets accepted so far
//   base + 6   CRC-16/Modbus of the bytes accepted so far
//   base + 7 … packet window: packet number, 32-bit length n, n data bytes.
//              Read back, base + 7 and base + 8 give the number and length
//              of the last accepted packet.
//
// Every packet but the last carries 128 bytes; the last one carries the
// rest, possibly nothing. A packet that repeats the last accepted one (its
// acknowledgement was lost) is acknowledged again and changes nothing.
class SimTransfer
{
public:
    enum class Status : quint16
    {
        Done = 0x0000,
        Idle = 0x8000,
        Running = 0x8100, // the start command as written
        OutOfOrder = 0x8201,
        BadPacket = 0x8202,  // length field, byte count and register count disagree, or n > 128
        TooLong = 0x8203,    // more bytes than announced
        BadStart = 0x8204,   // section, length or model not acceptable
        Incomplete = 0x8205, // the last packet came before the announced length was reached
        WrongModel = 0x8206, // table for another battery model
    };
    static constexpr int PacketSize = 128;
    static constexpr int BlockRegisters = 9;
    static constexpr quint32 MaxImage = 4u * 1024u * 1024u;
    static constexpr quint32 TableLength = 1068;

    SimTransfer(quint16 base, bool table) : m_base(base), m_table(table) {}

    quint16 base() const { return m_base; }
    quint16 window() const { return quint16(m_base + 7); }
    bool contains(quint16 address) const { return address >= m_base && address < m_base + BlockRegisters; }

    // For the parameter table: the model index the battery accepts.
    void setModelIndex(int index) { m_modelIndex = index; }

    // Writes registers of the start block (base .. base + 4). Returns 0, or
    // the Modbus exception code for a refused write.
    int writeBlock(quint16 first, const QVector<quint16> &values);
    // A packet written into the window: the data bytes of the write request
    // (after the byte count) and its register count. Returns 0 (acknowledge)
    // or a Modbus exception code.
    int writePacket(int registerCount, const QByteArray &data);
    quint16 read(quint16 address) const;

    Status status() const { return m_status; }
    quint16 version() const { return m_registers[0]; }
    quint16 section() const { return m_registers[1]; }
    // The last image received whole; empty until one has.
    QByteArray lastImage() const { return m_lastImage; }
    // How many images were received whole.
    int completed() const { return m_completed; }

private:
    void start();
    int fail(Status status);
    quint32 announced() const { return quint32(m_registers[3]) | (quint32(m_registers[4]) << 16); }

    quint16 m_base;
    bool m_table;
    int m_modelIndex = -1;
    quint16 m_registers[5] = {0, 0, 0, 0, 0};
    Status m_status = Status::Idle;
    QByteArray m_image;
    int m_packets = 0;
    QByteArray m_lastPacket;
    int m_lastLength = 0;
    QByteArray m_lastImage;
    int m_completed = 0;
};
