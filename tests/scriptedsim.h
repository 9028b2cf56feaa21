#pragma once

// The simulated BMU's device model behind a scripted BMU on loopback: the
// device answers every request, except where a test steps in with its own
// answer (or with "silent": no answer at all).

#include "scriptedbmu.h"
#include "sim/simdevice.h"

#include <QElapsedTimer>
#include <functional>

namespace TestBmu {

// A BMU in this process: the simulated device answers, except where a test
// steps in.
struct ScriptedSim
{
    SimDevice device;
    TestBmu::ScriptedBmu bmu;
    QElapsedTimer clock;
    std::function<QByteArray(const QByteArray &)> stepIn; // non-empty result: the answer

    explicit ScriptedSim(const QString &profile) : device(profile)
    {
        clock.start();
        bmu.handler = [this](const QByteArray &request) -> QByteArray {
            if (stepIn) {
                const QByteArray own = stepIn(request);
                if (!own.isEmpty())
                    return own == "silent" ? QByteArray() : own;
            }
            const QByteArray reply = device.handle(request, clock.elapsed());
            return reply.left(reply.size() - 2); // the server appends the CRC
        };
    }
    bool listen() { return bmu.listen(); }
    QStringList arguments() const
    {
        return {QStringLiteral("--bmu"), QStringLiteral("127.0.0.1:%1").arg(bmu.port())};
    }
    int configWrites() const { return bmu.requestsStartingWith(QByteArray::fromHex("0110001000")).size(); }
    // The configuration registers 0x0010..0x0012 as the device holds them now.
    QVector<quint16> configRegisters() const
    {
        QVector<quint16> r(3);
        for (int i = 0; i < 3; ++i)
            device.registerValue(quint16(0x0010 + i), clock.elapsed(), &r[i]);
        return r;
    }
};

} // namespace TestBmu
