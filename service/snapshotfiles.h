#pragma once

#include "live/snapshot.h"
#include "platform/outputfile.h"

#include <QDateTime>
#include <QString>

class BmuSession;

// Configuration snapshots as files, for both front ends.
namespace SnapshotFiles {

// The snapshot of what the session's last refresh reported.
Snapshot::ConfigSnapshot ofSession(const BmuSession &session,
                                   const QDateTime &time = QDateTime::currentDateTimeUtc());

// Writes the snapshot to path (whole or not at all, platform/outputfile.h);
// replace: what may stand at path. False with *error.
bool save(const QString &path, const Snapshot::ConfigSnapshot &snapshot, QString *error,
          Replace replace = Replace::Nothing);
// Reads and validates a snapshot file; a file that cannot be read is
// refused like one that is not a snapshot.
Snapshot::ReadResult load(const QString &path);

// Before a firmware or table transfer: the session's configuration saved as
// dataFolder/snapshots/SERIAL-yyyyMMdd-HHmmss.json (the folder made when
// missing). Returns the file's path, or empty with *error (the session has
// no configuration, or the file could not be written).
QString saveBeforeTransfer(const BmuSession &session, const QString &dataFolder, QString *error,
                           const QDateTime &time = QDateTime::currentDateTime());

} // namespace SnapshotFiles
