/*
 * Works out which archive a command uses and opens it: the given location text or the kept
 * setting, whether recording is on, and for PostgreSQL a password from a password file (the
 * command's, else the setting's) or else the keyring. open() parses the location first, answers a
 * read-only SQLite path with no file as absent, and hands the archive's note to the caller's
 * callback.
 */
#include "archive/archiveaccess.h"

#include "archive/archive.h"
#include "update/keychainpasswordstore.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>

namespace ArchiveAccess {

namespace {

// The keyring's password for the location; empty when it holds none or
// does not answer.
QString keyringPassword(const ArchiveLocation &location)
{
    KeychainPasswordStore store(KeychainPasswordStore::toolService());
    QEventLoop loop;
    QString password;
    QObject context;
    // The keyring answers through a callback, so a local event loop waits for it and the password
    // can be returned at once; any result but Ok leaves it empty.
    store.read(location.keyringKey(), &context, [&](PasswordStore::Result result, const QString &found) {
        if (result == PasswordStore::Result::Ok)
            password = found;
        loop.quit();
    });
    loop.exec();
    return password;
}

} // namespace

QString locationText(const QString &given, const QSettings &settings)
{
    if (!given.isEmpty())
        return given;
    return keptOrDefaultArchiveLocation(settings.value(QStringLiteral("archive/location")).toString());
}

bool recordingEnabled(const QSettings &settings)
{
    // Recording is on when the setting has never been written.
    return settings.value(QStringLiteral("archive/enabled"), true).toBool();
}

Opened open(Archive *archive, const QString &locationText, const QString &passwordFile,
            const QSettings &settings, bool readOnly, const std::function<void(const QString &)> &note)
{
    Opened result;
    const LocationParse parsed = parseArchiveLocation(locationText);
    if (!parsed.ok) {
        result.error = locationRefusal(locationText, parsed.error);
        return result;
    }
    const ArchiveLocation &location = parsed.location;
    // Nothing to look at is no failure: ok is true, absent is set, and no file is made.
    if (readOnly && location.kind == ArchiveLocation::Kind::SQLite && !QFileInfo::exists(location.path)) {
        result.absent = true;
        result.ok = true;
        return result;
    }
    QString password;
    if (location.kind == ArchiveLocation::Kind::PostgreSQL) {
        QString file = passwordFile;
        if (file.isEmpty())
            file = settings.value(QStringLiteral("archive/passwordFile")).toString();
        if (!file.isEmpty()) {
            // A password file that cannot be read ends here with ok false and its error.
            if (!readPasswordFile(file, &password, &result.error))
                return result;
        } else {
            password = keyringPassword(location);
        }
    }
    // A command that only reads looks: another program's file stays as it is.
    const ArchiveResult opened =
        archive->open(location, password, readOnly ? Archive::Access::Look : Archive::Access::Record);
    if (!opened.note.isEmpty() && note)
        note(opened.note);
    result.ok = opened.ok;
    result.error = opened.warning;
    return result;
}

} // namespace ArchiveAccess
