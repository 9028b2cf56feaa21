#include "archive/archiveaccess.h"

#include "archive/archive.h"
#include "platform/platformrules.h"
#include "update/keychainpasswordstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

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
    const QString kept = settings.value(QStringLiteral("archive/location")).toString();
    if (!kept.isEmpty())
        return kept;
    return defaultArchiveFile(hostSystem(),
                              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

bool recordingEnabled(const QSettings &settings)
{
    return settings.value(QStringLiteral("archive/enabled"), true).toBool();
}

bool readPasswordFile(const QString &path, QString *password, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The password file %1 cannot be read: %2.").arg(shown, file.errorString());
        return false;
    }
    if (!isPrivateToUser(hostSystem(), QFileInfo(path).absoluteFilePath(), file.permissions(),
                         QDir::homePath(), QCoreApplication::applicationDirPath())) {
        *error = QStringLiteral("The password file %1 may be read by others; make it the user's alone "
                                "(chmod 600) and try again.")
                     .arg(shown);
        return false;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}

Opened open(Archive *archive, const QString &locationText, const QString &passwordFile,
            const QSettings &settings, bool readOnly, const std::function<void(const QString &)> &note)
{
    Opened result;
    const LocationParse parsed = parseArchiveLocation(locationText);
    if (!parsed.ok) {
        result.error = QStringLiteral("The archive location \"%1\" is not valid: %2")
                           .arg(locationText.left(200), parsed.error);
        return result;
    }
    const ArchiveLocation &location = parsed.location;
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
            if (!readPasswordFile(file, &password, &result.error))
                return result;
        } else {
            password = keyringPassword(location);
        }
    }
    const ArchiveResult opened = archive->open(location, password);
    if (!opened.note.isEmpty() && note)
        note(opened.note);
    result.ok = opened.ok;
    result.error = opened.warning;
    return result;
}

} // namespace ArchiveAccess
