#include "tools/thresholdtable.h"

#include "link/crc.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr qint64 MinValue = -32768;
constexpr qint64 MaxValue = 65535;

bool isDecimalInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text).hasMatch();
}

bool isFourHexDigits(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{4}$"));
    return hex.match(text).hasMatch();
}

// "A".."Z" for column indexes 0..25, for naming cells in messages.
QString cellName(int column, int row)
{
    return QChar(QLatin1Char('A').unicode() + column) + QString::number(row);
}

ThresholdTable refused(ThresholdError error, const QString &where = QString())
{
    ThresholdTable t;
    t.error = error;
    t.where = where;
    return t;
}

} // namespace

QString thresholdModelIndex(const QString &batteryType)
{
    if (batteryType == QLatin1String("RXC") || batteryType == QLatin1String("RYB"))
        return QStringLiteral("0");
    if (batteryType == QLatin1String("RXB") || batteryType == QLatin1String("RYC"))
        return QStringLiteral("1");
    if (batteryType == QLatin1String("RXA") || batteryType == QLatin1String("RYA"))
        return QStringLiteral("2");
    return QString();
}

QString thresholdWord(const QString &cell, bool *inRange)
{
    const QString text = cell.trimmed();
    qint64 value = 0;
    *inRange = true;
    if (isDecimalInteger(text)) {
        bool ok = false;
        value = text.toLongLong(&ok);
        if (!ok || value < MinValue || value > MaxValue) {
            *inRange = false; // too many digits for any word
            value = 0;
        }
    }
    if (value < 0)
        value += 65536;
    return QStringLiteral("%1 ").arg(value, 4, 16, QLatin1Char('0'));
}

ThresholdTable encodeThresholdTable(const QVector<QStringList> &sheet, const QString &batteryType)
{
    const QString modelIndex = thresholdModelIndex(batteryType);
    if (modelIndex.isEmpty())
        return refused(ThresholdError::UnknownBatteryType, batteryType);
    // The last row of the used range never belongs to the table.
    const int tableRows = int(sheet.size()) - 1;
    if (tableRows < 1)
        return refused(ThresholdError::NoTableRows);

    const auto cellOf = [&](int row, int column) {
        const QStringList &cells = sheet.at(row);
        return column < cells.size() ? cells.at(column) : QString();
    };
    QString text;
    text.reserve(tableRows * 30 + 4);
    for (int row = 0; row < tableRows; ++row) {
        for (int column : ThresholdColumns) {
            if (row == tableRows - 1 && column == ThresholdColumns[5])
                break; // column N of the last table row is taken as text below
            bool inRange = true;
            text += thresholdWord(cellOf(row, column), &inRange);
            if (!inRange)
                return refused(ThresholdError::ValueOutOfRange, cellName(column, row + 1));
        }
    }
    const int last = tableRows - 1;
    const QString lastWord = cellOf(last, ThresholdColumns[5]).trimmed();
    if (!isFourHexDigits(lastWord))
        return refused(ThresholdError::BadColumnN, cellName(ThresholdColumns[5], last + 1));
    text += lastWord + QLatin1Char(' ');

    // The versions go into the file name: only plain numbers may.
    const QString main = cellOf(last, ThresholdColumns[0]).trimmed();
    const QString sub = cellOf(last, ThresholdColumns[1]).trimmed();
    static const QRegularExpression version(QStringLiteral("^[0-9]{1,5}$"));
    if (!version.match(main).hasMatch())
        return refused(ThresholdError::BadVersion, cellName(ThresholdColumns[0], last + 1));
    if (!version.match(sub).hasMatch())
        return refused(ThresholdError::BadVersion, cellName(ThresholdColumns[1], last + 1));

    // CRC over the table bytes, low byte first.
    const int crc = crc16Modbus(QByteArray::fromHex(text.toLatin1()));
    text += crcHexText(((crc & 0xFF) << 8) | ((crc >> 8) & 0xFF));

    ThresholdTable table;
    table.tableText = text;
    table.content = text.toLatin1().toBase64();
    table.fileName = QStringLiteral("%1-TAB-%2-%3.%4.bin").arg(batteryType, modelIndex, main, sub);
    return table;
}

bool writeThresholdFile(const QString &dataFolder, ThresholdTable *table)
{
    if (!QFileInfo(dataFolder).isDir()) {
        table->error = ThresholdError::NoDataFolder;
        return false;
    }
    QSaveFile file(QDir(dataFolder).filePath(table->fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(table->content) != table->content.size() ||
        !file.commit()) {
        table->error = ThresholdError::WriteFailed;
        table->where = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QString thresholdDataFolder()
{
    return QDir::currentPath() + QStringLiteral("/Data/");
}

ThresholdMessage thresholdMessage(const ThresholdTable &table)
{
    const QString red = QStringLiteral("color:red;");
    switch (table.error) {
    case ThresholdError::None:
        return {QStringLiteral("加密的阈值表导出成功, 文件名为：%1,已存入Data文件夹").arg(table.fileName),
                QString()};
    case ThresholdError::UnknownBatteryType:
        return {QStringLiteral("Unknown battery type \"%1\"; nothing was written.").arg(table.where), red};
    case ThresholdError::NoTableRows:
        return {QStringLiteral("The sheet holds no table rows; nothing was written."), red};
    case ThresholdError::ValueOutOfRange:
        return {QStringLiteral("Cell %1 is outside -32768..65535; nothing was written.").arg(table.where),
                red};
    case ThresholdError::BadColumnN:
        return {QStringLiteral("Cell %1 must hold four hexadecimal digits; nothing was written.")
                    .arg(table.where),
                red};
    case ThresholdError::BadVersion:
        return {QStringLiteral("Cell %1 must hold the version as a plain number; nothing was written.")
                    .arg(table.where),
                red};
    case ThresholdError::NoDataFolder:
        return {QStringLiteral("The Data folder does not exist; nothing was written."), red};
    case ThresholdError::WriteFailed:
        return {QStringLiteral("%1 could not be written (%2); nothing was written.")
                    .arg(table.fileName, table.where),
                red};
    }
    return {};
}
