#pragma once

#include "sheet/tableexport.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// The same content as the JSON reports as tab-separated text, for
// linkwise-cli --format tsv and the log tables of the support bundle.
namespace Report {

// Tab-separated text of a JSON object: one "key<TAB>value" line per value,
// nested objects with dotted keys, arrays of values on one line, and arrays
// of objects as a table after a blank line (a header of their keys, one row
// each). Tabs and line breaks inside texts become blanks.
QString tsvText(const QJsonObject &object);
// Tab-separated text of tables: a header line and one line per row; tables
// apart by a blank line.
QString tsvTables(const QVector<TableContent> &tables);

} // namespace Report
