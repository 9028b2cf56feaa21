// The health check over what a collection of the unhealthy simulated battery
// reads: two BMS of five modules (2 x 160 cells, both passes, 60 sensors
// each), and five log pages (the BMU's first, two of each BMS). Every rule
// runs; the battery gives findings of every code but one.
//
// Goal: the median check well under 1 ms of processor time. Prints the
// median of several batches, in processor time (what the check costs) and
// in wall time (what a shared, busy machine makes of it), and the ratio of
// the first to that millisecond. Not a test: timing goals live here, never
// in CTest.

#include "health/healthcheck.h"
#include "link/request.h"
#include "live/infoblock.h"
#include "sim/simdevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int Batches = 21;
constexpr int ChecksPerBatch = 200;
constexpr double GoalMs = 1.0;

Health::Input collection()
{
    SimDevice device(QStringLiteral("hv-unhealthy"));
    const qint64 now = 60000;
    Health::Input in;
    const QByteArray first = device.handle(Modbus::readRequest(0x0000, 0x66), now);
    const QByteArray second = device.handle(Modbus::readRequest(0x0500, 0x19), now);
    in.system = SystemInfo::fromBlock(first.left(InfoBlock::FirstPartSize) + InfoBlock::secondPart(second));
    for (int n = 1; n <= 3; ++n) {
        Health::BmsReading r;
        r.number = n;
        if (n != device.profile().silentBms) // BMS 3 never answers
            r.passes = {BmsBlock::decode(device.bmsBlock(n, 0, now)),
                        BmsBlock::decode(device.bmsBlock(n, 1, now))};
        in.bms.append(r);
    }
    in.logs.append({0, 0, device.historyPage(0, 0)});
    for (int d = 1; d <= 2; ++d) {
        for (int p = 0; p < 2; ++p)
            in.logs.append({d, p, device.historyPage(d, p)});
    }
    return in;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Health::Input in = collection();
    const Health::Rules rules = Health::shippedRules();
    int findings = 0;
    std::vector<double> cpuMs, wallMs;
    for (int b = 0; b < Batches; ++b) {
        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpu = std::clock();
        for (int i = 0; i < ChecksPerBatch; ++i)
            findings = Health::check(in, rules).size();
        cpuMs.push_back(1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC / ChecksPerBatch);
        wallMs.push_back(clock.nsecsElapsed() / 1e6 / ChecksPerBatch);
    }
    std::sort(cpuMs.begin(), cpuMs.end());
    std::sort(wallMs.begin(), wallMs.end());
    const double median = cpuMs[cpuMs.size() / 2];
    std::printf("health check: %d findings, median %.3f ms processor time, %.3f ms wall time per check "
                "(%d batches of %d)\n",
                findings, median, wallMs[wallMs.size() / 2], Batches, ChecksPerBatch);
    std::printf("ratio to the 1 ms goal: %.3f (%s)\n", median / GoalMs, median < GoalMs ? "met" : "missed");
    return median < GoalMs ? 0 : 1;
}
