// The BMS event record decoders: the live page decoder with its events rows
// (pages of any length), and the detail decoder of translated log rows for
// both families.
//
// Input: byte 0 bit 1 picks the decoder (clear: page, set: details) and bit
// 0 the family of a translation (set: "Tessel HV"); for the details byte 1
// is the event code. The rest is the page or the data bytes of a log row.

#include "fuzzcheck.h"
#include "history/bmsrecords.h"

namespace {

// Bytes d0..d7 of the record at offset as three status words (level 2,
// level 3, fault), low byte first.
uint statusWord(const QByteArray &page, int offset, int d)
{
    const int at = offset + HistoryPage::DataOffset + d;
    return uint(quint8(page.at(at))) | (uint(quint8(page.at(at + 1))) << 8);
}

void checkPage(const QByteArray &page)
{
    const BmsPageRows rows = decodeBmsHistoryPage(page);
    FUZZ_CHECK(rows.history.size() == recordsInPage(page));

    // The events rows each record must give, in order.
    QStringList levels;
    for (int k = 0; k < rows.history.size(); ++k) {
        const int offset = k * HistoryPage::RecordSize;
        const int code = quint8(page.at(offset));
        const QStringList &row = rows.history.at(k);
        FUZZ_CHECK(row.size() == 4);
        FUZZ_CHECK(row.at(1).toInt() == code && row.at(1) == bmsCodeText(code));
        FUZZ_CHECK(row.at(2) == bmsEventName(code));
        FUZZ_CHECK(row.at(3).size() == 3 * HistoryPage::DataSize);
        if (code != 2)
            continue;
        if (statusWord(page, offset, 2))
            levels << QStringLiteral("Warning Level2");
        if (statusWord(page, offset, 4))
            levels << QStringLiteral("Warning Level3");
        if (statusWord(page, offset, 6))
            levels << QStringLiteral("Alarm");
    }
    FUZZ_CHECK(rows.events.size() == levels.size());
    for (int i = 0; i < levels.size(); ++i) {
        FUZZ_CHECK(rows.events.at(i).size() == 3);
        FUZZ_CHECK(rows.events.at(i).at(1) == levels.at(i));
        FUZZ_CHECK(rows.events.at(i).at(2).endsWith(QLatin1Char(';')));
    }
}

void checkDetails(int code, const QByteArray &data, BatteryFamily family)
{
    const QStringList columns = decodeBmsDetails(code, data, family);
    if (data.isEmpty()) {
        FUZZ_CHECK(columns.isEmpty());
        return;
    }
    // Fifteen columns from "Warning 1" to "Remarks" at the most.
    FUZZ_CHECK(columns.size() >= 1 && columns.size() <= 15);
    // Bytes beyond d22 mean nothing.
    if (data.size() > HistoryPage::DataSize)
        FUZZ_CHECK(columns == decodeBmsDetails(code, data.left(HistoryPage::DataSize), family));

    const BmsWords words = decodeBmsWords(data);
    for (const QString &w : {words.warning1, words.warning2, words.warning3, words.fault})
        FUZZ_CHECK(w == QLatin1String("None") || w.endsWith(QLatin1Char(';')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 2) {
        const int code = in.byte();
        checkDetails(code, in.rest(), mode & 1 ? BatteryFamily::TesselHv : BatteryFamily::TesselLv);
    } else {
        checkPage(in.rest());
    }
    return 0;
}
