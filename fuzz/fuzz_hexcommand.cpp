// The hex command text helpers fed arbitrary text and bytes.
//
// Input: byte 0 picks how the rest is read as text (Latin-1, UTF-8 or
// UTF-16); the rest is also used as raw bytes. Checked against independent
// forms: the digits of the text paired by QByteArray::fromHex, a CRC check
// written out here, and round trips through the upper-case frame text.

#include "fuzzcheck.h"
#include "link/crc.h"
#include "link/hexcommand.h"

#include <QString>

#include <cstring>
#include <vector>

namespace {

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int encoding = in.byte() % 3;
    const QByteArray raw = in.rest();

    QString text;
    if (encoding == 0)
        text = QString::fromLatin1(raw);
    else if (encoding == 1)
        text = QString::fromUtf8(raw);
    else {
        std::vector<char16_t> units(size_t(raw.size() / 2));
        if (!units.empty())
            std::memcpy(units.data(), raw.constData(), units.size() * sizeof(char16_t));
        text = QString::fromUtf16(units.data(), int(units.size()));
    }

    // Text to bytes: only the hex digits count, paired from the end.
    QByteArray digits;
    for (const QChar c : text) {
        if (isHexDigit(c))
            digits.append(char(c.unicode()));
    }
    if (digits.size() % 2)
        digits.prepend('0');
    const QByteArray bytes = hexTextToBytes(text);
    FUZZ_CHECK(bytes == QByteArray::fromHex(digits));

    // The frame check: last two bytes are the CRC, low byte first.
    const int n = raw.size();
    const bool expected =
        n > 2 && crc16Modbus(raw.left(n - 2)) == ((int(quint8(raw.at(n - 1))) << 8) | quint8(raw.at(n - 2)));
    FUZZ_CHECK(replyCrcValid(raw) == expected);

    // Frame text round trip: two upper-case digits per byte.
    const QString hex = frameHex(raw);
    FUZZ_CHECK(hex.size() == 2 * raw.size());
    FUZZ_CHECK(hex == hex.toUpper());
    FUZZ_CHECK(hexTextToBytes(hex) == raw);
    return 0;
}
