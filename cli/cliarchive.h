#pragma once

#include "archive/archivelocation.h"
#include "archive/archivetypes.h"
#include "cli/cliarguments.h"
#include "cli/clifilecommands.h"
#include "sheet/tableexport.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

class QSettings;

// linkwise-cli archive list|show|export|merge: the battery archive read (and
// merged into) without a BMU.
//
// The archive is --archive PATH|URL, else "location" in group [archive] of
// the user's settings, else the default file (platform/platformrules.h). A
// PostgreSQL password comes from --archive-password-file, else the
// settings' "passwordFile", else the keyring (under the location's key);
// with none of them the server is asked without one (libpq's own password
// file still applies). A password file must be the user's alone.
namespace Cli {

// The archive's location text for these options and settings.
QString archiveLocationText(const Options &options, const QSettings &settings);

// The password file's first line; false with the reason when the file cannot
// be read or others may read it.
bool readPasswordFile(const QString &path, QString *password, QString *error);

// What "archive show" prints.
QJsonObject archiveShowJson(const QString &serial, const QString &family, const QVector<VisitSummary> &visits,
                            const QVector<EventRow> *events);
// The merged event log as the window's history table, with the device and
// whether the record is new since the last visit.
TableContent archiveEventsTable(const QVector<EventRow> &events);

// Runs an archive command (the keyring is asked through an event loop of its own).
CommandOutcome runArchive(const Options &options);

} // namespace Cli
