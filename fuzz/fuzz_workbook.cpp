// Fuzz target: the workbook reader on arbitrary file content (zip, OLE2
// compound file with BIFF records, or text, decided by the first bytes). It
// must return rows or a reason, never crash, hang or allocate without bound.
#include "sheet/workbookreader.h"
#include "sheetcheck.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkSheetRead(readFirstSheetData(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), fuzzSheetLimits()));
    return 0;
}
