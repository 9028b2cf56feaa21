#pragma once

#include "history/historypage.h"
#include "live/bmsblock.h"
#include "live/configuration.h"
#include "live/snapshot.h"
#include "live/systeminfo.h"
#include "sheet/tableexport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// What linkwise-cli prints: one JSON object per command (stable keys, numbers
// as numbers, texts as the window shows them) or the same content as
// tab-separated text. Pure functions over decoded values; nothing here talks
// to a BMU.
namespace Cli {

// The overview of a refresh.
QJsonObject systemJson(const SystemInfo &info);

// The configuration registers as the configuration box shows them. family
// decides which battery type list the index points into.
QJsonObject configurationJson(const Config::ReadDisplay &configuration, Config::Family family);

// The values "config set" wrote, as the box held them.
QJsonObject writtenJson(const Config::WriteInput &input, Config::Family family);

// One BMS read, every pass of it (an RXA tower of five modules needs two).
struct BmsReading
{
    int number = 0; // 1-based
    QString batteryType;
    QVector<BmsBlock::Data> passes; // pass 0 first
};
// The cell voltages and temperatures the window places in its cells table for
// the battery type, cell 1 first (module 5 of an RXA tower comes from the
// second pass).
QVector<int> bmsCellVoltages(const BmsReading &reading);
QVector<int> bmsTemperatures(const BmsReading &reading);
QJsonObject bmsJson(const BmsReading &reading);

// A log read from the BMU (device 0) or a BMS.
struct HistoryReading
{
    int device = 0;
    int pages = 0; // pages asked for
    int pagesRead = 0;
    TextRows history;
    TextRows events;
};
QString deviceName(int device);
// The history table as the window shows (and exports) it.
TableContent historyTable(const HistoryReading &reading);
TableContent eventsTable(const HistoryReading &reading);
QJsonObject historyJson(const HistoryReading &reading);

// The settings a snapshot and the system hold otherwise, by the
// configuration box's names: {"name", "snapshot", "system"} each.
QJsonArray differencesJson(const QVector<Snapshot::Difference> &differences);
// The same as a table: Setting, Snapshot, System.
TableContent differencesTable(const QVector<Snapshot::Difference> &differences);

// Tab-separated text of a JSON object: one "key<TAB>value" line per value,
// nested objects with dotted keys, arrays of values on one line, and arrays
// of objects as a table after a blank line (a header of their keys, one row
// each). Tabs and line breaks inside texts become blanks.
QString tsvText(const QJsonObject &object);
// Tab-separated text of tables: a header line and one line per row; tables
// apart by a blank line.
QString tsvTables(const QVector<TableContent> &tables);

} // namespace Cli
