#include "service/snapshotfiles.h"

#include "session/bmusession.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace SnapshotFiles {

Snapshot::ConfigSnapshot ofSession(const BmuSession &session, const QDateTime &time)
{
    return Snapshot::take(session.system(), session.configuration(), session.family(), session.batteryModel(),
                          time);
}

bool save(const QString &path, const Snapshot::ConfigSnapshot &snapshot, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Snapshot::toJson(snapshot)) < 0 || !file.commit()) {
        *error = QStringLiteral("The snapshot %1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

Snapshot::ReadResult load(const QString &path)
{
    // A snapshot is a few hundred bytes; anything far larger is none.
    constexpr qint64 MaxBytes = 64 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Snapshot::ReadResult r;
        r.reason = QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString());
        return r;
    }
    if (file.size() > MaxBytes) {
        Snapshot::ReadResult r;
        r.reason = QStringLiteral("The file %1 is too large for a configuration snapshot.").arg(path);
        return r;
    }
    return Snapshot::fromJson(file.readAll());
}

QString saveBeforeTransfer(const BmuSession &session, const QString &dataFolder, QString *error,
                           const QDateTime &time)
{
    if (!session.hasConfiguration() || !session.system().isValid()) {
        *error = QStringLiteral("No configuration was read, so none could be saved before the transfer.");
        return {};
    }
    const QDir folder(QDir(dataFolder).filePath(QStringLiteral("snapshots")));
    if (!folder.mkpath(QStringLiteral("."))) {
        *error =
            QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(folder.path()));
        return {};
    }
    const QString path = folder.filePath(Snapshot::fileName(session.system().identity.serial, time));
    if (!save(path, ofSession(session, time.toUTC()), error))
        return {};
    return path;
}

} // namespace SnapshotFiles
