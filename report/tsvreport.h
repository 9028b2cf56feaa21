#pragma once

#include "sheet/tableexport.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// The same content as the JSON reports as tab-separated text, for
// linkwise-cli --format tsv and the log tables of the support bundle.
namespace Report {

// Tab-separated text of a JSON object as tables, each a header row and its
// rows, apart by a blank line: first the object's values in one row (nested
// objects as dotted columns, "system.serial"; a list of values as one cell,
// comma-separated), then each list of records as a table of its own (the
// columns of its first record, one row per record), in key order. No line
// ends in a tab; tabs and line breaks inside texts become blanks.
QString tsvText(const QJsonObject &object);
// Tab-separated text of tables: a header line and one line per row; tables
// apart by a blank line.
QString tsvTables(const QVector<TableContent> &tables);

} // namespace Report
