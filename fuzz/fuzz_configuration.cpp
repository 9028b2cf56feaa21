// The configuration registers: the read reply decoder fed any frame, and the
// write built back from what the box would show, or from any typed unit
// count and list indices.
//
// Input: byte 0 bit 0 picks the family (set: HV), bit 1 what the rest is:
// clear, a read reply; set, a typed unit count (UTF-8) after four list
// index bytes.

#include "fuzzcheck.h"
#include "link/hexcommand.h"
#include "live/configuration.h"

namespace {

constexpr int WriteFrameSize = 15; // 7 header bytes, 6 data bytes, CRC

int byteAt(const QByteArray &frame, int pos)
{
    return pos < frame.size() ? int(quint8(frame.at(pos))) : 0;
}

// A write that passed the input check must be one whole frame.
void checkWrite(const Config::WriteInput &input)
{
    if (!Config::writeInputError(input).isEmpty())
        return;
    const QByteArray frame = Config::writeRequest(input);
    FUZZ_CHECK(frame.size() == WriteFrameSize);
    FUZZ_CHECK(frame.left(7) == QByteArray::fromHex("01100010000306"));
    FUZZ_CHECK(frame.at(12) == 0);
    FUZZ_CHECK(replyCrcValid(frame));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const bool hv = mode & 1;

    if (mode & 2) {
        Config::WriteInput input;
        input.inverterIndex = qint8(in.byte());
        input.batteryIndex = qint8(in.byte());
        input.gridIndex = qint8(in.byte());
        input.phaseIndex = qint8(in.byte());
        input.inverterText = Config::inverterName(input.inverterIndex & 0x1F);
        input.unitText = QString::fromUtf8(in.rest());
        checkWrite(input);
        return 0;
    }

    const QByteArray frame = in.rest();
    const Config::ReadDisplay d = Config::decodeReadReply(frame, hv);
    const int code = byteAt(frame, 3);
    FUZZ_CHECK(d.valid == (code <= Config::FallbackInverterCode));
    if (!d.valid)
        return 0;
    const Config::Inverter &inv = Config::inverter(code);
    FUZZ_CHECK(d.inverterName == QLatin1String(inv.name));
    FUZZ_CHECK(Config::inverterNames(inv.family).value(d.inverterIndex) == d.inverterName);
    FUZZ_CHECK(d.batteryIndex == byteAt(frame, 5) && d.gridIndex == byteAt(frame, 6) &&
               d.phaseIndex == byteAt(frame, 7));
    if (hv) {
        FUZZ_CHECK(d.unitText.size() == 1);
        return 0;
    }

    // LV: writing back what the box shows gives the same five data bytes.
    const Config::WriteInput input{d.inverterIndex, d.inverterName, d.unitText,
                                   d.batteryIndex,  d.gridIndex,    d.phaseIndex};
    // A count the BMU does not take (0, above 64) is refused before sending.
    const bool writable = Config::unitCountError(d.unitText, Config::Family::LV).isEmpty();
    FUZZ_CHECK(Config::writeInputError(input, Config::Family::LV).isEmpty() == writable);
    if (!writable)
        return 0;
    const QByteArray write = Config::writeRequest(input);
    FUZZ_CHECK(write.size() == WriteFrameSize);
    for (int i = 0; i < 5; ++i)
        FUZZ_CHECK(byteAt(write, 7 + i) == byteAt(frame, 3 + i));
    checkWrite(input);
    return 0;
}
