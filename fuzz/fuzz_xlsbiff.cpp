// Fuzz target: the BIFF record reader of binary workbooks on an arbitrary
// workbook stream (what the compound file's "Workbook" or "Book" stream
// holds), without the compound file around it, so that mutations reach the
// records: SST strings split over CONTINUE records, sheet positions,
// formulas and their STRING records, nested BOF ... EOF blocks. It must
// return rows or a reason, never crash, hang or read past a record.
#include "sheet/xlssheet.h"
#include "sheetcheck.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkSheetRead(readBiffStream(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)),
                                  fuzzSheetLimits()));
    return 0;
}
