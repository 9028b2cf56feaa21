#pragma once

#include "sheet/tableexport.h"

#include <QString>

class QTableWidget;

// The header texts and cell texts a table shows (a cell without an item is
// empty, a column without a header label shows its number).
TableContent tableContent(const QTableWidget *table);

// Saves the table under path (nothing happens for an empty path), then asks
// whether to open the file with the desktop's default application. A file
// that cannot be written is reported in an "Error" box. True when the file
// was written.
bool exportTable(QTableWidget *table, const QString &path);
