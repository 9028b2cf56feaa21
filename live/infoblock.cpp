/*
 * Decodes fields of the 81-byte system information block into display text. Each function reads
 * fixed positions through byteAt(), so a short block yields zeros rather than an error. Codes
 * become names through small switches, through the inverter table in Config, or through a static
 * list of sixteen warning texts indexed by bit.
 */
#include "live/infoblock.h"

#include "live/configuration.h"

namespace InfoBlock {

QByteArray secondPart(const QByteArray &frame)
{
    // mid() clamps to the frame, so a short second reply gives fewer than 40 bytes, and the
    // missing positions then read as 0.
    return frame.mid(SecondPartOffset, SecondPartSize);
}

bool isHvSerial(const QString &serial)
{
    return serial.startsWith(QLatin1String("T03"));
}

QString versionText(int major, int minor)
{
    return QStringLiteral("V%1.%2").arg(major).arg(minor);
}

QString sectionVersionText(int major, int minor, bool sectionB)
{
    return versionText(major, minor) + (sectionB ? QLatin1String("-B") : QLatin1String("-A"));
}

QString serialNumber(const QByteArray &block)
{
    const QByteArray raw = block.mid(SerialNumber, SerialNumberLength);
    // The text is cut at the first 0x00; without one, all 19 bytes (or fewer in a short block) are
    // kept.
    const int end = raw.indexOf('\0');
    return QString::fromLatin1(end < 0 ? raw : raw.left(end));
}

QString bmuVersion(const QByteArray &block)
{
    // The BMU holds two firmware images; the version shown is the running one.
    const bool sectionB = byteAt(block, BmuSection) == 1;
    // Byte 33 equal to 1 reads bytes 29 and 30, so 3 and 10 show as "V3.10-B"; any other value
    // reads bytes 27 and 28 with "-A".
    const int pos = sectionB ? BmuVersionB : BmuVersionA;
    return sectionVersionText(byteAt(block, pos), byteAt(block, pos + 1), sectionB);
}

QString bmsVersion(const QByteArray &block)
{
    return sectionVersionText(byteAt(block, BmsVersion), byteAt(block, BmsVersion + 1),
                              byteAt(block, BmsSection) == 1);
}

QString inverterName(const QByteArray &block)
{
    // Codes outside 0x00..0x0F show the name of entry 0x10 through Config::inverterName().
    return Config::inverterName(byteAt(block, InverterCode));
}

UnitCounts unitCounts(const QByteArray &block, bool hv)
{
    const int units = byteAt(block, UnitCountByte);
    if (!hv)
        return {QString::number(units), QString()};
    // Hex digits come out lowercase: 0xAC gives "a" BMS and "c" modules.
    return {QString::number(units >> 4, 16), QString::number(units & 0x0F, 16)};
}

QString batteryTypeText(int code, bool hv)
{
    switch (code) {
    case 0:
        return hv ? QStringLiteral("RXC") : QStringLiteral("RYB");
    case 1:
        return hv ? QStringLiteral("RXB") : QStringLiteral("RYC");
    default:
        // Any code other than 0 or 1, out-of-range ones included, shows the third type.
        return hv ? QStringLiteral("RXA") : QStringLiteral("RYA");
    }
}

QString gridText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("OFF GRID");
    case 1:
        return QStringLiteral("ON GRID");
    default:
        // Every code other than 0 or 1 shows as backup.
        return QStringLiteral("BACK UP");
    }
}

QString phaseText(int code)
{
    // Any nonzero code shows as three-phase.
    return code == 0 ? QStringLiteral("Single") : QStringLiteral("Three");
}

const QStringList &warningTexts()
{
    // Built once on the first call; index n is the text of warning bit n.
    static const QStringList texts = {
        QStringLiteral("Battery Over Voltage;"),
        QStringLiteral("Battery Under Voltage;"),
        QStringLiteral("Cell Over Voltage;"),
        QStringLiteral("Cell Under Voltage;"),
        QStringLiteral("Voltage Sensor Failure;"),
        QStringLiteral("Temperature Sensor Failure;"),
        QStringLiteral("High Temperature Discharging (Cells);"),
        QStringLiteral("Low Temperature Discharging (Cells);"),
        QStringLiteral("High Temperature Charging (Cells);"),
        QStringLiteral("Low Temperature Charging (Cells);"),
        QStringLiteral("Over Current Discharging;"),
        QStringLiteral("Over Current Charging;"),
        QStringLiteral("Main circuit Failure;"),
        QStringLiteral("Short Current Alarm;"),
        QStringLiteral("Cells ImBalance;"),
        QStringLiteral("Current Sensor Failure;"),
    };
    return texts;
}

QStringList warningLines(quint16 bits)
{
    QStringList lines;
    for (int bit = 0; bit < 16; ++bit) {
        // Bits 0x0005 give the texts of bits 0 and 2, in that order.
        if (bits & (1u << bit))
            lines << warningTexts().at(bit);
    }
    return lines;
}

} // namespace InfoBlock
