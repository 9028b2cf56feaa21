// The frame cutter on a flood: 1 MiB of random bytes from a hostile or
// broken peer, in 64 KiB deliveries as the socket hands them over, for
// replies and for requests. The whole megabyte must be handled well inside
// the 100 ms the window may stall; goal: under 20 ms per MiB.
//
// Prints the median of several runs. Not a test: timing goals live here,
// never in CTest.

#include "benchdata.h"
#include "link/modbusframe.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int DataSize = 1 << 20;
constexpr int Delivery = 64 * 1024;
constexpr int Runs = 9;

double medianMs(FrameCutter::Kind kind, const QByteArray &data, int &frames)
{
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        FrameCutter cutter(kind);
        frames = 0;
        QElapsedTimer timer;
        timer.start();
        for (int at = 0; at < data.size(); at += Delivery)
            frames += cutter.feed(data.mid(at, Delivery)).size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return BenchData::median(times);
}

} // namespace

int main()
{
    const QByteArray data = BenchData::fixedRandomBytes(DataSize, 0x2468ACE1);

    int replyFrames = 0;
    int requestFrames = 0;
    const double replies = medianMs(FrameCutter::Kind::Reply, data, replyFrames);
    const double requests = medianMs(FrameCutter::Kind::Request, data, requestFrames);
    const bool pass = replies < 20.0 && requests < 20.0;
    std::printf("bench_cutter: 1 MiB of random bytes in 64 KiB deliveries, median of %d runs\n", Runs);
    std::printf("  as replies:  %8.3f ms (%d frames with a good CRC by chance)\n", replies, replyFrames);
    std::printf("  as requests: %8.3f ms (%d frames with a good CRC by chance)\n", requests, requestFrames);
    std::printf("  goal < 20 ms per MiB: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}
