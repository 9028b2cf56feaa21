// The system information block decoder and the overview texts fed blocks of
// any length and content (a short or long block must decode without
// reading outside it), and the same bytes as the second reply of a refresh.

#include "fuzzcheck.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"

#include <QStringList>

#include <cstdlib>

namespace {

// A register of the block as the BMU sends it, 0 beyond the end.
int word(const QByteArray &block, int pos)
{
    const auto at = [&](int i) { return i < block.size() ? int(quint8(block.at(i))) : 0; };
    return (at(pos) << 8) | at(pos + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), int(size));

    const OverviewText::Identity id = OverviewText::identity(block);
    FUZZ_CHECK(id.serial.size() <= InfoBlock::SerialNumberLength);
    FUZZ_CHECK(!id.serial.contains(QChar(0)));
    FUZZ_CHECK(id.hv == id.serial.startsWith(QLatin1String("T03")));
    FUZZ_CHECK(!id.inverterName.isEmpty() && !id.batteryType.isEmpty());
    FUZZ_CHECK(id.bmuVersion.startsWith(QLatin1Char('V')) && id.bmsVersion.startsWith(QLatin1Char('V')));
    if (id.hv) {
        // Two hexadecimal digits of one byte.
        FUZZ_CHECK(id.bmsCount.size() == 1 && id.moduleCount.size() == 1);
    } else {
        FUZZ_CHECK(
            id.bmsCount.toInt() ==
            (block.size() > InfoBlock::UnitCountByte ? quint8(block.at(InfoBlock::UnitCountByte)) : 0));
    }

    const OverviewText::LiveValues v = OverviewText::liveValues(block);
    int current = word(block, InfoBlock::Current);
    if (current >= 0x8000)
        current -= 0x10000;
    FUZZ_CHECK(qRound(v.currentValue.toDouble() * 10) == std::abs(current));
    FUZZ_CHECK(v.statusText == (current < 0 ? QLatin1String("Charging") : QLatin1String("DisCharging")));
    FUZZ_CHECK(qRound(v.voltageValue.toDouble() * 100) == word(block, InfoBlock::OutputVoltage));
    FUZZ_CHECK(v.powerText.startsWith(QLatin1String("Power:")) && v.powerText.endsWith(QLatin1Char('W')));
    FUZZ_CHECK(!v.powerText.contains(QLatin1Char('-')));

    // One line per set warning bit, each a text of its own ending in ';'.
    const QStringList lines = InfoBlock::warningLines(v.warnings);
    int set = 0;
    for (int bit = 0; bit < 16; ++bit)
        set += (v.warnings >> bit) & 1;
    FUZZ_CHECK(lines.size() == set);
    for (const QString &line : lines)
        FUZZ_CHECK(line.endsWith(QLatin1Char(';')));

    // The BMS lists follow the number shown.
    const int n = OverviewText::bmsCount(id.bmsCount);
    FUZZ_CHECK(n >= 0);
    FUZZ_CHECK(OverviewText::bmsItems(n).size() == n);
    FUZZ_CHECK(OverviewText::historySources(n).size() == n + 1);

    // The same bytes as the second reply: at most 40 bytes from frame byte 3.
    const QByteArray part = InfoBlock::secondPart(block);
    FUZZ_CHECK(part == block.mid(InfoBlock::SecondPartOffset, InfoBlock::SecondPartSize));
    return 0;
}
