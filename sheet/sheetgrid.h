#pragma once

#include "sheet/sheetread.h"

#include <QString>

#include <vector>

// Collects the cells a reader finds, in any order, and hands out the used
// range: the smallest rectangle holding every cell present, from its first
// row and column on (as a spreadsheet's used range, which need not start at
// A1). Rows and columns count from 1.
class SheetGrid
{
public:
    explicit SheetGrid(const SheetLimits &limits) : limits_(limits) {}

    // Adds a cell; a later cell at the same place replaces an earlier one.
    // withoutResult marks a formula cell whose result the file does not
    // hold (its text is empty). False (with error() set) when the place
    // lies beyond the limits, or the text of the cells added so far passes
    // the text budget.
    bool add(int row, int column, const QString &text, bool withoutResult = false);
    const QString &error() const { return error_; }

    // The used range as rows of texts, or a failure when it holds more
    // cells than the limits allow.
    SheetRead take();

private:
    struct Cell
    {
        int row;
        int column;
        QString text;
        bool withoutResult;
    };
    SheetLimits limits_;
    std::vector<Cell> cells_;
    QString error_;
    qint64 textChars_ = 0;
    int minRow_ = 0, maxRow_ = 0, minColumn_ = 0, maxColumn_ = 0;
};

// Reasons shared by the readers.
QString tooManyRowsReason(int maxRows);
QString cellsReason(qint64 maxCells);
QString tooLargeReason(qint64 maxBytes);
// "the cells hold more than ... characters of text"; what: who holds them.
QString textReason(qint64 maxChars, const QString &what = QStringLiteral("the cells"));

// A number as a spreadsheet shows it in General form: integral values
// without a decimal part, others with up to 15 significant digits.
QString numberText(double value);

// How a number format shows a value.
enum class NumberKind
{
    Plain,    // a number
    Date,     // a date, maybe with a time of day
    TimeOnly, // a time of day or a duration, no date part
};

// The text of a serial date value: days since the epoch of the workbook's
// date system, the fraction being the time of day. The 1900 system counts
// 1900-02-29 (serial 60), a day that never was, as old spreadsheets did;
// the 1904 system counts from 1904-01-01. A TimeOnly value below one day
// gives "HH:mm:ss", every other date "yyyy-MM-ddTHH:mm:ss". Values outside
// the years 1900 .. 9999 give the plain number.
QString serialDateText(double serial, bool date1904, NumberKind kind);
