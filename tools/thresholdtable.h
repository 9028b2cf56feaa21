#pragma once

#include "sheet/sheetread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The threshold table a maker keeps in a spreadsheet, turned into the
// parameter-table file the update loads and transfers to the BMU.
//
// Every row of the sheet's used range except the last one is a table row.
// Of a table row the cells in columns D, F, H, J, L and N (indexes 3, 5, 7,
// 9, 11, 13) hold whole numbers from -32768 to 65535; each becomes a 16-bit
// word, negative values as two's complement, written as four lower-case hex
// digits and a space (12 bytes a row, high byte first). A whole number
// counts in any form a sheet gives it ("5", "+5", "5.0", "5e0"); a cell
// with no number in it (empty, "n/a") counts as 0. A number with a fraction
// ("12.5", and "12,5" or "5,0" of a decimal-comma sheet) and a formula
// whose result the file does not hold refuse the whole table: a protection
// table with a wrong 0000 in it is worse than none.
// The last table row carries the table's main version in column D and its
// sub version in column F (in the file name as whole numbers: "2.0" gives
// "2"); its column N is not a number but the table's last word itself,
// four hex digits taken as they are.
//
// Table text = the words, then CRC-16/Modbus over the bytes the words
// denote, as four upper-case hex digits with the low byte first. The file
// holds the table text in Base64, no line break, and is named
// "<battery type>-TAB-<model index>-<main>.<sub>.bin".
//
// A transferable table has 89 table rows (1068 bytes); its version words
// then lie at byte offsets 1056 and 1058.

enum class ThresholdError
{
    None,
    UnknownBatteryType, // not one of the six model codes
    NoTableRows,        // the used range has fewer than two rows
    ValueOutOfRange,    // a value outside -32768 .. 65535
    BadColumnN,         // the last table row's column N is not four hex digits
    BadVersion,         // column D or F of the last table row is not a plain number
    NotWholeNumber,     // a number with a fraction
    NoStoredResult,     // a formula whose result the file does not hold
    NoDataFolder,       // the Data folder does not exist
    WriteFailed,        // the file could not be written
};

struct ThresholdTable
{
    ThresholdError error = ThresholdError::None;
    QString where;      // the cell (e.g. "H12") or the system's reason
    QString cellText;   // the refused cell's text (NotWholeNumber)
    QString tableText;  // the words and the CRC
    QByteArray content; // the file content: tableText in Base64
    QString fileName;   // e.g. "RXA-TAB-2-2.5.bin"
};

// Columns of a table row that carry words (zero-based cell indexes).
constexpr int ThresholdColumns[] = {3, 5, 7, 9, 11, 13};

// The model index a battery type's file name carries: "0" for RXC and RYB,
// "1" for RXB and RYC, "2" for RXA and RYA; empty for any other text.
QString thresholdModelIndex(const QString &batteryType);

enum class WordCheck
{
    Ok,
    OutOfRange, // a whole number outside -32768 .. 65535
    NotWhole,   // a number with a fraction
};

// One cell as a word and its space ("-1" -> "ffff ", "256" -> "0100 ",
// "5.0" -> "0005 "). A cell with no number in it counts as 0. When *check
// is not Ok the word is "0000 " and must not be used.
QString thresholdWord(const QString &cell, WordCheck *check);

// The table and the file made from a sheet (rows of cell texts).
ThresholdTable encodeThresholdTable(const QVector<QStringList> &sheet, const QString &batteryType);
// The same from a sheet as the workbook reader gives it, whose formulas
// without a stored result are refused.
ThresholdTable encodeThresholdTable(const SheetRead &sheet, const QString &batteryType);

// Writes the file into dataFolder through a temporary file that is renamed
// at the end: on any failure no file (and no half file) is left. A file of
// the same name is replaced; a link of that name is refused. The folder is
// not created. False on failure, with table->error set to NoDataFolder
// or WriteFailed (and the system's reason in table->where).
bool writeThresholdFile(const QString &dataFolder, ThresholdTable *table);

// The Data folder the tool writes to: the working directory and "/Data/".
QString thresholdDataFolder();

// The line shown under the tool, and its style.
struct ThresholdMessage
{
    QString text;
    QString style; // "color:red;" for a refusal, empty for success
};
ThresholdMessage thresholdMessage(const ThresholdTable &table);
