#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>

// A place in the rows of a SheetRead: zero-based row and column of the used
// range (not of the sheet, whose used range need not start at A1).
struct SheetPlace
{
    int row = 0;
    int column = 0;
    bool operator==(const SheetPlace &o) const { return row == o.row && column == o.column; }
    bool operator<(const SheetPlace &o) const { return row != o.row ? row < o.row : column < o.column; }
};

// The outcome of reading a workbook: the used range of its first worksheet
// as rows of cell texts, every row as wide as the range, or a reason why the
// file could not be read (and then no rows).
//
// Cell texts are what a spreadsheet application hands out for the cell
// values: text as written, numbers without a needless ".0" (5, 12.5,
// -0.25), booleans as TRUE / FALSE, error values as their text ("#DIV/0!"),
// date and time values as ISO text ("2024-03-05T08:09:10"; a pure time of
// day as "08:09:10"), empty cells empty. A formula cell reads as the result
// the file stores for it, in the same forms.
//
// A formula whose result the file does not hold (a workbook written by a
// program that does not calculate and never opened in one that does) has
// an empty text and is listed in withoutResult, in row order: a caller that
// needs the value refuses it rather than take the empty text for a value.
struct SheetRead
{
    QVector<QStringList> rows;
    QVector<SheetPlace> withoutResult;
    QString error;

    bool ok() const { return error.isEmpty(); }
    bool lacksResult(int row, int column) const
    {
        return std::binary_search(withoutResult.cbegin(), withoutResult.cend(), SheetPlace{row, column});
    }
    static SheetRead failure(const QString &reason)
    {
        SheetRead r;
        r.error = reason;
        return r;
    }
};

// Bounds that keep a hostile or broken file from exhausting memory. The
// defaults follow what a spreadsheet application itself accepts.
struct SheetLimits
{
    // Largest inflated size of one archive entry, of a binary workbook and
    // of a text table.
    qint64 maxEntryBytes = 200 * 1024 * 1024;
    // Rows and columns of a worksheet.
    int maxRows = 1048576;
    int maxColumns = 16384;
    // Cells of the used range (rows times columns) handed back.
    qint64 maxCells = 20 * 1000 * 1000;
    // Characters of text of all cells together, and of a shared string
    // table. A cell that refers to a shared string costs the string's
    // length each time: a small file whose one long string fills every
    // cell would otherwise expand to gigabytes in whoever shows the cells.
    qint64 maxTextChars = 64 * 1024 * 1024;
};
