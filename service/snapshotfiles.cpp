/*
 * Saves and loads configuration snapshots as JSON files. ofSession() builds a snapshot from the
 * session's last refresh. save() writes it through writeOutputFile under the caller's replace rule
 * and wraps any failure into one message. load() reads at most MaxBytes before parsing.
 * saveBeforeTransfer() chains these into a timestamped file in the Data folder's snapshots
 * subfolder.
 */
#include "service/snapshotfiles.h"

#include "platform/boundedread.h"
#include "session/bmusession.h"

#include <QDir>
#include <QFile>

namespace SnapshotFiles {

Snapshot::ConfigSnapshot ofSession(const BmuSession &session, const QDateTime &time)
{
    return Snapshot::take(session.system(), session.configuration(), session.family(), session.batteryModel(),
                          time);
}

bool save(const QString &path, const Snapshot::ConfigSnapshot &snapshot, QString *error, Replace replace)
{
    QString reason;
    if (writeOutputFile(path, Snapshot::toJson(snapshot), replace, &reason))
        return true;
    *error = QStringLiteral("The snapshot was not saved: %1").arg(reason);
    return false;
}

Snapshot::ReadResult load(const QString &path)
{
    // A snapshot is a few hundred bytes; anything far larger is none.
    constexpr qint64 MaxBytes = 64 * 1024;
    const BoundedRead file = readBounded(path, MaxBytes);
    // Checked before ok(), so an oversized file gets the size message rather than a generic read
    // error.
    if (file.tooLarge) {
        Snapshot::ReadResult r;
        r.reason = QStringLiteral("The file %1 is too large for a configuration snapshot.").arg(path);
        return r;
    }
    if (!file.ok()) {
        Snapshot::ReadResult r;
        r.reason = QStringLiteral("The file %1 could not be read: %2").arg(path, file.error);
        return r;
    }
    return Snapshot::fromJson(file.bytes);
}

QString saveBeforeTransfer(const BmuSession &session, const QString &dataFolder, QString *error,
                           const QDateTime &time)
{
    // Both parts are needed: the file name comes from the system's serial and the content from the
    // configuration.
    if (!session.hasConfiguration() || !session.system().isValid()) {
        *error = QStringLiteral("No configuration was read, so none could be saved before the transfer.");
        return {};
    }
    const QDir folder(QDir(dataFolder).filePath(QStringLiteral("snapshots")));
    // mkpath(".") creates snapshots and any missing parent, and returns true when the folder
    // already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        *error =
            QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(folder.path()));
        return {};
    }
    // The name uses time as passed (local by default), while the snapshot's own content receives
    // the same instant as UTC.
    const QString path = folder.filePath(Snapshot::fileName(session.system().identity.serial, time));
    // The name is the tool's own: one of the same second is replaced.
    if (!save(path, ofSession(session, time.toUTC()), error, Replace::File))
        return {};
    return path;
}

} // namespace SnapshotFiles
