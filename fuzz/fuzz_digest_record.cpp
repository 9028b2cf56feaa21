// The record of the fetched files' SHA-256 (Data/.sha256.json) fed arbitrary
// bytes. Checked: a record is either refused or holds only non-empty names
// with 64 lower-case hex digits each, and writes back to the same record.

#include "fuzzcheck.h"
#include "update/filedigests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const std::optional<FileDigests> files = parseDigestRecord(in.rest());
    if (!files)
        return 0;
    for (auto it = files->constBegin(); it != files->constEnd(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty());
        FUZZ_CHECK(it.value().size() == 64);
        for (QChar c : it.value())
            FUZZ_CHECK((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('a') && c <= QLatin1Char('f')));
    }
    const std::optional<FileDigests> again = parseDigestRecord(digestRecordJson(*files));
    FUZZ_CHECK(again && *again == *files);
    return 0;
}
