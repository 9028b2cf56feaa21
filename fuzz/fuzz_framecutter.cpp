// The frame cutter fed arbitrary bytes in arbitrary delivery splits.
//
// Input: byte 0 picks the kind (bit 0 set: requests, as the simulated BMU
// cuts them; clear: replies, as the tool cuts them). The rest is a list of
// deliveries, each a length byte followed by up to that many bytes.
//
// However the stream is split, the cutter must hand out the same frames,
// drop the same bytes and keep the same rest; every frame handed out has the
// length its header announces and a good CRC; nothing buffered grows beyond
// the largest frame; and every byte is accounted for. A reply cut out as an
// exception reply is five bytes with its code, named as a refusal, and
// answers only a request of its own function.

#include "fuzzcheck.h"
#include "link/framedescription.h"
#include "link/hexcommand.h"
#include "link/modbus.h"
#include "link/modbusframe.h"
#include "link/request.h"

#include <QList>

namespace {

struct Outcome
{
    QList<QByteArray> frames;
    int dropped = 0;
    int pending = 0;
};

Outcome cut(FrameCutter::Kind kind, const QList<QByteArray> &deliveries)
{
    FrameCutter cutter(kind);
    Outcome out;
    for (const QByteArray &d : deliveries) {
        out.frames += cutter.feed(d);
        FUZZ_CHECK(cutter.pending() <= ModbusFrame::MaxFrameLength);
    }
    out.dropped = cutter.dropped();
    out.pending = cutter.pending();
    cutter.clear();
    FUZZ_CHECK(cutter.pending() == 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const bool requests = in.byte() & 1;
    const FrameCutter::Kind kind = requests ? FrameCutter::Kind::Request : FrameCutter::Kind::Reply;

    QList<QByteArray> split;
    QByteArray stream;
    while (!in.atEnd()) {
        const QByteArray d = in.take(in.byte());
        split.append(d);
        stream.append(d);
    }
    QList<QByteArray> bytewise;
    for (const char c : stream)
        bytewise.append(QByteArray(1, c));

    const Outcome whole = cut(kind, {stream});
    const Outcome parts = cut(kind, split);
    const Outcome single = cut(kind, bytewise);

    FUZZ_CHECK(parts.frames == whole.frames && single.frames == whole.frames);
    FUZZ_CHECK(parts.dropped == whole.dropped && single.dropped == whole.dropped);
    FUZZ_CHECK(parts.pending == whole.pending && single.pending == whole.pending);

    int used = 0;
    for (const QByteArray &frame : whole.frames) {
        const int length = requests ? ModbusFrame::requestLength(frame) : ModbusFrame::replyLength(frame);
        FUZZ_CHECK(length == frame.size());
        FUZZ_CHECK(frame.size() <= ModbusFrame::MaxFrameLength);
        FUZZ_CHECK(replyCrcValid(frame));
        used += frame.size();
        if (!requests && Modbus::isException(frame)) {
            const int code = Modbus::exceptionCode(frame);
            FUZZ_CHECK(frame.size() == 5 && code == Modbus::byteAt(frame, 2));
            FUZZ_CHECK(FrameDescription::ofReply(frame).startsWith(QLatin1String("exception ")));
            FUZZ_CHECK(Modbus::refusalReason(code).contains(Modbus::exceptionName(code)));
            const int function = Modbus::byteAt(frame, 1) & ~Modbus::ExceptionBit;
            FUZZ_CHECK(Modbus::answers(Modbus::readRequest(0x0500, 0x19), frame) ==
                       (function == Modbus::ReadHoldingRegisters));
            FUZZ_CHECK(Modbus::answers(Modbus::writeRequest(0x0010, {0, 0, 0}), frame) ==
                       (function == Modbus::WriteMultipleRegisters));
        }
    }
    FUZZ_CHECK(used + whole.dropped + whole.pending == stream.size());
    return 0;
}
