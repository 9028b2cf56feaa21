#pragma once

#include <QByteArray>

// The BMU relays data of the devices behind it (a BMS's data block, a
// device's log page) through a mailbox of two registers and a data window:
//
//   mailbox      device number | 0x8100 written to ask for the data
//   mailbox + 1  reads 0x8801 once the data is ready
//   window       65 registers, each read delivers the next part; the first
//                register is a sequence word and is skipped
//
// Every read of the window gives 128 bytes (frame bytes 5..132), the last read
// only what is left of the data.
namespace Mailbox {

constexpr quint16 RequestWord = 0x8100;
constexpr quint16 ReadyWord = 0x8801;
constexpr quint16 WindowRegisters = 65;
constexpr int ChunkOffset = 5; // address, function, byte count, sequence word
constexpr int ChunkSize = 128;

struct Layout
{
    quint16 mailbox;
    quint16 window;
    int reads;     // window reads per data set
    int lastChunk; // bytes the last read adds
    constexpr int size() const { return (reads - 1) * ChunkSize + lastChunk; }
};

// One BMS's 420-byte data block.
constexpr Layout BmsData{0x0550, 0x0558, 4, 36};
// A log page of 20 records of 30 bytes.
constexpr Layout HistoryPage{0x05A0, 0x05A8, 5, 88};

// Asks for the data of device (BMS number, or log index 0 = BMU), CRC included.
QByteArray selectRequest(const Layout &layout, quint16 device);
// Reads the status register.
QByteArray pollRequest(const Layout &layout);
// Reads the data window once.
QByteArray windowRequest(const Layout &layout);

// True when the first register of a reply (frame bytes 3 and 4) is 0x8801.
bool isReady(const QByteArray &reply);
// The bytes a window reply adds to the data, by the read it answers (1 ..
// layout.reads); nothing for any other step.
QByteArray chunk(const Layout &layout, const QByteArray &reply, int step);

} // namespace Mailbox
