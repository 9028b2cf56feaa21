// Firmware transfer of a 64 KiB image into the simulated BMU on loopback.
// The protocol's floor is one round trip for the start frame, then for every
// packet the 10 ms step plus its round trip, then one round trip for the
// result read; the round trip is measured on the same connection first.
// Prints the median time over a few rounds as a ratio to that floor (goal:
// at most 1.15).

#include "link/bmulink.h"
#include "link/request.h"
#include "sim/simserver.h"
#include "update/updatefiles.h"
#include "update/updatetransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int ImageSize = 64 * 1024;
constexpr int Rounds = 3;

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Median seconds from a request written to its reply received.
double roundTrip(BmuLink &link)
{
    QVector<double> samples;
    const QByteArray request = Modbus::readRequest(0x05F0, 9);
    for (int i = 0; i < 50; ++i) {
        QEventLoop loop;
        QElapsedTimer timer;
        const QMetaObject::Connection c =
            QObject::connect(&link, &BmuLink::frameReceived, &loop, [&](const QByteArray &) { loop.quit(); });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        timer.start();
        link.sendRequest(request);
        loop.exec();
        samples.append(timer.nsecsElapsed() / 1e9);
        QObject::disconnect(c);
    }
    return median(samples);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The link traces every frame; the trace is not what is measured here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    SimServer sim(SimOptions{});
    if (!sim.listen()) {
        std::fprintf(stderr, "bench_transfer: the simulator did not start\n");
        return 1;
    }
    BmuLink link;
    link.setEndpoint(QStringLiteral("127.0.0.1"), sim.serverPort());
    if (!link.connectBlocking()) {
        std::fprintf(stderr, "bench_transfer: no connection to the simulator\n");
        return 1;
    }

    QByteArray image(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        image[i] = char((i * 131) >> 4);
    const Packets packets = packetise(image);
    const QByteArray start = firmwareStartFrame(FirmwareTarget::Bms, 3, 12, "B", image.size()).frame;

    const double rtt = roundTrip(link);
    const double floor = rtt + packets.size() * (UpdateTransfer::NextPacketMs / 1000.0 + rtt) + rtt;

    QVector<double> times;
    for (int round = 0; round < Rounds; ++round) {
        UpdateTransfer transfer(&link);
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&transfer, &Exchange::finished, &loop, [&](const ExchangeResult &r) {
            ok = r.ok();
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        transfer.startFirmware(FirmwareTarget::Bms, start, packets);
        loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!ok || sim.device().lastImage(SimDevice::ImageKind::BmsFirmware) != image) {
            std::fprintf(stderr, "bench_transfer: the image did not arrive whole\n");
            return 1;
        }
        times.append(seconds);
    }
    const double m = median(times);
    std::printf("firmware transfer of %d KiB (%d packets), median of %d rounds:\n", ImageSize / 1024,
                int(packets.size()), Rounds);
    std::printf("  %.3f s; floor %.3f s (round trip %.3f ms); ratio %.3f (goal <= 1.15)\n", m, floor,
                rtt * 1000, m / floor);
    return 0;
}
