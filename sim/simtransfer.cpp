#include "sim/simtransfer.h"

#include "link/crc.h"
#include "link/modbus.h"

namespace {

using Modbus::IllegalDataAddress;
using Modbus::IllegalDataValue;
constexpr quint16 StartCommand = 0x8100;

} // namespace

int SimTransfer::writeBlock(quint16 first, const QVector<quint16> &values)
{
    const int offset = first - m_base;
    if (offset < 0 || offset + values.size() > 5)
        return IllegalDataAddress;
    // The command word only accepts the start command.
    const int command = 2 - offset;
    if (command >= 0 && command < values.size() && values[command] != StartCommand)
        return IllegalDataValue;
    for (int i = 0; i < values.size(); ++i)
        m_registers[offset + i] = values[i];
    if (command >= 0 && command < values.size())
        start();
    return 0;
}

void SimTransfer::start()
{
    m_image.clear();
    m_packets = 0;
    m_lastPacket.clear();
    m_lastLength = 0;
    m_status = Status::Running;

    const quint32 length = announced();
    if (m_table) {
        if (length != TableLength)
            m_status = Status::BadStart;
        else if (m_modelIndex >= 0 && m_registers[0] != m_modelIndex)
            m_status = Status::WrongModel;
    } else if (length == 0 || length > MaxImage || m_registers[1] > 1) {
        m_status = Status::BadStart;
    }
}

int SimTransfer::fail(Status status)
{
    m_status = status;
    m_image.clear();
    return IllegalDataValue;
}

int SimTransfer::writePacket(int registerCount, const QByteArray &data)
{
    if (data.size() < 6)
        return m_status == Status::Running ? fail(Status::BadPacket) : IllegalDataValue;
    // packet number, then the packet's length as two registers
    const int number = Modbus::wordAt(data, 0);
    const quint32 n = Modbus::longAt(data, 2);
    const QByteArray payload = data.mid(6);

    // A repeat of the last accepted packet: its acknowledgement was lost.
    if (m_packets > 0 && number == m_packets && payload == m_lastPacket &&
        (m_status == Status::Running || m_status == Status::Done))
        return 0;

    if (m_status == Status::Done && number == m_packets + 1 && n == 0 && payload.isEmpty()) {
        // The empty closing packet of an image whose length is a multiple of 128.
        ++m_packets;
        m_lastPacket.clear();
        m_lastLength = 0;
        return 0;
    }
    if (m_status == Status::Done)
        return fail(Status::TooLong);
    if (m_status != Status::Running)
        return IllegalDataValue;

    if (number != m_packets + 1)
        return fail(Status::OutOfOrder);
    // The byte count announces n + 6 bytes and the register count their
    // half, rounded down: an odd last packet fills half a register.
    if (n > quint32(PacketSize) || quint32(payload.size()) != n || registerCount != int(n + 6) / 2)
        return fail(Status::BadPacket);
    if (quint32(m_image.size()) + n > announced())
        return fail(Status::TooLong);

    m_image.append(payload);
    ++m_packets;
    m_lastPacket = payload;
    m_lastLength = int(n);

    if (quint32(m_image.size()) == announced()) {
        m_status = Status::Done;
        m_lastImage = m_image;
        ++m_completed;
    } else if (n < quint32(PacketSize)) {
        m_status = Status::Incomplete; // a short packet ends the image early
        m_image.clear();
    }
    return 0;
}

quint16 SimTransfer::read(quint16 address) const
{
    const int offset = address - m_base;
    switch (offset) {
    case 0:
    case 1:
    case 3:
    case 4:
        return m_registers[offset];
    case 2:
        return quint16(m_status);
    case 5:
        return quint16(m_packets);
    case 6:
        return m_image.isEmpty() ? 0 : quint16(crc16Modbus(m_image));
    case 7:
        return quint16(m_packets);
    case 8:
        return quint16(m_lastLength);
    default:
        return 0;
    }
}
