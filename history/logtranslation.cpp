/*
 * Turns a worksheet of BMU or BMS log rows into table rows with decoded details. translateLogSheet
 * skips the first sheet row, requires at least four cells in every other row, and hands the rows
 * to the BMU or BMS translator, which reads each code cell as a decimal number and each data cell
 * as hex before the family's detail decoder sees them. A battery type other than the two known
 * names leaves details empty or out.
 */
#include "history/logtranslation.h"

#include "history/bmurecords.h"

#include <algorithm>

std::optional<BatteryFamily> translationFamily(const QString &batteryType)
{
    if (batteryType == QLatin1String("Tessel HV"))
        return BatteryFamily::TesselHv;
    if (batteryType == QLatin1String("Tessel LV"))
        return BatteryFamily::TesselLv;
    return std::nullopt;
}

QString translatedDate(const QString &cell)
{
    // Keeps characters 0..9 and 11..18 with a blank between them, so whatever stands at index 10
    // becomes a blank and anything from index 19 on is dropped.
    return cell.left(10) + QLatin1Char(' ') + cell.mid(11, 8);
}

int translatedCode(const QString &cell)
{
    // A code cell that is not a decimal number reads as 0, the same as a real code 0.
    return cell.toInt(); // 0 when not a decimal number
}

QByteArray translatedBytes(const QString &cell)
{
    // fromHex skips characters that are not hex digits, so "01 0a ff" gives three bytes.
    return QByteArray::fromHex(cell.toLatin1());
}

TextRows translateBmuLog(const QVector<LogRow> &rows, std::optional<BatteryFamily> family)
{
    TextRows table;
    table.reserve(rows.size());
    for (const LogRow &row : rows) {
        const int code = translatedCode(row.code);
        const QByteArray bytes = translatedBytes(row.data);
        QString details;
        // Without a known family the Details cell is an empty string, so every BMU row still has
        // four cells.
        if (family == BatteryFamily::TesselLv)
            details = decodeBmuDetailsLv(code, bytes);
        else if (family == BatteryFamily::TesselHv)
            details = decodeBmuDetailsHv(code, bytes);
        table.append({translatedDate(row.date), row.code, row.name, details});
    }
    return table;
}

TextRows translateBmsLog(const QVector<LogRow> &rows, std::optional<BatteryFamily> family)
{
    TextRows table;
    table.reserve(rows.size());
    for (const LogRow &row : rows) {
        QStringList cells{translatedDate(row.date), row.code, row.name};
        // Without a known family a BMS row keeps only its three leading cells, fewer than the
        // eighteen header labels.
        if (family)
            cells += decodeBmsDetails(translatedCode(row.code), translatedBytes(row.data), *family);
        table.append(cells);
    }
    return table;
}

QStringList translationHeader(LogDevice device)
{
    switch (device) {
    case LogDevice::Bmu:
        return {QStringLiteral("Date&Time"), QStringLiteral("Code"), QStringLiteral("Description"),
                QStringLiteral("Details")};
    case LogDevice::Bms:
        return {QStringLiteral("Date&Time"),
                QStringLiteral("Code"),
                QStringLiteral("Description"),
                QStringLiteral("Warning 1"),
                QStringLiteral("Warning 2"),
                QStringLiteral("Warning 3"),
                QStringLiteral("Fault"),
                QStringLiteral("Switch Status"),
                QStringLiteral("SOC"),
                QStringLiteral("SOH"),
                QStringLiteral("Bat_V (V)"),
                QStringLiteral("Output_V (V)"),
                QStringLiteral("Current(A)"),
                QStringLiteral("Cell_Max_V(mV)"),
                QStringLiteral("Cell_Min_V(mV)"),
                QStringLiteral("Cell_Max_T(\u2103)"),
                QStringLiteral("Cell_Min_T(\u2103)"),
                QStringLiteral("Remarks")};
    case LogDevice::None:
        break;
    }
    return {};
}

LogTranslation translateLogSheet(const QVector<QStringList> &sheet, LogDevice device,
                                 const QString &batteryType)
{
    LogTranslation result;
    QVector<LogRow> rows;
    rows.reserve(std::max(0, int(sheet.size()) - 1));
    // Row 0 is the sheet's header and is never translated.
    for (int i = 1; i < sheet.size(); ++i) {
        const QStringList &cells = sheet.at(i);
        // One short row aborts the whole sheet: rows already gathered are dropped and result.rows
        // stays empty.
        if (cells.size() < 4) {
            result.outcome = LogTranslation::Outcome::ShortRow;
            result.title = QStringLiteral("Remind");
            result.message = QStringLiteral("Please choose the correct data file!!");
            return result;
        }
        rows.append({cells.at(0), cells.at(1), cells.at(2), cells.at(3)});
    }
    switch (device) {
    case LogDevice::Bmu:
        result.rows = translateBmuLog(rows, translationFamily(batteryType));
        break;
    case LogDevice::Bms:
        result.rows = translateBmsLog(rows, translationFamily(batteryType));
        break;
    // Reached only after every row passed the width check, so a short row reports ShortRow even
    // when no device is chosen.
    case LogDevice::None:
        result.outcome = LogTranslation::Outcome::NoDevice;
        result.title = QStringLiteral("Remind");
        result.message = QStringLiteral("Please choose BMU or BMS first.");
        break;
    }
    return result;
}
