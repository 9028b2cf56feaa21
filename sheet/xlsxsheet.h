#pragma once

#include "sheet/numberformat.h"
#include "sheet/sheetgrid.h"
#include "sheet/sheetread.h"

#include <QIODevice>
#include <QString>

// Office Open XML workbooks (".xlsx"): a zip archive of XML parts, unpacked
// with minizip (the same library the table export writes its workbooks with).
//
// The package relationships (_rels/.rels) name the workbook part; the
// workbook lists its sheets in tab order and its relationships
// (xl/_rels/workbook.xml.rels) give each sheet's part, the shared string
// table and the styles. A target is relative to the workbook's folder unless
// it starts with "/", then it is taken from the package root.
//
// A cell's type attribute tells how to read its value: "s" an index into the
// shared strings, "inlineStr" text of its own, "str" a formula's text,
// "b" a boolean, "e" an error text; without one it is a number, shown as a
// date or time when its style's number format is one.
SheetRead readXlsxSheet(QIODevice *device, const SheetLimits &limits = SheetLimits());
