// The simulated BMU's answer times. The tool paces its requests at 10 ms
// (update packets) to 500 ms (history and BMS chunks), so the simulator must
// stay far below that to never be the slow side of a test or a demo.
// Goals: the device model answers every request kind in a median below
// 1 ms; a round trip over loopback TCP (in-process client and server)
// stays below 5 ms median.
//
// Prints medians (of many runs) and the ratio of a TCP round trip to the
// model's own time. Not a test: timing goals live here, never in CTest.

#include "link/mailbox.h"
#include "link/request.h"
#include "sim/simdevice.h"
#include "sim/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 401;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medianUs(const std::function<void()> &once)
{
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        once();
        times.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    return median(times);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SimDevice device(QStringLiteral("hv"));
    qint64 now = 0;
    volatile int sink = 0;

    struct Case
    {
        const char *name;
        QByteArray request;
    };
    // A firmware packet of 128 bytes: packet number 1, length 128, then the data.
    const QByteArray packet =
        Modbus::writeRequestBytes(0x05F7, QByteArray::fromHex("000100000080") + QByteArray(128, char(0x5A)));
    const Case cases[] = {
        {"refresh, 102 registers", Modbus::readRequest(0x0000, 0x66)},
        {"live values, 25 registers", Modbus::readRequest(0x0500, 0x19)},
        {"BMS select (block snapshot)", Mailbox::selectRequest(Mailbox::BmsData, 2)},
        {"history chunk", Mailbox::windowRequest(Mailbox::HistoryPage)},
        {"firmware packet (refused)", packet},
    };
    double worst = 0;
    for (const Case &c : cases) {
        const double us = medianUs([&] { sink = sink + device.handle(c.request, now += 10).size(); });
        worst = std::max(worst, us);
        std::printf("model  %-30s median %8.1f us\n", c.name, us);
    }

    SimServer server(SimOptions{});
    if (!server.listen(0)) {
        std::printf("cannot listen on loopback\n");
        return 1;
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    if (!client.waitForConnected(3000)) {
        std::printf("cannot connect on loopback\n");
        return 1;
    }
    const QByteArray request = Modbus::readRequest(0x0010, 3);
    const double modelUs = medianUs([&] { sink = sink + device.handle(request, now += 10).size(); });
    std::vector<double> trips;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        client.write(request);
        QByteArray reply;
        while (reply.size() < 11 && timer.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            reply.append(client.readAll());
        }
        trips.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    const double tripUs = median(trips);
    std::printf("model  %-30s median %8.1f us\n", "configuration read", modelUs);
    std::printf("tcp    %-30s median %8.1f us\n", "configuration read round trip", tripUs);
    std::printf("ratio  round trip / model %.1f\n", tripUs / std::max(modelUs, 0.001));
    std::printf("goals  model worst %.1f us < 1000 us: %s; round trip %.1f us < 5000 us: %s\n", worst,
                worst < 1000 ? "met" : "MISSED", tripUs, tripUs < 5000 ? "met" : "MISSED");
    return worst < 1000 && tripUs < 5000 ? 0 : 1;
}
