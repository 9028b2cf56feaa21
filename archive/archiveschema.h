#pragma once

#include <QString>
#include <QStringList>

// The archive's tables, the same on SQLite and PostgreSQL but for the words
// of each dialect (an automatic id, a byte string).
//
//   schema_version  one row: the layout's version
//   batteries       one per BMU serial number, with its family
//   visits          one per run of the tool with a battery: uid, start, tool
//                   version, firmware and table versions, battery type,
//                   counts, the three configuration registers
//   visit_devices   each BMS a visit read: serial, firmware, tables
//   segments        the stretches of consecutive records of each log
//   records         every log record once: its device, stretch and place in
//                   it (pos, oldest smallest), bytes, digest, code, own date
//                   and the visit that read it first
//   readings        where the reading of a log under way stands, so that its
//                   next page continues it
//   findings        health findings of a visit (since version 2)
//   artifacts       snapshots, bundles and transfers of a visit (since 2)
//
// Version 3 adds an index of the records in the merged event log's order.
//
// A new archive is made by the statements of version 1 followed by every
// migration, so a migrated archive and a new one are the same.
namespace ArchiveSchema {

constexpr int CurrentVersion = 3;

enum class Dialect
{
    SQLite,
    PostgreSQL
};

// The layout of version 1, schema_version included (holding 1).
QStringList versionOneStatements(Dialect dialect);
// From version `from` to from + 1, the new version number included.
QStringList migrationStatements(int from, Dialect dialect);

} // namespace ArchiveSchema
