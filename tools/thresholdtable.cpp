#include "tools/thresholdtable.h"

#include "link/crc.h"
#include "platform/outputfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr qint64 MinValue = -32768;
constexpr qint64 MaxValue = 65535;

bool isDecimalInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text).hasMatch();
}

// A number as a sheet may give it: "5.0", ".5", "1e3" (a reader shows very
// large and very small numbers with an exponent).
bool isDecimalNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// A number with a decimal comma, as a sheet set to such a language saves
// it as text ("12,5"; "1,000" may be either one thousand or one).
bool isDecimalCommaNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]*,[0-9]+$"));
    return number.match(text).hasMatch();
}

// The value of a cell that holds a whole number in any form; *check tells
// why there is none when the cell holds a number that cannot be a word. A
// cell without a number gives 0 and Ok.
qint64 wholeValue(const QString &cell, WordCheck *check)
{
    const QString text = cell.trimmed();
    *check = WordCheck::Ok;
    if (isDecimalInteger(text)) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (ok && value >= MinValue && value <= MaxValue)
            return value;
        *check = WordCheck::OutOfRange; // also too many digits for any word
        return 0;
    }
    if (isDecimalCommaNumber(text)) {
        *check = WordCheck::NotWhole;
        return 0;
    }
    if (!isDecimalNumber(text))
        return 0;
    const double value = QLocale::c().toDouble(text);
    if (!std::isfinite(value) || value < MinValue || value > MaxValue) {
        *check =
            std::isfinite(value) && value == std::floor(value) ? WordCheck::OutOfRange : WordCheck::NotWhole;
        return 0;
    }
    if (value != std::floor(value)) {
        *check = WordCheck::NotWhole;
        return 0;
    }
    return qint64(value);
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

QString thresholdWord(const QString &cell, WordCheck *check)
{
    qint64 value = wholeValue(cell, check);
    if (value < 0)
        value += 65536;
    return QStringLiteral("%1 ").arg(value, 4, 16, QLatin1Char('0'));
}

namespace {

ThresholdTable encode(const QVector<QStringList> &sheet, const QString &batteryType, const SheetRead *read)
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
    const auto lacksResult = [&](int row, int column) { return read && read->lacksResult(row, column); };
    QString text;
    text.reserve(tableRows * 30 + 4);
    for (int row = 0; row < tableRows; ++row) {
        for (int column : ThresholdColumns) {
            if (lacksResult(row, column))
                return refused(ThresholdError::NoStoredResult, cellName(column, row + 1));
            if (row == tableRows - 1 && column == ThresholdColumns[5])
                break; // column N of the last table row is taken as text below
            WordCheck check = WordCheck::Ok;
            const QString cell = cellOf(row, column);
            text += thresholdWord(cell, &check);
            if (check == WordCheck::OutOfRange)
                return refused(ThresholdError::ValueOutOfRange, cellName(column, row + 1));
            if (check == WordCheck::NotWhole) {
                ThresholdTable t = refused(ThresholdError::NotWholeNumber, cellName(column, row + 1));
                t.cellText = cell.trimmed();
                return t;
            }
        }
    }
    const int last = tableRows - 1;
    const QString lastWord = cellOf(last, ThresholdColumns[5]).trimmed();
    if (!isFourHexDigits(lastWord))
        return refused(ThresholdError::BadColumnN, cellName(ThresholdColumns[5], last + 1));
    text += lastWord + QLatin1Char(' ');

    // The versions go into the file name: only plain numbers may, a whole
    // number with a zero fraction as the number itself ("2.0" gives "2").
    QString versions[2];
    for (int i = 0; i < 2; ++i) {
        const QString cell = cellOf(last, ThresholdColumns[i]).trimmed();
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        WordCheck check = WordCheck::Ok;
        const qint64 value = wholeValue(cell, &check);
        if (digits.match(cell).hasMatch())
            versions[i] = cell;
        else if (check == WordCheck::Ok && value >= 0 && isDecimalNumber(cell))
            versions[i] = QString::number(value);
        else
            return refused(ThresholdError::BadVersion, cellName(ThresholdColumns[i], last + 1));
    }

    // CRC over the table bytes, low byte first.
    const int crc = crc16Modbus(QByteArray::fromHex(text.toLatin1()));
    text += crcHexText(((crc & 0xFF) << 8) | ((crc >> 8) & 0xFF));

    ThresholdTable table;
    table.tableText = text;
    table.content = text.toLatin1().toBase64();
    table.fileName =
        QStringLiteral("%1-TAB-%2-%3.%4.bin").arg(batteryType, modelIndex, versions[0], versions[1]);
    return table;
}

} // namespace

ThresholdTable encodeThresholdTable(const QVector<QStringList> &sheet, const QString &batteryType)
{
    return encode(sheet, batteryType, nullptr);
}

ThresholdTable encodeThresholdTable(const SheetRead &sheet, const QString &batteryType)
{
    return encode(sheet.rows, batteryType, &sheet);
}

bool writeThresholdFile(const QString &dataFolder, ThresholdTable *table)
{
    if (!QFileInfo(dataFolder).isDir()) {
        table->error = ThresholdError::NoDataFolder;
        return false;
    }
    // A table of the same name is replaced (the tool makes it again); a
    // link under its name is refused, not written through.
    QString error;
    if (!writeOutputFile(QDir(dataFolder).filePath(table->fileName), table->content, Replace::File, &error)) {
        table->error = ThresholdError::WriteFailed;
        table->where = error.endsWith(QLatin1Char('.')) ? error.chopped(1) : error;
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
    case ThresholdError::NotWholeNumber:
        return {QStringLiteral("Cell %1 holds %2, not a whole number. Nothing was written.")
                    .arg(table.where, table.cellText),
                red};
    case ThresholdError::NoStoredResult:
        return {
            QStringLiteral("Cell %1 holds a formula whose result the file does not keep; open the file in a "
                           "spreadsheet application and save it again. Nothing was written.")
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
