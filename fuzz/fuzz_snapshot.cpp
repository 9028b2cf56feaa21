// The configuration snapshot reader fed any bytes. A file it takes must be
// one this tool could have written: its registers in range, its write one
// that passes the setting's own check and puts back its registers,
// and writing it again reads back the same.

#include "fuzzcheck.h"
#include "jsonleaks.h"
#include "live/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const Snapshot::ReadResult r = Snapshot::fromJson(bytes);
    if (!r.ok) {
        FUZZ_CHECK(!r.reason.isEmpty());
        return 0;
    }
    FUZZ_CHECK(r.reason.isEmpty());
    FUZZ_CHECK(r.snapshot.family != Config::Family::Unknown);
    FUZZ_CHECK(!r.snapshot.serial.isEmpty());
    FUZZ_CHECK(r.snapshot.registers.size() == 3);

    const Config::WriteInput input = Snapshot::writeInput(r.snapshot);
    // A snapshot loads whatever unit count it holds; one the BMU does not
    // take is refused by the write, with the reason.
    const bool writable = Config::unitCountError(input.unitText, r.snapshot.family).isEmpty();
    FUZZ_CHECK(Config::writeInputError(input, r.snapshot.family).isEmpty() == writable);
    if (!writable)
        return 0;
    // All of the registers but an HV unit byte's high digit, which the BMU
    // fills in itself.
    QVector<quint16> expected = r.snapshot.registers;
    if (r.snapshot.family == Config::Family::HV)
        expected[0] &= 0xFF0F;
    FUZZ_CHECK(Config::writeValues(input) == expected);

    const Snapshot::ReadResult again = Snapshot::fromJson(Snapshot::toJson(r.snapshot));
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(again.snapshot.registers == r.snapshot.registers);
    FUZZ_CHECK(again.snapshot.serial == r.snapshot.serial);
    FUZZ_CHECK(again.snapshot.time == r.snapshot.time);
    FUZZ_CHECK(Snapshot::differences(r.snapshot, again.snapshot).isEmpty());
    return 0;
}
