#pragma once

#include "history/bmsrecords.h"
#include "history/historypage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Translation of a device log kept in a workbook: the rows of an exported
// history table (or a log of the same shape) are decoded again with the
// detail decoders of the device and battery family the user chooses.
//
// Sheet layout: row 0 is a header and is skipped whatever it holds; every
// further row is one log entry whose first four cells are
//   0  date and time, date in characters 0-9 and time in characters 11-18
//      ("2024-03-05 08:09:10" or "2024-03-05T08:09:10");
//   1  event code in decimal, with or without a leading zero;
//   2  event name, shown as it is;
//   3  raw event data as hexadecimal byte pairs, blanks allowed.
// Further cells are ignored.
//
// Nothing here keeps state: every translation starts from its sheet alone.

struct LogRow
{
    QString date;
    QString code;
    QString name;
    QString data;
};

// The device whose log the sheet holds, as chosen on the page.
enum class LogDevice
{
    None,
    Bmu,
    Bms
};

// "Tessel HV" and "Tessel LV"; any other text has no family.
std::optional<BatteryFamily> translationFamily(const QString &batteryType);

// The date cell as shown: characters 0-9, a blank, characters 11-18.
QString translatedDate(const QString &cell);
// The event code's decimal value, 0 when the cell is not a number.
int translatedCode(const QString &cell);
// The data bytes; characters that are not hexadecimal digits are skipped.
QByteArray translatedBytes(const QString &cell);

// Rows of the translated BMU table: "Date&Time", "Code", "Description",
// "Details". Without a battery family the details stay empty.
TextRows translateBmuLog(const QVector<LogRow> &rows, std::optional<BatteryFamily> family);

// Rows of the translated BMS table: date, code, name and the 15 detail
// columns from "Warning 1" to "Remarks" (fewer when a code has fewer), one
// row per entry as in the BMU table: the last entry of the sheet is shown
// too.
TextRows translateBmsLog(const QVector<LogRow> &rows, std::optional<BatteryFamily> family);

// The header labels of the device's translation table, one per column (none
// for LogDevice::None). A row shows as many cells as there are labels.
QStringList translationHeader(LogDevice device);

struct LogTranslation
{
    enum class Outcome
    {
        Translated,
        ShortRow, // a data row with fewer than four cells
        NoDevice, // neither BMU nor BMS chosen
    };
    Outcome outcome = Outcome::Translated;
    TextRows rows; // the table's rows when translated, else none
    QString title; // warning box for an early end
    QString message;
};

// The whole translation of a sheet (rows of cell texts as the workbook
// reader gives them). An early end yields no rows and the warning to show;
// no table is to change then.
LogTranslation translateLogSheet(const QVector<QStringList> &sheet, LogDevice device,
                                 const QString &batteryType);
