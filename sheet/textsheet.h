#pragma once

#include "sheet/sheetread.h"

#include <QByteArray>
#include <QString>

// A table kept as text: the tab-separated files our exports write (GB2312,
// every line ending in a tab) and comma- or semicolon-separated files from
// elsewhere (a spreadsheet set to a language with a decimal comma saves its
// ".csv" with semicolons).
//
// Encoding: UTF-8 (with or without byte order mark), UTF-16 with a byte
// order mark, otherwise GB18030, of which GB2312 is a part.
// Separator: found in the first line, counting only characters outside
// quotes: a tab when it holds one, else a semicolon when it holds one, else
// a comma.
// Quoting as RFC 4180: a field in double quotes may hold separators and
// line breaks, and "" inside it stands for one quote. A quote that is never
// closed fails the file, with the line it opens on.
//
// Bytes that are not text (control characters other than tab, line feed,
// carriage return and form feed) make the file fail: it is no table.

// The text of the file, or a null string when it is no text.
QString decodeSheetText(const QByteArray &bytes);

SheetRead readTextSheet(const QByteArray &bytes, const SheetLimits &limits = SheetLimits());
