// The BMU event record decoders: the live page decoder (pages of any
// length, also joined from five chunk replies) and the detail decoders of
// both families for translated log rows.
//
// Input: byte 0 picks the decoder (bits 1..2: page, page from chunks, HV
// details, LV details) and bit 0 the serial number of the system (set:
// "T03...", an HV system); for the detail decoders byte 1 is the event code.
// The rest is the page, the chunk replies (each a length byte and up to that
// many bytes) or the data bytes of a log row.

#include "fuzzcheck.h"
#include "history/bmurecords.h"

namespace {

void checkPage(const QByteArray &page, const QString &serial)
{
    const TextRows rows = decodeBmuHistoryPage(page, serial);
    FUZZ_CHECK(rows.size() == recordsInPage(page));
    for (int k = 0; k < rows.size(); ++k) {
        const QStringList &row = rows.at(k);
        const int code = quint8(page.at(k * HistoryPage::RecordSize));
        FUZZ_CHECK(row.size() == 4);
        FUZZ_CHECK(row.at(0).startsWith(QLatin1String("20")));
        FUZZ_CHECK(row.at(1).toInt() == code && row.at(1) == bmuCodeText(code));
        FUZZ_CHECK(!row.at(2).isEmpty());
        FUZZ_CHECK(row.at(3).size() == 3 * HistoryPage::DataSize);
    }
}

// A translated row may carry fewer or more bytes than the 23 of a record:
// an empty row gives no text, and bytes beyond d22 mean nothing.
template <typename Decode> void checkDetails(Decode decode, const QByteArray &data)
{
    const QString text = decode(data);
    if (data.isEmpty())
        FUZZ_CHECK(text.isEmpty());
    if (data.size() > HistoryPage::DataSize)
        FUZZ_CHECK(text == decode(data.left(HistoryPage::DataSize)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const QString serial = QLatin1String(mode & 1 ? "T03A0000001" : "T02A0000001");

    switch ((mode >> 1) & 3) {
    case 0:
        checkPage(in.rest(), serial);
        break;
    case 1: {
        QByteArray page;
        for (int step = 0; step <= HistoryPage::ChunksPerPage + 1; ++step)
            page.append(historyChunk(in.take(in.byte()), step));
        FUZZ_CHECK(page.size() <= HistoryPage::PageSize);
        checkPage(page, serial);
        break;
    }
    case 2: {
        const int code = in.byte();
        checkDetails([code](const QByteArray &d) { return decodeBmuDetailsHv(code, d); }, in.rest());
        break;
    }
    default: {
        const int code = in.byte();
        const QByteArray rest = in.rest();
        checkDetails([code](const QByteArray &d) { return decodeBmuDetailsLv(code, d); }, rest);
        checkDetails([](const QByteArray &d) { return formatStatusBlockLv(d); }, rest);
        break;
    }
    }
    return 0;
}
