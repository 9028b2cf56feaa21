#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The outcome of reading a workbook: the used range of its first worksheet
// as rows of cell texts, every row as wide as the range, or a reason why the
// file could not be read (and then no rows).
//
// Cell texts are what a spreadsheet application hands out for the cell
// values: text as written, numbers without a needless ".0" (5, 12.5,
// -0.25), booleans as TRUE / FALSE, date and time values as ISO text
// ("2024-03-05T08:09:10"; a pure time of day as "08:09:10"), empty cells
// empty.
struct SheetRead
{
    QVector<QStringList> rows;
    QString error;

    bool ok() const { return error.isEmpty(); }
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
    // Largest inflated size of one archive entry, and of a text table.
    qint64 maxEntryBytes = 200 * 1024 * 1024;
    // Rows and columns of a worksheet.
    int maxRows = 1048576;
    int maxColumns = 16384;
    // Cells of the used range (rows times columns) handed back.
    qint64 maxCells = 20 * 1000 * 1000;
};
