#pragma once

// Shared by the workbook fuzz targets: smaller bounds than the tool's keep
// each run quick (the code paths are the same), and the shape every read
// must have.

#include "fuzzcheck.h"
#include "sheet/sheetread.h"

inline SheetLimits fuzzSheetLimits()
{
    SheetLimits limits;
    limits.maxEntryBytes = 16 * 1024 * 1024;
    limits.maxCells = 1000 * 1000;
    limits.maxTextChars = 1024 * 1024;
    return limits;
}

// A failure carries no rows; the used range is a rectangle; a formula
// without a result lies in it, reads empty and is found by lacksResult.
inline void checkSheetRead(const SheetRead &read)
{
    FUZZ_CHECK(read.ok() || (read.rows.isEmpty() && read.withoutResult.isEmpty()));
    for (const QStringList &row : read.rows)
        FUZZ_CHECK(row.size() == read.rows.first().size());
    for (const SheetPlace &p : read.withoutResult) {
        FUZZ_CHECK(p.row >= 0 && p.row < read.rows.size() && p.column >= 0 &&
                   p.column < read.rows.first().size());
        FUZZ_CHECK(read.rows.at(p.row).at(p.column).isEmpty());
        FUZZ_CHECK(read.lacksResult(p.row, p.column));
    }
}
