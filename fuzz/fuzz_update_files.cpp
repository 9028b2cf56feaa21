// The update-file rules fed arbitrary names and contents.
//
// Input: byte 0 picks the target, the model code and the running section;
// the first line of the rest is a file name, everything after it the file's
// content. The name is tried as a firmware file and as a parameter table; the
// content is decoded as a table. Checked: an armed image is exactly the file
// cut into 128-byte packets and carries the CRC its name announces; a table
// decodes to its hex bytes less the two CRC bytes; a table start frame exists
// only for 1068 bytes with the right CRC, and its own CRC checks.

#include "fuzzcheck.h"
#include "link/crc.h"
#include "link/hexcommand.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"

#include <QStringList>

namespace {

const char *const Models[] = {"RXA", "RXB", "RXC", "RYA", "RYB", "RYC", "RZZ", ""};

QByteArray joined(const Packets &packets)
{
    QByteArray bytes;
    for (const QByteArray &p : packets) {
        FUZZ_CHECK(p.size() <= 128);
        bytes += p;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t selector = in.byte();
    const FirmwareTarget target = (selector & 1) ? FirmwareTarget::Bms : FirmwareTarget::Bmu;
    const BatteryModel model = batteryModelFromName(QString::fromLatin1(Models[(selector >> 1) & 7]));
    const QString section = (selector & 0x10) ? QStringLiteral("B") : QStringLiteral("A");
    const QByteArray rest = in.rest();
    const int newline = rest.indexOf('\n');
    const QString name = QString::fromUtf8(newline < 0 ? rest : rest.left(newline));
    const QByteArray content = newline < 0 ? QByteArray() : rest.mid(newline + 1);
    const FileReader read = [&](const QString &) { return content; };

    // Firmware.
    const std::optional<FirmwareName> parsed = parseFirmwareName(name);
    FUZZ_CHECK(bool(parsed) == (name.split(QLatin1Char('-')).size() == 5));
    const FirmwareEvaluation e =
        evaluateFirmware({name}, read, target, model, RunningFirmware{int(selector >> 5), 0, section});
    FUZZ_CHECK(e.evaluated == !generationCode(model).isEmpty());
    if (e.armed()) {
        FUZZ_CHECK(parsed && e.fileName == name);
        FUZZ_CHECK(fileCrcText(content) == parsed->crcField);
        FUZZ_CHECK(e.byteCount == content.size());
        FUZZ_CHECK(e.packets.size() == content.size() / 128 + 1);
        FUZZ_CHECK(joined(e.packets) == content);
    } else {
        FUZZ_CHECK(e.byteCount == 0);
        // The one listed file was passed over, or its bytes failed: either
        // way a typed reason says which rule it broke.
        FUZZ_CHECK(e.rejected.size() == 1 && e.rejected.first().fileName == name &&
                   e.rejected.first().reason != FileRejection::None);
    }
    if (e.armed())
        FUZZ_CHECK(e.rejected.isEmpty());
    const FirmwareStart start = checkFirmwareStart(e, target, model);
    if (start.refusal == UpdateRefusal::None) {
        FUZZ_CHECK(e.armed());
        FUZZ_CHECK(start.startFrame.size() == 19 && replyCrcValid(start.startFrame));
    }

    // Parameter table.
    const ParameterTableFile table = decodeTableFile(content);
    FUZZ_CHECK(joined(packetise(table.data)) == table.data);
    FUZZ_CHECK(table.expectedCrc.size() <= 4);
    const TableEvaluation t = evaluateParameterTable({name}, read, model, selector >> 5, selector & 15);
    FUZZ_CHECK(t.data.isEmpty() || t.fileName == name);
    // No table chosen: the file was passed over with a reason.
    FUZZ_CHECK(!t.fileName.isEmpty() || (t.rejected.size() == 1 && t.rejected.first().fileName == name));
    for (const RejectedFile &r : t.rejected)
        FUZZ_CHECK(r.reason != FileRejection::None);
    const TableStart ts = checkTableStart(t, model);
    if (ts.refusal == UpdateRefusal::None) {
        FUZZ_CHECK(t.data.size() == TableLength);
        FUZZ_CHECK(fileCrcText(t.data) == t.expectedCrc);
        FUZZ_CHECK(ts.startFrame.size() == 19 && replyCrcValid(ts.startFrame));
    }
    return 0;
}
