// Fuzz target: the threshold-table encoder on arbitrary sheets. The first
// byte picks the battery type; the rest is rows split at line feeds and
// cells split at tabs. Every table it accepts must decode back with a
// right CRC and a length of 12 bytes per table row.
#include "link/crc.h"
#include "tools/thresholdtable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const types[] = {"RYB", "RYC", "RYA", "RXB", "RXC", "RXA", "R"};
    const QString type = QString::fromLatin1(types[data[0] % 7]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QVector<QStringList> sheet;
    for (const QString &line : text.split(QLatin1Char('\n')))
        sheet.append(line.split(QLatin1Char('\t')));

    const ThresholdTable t = encodeThresholdTable(sheet, type);
    if (t.error != ThresholdError::None)
        return 0;
    QByteArray bytes = QByteArray::fromHex(QByteArray::fromBase64(t.content));
    if (bytes.size() != 12 * (sheet.size() - 1) + 2)
        __builtin_trap();
    const int crc = crc16Modbus(bytes.left(bytes.size() - 2));
    if (quint8(bytes.at(bytes.size() - 2)) != (crc & 0xFF) ||
        quint8(bytes.at(bytes.size() - 1)) != (crc >> 8))
        __builtin_trap();
    if (t.fileName.contains(QLatin1Char('/')) || t.fileName.contains(QLatin1String("..")))
        __builtin_trap(); // the name stays inside the Data folder
    return 0;
}
