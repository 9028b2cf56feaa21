#pragma once

#include "sheet/sheetread.h"

#include <QString>

// Binary ".xls" workbooks (BIFF records in an OLE2 compound file), read
// with FreeXL. FreeXL already turns date-formatted numbers into date texts
// and applies the workbook's date system.
SheetRead readXlsSheet(const QString &path, const SheetLimits &limits = SheetLimits());
