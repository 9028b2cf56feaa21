// Fuzz target: the workbook reader on arbitrary file content (zip, OLE2
// compound file with BIFF records, or text, decided by the first bytes). It
// must return rows or a reason, never crash, hang or allocate without bound.
#include "sheet/workbookreader.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Smaller bounds than the tool's keep each run quick; the code paths
    // are the same.
    SheetLimits limits;
    limits.maxEntryBytes = 16 * 1024 * 1024;
    limits.maxCells = 1000 * 1000;
    const SheetRead read =
        readFirstSheetData(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), limits);
    if (!read.ok() && !read.rows.isEmpty())
        __builtin_trap(); // a failure carries no rows
    for (const QStringList &row : read.rows) {
        if (row.size() != read.rows.first().size())
            __builtin_trap(); // the used range is a rectangle
    }
    for (const SheetPlace &p : read.withoutResult) {
        if (p.row < 0 || p.row >= read.rows.size() || p.column < 0 ||
            p.column >= read.rows.at(p.row).size() || !read.rows.at(p.row).at(p.column).isEmpty() ||
            !read.lacksResult(p.row, p.column))
            __builtin_trap(); // a formula without a result lies in the range and reads empty
    }
    return 0;
}
