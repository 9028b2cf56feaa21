#pragma once

#include "live/configuration.h"
#include "live/snapshot.h"
#include "live/systeminfo.h"
#include "report/readings.h"
#include "sheet/tableexport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The JSON of what a BMU reported, as linkwise-cli prints it, the support
// bundle keeps it and the bridge publishes it, by the conventions of
// report/jsonconventions.h. Pure functions over decoded values; nothing here
// talks to a BMU. The objects carry no "version": whoever prints one at the
// top level adds it (versioned()).
namespace Report {

// The overview of a refresh.
QJsonObject systemJson(const SystemInfo &info);

// The configuration registers as the configuration box shows them. family
// decides which battery type list the index points into.
QJsonObject configurationJson(const Config::ReadDisplay &configuration, Config::Family family);

// The values "config set" wrote, as the box held them.
QJsonObject writtenJson(const Config::WriteInput &input, Config::Family family);

// One BMS read: its values from the first pass, and every cell and
// temperature of the tower (BmsCells::assemble()).
QJsonObject bmsJson(const BmsReading &reading);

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

} // namespace Report
