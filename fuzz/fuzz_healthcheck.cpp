// The health check over any bytes a BMU could hand over: a system
// information block, BMS data blocks and log pages. Whatever they hold, the
// findings come out in their stable order, each with a known code, a place
// the window could show, and a text and hint without a trailing separator.
//
// Input: byte 0 bits 0-1 the BMS read (0..3), bit 2 whether each has a
// second pass; then the 81-byte system block, the BMS blocks (420 bytes
// each), and log pages as a device byte followed by 600 bytes.

#include "fuzzcheck.h"
#include "health/healthcheck.h"
#include "health/healthoutput.h"

#include <QJsonArray>
#include <QSet>

namespace {

bool cleanEnd(const QString &text)
{
    return !text.isEmpty() && !text.endsWith(QLatin1Char(';')) && !text.endsWith(QLatin1Char(',')) &&
           !text.endsWith(QLatin1Char(' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Health;
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    Input input;
    input.system = SystemInfo::fromBlock(in.take(81));
    for (int n = 1; n <= (flags & 3); ++n) {
        BmsReading r;
        r.number = n;
        for (int pass = 0; pass < ((flags & 4) ? 2 : 1); ++pass)
            r.passes.append(BmsBlock::decode(in.take(BmsBlock::Size)));
        input.bms.append(r);
    }
    for (int index = 0; !in.atEnd(); ++index) {
        const int device = in.byte() % 4;
        input.logs.append({device, index, in.take(600)});
    }

    const QVector<Finding> findings = check(input, Rules());
    QVector<Finding> sorted = findings;
    sortFindings(sorted);
    const QSet<QString> codes{Code::CellSpread,     Code::CellOutlier,         Code::TemperatureHigh,
                              Code::TemperatureLow, Code::TemperatureSpread,   Code::SensorImplausible,
                              Code::SocSpread,      Code::BmsFirmwareMismatch, Code::BmsMissing,
                              Code::AlarmActive,    Code::EventRepeated,       Code::UpdateAvailable};
    for (int i = 0; i < findings.size(); ++i) {
        const Finding &f = findings.at(i);
        FUZZ_CHECK(f.code == sorted.at(i).code && f.place == sorted.at(i).place &&
                   f.text == sorted.at(i).text);
        FUZZ_CHECK(codes.contains(f.code));
        FUZZ_CHECK(cleanEnd(f.text) && cleanEnd(f.hint));
        FUZZ_CHECK(f.place.bms >= 0 && f.place.bms <= 255);
        FUZZ_CHECK(f.place.module >= 0 && f.place.module <= 8);
        FUZZ_CHECK(f.place.cell >= 0 && f.place.cell <= 160);
        FUZZ_CHECK(f.place.sensor >= 0 && f.place.sensor <= 64);
        FUZZ_CHECK(f.unit.isEmpty() == !f.value.has_value());
    }
    FUZZ_CHECK(findingsJson(findings).value(QStringLiteral("findings")).toArray().size() == findings.size());
    return 0;
}
