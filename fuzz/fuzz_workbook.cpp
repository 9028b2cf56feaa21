// Fuzz target: the workbook reader on arbitrary file content (zip or text,
// decided by the first bytes). It must return rows or a reason, never
// crash, hang or allocate without bound.
//
// Binary workbooks (OLE2) are left out: they go straight to FreeXL, and
// FreeXL 1.0.6 as shipped reads past a stack buffer on some damaged files
// (found by this target under AddressSanitizer; without it the read is
// silent and the file fails with a reason). Set LW_FUZZ_OLE2=1 to include
// them once a fixed FreeXL is at hand.
#include "sheet/workbookreader.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ole2 = qEnvironmentVariableIntValue("LW_FUZZ_OLE2") == 1;
    if (!ole2 && size >= 4 && data[0] == 0xD0 && data[1] == 0xCF && data[2] == 0x11 && data[3] == 0xE0)
        return 0;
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
    return 0;
}
