#pragma once

#include "archive/archivelocation.h"
#include "archive/archivetypes.h"
#include "cli/cliarguments.h"
#include "cli/clifilecommands.h"
#include "sheet/tableexport.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class Archive;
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

// What "archive show" prints.
QJsonObject archiveShowJson(const QString &serial, const QString &family, const QVector<VisitSummary> &visits,
                            const QVector<EventRow> *events);

// The archive a command that reads a BMU records into: none with --no-archive
// or when the settings' "archive/enabled" is false; otherwise the archive of
// the options, opened (and made when it is not there yet). A note (a damaged
// file set aside) and a failure to open go to warn; the command runs on
// without an archive then.
std::unique_ptr<Archive> openRecordingArchive(const Options &options, const QSettings &settings,
                                              const std::function<void(const QString &)> &warn);

// Runs an archive command (the keyring is asked through an event loop of its own).
CommandOutcome runArchive(const Options &options);

} // namespace Cli
