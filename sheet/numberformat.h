#pragma once

#include "sheet/sheetgrid.h"

#include <QString>

// Number formats as both workbook kinds store them: an id, and for ids a
// workbook defines itself (164 and up in .xlsx, any in .xls) a format code.

// How the number format with this id shows a number: ids below 164 are
// built in (14-17, 22, 27-31, 36, 50-54, 57, 58 dates; 18-21, 32-35, 45-47,
// 55, 56 times), code is the format code the workbook gives for it (empty
// when it defines none).
NumberKind numberFormatKind(int id, const QString &code);
