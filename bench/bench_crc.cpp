// CRC-16/Modbus throughput: the table-driven routine of link/crc.cpp against
// a bitwise reference over 1 MiB. Goal: the table routine at least 4x faster.
//
// Prints both medians (of several runs) and their ratio. Not a test: timing
// goals live here, never in CTest.

#include "benchdata.h"
#include "link/crc.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int DataSize = 1 << 20;
constexpr int Runs = 9;

// Bitwise CRC-16/Modbus: init 0xFFFF, reflected poly 0xA001, no final xor.
int crcBitwise(const QByteArray &data)
{
    if (data.isEmpty())
        return -1;
    quint16 crc = 0xFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

template <typename F> double medianMs(F &&crcOf, const QByteArray &data, volatile int &sink)
{
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        sink = sink ^ crcOf(data);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return BenchData::median(times);
}

} // namespace

int main()
{
    const QByteArray data = BenchData::fixedRandomBytes(DataSize, 0x12345678);

    if (crc16Modbus(data) != crcBitwise(data)) {
        std::fprintf(stderr, "bench_crc: table and bitwise CRC disagree\n");
        return 1;
    }

    volatile int sink = 0;
    const double bitwise = medianMs(crcBitwise, data, sink);
    const double table = medianMs(crc16Modbus, data, sink);
    const double ratio = bitwise / table;
    std::printf("bench_crc: 1 MiB, median of %d runs\n", Runs);
    std::printf("  bitwise reference: %8.3f ms\n", bitwise);
    std::printf("  table-driven:      %8.3f ms (%.0f MiB/s)\n", table, 1000.0 / table);
    std::printf("  ratio:             %8.2fx (goal >= 4x) %s\n", ratio, ratio >= 4.0 ? "PASS" : "FAIL");
    return ratio >= 4.0 ? 0 : 2;
}
