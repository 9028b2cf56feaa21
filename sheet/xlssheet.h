#pragma once

#include "sheet/sheetread.h"

#include <QByteArray>

// Binary ".xls" workbooks: BIFF8 (Excel 97 and later, stream "Workbook")
// and BIFF5/7 (Excel 5 and 95, stream "Book") records in an OLE2 compound
// file, the whole file given in memory.
//
// A BIFF stream is a row of records: type (2 bytes), length (2 bytes),
// data. The workbook globals come first (BOF ... EOF): the date system
// (DATEMODE), number formats (FORMAT) and cell styles (XF) that tell a date
// from a number, the shared strings (SST, continued in CONTINUE records,
// where a string may change between 8- and 16-bit characters), the sheets
// (BOUNDSHEET: where each sheet's BOF lies and whether it is a worksheet or
// a chart). The first worksheet in tab order is read; a chart sheet before
// it is passed over. Its cells: LABELSST, LABEL, RSTRING (text), NUMBER, RK,
// MULRK (numbers), BOOLERR (TRUE / FALSE or an error text), BLANK, MULBLANK
// (styled empty cells, part of the used range) and FORMULA, read as its
// stored result: a number, a boolean, an error, an empty text, or a text
// held by the STRING record that follows it. A string result without its
// STRING record, or a result of a kind BIFF does not define, counts as a
// formula without a result. Records inside an embedded chart of the sheet
// (a BOF ... EOF nested in the sheet) are not cells of the sheet.
//
// A workbook encrypted with a password (FILEPASS) is refused.
SheetRead readXlsSheet(const QByteArray &file, const SheetLimits &limits = SheetLimits());

// The same for the workbook stream itself (the content of "Workbook" or
// "Book"), as the compound file holds it.
SheetRead readBiffStream(const QByteArray &stream, const SheetLimits &limits = SheetLimits());
