#pragma once

#include "sheet/sheetread.h"

#include <QByteArray>
#include <QString>

// Reads the used range of the first worksheet of a workbook file. What the
// file is, is decided by its first bytes, not by its name:
//   "PK\3\4" (or an empty archive)  an Office Open XML workbook (".xlsx");
//   D0 CF 11 E0 A1 B1 1A E1         a binary workbook in an OLE2 file (".xls");
//   anything else                   a tab- or comma-separated text table, as
//                                   our own ".xls" exports are.
// A file that is none of these, or is damaged, gives a failure with the
// reason and no rows; nothing is trusted to be small. The file is read whole
// (at most limits.maxEntryBytes of it); a folder, device or pipe is refused.
SheetRead readFirstSheet(const QString &path, const SheetLimits &limits = SheetLimits());

// The same for a file's content held in memory.
SheetRead readFirstSheetData(const QByteArray &bytes, const SheetLimits &limits = SheetLimits());

// The text of the warning (titled "Remind") shown when a workbook cannot be
// read: the file and the reason.
QString sheetFailureText(const QString &path, const QString &reason);
