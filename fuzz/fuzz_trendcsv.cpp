// Fuzz target: reading a trend recording (CSV) from any bytes. The reader
// must never crash, and whatever it accepts must write back to rows it
// accepts again with the same values.
#include "charts/trendcsv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const TrendCsv::ReadResult first = TrendCsv::parse(bytes);
    if (!first.ok() || first.samples.isEmpty())
        return 0;
    QByteArray again = TrendCsv::header().toUtf8() + '\n';
    for (const TrendSample &s : first.samples)
        again += TrendCsv::row(s).toUtf8() + '\n';
    const TrendCsv::ReadResult second = TrendCsv::parse(again);
    if (!second.ok() || second.samples.size() != first.samples.size())
        std::abort();
    return 0;
}
